// Standard MIDI files: our parser on the bytes, then DirectMusic's loader on
// them as a file (without playing: the synthesizer is not the parser's).
#include "fuzz_support.h"

#include "platform/audio/midi_file.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kiv::platform::audio::MidiSong;
  kivfuzz::ParseThenLoad<MidiSong>(data, size, ".mid", kiv::platform::audio::ParseMidi, [](const MidiSong& song) {
    // Events in time order, within the song, system exclusive ones inside
    // their store.
    double last = 0;
    for (const auto& e : song.events) {
      if (!std::isfinite(e.seconds) || e.seconds < last || e.seconds > song.lengthSeconds)
        __builtin_trap();
      last = e.seconds;
      if (e.status == 0xF0 && uint64_t(e.sysexAt) + e.sysexSize > song.sysex.size())
        __builtin_trap();
    }
  });
  return 0;
}
