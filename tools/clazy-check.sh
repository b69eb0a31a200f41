#!/usr/bin/env bash
# Runs clazy over the desktop program, the online services and the platform layers: the check of
# connections by signature text (old-style-connect) and the other checks of clazy's levels 0 and 1
# but the ones left out below. Any finding fails. It reads the build's compile_commands.json, so it
# runs after a build (or a configure) and checks every .cpp file of those folders that the build
# compiles, new ones included.
#
#   tools/clazy-check.sh [build folder]      (default: build/)
#
# Left out: range-loop-detach and non-pod-global-static (findings in code that is still being
# reworked; worth a sweep of their own), qstring-ref (QStringRef has no future in Qt 6).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
build="$(cd "${1:-$root/build}" && pwd -P)"
database="$build/compile_commands.json"
checks="level0,level1,old-style-connect,no-range-loop-detach,no-non-pod-global-static,no-qstring-ref"
folders=(Sources/QueltoSupporter Sources/TarrowServices Sources/Platform)

if ! command -v clazy-standalone >/dev/null 2>&1; then
  echo "clazy-standalone is missing (Debian package clazy; tools/install-deps.sh installs it)." >&2
  exit 2
fi
if [ ! -f "$database" ]; then
  echo "$database is missing: configure the build with CMAKE_EXPORT_COMPILE_COMMANDS on." >&2
  exit 2
fi

# The build's own source files of the checked folders, as the database names them.
pattern="$(printf '%s|' "${folders[@]}")"
pattern="^${root}/(${pattern%|})/.*\\.cpp$"
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | grep -E "$pattern" | sort -u)
if [ ${#sources[@]} -eq 0 ]; then
  echo "No source file of ${folders[*]} in $database." >&2
  exit 2
fi

headers="^${root}/($(printf '%s|' "${folders[@]}" | sed 's/|$//'))/"
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
status=0
printf '%s\0' "${sources[@]}" \
  | xargs -0 -n 4 -P "$(nproc 2>/dev/null || echo 2)" \
      clazy-standalone -p "$database" --checks="$checks" --header-filter="$headers" >"$output" 2>&1 \
  || status=$?

# A header included by several files reports its finding once per file.
findings="$(grep -E '\[-Wclazy-[a-z0-9-]+\]' "$output" | sort -u || true)"
if [ -n "$findings" ]; then
  echo "clazy ($checks) found:"
  echo "$findings"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  # No finding, yet clazy failed: a file it could not compile.
  cat "$output"
  echo "clazy could not check every file (status $status)." >&2
  exit 1
fi
echo "clazy: ${#sources[@]} files of ${folders[*]} checked, no finding."
