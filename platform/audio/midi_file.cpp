/*
 * Turns the bytes of a Standard MIDI file into events timed in seconds and plays them through
 * FluidSynth as interleaved stereo floats. ParseMidi gathers the events of all tracks, sorts them
 * by tick and applies the tempo changes. A MidiPlayer maps the seconds to output frames, and
 * Render alternates between sending the events that are due and synthesizing up to the next one.
 * Each player owns a whole synthesizer, taken from a pool that makes a spare in the background.
 * Failures return an HRESULT and leave the reason in why.
 */
#include "platform/audio/midi_file.h"

#include <kiv/platform/dmusici.h>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>

namespace kiv::platform::audio {
namespace {

// Longer songs are taken for damaged ones (a tempo or delta time gone wrong
// gives days).
constexpr double kMaxSeconds = 6 * 60 * 60;
constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// MIDI files store numbers with the high byte first: 00 00 01 E0 is 480. The caller must have
// checked that the bytes are there.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

HRESULT Damaged(std::string& why, std::string text) {
  why = std::move(text);
  return DMUS_E_UNSUPPORTED_STREAM;
}

HRESULT TooLong(std::string& why) {
  why = "longer than six hours";
  return DMUS_E_UNSUPPORTED_STREAM;
}

struct RawEvent {
  uint64_t tick;
  uint32_t order;  // keeps the file's order among events of one tick
  int tempo;       // > 0: a tempo change (microseconds per quarter note)
  MidiEvent ev;
};

// A cursor over the bytes of one track, which it does not own. A read that would pass the end
// returns false, and the caller must then not use the result.
class TrackReader {
 public:
  TrackReader(const uint8_t* p, size_t n) : m_p(p), m_end(p + n) {}
  bool AtEnd() const { return m_p >= m_end; }
  bool Byte(uint8_t& b) {
    if (m_p >= m_end) return false;
    b = *m_p++;
    return true;
  }
  // Variable-length quantity of at most four bytes.
  bool Vlq(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!Byte(b)) return false;
      // Seven bits per byte, high part first, with the top bit set on all but the last: 81 48
      // gives (1 << 7) | 0x48 = 200.
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Take(size_t n, const uint8_t*& at) {
    // The remaining length is compared, because m_p + n could point beyond the data for a large n.
    if (size_t(m_end - m_p) < n) return false;
    at = m_p;
    m_p += n;
    return true;
  }

