// DirectMusic 8: the loader reads wave and MIDI files into segments; the
// performance plays each segment play as a voice of the mixer.
#include <kiv/platform/dmusici.h>

#include "platform/audio/com_object.h"
#include "platform/audio/convert.h"
#include "platform/audio/dsound_buffer.h"
#include "platform/audio/midi_file.h"
#include "platform/audio/mixer.h"
#include "platform/audio/wav_reader.h"
#include "platform/internal/com_internal.h"
#include "platform/internal/faults_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Loads wave and MIDI files into segments and turns each play of a segment into a new voice on the
// process's mixer. Loader picks the decoder by the file's content and hands out a Segment.
// Performance opens the mixer in InitAudio, which Download and PlaySegmentEx need first, then asks
// the Segment for a voice, lists it and starts it. Voices share a gain with their Performance, so
// a volume change reaches them while they sound. They refer to the segment only by address, so
// stopping and IsPlaying work by comparing pointers.
const GUID CLSID_DirectMusicLoader = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x10, 0x01}};
const GUID CLSID_DirectMusicPerformance = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x10, 0x02}};
const GUID CLSID_DirectMusicSegment = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x10, 0x03}};
const GUID IID_IDirectMusicLoader = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x20, 0x01}};
const GUID IID_IDirectMusicLoader8 = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x20, 0x02}};
const GUID IID_IDirectMusicPerformance = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x20, 0x03}};
const GUID IID_IDirectMusicPerformance8 = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x20, 0x04}};
const GUID IID_IDirectMusicSegment = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x20, 0x05}};
const GUID IID_IDirectMusicSegment8 = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x20, 0x06}};
const GUID GUID_DirectMusicAllTypes = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x30, 0x01}};
const GUID GUID_PerfMasterVolume = {0x3E7B2A10, 0x8C41, 0x4D2A, {0xB5, 0x06, 0x71, 0x2F, 0x9E, 0x33, 0x30, 0x02}};

