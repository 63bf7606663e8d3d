#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Out of memory is a clean error: a line, a text or a record input larger
# than the tool can hold ends the run with exit status 1 and one line naming
# the input, and leaves no temporary file. The input is a sparse file of
# 2.5 GB (one short line, then zero bytes and no line break), more than a
# 32-bit process can map.
# A 64-bit tool is given a limit of 1 GiB of address space to run out of.
#
#   memory_test.sh WORK_DIR POINTER_SIZE -- TOOL...
# POINTER_SIZE is the target's (4 or 8). Exits 77 (skipped) where a sparse
# file of that size cannot be made.
set -uo pipefail

work="$1" pointer_size="$2"
shift 2
[ "${1:-}" = "--" ] || { echo "memory_test.sh: missing -- before the tool" >&2; exit 2; }
shift
tool=("$@")

rm -rf "$work"
mkdir -p "$work/edit"
big="$work/edit/big.jsonl"
# A first document, so that an edit has begun its temporary file.
echo '{"status":"new"}' >"$big"
if ! truncate -s 2500M "$big" 2>/dev/null; then
  echo "skipped: cannot make a sparse file of 2.5 GB in $work"
  exit 77
fi
limit=()
[ "$pointer_size" = 4 ] || limit=(ulimit -v 1048576)

failed=0
# expect STATUS MESSAGE_PATTERN ARGUMENTS...
expect() {
  local want_status="$1" want_message="$2" status err
  shift 2
  err="$(
    "${limit[@]:-true}"
    "${tool[@]}" "$@" 2>&1 >/dev/null
  )"
  status=$?
  if [ "$status" != "$want_status" ] || [[ "$err" != $want_message ]] || [ "$(printf '%s\n' "$err" | wc -l)" != 1 ]; then
    echo "FAIL: djson $*: exit status $status (expected $want_status), said:"
    printf '%s\n' "$err" | head -5
    failed=1
  fi
  local left
  left="$(cd "$work/edit" && ls -A | grep -v '^big.jsonl$')"
  if [ -n "$left" ]; then
    echo "FAIL: djson $*: left $left"
    failed=1
    (cd "$work/edit" && rm -f -- $left)
  fi
}

expect 1 "djson: $big:2:1: out of memory (a message of more than * bytes)" set -i --lines "$big" status seen
expect 1 "djson: $big:2:1: out of memory (a message of more than * bytes)" get --lines "$big" status
expect 1 "djson: $big:2:1: out of memory (a message of more than * bytes)" set --lines "$big" status seen -o "$work/edit/out.json"
expect 1 "djson: $big: out of memory" encode 2 "$big"
[ "$failed" = 0 ] && echo "every run ended cleanly"
exit "$failed"