 private:
  const uint8_t* m_p;
  const uint8_t* m_end;
};

// Appends the events of one track to out, which all tracks share, and puts system exclusive bytes
// into song. endTick receives the tick at which the track ends, which can lie after its last
// event.
HRESULT ParseTrack(const uint8_t* p, size_t n, std::vector<RawEvent>& out, MidiSong& song,
                   uint64_t& endTick, std::string& why) {
  TrackReader r(p, n);
  uint64_t tick = 0;
  // The last channel status, reused when an event leaves its own out; 0 means none has come yet.
  uint8_t running = 0;
  while (!r.AtEnd()) {
    uint32_t delta;
    if (!r.Vlq(delta)) return Damaged(why, "event time cut short or longer than four bytes");
    // Times are relative to the previous event of the track, so they are summed, in 64 bits
    // because many deltas can exceed 32.
    tick += delta;
    uint8_t b;
    if (!r.Byte(b)) return Damaged(why, "track ends inside an event");
    if (b == 0xFF) {
      uint8_t type;
      uint32_t len;
      const uint8_t* data;
      if (!r.Byte(type) || !r.Vlq(len) || !r.Take(len, data))
        return Damaged(why, "meta event cut short");
      // End of track: bytes left in the chunk after it are not read.
      if (type == 0x2F) {
        endTick = tick;
        return S_OK;
      }
      // Three bytes of microseconds per quarter note: 07 A1 20 is 500000, or 120 beats a minute.
      // Zero is dropped, since a tempo of 0 in RawEvent marks an ordinary event.
      if (type == 0x51 && len == 3) {
        int tempo = int((data[0] << 16) | (data[1] << 8) | data[2]);
        if (tempo > 0) out.push_back(RawEvent{tick, uint32_t(out.size()), tempo, {}});
      }
      continue;  // meta events leave the running status as it is
    }
    if (b == 0xF0 || b == 0xF7) {
      uint32_t len;
      const uint8_t* data;
      if (!r.Vlq(len) || !r.Take(len, data)) return Damaged(why, "system exclusive message cut short");
      // Messages that begin with F7 are stepped over by their length and not kept.
      if (b == 0xF0 && len > 0) {
        MidiEvent ev;
        ev.status = 0xF0;
        // An offset rather than a pointer, because song.sysex can move as it grows.
        ev.sysexAt = uint32_t(song.sysex.size());
        song.sysex.push_back(0xF0);
        song.sysex.insert(song.sysex.end(), data, data + len);
        // Each stored message runs from F0 to F7, and Send relies on that when it strips both
        // ends. The closing byte is added if the file leaves it out.
        if (song.sysex.back() != 0xF7) song.sysex.push_back(0xF7);
        ev.sysexSize = uint32_t(song.sysex.size() - ev.sysexAt);
        out.push_back(RawEvent{tick, uint32_t(out.size()), 0, ev});
      }
      continue;
    }
    if (b >= 0xF0) {
      char text[64];
      std::snprintf(text, sizeof text, "illegal message 0x%02X in a track", b);
      return Damaged(why, text);
    }
    uint8_t status = b;
    uint8_t d1;
    // A byte below 0x80 here is already the first data byte of an event with the previous status.
    // After 90 3C 64, the bytes 3E 64 following the next delta are another note-on.
    if (b < 0x80) {
      if (!running) return Damaged(why, "data byte without a status");
      status = running;
      d1 = b;
    } else {
      running = status;
      if (!r.Byte(d1)) return Damaged(why, "track ends inside an event");
    }
    uint8_t d2 = 0;
    uint8_t kind = status & 0xF0;
    // Program change (C0) and channel pressure (D0) carry one data byte; the other channel
    // messages carry two.
    if (kind != 0xC0 && kind != 0xD0 && !r.Byte(d2)) return Damaged(why, "track ends inside an event");
    if ((d1 | d2) & 0x80) return Damaged(why, "status byte where a data byte belongs");
    MidiEvent ev;
    ev.status = status;
    ev.data1 = d1;
    ev.data2 = d2;
    out.push_back(RawEvent{tick, uint32_t(out.size()), 0, ev});
  }
  endTick = tick;  // a track without its end-of-track event ends with its chunk
  return S_OK;
}

}  // namespace

bool LooksLikeMidi(const uint8_t* data, size_t size) {
  return size >= 4 && std::memcmp(data, "MThd", 4) == 0;
}

HRESULT ParseMidi(const uint8_t* data, size_t size, MidiSong& song, std::string& why) {
  // Only S_OK makes song usable: a failure further on can leave it partly filled.
  song = MidiSong{};
  if (!LooksLikeMidi(data, size)) {
    why = "not a Standard MIDI file";
    return DMUS_E_LOADER_FORMATNOTSUPPORTED;
  }
  if (size < 14) return Damaged(why, "header cut short");
  uint32_t headerLen = Be32(data + 4);
  // The subtraction cannot wrap, as at least 14 bytes are known to exist. A header longer than 6
  // is accepted and its extra bytes are skipped.
  if (headerLen < 6 || headerLen > size - 8) return Damaged(why, "header of a wrong size");
  uint16_t format = Be16(data + 8);
  uint16_t tracks = Be16(data + 10);
  uint16_t division = Be16(data + 12);
  if (format > 2) return Damaged(why, "unknown file type " + std::to_string(format));
  if (format == 2) {
    why = "type 2 (independent patterns); types 0 and 1 are played";
    return DMUS_E_LOADER_FORMATNOTSUPPORTED;
  }
  double secondsPerTickAtTempo1;  // per tick and microsecond of tempo (ticks per quarter)
  double smpteSecondsPerTick = 0;
  // A set top bit means ticks per film frame, with the negated frame rate in the high byte. E7 28
  // is 25 frames of 40 ticks, so one tick is 1 ms and tempo has no effect. A rate of 29 stands for
  // 29.97.
  if (division & 0x8000) {
    int fps = -int8_t(division >> 8);
    int perFrame = division & 0xFF;
    if (fps <= 0 || perFrame == 0) return Damaged(why, "SMPTE division of zero");
    smpteSecondsPerTick = 1.0 / ((fps == 29 ? 29.97 : fps) * perFrame);
    secondsPerTickAtTempo1 = 0;
  } else {
    if (division == 0) return Damaged(why, "zero ticks per quarter note");
    // With 480 ticks per quarter and a tempo of 500000, one tick lasts 500000 * 1e-6 / 480, about
    // 1.04 ms.
    secondsPerTickAtTempo1 = 1e-6 / division;
  }
  std::vector<RawEvent> raw;
  uint64_t endTick = 0;
  int found = 0;
  size_t at = 8 + headerLen;
  // Fewer than eight bytes left cannot be a chunk: stray bytes at the end are
  // ignored, as most players do.
  while (at + 8 <= size && found < tracks) {
    uint32_t len = Be32(data + at + 4);
    // Written as a subtraction so that a huge length cannot overflow the sum; the loop condition
    // keeps it from going below zero.
    if (len > size - at - 8) return Damaged(why, "chunk runs past the end of the file");
    // Chunks of other kinds are skipped and do not count as tracks.
    if (std::memcmp(data + at, "MTrk", 4) == 0) {
      uint64_t trackEnd = 0;
      HRESULT hr = ParseTrack(data + at + 8, len, raw, song, trackEnd, why);
      if (hr != S_OK) return hr;
      endTick = std::max(endTick, trackEnd);
      ++found;
    }
    at += 8 + size_t(len);
  }
  if (found < tracks) return Damaged(why, "fewer tracks than the header says");
  // raw holds one track after another, so it has to be merged by time. The sort must be stable:
  // events of one tick keep file order, so a tempo change in the first track comes before later
  // tracks' notes.
  std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) {
    return a.tick < b.tick;
  });
  // Ticks to seconds through the tempo map (120 beats a minute until told otherwise).
  double tempo = 500000;
  uint64_t lastTick = 0;
  double seconds = 0;
  // Uses the tempo in force since lastTick, so it has to run before a tempo change is applied. At
  // 480 ticks per quarter, 960 ticks take 1.0 s at tempo 500000 and the next 960 take 0.5 s at
  // 250000.
  auto advance = [&](uint64_t tick) {
    double dt = double(tick - lastTick);
    seconds += smpteSecondsPerTick > 0 ? dt * smpteSecondsPerTick : dt * tempo * secondsPerTickAtTempo1;
    lastTick = tick;
  };
  for (RawEvent& e : raw) {
    advance(e.tick);
    if (seconds > kMaxSeconds) return TooLong(why);
    if (e.tempo > 0) {
      tempo = e.tempo;
      continue;
    }
    e.ev.seconds = seconds;
    song.events.push_back(e.ev);
  }
  // The length includes silence up to the end of the longest track. The max keeps the unsigned
  // difference in advance from wrapping.
  advance(std::max(endTick, lastTick));
  if (seconds > kMaxSeconds) return TooLong(why);
  song.lengthSeconds = seconds;
  return S_OK;
}

