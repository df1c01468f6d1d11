// DirectSound 8 secondary buffers as voices of the mixer.
#include <kiv/platform/dsound.h>

#include "platform/audio/com_object.h"
#include "platform/audio/convert.h"
#include "platform/audio/dsound_buffer.h"
#include "platform/audio/mixer.h"
#include "platform/internal/faults_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

// Plays DirectSound buffers through the software mixer. DirectSoundCreate8 makes a DirectSound,
// which opens the mixer and checks a buffer's description before building its BufferState. The
// Buffer handed to the caller and the BufferVoice run by the audio thread share that state. Play
// raises the epoch and queues a new voice, whose Mix reads the bytes, resamples them when the
// rates differ, applies the gains and publishes the play cursor. Stops, seeks, gains and rates
// reach the voice as atomics that it picks up at its next period.
const GUID IID_IDirectSound = {0x6C1A0E01, 0x52B3, 0x4F1E, {0x9A, 0x31, 0x0B, 0x6E, 0x5D, 0x21, 0x44, 0x01}};
const GUID IID_IDirectSound8 = {0x6C1A0E02, 0x52B3, 0x4F1E, {0x9A, 0x31, 0x0B, 0x6E, 0x5D, 0x21, 0x44, 0x02}};
const GUID IID_IDirectSoundBuffer = {0x6C1A0E03, 0x52B3, 0x4F1E, {0x9A, 0x31, 0x0B, 0x6E, 0x5D, 0x21, 0x44, 0x03}};
const GUID IID_IDirectSoundBuffer8 = {0x6C1A0E04, 0x52B3, 0x4F1E, {0x9A, 0x31, 0x0B, 0x6E, 0x5D, 0x21, 0x44, 0x04}};
const GUID DSDEVID_DefaultPlayback = {0x6C1A0E05, 0x52B3, 0x4F1E, {0x9A, 0x31, 0x0B, 0x6E, 0x5D, 0x21, 0x44, 0x05}};

namespace kiv::platform::audio {
namespace {

// CreateSoundBuffer refuses a description with a flag outside this set, so a new capability has to
// be added here as well as implemented.
constexpr DWORD kAcceptedFlags = DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                                 DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                 DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS |
                                 DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER;

// What a buffer and its voices share. The game thread writes the sound and
// the controls; the voice on the audio thread reads them and publishes the
// play cursor.
struct BufferState {
  WAVEFORMATEX format{};
  DWORD flags = 0;
  DWORD size = 0;
  std::unique_ptr<uint8_t[]> data;
  int outRate = 48000;
  int outPeriod = 512;

  std::atomic<bool> playing{false};
  std::atomic<bool> looping{false};
  std::atomic<uint32_t> epoch{0};  // one per Play from stopped
  std::atomic<DWORD> playPos{0};
  std::atomic<uint32_t> seekGen{0};
  std::atomic<DWORD> seekPos{0};
  std::atomic<float> gainLeft{1.0f};
  std::atomic<float> gainRight{1.0f};
  std::atomic<DWORD> frequency{0};
  std::atomic<uint32_t> writes{0};  // Unlock publishes the bytes written before it

  // Game thread only (under the buffer's mutex).
  LONG volume = 0;
  LONG pan = 0;

  // Pan only attenuates the far side; the near side keeps the plain volume. With volume -600 and
  // pan 1000 the left gain is -6 dB and -10 dB multiplied, -16 dB in all, while the right stays at
  // -6 dB.
  void UpdateGains() {
    float v = GainFromHundredthsDb(volume, DSBVOLUME_MIN);
    float left = pan > 0 ? GainFromHundredthsDb(-pan, DSBVOLUME_MIN) : 1.0f;
    float right = pan < 0 ? GainFromHundredthsDb(pan, DSBVOLUME_MIN) : 1.0f;
    gainLeft.store(v * left);
    gainRight.store(v * right);
  }
};

// One run of a buffer, from a Play to its stop or end. It is never restarted: a later Play makes
// another voice with a higher epoch, and this one drops out when it sees that.
class BufferVoice final : public Voice {
 public:
  BufferVoice(std::shared_ptr<BufferState> st, uint32_t epoch)
      : m_st(std::move(st)), m_epoch(epoch), m_seekGen(m_st->seekGen.load()),
        m_pos(m_st->playPos.load()) {
    // Starting at the current gains, not at zero, keeps the first period from fading in.
    m_gainLeft = m_st->gainLeft.load();
    m_gainRight = m_st->gainRight.load();
  }

