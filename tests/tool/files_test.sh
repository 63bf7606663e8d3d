#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the djson tool does to the files it writes, where the case table
# cannot look: a full disk, permissions, links, devices, failed writes to
# standard output, the size of the writes, concurrent edits, and signals
# (SIGTERM, SIGKILL) at the writes and at the change of the file.
#
#   files_test.sh GROUP WORK_DIR -- TOOL...
# GROUP is full_disk, out_file, write_errors, write_sizes, locking,
# signal_at_change or kill_during_write. TOOL runs djson
# (after the emulator on a cross-build). Runs in the source tree. Exits 77 (skipped)
# when the group cannot run here, saying why.
set -uo pipefail

group="$1" work="$2"
shift 2
[ "${1:-}" = "--" ] || { echo "files_test.sh: missing -- before the tool" >&2; exit 2; }
shift
tool=("$@")

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# Runs the tool; its status goes to $status, its standard error to $err.
run() {
  "${tool[@]}" "$@" 2>"$work/stderr"
  status=$?
  err="$(cat "$work/stderr")"
}
# No file but those named is left in the directory (no temporary file).
only_files() { # directory, names...
  local dir="$1" listed
  shift
  listed="$(cd "$dir" && ls -A | sort | tr '\n' ' ')"
  [ "$listed" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ] || fail "files in $dir: $listed, expected: $*"
}

rm -rf "$work"
mkdir -p "$work"

case "$group" in
full_disk)
  # A tmpfs of 64 KiB holds the old output of 41,891 bytes; the new one does
  # not fit beside it. The old one must come out of every failed run as it
  # went in, with no temporary file left.
  disk="$work/disk"
  mkdir -p "$disk"
  if ! mount -t tmpfs -o size=64k djson-full-disk "$disk" 2>"$work/mount.err"; then
    echo "skipped: cannot mount a small tmpfs here ($(cat "$work/mount.err")); run as root to test a full disk"
    exit 77
  fi
  trap 'umount "$disk"' EXIT
  head -c 41891 /dev/zero | tr '\0' 'x' >"$work/old"
  cp "$work/old" "$disk/out.json"
  # Documents of 60,000 bytes each: the first already does not fit.
  awk 'BEGIN { for (d = 0; d < 3; d++) { printf "{\"pad\":\""; for (i = 0; i < 6000; i++) printf "0123456789"; printf "\"}\n" } }' \
    >"$work/big.jsonl"
  run set "$work/big.jsonl" status seen --lines -o "$disk/out.json"
  [ "$status" = 2 ] || fail "set on a full disk: exit status $status, expected 2"
  [[ "$err" == *"No space left on device"* ]] || fail "set on a full disk said: $err"
  cmp -s "$work/old" "$disk/out.json" || fail "set on a full disk changed the old file"
  only_files "$disk" out.json

  # A new output of 30,000 bytes, smaller than OUT, stays in the output
  # buffer until the end of the run: only the last flush finds the disk full.
  awk 'BEGIN { printf "{\"pad\":\""; for (i = 0; i < 2990; i++) printf "0123456789"; printf "\"}\n" }' >"$work/smaller.json"
  run set "$work/smaller.json" status seen -o "$disk/out.json"
  [ "$status" = 2 ] || fail "set with its last flush on a full disk: exit status $status, expected 2"
  [[ "$err" == *"No space left on device"* ]] || fail "set with its last flush on a full disk said: $err"
  cmp -s "$work/old" "$disk/out.json" || fail "set with its last flush on a full disk changed the old file"
  only_files "$disk" out.json

  # The records of 200 device discovery messages (46,000 bytes).
  for i in $(seq 200); do cat examples/messages/02_device_discovery.json; done >"$work/messages.json"
  run decode 2 "$work/messages.json" --raw "$disk/out.json"
  [ "$status" = 2 ] || fail "decode --raw on a full disk: exit status $status, expected 2"
  cmp -s "$work/old" "$disk/out.json" || fail "decode --raw on a full disk changed the old file"
  only_files "$disk" out.json

  # With room for it, the same run replaces the file.
  rm "$disk/out.json"
  run decode 2 "$work/messages.json" --raw "$disk/out.json"
  [ "$status" = 0 ] || fail "decode --raw with room: exit status $status ($err)"
  [ "$(stat -c %s "$disk/out.json")" = 46000 ] || fail "decode --raw with room wrote $(stat -c %s "$disk/out.json") bytes"
  only_files "$disk" out.json
  ;;

