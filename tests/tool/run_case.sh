#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one case of the djson tool's case table and compares what it did with
# the expected files:
#   expected/NAME.out     standard output, byte for byte (absent: empty)
#   expected/NAME.err     standard error (absent: empty)
#   expected/NAME.FILE    each file the case wrote into "$work"
# and the exit status with the table's. "$work" starts as a copy of
# data/work/; a file from there that has no expected/NAME.FILE must come out
# as it went in, any other file left in "$work" (a temporary file included)
# must have one, and each expected/NAME.FILE must have been left.
#
# Lines of the table after a case prepare it or end it early:
#   @before NAME WORDS...  shell words run in "$work" before the tool runs
#   @signal NAME SIGNAL    the tool reads STDIN through a pipe that stays
#                          open; once its temporary file is in "$work",
#                          SIGNAL is sent to it (as a default, not ignored,
#                          signal), then the pipe is closed
#
#   run_case.sh CASES EXPECTED_DIR WORK_ROOT NAME -- TOOL...
# TOOL is the command that runs djson: its path, after the cross-compiling
# emulator where there is one. Runs in the source tree, so the inputs and
# the messages that name them are relative paths. With
# DJSON_UPDATE_EXPECTED=1 the outputs replace the expected files instead.
set -uo pipefail

cases="$1" expected="$2" work_root="$3" name="$4"
seeds="$(dirname "$cases")/data/work"
shift 4
[ "${1:-}" = "--" ] || { echo "run_case.sh: missing -- before the tool" >&2; exit 2; }
shift
tool=("$@")

line="$(grep -E "^${name}[[:space:]]" "$cases")" || { echo "run_case.sh: no case '$name' in $cases" >&2; exit 2; }
read -r _ want_status input rest <<<"$line"
work="$work_root/$name"
rm -rf "$work"
mkdir -p "$work"
cp -p "$seeds"/* "$work"/
shopt -s dotglob nullglob
# The arguments are shell words; they and STDIN may refer to "$work".
eval "args=($rest)"
input="${input//\$work/$work}"
[ "$input" = "-" ] && input=/dev/null
before="$(sed -nE "s/^@before ${name}[[:space:]]+//p" "$cases")"
signal="$(sed -nE "s/^@signal ${name}[[:space:]]+//p" "$cases")"
if [ -n "$before" ] && ! (cd "$work" && eval "$before"); then
  echo "--- preparing the case failed: $before"
  exit 1
fi

if [ -z "$signal" ]; then
  "${tool[@]}" "${args[@]}" <"$input" >"$work_root/$name.stdout" 2>"$work_root/$name.stderr"
  status=$?
else
  pipe="$work_root/$name.pipe"
  rm -f "$pipe"
  mkfifo "$pipe"
  # A job started with & would ignore SIGINT.
  env --default-signal="$signal" "${tool[@]}" "${args[@]}" <"$pipe" >"$work_root/$name.stdout" \
    2>"$work_root/$name.stderr" &
  pid=$!
  exec 3>"$pipe"
  cat "$input" >&3
  temporary=()
  for ((tries = 0; tries < 600 && ${#temporary[@]} == 0; tries++)); do
    sleep 0.05
    temporary=("$work"/.*.djson-*)
  done
  kill -s "$signal" "$pid"
  exec 3>&-
  wait "$pid" 2>/dev/null # bash would report how it ended
  status=$?
  rm -f "$pipe"
  if [ "${#temporary[@]}" = 0 ]; then
    echo "--- no temporary file appeared in 30 s: the signal did not come while it existed"
    exit 1
  fi
fi
# Messages name the work directory as the table does, whatever the build tree.
for kind in out err; do
  sed -i "s|$work|\$work|g" "$work_root/$name.std$kind"
done

if [ "${DJSON_UPDATE_EXPECTED:-}" = 1 ]; then
  for kind in out err; do
    from="$work_root/$name.std$kind"
    if [ -s "$from" ]; then cp "$from" "$expected/$name.$kind"; else rm -f "$expected/$name.$kind"; fi
  done
  for file in "$work"/*; do
    seed="$seeds/${file##*/}"
    if [ -e "$seed" ] && cmp -s "$file" "$seed"; then rm -f "$expected/$name.${file##*/}"; else cp "$file" "$expected/$name.${file##*/}"; fi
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
  want="$expected/$name.${file##*/}"
  if [ ! -e "$want" ] && [ -e "$seeds/${file##*/}" ]; then
    want="$seeds/${file##*/}"
  elif [ ! -e "$want" ]; then
    echo "--- file ${file##*/} was left in the work directory"
    failed=1
    continue
  fi
  compare "file ${file##*/}" "$file" "$want"
done
for seed in "$seeds"/*; do
  if [ ! -e "$work/${seed##*/}" ]; then
    echo "--- file ${seed##*/} is gone"
    failed=1
  fi
done
for want in "$expected/$name".*; do
  file="${want#"$expected/$name".}"
  if [ "$file" != out ] && [ "$file" != err ] && [ ! -e "$work/$file" ]; then
    echo "--- file $file was not left in the work directory"
    failed=1
  fi
done
if [ "$status" != "$want_status" ]; then
  echo "--- exit status $status, expected $want_status"
  failed=1
fi
if [ "$failed" != 0 ]; then
  echo "command: djson ${args[*]}${input:+ < $input}"
  exit 1
fi
