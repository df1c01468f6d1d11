// Wave files: our reader on the bytes, then DirectMusic's loader on them as
// a file, as a game loads its sound effects.
#include "fuzz_support.h"

#include <kiv/platform/dmusici.h>
#include <kiv/platform/objbase.h>

#include "platform/audio/wav_reader.h"

#include <cmath>

namespace {

IDirectMusicLoader8* Loader() {
  static IDirectMusicLoader8* loader = [] {
    IDirectMusicLoader8* l = nullptr;
    CoInitialize(nullptr);
    CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                     reinterpret_cast<void**>(&l));
    return l;
  }();
  return loader;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  Loader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kiv::platform::audio;
  DecodedSound sound;
  std::string why;
  HRESULT hr = DecodeWave(data, size, sound, why);
  if (SUCCEEDED(hr)) {
    // A decoded sound is whole frames of one or two channels, in range.
    if (sound.channels < 1 || sound.channels > 2 || sound.rate <= 0) __builtin_trap();
    if (sound.samples.size() % size_t(sound.channels)) __builtin_trap();
    for (float s : sound.samples)
      if (!std::isfinite(s) || s < -1.0001f || s > 1.0001f) __builtin_trap();
  } else if (why.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  std::string path = kivfuzz::WriteInput(data, size, ".wav");
  std::wstring wide(path.begin(), path.end());
  IDirectMusicSegment8* seg = nullptr;
  if (Loader() && SUCCEEDED(Loader()->LoadObjectFromFile(CLSID_DirectMusicSegment,
                                                         IID_IDirectMusicSegment8, wide.data(),
                                                         reinterpret_cast<void**>(&seg))) &&
      seg) {
    MUSIC_TIME length = 0;
    seg->GetLength(&length);
    seg->Release();
  }
  return 0;
}