namespace {

std::string SoundFontPath() {
  const char* env = std::getenv("KIV_SOUNDFONT");
  // An empty variable counts as unset.
  return env && *env ? env : kDefaultSoundFont;
}

void QuietLog(int level, const char* message, void*) {
  // FluidSynth's levels grow as they matter less, so this lets through panics and errors only.
  if (level <= FLUID_ERR) std::fprintf(stderr, "kiv audio: FluidSynth: %s\n", message);
}

}  // namespace

// Owns one FluidSynth instance with its settings and loaded SoundFont, and remembers the rate and
// path so that the pool can tell whether a spare still fits.
class MidiSynth {
 public:
  ~MidiSynth() {
    // The synthesizer uses the settings, so it must be deleted first. Either can be null when Make
    // gave up halfway.
    if (m_synth) delete_fluid_synth(m_synth);
    if (m_settings) delete_fluid_settings(m_settings);
  }

  static HRESULT Make(int rate, std::unique_ptr<MidiSynth>& out, std::string& why) {
    std::string path = SoundFontPath();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      why = "no SoundFont at " + path + " (install timgm6mb-soundfont or set KIV_SOUNDFONT)";
      return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    }
    static std::once_flag logOnce;
    // The log functions are set for the whole process, while Make can run on the pool's thread as
    // well as on the caller's.
    std::call_once(logOnce, [] {
      for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, QuietLog, nullptr);
    });
    auto s = std::unique_ptr<MidiSynth>(new MidiSynth());
    s->m_rate = rate;
    s->m_settings = new_fluid_settings();
    if (s->m_settings) {
      fluid_settings_setnum(s->m_settings, "synth.sample-rate", rate);
      fluid_settings_setnum(s->m_settings, "synth.gain", 0.5);
      fluid_settings_setint(s->m_settings, "synth.cpu-cores", 1);
      s->m_synth = new_fluid_synth(s->m_settings);
    }
    if (!s->m_synth) {
      why = "the synthesizer (FluidSynth) could not be started";
      return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    }
    // The 1 makes the channels pick their presets anew from the loaded font.
    if (fluid_synth_sfload(s->m_synth, path.c_str(), 1) == FLUID_FAILED) {
      why = "the SoundFont " + path + " could not be read";
      return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    }
    s->m_soundFont = path;
    // out is set only on success; the earlier returns free the half-made object through s.
    out = std::move(s);
    return S_OK;
  }

  fluid_synth_t* Get() const { return m_synth; }
  int Rate() const { return m_rate; }
  const std::string& SoundFont() const { return m_soundFont; }

 private:
  MidiSynth() = default;
  fluid_settings_t* m_settings = nullptr;
  fluid_synth_t* m_synth = nullptr;
  int m_rate = 0;
  std::string m_soundFont;
};

