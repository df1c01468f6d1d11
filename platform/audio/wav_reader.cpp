/*
 * DecodeWave walks the chunks of a RIFF wave file in memory, notes its format and first data
 * chunk, checks them and picks a decoder by format tag. The decoders turn PCM, float, G.711 and
 * two kinds of ADPCM into interleaved float samples scaled to the range -1 to 1. They count on
 * DecodeWave having checked for one or two channels and a block size above zero, since they divide
 * by both and the ADPCM ones keep state in arrays of two. A failure sets a reason and returns one
 * of two codes, for unsupported or damaged input, and leaves no samples.
 */
#include "platform/audio/wav_reader.h"

#include <kiv/platform/dmusici.h>
#include <kiv/platform/mmreg.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cstdio>
#include <cstring>

namespace kiv::platform::audio {
namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; as a plain int, a top byte of 128 or more would run into
// the sign bit.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The tail of the KSDATAFORMAT_SUBTYPE_* GUIDs after their first two bytes.
const uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// `extra` points into the caller's file bytes and is not owned. For an extensible format, `tag`
// ends up holding the sub-format and `bits` the valid bits.
struct Format {
  bool extensible = false;
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  const uint8_t* extra = nullptr;  // after cbSize
  size_t extraSize = 0;
};

HRESULT Unsupported(std::string& why, std::string text) {
  why = std::move(text);
  return DMUS_E_LOADER_FORMATNOTSUPPORTED;
}
HRESULT Damaged(std::string& why, std::string text) {
  why = std::move(text);
  return DMUS_E_UNSUPPORTED_STREAM;
}

// Each width is moved to the top of an int32, so that one division by 2^31 scales them all. An
// incomplete block at the end is dropped.
HRESULT DecodePcm(const Format& f, const uint8_t* d, size_t n, DecodedSound& out, std::string& why) {
  // Bytes one sample takes in the file: a stereo block of 6 bytes gives 3.
  size_t container = f.blockAlign / f.channels;
  if (f.blockAlign % f.channels || container < 1 || container > 4 || f.bits == 0 ||
      f.bits > container * 8)
    return Unsupported(why, "PCM of " + std::to_string(f.bits) + " bits in blocks of " +
                                std::to_string(f.blockAlign) + " bytes");
  // A plain format with fewer bits than its container (24 in 4 bytes) keeps
  // the sample in the low bytes; the extensible format puts the valid bits
  // at the top, as its definition says.
  size_t used = f.extensible ? container : std::min<size_t>(container, (f.bits + 7) / 8);
  size_t frames = n / f.blockAlign;
  out.samples.resize(frames * f.channels);
  float* o = out.samples.data();
  for (size_t i = 0, count = frames * f.channels; i < count; ++i, d += container) {
    int32_t v;
    switch (used) {
      // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 128 becomes 0.
      case 1: v = (int32_t(d[0]) - 128) << 24; break;
      case 2: v = int32_t(uint32_t(Le16(d)) << 16); break;
      case 3: v = int32_t((uint32_t(d[0]) << 8) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 24)); break;
      default: v = int32_t(Le32(d)); break;
    }
    o[i] = float(double(v) / 2147483648.0);
  }
  return S_OK;
}

HRESULT DecodeFloat(const Format& f, const uint8_t* d, size_t n, DecodedSound& out,
                    std::string& why) {
  // The container size alone tells float from double; f.bits is not consulted.
  size_t container = f.blockAlign / f.channels;
  if (f.blockAlign % f.channels || (container != 4 && container != 8))
    return Unsupported(why, "float samples of " + std::to_string(container) + " bytes");
  size_t frames = n / f.blockAlign;
  out.samples.resize(frames * f.channels);
  for (size_t i = 0, count = frames * f.channels; i < count; ++i, d += container) {
    double v;
    if (container == 4) {
      uint32_t bits = Le32(d);
      float x;
      std::memcpy(&x, &bits, 4);
      v = x;
    } else {
      uint64_t bits = uint64_t(Le32(d)) | (uint64_t(Le32(d + 4)) << 32);
      std::memcpy(&v, &bits, 8);
    }
    // A NaN would pass through the clamp, whose comparisons are all false for it, and then spoil
    // every sum it is mixed into. Infinities do clamp, to -1 or 1.
    if (!(v == v)) v = 0.0;  // NaN
    out.samples[i] = float(std::clamp(v, -1.0, 1.0));
  }
  return S_OK;
}

