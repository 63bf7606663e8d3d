#!/usr/bin/env bash
# Builds the project with warnings as errors and runs the whole test suite.
# Installs missing Debian packages first (as root). Build trees go under
# build/ unless DJSON_BUILD_ROOT says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DJSON_BUILD_ROOT:-build}"
jobs="$(nproc)"

bash scripts/setup.sh native

echo "== native build and tests"
cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_WERROR=ON
cmake --build "$root/native" -j "$jobs"
ctest --test-dir "$root/native" --output-on-failure -j "$jobs"