  bool Mix(float* out, int frames) override {
    BufferState& st = *m_st;
    if (!Current()) return false;
    // Pairs with the release in Unlock: once this load sees a count, the bytes written before that
    // Unlock are visible to the reads below.
    st.writes.load(std::memory_order_acquire);
    uint32_t gen = st.seekGen.load(std::memory_order_acquire);
    // Several seeks within one period collapse into the last, since only the generation is
    // compared. Clearing m_ended and m_flushed lets a voice that had run out of data read again,
    // and Clear drops input from before the jump.
    if (gen != m_seekGen) {
      m_seekGen = gen;
      m_pos = st.seekPos.load();
      m_ended = false;
      m_flushed = false;
      if (m_resampler) m_resampler->Clear();
    }
    DWORD freq = st.frequency.load();
    // m_freq begins at 0, which no valid buffer frequency equals, so the first period also comes
    // through here and decides whether a resampler is needed.
    if (freq != m_freq) {
      m_freq = freq;
      m_resampler.reset();
      if (int(freq) != st.outRate) m_resampler = std::make_unique<StereoResampler>(int(freq), st.outRate);
    }
    m_tmp.resize(size_t(frames) * 2);
    int made = m_resampler ? Resampled(m_tmp.data(), frames) : Read(m_tmp.data(), frames);
    float gl = st.gainLeft.load(), gr = st.gainRight.load();
    // Volume and pan changes glide over one period instead of clicking.
    float dl = (gl - m_gainLeft) / float(frames), dr = (gr - m_gainRight) / float(frames);
    // The step is taken over the whole period even when fewer frames were made. From gain 1.0 to
    // 0.5 over 512 frames it is about -0.00098 a frame, so the last frame is just above 0.5 and
    // the next period starts at exactly 0.5.
    for (int i = 0; i < made; ++i) {
      float l = m_gainLeft + dl * float(i), r = m_gainRight + dr * float(i);
      out[2 * i] += m_tmp[2 * i] * l;
      out[2 * i + 1] += m_tmp[2 * i + 1] * r;
    }
    m_gainLeft = gl;
    m_gainRight = gr;
    // Looked at again because Stop or a new Play may have come during the mixing; a voice seen to
    // be outdated here leaves the cursor alone.
    if (!Current()) return false;
    if (made < frames) {  // played to its end
      uint32_t e = m_epoch;
      st.playPos.store(0);
      bool expected = true;
      // The playing flag belongs to the newest epoch, so a voice that has been replaced must not
      // clear it.
      if (st.epoch.load() == e) st.playing.compare_exchange_strong(expected, false);
      return false;
    }
    st.playPos.store(m_pos);
    return true;
  }

 private:
  bool Current() const {
    return m_st->playing.load(std::memory_order_acquire) && m_st->epoch.load() == m_epoch;
  }

