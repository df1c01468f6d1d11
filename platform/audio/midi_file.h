// Standard MIDI files (types 0 and 1) and their rendering by FluidSynth.
#pragma once

#include <kiv/platform/windef.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv::platform::audio {

struct MidiEvent {
  double seconds = 0;
  uint8_t status = 0;  // channel message status, or 0xF0 for a system exclusive message
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint32_t sysexAt = 0;  // into MidiSong::sysex: F0, the message, F7
  uint32_t sysexSize = 0;
};

struct MidiSong {
  std::vector<MidiEvent> events;  // in time order
  std::vector<uint8_t> sysex;
  double lengthSeconds = 0;  // the end of the longest track
};

bool LooksLikeMidi(const uint8_t* data, size_t size);

// S_OK, DMUS_E_LOADER_FORMATNOTSUPPORTED (type 2) or
// DMUS_E_UNSUPPORTED_STREAM (damaged: truncated chunks, bad events).
HRESULT ParseMidi(const uint8_t* data, size_t size, MidiSong& song, std::string& why);

// S_OK when a synthesizer and a SoundFont are there; otherwise
// DMUS_E_LOADER_FORMATNOTSUPPORTED and `why` says which is missing.
HRESULT CheckSynthesizer(std::string& why);

// The song at `rate` as float stereo: one play (loopFrames, the song's length)
// followed by the release of the last notes (at most two seconds).
HRESULT RenderMidi(const MidiSong& song, int rate, std::vector<float>& stereo, size_t& loopFrames,
                   std::string& why);

}  // namespace kiv::platform::audio
