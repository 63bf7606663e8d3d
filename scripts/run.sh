#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds the library and the djson tool (installing missing
# Debian packages as root; one line per step, the tools' output in
# build/run.log and build/setup.log), then decodes the sample message of every
# structure code with djson, record by record and field by field.
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DJSON_BUILD_ROOT:-build}"

log="$root/run.log"

# step WHAT COMMAND...: one line that says what is done; the command's output
# goes to the log, whose end is shown when it fails.
step() {
  local what="$1"
  shift
  echo "run.sh: $what (output in $log)"
  if ! "$@" >>"$log" 2>&1; then
    echo "run.sh: $what failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

bash scripts/setup.sh native
mkdir -p "$root"
: >"$log"
step "configuring $root/native" cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "building djson" cmake --build "$root/native" -j "$(nproc)" --target djson_tool
djson="$root/native/tools/djson/djson"
for message in examples/messages/[0-9][0-9]_*.json; do
  name="${message##*/}"
  code="${name%%_*}"
  code="${code#0}"
  echo "== djson decode $code $message"
  "$djson" decode "$code" "$message"
done