out_file)
  # A replaced OUT keeps its permissions; a new one gets 0666 less the umask.
  printf 'old\n' >"$work/kept.json"
  chmod 0604 "$work/kept.json"
  run set examples/messages/10_satelliteinfo.json mac x -o "$work/kept.json"
  [ "$status" = 0 ] || fail "set -o over a file: exit status $status ($err)"
  [ "$(stat -c %a "$work/kept.json")" = 604 ] || fail "set -o changed the mode to $(stat -c %a "$work/kept.json")"
  [ "$(cat "$work/kept.json")" = '{"mac":"x"}' ] || fail "set -o wrote: $(cat "$work/kept.json")"
  (umask 027 && "${tool[@]}" set examples/messages/10_satelliteinfo.json mac y -o "$work/new.json")
  [ "$(stat -c %a "$work/new.json")" = 640 ] || fail "a new OUT has mode $(stat -c %a "$work/new.json"), expected 640"

  # Through a symbolic link: the file it names is replaced, the link stays.
  printf 'old\n' >"$work/target.json"
  ln -s target.json "$work/link.json"
  run set examples/messages/10_satelliteinfo.json mac z -o "$work/link.json"
  [ -L "$work/link.json" ] || fail "set -o through a link replaced the link"
  [ "$(cat "$work/target.json")" = '{"mac":"z"}' ] || fail "set -o through a link wrote: $(cat "$work/target.json")"

  # -i keeps the file's mode and, for root, its owner.
  cp tests/tool/data/work/doc.json "$work/edited.json"
  chmod 0640 "$work/edited.json"
  [ "$(id -u)" = 0 ] && chown 65534:65534 "$work/edited.json"
  owner="$(stat -c %u:%g "$work/edited.json")"
  run set -i "$work/edited.json" router.name Mesh-Hub
  [ "$status" = 0 ] || fail "set -i: exit status $status ($err)"
  [ "$(stat -c %a "$work/edited.json")" = 640 ] || fail "set -i changed the mode to $(stat -c %a "$work/edited.json")"
  [ "$(stat -c %u:%g "$work/edited.json")" = "$owner" ] || fail "set -i changed the owner to $(stat -c %u:%g "$work/edited.json")"
  grep -q '"name":"Mesh-Hub"' "$work/edited.json" || fail "set -i wrote: $(cat "$work/edited.json")"

  # A writable OUT in a directory where no file can be made is refused,
  # naming --copy-in-place; with it, OUT is written in place, from a
  # complete temporary file in $TMPDIR; when $TMPDIR refuses too, the
  # message names both directories and OUT stays. Root writes anywhere, so
  # it runs the tool without that power.
  mkdir -p "$work/locked" "$work/tmp"
  printf 'old\n' >"$work/locked/out.json"
  ln "$work/locked/out.json" "$work/out_link.json"
  chmod 0555 "$work/locked"
  locked_run() {
    if [ "$(id -u)" = 0 ]; then
      TMPDIR="$1" setpriv --bounding-set=-dac_override -- "${tool[@]}" "${@:2}" 2>"$work/stderr"
    else
      TMPDIR="$1" "${tool[@]}" "${@:2}" 2>"$work/stderr"
    fi
    status=$?
    err="$(cat "$work/stderr")"
  }
  locked_run "$work/tmp" set examples/messages/10_satelliteinfo.json mac z -o "$work/locked/out.json"
  [ "$status" = 2 ] || fail "set -o into a locked directory without --copy-in-place: exit status $status, expected 2"
  [[ "$err" == *"$work/locked"*"--copy-in-place"* ]] || fail "set -o into a locked directory refused with: $err"
  [ "$(cat "$work/out_link.json")" = old ] || fail "a refused set -o into a locked directory changed OUT"
  [ -z "$(ls -A "$work/tmp")" ] || fail "left in \$TMPDIR: $(ls -A "$work/tmp")"
  locked_run "$work/tmp" set examples/messages/10_satelliteinfo.json mac z -o "$work/locked/out.json" --copy-in-place
  [ "$status" = 0 ] || fail "set -o into a locked directory: exit status $status ($err)"
  [ "$(cat "$work/out_link.json")" = '{"mac":"z"}' ] || fail "set -o into a locked directory wrote: $(cat "$work/out_link.json")"
  only_files "$work/locked" out.json
  [ -z "$(ls -A "$work/tmp")" ] || fail "left in \$TMPDIR: $(ls -A "$work/tmp")"
  chmod 0555 "$work/tmp"
  locked_run "$work/tmp" set examples/messages/10_satelliteinfo.json mac w -o "$work/locked/out.json" --copy-in-place
  [ "$status" = 2 ] || fail "set -o with no directory to write in: exit status $status, expected 2"
  [[ "$err" == *"$work/locked"*"$work/tmp"* ]] || fail "set -o with no directory to write in said: $err"
  [ "$(cat "$work/out_link.json")" = '{"mac":"z"}' ] || fail "set -o with no directory to write in changed OUT"
  chmod 0755 "$work/locked" "$work/tmp"
  rm -r "$work/locked" "$work/tmp" "$work/out_link.json" "$work/edited.json"

  # A device is written to, never replaced.
  run decode 2 examples/messages/02_device_discovery.json --raw /dev/null
  [ "$status" = 0 ] && [ -c /dev/null ] || fail "decode --raw /dev/null: exit status $status, /dev/null $(stat -c %F /dev/null)"

  # Nothing is made before there is something to write: a run refused at
  # once leaves no file, not even an empty one.
  run decode 2 no_such_input.json --raw "$work/never.bin"
  [ "$status" = 2 ] && [ ! -e "$work/never.bin" ] || fail "a refused run left $work/never.bin (exit status $status)"
  only_files "$work" kept.json new.json target.json link.json stderr
  ;;

