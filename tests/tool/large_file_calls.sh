#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A program built for a 32-bit target calls only the 64-bit file functions
# of its C library (open64, fstat64, ...): one that imports a function
# whose ...64 twin the library also exports was built without
# _FILE_OFFSET_BITS=64, and fails on a file of 2 GiB or more.
#   large_file_calls.sh READELF LIBC PROGRAM...
set -uo pipefail
readelf="$1" libc="$2"
shift 2
exported="$("$readelf" --dyn-syms -W "$libc" | awk '$7 != "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort -u)"
failed=0
for program in "$@"; do
  imported="$("$readelf" --dyn-syms -W "$program" | awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort -u)"
  narrow=""
  for name in $imported; do
    case "$name" in *64) continue ;; esac
    if grep -qx "${name}64" <<<"$exported"; then narrow+=" $name"; fi
  done
  if [ -n "$narrow" ]; then
    echo "FAIL: $(basename "$program") calls 32-bit file functions:$narrow"
    failed=1
  fi
done
exit "$failed"
