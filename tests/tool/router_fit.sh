#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool fits the router: at run time it needs only libdjson, libcjson and
# the C library (no libstdc++, no libgcc_s), and stripped it takes at most
# MAX_BYTES (0: no limit checked).
#   router_fit.sh READELF STRIP TOOL MAX_BYTES WORK_DIR
set -uo pipefail
readelf="$1" strip="$2" tool="$3" max_bytes="$4" work="$5"

failed=0
needed="$("$readelf" -d "$tool" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort | tr '\n' ' ')"
if [ "$needed" != "libc.so.6 libcjson.so.1 libdjson.so.1 " ]; then
  echo "FAIL: $tool needs $needed; expected only libc.so.6 libcjson.so.1 libdjson.so.1"
  failed=1
fi
if [ "$max_bytes" != 0 ]; then
  mkdir -p "$work"
  "$strip" -o "$work/djson.stripped" "$tool" || exit 1
  size="$(stat -c %s "$work/djson.stripped")"
  if [ "$size" -gt "$max_bytes" ]; then
    echo "FAIL: $tool is $size bytes stripped, more than $max_bytes"
    failed=1
  else
    echo "$tool: $size bytes stripped (at most $max_bytes); needs $needed"
  fi
fi
exit "$failed"