write_errors)
  # Output that cannot be written fails the run, whatever prints it.
  for command in "codes" "layout 9" "--help" "decode --help" "--version" \
    "decode 2 examples/messages/02_device_discovery.json" "get examples/messages/10_satelliteinfo.json mac" \
    "each examples/messages/15_multi_only_did.json ''" "encode 2 tests/tool/expected/decode_raw_02.out"; do
    eval "words=($command)"
    "${tool[@]}" "${words[@]}" >/dev/full 2>"$work/stderr"
    status=$?
    [ "$status" = 2 ] || fail "djson $command >/dev/full: exit status $status, expected 2"
    grep -q "cannot write standard output" "$work/stderr" || fail "djson $command >/dev/full said: $(cat "$work/stderr")"
  done
  ;;

write_sizes)
  # Output goes out in blocks of 64 KiB: every write but the last of each
  # descriptor is a whole number of blocks, to standard output and to OUT.
  if ! command -v strace >/dev/null; then
    echo "skipped: strace is not installed"
    exit 77
  fi
  message="$(cat examples/messages/10_satelliteinfo.json)"
  for ((i = 0; i < 20000; i++)); do printf '%s\n' "$message"; done >"$work/messages.json"
  for command in "set $work/messages.json seen true" "decode 10 --json $work/messages.json" \
    "decode 10 --json --quiet-library $work/messages.json" "set $work/messages.json seen true -o $work/out.json" \
    "decode 10 $work/messages.json --raw $work/out.bin"; do
    eval "words=($command)"
    # LeakSanitizer cannot run under a tracer: a sanitized tool checks leaks
    # in the other tool tests, not here. The outputs are all files here; a
    # sanitizer's own writes go to a pipe of its own (-y names each
    # descriptor's file), and are left out.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      strace -f -qq -y -e trace=write -e signal=none -o "$work/trace.all" "${tool[@]}" "${words[@]}" >"$work/stdout" 2>"$work/stderr"
    status=$?
    [ "$status" = 0 ] || { fail "djson $command: exit status $status ($(cat "$work/stderr"))"; continue; }
    grep -v 'write([0-9]*<pipe:' "$work/trace.all" | sed -E 's/write\(([0-9]+)<[^>]*>,/write(\1,/' >"$work/trace"
    sizes="$(sed -nE 's/^([0-9]+ +)?write\(([0-9]+),.*\) += ([0-9]+)$/\2 \3/p' "$work/trace" |
      awk '{ n[$1]++; total[$1] += $2; size[$1, n[$1]] = $2 }
        END { for (fd in n) if (total[fd] > 65536) for (i = 1; i < n[fd]; i++) if (size[fd, i] % 65536) print size[fd, i] }' | sort -u | tr '\n' ' ')"
    [ -z "$sizes" ] || fail "djson $command: writes of $sizes bytes, not of 64 KiB blocks"
    blocks="$(grep -cE 'write\([0-9]+, .*\) += 65536$' "$work/trace")"
    [ "$blocks" -ge 2 ] || fail "djson $command: $blocks writes of 64 KiB (trace in $work/trace)"
  done
  ;;

