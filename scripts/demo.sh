#!/usr/bin/env bash
# Runs the demo game from the build tree. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KIV_BUILD_DIR:-build}
for exe in "$BUILD_DIR/examples/demo/kiv-demo" "$BUILD_DIR/examples/pacing/kiv-pacing"; do
  if [ -x "$exe" ]; then exec "$exe" "$@"; fi
done
echo "no demo has been built; run scripts/build.sh first" >&2
exit 1