// G.711: 8-bit logarithmic samples of telephony.
int16_t FromMuLaw(uint8_t u) {
  u = uint8_t(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

// XOR with 0x55 undoes the inversion of alternate bits, and here a set sign bit means positive.
// Segment 0 is linear, the others double in step size. No code gives exact silence: 0xD5 is 8 and
// 0x55 is -8.
int16_t FromALaw(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) t += 8;
  else t = (t + 0x108) << (seg - 1);
  return int16_t((a & 0x80) ? t : -t);
}

HRESULT DecodeG711(const Format& f, const uint8_t* d, size_t n, DecodedSound& out,
                   std::string& why) {
  if (f.bits != 8 || f.blockAlign != f.channels)
    return Unsupported(why, "G.711 of " + std::to_string(f.bits) + " bits");
  bool mu = f.tag == WAVE_FORMAT_MULAW;
  // Dividing first drops half a frame at the end: 3 stereo bytes give 2 samples.
  size_t count = n / f.blockAlign * f.channels;
  out.samples.resize(count);
  for (size_t i = 0; i < count; ++i)
    out.samples[i] = float((mu ? FromMuLaw(d[i]) : FromALaw(d[i])) / 32768.0);
  return S_OK;
}

const int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Bit 3 of a nibble is its sign, so both halves are alike: small differences lower the step index
// by one, large ones raise it by up to 8.
const int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaState {
  int predictor;
  int index;
  // Adds step/8 plus step/4, step/2 and step for the set bits, using shifts. From predictor 0 and
  // index 0 (step 7), nibble 7 gives 0 + 1 + 3 + 7 = 11 and moves the index to 8, where the step
  // is 16. Clamping the index keeps the next table read in bounds.
  int Next(int nibble) {
    int step = kImaSteps[index];
    int diff = step >> 3;
    if (nibble & 1) diff += step >> 2;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 4) diff += step;
    predictor += (nibble & 8) ? -diff : diff;
    predictor = std::clamp(predictor, -32768, 32767);
    index = std::clamp(index + kImaIndex[nibble], 0, 88);
    return predictor;
  }
};

HRESULT DecodeIma(const Format& f, const uint8_t* d, size_t n, DecodedSound& out,
                  std::string& why) {
  const size_t ch = f.channels;
  if (f.bits != 4 || f.blockAlign < 4 * ch + 4 * ch || f.blockAlign % (4 * ch))
    return Unsupported(why, "IMA ADPCM of " + std::to_string(f.bits) + " bits in blocks of " +
                                std::to_string(f.blockAlign) + " bytes");
  // Frames a whole block holds: its header sample plus 8 per 4-byte group.
  const size_t perBlock = 1 + (f.blockAlign - 4 * ch) / (4 * ch) * 8;
  out.samples.clear();
  out.samples.reserve((n / f.blockAlign + 1) * perBlock * ch);
  std::vector<int> block(perBlock * ch);
  // Only a block header has to fit, so a short last block is decoded as far as its whole groups
  // reach.
  for (size_t at = 0; at + 4 * ch <= n; at += f.blockAlign) {
    const uint8_t* b = d + at;
    size_t bytes = std::min<size_t>(f.blockAlign, n - at);
    ImaState st[2];
    for (size_t c = 0; c < ch; ++c) {
      st[c].predictor = int16_t(Le16(b + 4 * c));
      st[c].index = b[4 * c + 2];
      // Checked here because Next reads the step table before it clamps the index.
      if (st[c].index > 88) return Damaged(why, "IMA ADPCM step index out of range");
      // The predictor in the header is itself the first frame of the block.
      block[c] = st[c].predictor;
    }
    size_t groups = (bytes - 4 * ch) / (4 * ch);
    const uint8_t* p = b + 4 * ch;
    for (size_t g = 0; g < groups; ++g) {
      for (size_t c = 0; c < ch; ++c, p += 4) {
        for (int k = 0; k < 8; ++k) {
          // Channels take turns with 4 bytes, 8 samples each, low nibble first: k = 3 is the high
          // nibble of byte 1. Going through `block` puts these runs into interleaved order.
          int nibble = (p[k / 2] >> ((k & 1) * 4)) & 0xF;
          block[(1 + g * 8 + k) * ch + c] = st[c].Next(nibble);
        }
      }
    }
    size_t frames = 1 + groups * 8;
    for (size_t i = 0; i < frames * ch; ++i) out.samples.push_back(float(block[i] / 32768.0));
  }
  return S_OK;
}

