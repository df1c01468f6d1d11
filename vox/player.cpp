// The Vox object: a Stream decoded by a thread of its own into a looping
// DirectSound buffer of half a second, a little ahead of the play cursor.
#include <kiv/platform/dsound.h>
#include <kiv/platform/vox.h>

#include "stream.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace kiv::vox {
namespace {

// How often the thread looks at the cursor: often during a fade, so that its
// steps stay below one mixer period; otherwise a tenth of the ring.
constexpr int kFadeTickMs = 4;
constexpr int kTickMs = 50;

// Linear amplitude to the buffer's hundredths of a decibel.
LONG HundredthsDb(float volume) {
  if (volume <= 0.00001f) return DSBVOLUME_MIN;
  double db = 2000.0 * std::log10(double(volume));
  return LONG(std::lround(std::max(double(DSBVOLUME_MIN), std::min(0.0, db))));
}

bool ValidVolume(float v) { return v >= 0.0f && v <= 1.0f; }  // false for NaN too

class Player final : public Vox {
 public:
  Player() : m_thread([this] { Run(); }) {}

  VOXBOOL Load(const char* fileName) override {
    std::lock_guard lock(m_mutex);
    Close();
    std::unique_ptr<Stream> s = Stream::Open(fileName);
    if (!s) return VOX_FALSE;
    if (!m_ds && DirectSoundCreate8(nullptr, &m_ds, nullptr) != DS_OK) return VOX_FALSE;
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = 2;
    f.nSamplesPerSec = DWORD(s->Rate());
    f.wBitsPerSample = 32;
    f.nBlockAlign = 8;
    f.nAvgBytesPerSec = f.nSamplesPerSec * 8;
    m_ringFrames = std::max<DWORD>(DWORD(s->Rate() / 2), 1024);
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    d.dwBufferBytes = m_ringFrames * 8;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    if (m_ds->CreateSoundBuffer(&d, &b, nullptr) != DS_OK || !b) return VOX_FALSE;
    m_buffer = b;
    m_stream = std::move(s);
    m_stream->SetLoops(m_loops);
    m_state = State::Stopped;
    m_fading = false;
    m_buffer->SetVolume(HundredthsDb(m_volume));
    return VOX_TRUE;
  }

  VOXBOOL Play() override {
    std::lock_guard lock(m_mutex);
    if (!m_buffer) return VOX_FALSE;
    if (m_state == State::Playing) return VOX_TRUE;
    if (m_state == State::Stopped) {
      // From the beginning, on an empty ring.
      if (m_started && !m_stream->Rewind()) return VOX_FALSE;
      m_stream->SetLoops(m_loops);
      m_started = true;
      m_buffer->SetCurrentPosition(0);
      m_cursor = 0;
      m_played = m_written = 0;
      m_endAt = -1;
      if (m_fading) m_fadeStart = 0;  // a fade asked for before Play starts with it
      // A first slice now, so that the sound starts with the next period;
      // the thread fills the rest at once.
      Write(uint64_t(m_stream->Rate() / 20));
    }
    if (m_buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) return VOX_FALSE;
    m_state = State::Playing;
    m_wake.notify_all();
    return VOX_TRUE;
  }

  VOXBOOL Pause() override {
    std::lock_guard lock(m_mutex);
    if (!m_buffer) return VOX_FALSE;
    if (m_state != State::Playing) return VOX_TRUE;
    m_buffer->Stop();
    Advance();  // the cursor where the mixer stopped
    m_state = State::Paused;
    return VOX_TRUE;
  }

  VOXBOOL Release() override {
    std::lock_guard lock(m_mutex);
    Close();
    return VOX_TRUE;
  }

  VOXBOOL SetLoop(int count) override {
    std::lock_guard lock(m_mutex);
    m_loops = count;
    if (m_stream) m_stream->SetLoops(count);
    return VOX_TRUE;
  }

  VOXBOOL IsPlaying() override {
    std::lock_guard lock(m_mutex);
    return m_state == State::Playing ? VOX_TRUE : VOX_FALSE;
  }

  VOXBOOL SetVolume(float volume) override {
    if (!ValidVolume(volume)) return VOX_FALSE;
    std::lock_guard lock(m_mutex);
    m_fading = false;
    Apply(volume);
    return VOX_TRUE;
  }

  float GetVolume() override {
    std::lock_guard lock(m_mutex);
    return m_volume;
  }

  VOXBOOL Fade(float from, float to, int timeMs) override {
    if (!ValidVolume(from) || !ValidVolume(to) || timeMs < 0) return VOX_FALSE;
    std::lock_guard lock(m_mutex);
    if (timeMs == 0 || !m_stream) {
      m_fading = false;
      Apply(to);
      return VOX_TRUE;
    }
    if (m_state == State::Playing) Advance();
    m_fadeFrom = from;
    m_fadeTo = to;
    m_fadeStart = m_played;
    m_fadeFrames = uint64_t(timeMs) * uint64_t(m_stream->Rate()) / 1000;
    if (m_fadeFrames == 0) m_fadeFrames = 1;
    m_fading = true;
    Apply(from);
    m_wake.notify_all();  // to the fade's tick
    return VOX_TRUE;
  }