namespace kiv::platform::audio {
namespace {

// The attribute lets the compiler check the arguments against the format. Text beyond 1023
// characters is cut off.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "kiv audio: %s\n", line);
}

std::string Utf8(const WCHAR* w) {
  // The length -1 means zero-terminated input, so n counts the terminator too: "ab" gives n = 3,
  // and the extra zero is popped below to leave 2 characters.
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// A wave segment's sound in the mixer's format.
struct MixSound {
  std::vector<float> frames;  // stereo
  size_t count = 0;           // frames
  int rate = 0;
};

// Shared by pointer so that a voice can still read it after its Performance is gone, and atomic so
// that the audio thread needs no lock.
struct PerformanceGain {
  std::atomic<float> gain{1.0f};
};

// A play of a segment on a performance: what StopEx and IsPlaying look for.
class SegmentVoice : public Voice {
 public:
  // Starting from the current gain makes the first period play at the set volume instead of
  // gliding to it. The parameter has been moved from by then, so the value is read through m_gain,
  // which must stay declared before m_lastGain.
  SegmentVoice(std::shared_ptr<PerformanceGain> gain, const void* segment)
      : m_gain(std::move(gain)), m_segment(segment), m_lastGain(m_gain->gain.load()) {}
  const void* Segment() const { return m_segment; }
  // Turns false at the stop request itself, without waiting for a last Mix, so a stopped voice no
  // longer counts as playing.
  bool Sounding() const { return !m_ended.load() && !StopRequested(); }

 protected:
  std::shared_ptr<PerformanceGain> m_gain;
  // Compared but never dereferenced: the voice holds no reference to the segment and may outlive
  // it.
  const void* m_segment;
  float m_lastGain;
  std::atomic<bool> m_ended{false};
};

class WaveVoice final : public SegmentVoice {
 public:
  WaveVoice(std::shared_ptr<const MixSound> sound, std::shared_ptr<PerformanceGain> gain,
            const void* segment, DWORD repeats)
      : SegmentVoice(std::move(gain), segment), m_sound(std::move(sound)), m_repeatsLeft(repeats),
        m_forever(repeats == DMUS_SEG_REPEAT_INFINITE) {}

  bool Mix(float* out, int frames) override {
    const MixSound& s = *m_sound;
    float g = m_gain->gain.load(std::memory_order_relaxed);
    // A change of master volume glides over one period instead of clicking.
    float step = (g - m_lastGain) / float(frames);
    // For example, going from 1.0 to 0.5 over 500 frames changes cur by -0.001 per frame.
    // Afterwards m_lastGain is set to g itself, so rounding in the steps does not carry into the
    // next period.
    float cur = m_lastGain;
    int n = 0;
    bool alive = true;
    while (n < frames) {
      // True during the final pass. With 2 repeats the passes run with 2, 1 and 0 left, three in
      // all.
      bool last = !m_forever && m_repeatsLeft == 0;
      const size_t end = s.count;
      // An empty sound must end here: it would never advance n, and the loop would not finish.
      if (end == 0 || (m_pos >= end && last)) {
        alive = false;
        break;
      }
      // Bounded by both the period and the sound, so a short sound can wrap several times in one
      // period. An endless sound of 100 frames in a period of 480 is taken as four times 100 and
      // then 80, leaving m_pos at 80.
      size_t take = std::min(size_t(frames - n), end - m_pos);
      const float* src = s.frames.data() + m_pos * 2;
      float* dst = out + size_t(n) * 2;
      if (step == 0.0f) {
        for (size_t i = 0; i < take * 2; ++i) dst[i] += src[i] * g;
      } else {
        for (size_t i = 0; i < take; ++i, cur += step) {
          dst[2 * i] += src[2 * i] * cur;
          dst[2 * i + 1] += src[2 * i + 1] * cur;
        }
      }
      m_pos += take;
      n += int(take);
      // Checking right after the copy lets a sound that ends exactly with the period report its
      // end now, not one period later.
      if (m_pos >= end) {
        if (last) {
          alive = false;
          break;
        }
        m_pos = 0;
        if (!m_forever) --m_repeatsLeft;
      }
    }
    m_lastGain = g;
    if (!alive) m_ended.store(true);
    return alive;
  }

 private:
  std::shared_ptr<const MixSound> m_sound;
  DWORD m_repeatsLeft;
  bool m_forever;
  size_t m_pos = 0;
};

// A MIDI play, synthesized period by period on the audio thread.
class MidiVoice final : public SegmentVoice {
 public:
  MidiVoice(std::unique_ptr<MidiPlayer> player, std::shared_ptr<PerformanceGain> gain,
            const void* segment)
      : SegmentVoice(std::move(gain), segment), m_player(std::move(player)), m_tmp(4096 * 2) {}

  bool Mix(float* out, int frames) override {
    float g = m_gain->gain.load(std::memory_order_relaxed);
    float step = (g - m_lastGain) / float(frames);
    float cur = m_lastGain;
    bool alive = true;
    for (int done = 0; done < frames && alive;) {
      // The scratch buffer holds 4096 frames, so a longer period is rendered in pieces: 10000
      // frames become 4096, 4096 and 1808. The glide in cur runs on across the pieces.
      int want = std::min(frames - done, int(m_tmp.size() / 2));
      int made = m_player->Render(m_tmp.data(), want);
      float* dst = out + size_t(done) * 2;
      for (int i = 0; i < made; ++i, cur += step) {
        dst[2 * i] += m_tmp[2 * size_t(i)] * cur;
        dst[2 * i + 1] += m_tmp[2 * size_t(i) + 1] * cur;
      }
      done += made;
      // Fewer frames than asked for mean the song is over; those that were made have already been
      // mixed in.
      alive = made == want;
    }
    m_lastGain = g;
    if (!alive) m_ended.store(true);
    return alive;
  }

 private:
  std::unique_ptr<MidiPlayer> m_player;
  std::vector<float> m_tmp;
};

class Performance;

// The decoded wave or parsed song stays unchanged after construction. What varies is the repeat
// count, which is atomic, and m_sound, the wave converted to the mixer's rate, which m_mutex
// guards.
class Segment final : public ComObject<Segment, IDirectMusicSegment8, IID_IDirectMusicSegment, IID_IDirectMusicSegment8> {
 public:
  Segment(std::string name, DecodedSound wave) : m_name(std::move(name)), m_wave(std::move(wave)) {}
  Segment(std::string name, MidiSong song)
      : m_name(std::move(name)), m_isMidi(true),
        m_song(std::make_shared<const MidiSong>(std::move(song))) {}


  HRESULT GetLength(MUSIC_TIME* length) override {
    if (!length) return E_POINTER;
    // The length of a single pass in milliseconds, without repeats: 22050 frames at 44100 Hz give
    // 500. A wave with rate 0 gives 0 instead of dividing by it.
    double seconds = m_isMidi ? m_song->lengthSeconds
                              : (m_wave.rate ? double(m_wave.Frames()) / m_wave.rate : 0.0);
    *length = MUSIC_TIME(std::llround(seconds * 1000));
    return S_OK;
  }
  // NewVoice reads the count when a play begins, so a change affects later plays and not voices
  // already sounding.
  HRESULT SetRepeats(DWORD repeats) override {
    m_repeats.store(repeats);
    return S_OK;
  }
  HRESULT GetRepeats(DWORD* repeats) override {
    if (!repeats) return E_POINTER;
    *repeats = m_repeats.load();
    return S_OK;
  }
  // Defined after Performance, because its body needs that class to be complete.
  HRESULT Download(IUnknown* audioPath) override;
  HRESULT Unload(IUnknown* audioPath) override {
    if (!audioPath) return E_POINTER;
    std::lock_guard lock(m_mutex);
    m_sound.reset();  // voices playing keep their own reference
    return S_OK;
  }

  // Prepares the sound for the mixer's rate: a wave is converted (once), for
  // MIDI a synthesizer is made ready.
  HRESULT Prepare(int rate) {
    if (m_isMidi) {
      std::string why;
      HRESULT hr = PrepareSynthesizer(rate, why);
      if (hr != S_OK) Say("%s: MIDI is not played: %s", m_name.c_str(), why.c_str());
      return hr;
    }
    // Held through the conversion, so that two threads preparing the same wave do not both convert
    // it.
    std::lock_guard lock(m_mutex);
    // After Unload, or for another rate, the sound is made again from m_wave, which is kept for
    // that purpose.
    if (!m_sound || m_sound->rate != rate) {
      auto s = std::make_shared<MixSound>();
      s->rate = rate;
      s->frames = ConvertToStereo(m_wave.samples.data(), m_wave.Frames(), m_wave.channels,
                                  m_wave.rate, rate);
      s->count = s->frames.size() / 2;
      // The pointer is replaced and the old sound is not written to, so voices still playing it
      // are undisturbed.
      m_sound = std::move(s);
    }
    return S_OK;
  }

  // A new voice playing the segment once and then `repeats` times more.
  HRESULT NewVoice(int rate, std::shared_ptr<PerformanceGain> gain,
                   std::shared_ptr<SegmentVoice>& out) {
    DWORD repeats = m_repeats.load();
    if (m_isMidi) {
      std::unique_ptr<MidiPlayer> player;
      std::string why;
      HRESULT hr = MidiPlayer::Make(m_song, rate, repeats, player, why);
      if (hr != S_OK) {
        Say("%s: MIDI is not played: %s", m_name.c_str(), why.c_str());
        return hr;
      }
      out = std::make_shared<MidiVoice>(std::move(player), std::move(gain), this);
      return S_OK;
    }
    // A wave that was downloaded is already converted and this costs little; otherwise the
    // conversion happens now, during the play call.
    HRESULT hr = Prepare(rate);
    if (hr != S_OK) return hr;
    std::shared_ptr<const MixSound> sound;
    {
      std::lock_guard lock(m_mutex);
      sound = m_sound;
    }
    out = std::make_shared<WaveVoice>(std::move(sound), std::move(gain), this, repeats);
    return S_OK;
  }

 private:
  std::string m_name;
  bool m_isMidi = false;
  DecodedSound m_wave;
  std::shared_ptr<const MidiSong> m_song;
  std::atomic<DWORD> m_repeats{0};
  std::mutex m_mutex;
  std::shared_ptr<const MixSound> m_sound;
};

// Gives null for a null object or one that is not our Segment. The result carries no reference of
// its own, so it is valid only as long as the caller's object is.
Segment* OurSegment(IUnknown* object) {
  if (!object) return nullptr;
  IDirectMusicSegment8* seg = nullptr;
  if (object->QueryInterface(IID_IDirectMusicSegment8, reinterpret_cast<void**>(&seg)) != S_OK)
    return nullptr;
  seg->Release();  // the caller holds its own reference
  return dynamic_cast<Segment*>(seg);
}

class Performance final : public ComObject<Performance, IDirectMusicPerformance8, IID_IDirectMusicPerformance, IID_IDirectMusicPerformance8> {
 public:
  ~Performance() override { CloseDown(); }


  // Takes m_mutex itself, which is not recursive, so it must not be called with the lock held.
  bool Initialised() {
    std::lock_guard lock(m_mutex);
    return m_inited;
  }
  int Rate() const { return m_rate; }

  HRESULT InitAudio(IDirectMusic** directMusic, IDirectSound** directSound, HWND, DWORD pathType,
                    DWORD, DWORD, DMUS_AUDIOPARAMS*) override {
    // When a fault is waiting under this name, its code becomes the result before any state
    // changes. The other calls that ask TakeFault do likewise.
    if (auto fault = kiv::platform::TakeFault("InitAudio")) return *fault;
    if (directMusic) return E_NOTIMPL;
    if (pathType != 0 && pathType != DMUS_APATH_SHARED_STEREOPLUSREVERB &&
        (pathType < DMUS_APATH_DYNAMIC_3D || pathType > DMUS_APATH_DYNAMIC_STEREO))
      return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    if (m_inited) return DMUS_E_ALREADY_INITED;
    m_rate = Mixer::Instance().Open().rate;
    m_inited = true;
    if (directSound) *directSound = NewDirectSound();
    return S_OK;
  }

  HRESULT PlaySegmentEx(IUnknown* source, WCHAR*, IUnknown*, DWORD flags, LONGLONG startTime,
                        IDirectMusicSegmentState** state, IUnknown*, IUnknown*) override {
    // Cleared before the first check, so that each failing return leaves the caller a null
    // pointer.
    if (state) *state = nullptr;
    if (auto fault = kiv::platform::TakeFault("PlaySegmentEx")) return *fault;
    if (!source) return E_POINTER;
    if (!Initialised()) return DMUS_E_NOT_INIT;
    Segment* seg = OurSegment(source);
    if (!seg) return E_INVALIDARG;
    // Only immediate plays without a state object are supported.
    if (startTime != 0 || state) return E_NOTIMPL;
    std::shared_ptr<SegmentVoice> voice;
    // Made before the lock is taken, since converting a wave can take long and would hold up
    // StopEx and IsPlaying.
    HRESULT hr = seg->NewVoice(m_rate, m_gain, voice);
    if (hr != S_OK) return hr;
    {
      std::lock_guard lock(m_mutex);
      std::erase_if(m_voices, [](const std::shared_ptr<SegmentVoice>& v) { return !v->Sounding(); });
      // A primary play replaces the previous primary one; a secondary play sounds beside whatever
      // is playing and leaves m_primary alone.
      if (!(flags & DMUS_SEGF_SECONDARY)) {
        if (auto old = m_primary.lock()) old->RequestStop();
        m_primary = voice;
      }
      m_voices.push_back(voice);
    }
    // The voice is listed before it starts, so it never sounds while StopEx cannot find it.
    Mixer::Instance().Start(voice);
    return S_OK;
  }

  HRESULT StopEx(IUnknown* object, LONGLONG, DWORD) override {
    if (auto fault = kiv::platform::TakeFault("StopEx")) return *fault;
    if (!object) return StopVoices(nullptr);
    Segment* seg = OurSegment(object);
    if (!seg) return E_INVALIDARG;
    return StopVoices(seg);
  }

  HRESULT Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState*, MUSIC_TIME, DWORD) override {
    if (!segment) return StopVoices(nullptr);
    Segment* seg = OurSegment(segment);
    if (!seg) return E_INVALIDARG;
    return StopVoices(seg);
  }

  HRESULT IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState*) override {
    if (!segment) return E_POINTER;
    // A foreign object gives null here, which matches no voice since each carries a real segment;
    // the answer is then S_FALSE.
    Segment* seg = OurSegment(segment);
    std::lock_guard lock(m_mutex);
    for (auto& v : m_voices)
      if (v->Segment() == seg && v->Sounding()) return S_OK;
    return S_FALSE;
  }