// Step factors in 1/256, looked up by the unsigned nibble: 230 shrinks the step to about 0.9 of
// itself, 768 triples it.
const int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                               768, 614, 512, 409, 307, 230, 230, 230};
// Weights in 1/256 for the last two samples: {256, 0} repeats the last one, {512, -256} carries on
// the line through both. Used when the format chunk brings no table.
const int kMsDefaultCoefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                   {240, 0}, {460, -208}, {392, -232}};

HRESULT DecodeMsAdpcm(const Format& f, const uint8_t* d, size_t n, DecodedSound& out,
                      std::string& why) {
  const size_t ch = f.channels;
  if (f.bits != 4 || f.blockAlign < 7 * ch)
    return Unsupported(why, "MS ADPCM of " + std::to_string(f.bits) + " bits in blocks of " +
                                std::to_string(f.blockAlign) + " bytes");
  std::vector<std::array<int, 2>> coefs;
  if (f.extraSize >= 4) {
    // The pair count sits at byte 2 of the extra data and the pairs start at byte 4, so 7 pairs
    // need 32 bytes.
    size_t count = Le16(f.extra + 2);
    if (f.extraSize < 4 + 4 * count || count == 0)
      return Damaged(why, "MS ADPCM coefficient table larger than its format chunk");
    for (size_t i = 0; i < count; ++i)
      coefs.push_back({int16_t(Le16(f.extra + 4 + 4 * i)), int16_t(Le16(f.extra + 6 + 4 * i))});
  } else {
    for (auto& c : kMsDefaultCoefs) coefs.push_back({c[0], c[1]});
  }
  out.samples.clear();
  for (size_t at = 0; at + 7 * ch <= n; at += f.blockAlign) {
    const uint8_t* b = d + at;
    size_t bytes = std::min<size_t>(f.blockAlign, n - at);
    int c1[2], c2[2], delta[2], s1[2], s2[2];
    for (size_t c = 0; c < ch; ++c) {
      size_t pred = b[c];
      if (pred >= coefs.size()) return Damaged(why, "MS ADPCM predictor out of range");
      c1[c] = coefs[pred][0];
      c2[c] = coefs[pred][1];
      // The header is grouped by field, not by channel. In stereo, bytes 0-1 are the predictors,
      // 2-5 the steps, 6-9 the newer samples, 10-13 the older ones, and nibbles start at 14.
      delta[c] = int16_t(Le16(b + ch + 2 * c));
      s1[c] = int16_t(Le16(b + 3 * ch + 2 * c));
      s2[c] = int16_t(Le16(b + 5 * ch + 2 * c));
    }
    // s2 is the older sample, so it is put out first.
    for (size_t c = 0; c < ch; ++c) out.samples.push_back(float(s2[c] / 32768.0));
    for (size_t c = 0; c < ch; ++c) out.samples.push_back(float(s1[c] / 32768.0));
    size_t c = 0;
    for (const uint8_t* p = b + 7 * ch; p < b + bytes; ++p) {
      for (int half = 0; half < 2; ++half) {
        int nibble = half == 0 ? (*p >> 4) : (*p & 0xF);
        int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        // With s1 = 100, s2 = 50, weights 512 and -256, step 16 and nibble 15 (-1), this gives
        // (51200 - 12800 >> 8) - 16 = 134. The step would then fall to 14 and is held at 16;
        // without that floor it could shrink to 0 and stay there.
        int predicted = ((s1[c] * c1[c] + s2[c] * c2[c]) >> 8) + signedNibble * delta[c];
        predicted = std::clamp(predicted, -32768, 32767);
        s2[c] = s1[c];
        s1[c] = predicted;
        // A damaged block can grow the step without end: held where the next
        // product still fits (no real file comes near it).
        delta[c] = std::clamp(kMsAdaptation[nibble] * delta[c] / 256, 16, INT_MAX / 768);
        out.samples.push_back(float(predicted / 32768.0));
        // In stereo the high nibble belongs to the first channel and the low one to the second; in
        // mono they follow each other in time.
        c = (c + 1) % ch;
      }
    }
  }
  out.samples.resize(out.samples.size() / ch * ch);
  return S_OK;
}

}  // namespace

