#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Guest instructions per message for every benchmark pair on the router's
# own instruction set (armhf, Thumb-2 as Debian builds it), counted from
# qemu-arm's translation-block log, beside bench/instructions.sh (callgrind
# on the host).
#
#   bash bench/arm_instructions.sh [-j JOBS] [-k REGEX] [BUILD_DIR]
#
#   -j JOBS    qemu runs at once (default: the number of cores)
#   -k REGEX   only the workloads whose name matches (grep -E)
#   BUILD_DIR  armhf build tree to configure and use (default: build/bench-armhf)
#
# bench/instr_driver, cross-built, runs each side of each workload for N and
# for 2N calls under `qemu-arm -d in_asm,exec,nochain`. The in_asm log gives
# each translated block's instructions, the exec log one line per execution
# of a block (nochain keeps qemu from jumping between blocks without a
# line); the process's count is the sum of block sizes times executions, and
# (count(2N) - count(N)) / N is one call's cost, with start-up, the loader
# and preparation cancelled out. N is a tenth of instructions.sh's (at least
# 1): every block run is a line of log, which streams through a pipe into
# the counter, so nothing large is written to disk.
#
# Prints one line per workload as instructions.sh does: instructions per
# message for ours and its floor, their ratio, the target on 32-bit ARM
# (the driver's list gives it; where it names none, the host's) and, for a
# decode workload, instructions per byte of its text for each side.
# Allocations are instructions.sh's (the same code, counted by memcheck).
# Exits 1 when a ratio is above its target.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
filter=""
while getopts "j:k:" opt; do
  case "$opt" in
    j) jobs="$OPTARG" ;;
    k) filter="$OPTARG" ;;
    *) sed -n '8,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build="${1:-build/bench-armhf}"

bash scripts/setup.sh native armhf
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_BUILD_BENCH=ON -DDJSON_BUILD_TESTS=OFF -DDJSON_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target instr_driver >/dev/null

driver="$build/bench/instr_driver"
# As the toolchain file runs the test programs: the cross toolchain's loader
# and libc first, the multiarch directory for libcjson, then the tree's own
# library.
qemu=(qemu-arm -L /usr/arm-linux-gnueabihf
  -E "LD_LIBRARY_PATH=$build/dal/djson/djson:/usr/arm-linux-gnueabihf/lib:/usr/lib/arm-linux-gnueabihf")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# count: guest instructions executed, from the log on standard input. A
# block's size is the number of instructions listed under its "IN:"
# heading; the first "Trace" line after a translation is that block's first
# execution and ties its host address (unique while the block lives) to the
# size.
count() {
  awk '
    /^IN:/ { listing = 1; size = 0; next }
    listing && /^0x/ { ++size; next }
    listing { listing = 0; pending = size; have = 1; next }
    /^Trace / {
      if (have) { sizes[$3] = pending; have = 0 }
      if (!($3 in sizes)) { unknown = 1; exit 1 }
      total += sizes[$3]
    }
    END { if (unknown) { print "block executed before its listing" > "/dev/stderr"; exit 1 } print total }'
}

# measure WORKLOAD SIDE CALLS: writes the count into a file of its own.
measure() {
  local workload="$1" side="$2" calls="$3"
  local out="$work/${workload//\//_}.$side.$calls"
  mkfifo "$out.log"
  count <"$out.log" >"$out" &
  local counter=$!
  "${qemu[@]}" -d in_asm,exec,nochain -D "$out.log" "$driver" "$workload" "$side" "$calls" >/dev/null 2>"$out.err" ||
    { cat "$out.err" >&2; return 1; }
  wait "$counter" || { echo "arm_instructions.sh: cannot count $workload $side" >&2; return 1; }
}
export -f measure count
export work driver
export qemu_line="${qemu[*]}"

"${qemu[@]}" "$driver" --list >"$work/list"
if [ -n "$filter" ]; then
  grep -E "^[^	]*($filter)" "$work/list" >"$work/selected" || { echo "no workload matches '$filter'" >&2; exit 2; }
  mv "$work/selected" "$work/list"
fi

while IFS=$'\t' read -r workload target calls _; do
  calls=$(((calls + 9) / 10))
  for side in ours floor; do
    echo "$workload $side $calls"
    echo "$workload $side $((2 * calls))"
  done
done <"$work/list" | xargs -P "$jobs" -n 3 bash -c 'qemu=($qemu_line); measure "$@"' _

per_call() {
  local base="$work/${1//\//_}.$2"
  echo $((($(cat "$base.$((2 * $3))") - $(cat "$base.$3")) / $3))
}

echo "qemu-arm guest instructions per message (in_asm,exec,nochain block log); armhf, $(date -u +%Y-%m-%d)"
printf '%-46s %11s %11s %7s %7s %13s\n' workload "ours" "floor" ratio target "instr/byte o/f"
failed=0
while IFS=$'\t' read -r workload target calls before bytes arm_target _; do
  calls=$(((calls + 9) / 10))
  ours=$(per_call "$workload" ours "$calls")
  floor=$(per_call "$workload" floor "$calls")
  verdict=$(awk -v o="$ours" -v f="$floor" -v t="${arm_target:-$target}" -v b="$bytes" \
    'BEGIN { r = o / f; per_byte = b > 0 ? sprintf("%.1f/%.1f", o / b, f / b) : ""
             printf "%7.3f %7.2f %13s%s", r, t, per_byte, r <= t ? "" : "  MISSED" }')
  printf '%-46s %11d %11d %s\n' "$workload" "$ours" "$floor" "$verdict"
  case "$verdict" in *MISSED*) failed=1 ;; esac
done <"$work/list"
exit "$failed"
