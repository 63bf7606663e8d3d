#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds the library and the djson tool (installing missing
# Debian packages as root), then decodes the sample message of every
# structure code with djson, record by record and field by field.
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DJSON_BUILD_ROOT:-build}"

bash scripts/setup.sh native
cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/native" -j "$(nproc)" --target djson_tool >/dev/null
djson="$root/native/tools/djson/djson"
for message in examples/messages/[0-9][0-9]_*.json; do
  name="${message##*/}"
  code="${name%%_*}"
  code="${code#0}"
  echo "== djson decode $code $message"
  "$djson" decode "$code" "$message"
done