namespace {

// One spare synthesizer, made ahead so that a play need not wait for the
// SoundFont; after each take the next is made on a thread of its own.
class SparePool {
 public:
  HRESULT Take(int rate, std::unique_ptr<MidiSynth>& out, std::string& why) {
    std::unique_lock lock(m_mutex);
    HRESULT hr = TakeLocked(rate, out, why);
    // After a failure no spare is started, so a missing SoundFont is not tried again in the
    // background.
    if (hr == S_OK) MakeLater(rate);
    return hr;
  }

  // Waits for a spare still being made, so that its thread is joined
  // before the process ends rather than cut off.
  void Settle() {
    // Waiting under the lock cannot deadlock, because the maker thread never takes this mutex.
    std::unique_lock lock(m_mutex);
    if (m_making.valid()) m_making.wait();
  }

  HRESULT Prepare(int rate, std::string& why) {
    std::unique_lock lock(m_mutex);
    std::unique_ptr<MidiSynth> s;
    HRESULT hr = TakeLocked(rate, s, why);
    // The synthesizer goes back as the spare, so the next Take at this rate finds it ready.
    if (hr == S_OK) m_ready = std::move(s);
    return hr;
  }

 private:
  // The caller holds m_mutex. A spare in the making is waited for, which costs no more than
  // starting another.
  HRESULT TakeLocked(int rate, std::unique_ptr<MidiSynth>& out, std::string& why) {
    if (m_making.valid()) {
      // get also empties the future, which MakeLater relies on. If the background attempt failed,
      // its reason is dropped and Make below runs again to report one.
      auto [hr, s] = m_making.get();
      if (hr == S_OK) m_ready = std::move(s);
    }
    // A spare of another rate or SoundFont is of no use.
    if (m_ready && (m_ready->Rate() != rate || m_ready->SoundFont() != SoundFontPath()))
      m_ready.reset();
    if (m_ready) {
      out = std::move(m_ready);
      return S_OK;
    }
    return MidiSynth::Make(rate, out, why);
  }

