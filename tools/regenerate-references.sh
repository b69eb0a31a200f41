#!/usr/bin/env bash
# Regenerates the whole-file export references under tests/Outbound/reference from the code as
# it is, after checking the new set: both locales give the same bytes, gpsbabel reads back every
# GPX, KML, TCX and FIT file (with points, where the activity has positions), and xmllint finds every GPX, KML, PWX and TCX file well-formed.
# Nothing is replaced when a check fails. Review the change with `git diff --stat` before
# committing it.
#
#     tools/regenerate-references.sh [build folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
target="$root/tests/Outbound/reference"

cmake --build "$build" --target OutboundTests -j4 >/dev/null
tests="$(find "$build/tests/Outbound" -maxdepth 1 -type f -name OutboundTests -perm -u+x | head -n 1)"
[ -n "$tests" ] || { echo "OutboundTests not found under $build" >&2; exit 1; }

fresh="$(mktemp -d)"
trap 'rm -rf "$fresh"' EXIT
export QT_QPA_PLATFORM=offscreen QSD_REFERENCE_DIR="$fresh"

QSD_REFERENCE_WRITE=1 "$tests" --gtest_filter='*ReferenceFilesTest.*/C' >"$fresh.log" 2>&1 \
  || { cat "$fresh.log" >&2; rm -f "$fresh.log"; exit 1; }
# The new set must come out the same under a comma-decimal locale.
"$tests" --gtest_filter='*ReferenceFilesTest.*' >"$fresh.log" 2>&1 \
  || { cat "$fresh.log" >&2; rm -f "$fresh.log"; exit 1; }
rm -f "$fresh.log"

failed=0
for file in "$fresh"/*; do
  case "$file" in
    *.gpx) format=gpx ;;
    *.kml) format=kml ;;
    *.tcx) format=gtrnctr ;;
    *.fit) format=garmin_fit ;;
    *) format= ;;
  esac
  case "$file" in
    *.gpx|*.kml|*.pwx|*.tcx)
      xmllint --noout "$file" || { echo "not well-formed: $file" >&2; failed=1; } ;;
  esac
  if [ -n "$format" ]; then
    out="$(gpsbabel -t -i "$format" -f "$file" -o unicsv -F - 2>&1)" \
      || { echo "gpsbabel cannot read $file: $out" >&2; failed=1; continue; }
    # An activity with positions has a GPX file; its other files must carry the points too.
    if [ -f "${file%.*}.gpx" ] && [ "$(printf '%s\n' "$out" | wc -l)" -le 1 ]; then
      echo "gpsbabel read no points from $file" >&2
      failed=1
    fi
  fi
done
[ "$failed" -eq 0 ] || { echo "The regenerated set failed its checks; nothing was replaced." >&2; exit 1; }

mkdir -p "$target"
rm -f "$target"/*
cp "$fresh"/* "$target"/
echo "Regenerated $(ls "$target" | wc -l) files in $target:"
git -C "$root" status --short -- "$target"
