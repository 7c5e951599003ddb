#!/usr/bin/env bash
# Sets up, builds and starts Tessarine against the local stand-in service playing the demo
# scenario. Closing the program stops the stand-in. Arguments go to the program.
#   VIRTUAL_DISPLAY=1     runs on a virtual X display of its own (Xvfb with the openbox
#                         window manager), for a machine without a screen
#   SKIP_SETUP=1          installs nothing
#   SKIP_BUILD=1          builds nothing (the program must be built already)
#   JOBS                  parallel build jobs (default: every processor)
#   TESSARINE_PROGRAM     the program to start (default: the one built in build/default)
#   TESSARINE_TIME_SCALE  how fast the program's waits pass (default 0.1)
set -euo pipefail
source "$(dirname "$0")/env.sh"

virtual="${VIRTUAL_DISPLAY:-0}"
if [ "$virtual" != 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'EOF'
run.sh: no display. Tessarine is a desktop program and needs a screen to show its window.
On a machine without one, start it on a virtual X display of its own:
    VIRTUAL_DISPLAY=1 scripts/run.sh
(it prints the display's name; `DISPLAY=:N import -window root shot.png` takes a picture).
EOF
  exit 2
fi

# Two demos started at once share the build tree and the package database: one at a time.
mkdir -p "$ROOT/build"
(
  flock 9
  [ "${SKIP_SETUP:-0}" = 1 ] || bash "$ROOT/scripts/setup.sh"
  [ "${SKIP_BUILD:-0}" = 1 ] || build_preset default
) 9>"$ROOT/build/.run.lock"

program="${TESSARINE_PROGRAM:-$ROOT/build/default/cloner/tessarine}"
standin="$ROOT/build/default/testing/tessarine-standin"
for built in "$program" "$standin"; do
  if [ ! -x "$built" ]; then
    echo "run.sh: $built is not built" >&2
    exit 1
  fi
done

if [ "$virtual" = 1 ]; then
  start_display openbox
  trap stop_display EXIT
  echo "virtual display $DISPLAY"
fi

# Port 0: the system gives a free port, so a port in use elsewhere, or a second demo,
# never stands in the way.
port_file="$(mktemp)"
"$standin" --port 0 --port-file "$port_file" --scenario "$ROOT/testing/demo_scenario.json" &
STANDIN_PID=$!
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  kill "$STANDIN_PID" 2>/dev/null || true
  rm -f "$port_file"
  if [ "$virtual" = 1 ]; then stop_display; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
# Without the stand-in the program would reach the real service and the maker's pages.
if [ ! -s "$port_file" ]; then
  echo "run.sh: the stand-in service did not start: not starting Tessarine" >&2
  exit 1
fi
base="http://127.0.0.1:$(cat "$port_file")"
echo "stand-in service on $base"
source "$ROOT/scripts/standin_settings.sh"
standin_settings "$base"
# The demo's clone intervals pass in a tenth of their time (15 s take 1.5 s).
export TESSARINE_TIME_SCALE="${TESSARINE_TIME_SCALE:-0.1}"
echo "log in as demo / tessarine; collect magazine 100 into magazine 2024"
echo "waits run at $TESSARINE_TIME_SCALE of their time (a 20-second clone interval: $(awk -v s="$TESSARINE_TIME_SCALE" 'BEGIN { print 20 * s }') s)"

# In the background, so that a signal to this script reaches the trap at once.
"$program" "$@" &
APP_PID=$!
status=0
wait "$APP_PID" || status=$?
APP_PID=""
exit "$status"
