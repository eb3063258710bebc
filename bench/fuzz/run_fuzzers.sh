#!/bin/sh
# Runs every fuzz harness of a libFuzzer build for a bounded time, in parallel.
#   bench/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]     (default 240 s per harness)
# Corpora grow under BUILD_DIR/fuzz-corpus/<harness>/, crashes land in
# BUILD_DIR/fuzz-artifacts/<harness>/, logs in BUILD_DIR/fuzz-logs/.
set -eu
build=$1
secs=${2:-240}
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bin
mkdir -p "$build/fuzz-logs"
run() {
  name=$1 seeds=$2 dict=$3
  corpus=$build/fuzz-corpus/$name
  art=$build/fuzz-artifacts/$name/
  mkdir -p "$corpus" "$art"
  set -- -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$art"
  if [ -n "$dict" ]; then set -- "$@" -dict="$here/$dict"; fi
  "$bin/$name" "$@" "$corpus" "$here/seeds/$seeds" >"$build/fuzz-logs/$name.log" 2>&1 &
}
run fuzz_obj_reader obj obj.dict
run fuzz_obj_differential obj obj.dict
run fuzz_drumlo_obj obj obj.dict
run fuzz_drumlo_ply ply ply.dict
run fuzz_analyze analyze ""
run fuzz_selvar_weights weights ""
run fuzz_tovik_volume tovik ""
wait
for f in "$build"/fuzz-logs/*.log; do
  printf '%s: ' "$(basename "$f" .log)"
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$f" | tr '\n' ' '
  if grep -q -E 'ERROR: |SUMMARY: ' "$f"; then printf 'FAULT'; fi
  echo
done