locking)
  # Two edits of one file at the same time: the lock makes the second wait
  # for the first and read what it wrote, so both are kept, pair after pair.
  # The document is long enough (20,000 lines) for the runs to overlap.
  awk 'BEGIN { print "{"; for (i = 0; i < 20000; i++) printf "\"k%d\": %d,\n", i, i; print "\"cfg\": {}}" }' >"$work/base.json"
  lost=0
  for ((pair = 0; pair < 30; pair++)); do
    cp "$work/base.json" "$work/cfg.json"
    "${tool[@]}" set -i "$work/cfg.json" cfg.x 1 2>"$work/x.err" &
    first=$!
    "${tool[@]}" set -i "$work/cfg.json" cfg.y 2 2>"$work/y.err" &
    second=$!
    wait "$first"
    x_status=$?
    wait "$second"
    y_status=$?
    [ "$x_status" = 0 ] && [ "$y_status" = 0 ] || fail "pair $pair: exit statuses $x_status and $y_status ($(cat "$work/x.err" "$work/y.err"))"
    kept="$("${tool[@]}" get "$work/cfg.json" cfg)"
    [ "$kept" = '{"x":1,"y":2}' ] || [ "$kept" = '{"y":2,"x":1}' ] || lost=$((lost + 1))
  done
  [ "$lost" = 0 ] || fail "$lost of 30 pairs of concurrent edits lost an edit"
  only_files "$work" base.json cfg.json x.err y.err

  # --no-wait: a file locked by another program is left as it is, with exit
  # status 3; without it the run waits until the lock is given up.
  if ! command -v flock >/dev/null; then
    echo "skipped: flock(1) is not installed"
    exit 77
  fi
  cp "$work/base.json" "$work/cfg.json"
  flock "$work/cfg.json" sleep 2 &
  holder=$!
  for ((tries = 0; tries < 100; tries++)); do
    flock -n "$work/cfg.json" true || break
    sleep 0.02
  done
  run set -i --no-wait "$work/cfg.json" cfg.x 1
  [ "$status" = 3 ] || fail "set -i --no-wait on a locked file: exit status $status, expected 3 ($err)"
  [[ "$err" == *"$work/cfg.json"*"--no-wait"* ]] || fail "set -i --no-wait on a locked file said: $err"
  cmp -s "$work/base.json" "$work/cfg.json" || fail "set -i --no-wait changed a locked file"
  run set "$work/base.json" cfg.x 1 -o "$work/cfg.json" --no-wait
  [ "$status" = 3 ] || fail "set -o --no-wait onto a locked file: exit status $status, expected 3 ($err)"
  run set -i "$work/cfg.json" cfg.x 1
  kill -0 "$holder" 2>/dev/null && fail "set -i did not wait for the lock"
  [ "$status" = 0 ] || fail "set -i after waiting for the lock: exit status $status ($err)"
  [ "$("${tool[@]}" get "$work/cfg.json" cfg.x)" = 1 ] || fail "set -i after waiting for the lock did not set cfg.x"
  wait "$holder"
  ;;

