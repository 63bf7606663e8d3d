#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A record reaches the reader of a pipe while the input is still open, with
# --unbuffered and under stdbuf -oL: the tool is a filter one can watch.
# Each check feeds one message, waits for its record (a deadlock guard of
# 60 s, not a timing), and only then ends the input.
#
#   streaming_test.sh -- TOOL...
set -uo pipefail
[ "${1:-}" = "--" ] || { echo "streaming_test.sh: missing -- before the tool" >&2; exit 2; }
shift
tool=("$@")

message='{"device_id":"a41f9e02-77c3-4f0e-8d5b-1c9e6a2b3f70","status":"added"}'
record='{"device_id":"a41f9e02-77c3-4f0e-8d5b-1c9e6a2b3f70","status":"added"}'
failed=0
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
# Standard error is kept apart: under an emulator, stdbuf's preloaded
# library cannot load and says so there.
check() { # what, command...
  local what="$1" line=""
  shift
  coproc filter { "$@" 2>"$errors"; }
  printf '%s\n' "$message" >&"${filter[1]}"
  if ! read -r -t 60 line <&"${filter[0]}"; then
    echo "FAIL: $what: no record while the input is open; standard error: $(cat "$errors")"
    failed=1
  elif [ "$line" != "$record" ]; then
    echo "FAIL: $what: printed $line"
    failed=1
  fi
  exec {filter[1]}>&-
  wait "$filter_PID" 2>/dev/null
}
check "decode --unbuffered" "${tool[@]}" decode 5 --lines --json --unbuffered
check "decode under stdbuf -oL" stdbuf -oL "${tool[@]}" decode 5 --lines --json
check "decode --quiet-library under stdbuf -oL" stdbuf -oL "${tool[@]}" decode 5 --lines --json --quiet-library
check "set --unbuffered" "${tool[@]}" set - --lines status added --unbuffered
exit "$failed"
