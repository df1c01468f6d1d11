#!/usr/bin/env bash
# Soak run: the demo plays itself headless for a long time (30 minutes by
# default, or --minutes M, or --frames N) while its resident memory is sampled
# every 10 s (--every S). It passes when, after the first minute, the resident
# memory stays within 2 MB of what it was at one minute (--slack-kb K), and
# fewer than 0.1 % of the frames were late (from KIV_FRAMESTATS=1).
# The samples are written to soak-rss.csv in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(cd "${KIV_BUILD_DIR:-build}" 2>/dev/null && pwd) || {
  echo "no build folder; run scripts/build.sh first" >&2
  exit 1
}
minutes=30
frames=""
every=10
slack_kb=2048
fps=60
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --slack-kb) slack_kb=$2; shift 2 ;;
    *) echo "usage: scripts/soak.sh [--minutes M | --frames N] [--every S] [--slack-kb K]" >&2; exit 2 ;;
  esac
done
[ -n "$frames" ] || frames=$((minutes * 60 * fps))

exe="$BUILD_DIR/examples/demo/kiv-demo"
[ -x "$exe" ] || { echo "the demo has not been built; run scripts/build.sh first" >&2; exit 1; }
out="$BUILD_DIR/soak"
mkdir -p "$out"
samples="$BUILD_DIR/soak-rss.csv"
log="$out/demo.log"
echo "seconds,rss_kb" >"$samples"

# Only the last frame is saved as a picture: the run is about time, not shots.
(cd "$BUILD_DIR" && KIV_FRAMESTATS=1 exec "$exe" --headless --frames "$frames" \
   --every 100000000 --out "$out") >"$log" 2>&1 &
pid=$!
start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] && echo "$(( $(date +%s) - start )),$rss" >>"$samples"
  for _ in $(seq "$every"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
done
set +e
wait "$pid"
rc=$?
set -e
cat "$log"
if [ $rc -ne 0 ]; then
  echo "soak: the demo failed (exit $rc)" >&2
  exit 1
fi

stats=$(grep -m1 "frame stats:" "$log" || true)
[ -n "$stats" ] || { echo "soak: the demo printed no frame stats" >&2; exit 1; }
total=$(sed -E 's/.*frame stats: ([0-9]+) frames.*/\1/' <<<"$stats")
missed=$(sed -E 's/.*missed ([0-9]+) .*/\1/' <<<"$stats")

# Memory: the sample at (or first after) one minute is the base; every later
# sample must stay within the slack above it.
read -r base_s base last_s last peak < <(awk -F, 'NR > 1 {
    if (!have && $1 >= 60) { have = 1; bs = $1; b = $2 }
    if (have) { if ($2 > p) p = $2; ls = $1; l = $2 }
  } END { if (have) print bs, b, ls, l, p; else print "", "", "", "", "" }' "$samples")
status=0
echo "soak: $total frames, $missed late"
if [ -z "$base" ]; then
  echo "soak: the run was shorter than a minute; no memory figures"
else
  echo "soak: resident memory ${base} kB at ${base_s} s, ${last} kB at ${last_s} s, peak after the first minute ${peak} kB"
  if [ $((peak - base)) -gt "$slack_kb" ]; then
    echo "soak: FAIL: memory grew by $((peak - base)) kB after the first minute (allowed $slack_kb kB)" >&2
    status=1
  fi
fi
# Late frames under 0.1 %: missed * 1000 < total.
if [ $((missed * 1000)) -ge "$total" ] && [ "$missed" -gt 0 ]; then
  echo "soak: FAIL: $missed of $total frames late (allowed under 0.1 %)" >&2
  status=1
fi
[ $status -eq 0 ] && echo "soak: passed"
exit $status