  void MakeLater(int rate) {
    // m_making must be empty here: assigning over an unfinished async future would block until its
    // thread is done.
    m_making = std::async(std::launch::async, [rate] {
      std::unique_ptr<MidiSynth> s;
      std::string why;
      HRESULT hr = MidiSynth::Make(rate, s, why);
      return std::make_pair(hr, std::move(s));
    });
  }

  std::mutex m_mutex;
  std::unique_ptr<MidiSynth> m_ready;
  std::future<std::pair<HRESULT, std::unique_ptr<MidiSynth>>> m_making;
};

SparePool& Spares() {
  // Lives as long as the process; only its maker thread is settled at exit.
  static SparePool* pool = [] {
    // The pool is never deleted, so the exit handler finds it intact whatever the order of static
    // destructors.
    auto* p = new SparePool();
    std::atexit([] { Spares().Settle(); });
    return p;
  }();
  return *pool;
}

void Send(fluid_synth_t* s, const MidiSong& song, const MidiEvent& e) {
  int ch = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, ch, e.data1); break;
    case 0x90:
      // A note-on with velocity 0 is a note-off by MIDI convention.
      if (e.data2) fluid_synth_noteon(s, ch, e.data1, e.data2);
      else fluid_synth_noteoff(s, ch, e.data1);
      break;
    case 0xA0: fluid_synth_key_pressure(s, ch, e.data1, e.data2); break;
    case 0xB0: fluid_synth_cc(s, ch, e.data1, e.data2); break;
    case 0xC0: fluid_synth_program_change(s, ch, e.data1); break;
    case 0xD0: fluid_synth_channel_pressure(s, ch, e.data1); break;
    // Two 7-bit halves, low one first: 00 40 gives 64 << 7 = 8192, the centre.
    case 0xE0: fluid_synth_pitch_bend(s, ch, e.data1 | (e.data2 << 7)); break;
    case 0xF0:
      // FluidSynth takes the message without its F0 and F7.
      if (e.sysexSize > 2)
        fluid_synth_sysex(s, reinterpret_cast<const char*>(song.sysex.data() + e.sysexAt + 1),
                          int(e.sysexSize - 2), nullptr, nullptr, nullptr, 0);
      break;
  }
}

}  // namespace

HRESULT CheckSynthesizer(std::string& why) {
  std::error_code ec;
  std::string path = SoundFontPath();
  // Looks only for the file and loads nothing, so it is quick, but a damaged SoundFont is noticed
  // only in MidiSynth::Make.
  if (!std::filesystem::is_regular_file(path, ec)) {
    why = "no SoundFont at " + path + " (install timgm6mb-soundfont or set KIV_SOUNDFONT)";
    return DMUS_E_LOADER_FORMATNOTSUPPORTED;
  }
  return S_OK;
}

HRESULT PrepareSynthesizer(int rate, std::string& why) { return Spares().Prepare(rate, why); }

