# Sourced by the other scripts: the environment every build, test and run shares.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/tessarine-runtime-$(id -u)}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The browser engine refuses to start as root with its sandbox on.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
JOBS="${JOBS:-$(nproc)}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Configures and builds a preset: every target, or only the targets named after it.
build_preset() {
  local preset="$1"
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS" ${1:+--target "$@"}
}

# Fails when a tracked C++ source differs from what the repository's .clang-format makes
# of it. Pinned to clang-format 14 (Debian 12's): other versions format some lines otherwise.
check_format() {
  local files
  mapfile -t files < <(git -C "$ROOT" ls-files '*.cpp' '*.h')
  (cd "$ROOT" && clang-format-14 --dry-run -Werror "${files[@]}")
}

# Starts Xvfb with a tray host, and the window manager $1 when one is named; sets
# DISPLAY. stop_display undoes it.
start_display() {
  local fifo
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" &
  XVFB_PID=$!
  local num
  read -r num <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$num"
  trayer --align right --edge top --widthtype request --height 24 >/dev/null 2>&1 &
  TRAYER_PID=$!
  if [ -n "${1:-}" ]; then
    "$1" >/dev/null 2>&1 &
    WM_PID=$!
  fi
}

stop_display() {
  [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "${TRAYER_PID:-}" ] && kill "$TRAYER_PID" 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  wait 2>/dev/null || true
}