  // Source frames as float stereo, following the ring (or stopping at its end).
  int Read(float* dst, int frames) {
    BufferState& st = *m_st;
    const int block = st.format.nBlockAlign;
    const int ch = st.format.nChannels;
    const int bits = st.format.wBitsPerSample;
    const bool isFloat = st.format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    int made = 0;
    // Goes round once for each stretch up to the end of the ring. With 4000 bytes of 4-byte
    // frames, m_pos at 3600 and 256 frames wanted, the first pass gives 100 frames, the second
    // wraps and gives 156, and m_pos ends at 624.
    while (made < frames && !m_ended) {
      if (m_pos >= st.size) {
        // Looping is consulted only at the end of the data, so a change made by Play during a pass
        // takes effect when that pass runs out.
        if (!st.looping.load()) {
          m_ended = true;
          break;
        }
        m_pos = 0;
      }
      int n = int(std::min<DWORD>(DWORD(frames - made), (st.size - m_pos) / block));
      // Less than a whole frame is left. Moving to the end makes the next pass wrap or finish;
      // without it the loop would spin here.
      if (n == 0) {
        m_pos = st.size;
        continue;
      }
      const uint8_t* p = st.data.get() + m_pos;
      for (int i = 0; i < n; ++i, p += block) {
        float s[2] = {0.0f, 0.0f};
        for (int c = 0; c < ch; ++c) {
          if (isFloat) {
            std::memcpy(&s[c], p + 4 * c, 4);
          } else if (bits == 8) {
            // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes about
            // 0.992.
            s[c] = float(int(p[c]) - 128) / 128.0f;
          } else {
            int16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            s[c] = float(v) / 32768.0f;
          }
        }
        dst[2 * (made + i)] = s[0];
        // Mono goes to both sides, so everything after this point handles stereo only.
        dst[2 * (made + i) + 1] = ch > 1 ? s[1] : s[0];
      }
      made += n;
      m_pos += DWORD(n * block);
    }
    return made;
  }

  int Resampled(float* dst, int frames) {
    float chunk[256 * 2];
    // Read gives fewer than 256 frames only once the sound has ended. If the end falls exactly on
    // a chunk, the next Read returns 0 and the flush happens then. After the flush Get may return
    // fewer frames than asked, which Mix takes as the end.
    while (m_resampler->AvailableFrames() < frames && !m_flushed) {
      int n = Read(chunk, 256);
      m_resampler->Put(chunk, n);
      if (n < 256 && m_ended) {
        m_resampler->Flush();
        m_flushed = true;
      }
    }
    return m_resampler->Get(dst, frames);
  }

