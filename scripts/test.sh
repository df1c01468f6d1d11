#!/usr/bin/env bash
# Builds kivlib and runs the whole test suite: the headless tests, the tests on
# a real X server (Xvfb) and the file-loader tests under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KIV_BUILD_DIR:-build}
JOBS=${KIV_JOBS:-$(nproc)}
scripts/build.sh

# A private X server for the tests that need a real display.
XVFB_PID=""
if command -v Xvfb >/dev/null 2>&1; then
  for n in $(seq 90 140); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
      Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=:$n
      for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
      break
    fi
  done
fi
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" || status=1

# The tests labelled "sanitize" (loaders, clock, foundation) again under
# AddressSanitizer and UndefinedBehaviorSanitizer; only their programs and the
# library are built. KIV_SKIP_SANITIZE=1 leaves this stage out.
if [ -z "${KIV_SKIP_SANITIZE:-}" ]; then
  SAN_DIR=${BUILD_DIR}-san
  cmake -S . -B "$SAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=address,undefined \
        -DKIV_BUILD_BENCH=OFF -DKIV_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$SAN_DIR" -j "$JOBS" --target kiv_sanitize_tests >/dev/null
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$SAN_DIR" --output-on-failure -j "$JOBS" -L sanitize || status=1
fi
exit $status
