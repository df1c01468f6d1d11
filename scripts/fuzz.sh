#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $KIV_FUZZ_BUILD_DIR)
# and runs them (see fuzz/README.md).
#   scripts/fuzz.sh [target|all] [seconds]   fuzz (default: all, 60 s each)
#   scripts/fuzz.sh --regress [target]       seeds and findings once, then 5 s
#                                            of fuzzing each; fails on any fault
# Faults found are written to fuzz/<target>/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${KIV_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${KIV_JOBS:-$(nproc)}
CORPUS=${KIV_CORPUS_DIR:-$ROOT/../shared/corpus}

regress=0
if [ "${1:-}" = "--regress" ]; then
  regress=1
  shift
fi
which=${1:-all}
seconds=${2:-60}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; the fuzz targets need it" >&2
  exit 1
fi
# KIV_FUZZ_NO_BUILD=1 uses the targets as built (for runs side by side).
if [ -z "${KIV_FUZZ_NO_BUILD:-}" ]; then
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_FUZZ=ON \
  -DKIV_SANITIZE=address,undefined -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF \
  -DKIV_BUILD_EXAMPLES=OFF >/dev/null
mkdir -p "$BUILD_DIR"
if ! cmake --build "$BUILD_DIR" -j "$JOBS" --target kiv_fuzz_targets >"$BUILD_DIR/build.log" 2>&1; then
  grep -E "error" "$BUILD_DIR/build.log" | head -20
  echo "fuzz: the build failed (log: $BUILD_DIR/build.log)" >&2
  exit 1
fi
fi

targets=()
for d in fuzz/*/; do
  name=$(basename "$d")
  [ -f "$d/target.cpp" ] || continue
  if [ "$which" = all ] || [ "$which" = "$name" ]; then targets+=("$name"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no target named $which" >&2
  exit 2
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export KIV_HEADLESS=1 SDL_AUDIODRIVER=dummy

# Seed files of the shared corpus named by a target's corpus.txt, copied into
# the build folder.
collect_seeds() {
  local name=$1 out=$2
  rm -rf "$out"
  mkdir -p "$out"
  [ -f "fuzz/$name/corpus.txt" ] || return 0
  if [ ! -d "$CORPUS" ]; then
    echo "fuzz: no corpus at $CORPUS (set KIV_CORPUS_DIR); $name runs on its own seeds only" >&2
    return 0
  fi
  (
    shopt -s globstar nullglob
    cd "$CORPUS"
    while IFS= read -r pattern; do
      [ -n "$pattern" ] || continue
      for f in $pattern; do
        [ -f "$f" ] && cp "$f" "$out/$(echo "$f" | tr '/' '_')"
      done
    done <"$ROOT/fuzz/$name/corpus.txt"
  )
}

status=0
for name in "${targets[@]}"; do
  exe="$ROOT/$BUILD_DIR/fuzz/kiv_fuzz_$name"
  work="$ROOT/$BUILD_DIR/fuzz-work/$name"
  findings="$ROOT/fuzz/$name/findings"
  mkdir -p "$work/corpus" "$work/run" "$findings"
  collect_seeds "$name" "$work/seeds"
  dirs=("$work/seeds" "$findings")
  [ -d "fuzz/$name/seeds" ] && dirs+=("$ROOT/fuzz/$name/seeds")
  opts=()
  [ -f "fuzz/$name/options" ] && read -r -a opts <"fuzz/$name/options"
  # The library writes its log to the working folder.
  if [ $regress -eq 1 ]; then
    echo "fuzz: $name: seeds and findings"
    if ! (cd "$work/run" && "$exe" "${opts[@]}" -runs=0 -timeout=20 -rss_limit_mb=3072 \
            -artifact_prefix="$work/" "${dirs[@]}" >"$work/regress.log" 2>&1); then
      tail -40 "$work/regress.log"
      echo "fuzz: $name FAILED on its seeds or findings (log: $work/regress.log)" >&2
      status=1
      continue
    fi
    rm -rf "$work/short"
    mkdir -p "$work/short"
    # A fixed seed, so that the test command's short run takes the same
    # mutations every time; open-ended fuzzing is scripts/fuzz.sh's job.
    if ! (cd "$work/run" && "$exe" "${opts[@]}" -seed=1 -max_total_time=5 -timeout=20 -rss_limit_mb=3072 \
            -artifact_prefix="$findings/" "$work/short" "${dirs[@]}" >"$work/short.log" 2>&1); then
      tail -40 "$work/short.log"
      echo "fuzz: $name FAILED in a short run; the input is in $findings" >&2
      status=1
    fi
  else
    echo "fuzz: $name for $seconds s (log: $work/fuzz.log)"
    set +e
    (cd "$work/run" && "$exe" "${opts[@]}" -max_total_time="$seconds" -timeout=20 \
       -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$findings/" \
       "$work/corpus" "${dirs[@]}" >"$work/fuzz.log" 2>&1)
    rc=$?
    set -e
    grep -E "^#[0-9]+.*(DONE|INITED)|stat::number_of_executed_units|cov:" "$work/fuzz.log" | tail -3
    if [ $rc -ne 0 ]; then
      grep -E "ERROR|SUMMARY|Test unit written" "$work/fuzz.log" | head -5
      echo "fuzz: $name found a fault (exit $rc); the input is in $findings" >&2
      status=1
    fi
  fi
done
exit $status