  HRESULT SetGlobalParam(REFGUID type, void* param, DWORD size) override {
    if (auto fault = kiv::platform::TakeFault("SetGlobalParam")) return *fault;
    if (!param) return E_POINTER;
    if (type != GUID_PerfMasterVolume) return DMUS_E_TYPE_UNSUPPORTED;
    if (size != sizeof(LONG)) return E_INVALIDARG;
    LONG v;
    std::memcpy(&v, param, sizeof v);
    // Values out of range are limited, not refused, and GetGlobalParam then returns the limited
    // value.
    v = std::clamp<LONG>(v, DMUS_VOLUME_MIN, DMUS_VOLUME_MAX);
    std::lock_guard lock(m_mutex);
    m_volume = v;
    // Voices pick this up in their next Mix and glide to it.
    m_gain->gain.store(GainFromHundredthsDb(v, DMUS_VOLUME_MIN));
    return S_OK;
  }

  HRESULT GetGlobalParam(REFGUID type, void* param, DWORD size) override {
    if (!param) return E_POINTER;
    if (type != GUID_PerfMasterVolume) return DMUS_E_TYPE_UNSUPPORTED;
    if (size != sizeof(LONG)) return E_INVALIDARG;
    std::lock_guard lock(m_mutex);
    std::memcpy(param, &m_volume, sizeof m_volume);
    return S_OK;
  }

