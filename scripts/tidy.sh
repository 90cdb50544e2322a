#!/usr/bin/env bash
# clang-tidy over every source of the project (.clang-tidy's checks), from
# the compile commands of the preset made for it: scripts/tidy.sh [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
ensure_packages $LINUX_PACKAGES clang clang-tidy
cmake --preset tidy >/dev/null
# The generated headers (the page, the guide) are part of the build.
cmake --build build/tidy --target pcbtrans_tool_core -j"$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
    mapfile -t files < <(python3 -c 'import json; [print(e["file"]) for e in json.load(open("build/tidy/compile_commands.json"))]' |
        grep -E "/(src|tools|tests|bench|bindings|examples)/" | grep -v "/build/" | sort -u)
else
    files=("$@")
fi
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/tidy --quiet
