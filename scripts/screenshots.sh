#!/usr/bin/env bash
# Takes the README's pictures of the demo road from the real program on a virtual X
# display: the demo road test, run with TESSARINE_ROAD_SHOTS, photographs the window at
# each step into docs/road/. Run it again whenever the windows change.
set -euo pipefail
source "$(dirname "$0")/env.sh"
[ "${SKIP_SETUP:-0}" = 1 ] || bash "$ROOT/scripts/setup.sh"
cd "$ROOT"
build_preset default
# The item addresses in the pictures hold the stand-in's port: one fixed port, outside the
# range the system hands out for port 0, keeps the pictures alike from one run to the next.
port=18705
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "screenshots.sh: something listens on port $port, which the pictures show; stop it first" >&2
  exit 1
fi
start_display
trap stop_display EXIT
out="$ROOT/docs/road"
mkdir -p "$out"
rm -f "$out"/*.png
QT_QPA_PLATFORM=xcb TESSARINE_ROAD_SHOTS="$out" TESSARINE_ROAD_PORT="$port" \
  build/default/tests/demo_road_x11test
ls "$out"
