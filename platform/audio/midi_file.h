// Standard MIDI files (types 0 and 1) and their playing by FluidSynth.
#pragma once

#include <kiv/platform/windef.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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

// S_OK when a SoundFont is there; otherwise DMUS_E_LOADER_FORMATNOTSUPPORTED
// and `why` says what is missing.
HRESULT CheckSynthesizer(std::string& why);

// A FluidSynth synthesizer with the SoundFont loaded, of its own for each
// play, so that nothing of another play (reverb, controllers) sounds into it.
class MidiSynth;

// Makes sure a spare synthesizer for `rate` is ready, so that the next play
// starts at once (its SoundFont takes a few tens of milliseconds to read).
// DMUS_E_LOADER_FORMATNOTSUPPORTED, with `why`, when none can be made.
HRESULT PrepareSynthesizer(int rate, std::string& why);

// Plays a song on a synthesizer of its own, sample-exact: events fall on
// their frames, repetitions start on the frame the song ends, and the last
// play ends with the release of its notes (at most two seconds).
class MidiPlayer {
 public:
  // Takes the spare synthesizer (and has the next one made in the background).
  static HRESULT Make(std::shared_ptr<const MidiSong> song, int rate, uint32_t repeats,
                      std::unique_ptr<MidiPlayer>& out, std::string& why);
  ~MidiPlayer();
  MidiPlayer(const MidiPlayer&) = delete;
  MidiPlayer& operator=(const MidiPlayer&) = delete;
  // Renders up to `frames` stereo frames; fewer once the song has ended.
  int Render(float* out, int frames);

 private:
  MidiPlayer(std::shared_ptr<const MidiSong> song, std::unique_ptr<MidiSynth> synth, int rate,
             uint32_t repeats);
  void Synthesize(float* out, int frames);

  std::shared_ptr<const MidiSong> m_song;
  std::unique_ptr<MidiSynth> m_synth;
  std::vector<size_t> m_eventFrames;
  size_t m_loopFrames;
  size_t m_next = 0;     // the next event
  size_t m_frame = 0;    // frames into the current play
  uint32_t m_repeatsLeft;
  bool m_forever;
  bool m_releasing = false;
  size_t m_releaseLeft;
};

}  // namespace kiv::platform::audio