  HRESULT CloseDown() override {
    // StopVoices locks m_mutex itself, so it has to run before the lock below. Volume and gain are
    // left as they are and still hold after another InitAudio.
    StopVoices(nullptr);
    std::lock_guard lock(m_mutex);
    m_voices.clear();
    m_inited = false;
    return S_OK;
  }

 private:
  HRESULT StopVoices(const Segment* seg) {
    std::lock_guard lock(m_mutex);
    for (auto& v : m_voices)
      if (!seg || v->Segment() == seg) v->RequestStop();
    // Voices just asked to stop no longer count as sounding, so they leave the list here together
    // with those that ended by themselves.
    std::erase_if(m_voices, [](const std::shared_ptr<SegmentVoice>& v) { return !v->Sounding(); });
    return S_OK;
  }

  std::mutex m_mutex;
  bool m_inited = false;
  int m_rate = 48000;
  LONG m_volume = 0;
  std::shared_ptr<PerformanceGain> m_gain = std::make_shared<PerformanceGain>();
  std::vector<std::shared_ptr<SegmentVoice>> m_voices;
  // Weak, so that it does not keep a finished voice alive; lock() gives null once the voice is
  // gone.
  std::weak_ptr<SegmentVoice> m_primary;
};

HRESULT Segment::Download(IUnknown* audioPath) {
  if (auto fault = kiv::platform::TakeFault("Download")) return *fault;
  if (!audioPath) return E_POINTER;
  // The audio path expected here is the performance itself. It is needed for its rate, which
  // decides what the wave is converted to.
  IDirectMusicPerformance8* p = nullptr;
  if (audioPath->QueryInterface(IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&p)) != S_OK)
    return E_INVALIDARG;
  p->Release();
  auto* perf = dynamic_cast<Performance*>(p);
  if (!perf) return E_INVALIDARG;
  if (!perf->Initialised()) return DMUS_E_NOT_INIT;
  return Prepare(perf->Rate());
}

