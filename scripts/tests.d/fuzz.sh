#!/usr/bin/env bash
# The libFuzzer targets, built with clang in build/fuzz and run for a bounded
# time each: the whole plug-in (fuzz_plugin_actions) for 60 s from the seeds
# in fuzz/corpus/plugin_actions, the two parsers and the reader of the
# board's bytes for 20 s each (the board's parser from the inputs it once
# failed on, in fuzz/corpus/firmata_parser). A crash, a sanitizer report or
# a broken promise of the host stops the run with the input that did it.
# PINWRIGHT_FUZZ_SECONDS changes the plug-in's time.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
jobs=${PINWRIGHT_JOBS:-$(nproc)}
bash scripts/install-deps.sh fuzz
seconds=${PINWRIGHT_FUZZ_SECONDS:-60}
# A fixed seed makes a CI run repeatable; set PINWRIGHT_FUZZ_SEED=0 for a
# random one when fuzzing by hand.
seed=${PINWRIGHT_FUZZ_SEED:-1}
out=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$out" -DPINWRIGHT_BUILD_FUZZ=ON -DPINWRIGHT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$jobs" --target fuzz_plugin_actions fuzz_firmata_parser fuzz_line_parser \
  fuzz_decoder

# Each run grows a corpus of its own, outside the tree; the seeds stay as
# they are.
work=$out/corpus
mkdir -p "$work/plugin_actions" "$work/firmata_parser" "$work/line_parser" "$work/decoder" \
  "$out/artifacts"
run() {  # target seconds corpus...
  local target=$1 time=$2
  shift 2
  local log=$out/$target.log rc=0
  echo "== fuzz_$target for $time s"
  "$out/fuzz/fuzz_$target" -max_total_time="$time" -max_len=8192 -print_final_stats=1 -seed="$seed" \
    -artifact_prefix="$out/artifacts/$target-" "$@" >"$log" 2>&1 || rc=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done)" "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -60 "$log" >&2
    return "$rc"
  fi
}
run plugin_actions "$seconds" "$work/plugin_actions" fuzz/corpus/plugin_actions
run firmata_parser 20 "$work/firmata_parser" fuzz/corpus/firmata_parser
run line_parser 20 "$work/line_parser"
run decoder 20 "$work/decoder"
