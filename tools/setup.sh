#!/usr/bin/env bash
# One entry for a fresh machine: installs what is missing, builds, then runs the program
# ("run") or every test ("test").
set -euo pipefail

mode="${1:-run}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

"$root/tools/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"

case "$mode" in
  run)
    program="$build/Sources/QueltoSupporter/QueltoStridelyDesk"
    if [ -x "$program" ]; then
      exec "$program" "${@:2}"
    fi
    echo "Built the libraries and their tests in $build; the desktop program is not part of the build yet."
    ;;
  test)
    cd "$build"
    export QT_QPA_PLATFORM=offscreen
    ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