signal_at_change)
  # The rename, or the end of the copy into a hard-linked file, is where the
  # file changes: SIGTERM before it leaves the file as it was (exit 143),
  # SIGTERM during it is held and the run that did its work exits 0.
  if ! command -v strace >/dev/null; then
    echo "skipped: strace is not installed"
    exit 77
  fi
  old='{"name":"old"}'
  # signal_at SYSCALLS WHEN COPY: runs set -i with SIGTERM sent as the
  # WHEN-th of SYSCALLS begins, on a file with two names when COPY is 1.
  signal_at() {
    rm -f "$work"/edit.json "$work"/link.json "$work"/.edit.json.djson-*
    printf '%s\n' "$old" >"$work/edit.json"
    local copy=()
    if [ "$3" = 1 ]; then
      ln "$work/edit.json" "$work/link.json"
      copy=(--copy-in-place)
    fi
    # In a subshell, which alone reports the signal.
    (ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      strace -f -qq -o /dev/null -e trace="$1" -e inject="$1":signal=SIGTERM:when="$2" \
      "${tool[@]}" set -i "${copy[@]}" "$work/edit.json" name new 2>"$work/stderr"
      exit $?) 2>/dev/null
    status=$?
    err="$(cat "$work/stderr")"
  }
  for copy in 0 1; do
    names=(edit.json stderr)
    [ "$copy" = 1 ] && names+=(link.json)
    if [ "$copy" = 0 ]; then at=rename,renameat,renameat2; else at=fallocate; fi
    signal_at "$at" 1 "$copy"
    [ "$status" = 0 ] || fail "SIGTERM at the change (copy $copy): exit status $status, expected 0 ($err)"
    [ "$(cat "$work/edit.json")" = '{"name":"new"}' ] || fail "SIGTERM at the change (copy $copy) left: $(cat "$work/edit.json")"
    only_files "$work" "${names[@]}"
    # The temporary file's fsync comes before the change.
    signal_at fsync 1 "$copy"
    [ "$status" = 143 ] || fail "SIGTERM before the change (copy $copy): exit status $status, expected 143 ($err)"
    [ "$(cat "$work/edit.json")" = "$old" ] || fail "SIGTERM before the change (copy $copy) left: $(cat "$work/edit.json")"
    only_files "$work" "${names[@]}"
  done
  ;;

kill_during_write)
  # SIGKILL at any write of a run that replaces a file leaves it old or new;
  # with --copy-in-place on a file with two names it may leave it part new,
  # but then the complete new text is in the temporary file beside it.
  if ! command -v strace >/dev/null; then
    echo "skipped: strace is not installed"
    exit 77
  fi
  # 30,000 lines of documents, 2.1 MB written in 33 blocks; the old text
  # differs from the new one in every block.
  awk 'BEGIN { for (i = 0; i < 30000; i++) printf "{\"k\":%d,\"v\":\"%s\",\"x\":0}\n", i, "new new new new new new new new new new new new" }' >"$work/doc.json"
  "${tool[@]}" set --lines "$work/doc.json" x 1 >"$work/new.json"
  sed 's/new new/OLD OLD/g' "$work/new.json" >"$work/old.json"
  for copy in 0 1; do
    partial=0 runs=0
    for ((n = 1; n < 400; n += 3)); do
      rm -f "$work"/edit.json "$work"/link.json "$work"/.edit.json.djson-*
      cp "$work/old.json" "$work/edit.json"
      options=()
      if [ "$copy" = 1 ]; then
        ln "$work/edit.json" "$work/link.json"
        options=(--copy-in-place)
      fi
      # In a subshell, which alone reports the kill.
      (ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        strace -f -qq -o /dev/null -e trace=write -e inject=write:signal=SIGKILL:when="$n" \
        "${tool[@]}" set --lines "${options[@]}" "$work/doc.json" x 1 -o "$work/edit.json"
        exit $?) 2>/dev/null
      [ $? = 0 ] && break # n is past the last write
      runs=$((runs + 1))
      temporary=("$work"/.edit.json.djson-*)
      if cmp -s "$work/edit.json" "$work/old.json" || cmp -s "$work/edit.json" "$work/new.json"; then
        continue
      fi
      partial=$((partial + 1))
      if [ "$copy" = 0 ]; then
        fail "SIGKILL at write $n left the replaced file half-written"
      elif [ "${#temporary[@]}" != 1 ] || ! cmp -s "${temporary[0]}" "$work/new.json"; then
        fail "SIGKILL at write $n of the copy left the file half-written without a complete copy beside it"
      fi
    done
    [ "$runs" -ge 8 ] || fail "only $runs runs were killed (copy $copy)"
    [ "$copy" = 0 ] || [ "$partial" -ge 3 ] || fail "only $partial kills came during the copy"
  done
  rm -f "$work"/edit.json "$work"/link.json "$work"/.edit.json.djson-*
  ;;

*)
  echo "files_test.sh: unknown group '$group'" >&2
  exit 2
  ;;
esac
exit "$failed"
