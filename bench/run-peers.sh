#!/usr/bin/env bash
# ParseBytes side by side with two peers on the same bytes: the bare C framing
# loop (bench/peers/c_framer.c) and the JavaScript client firmata-io 2.3.0
# (bench/peers/bench_firmata_io.js). Run by hand, not in CI:
#
#   bash bench/run-peers.sh [ROUNDS]      (default 7 rounds)
#
# It builds the benchmarks in Release (build/bench-release), installs the
# peer with scripts/install-deps.sh peers into $PINWRIGHT_CACHE/peers,
# generates the 8 MiB Uno stream once with bench/peers/gen_stream.py, and then
# runs the three in interleaved rounds (the order rotates from round to round),
# each fed in 64-byte chunks as a serial port delivers. ParseBytes runs with a
# notify that counts every pin change, the full work the peers do too.
#
# This machine is shared and noisy: compare the ratios of one run, never
# absolute figures of different runs. Each round's figure is the median of
# the program's own runs in that round; the summary gives min, median and max
# over the rounds of MB/s, ns per byte and both ratios (taken per round).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${PINWRIGHT_CACHE:-$here/.cache}
rounds=${1:-7}
runs=${PEER_RUNS:-5}   # runs of each program within one round
chunk=64
build=$here/build/bench-release
work=$build/peers
mkdir -p "$work"

bash "$here/scripts/install-deps.sh" core peers
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPINWRIGHT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target bench_firmata_parse >/dev/null
gcc -O2 -o "$work/c_framer" "$here/bench/peers/c_framer.c"
stream=$work/stream.bin
[ -f "$stream" ] || python3 "$here/bench/peers/gen_stream.py" "$stream" >/dev/null
export FIRMATA_IO=$cache/peers/node_modules/firmata-io

parse_bytes() {  # MB/s (1e6 bytes), median of the repetitions
  PINWRIGHT_FIRMATA_STREAM=$stream "$build/bench/bench_firmata_parse" \
    --benchmark_filter='^BM_ParseBytesUnoStream64/64$' --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median": print("%.3f" % (b["bytes_per_second"] / 1e6))'
}
c_framer() {
  "$work/c_framer" "$stream" "$runs" "$chunk" | sed -n 's/^parse (chunk.*median *\([0-9.]*\) MB\/s.*/\1/p'
}
firmata_io() {
  node "$here/bench/peers/bench_firmata_io.js" "$stream" --runs="$runs" --chunk="$chunk" \
    --listeners=counting | sed -n 's/^median \([0-9.]*\) MB\/s.*/\1/p'
}

results=$work/rounds.txt
: >"$results"
order=(parse_bytes c_framer firmata_io)
for ((r = 1; r <= rounds; r++)); do
  declare -A got=()
  for ((k = 0; k < 3; k++)); do
    name=${order[$(((k + r) % 3))]}
    got[$name]=$($name)
    [ -n "${got[$name]}" ] || { echo "run-peers: $name gave no figure" >&2; exit 1; }
  done
  echo "${got[parse_bytes]} ${got[c_framer]} ${got[firmata_io]}" | tee -a "$results" |
    awk -v r="$r" '{printf "round %d: ParseBytes %.1f MB/s, C framing loop %.1f MB/s, firmata-io %.1f MB/s\n", r, $1, $2, $3}'
  unset got
done

python3 - "$results" "$(stat -c %s "$stream")" <<'EOF'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
size = int(sys.argv[2])
def stats(xs):
    return min(xs), statistics.median(xs), max(xs)
print("\n%d rounds on %d bytes in 64-byte chunks (MB = 1e6 bytes); min / median / max" % (len(rows), size))
for i, name in enumerate(["ParseBytes (counting notify)", "C framing loop", "firmata-io 2.3.0"]):
    mbs = [r[i] for r in rows]
    lo, med, hi = stats(mbs)
    print("  %-30s %8.1f %8.1f %8.1f MB/s   %7.3f %7.3f %7.3f ns/byte" %
          (name, lo, med, hi, 1e3 / hi, 1e3 / med, 1e3 / lo))
for label, j in [("ParseBytes / C framing loop", 1), ("ParseBytes / firmata-io", 2)]:
    lo, med, hi = stats([r[0] / r[j] for r in rows])
    print("  %-30s %8.2f %8.2f %8.2f x" % (label, lo, med, hi))
EOF
