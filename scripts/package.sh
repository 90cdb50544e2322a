#!/usr/bin/env bash
# Makes what is handed to host teams, in build/package/: the Linux package
# and the MinGW zip (Windows x64), their Python wheels beside them, and
# the one NuGet package Pcbtrans.VERSION.nupkg holding the native libraries
# of both (runtimes/linux-x64 from the Linux build, runtimes/win-x64 from the
# MinGW build). Needs nothing outside the repository: no MSVC stand-in.
#   scripts/package.sh            (installs what is missing, as scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
jobs=$(nproc)

ensure_packages $LINUX_PACKAGES
ensure_packages $WINDOWS_PACKAGES

out=build/package
rm -rf "$out"
mkdir -p "$out"
# Linux: an optimised build of what ships, without the tests; Windows: the
# mingw preset's build (Release), which the test command has made already.
say "build: Linux (Release, build/package-linux)"
cmake -S . -B build/package-linux -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/package-linux -j"$jobs"
say "build: Windows x64 (preset mingw)"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j"$jobs"
for dir in build/package-linux build/mingw; do
    rm -rf "$dir/cpack"
    cpack -G ZIP --config "$dir/CPackConfig.cmake" -B "$PWD/$dir/cpack" >/dev/null
    cp "$dir"/cpack/pcbtrans-*.zip "$out/"
done

version=$(sed -n 's/^    VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | head -1)
source_date=$(git log -1 --format=%ct 2>/dev/null || echo 0)
say "the NuGet package Pcbtrans.$version.nupkg: linux-x64 and win-x64"
cmake "-DMCS=$(command -v mcs)" "-DNUGET=$(command -v nuget)" "-DSOURCE=$PWD" \
    "-DRIDS=linux-x64;win-x64" "-DBUILD_DIRS=$PWD/build/package-linux;$PWD/build/mingw" \
    "-DVERSION=$version" "-DOUT=$PWD/$out" "-DSOURCE_DATE=$source_date" -P cmake/nuget-package.cmake
# The wheels beside them, as pip takes them.
python3 - "$out" <<'PY'
import pathlib, sys, zipfile
out = pathlib.Path(sys.argv[1])
for archive in sorted(out.glob("pcbtrans-*.zip")):
    with zipfile.ZipFile(archive) as z:
        for name in z.namelist():
            if name.endswith(".whl") and "-debug" not in archive.name:
                (out / pathlib.PurePosixPath(name).name).write_bytes(z.read(name))
PY
ls -l "$out"
