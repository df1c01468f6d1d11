#include "stream.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kiv::vox {

// The file as the decoder sees it: its first `limit` bytes only.
struct Source {
  std::FILE* f = nullptr;
  int64_t limit = 0;
  int64_t pos = 0;
};

struct Stream::Impl {
  OggVorbis_File vf{};
  Source src;
  bool open = false;
  ~Impl() {
    if (open) ov_clear(&vf);  // closes the file too
  }
};

namespace {

size_t SourceRead(void* ptr, size_t size, size_t nmemb, void* ds) {
  auto* s = static_cast<Source*>(ds);
  if (size == 0 || s->pos >= s->limit) return 0;
  size_t want = std::min<uint64_t>(uint64_t(size) * nmemb, uint64_t(s->limit - s->pos));
  size_t got = std::fread(ptr, 1, want, s->f);
  s->pos += int64_t(got);
  return got / size;
}

int SourceSeek(void* ds, ogg_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(ds);
  int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->pos + offset : s->limit + offset;
  if (to < 0 || to > s->limit || fseeko(s->f, off_t(to), SEEK_SET) != 0) return -1;
  s->pos = to;
  return 0;
}

int SourceClose(void* ds) { return std::fclose(static_cast<Source*>(ds)->f); }

long SourceTell(void* ds) { return long(static_cast<Source*>(ds)->pos); }

uint32_t PageCrc(const uint8_t* p, size_t n) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    // The checksum field itself counts as zeros.
    uint8_t b = i >= 22 && i < 26 ? 0 : p[i];
    c = (c << 8) ^ table[((c >> 24) ^ b) & 0xff];
  }
  return c;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// How much of a file the decoder may see. Pages are found as libogg finds
// them (capture pattern, then checksum; anything else is skipped over). Each
// part of a chain opens with the first pages of its logical streams. A page
// of a stream not among those of the current part, or one out of its
// stream's page order (lost, repeated or moved pages), sends libogg 1.3.5
// through its resynchronising path, where damaged streams corrupt its state
// (a negative memmove). The file is taken to end where that page starts.
int64_t PlayableLength(std::FILE* f) {
  // A window onto the file: `d` holds its bytes from `base` on.
  std::vector<uint8_t> d;
  int64_t base = 0;
  bool eof = false;
  auto have = [&](size_t at, size_t n) {
    while (d.size() < at + n && !eof) {
      uint8_t chunk[65536];
      size_t got = std::fread(chunk, 1, sizeof chunk, f);
      if (got == 0) eof = true;
      d.insert(d.end(), chunk, chunk + got);
    }
    return d.size() >= at + n;
  };
  // The streams of the current part, with the page number each expects next.
  std::vector<std::pair<uint32_t, uint32_t>> serials;
  bool partBegun = false;  // a page past the first ones of the part
  size_t at = 0;
  while (have(at, 27)) {
    if (at >= (size_t(1) << 20)) {
      d.erase(d.begin(), d.begin() + ptrdiff_t(at));
      base += int64_t(at);
      at = 0;
    }
    const uint8_t* p = d.data() + at;
    if (std::memcmp(p, "OggS", 4) != 0) {
      ++at;
      continue;
    }
    size_t segments = p[26];
    if (!have(at, 27 + segments)) break;
    p = d.data() + at;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += p[27 + i];
    size_t size = 27 + segments + body;
    bool whole = have(at, size);
    p = d.data() + at;
    if (!whole || PageCrc(p, size) != Le32(p + 22)) {
      ++at;  // not a page: libogg looks for the next capture pattern
      continue;
    }
    uint32_t serial = Le32(p + 14);
    uint32_t sequence = Le32(p + 18);
    auto stream = std::find_if(serials.begin(), serials.end(),
                               [&](const std::pair<uint32_t, uint32_t>& s) { return s.first == serial; });
    if (p[5] & 0x02) {
      if (partBegun || stream != serials.end()) {
        // The next part of a chain.
        serials.clear();
        partBegun = false;
      }
      serials.push_back({serial, sequence + 1});
    } else if (stream == serials.end() || stream->second != sequence) {
      std::rewind(f);
      return base + int64_t(at);
    } else {
      ++stream->second;
      partBegun = true;
    }
    at += size;
  }
  std::rewind(f);
  return base + int64_t(d.size());
}

