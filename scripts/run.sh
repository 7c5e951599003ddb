#!/usr/bin/env bash
# Sets up, builds and starts Tessarine against the local stand-in service.
set -euo pipefail
source "$(dirname "$0")/env.sh"
[ "${SKIP_SETUP:-0}" = 1 ] || bash "$ROOT/scripts/setup.sh"
cd "$ROOT"
build_preset default

standin="$ROOT/build/default/testing/tessarine-standin"
port_file="$(mktemp)"
"$standin" --port 0 --port-file "$port_file" --scenario "$ROOT/testing/demo_scenario.json" &
STANDIN_PID=$!
cleanup() { kill "$STANDIN_PID" 2>/dev/null || true; rm -f "$port_file"; }
trap 'cleanup' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
# Without the stand-in the program would reach the real service and the maker's pages.
if [ ! -s "$port_file" ]; then
  echo "the stand-in service did not start: not starting Tessarine" >&2
  exit 1
fi
base="http://127.0.0.1:$(cat "$port_file")"
echo "stand-in service on $base"
source "$ROOT/scripts/standin_settings.sh"
standin_settings "$base"
# The demo's clone intervals pass in a tenth of their time (15 s take 1.5 s).
export TESSARINE_TIME_SCALE="${TESSARINE_TIME_SCALE:-0.1}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: starting Xvfb (screenshots: import -window root shot.png)" >&2
  start_display
  trap 'cleanup; stop_display' EXIT
fi

app_dir="$ROOT/build/default/cloner"
"$app_dir/tessarine" "$@"
