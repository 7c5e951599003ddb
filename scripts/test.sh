#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh          format check of the tracked sources, plain build (benchmarks
#                            included): every test, the X11 ones under Xvfb with a tray host
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer build, every offscreen test
#   scripts/test.sh tsan     ThreadSanitizer build, the tests labelled "threaded"
#   scripts/test.sh fuzz     clang/libFuzzer build, each fuzz target for a short bounded time
set -euo pipefail
source "$(dirname "$0")/env.sh"
mode="${1:-default}"
[ "${SKIP_SETUP:-0}" = 1 ] || bash "$ROOT/scripts/setup.sh"
cd "$ROOT"

started=$(date +%s)
# Each pass ends with its wall time, passed or not.
finish() {
  local status=$?
  stop_display
  local seconds=$(($(date +%s) - started))
  echo "== $mode pass $([ "$status" = 0 ] && echo passed || echo failed) in" \
    "$((seconds / 60)) min $((seconds % 60)) s"
}
trap finish EXIT

case "$mode" in
  default)
    check_format
    build_preset default
    QT_QPA_PLATFORM=offscreen ctest --preset default -j "$JOBS" -LE x11
    start_display
    QT_QPA_PLATFORM=xcb ctest --preset default -j 1 -L x11
    ;;
  asan)
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
    # Only the tests the pass runs are built: not the X11 ones (benchmarks are the plain
    # build's alone).
    build_preset asan offscreen_tests
    QT_QPA_PLATFORM=offscreen ctest --preset asan -j "$JOBS" -LE x11 --no-tests=error
    ;;
  tsan)
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp:${TSAN_OPTIONS:-}"
    # Only the tests the pass runs are built.
    build_preset tsan threaded_tests
    # No test labelled "threaded" means the pass checked nothing: that fails too.
    QT_QPA_PLATFORM=offscreen ctest --preset tsan -j "$JOBS" -L threaded --no-tests=error
    ;;
  fuzz)
    build_preset fuzz
    seconds="${FUZZ_SECONDS:-30}"
    # Crash inputs and logs go here, never into the repository.
    if [ -n "${FUZZ_ARTIFACTS:-}" ]; then
      artifacts="$FUZZ_ARTIFACTS"
      mkdir -p "$artifacts"
    else
      artifacts="$(mktemp -d "${TMPDIR:-/tmp}/tessarine-fuzz.XXXXXX")"
    fi
    shopt -s nullglob
    targets=(build/fuzz/fuzz/*_fuzz)
    if ((${#targets[@]} == 0)); then
      echo "no fuzz targets were built" >&2
      exit 1
    fi
    crashed=()
    for target in "${targets[@]}"; do
      name="$(basename "$target")"
      echo "== $name for ${seconds}s"
      corpus="$(mktemp -d)"
      log="$artifacts/$name.log"
      if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=0 -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1; then
        tail -n 3 "$log"
      else
        # The whole report from its first line on, the stack included.
        awk '/==[0-9]+==|runtime error|deadly signal|ERROR: libFuzzer|Assertion/ { found = 1 } found' \
          "$log" >"$log.report"
        if [ -s "$log.report" ]; then cat "$log.report"; else cat "$log"; fi
        crashed+=("$name")
      fi
      rm -rf "$corpus"
    done
    if ((${#crashed[@]})); then
      echo "fuzz targets that crashed: ${crashed[*]}; inputs and logs in $artifacts" >&2
      exit 1
    fi
    [ -n "${FUZZ_ARTIFACTS:-}" ] || rm -rf "$artifacts"
    ;;
  *)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
