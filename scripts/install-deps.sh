#!/usr/bin/env bash
# Installs the Debian packages kivlib needs to build, test and run its demo.
# As root it installs what is missing; otherwise it prints the exact command.
set -euo pipefail

PACKAGES=(
  # the build
  build-essential cmake pkg-config
  # the platform layer: windows and events, image files, fonts
  libsdl2-dev libsdl2-image-dev
  libfreetype-dev libfontconfig-dev
  # fonts the font tests and the demo draw with
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  # the tests; libpng is the image loader tests' second decoder
  libgtest-dev libgmock-dev libpng-dev
  # the benchmarks and the peers they measure against
  libbenchmark-dev libpixman-1-dev libsdl2-ttf-dev
  # the tests on a real X server (scripts/test.sh starts Xvfb)
  xvfb xfonts-base xdotool libx11-dev
  # clang and its runtime (libFuzzer): the fuzz targets under fuzz/
  clang libclang-rt-14-dev
  # Sound: MIDI through FluidSynth and a General MIDI SoundFont, SDL2_mixer as
  # the benchmark's peer, a private PulseAudio server and sox for the tests.
  libfluidsynth-dev timgm6mb-soundfont libsdl2-mixer-dev pulseaudio pulseaudio-utils sox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "kivlib: all required packages are installed."
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "kivlib: these packages are missing. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