  void Destroy() override {
    {
      std::lock_guard lock(m_mutex);
      m_quit = true;
      Close();
    }
    m_wake.notify_all();
    m_thread.join();
    if (m_ds) m_ds->Release();
    delete this;
  }

 private:
  enum class State { Stopped, Playing, Paused };

  void Close() {
    if (m_buffer) {
      m_buffer->Stop();
      m_buffer->Release();
      m_buffer = nullptr;
    }
    m_stream.reset();
    m_state = State::Stopped;
    m_started = false;
    m_fading = false;
  }

  void Apply(float volume) {
    m_volume = volume;
    if (m_buffer) m_buffer->SetVolume(HundredthsDb(volume));
  }

  // Counts the frames the mixer has read since the last look.
  DWORD Advance() {
    DWORD play = 0, write = 0;
    m_buffer->GetCurrentPosition(&play, &write);
    DWORD cur = play / 8;
    m_played += (cur + m_ringFrames - m_cursor) % m_ringFrames;
    m_cursor = cur;
    return ((write / 8) + m_ringFrames - cur) % m_ringFrames;
  }

  // Decodes until `ahead` frames past the play cursor are written (never
  // into the period the mixer is reading); silence after the last pass.
  void Write(uint64_t ahead) {
    if (m_played > m_written) m_written = m_played;  // the thread fell behind
    uint64_t target = std::min(m_played + ahead, m_played + m_ringFrames - m_guard);
    while (m_written < target) {
      DWORD at = DWORD(m_written % m_ringFrames);
      DWORD n = DWORD(std::min<uint64_t>(target - m_written, m_ringFrames - at));
      void* p1 = nullptr;
      DWORD b1 = 0;
      if (m_buffer->Lock(at * 8, n * 8, &p1, &b1, nullptr, nullptr, 0) != DS_OK) return;
      float* out = static_cast<float*>(p1);
      int made = m_stream->Ended() ? 0 : m_stream->Read(out, int(n));
      if (DWORD(made) < n) {
        std::memset(out + size_t(made) * 2, 0, size_t(n - DWORD(made)) * 8);
        if (m_endAt < 0) m_endAt = int64_t(m_written) + made;
      }
      m_buffer->Unlock(p1, b1, nullptr, 0);
      m_written += n;
    }
  }

  void Tick() {
    DWORD lead = Advance();
    m_guard = lead + 1;
    if (m_endAt >= 0 && m_played >= uint64_t(m_endAt)) {
      m_buffer->Stop();
      m_state = State::Stopped;
      return;
    }
    if (m_fading) {
      // The mixer glides to a new gain over its next period: aim at the
      // fade's value at that period's end.
      uint64_t at = m_played + lead;
      double t = at <= m_fadeStart ? 0.0 : double(at - m_fadeStart) / double(m_fadeFrames);
      if (t >= 1.0) {
        m_fading = false;
        Apply(m_fadeTo);
      } else {
        Apply(float(m_fadeFrom + (m_fadeTo - m_fadeFrom) * t));
      }
    }
    Write(m_ringFrames);
  }

  void Run() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
      if (m_state == State::Playing) {
        Tick();
        m_wake.wait_for(lock, std::chrono::milliseconds(m_fading ? kFadeTickMs : kTickMs));
      } else {
        m_wake.wait(lock);  // until Play or Destroy
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_quit = false;
  IDirectSound8* m_ds = nullptr;
  IDirectSoundBuffer* m_buffer = nullptr;
  std::unique_ptr<Stream> m_stream;
  State m_state = State::Stopped;
  bool m_started = false;  // the stream has been played from (needs a rewind)
  int m_loops = 0;
  DWORD m_ringFrames = 1024;
  DWORD m_cursor = 0;       // play cursor at the last look, in frames
  DWORD m_guard = 1024;     // frames before the play cursor never written
  uint64_t m_played = 0;    // frames the mixer has read since Play
  uint64_t m_written = 0;   // frames written since Play
  int64_t m_endAt = -1;     // m_written where the last pass ended
  float m_volume = 1.0f;
  bool m_fading = false;
  float m_fadeFrom = 0, m_fadeTo = 0;
  uint64_t m_fadeStart = 0, m_fadeFrames = 1;
  std::thread m_thread;  // last: it starts once everything above is set
};

}  // namespace
}  // namespace kiv::vox

extern "C" __attribute__((visibility("default"))) Vox* CreateVox() {
  return new (std::nothrow) kiv::vox::Player();
}
