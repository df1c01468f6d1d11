#include "stream.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kiv::vox {

struct Stream::Impl {
  OggVorbis_File vf{};
  bool open = false;
  ~Impl() {
    if (open) ov_clear(&vf);  // closes the file too
  }
};

namespace {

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
  if (ov_open_callbacks(f, &impl->vf, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
    std::fclose(f);  // left to us when the open fails
    return fail("not an Ogg Vorbis stream");
  }
  impl->open = true;
  OggVorbis_File* vf = &impl->vf;
  if (!ov_seekable(vf)) return fail("the stream cannot seek");
  vorbis_info* first = ov_info(vf, 0);
  if (!first || first->channels < 1 || first->rate < 100 || first->rate > 200000)
    return fail("unsupported channels or rate");
  long links = ov_streams(vf);
  for (long i = 0; i < links; ++i) {
    vorbis_info* vi = ov_info(vf, int(i));
    if (!vi || vi->channels < 1 || vi->channels > 2) return fail("more than two channels");
    if (vi->rate != first->rate) return fail("chained parts of different rates");
  }
  ogg_int64_t total = ov_pcm_total(vf, -1);
  if (total < 0) return fail("unknown length");

  std::unique_ptr<Stream> s(new Stream(std::move(impl)));
  // After opening a chain the decoder may stand on a later part (a first
  // part of a single audio page): start from the first sample explicitly.
  if (!s->SeekTo(0)) return fail("the stream cannot seek");
  s->m_rate = int(first->rate);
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
  if (!SeekTo(0)) {
    m_ended = true;
    return false;
  }
  return true;
}

int Stream::Read(float* out, int frames) {
  int made = 0;
  int errors = 0;
  while (made < frames && !m_ended) {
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
    int want = int(std::min<int64_t>(frames - made, room));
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
    errors = 0;
    n = std::min<long>(n, want);
    vorbis_info* vi = ov_info(&m_impl->vf, link);
    int ch = vi ? vi->channels : 1;
    const float* l = pcm[0];
    const float* r = ch > 1 ? pcm[1] : pcm[0];
    float* o = out + size_t(made) * 2;
    for (long i = 0; i < n; ++i) {
      o[2 * i] = Clean(l[i]);
      o[2 * i + 1] = Clean(r[i]);
    }
    made += int(n);
    m_pos += n;
    m_passEmpty = false;
  }
  return made;
}

}  // namespace kiv::vox
