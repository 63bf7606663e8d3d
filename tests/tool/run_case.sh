#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one case of the djson tool's case table and compares what it did with
# the expected files:
#   expected/NAME.out     standard output, byte for byte (absent: empty)
#   expected/NAME.err     standard error (absent: empty)
#   expected/NAME.FILE    each file the case wrote into "$work"
# and the exit status with the table's.
#
#   run_case.sh CASES EXPECTED_DIR WORK_ROOT NAME -- TOOL...
# TOOL is the command that runs djson: its path, after the cross-compiling
# emulator where there is one. Runs in the source tree, so the inputs and
# the messages that name them are relative paths. With
# DJSON_UPDATE_EXPECTED=1 the outputs replace the expected files instead.
set -uo pipefail

cases="$1" expected="$2" work_root="$3" name="$4"
shift 4
[ "${1:-}" = "--" ] || { echo "run_case.sh: missing -- before the tool" >&2; exit 2; }
shift
tool=("$@")

line="$(grep -E "^${name}[[:space:]]" "$cases")" || { echo "run_case.sh: no case '$name' in $cases" >&2; exit 2; }
read -r _ want_status input rest <<<"$line"
work="$work_root/$name"
rm -rf "$work"
mkdir -p "$work"
# The arguments are shell words; they may refer to "$work".
eval "args=($rest)"
[ "$input" = "-" ] && input=/dev/null

"${tool[@]}" "${args[@]}" <"$input" >"$work_root/$name.stdout" 2>"$work_root/$name.stderr"
status=$?

if [ "${DJSON_UPDATE_EXPECTED:-}" = 1 ]; then
  for kind in out err; do
    from="$work_root/$name.std$kind"
    if [ -s "$from" ]; then cp "$from" "$expected/$name.$kind"; else rm -f "$expected/$name.$kind"; fi
  done
  for file in "$work"/*; do
    [ -e "$file" ] && cp "$file" "$expected/$name.${file##*/}"
  done
  echo "$name: expected files written (exit status $status, the table says $want_status)"
  exit 0
fi

failed=0
compare() { # what, actual, expected file (may be absent: empty)
  local want="$3"
  [ -e "$want" ] || want=/dev/null
  if ! cmp -s "$2" "$want"; then
    echo "--- $1 differs from ${3#"$expected"/}:"
    if grep -qI . "$2" "$want" 2>/dev/null || [ ! -s "$2" ]; then
      diff -u "$want" "$2" | head -60
    else
      cmp "$2" "$want"
    fi
    failed=1
  fi
}
compare "standard output" "$work_root/$name.stdout" "$expected/$name.out"
compare "standard error" "$work_root/$name.stderr" "$expected/$name.err"
for file in "$work"/*; do
  [ -e "$file" ] && compare "file ${file##*/}" "$file" "$expected/$name.${file##*/}"
done
if [ "$status" != "$want_status" ]; then
  echo "--- exit status $status, expected $want_status"
  failed=1
fi
if [ "$failed" != 0 ]; then
  echo "command: djson ${args[*]}${input:+ < $input}"
  exit 1
fi
