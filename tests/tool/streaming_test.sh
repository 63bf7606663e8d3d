#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A record reaches the reader of a pipe while the input is still open, with
# --unbuffered and under stdbuf -oL, and a terminal without either: the
# tool is a filter one can watch.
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
  # bash forgets these when the filter ends, which it may do early.
  local to="${filter[1]}" from="${filter[0]}" pid="$filter_PID"
  printf '%s\n' "$message" >&"$to"
  if ! read -r -t 60 line <&"$from"; then
    echo "FAIL: $what: no record while the input is open; standard error: $(cat "$errors")"
    failed=1
  elif [ "$line" != "$record" ]; then
    echo "FAIL: $what: printed $line"
    failed=1
  fi
  exec {to}>&-
  wait "$pid" 2>/dev/null
}
# stdbuf works by preloading a library, which AddressSanitizer would refuse
# to start after.
stdbuf_env=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
check "decode --unbuffered" "${tool[@]}" decode 5 --lines --json --unbuffered
check "decode under stdbuf -oL" "${stdbuf_env[@]}" stdbuf -oL "${tool[@]}" decode 5 --lines --json
check "decode --quiet-library under stdbuf -oL" "${stdbuf_env[@]}" stdbuf -oL "${tool[@]}" decode 5 --lines \
  --json --quiet-library
check "set --unbuffered" "${tool[@]}" set - --lines status added --unbuffered

# On a terminal (script gives the tool one) lines go out as they are made.
# The terminal echoes the message, written with spaces, so the record is
# the first line without them.
if command -v script >/dev/null; then
  coproc terminal { script -qfec "$(printf '%q ' "${tool[@]}") decode 5 --lines --json" /dev/null 2>&1; }
  to="${terminal[1]}" from="${terminal[0]}" pid="$terminal_PID"
  printf '%s\n' '{"device_id": "a41f9e02-77c3-4f0e-8d5b-1c9e6a2b3f70", "status": "added"}' >&"$to"
  seen=""
  while read -r -t 60 line <&"$from"; do
    line="${line%$'\r'}"
    [[ "$line" == *'": "'* ]] && continue
    seen="$line"
    break
  done
  [ "$seen" = "$record" ] || { echo "FAIL: decode on a terminal: no record while the input is open (saw '$seen')"; failed=1; }
  exec {to}>&-
  wait "$pid" 2>/dev/null
else
  echo "script (util-linux) is missing: the terminal case is skipped"
fi
exit "$failed"