// A decimal count of samples, nothing else around it but blanks.
bool ParseCount(const char* text, int64_t* out) {
  if (!text) return false;
  while (*text == ' ') ++text;
  if (*text < '0' || *text > '9') return false;
  int64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (*text - '0');
  }
  while (*text == ' ') ++text;
  if (*text) return false;
  *out = v;
  return true;
}

// Up to this many decoder errors in a row are skipped over before a damaged
// stream is given up.
constexpr int kMaxErrorsInRow = 64;

// A damaged stream may decode to anything: samples are kept in -1..1 and a
// value that is not a number becomes -1.
inline float Clean(float v) { return v > 1.0f ? 1.0f : (v >= -1.0f ? v : -1.0f); }

}  // namespace

bool LoopRegionFromComments(const char* loopStart, const char* loopLength, const char* loopEnd,
                            int64_t length, int64_t* start, int64_t* end) {
  int64_t s = 0, e = 0, n = 0;
  if (!ParseCount(loopStart, &s)) return false;
  if (ParseCount(loopLength, &n)) {
    if (n <= 0 || n > INT64_MAX - s) return false;
    e = s + n;
  } else if (ParseCount(loopEnd, &e)) {
    if (e <= s) return false;
  } else {
    e = length >= 0 ? length : INT64_MAX;
  }
  if (length >= 0) {
    if (s >= length) return false;
    e = std::min(e, length);
  }
  *start = s;
  *end = e;
  return true;
}

std::unique_ptr<Stream> Stream::Open(const char* path, std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<Stream> {
    if (error) *error = why;
    return nullptr;
  };
  if (!path || !*path) return fail("no file name");
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return fail("cannot open the file");
  auto impl = std::make_unique<Impl>();
  impl->src.f = f;
  impl->src.limit = PlayableLength(f);
  const ov_callbacks callbacks = {SourceRead, SourceSeek, SourceClose, SourceTell};
  if (ov_open_callbacks(&impl->src, &impl->vf, nullptr, 0, callbacks) != 0) {
    std::fclose(f);  // left to us when the open fails
    return fail("not an Ogg Vorbis stream");
  }
  impl->open = true;
  OggVorbis_File* vf = &impl->vf;
  if (!ov_seekable(vf)) return fail("the stream cannot seek");
  vorbis_info* first = ov_info(vf, 0);
  if (!first) return fail("unsupported channels or rate");
  // Every part plays at the highest rate among them, so none loses its top.
  int rate = 0;
  long links = ov_streams(vf);
  for (long i = 0; i < links; ++i) {
    vorbis_info* vi = ov_info(vf, int(i));
    if (!vi || vi->channels < 1 || vi->rate < 100 || vi->rate > 200000)
      return fail("unsupported channels or rate");
    if (vi->channels > 2) return fail("more than two channels");
    rate = std::max(rate, int(vi->rate));
  }
  ogg_int64_t total = ov_pcm_total(vf, -1);
  if (total < 0) return fail("unknown length");

  std::unique_ptr<Stream> s(new Stream(std::move(impl)));
  // After opening a chain the decoder may stand on a later part (a first
  // part of a single audio page): start from the first sample explicitly.
  if (!s->SeekTo(0)) return fail("the stream cannot seek");
  s->m_rate = rate;
  s->m_channels = first->channels;
  s->m_length = total;
  s->m_loopStart = 0;
  s->m_loopEnd = total;
  if (vorbis_comment* vc = ov_comment(vf, 0)) {
    // Tag names are matched without regard to case.
    int64_t ls, le;
    if (LoopRegionFromComments(vorbis_comment_query(vc, "LOOPSTART", 0),
                               vorbis_comment_query(vc, "LOOPLENGTH", 0),
                               vorbis_comment_query(vc, "LOOPEND", 0), total, &ls, &le)) {
      s->m_loopStart = ls;
      s->m_loopEnd = le;
    }
  }
  return s;
}

Stream::Stream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Stream::~Stream() = default;

bool Stream::SeekTo(int64_t frame) {
  // A file cut short may refuse a sample seek to its start that a byte seek
  // still does.
  if (ov_pcm_seek(&m_impl->vf, frame) != 0 && (frame != 0 || ov_raw_seek(&m_impl->vf, 0) != 0))
    return false;
  m_pos = frame;
  return true;
}

