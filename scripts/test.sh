#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux suite, then
# the Windows x64 DLLs cross-built with MinGW-w64 and tested under Wine.
# PCBTRANS_REQUIRE_WINDOWS=1 (set by CI) makes a missing Windows toolchain an
# error instead of a warning.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
jobs=$(nproc)

ensure_packages $LINUX_PACKAGES
# GBK for the second attempt at opening a naming file; zh_CN.UTF-8 gives Wine
# the code page 936.
ensure_locale zh_CN.GBK zh_CN GBK || loud "cannot generate zh_CN.GBK: its tests will be skipped"
ensure_locale zh_CN.UTF-8 zh_CN UTF-8 || loud "cannot generate zh_CN.UTF-8: Wine will not run with code page 936"

say "Linux: build and test (preset dev)"
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs"

if ensure_packages $WINDOWS_PACKAGES; then
    say "Windows x64: cross-build with MinGW-w64, test under Wine (preset mingw)"
    cmake --preset mingw >/dev/null
    cmake --build --preset mingw -j"$jobs"
    ctest --preset mingw -j"$jobs"
else
    loud "MinGW-w64 and Wine cannot be installed here (no root?): the Windows suite did NOT run"
    [ "${PCBTRANS_REQUIRE_WINDOWS:-0}" = 1 ] && exit 1
fi
say "all tests passed"
