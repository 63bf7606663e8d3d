#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions and heap allocations per message for every benchmark pair,
# counted under valgrind, so the figures repeat on a busy machine.
#
#   bash bench/instructions.sh [-j JOBS] [-k REGEX] [BUILD_DIR]
#
#   -j JOBS    valgrind runs at once (default: the number of cores)
#   -k REGEX   only the workloads whose name matches (grep -E)
#   BUILD_DIR  build tree to configure and use (default: build/bench)
#
# Each side of each workload runs in bench/instr_driver for N and for 2N
# calls; (count(2N) - count(N)) / N is one call's cost, with start-up and
# preparation cancelled out. Instructions come from callgrind, collecting
# only inside the calls; allocations from memcheck's heap summary, which
# counts every allocation of the process, the library's own included.
#
# Prints one line per workload: instructions per message for ours and its
# floor, their ratio, the target, allocations per message of each side and,
# for a decode workload, instructions per byte of its text for each side; a
# line "straightforward" below a decode workload gives the reference
# decoder in bench/ against the same floor. Exits 1 when a ratio is above
# its target or the decoder or the text encoder allocates at all.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
filter=""
while getopts "j:k:" opt; do
  case "$opt" in
    j) jobs="$OPTARG" ;;
    k) filter="$OPTARG" ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build="${1:-build/bench}"

bash scripts/setup.sh native bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJSON_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target instr_driver >/dev/null

driver="$build/bench/instr_driver"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# measure WORKLOAD SIDE TOOL CALLS: writes the count into a file of its own.
measure() {
  local workload="$1" side="$2" tool="$3" calls="$4"
  local out="$work/${workload//\//_}.$side.$tool.$calls"
  case "$tool" in
    ir)
      valgrind --tool=callgrind --toggle-collect=djson_bench_measured --callgrind-out-file="$out.callgrind" \
        "$driver" "$workload" "$side" "$calls" >/dev/null 2>"$out.log" || { cat "$out.log" >&2; return 1; }
      awk '/^summary:/ { print $2 }' "$out.callgrind" >"$out"
      ;;
    allocs)
      valgrind --tool=memcheck --error-exitcode=3 "$driver" "$workload" "$side" "$calls" >/dev/null 2>"$out.log" ||
        { cat "$out.log" >&2; return 1; }
      sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$out.log" | tr -d , >"$out"
      ;;
  esac
  [ -s "$out" ] || { echo "instructions.sh: no count for $workload $side $tool" >&2; return 1; }
}
export -f measure
export work driver

"$driver" --list >"$work/list"
if [ -n "$filter" ]; then
  grep -E "^[^	]*($filter)" "$work/list" >"$work/selected" || { echo "no workload matches '$filter'" >&2; exit 2; }
  mv "$work/selected" "$work/list"
fi

while IFS=$'\t' read -r workload target calls before bytes _; do
  for side in ours floor $([ "$before" = before ] && echo before); do
    for tool in ir allocs; do
      echo "$workload $side $tool $calls"
      echo "$workload $side $tool $((2 * calls))"
    done
  done
done <"$work/list" | xargs -P "$jobs" -n 4 bash -c 'measure "$@"' _

# per_call WORKLOAD SIDE TOOL CALLS: one call's count.
per_call() {
  local base="$work/${1//\//_}.$2.$3"
  echo $((($(cat "$base.$((2 * $4))") - $(cat "$base.$4")) / $4))
}

echo "callgrind instructions (Ir) and heap allocations per message; $(uname -m), $(date -u +%Y-%m-%d)"
printf '%-46s %11s %11s %7s %7s %13s %13s\n' workload "ours Ir" "floor Ir" ratio target "allocs o/f" "Ir/byte o/f"
failed=0
while IFS=$'\t' read -r workload target calls before bytes _ allocations; do
  ours=$(per_call "$workload" ours ir "$calls")
  floor=$(per_call "$workload" floor ir "$calls")
  ours_allocs=$(per_call "$workload" ours allocs "$calls")
  floor_allocs=$(per_call "$workload" floor allocs "$calls")
  # The decoder and the text encoder allocate nothing at all.
  no_allocs_needed=$([ "$allocations" = none ] && echo 1 || echo 0)
  verdict=$(awk -v o="$ours" -v f="$floor" -v t="$target" -v oa="$ours_allocs" -v fa="$floor_allocs" \
    -v need="$no_allocs_needed" -v b="$bytes" \
    'BEGIN { r = o / f; ok = r <= t && (oa == 0 || !need)
             per_byte = b > 0 ? sprintf("%.1f/%.1f", o / b, f / b) : ""
             printf "%7.3f %7.2f %13s %13s%s", r, t, oa "/" fa, per_byte, ok ? "" : "  MISSED" }')
  printf '%-46s %11d %11d %s\n' "$workload" "$ours" "$floor" "$verdict"
  case "$verdict" in *MISSED*) failed=1 ;; esac
  if [ "$before" = before ]; then
    straight=$(per_call "$workload" before ir "$calls")
    straight_allocs=$(per_call "$workload" before allocs "$calls")
    awk -v o="$straight" -v f="$floor" -v oa="$straight_allocs" -v fa="$floor_allocs" \
      'BEGIN { printf "%-46s %11d %11d %7.3f %7s %13s\n", "  straightforward", o, f, o / f, "", oa "/" fa }'
  fi
done <"$work/list"
exit "$failed"
