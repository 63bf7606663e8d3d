#!/usr/bin/env bash
# The main job: builds the library (installing missing Debian packages as
# root) and decodes the sample message of every structure code.
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DJSON_BUILD_ROOT:-build}"

bash scripts/setup.sh native
cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/native" -j "$(nproc)" --target decode_examples >/dev/null
"$root/native/examples/decode_examples" examples/messages
