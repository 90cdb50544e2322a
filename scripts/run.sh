#!/usr/bin/env bash
# Builds the library and its command-line program, then names every status
# code and the defect types of the shipped sample naming file.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

ensure_packages $LINUX_PACKAGES
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run -j"$(nproc)"

tool=build/run/bin/pcbtrans
say "status codes"
"$tool" status
say "defect types 1 to 24 of examples/defect_names.json, and 99, which it lacks"
"$tool" defect --names examples/defect_names.json $(seq 1 24) 99 || echo "(exit status $?: type 99 is not in the file)"
say "pcbtrans check on the sample: the check an operator runs before deploying a naming file"
"$tool" check examples/defect_names.json