  // Shared ownership keeps the sample memory alive while the audio thread is mixing, even if the
  // Buffer has already been released.
  std::shared_ptr<BufferState> m_st;
  uint32_t m_epoch;
  uint32_t m_seekGen;
  DWORD m_pos;
  DWORD m_freq = 0;
  bool m_ended = false;
  bool m_flushed = false;
  float m_gainLeft, m_gainRight;
  std::unique_ptr<StereoResampler> m_resampler;
  std::vector<float> m_tmp;
};

bool ValidFormat(const WAVEFORMATEX& f) {
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  if (f.wFormatTag == WAVE_FORMAT_PCM) {
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  } else if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f.wBitsPerSample != 32) return false;
  } else {
    return false;
  }
  // Read steps by nBlockAlign but finds channels by sample size, so the two must agree: 2 channels
  // of 16 bits need exactly 4. This also rules out a zero block, by which other code divides.
  return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// The caller's side of a buffer. m_mutex orders game threads among themselves; the audio thread
// never takes it and sees only the atomics and the sample bytes.
class Buffer final
    : public ComObject<Buffer, IDirectSoundBuffer8, IID_IDirectSoundBuffer, IID_IDirectSoundBuffer8> {
 public:
  explicit Buffer(std::shared_ptr<BufferState> st) : m_st(std::move(st)) {}
  ~Buffer() { m_st->playing.store(false); }  // the last reference silences the buffer

  HRESULT GetCaps(LPDSBCAPS caps) override {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    // Mixing is done in software whatever location was asked for, so the caps report that.
    caps->dwFlags = (m_st->flags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = m_st->size;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }

  HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    DWORD p = m_st->playPos.load();
    if (play) *play = p;
    if (write) {
      if (!m_st->playing.load()) {
        *write = p;
      } else {
        // One output period ahead, in this buffer's bytes.
        DWORD freq = m_st->frequency.load();
        // At 22050 Hz into 48000 Hz with periods of 512, this is 235 + 1 = 236 frames, or 944
        // bytes of 16-bit stereo. The added one rounds up past the fraction.
        uint64_t lead = uint64_t(m_st->outPeriod) * freq / DWORD(m_st->outRate) + 1;
        uint64_t bytes = lead * m_st->format.nBlockAlign;
        *write = DWORD((p + bytes) % m_st->size);
      }
    }
    return DS_OK;
  }

  HRESULT GetFormat(LPWAVEFORMATEX format, DWORD allocated, LPDWORD written) override {
    if (!format && !written) return DSERR_INVALIDPARAM;
    if (!format) {
      *written = sizeof(WAVEFORMATEX);
      return DS_OK;
    }
    DWORD n = std::min<DWORD>(allocated, sizeof(WAVEFORMATEX));
    WAVEFORMATEX f = m_st->format;
    // Only the plain structure is kept, so no extra format bytes are announced.
    f.cbSize = 0;
    std::memcpy(format, &f, n);
    if (written) *written = n;
    return DS_OK;
  }

  HRESULT GetVolume(LPLONG volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(m_st->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(m_mutex);
    *volume = m_st->volume;
    return DS_OK;
  }
  HRESULT GetPan(LPLONG pan) override {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!(m_st->flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(m_mutex);
    *pan = m_st->pan;
    return DS_OK;
  }
  HRESULT GetFrequency(LPDWORD frequency) override {
    if (!frequency) return DSERR_INVALIDPARAM;
    if (!(m_st->flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    *frequency = m_st->frequency.load();
    return DS_OK;
  }
  HRESULT GetStatus(LPDWORD status) override {
    if (!status) return DSERR_INVALIDPARAM;
    *status = 0;
    if (m_st->playing.load()) {
      *status |= DSBSTATUS_PLAYING;
      if (m_st->looping.load()) *status |= DSBSTATUS_LOOPING;
    }
    return DS_OK;
  }

  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD b1, LPVOID* p2, LPDWORD b2,
               DWORD flags) override {
    if (!p1 || !b1) return DSERR_INVALIDPARAM;
    const DWORD size = m_st->size;
    // The write cursor replaces the caller's offset before the range check below, which then tests
    // the values really used.
    if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // A range past the end is split in two. For 400 bytes at offset 800 of 1000, the first part is
    // 200 bytes at 800 and the second 200 bytes from the start.
    DWORD first = std::min(bytes, size - offset);
    *p1 = m_st->data.get() + offset;
    *b1 = first;
    if (p2) *p2 = bytes > first ? m_st->data.get() : nullptr;
    if (b2) *b2 = p2 && bytes > first ? bytes - first : 0;
    return DS_OK;
  }

  HRESULT Unlock(LPVOID p1, DWORD b1, LPVOID p2, DWORD b2) override {
    // Both parts must lie within the sample memory; a null second part is accepted, as Lock gives
    // one when nothing wraps.
    if (!Inside(p1, b1) || (p2 && !Inside(p2, b2))) return DSERR_INVALIDPARAM;
    m_st->writes.fetch_add(1, std::memory_order_release);
    return DS_OK;
  }

  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
    if (reserved != 0) return DSERR_INVALIDPARAM;
    if (priority != 0 && !(m_st->flags & DSBCAPS_LOCDEFER)) return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_mutex);
    m_st->looping.store((flags & DSBPLAY_LOOPING) != 0);
    // On a buffer already playing, Play changes just the looping flag; the position stays and no
    // second voice starts.
    if (m_st->playing.load()) return DS_OK;
    // The epoch must rise before playing is set. Otherwise a voice left from before a Stop could
    // see playing true with its own epoch still current and sound along with the new one. Both
    // must be set before Start, or the new voice's first Mix would end it.
    uint32_t epoch = m_st->epoch.fetch_add(1) + 1;
    m_st->playing.store(true);
    Mixer::Instance().Start(std::make_shared<BufferVoice>(m_st, epoch));
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD pos) override {
    if (pos >= m_st->size) return DSERR_INVALIDPARAM;
    // Rounded down to a whole frame, so 1003 with 4-byte frames becomes 1000; from the middle of a
    // frame the channels and sample bytes would be read out of step.
    pos -= pos % m_st->format.nBlockAlign;
    std::lock_guard lock(m_mutex);
    // The position is stored before the generation is raised, so a voice that sees the new
    // generation also sees its position. playPos is set too, for GetCurrentPosition and for a Play
    // from stopped, which begins there.
    m_st->seekPos.store(pos);
    m_st->playPos.store(pos);
    m_st->seekGen.fetch_add(1, std::memory_order_release);
    return DS_OK;
  }

  HRESULT SetVolume(LONG volume) override {
    if (!(m_st->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_mutex);
    m_st->volume = volume;
    m_st->UpdateGains();
    return DS_OK;
  }
  HRESULT SetPan(LONG pan) override {
    if (!(m_st->flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_mutex);
    m_st->pan = pan;
    m_st->UpdateGains();
    return DS_OK;
  }
  HRESULT SetFrequency(DWORD frequency) override {
    if (!(m_st->flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    // Replaced before the range check, which would refuse the special value itself.
    if (frequency == DSBFREQUENCY_ORIGINAL) frequency = m_st->format.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    m_st->frequency.store(frequency);
    return DS_OK;
  }

  HRESULT Stop() override {
    std::lock_guard lock(m_mutex);
    // The cursor is not reset, so a later Play goes on from where the sound stopped.
    m_st->playing.store(false);
    return DS_OK;
  }

  HRESULT Restore() override { return DS_OK; }

 private:
  bool Inside(const void* p, DWORD n) const {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    const uint8_t* begin = m_st->data.get();
    // n is compared with the size first, so the subtraction cannot wrap below zero.
    return b && b >= begin && n <= m_st->size && b - begin <= ptrdiff_t(m_st->size - n);
  }

  std::mutex m_mutex;
  std::shared_ptr<BufferState> m_st;
};

// Makes buffers for the output format the mixer reported when this object was created; each buffer
// copies the rate and period.
class DirectSound final : public ComObject<DirectSound, IDirectSound8, IID_IDirectSound, IID_IDirectSound8> {
 public:
  DirectSound() : m_format(Mixer::Instance().Open()) {}

  HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) override {
    if (!hwnd || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    return DS_OK;
  }

  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out,
                            LPUNKNOWN outer) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (auto fault = kiv::platform::TakeFault("CreateSoundBuffer")) return *fault;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return DSERR_UNSUPPORTED;
    if (desc->dwFlags & ~kAcceptedFlags) return DSERR_CONTROLUNAVAIL;
    if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    WAVEFORMATEX f;
    std::memcpy(&f, desc->lpwfxFormat, sizeof f);
    if (!ValidFormat(f)) return DSERR_BADFORMAT;
    // The tail that does not fill a frame is cut off, so 1003 bytes of 4-byte frames become 1000.
    // The limits below test the size asked for, and the zero test catches a request smaller than
    // one frame.
    DWORD size = desc->dwBufferBytes - desc->dwBufferBytes % f.nBlockAlign;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX || size == 0)
      return DSERR_INVALIDPARAM;
    auto st = std::make_shared<BufferState>();
    // The non-throwing form turns a failed allocation into an error code for the caller.
    st->data.reset(new (std::nothrow) uint8_t[size]);
    if (!st->data) return DSERR_OUTOFMEMORY;
    // A new buffer holds silence.
    std::memset(st->data.get(), f.wBitsPerSample == 8 ? 0x80 : 0, size);
    st->format = f;
    st->format.cbSize = 0;
    st->flags = desc->dwFlags;
    st->size = size;
    st->outRate = m_format.rate;
    st->outPeriod = m_format.periodFrames;
    st->frequency.store(f.nSamplesPerSec);
    *out = new Buffer(std::move(st));
    return DS_OK;
  }

 private:
  OutputFormat m_format;
};

}  // namespace

IDirectSound8* NewDirectSound() { return new DirectSound(); }

}  // namespace kiv::platform::audio

HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* ds, LPUNKNOWN outer) {
  if (!ds) return DSERR_INVALIDPARAM;
  *ds = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  // A null device means the default one; any other identifier is refused, as there is a single
  // output.
  if (device && *device != DSDEVID_DefaultPlayback) return DSERR_NODRIVER;
  if (auto fault = kiv::platform::TakeFault("DirectSoundCreate8")) return *fault;
  *ds = kiv::platform::audio::NewDirectSound();
  return DS_OK;
}
