#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Default: 20 seconds each, every target. Each run first replays the kept
# regression inputs (fuzz/regressions/<target>/), then fuzzes from the
# examples, the target's own seeds (fuzz/seeds/<target>/) and, where present, the public JSONTestSuite corpus beside the
# clone. New corpus entries go to build/fuzz/corpus/<target>/; a crash
# leaves its input in build/fuzz/findings/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
root="${DJSON_BUILD_ROOT:-build}"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(decode_fuzzer decode_diff_fuzzer encode_fuzzer encode_text_fuzzer stream_fuzzer)
  [ -f fuzz/parser_fuzzer.cpp ] && targets+=(parser_fuzzer parser_diff_fuzzer)
fi

bash scripts/setup.sh native fuzz
CC=clang CXX=clang++ cmake -S . -B "$root/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDJSON_BUILD_FUZZ=ON -DDJSON_BUILD_TESTS=OFF -DDJSON_BUILD_EXAMPLES=OFF -DDJSON_WERROR=ON >/dev/null
cmake --build "$root/fuzz" -j "$(nproc)" --target "${targets[@]}"

corpus_seed="${DJSON_CORPUS_DIR:-../shared/corpus/jsontestsuite}/test_parsing"
mkdir -p "$root/fuzz/findings"
for target in "${targets[@]}"; do
  binary="$root/fuzz/fuzz/$target"
  regressions="fuzz/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $target: replaying $(ls "$regressions" | wc -l) regression inputs"
    "$binary" -runs=0 "$regressions"/*
  fi
  work="$root/fuzz/corpus/$target"
  mkdir -p "$work"
  seeds=(examples/messages)
  [ -d "fuzz/seeds/$target" ] && seeds+=("fuzz/seeds/$target")
  [ -d "$corpus_seed" ] && seeds+=("$corpus_seed")
  echo "== $target: fuzzing for ${seconds}s"
  log="$root/fuzz/$target.log"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/findings/$target-" "$work" "${seeds[@]}" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "$target: finding left in $root/fuzz/findings/ (keep it under fuzz/regressions/$target/ once fixed)" >&2
    exit 1
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "$log" || true
done
