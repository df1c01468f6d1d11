// Wave files: our reader on the bytes, then DirectMusic's loader on them as
// a file, as a game loads its sound effects.
#include "fuzz_support.h"

#include "platform/audio/wav_reader.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kiv::platform::audio::DecodedSound;
  kivfuzz::ParseThenLoad<DecodedSound>(data, size, ".wav", kiv::platform::audio::DecodeWave,
                                       [](const DecodedSound& sound) {
    // A decoded sound is whole frames of one or two channels, in range.
    if (sound.channels < 1 || sound.channels > 2 || sound.rate <= 0) __builtin_trap();
    if (sound.samples.size() % size_t(sound.channels)) __builtin_trap();
    for (float s : sound.samples)
      if (!std::isfinite(s) || s < -1.0001f || s > 1.0001f) __builtin_trap();
  });
  return 0;
}
