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
# bench/instr_driver, cross-built, runs each side of each workload for N,
# 2N and 3N calls under `qemu-arm -d in_asm,exec,nochain`. The in_asm log
# gives each translated block's instructions, the exec log one line per
# execution of a block (nochain keeps qemu from jumping between blocks
# without a line); the process's count is the sum of block sizes times executions, and
# (count(3N) - count(N)) / 2N is one call's cost, with start-up, the loader
# and preparation cancelled out. N is instructions.sh's: every workload's
# floor, and most of ours, allocate, and glibc's allocator does work now and
# then (growing the heap, filling its caches) that a few calls do not
# average out. The count is also taken at 3N, and a workload whose two
# differences, count(2N) - count(N) and count(3N) - count(2N), are more
# than 1 % apart is counted again at 8N, 16N and 24N, and marked NOISY if
# they still are. Every block run is a line of log, which
# streams through a pipe into the counter, so nothing large is written to
# disk.
#
# Prints one line per workload as instructions.sh does: instructions per
# message for ours and its floor, their ratio, the target on 32-bit ARM
# (the driver's list gives it; where it names none, the host's) and, for a
# decode workload, instructions per byte of its text for each side.
# Allocations are instructions.sh's (the same code, counted by memcheck).
# Below the table, for the decode/ and parse/ workloads of the example
# messages (not the lists made from them), the least-squares fit
# a + b * bytes of each side's instructions over the texts' lengths, with
# the largest residual: whether a change moved the fixed cost of a call or
# the cost per byte.
# Exits 1 when a ratio is above its target or a count is NOISY.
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
  for side in ours floor; do
    for k in 1 2 3; do
      echo "$workload $side $((k * calls))"
    done
  done
done <"$work/list" | xargs -P "$jobs" -n 3 bash -c 'qemu=($qemu_line); measure "$@"' _

# spread WORKLOAD SIDE CALLS: one call's count, from N to 3N, and "x" when
# the two halves differ by more than 1 % ("-" otherwise).
spread() {
  local base="$work/${1//\//_}.$2"
  awk -v a="$(cat "$base.$3")" -v b="$(cat "$base.$((2 * $3))")" -v c="$(cat "$base.$((3 * $3))")" -v n="$3" \
    'BEGIN { d1 = b - a; d2 = c - b; printf "%d %s", (c - a) / (2 * n),
             (d1 + d2 > 0 && (d1 > d2 ? d1 - d2 : d2 - d1) / ((d1 + d2) / 2) > 0.01) ? "x" : "-" }'
}

# A side whose halves differ by more than 1 % is counted again at eight
# times the calls: the allocator's occasional work is a few thousand
# instructions, which the small messages' few hundred calls do not yet
# average out.
retry=8
while IFS=$'\t' read -r workload target calls _; do
  for side in ours floor; do
    case "$(spread "$workload" "$side" "$calls")" in
      *x) for k in 1 2 3; do echo "$workload $side $((k * retry * calls))"; done ;;
    esac
  done
done <"$work/list" | xargs -r -P "$jobs" -n 3 bash -c 'qemu=($qemu_line); measure "$@"' _

# per_call WORKLOAD SIDE CALLS: spread's answer at the most calls counted.
per_call() {
  if [ -e "$work/${1//\//_}.$2.$((3 * retry * $3))" ]; then
    spread "$1" "$2" $((retry * $3))
  else
    spread "$1" "$2" "$3"
  fi
}

echo "qemu-arm guest instructions per message (in_asm,exec,nochain block log); armhf, $(date -u +%Y-%m-%d)"
printf '%-46s %11s %11s %7s %7s %13s\n' workload "ours" "floor" ratio target "instr/byte o/f"
failed=0
: >"$work/series"
while IFS=$'\t' read -r workload target calls before bytes arm_target _; do
  read -r ours ours_noise <<<"$(per_call "$workload" ours "$calls")"
  read -r floor floor_noise <<<"$(per_call "$workload" floor "$calls")"
  verdict=$(awk -v o="$ours" -v f="$floor" -v t="${arm_target:-$target}" -v b="$bytes" \
    -v noisy="$ours_noise$floor_noise" \
    'BEGIN { r = o / f; per_byte = b > 0 ? sprintf("%.1f/%.1f", o / b, f / b) : ""
             printf "%7.3f %7.2f %13s%s%s", r, t, per_byte, r <= t ? "" : "  MISSED", noisy == "--" ? "" : "  NOISY" }')
  printf '%-46s %11d %11d %s\n' "$workload" "$ours" "$floor" "$verdict"
  case "$verdict" in *MISSED* | *NOISY*) failed=1 ;; esac
  # The series: the example messages as they are (the lists made from them
  # are of other sizes, and would weigh alone in the fit).
  case "$workload" in
    decode/*_x64 | decode/*_macs | decode/*_4x256 | parse/*_x64 | parse/*_macs | parse/*_4x256) ;;
    decode/[0-9][0-9]_* | parse/[0-9][0-9]_*) echo "${workload%%/*} $bytes $ours $floor" >>"$work/series" ;;
  esac
done <"$work/list"

# fit: per series and side, a + b * bytes by least squares, and the largest
# residual relative to the count.
awk '
  { n[$1]++; x[$1, n[$1]] = $2; y["ours", $1, n[$1]] = $3; y["floor", $1, n[$1]] = $4 }
  END {
    for (s in n) for (side = 0; side < 2; side++) {
      who = side == 0 ? "ours" : "floor"
      sx = sy = sxx = sxy = 0
      for (i = 1; i <= n[s]; i++) { sx += x[s, i]; sy += y[who, s, i]; sxx += x[s, i] ^ 2; sxy += x[s, i] * y[who, s, i] }
      d = n[s] * sxx - sx * sx
      if (n[s] < 2 || d == 0) continue
      b = (n[s] * sxy - sx * sy) / d; a = (sy - b * sx) / n[s]; worst = 0
      for (i = 1; i <= n[s]; i++) { r = (y[who, s, i] - a - b * x[s, i]) / y[who, s, i]; if (r < 0) r = -r; if (r > worst) worst = r }
      printf "fit %-7s %-6s %9.0f + %6.2f * bytes   (%d workloads, largest residual %.0f %%)\n", s "/", who, a, b, n[s], 100 * worst
    }
  }' "$work/series" | sort
exit "$failed"