bool LooksLikeWave(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

HRESULT DecodeWave(const uint8_t* data, size_t size, DecodedSound& out, std::string& why) {
  out = DecodedSound{};
  if (!LooksLikeWave(data, size)) return Unsupported(why, "not a RIFF wave file");
  // Chunks run to the end of the file: the RIFF size is often wrong (streams
  // written without a final size, writers that leave out the padding).
  const size_t end = size;
  Format f;
  bool haveFormat = false;
  const uint8_t* body = nullptr;
  size_t bodySize = 0;
  bool haveFact = false;
  uint32_t factFrames = 0;
  for (size_t at = 12; at + 8 <= end;) {
    const uint8_t* chunk = data + at;
    size_t len = Le32(chunk + 4);
    // Written as a subtraction, which cannot wrap because the loop has checked at + 8 <= end; a
    // sum with a huge length could wrap where size_t has 32 bits.
    if (len > end - at - 8) {
      if (std::memcmp(chunk, "data", 4) == 0)
        return Damaged(why, "data chunk runs past the end of the file");
      if (!body || !haveFormat) return Damaged(why, "chunk runs past the end of the file");
      break;  // a damaged chunk after everything we need
    }
    const uint8_t* payload = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      if (len < 16) return Damaged(why, "format chunk shorter than 16 bytes");
      f.tag = Le16(payload);
      f.channels = Le16(payload + 2);
      f.rate = Le32(payload + 4);
      f.blockAlign = Le16(payload + 12);
      f.bits = Le16(payload + 14);
      if (len >= 18) {
        // The stated size is cut to what the chunk really holds, which keeps later reads through
        // f.extra inside the file.
        size_t cb = std::min<size_t>(Le16(payload + 16), len - 18);
        f.extra = payload + 18;
        f.extraSize = cb;
      }
      if (f.tag == WAVE_FORMAT_EXTENSIBLE) {
        // 22 bytes are 2 of valid bits, 4 of channel mask and a 16-byte GUID. The first two bytes
        // of the GUID carry the plain format tag.
        if (f.extraSize < 22) return Damaged(why, "extensible format without its sub-format");
        uint16_t valid = Le16(f.extra);
        if (std::memcmp(f.extra + 8, kSubtypeTail, 14) != 0)
          return Unsupported(why, "extensible format of an unknown sub-format");
        f.tag = Le16(f.extra + 6);
        f.extensible = true;
        if (valid && valid < f.bits) f.bits = valid;
        // Cleared so that DecodeMsAdpcm does not take the extensible fields for a coefficient
        // table.
        f.extra = nullptr;
        f.extraSize = 0;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "fact", 4) == 0 && len >= 4) {
      haveFact = true;
      factFrames = Le32(payload);
    } else if (std::memcmp(chunk, "data", 4) == 0 && !body) {
      body = payload;
      bodySize = len;
    }
    // Chunks start on even offsets: one of 5 bytes takes 8 + 5 + 1 = 14.
    at += 8 + len + (len & 1);
  }
  if (!haveFormat) return Damaged(why, "no format chunk");
  if (!body) return Damaged(why, "no data chunk");
  if (f.channels < 1 || f.rate == 0 || f.blockAlign == 0)
    return Damaged(why, "format chunk with no channels, rate or block size");
  if (f.channels > 2)
    return Unsupported(why, std::to_string(f.channels) + " channels (mono and stereo are played)");
  if (f.rate > 768000) return Unsupported(why, "a rate of " + std::to_string(f.rate));
  out.rate = int(f.rate);
  out.channels = f.channels;
  HRESULT hr;
  switch (f.tag) {
    case WAVE_FORMAT_PCM: hr = DecodePcm(f, body, bodySize, out, why); break;
    case WAVE_FORMAT_IEEE_FLOAT: hr = DecodeFloat(f, body, bodySize, out, why); break;
    case WAVE_FORMAT_IMA_ADPCM: hr = DecodeIma(f, body, bodySize, out, why); break;
    case WAVE_FORMAT_ADPCM: hr = DecodeMsAdpcm(f, body, bodySize, out, why); break;
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW: hr = DecodeG711(f, body, bodySize, out, why); break;
    default: {
      char tag[16];
      std::snprintf(tag, sizeof tag, "0x%04X", f.tag);
      hr = Unsupported(why, std::string("encoding ") + tag);
    }
  }
  // ADPCM fills whole blocks, so the last may end in padding. If one mono block gives 505 frames
  // and the fact chunk says 400, 105 are cut; a count above the decoded one changes nothing.
  if (hr == S_OK && haveFact && (f.tag == WAVE_FORMAT_ADPCM || f.tag == WAVE_FORMAT_IMA_ADPCM) &&
      size_t(factFrames) < out.Frames())
    out.samples.resize(size_t(factFrames) * out.channels);
  // An ADPCM decoder may have put out good blocks before it met a bad one.
  if (hr != S_OK) out.samples.clear();
  return hr;
}

}  // namespace kiv::platform::audio
