#!/usr/bin/env bash
# Times the whole export road of a continuous ride (read the activity file, build the model with
# smoothing mode 1, resp. mode 2, write the six files: ExportRoad; mode 0, no smoothing, shows what
# the road costs besides the smoothing) against one gpsbabel process
# that converts the same track, from the GPX file of our road, to TCX, KML, GPX and FIT, and
# reports the peak memory of each (/usr/bin/time -v). The four are run in turn, runs times, so
# that they see the same load; the best time and the largest peak of each are reported.
# Usage: bench/compare-with-gpsbabel.sh [build folder] [hours] [runs]   (ExportRoad must be built;
# /usr/bin/time comes with the Debian package "time", which tools/install-deps.sh installs)
set -euo pipefail
build=${1:-build}
hours=${2:-10}
runs=${3:-5}
road="$build/bench/ExportRoad"
[ -x "$road" ] || { echo "$road is missing: cmake --build $build --target ExportRoad" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: tools/install-deps.sh installs it" >&2; exit 1; }
command -v gpsbabel > /dev/null || { echo "gpsbabel is missing: tools/install-deps.sh installs it" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$road" ride "$hours" 1 "$work/ride.bin"
# gpsbabel converts the track our road writes, so both handle the same points.
"$road" export "$work/ride.bin" 2 "$work/first"
gpx=$(find "$work/first" -name '*.gpx' | head -1)
[ -n "$gpx" ] || { echo "no GPX file was written" >&2; exit 1; }

# Runs the command under /usr/bin/time -v and appends "<seconds> <peak KiB>" to $work/<name>.
measure() {
  local name=$1
  shift
  if ! /usr/bin/time -v -o "$work/$name.time" "$@" > /dev/null 2> "$work/$name.err"; then
    echo "$name failed:" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  awk -F': ' '
    /Elapsed \(wall clock\) time/ { n = split($2, part, ":"); seconds = 0
                                    for (i = 1; i <= n; i++) seconds = seconds * 60 + part[i] }
    /Maximum resident set size/   { peak = $2 }
    END { print seconds, peak }' "$work/$name.time" >> "$work/$name"
}

for _ in $(seq "$runs"); do
  rm -rf "$work/home0" "$work/home1" "$work/home2"
  measure mode0 "$road" export "$work/ride.bin" 0 "$work/home0"
  measure mode1 "$road" export "$work/ride.bin" 1 "$work/home1"
  measure mode2 "$road" export "$work/ride.bin" 2 "$work/home2"
  measure gpsbabel gpsbabel -i gpx -f "$gpx" -o gtrnctr -F "$work/out.tcx" -o kml -F "$work/out.kml" \
    -o gpx -F "$work/out.gpx" -o garmin_fit -F "$work/out.fit"
done

best() { sort -n "$work/$1" | head -1 | cut -d' ' -f1; }
peak() { sort -n -k2 "$work/$1" | tail -1 | cut -d' ' -f2; }
theirs=$(best gpsbabel)
echo "continuous ${hours} h ride, best of ${runs} runs each, taken in turn"
for name in mode0 mode1 mode2 gpsbabel; do
  awk -v name="$name" -v t="$(best "$name")" -v kib="$(peak "$name")" -v g="$theirs" 'BEGIN {
    label = name == "gpsbabel" ? "gpsbabel (GPX to TCX, KML, GPX, FIT)" : "our road, " name " (read, model, six files)"
    printf "%-46s %7.2f s  %5.2f of gpsbabel  peak %6.1f MiB\n", label, t, t / g, kib / 1024 }'
done
