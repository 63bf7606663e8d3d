#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Throughput of `djson decode CODE --lines --json` against `jq -c .`, the
# tool a shell user would otherwise reach for, on the same JSON Lines file
# of generated messages: one file of structure code 2 (one record a line)
# and one of code 14 (lists of devices with their MAC entries). Each command
# runs RUNS times with its output sent to /dev/null; the run with the least
# CPU time counts.
#   bench/tool_vs_jq.sh [MESSAGES] [RUNS]      (default 100000 and 5)
# A third case is one long list (code 16): CPU time and peak resident size;
# a fourth one document of 50 MB on one line, parsed, then set and printed.
# Not a test: the figures go to bench/README.md by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
root="${DJSON_BUILD_ROOT:-build}"
messages="${1:-100000}"
runs="${2:-5}"

bash scripts/setup.sh native tool-bench
cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/native" -j "$(nproc)" --target djson_tool >/dev/null
djson="$root/native/tools/djson/djson"
work="$root/bench-tool"
mkdir -p "$work"

# Device discovery messages: every member present, texts of varying length.
awk -v n="$messages" 'BEGIN {
  for (i = 0; i < n; i++)
    printf "{\"ip\":\"192.168.%d.%d\",\"mac\":\"3c:22:fb:%02x:%02x:%02x\",\"did\":\"d6f1c2a0-5b7e-4c1d-9a33-%012d\",\"display_name\":\"Device %d in room %d\",\"device_type\":\"smart_tv\",\"device_manufacturer\":\"Lumenic\",\"device_os\":\"tvOS-lite\",\"device_os_version\":\"12.4.%d\",\"traffic_blocked\":%d}\n",
      i % 256, (i * 7) % 256, i % 256, int(i / 256) % 256, (i * 13) % 256, i, i, i % 40, i % 10, i % 2
}' >"$work/02_device_discovery.jsonl"

# Lists of 1 to 3 devices with 0 to 3 MAC entries each.
awk -v n="$messages" 'BEGIN {
  for (i = 0; i < n; i++) {
    line = "["
    for (d = 0; d <= i % 3; d++) {
      k = i * 3 + d
      line = line (d ? "," : "") sprintf("{\"did\":\"%08x-5b7e-4c1d-9a33-%012d\",\"display_name\":\"Sensor %d\",\"device_type\":\"iot\",\"device_manufacturer\":\"Calora\",\"device_os\":\"zephyr\",\"device_os_version\":\"3.5.%d\",\"traffic_blocked\":%d,\"macs\":[", k, k, k, k % 50, k % 2)
      for (m = 0; m < k % 4; m++)
        line = line (m ? "," : "") sprintf("{\"mac\":\"24:6f:28:%02x:%02x:%02x\",\"ip\":\"10.%d.%d.%d\"}", k % 256, int(k / 256) % 256, m, k % 200, m, k % 250)
      line = line "]}"
    }
    print line "]"
  }
}' >"$work/14_multi_device_list_ondemand.jsonl"

# One code 16 message: a list of 200,000 elements (empty objects), whose
# records, 8,942 bytes each, would take 1.8 GB side by side.
awk 'BEGIN { printf "["; for (i = 0; i < 200000; i++) printf "%s{}", (i ? "," : ""); print "]" }' \
  >"$work/16_long_list.json"

# Best CPU time (user + system) of RUNS runs of a command, in seconds. Both
# programs run on one thread, so on an idle machine this is their wall time;
# on a busy one it leaves out the time spent waiting for a core.
best_of() {
  local best="" seconds
  for _ in $(seq "$runs"); do
    seconds="$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }')"
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$seconds"; fi
  done
  printf "%.3f" "$best"
}

echo "jq: $(jq --version); $(nproc) cores; $messages messages a file; best of $runs runs"
printf "%-40s %8s %10s %10s %10s %10s %7s\n" "command" "MB" "djson s" "djson MB/s" "jq s" "jq MB/s" "ratio"
echo "(seconds of CPU time, best of $runs)"
for bench in "2" "14" "14 --quiet-library"; do
  read -r code extra <<<"$bench"
  file="$(ls "$work"/"$(printf %02d "$code")"_*.jsonl)"
  # The same records as jq sees messages, or the run measures nothing.
  records="$("$djson" decode "$code" --lines --json --quiet-library "$file" | wc -l)"
  [ "$records" -ge "$messages" ] || { echo "djson printed $records records for $messages messages" >&2; exit 1; }
  bytes="$(wc -c <"$file")"
  # shellcheck disable=SC2086
  tool_s="$(best_of "$djson" decode "$code" --lines --json $extra "$file")"
  jq_s="$(best_of jq -c . "$file")"
  awk -v name="decode $code --lines --json${extra:+ $extra}" -v bytes="$bytes" -v t="$tool_s" -v j="$jq_s" 'BEGIN {
    printf "%-40s %8.1f %10.3f %10.1f %10.3f %10.1f %6.1fx\n", name, bytes / 1e6, t, bytes / 1e6 / t, j, bytes / 1e6 / j, j / t
  }'
done

# Peak resident size (KiB) and best CPU time of one long list.
file="$work/16_long_list.json"
peak_of() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
printf "\n%-40s %8s %10s %12s %10s %12s\n" "one list of 200,000 elements" "MB" "djson s" "djson KiB" "jq s" "jq KiB"
awk -v name="decode 16 --json" -v bytes="$(wc -c <"$file")" -v t="$(best_of "$djson" decode 16 --json "$file")" \
  -v tk="$(peak_of "$djson" decode 16 --json "$file")" -v j="$(best_of jq -c . "$file")" \
  -v jk="$(peak_of jq -c . "$file")" 'BEGIN {
  printf "%-40s %8.1f %10.3f %12d %10.3f %12d\n", name, bytes / 1e6, t, tk, j, jk
}'

# One document of 50 MB on one line (560,000 small objects in an array), set
# and printed again: peak resident size against that of parsing it alone (a
# get of one member), and jq doing the same.
awk 'BEGIN { printf "{\"count\":560000,\"items\":["; for (i = 0; i < 560000; i++)
  printf "%s{\"mac\":\"60:38:e0:c4:5a:%02x\",\"ip\":\"192.168.1.%d\",\"name\":\"device number %d\",\"online\":%d}",
    (i ? "," : ""), i % 256, i % 256, i, i % 2; print "]}" }' >"$work/long_line.jsonl"
file="$work/long_line.jsonl"
printf "\n%-40s %8s %10s %12s %10s %12s\n" "one document on one line" "MB" "djson s" "djson KiB" "jq s" "jq KiB"
awk -v name="get --lines count (parse only)" -v bytes="$(wc -c <"$file")" \
  -v t="$(best_of "$djson" get --lines "$file" count)" -v tk="$(peak_of "$djson" get --lines "$file" count)" \
  -v j="$(best_of jq -c .count "$file")" -v jk="$(peak_of jq -c .count "$file")" 'BEGIN {
  printf "%-40s %8.1f %10.3f %12d %10.3f %12d\n", name, bytes / 1e6, t, tk, j, jk
}'
awk -v name="set --lines seen 1" -v bytes="$(wc -c <"$file")" \
  -v t="$(best_of "$djson" set --lines "$file" seen 1)" -v tk="$(peak_of "$djson" set --lines "$file" seen 1)" \
  -v j="$(best_of jq -c '.seen = 1' "$file")" -v jk="$(peak_of jq -c '.seen = 1' "$file")" 'BEGIN {
  printf "%-40s %8.1f %10.3f %12d %10.3f %12d\n", name, bytes / 1e6, t, tk, j, jk
}'
