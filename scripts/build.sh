#!/usr/bin/env bash
# Configures and builds kivlib into ./build (or $KIV_BUILD_DIR), with
# $KIV_JOBS parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KIV_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$BUILD_DIR" -j "${KIV_JOBS:-$(nproc)}"
