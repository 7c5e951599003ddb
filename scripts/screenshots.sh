#!/usr/bin/env bash
# Takes the README's pictures of the demo road from the real program on a virtual X
# display: the demo road test, run with TESSARINE_ROAD_SHOTS, photographs the window at
# each step into docs/road/. Run it again whenever the windows change.
set -euo pipefail
source "$(dirname "$0")/env.sh"
[ "${SKIP_SETUP:-0}" = 1 ] || bash "$ROOT/scripts/setup.sh"
cd "$ROOT"
build_preset default
start_display
trap stop_display EXIT
out="$ROOT/docs/road"
mkdir -p "$out"
rm -f "$out"/*.png
QT_QPA_PLATFORM=xcb TESSARINE_ROAD_SHOTS="$out" build/default/tests/demo_road_x11test
ls "$out"