bool Stream::Rewind() {
  m_ended = false;
  m_passEmpty = true;
  m_up.Stop();
  m_heldCount = 0;
  if (!SeekTo(0)) {
    m_ended = true;
    return false;
  }
  return true;
}

int Stream::Decode(float* out, int frames, int* rate) {
  int errors = 0;
  while (!m_ended) {
    // The last pass plays on to the file's end (a tail after the loop); the
    // others end where the loop does.
    int64_t end = m_loops != 0 && m_pos <= m_loopEnd ? m_loopEnd : m_length;
    int64_t room = end - m_pos;
    if (room <= 0) {
      // The end of a pass: join the next one, or end. A pass that made no
      // frame at all would loop for ever without sound.
      if (m_loops == 0 || m_passEmpty || !SeekTo(m_loopStart)) {
        m_ended = true;
        break;
      }
      if (m_loops > 0) --m_loops;
      m_passEmpty = true;
      continue;
    }
    int want = int(std::min<int64_t>(frames, room));
    float** pcm = nullptr;
    int link = 0;
    long n = ov_read_float(&m_impl->vf, &pcm, want, &link);
    if (n == OV_HOLE) {
      if (++errors > kMaxErrorsInRow) m_ended = true;
      continue;
    }
    if (n < 0) {
      m_ended = true;
      break;
    }
    if (n == 0) {
      // The file ended before its stated length: that is its end.
      m_length = m_pos;
      m_loopEnd = std::min(m_loopEnd, m_pos);
      if (m_loopStart >= m_loopEnd) m_loopStart = 0;
      continue;
    }
    n = std::min<long>(n, want);
    vorbis_info* vi = ov_info(&m_impl->vf, link);
    int ch = vi ? vi->channels : 1;
    *rate = vi ? int(vi->rate) : m_rate;
    const float* l = pcm[0];
    const float* r = ch > 1 ? pcm[1] : pcm[0];
    for (long i = 0; i < n; ++i) {
      out[2 * i] = Clean(l[i]);
      out[2 * i + 1] = Clean(r[i]);
    }
    m_pos += n;
    m_passEmpty = false;
    return int(n);
  }
  return 0;
}

int Stream::Read(float* out, int frames) {
  // Frames of the stream's rate are decoded straight into `out`; those of a
  // lower rate go through one run of the upsampler for as long as parts of
  // that rate follow one another, across the joins between passes too.
  constexpr int kChunk = 4096;
  int made = 0;
  while (made < frames) {
    if (m_up.Active()) {
      int got = m_up.Get(out + size_t(made) * 2, frames - made);
      for (size_t i = size_t(made) * 2; i < size_t(made + got) * 2; ++i) out[i] = Clean(out[i]);
      made += got;
      if (made == frames) break;
      if (m_up.Drained()) {
        m_up.Stop();
        continue;
      }
      if (m_heldCount == 0 && !m_ended) {
        int want = std::clamp(m_up.Wanted(frames - made), 1, kChunk);
        if (m_held.size() < size_t(want) * 2) m_held.resize(size_t(want) * 2);
        m_heldCount = Decode(m_held.data(), want, &m_heldRate);
      }
      if (m_heldCount == 0 || m_heldRate != m_up.InRate()) {
        m_up.Finish();  // the run ends: the rest of it comes out first
        continue;
      }
      m_up.Put(m_held.data(), m_heldCount);
      m_heldCount = 0;
      continue;
    }
    if (m_heldCount > 0) {
      if (m_heldRate != m_rate) {
        m_up.Start(m_heldRate, m_rate);
        continue;
      }
      int n = std::min(m_heldCount, frames - made);
      std::memcpy(out + size_t(made) * 2, m_held.data(), size_t(n) * 8);
      m_held.erase(m_held.begin(), m_held.begin() + ptrdiff_t(n) * 2);
      m_heldCount -= n;
      made += n;
      continue;
    }
    if (m_ended) break;
    int rate = m_rate;
    int n = Decode(out + size_t(made) * 2, frames - made, &rate);
    if (n == 0) continue;
    if (rate == m_rate) {
      made += n;
      continue;
    }
    // A part of a lower rate: these frames open a run of their own.
    m_held.assign(out + size_t(made) * 2, out + size_t(made + n) * 2);
    m_heldCount = n;
    m_heldRate = rate;
  }
  return made;
}

}  // namespace kiv::vox
