#!/usr/bin/env bash
# Runs the demo game from the build tree, in the build folder, so that its
# screenshots (when it plays itself without a display) and its log land there.
# Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(cd "${KIV_BUILD_DIR:-build}" 2>/dev/null && pwd) || {
  echo "no build folder; run scripts/build.sh first" >&2
  exit 1
}
exe="$BUILD_DIR/examples/demo/kiv-demo"
if [ ! -x "$exe" ]; then
  echo "the demo has not been built; run scripts/build.sh first" >&2
  exit 1
fi
cd "$BUILD_DIR"
exec "$exe" "$@"
