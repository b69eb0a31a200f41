#!/usr/bin/env bash
# The whole road on this computer, in a fresh temporary home: an emulated watch with one ride
# (tools/sample-watch), a configuration service of our own on 127.0.0.1 that sends activities down
# the export road (tools/demo-config-service.py), and the program on them. With a display the
# program stays up until it is quit from the tray; without one the demo waits for the six files,
# says what gpsbabel reads in each, and ends the program and the service.
# Run by "tools/setup.sh demo" after the build: tools/demo.sh <build folder>
set -euo pipefail

build="${1:?usage: $0 <build folder>}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$build/Sources/QueltoSupporter/QueltoStridelyDesk"
sample="$build/tools/sample-watch/sample-watch"
python=/usr/bin/python3
watch_name="Demo rider"
wait_secs="${DEMO_WAIT_SECS:-180}"

for tool in "$program" "$sample" "$python"; do
  if [ ! -x "$tool" ]; then
    echo "The demo needs $tool (the sample watch is built with the tests: QSD_BUILD_TESTS=ON)." >&2
    exit 1
  fi
done

display=0
if [ "${QT_QPA_PLATFORM:-}" != offscreen ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  display=1
fi

demo="$(mktemp -d "${TMPDIR:-/tmp}/quelto-demo.XXXXXX")"
echo "Demo home: $demo"
user_data="$demo/data/Quelto/StridelyDesk"
mkdir -p "$demo/home" "$demo/config" "$demo/cache" "$user_data"
mkdir -m 0700 "$demo/runtime"

service_pid=""
program_pid=""
# Ends one process of ours by its id: asked first, killed after 10 s.
stop() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop "$program_pid"
  program_pid=""
  stop "$service_pid"
  service_pid=""
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$sample" "$demo/watches" "$watch_name" >/dev/null

"$python" "$root/tools/demo-config-service.py" "$demo/service.port" 2>"$demo/config-service.log" &
service_pid=$!
for _ in $(seq 100); do
  [ -s "$demo/service.port" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$demo/service.port" ]; then
  echo "The configuration service did not start:" >&2
  cat "$demo/config-service.log" >&2
  exit 1
fi
port="$(cat "$demo/service.port")"
echo "Configuration service: http://127.0.0.1:$port/config (process $service_pid)"

printf '[System]\nDefaultConfigUrl=http://127.0.0.1:%s/config\n' "$port" >"$user_data/StridelyDesk.ini"
# The demo's home counts the legal documents as accepted, as the tests' homes do.
: >"$user_data/EULAFile"

# What the desktop needs from the user's own folders before they are replaced.
if [ "$display" -eq 1 ]; then
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
  if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    case "${WAYLAND_DISPLAY:-/}" in
      /*) ;;
      *) export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ;;
    esac
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
      export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    fi
  fi
else
  export QT_QPA_PLATFORM=offscreen
fi
export HOME="$demo/home" XDG_DATA_HOME="$demo/data" XDG_CONFIG_HOME="$demo/config"
export XDG_CACHE_HOME="$demo/cache" XDG_RUNTIME_DIR="$demo/runtime"

activities="$HOME/Quelto Stridely/$watch_name"
echo "The program's log: $user_data/Log.txt"
echo "The six files go below: $activities"
"$program" --system-test "$demo/watches" >"$demo/program.out" 2>&1 &
program_pid=$!
echo "Program: process $program_pid"

# What gpsbabel reads in a file; our own count for the two formats it has no reader for.
describe() {
  local file="$1" format="" read
  case "$file" in
    *.gpx) format=gpx ;;
    *.tcx) format=gtrnctr ;;
    *.kml) format=kml ;;
    *.fit) format=garmin_fit ;;
  esac
  if [ -n "$format" ]; then
    if ! read="$(gpsbabel -t -i "$format" -f "$file" -o unicsv -F - 2>&1)"; then
      echo "gpsbabel cannot read it: $(printf '%s\n' "$read" | head -n 1)"
      return 1
    fi
    printf '%s\n' "$read" | tr -d '\r' | awk -F, '
      NR == 1 { for (i = 1; i <= NF; i++) { if ($i == "Date") d = i; if ($i == "Time") t = i }; next }
      d && t { n++; if (n == 1) first = $d " " $t; last = $d " " $t }
      END { if (n) printf "gpsbabel: %d points, %s to %s UTC\n", n, first, last;
            else { print "gpsbabel read no points"; exit 1 } }'
  else
    case "$file" in
      *.csv) echo "$(($(wc -l <"$file") - 1)) rows (gpsbabel has no reader for this CSV)" ;;
      *.pwx) echo "$(grep -c '<sample>' "$file") samples (gpsbabel has no PWX reader)" ;;
    esac
  fi
}

# The written files; the hidden temporaries of files still being written are not.
list_files() {
  { find "$activities" -type f ! -name '.*' 2>/dev/null || true; } | sort
}

if [ "$display" -eq 1 ]; then
  echo "The program is up with its tray icon and the \"System Test Watches\" window; quit it from the tray menu's Exit."
  status=0
  wait "$program_pid" || status=$?
  program_pid=""
  echo "Files written:"
  list_files | sed 's/^/  /'
  exit "$status"
fi

echo "Waiting (at most $wait_secs s) for the six files ..."
found=0
for _ in $(seq $((wait_secs * 10))); do
  found="$(list_files | wc -l)"
  [ "$found" -ge 6 ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$found" -lt 6 ]; then
  echo "Only $found of the six files were written; the end of the program's log:" >&2
  tail -n 40 "$user_data/Log.txt" >&2 || true
  exit 1
fi
unread=0
while IFS= read -r file; do
  echo "$file"
  if summary="$(describe "$file")"; then
    echo "    $summary"
  else
    echo "    $summary"
    unread=$((unread + 1))
  fi
done < <(list_files)
echo "Ending the program (process $program_pid) and the configuration service (process $service_pid)."
cleanup
echo "The demo's home stays for a look: $demo"
[ "$unread" -eq 0 ]
