#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux suite, then
# the Windows x64 DLLs cross-built with MinGW-w64 and tested under Wine.
# PCBTRANS_REQUIRE_ALL=1 (set by CI) makes a missing Windows toolchain or
# clang, and any test that did not run, an error instead of a warning.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
jobs=$(nproc)

ensure_packages $LINUX_PACKAGES
ensure_packages $LINE_PACKAGES || loud "Samba, smbnetfs or nftables cannot be installed here: the SMB test of the line will be skipped"
ensure_browser_tests || loud "chromium or playwright-core cannot be installed here: the browser test of the editor will be skipped"
# GBK for the second attempt at opening a naming file; zh_CN.UTF-8 gives Wine
# the code page 936.
ensure_locale zh_CN.GBK zh_CN GBK || loud "cannot generate zh_CN.GBK: its tests will be skipped"
ensure_locale zh_CN.UTF-8 zh_CN UTF-8 || loud "cannot generate zh_CN.UTF-8: Wine will not run with code page 936"

# run_ctest PRESET: its tests. With PCBTRANS_REQUIRE_ALL a test that did not
# run (skipped, disabled) fails the run: CI requires every one of them.
run_ctest() {
    local log="build/$1/ctest.log" status=0
    ctest --preset "$1" -j"$jobs" 2>&1 | tee "$log" || status=$?
    if [ "${PCBTRANS_REQUIRE_ALL:-0}" = 1 ] && grep -q 'tests did not run' "$log"; then
        loud "tests of preset $1 did not run, and CI requires every test:"
        sed -n '/tests did not run/,/^$/p' "$log" >&2
        status=1
    fi
    return "$status"
}

# preset NAME: configure, build and test one preset
preset() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j"$jobs"
    run_ctest "$1"
}

say "Linux: build and test (preset dev: Debug, warnings as errors)"
preset dev
say "Linux: AddressSanitizer + UBSan, leak checking on (preset asan)"
preset asan
say "Linux: ThreadSanitizer (preset tsan)"
preset tsan

# A bounded fuzzing run: the one-pass reading against the plain document
# reading on arbitrary bytes, then check against its own rules. PCBTRANS_FUZZ_SECONDS sets its length (0 skips
# it); longer runs are for a machine of its own.
fuzz_seconds=${PCBTRANS_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" != 0 ] && ensure_packages $FUZZ_PACKAGES; then
    say "libFuzzer, ${fuzz_seconds} s (preset fuzz)"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j"$jobs"
    mkdir -p build/fuzz/corpus
    build/fuzz/bin/naming_file_fuzzer -max_total_time="$fuzz_seconds" -max_len=8192 \
        -dict=fuzz/json.dict -artifact_prefix=build/fuzz/ build/fuzz/corpus fuzz/corpus
    # check against its own rules, for two thirds of that, from the slip files
    mkdir -p build/fuzz/check-corpus
    build/fuzz/bin/check_fuzzer -max_total_time="$((fuzz_seconds * 2 / 3))" -max_len=8192 \
        -dict=fuzz/json.dict -artifact_prefix=build/fuzz/check- build/fuzz/check-corpus tests/tool/check fuzz/corpus
elif [ "$fuzz_seconds" != 0 ]; then
    loud "clang with libFuzzer cannot be installed here: the fuzzing run did NOT happen"
    [ "${PCBTRANS_REQUIRE_ALL:-0}" = 1 ] && exit 1
fi

# wine_suite PRESET: build, then test under Wine. One wineserver, started
# before any Wine program of the build's prefix and kept for all the tests,
# and the prefix set up once before them: no test waits for a prefix to be
# made, or meets a server that is shutting down.
wine_suite() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j"$jobs"
    local wineserver=/usr/lib/wine/wineserver status=0
    [ -x "$wineserver" ] || wineserver=wineserver
    export WINEPREFIX="$PWD/build/$1/wineprefix"
    mkdir -p "$WINEPREFIX"
    "$wineserver" -k >/dev/null 2>&1 || true  # one left from an earlier run
    "$wineserver" -p || loud "could not start a persistent wineserver; the Windows tests start their own"
    unset WINEPREFIX
    "build/$1/wine-run" wineboot --init >/dev/null 2>&1 || true
    run_ctest "$1" || status=$?
    WINEPREFIX="$PWD/build/$1/wineprefix" "$wineserver" -k || true
    return "$status"
}

if ensure_packages $WINDOWS_PACKAGES; then
    say "Windows x64: cross-build with MinGW-w64, test under Wine (preset mingw)"
    wine_suite mingw
else
    loud "MinGW-w64 and Wine cannot be installed here (no root?): the Windows suite did NOT run"
    [ "${PCBTRANS_REQUIRE_ALL:-0}" = 1 ] && exit 1
fi

# What host teams are handed, made as they would make it from a clone (no
# stand-in): the NuGet package of both platforms, installed and run as a
# .NET team takes it.
if command -v x86_64-w64-mingw32-objdump >/dev/null; then
    say "the packages for host teams (scripts/package.sh), and the NuGet package of both platforms in use"
    scripts/package.sh
    cmake "-DNUPKG=$(ls build/package/Pcbtrans.*.nupkg)" "-DNUGET=$(command -v nuget)" "-DMCS=$(command -v mcs)" \
        "-DMONO=$(command -v mono)" -DTEST=tests/bindings/PcbtransTest.cs "-DEXAMPLES=$PWD/examples" \
        "-DWORK=$PWD/build/package-test" \
        -DWIN_X64=1 -DPE_OBJDUMP=x86_64-w64-mingw32-objdump -P tests/bindings/nuget.cmake
fi

# The MSVC ABI, with the stand-in toolchain beside the project (clang-cl and
# lld-link against the Microsoft STL; see its README for what it proves).
if [ -x ../shared/msvc/make-sysroot.sh ] || [ -f ../shared/msvc/make-sysroot.sh ]; then
    say "Windows x64 for MSVC hosts: clang-cl against the Microsoft STL, test under Wine (preset msvc)"
    wine_suite msvc
else
    loud "no ../shared/msvc (the stand-in MSVC toolchain): the MSVC suite did NOT run"
    [ "${PCBTRANS_REQUIRE_ALL:-0}" = 1 ] && exit 1
fi
say "all tests passed"
