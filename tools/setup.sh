#!/usr/bin/env bash
# One entry for a fresh machine: installs what is missing, builds, then runs the program
# ("run"), every test ("test") or the program on a sample watch in a home of its own ("demo").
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
    echo "The desktop program was not built in $build." >&2
    exit 1
    ;;
  demo)
    exec "$root/tools/demo.sh" "$build"
    ;;
  test)
    export QT_QPA_PLATFORM=offscreen
    # clazy's checks of the program's own Qt code; a finding fails the run after the tests.
    clazy_status=0
    "$root/tools/clazy-check.sh" "$build" || clazy_status=$?
    # The fuzzers need clang: a build of their own, with a bounded run each.
    fuzz="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
    cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQSD_FUZZ=ON >/dev/null
    cmake --build "$fuzz" -j "$jobs"
    (cd "$fuzz" && ctest --output-on-failure --timeout 600)
    # Every other test last, so that its summary closes the run.
    if ! (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600); then
      # Repeat what the failed tests printed, so that it is not lost in the middle of the log.
      log="$build/Testing/Temporary/LastTest.log"
      if [ -f "$log" ]; then
        echo "=== Output of the failed tests ==="
        awk '/^[0-9]+\/[0-9]+ Testing: /{block=""; keep=1} keep{block=block $0 "\n"}
             / end time: /{if (block ~ /Test Failed\./) printf "%s", block; keep=0}' "$log" | tail -n 300
      fi
      exit 1
    fi
    if [ "$clazy_status" -ne 0 ]; then
      echo "The clazy check failed (its findings are printed at the start of the run)." >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 [run|test|demo]" >&2
    exit 2
    ;;
esac