// repeats counts the plays after the first, so 2 means three in all, and 0xFFFFFFFF means without
// end. out is left alone on failure.
HRESULT MidiPlayer::Make(std::shared_ptr<const MidiSong> song, int rate, uint32_t repeats,
                         std::unique_ptr<MidiPlayer>& out, std::string& why) {
  std::unique_ptr<MidiSynth> synth;
  HRESULT hr = Spares().Take(rate, synth, why);
  if (hr != S_OK) return hr;
  out.reset(new MidiPlayer(std::move(song), std::move(synth), rate, repeats));
  return S_OK;
}

MidiPlayer::MidiPlayer(std::shared_ptr<const MidiSong> song, std::unique_ptr<MidiSynth> synth,
                       int rate, uint32_t repeats)
    : m_song(std::move(song)), m_synth(std::move(synth)),
      m_loopFrames(size_t(std::llround(m_song->lengthSeconds * rate))), m_repeatsLeft(repeats),
      m_forever(repeats == 0xFFFFFFFFu), m_releaseLeft(size_t(rate) * 2) {
  // Frames are worked out once, in event order, so they never decrease. They are capped at the
  // song's end so that rounding cannot push an event beyond it, where Render would not reach it.
  m_eventFrames.reserve(m_song->events.size());
  for (const MidiEvent& e : m_song->events)
    m_eventFrames.push_back(std::min(m_loopFrames, size_t(std::llround(e.seconds * rate))));
  // An empty song has nothing to repeat.
  if (m_loopFrames == 0) m_forever = false, m_repeatsLeft = 0;
}

// Defined here because destroying the synthesizer needs the complete MidiSynth type.
MidiPlayer::~MidiPlayer() = default;

void MidiPlayer::Synthesize(float* out, int frames) {
  // Both channels go into the same buffer, left at offset 0 and right at 1, each with a step of 2.
  fluid_synth_write_float(m_synth->Get(), frames, out, 0, 2, out, 1, 2);
}

// Returns the frames written. Fewer than asked for means the song and its release are over, and
// further calls return 0.
int MidiPlayer::Render(float* out, int frames) {
  fluid_synth_t* s = m_synth->Get();
  int made = 0;
  while (made < frames) {
    // After the last pass, held notes and reverb may ring for up to two seconds; m_releaseLeft
    // counts the frames down.
    if (m_releasing) {
      int n = int(std::min<size_t>(size_t(frames - made), m_releaseLeft));
      if (n == 0) break;
      Synthesize(out + 2 * made, n);
      m_releaseLeft -= size_t(n);
      bool quiet = fluid_synth_get_active_voice_count(s) == 0;
      // Having no active voices is not enough, as the effects can still sound, so the samples just
      // made must be nearly zero too.
      for (int i = 0; quiet && i < 2 * n; ++i) quiet = std::fabs(out[2 * made + i]) < 1e-4f;
      made += n;
      if (quiet) m_releaseLeft = 0;
      continue;
    }
    // Every event of this frame, then sound up to the next event or the end.
    while (m_next < m_eventFrames.size() && m_eventFrames[m_next] <= m_frame)
      Send(s, *m_song, m_song->events[m_next++]);
    if (m_frame >= m_loopFrames) {
      bool last = !m_forever && m_repeatsLeft == 0;
      if (last) {
        // Channel -1 addresses all channels. The notes are released rather than cut, and the
        // branch above renders their fading.
        fluid_synth_all_notes_off(s, -1);
        m_releasing = true;
        continue;
      }
      if (!m_forever) --m_repeatsLeft;
      m_frame = 0;
      m_next = 0;
      continue;
    }
    // Events up to m_frame are already sent, so at least one frame is made. From frame 1000 with
    // an event at 1300, a request for 512 makes 300 frames, sends the event and then makes up to
    // 212 more.
    size_t until = m_next < m_eventFrames.size() ? m_eventFrames[m_next] : m_loopFrames;
    int n = int(std::min<size_t>(size_t(frames - made), until - m_frame));
    Synthesize(out + 2 * made, n);
    made += n;
    m_frame += size_t(n);
  }
  return made;
}

}  // namespace kiv::platform::audio
