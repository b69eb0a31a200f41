#!/usr/bin/env bash
# Times our export of the 10-hour activity to all six files against gpsbabel converting the same
# track from our GPX file to GPX, TCX and KML (three processes), and prints the ratio.
# Usage: bench/compare-with-gpsbabel.sh [build folder]   (ExportBench must be built)
set -euo pipefail
build=${1:-build}
runs=5
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

EXPORT_BENCH_HOME="$home" "$build/bench/ExportBench" --benchmark_filter='BM_ExportAllSix/10$' \
  --benchmark_repetitions=$runs --benchmark_report_aggregates_only=true --benchmark_format=json > "$home/ours.json"
ours_ms=$(grep -A12 '"name": "BM_ExportAllSix/10_mean"' "$home/ours.json" | sed -n 's/.*"real_time": \([0-9.e+]*\).*/\1/p' | head -1)

gpx=$(find "$home" -name '*.gpx' | head -1)
[ -n "$gpx" ] || { echo "no GPX file was written" >&2; exit 1; }
start=$(date +%s%N)
for _ in $(seq $runs); do
  gpsbabel -i gpx -f "$gpx" -o gpx -F "$home/out.gpx"
  gpsbabel -i gpx -f "$gpx" -o gtrnctr -F "$home/out.tcx"
  gpsbabel -i gpx -f "$gpx" -o kml -F "$home/out.kml"
done
end=$(date +%s%N)
theirs_ms=$(awk -v s="$start" -v e="$end" -v n=$runs 'BEGIN { printf "%.1f", (e - s) / 1e6 / n }')

awk -v o="$ours_ms" -v t="$theirs_ms" 'BEGIN {
  printf "our six files: %.1f ms; gpsbabel GPX+TCX+KML: %.1f ms; ratio ours/gpsbabel: %.2f\n", o, t, o / t }'
