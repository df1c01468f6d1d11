// Standard MIDI files: our parser on the bytes, then DirectMusic's loader on
// them as a file (without playing: the synthesizer is not the parser's).
#include "fuzz_support.h"

#include <kiv/platform/dmusici.h>
#include <kiv/platform/objbase.h>

#include "platform/audio/midi_file.h"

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
  MidiSong song;
  std::string why;
  HRESULT hr = ParseMidi(data, size, song, why);
  if (SUCCEEDED(hr)) {
    // Events in time order, within the song, system exclusive ones inside
    // their store.
    double last = 0;
    for (const MidiEvent& e : song.events) {
      if (!std::isfinite(e.seconds) || e.seconds < last || e.seconds > song.lengthSeconds)
        __builtin_trap();
      last = e.seconds;
      if (e.status == 0xF0 && uint64_t(e.sysexAt) + e.sysexSize > song.sysex.size())
        __builtin_trap();
    }
  } else if (why.empty()) {
    __builtin_trap();
  }
  std::string path = kivfuzz::WriteInput(data, size, ".mid");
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