// Files larger than this are not read into memory.
constexpr std::uintmax_t kMaxFileBytes = 1u << 30;

class Loader final : public ComObject<Loader, IDirectMusicLoader8, IID_IDirectMusicLoader, IID_IDirectMusicLoader8> {
 public:

  HRESULT SetSearchDirectory(REFGUID, WCHAR* path, BOOL) override {
    if (auto fault = kiv::platform::TakeFault("SetSearchDirectory")) return *fault;
    if (!path) return E_POINTER;
    std::string dir = Slashes(Utf8(path));
    std::error_code ec;
    // An empty path is accepted and clears the directory, after which relative names resolve
    // against the process's working directory.
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) return DMUS_E_LOADER_BADPATH;
    std::lock_guard lock(m_mutex);
    m_dir = dir;
    return S_OK;
  }

  HRESULT LoadObjectFromFile(REFGUID objectClass, REFIID iid, WCHAR* filePath,
                             void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (auto fault = kiv::platform::TakeFault("LoadObjectFromFile")) return *fault;
    if (!filePath) return E_POINTER;
    if (objectClass != CLSID_DirectMusicSegment) return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    std::string name = Slashes(Utf8(filePath));
    std::filesystem::path path(name);
    {
      // The lock covers only the use of m_dir, so reading and decoding a large file does not block
      // other calls. An absolute path ignores the search directory.
      std::lock_guard lock(m_mutex);
      if (path.is_relative() && !m_dir.empty()) path = std::filesystem::path(m_dir) / path;
    }
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadAll(path, bytes);
    if (hr != S_OK) return hr;
    Segment* seg = nullptr;
    std::string why;
    // The content decides the format; the file name's extension plays no part.
    if (LooksLikeWave(bytes.data(), bytes.size())) {
      DecodedSound wave;
      hr = DecodeWave(bytes.data(), bytes.size(), wave, why);
      if (hr == S_OK) seg = new Segment(name, std::move(wave));
    } else if (LooksLikeMidi(bytes.data(), bytes.size())) {
      MidiSong song;
      hr = ParseMidi(bytes.data(), bytes.size(), song, why);
      if (hr == S_OK) {
        // Checked at load time, so a MIDI file that cannot be played fails here and not at its
        // first play.
        hr = CheckSynthesizer(why);
        if (hr != S_OK) why = "MIDI is not played: " + why;
      }
      if (hr == S_OK) seg = new Segment(name, std::move(song));
    } else {
      hr = DMUS_E_LOADER_FORMATNOTSUPPORTED;
      why = "neither a wave nor a Standard MIDI file";
    }
    if (!seg) {
      Say("%s: %s", name.c_str(), why.c_str());
      return hr;
    }
    // A new segment starts with one reference. A successful query makes it two and Release brings
    // it back to one, the caller's. If iid is not supported, Release drops the count to zero and
    // deletes the segment.
    hr = seg->QueryInterface(iid, object);
    seg->Release();
    return hr;
  }

 private:
  static std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
  }

  static HRESULT ReadAll(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::error_code ec;
    // Rules out directories and other special files before opening, since opening a directory as a
    // stream can succeed on some systems.
    if (!std::filesystem::is_regular_file(path, ec)) return DMUS_E_LOADER_FAILEDOPEN;
    std::ifstream in(path, std::ios::binary);
    if (!in) return DMUS_E_LOADER_FAILEDOPEN;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return DMUS_E_LOADER_FAILEDOPEN;
    if (size > kMaxFileBytes) return DMUS_E_LOADER_FORMATNOTSUPPORTED;
    bytes.resize(size_t(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    if (!in && !in.eof()) return DMUS_E_LOADER_FAILEDOPEN;
    // If the file shrank after its size was taken, the read stops at the end of file and only the
    // bytes really read are kept.
    bytes.resize(size_t(in.gcount()));
    return S_OK;
  }

  std::mutex m_mutex;
  std::string m_dir;
};

// The new object's count starts at one, and that reference passes to the caller.
HRESULT MakeLoader(IUnknown** out) {
  *out = static_cast<IDirectMusicLoader8*>(new Loader());
  return S_OK;
}
HRESULT MakePerformance(IUnknown** out) {
  *out = static_cast<IDirectMusicPerformance8*>(new Performance());
  return S_OK;
}

// The lambda runs during static initialization and registers both classes; the bool exists only to
// give it a place to run. Segments are not registered, since they come from the loader.
[[maybe_unused]] const bool g_registered = [] {
  RegisterComClass(CLSID_DirectMusicLoader, MakeLoader, "DirectMusicLoader");
  RegisterComClass(CLSID_DirectMusicPerformance, MakePerformance, "DirectMusicPerformance");
  return true;
}();

}  // namespace
}  // namespace kiv::platform::audio
