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

# A private PulseAudio server with a null sink, for the test that plays a tone
# through SDL's PulseAudio driver and records the sink's monitor (parec). The
# other tests keep SDL's dummy driver. Without pulseaudio that test skips.
PULSE_PID=""
PULSE_DIR=""
if command -v pulseaudio >/dev/null 2>&1; then
  PULSE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kiv-pulse.XXXXXX")
  HOME=$PULSE_DIR PULSE_RUNTIME_PATH=$PULSE_DIR pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-native-protocol-unix socket=$PULSE_DIR/native auth-anonymous=1" \
    -L "module-null-sink sink_name=kiv_null rate=48000" >"$PULSE_DIR/log" 2>&1 &
  PULSE_PID=$!
  export PULSE_SERVER=unix:$PULSE_DIR/native
  for _ in $(seq 50); do [ -S "$PULSE_DIR/native" ] && break; sleep 0.1; done
fi
cleanup_pulse() {
  [ -n "$PULSE_PID" ] && kill "$PULSE_PID" 2>/dev/null || true
  [ -n "$PULSE_DIR" ] && rm -rf "$PULSE_DIR" || true
}
trap 'cleanup; cleanup_pulse' EXIT

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" || status=1

# The tests labelled "sanitize" (loaders, clock, foundation, windows and the
# frame) again under AddressSanitizer and UndefinedBehaviorSanitizer (with
# the float-to-int conversions GCC leaves out of "undefined"); only their
# programs and the library are built. KIV_SKIP_SANITIZE=1 leaves this stage out.
if [ -z "${KIV_SKIP_SANITIZE:-}" ]; then
  SAN_DIR=${BUILD_DIR}-san
  cmake -S . -B "$SAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=address,undefined,float-cast-overflow \
        -DKIV_BUILD_BENCH=OFF -DKIV_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$SAN_DIR" -j "$JOBS" --target kiv_sanitize_tests >/dev/null
  # The tests that fault on purpose (a division by zero, a bad pointer) to
  # check that faults become exceptions are left to the plain stage: the
  # sanitizers stop at such a fault before the library sees it.
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$SAN_DIR" --output-on-failure -j "$JOBS" -L sanitize \
      -E '^Translator(\.|DeathTest)|^GameFrame\.(EverythingTheMainMethodThrowsGetsItsBox|FaultDetailsNameTheFaultAndItsParameters)$' \
    || status=1
fi

# Every fuzz target over its seeds and its saved findings, then a few
# seconds of fuzzing each (fuzz/README.md); needs clang. KIV_SKIP_FUZZ=1
# leaves this stage out.
if [ -z "${KIV_SKIP_FUZZ:-}" ]; then
  if command -v clang++ >/dev/null 2>&1; then
    KIV_JOBS=$JOBS scripts/fuzz.sh --regress || status=1
  else
    echo "test: clang++ not found; the fuzz regression stage is left out" >&2
  fi
fi

# The tests labelled "tsan" (the message loop and window threads, the input
# hub, the frame's main-method thread, devices drawn on from other threads,
# the manual clock) again under ThreadSanitizer; only their programs and the
# library are built. The library turns processor faults into exceptions
# thrown from its signal handler, which ThreadSanitizer reports as unsafe and
# cannot unwind: that report is off, and the tests of the fault translation
# itself (Translator*) are left to the other stages. KIV_SKIP_TSAN=1 leaves
# this stage out.
if [ -z "${KIV_SKIP_TSAN:-}" ]; then
  TSAN_DIR=${BUILD_DIR}-tsan
  cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=thread \
        -DKIV_BUILD_BENCH=OFF -DKIV_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$TSAN_DIR" -j "$JOBS" --target kiv_tsan_tests >/dev/null
  # tests/tsan.supp names only other libraries' internals (OpenMP's workers).
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir "$TSAN_DIR" --output-on-failure -j "$JOBS" -L tsan -E '^Translator(\.|DeathTest)' || status=1
fi
exit $status
