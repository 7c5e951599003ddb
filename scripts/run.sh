#!/usr/bin/env bash
# Sets up, builds and starts Tessarine against the local stand-in service.
set -euo pipefail
source "$(dirname "$0")/env.sh"
[ "${SKIP_SETUP:-0}" = 1 ] || bash "$ROOT/scripts/setup.sh"
cd "$ROOT"
build_preset default

standin="$ROOT/build/default/testing/tessarine-standin"
cleanup() { :; }
trap 'cleanup' EXIT
if [ -x "$standin" ]; then
  port_file="$(mktemp)"
  "$standin" --port 0 --port-file "$port_file" &
  STANDIN_PID=$!
  cleanup() { kill "$STANDIN_PID" 2>/dev/null || true; rm -f "$port_file"; }
  for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
fi
if [ -x "$standin" ] && [ -s "$port_file" ]; then
  port="$(cat "$port_file")"
  base="http://127.0.0.1:$port"
  echo "stand-in service on $base"

  export TESSARINE_SERVICE_BASE_URL="$base/www"
  export TESSARINE_SERVICE_ROOT_URL="$base/"
  export TESSARINE_MARKETPLACE_ITEM_URL="$base/market/item.htm?id="
  export TESSARINE_MARKETPLACE_MOBILE_ITEM_URL="$base/market/mobile/item.htm?id="
  export TESSARINE_SAMPLE_GOODS_PICTURE_URL="$base/static/sample.jpg"
  export TESSARINE_NOTICE_URL1="$base/notice/utf8"
  export TESSARINE_NOTICE_URL2="$base/notice/gbk"
  export TESSARINE_MAKER_SITE_URL="$base/maker/"
else
  echo "no stand-in service: starting Tessarine with its built-in addresses" >&2
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: starting Xvfb (screenshots: import -window root shot.png)" >&2
  start_display
  trap 'cleanup; stop_display' EXIT
fi

app_dir="$ROOT/build/default/cloner"
"$app_dir/tessarine" "$@"
