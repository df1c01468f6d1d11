#include "platform/d3dx/image_decode.h"

#include "platform/d3dx/image_formats.h"
#include "platform/internal/sdl_platform.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

namespace kiv::platform::d3dx {
namespace {

using Bytes = std::span<const uint8_t>;

uint32_t Be32(Bytes d, size_t at) {
  return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) |
         uint32_t(d[at + 3]);
}
uint16_t Be16(Bytes d, size_t at) { return uint16_t((d[at] << 8) | d[at + 1]); }

bool StartsWith(Bytes d, const char* magic) {
  size_t n = std::strlen(magic);
  return d.size() >= n && std::memcmp(d.data(), magic, n) == 0;
}

HRESULT Declare(ImageHeader& out, FileFormat ff, PixelFormat pf, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0 || w > 0xFFFFFFFFu || h > 0xFFFFFFFFu) return kResultInvalidData;
  out = ImageHeader{};
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.format = pf;
  out.fileFormat = ff;
  return S_OK;
}

bool IsChunkLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunks the decoder reads whole before the image data: each lies inside
// the file, has a letter name and a length PNG allows, and image data
// follows. The decoder is never handed a file that fails this: a length
// running past the end there can keep it reading forever. From the image data
// on it reads only what its data stream needs and reports a cut itself.
bool PngChunksSound(Bytes d) {
  for (size_t at = 8;;) {
    if (d.size() - at < 12) return false;  // no room for one more chunk
    uint32_t len = Be32(d, at);
    if (len > 0x7FFFFFFFu) return false;
    for (size_t i = 4; i < 8; ++i)
      if (!IsChunkLetter(d[at + i])) return false;
    const uint8_t* type = &d[at + 4];
    if (std::memcmp(type, "IDAT", 4) == 0) return true;
    if (std::memcmp(type, "IEND", 4) == 0) return false;  // no image data at all
    if (len > d.size() - at - 12) return false;
    at += 12 + size_t(len);
  }
}

HRESULT ProbePng(Bytes d, ImageHeader& out) {
  // Signature, then IHDR must be the first chunk.
  if (d.size() < 33 || std::memcmp(d.data() + 12, "IHDR", 4) != 0 || Be32(d, 8) != 13)
    return kResultInvalidData;
  if (!PngChunksSound(d)) return kResultInvalidData;
  uint32_t w = Be32(d, 16), h = Be32(d, 20);
  if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return kResultInvalidData;
  PixelFormat pf;
  switch (d[25]) {
    case 0: pf = PixelFormat::L8; break;
    case 2: pf = PixelFormat::R8G8B8; break;
    case 3: pf = PixelFormat::P8; break;
    case 4: pf = PixelFormat::A8L8; break;
    case 6: pf = PixelFormat::A8R8G8B8; break;
    default: return kResultInvalidData;
  }
  return Declare(out, FileFormat::Png, pf, w, h);
}

bool IsJpegFrameMarker(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

HRESULT ProbeJpeg(Bytes d, ImageHeader& out) {
  // Walk the marker segments up to the first frame header.
  size_t at = 2;
  while (at + 4 <= d.size()) {
    if (d[at] != 0xFF) {  // stray bytes between segments, as decoders tolerate
      ++at;
      continue;
    }
    uint8_t m = d[at + 1];
    if (m == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      at += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return kResultInvalidData;  // no frame before the scan
    size_t len = Be16(d, at + 2);
    if (len < 2) return kResultInvalidData;
    if (IsJpegFrameMarker(m)) {
      if (len < 8 || at + 2 + 8 > d.size()) return kResultInvalidData;
      uint32_t h = Be16(d, at + 5), w = Be16(d, at + 7);
      uint8_t comps = d[at + 9];
      return Declare(out, FileFormat::Jpg, comps == 1 ? PixelFormat::L8 : PixelFormat::X8R8G8B8, w, h);
    }
    at += 2 + len;
  }
  return kResultInvalidData;
}

// BITMAPINFOHEADER family at `at` (the file header, if any, lies before it).
HRESULT ProbeBitmapInfo(Bytes d, size_t at, FileFormat ff, ImageHeader& out) {
  if (d.size() < at + 16) return kResultInvalidData;
  uint32_t hdr = Le32(d, at);
  int64_t w, h;
  uint32_t bpp, compression = 0;
  if (hdr == 12) {
    w = Le16(d, at + 4);
    h = Le16(d, at + 6);
    bpp = Le16(d, at + 10);
  } else {
    if (hdr < 16 || d.size() < at + 20) return kResultInvalidData;
    w = int32_t(Le32(d, at + 4));
    h = int32_t(Le32(d, at + 8));
    bpp = Le16(d, at + 14);
    if (hdr >= 20 && d.size() >= at + 20) compression = Le32(d, at + 16);
  }
  if (h < 0) h = -h;
  if (w <= 0 || h <= 0) return kResultInvalidData;
  PixelFormat pf;
  switch (bpp) {
    case 1: case 2: case 4: case 8: pf = PixelFormat::P8; break;
    case 16: {
      pf = PixelFormat::X1R5G5B5;
      // Bit fields follow the 40-byte header, or sit inside the larger ones.
      if (compression == 3 && d.size() >= at + 44 + 4 && Le32(d, at + 44) == 0x07E0)
        pf = PixelFormat::R5G6B5;
      break;
    }
    case 24: pf = PixelFormat::R8G8B8; break;
    case 32:
      pf = (hdr >= 56 && d.size() >= at + 56 && Le32(d, at + 52) != 0) ? PixelFormat::A8R8G8B8
                                                                       : PixelFormat::X8R8G8B8;
      break;
    default: return kResultInvalidData;
  }
  return Declare(out, ff, pf, uint64_t(w), uint64_t(h));
}

// Skips data sub-blocks from `at` up to and past the empty one; false when
// the file ends first.
bool SkipGifSubBlocks(Bytes d, size_t& at) {
  for (;;) {
    if (at >= d.size()) return false;
    uint8_t n = d[at++];
    if (n == 0) return true;
    at += n;
  }
}

// Every image of the file, up to the trailer or the end of the bytes: an LZW
// minimum code size outside 2..8 (what 1- to 8-bit pixels need) is refused
// before the decoder sees it, as the decoder mishandles such sizes (a size of
// 1 corrupts its heap, one above 12 makes it ask for gigabytes).
bool GifCodeSizesSound(Bytes d, size_t at) {
  while (at < d.size()) {
    uint8_t kind = d[at];
    if (kind == 0x3B) return true;  // trailer
    if (kind == 0x21) {
      at += 2;
      if (!SkipGifSubBlocks(d, at)) return true;  // cut short: the decoder stops there too
      continue;
    }
    if (kind != 0x2C || at + 10 > d.size()) return true;  // the decoder stops at anything else
    uint8_t flags = d[at + 9];
    at += 10;
    if (flags & 0x80) at += 3u << ((flags & 7) + 1);
    if (at >= d.size()) return true;
    uint8_t codeSize = d[at++];
    if (codeSize < 2 || codeSize > 8) return false;
    if (!SkipGifSubBlocks(d, at)) return true;
  }
  return true;
}

HRESULT ProbeGif(Bytes d, ImageHeader& out) {
  // Logical screen, then blocks up to the first image descriptor: the
  // decoder allocates the first frame's size.
  if (d.size() < 13) return kResultInvalidData;
  {
    size_t first = 13;
    if (d[10] & 0x80) first += 3u << ((d[10] & 7) + 1);
    if (!GifCodeSizesSound(d, first)) return kResultInvalidData;
  }
  uint32_t screenW = Le16(d, 6), screenH = Le16(d, 8);
  size_t at = 13;
  if (d[10] & 0x80) at += 3u << ((d[10] & 7) + 1);
  while (at < d.size()) {
    uint8_t kind = d[at];
    if (kind == 0x2C) {
      if (at + 10 > d.size()) return kResultInvalidData;
      uint32_t w = Le16(d, at + 5), h = Le16(d, at + 7);
      HRESULT hr = Declare(out, FileFormat::Gif, PixelFormat::P8, w, h);
      if (SUCCEEDED(hr) && (screenW > w || screenH > h)) {
        // Report the larger of the two; both are bounded by 65535.
        out.width = std::max(w, screenW);
        out.height = std::max(h, screenH);
      }
      return hr;
    }
    if (kind != 0x21 || at + 2 > d.size()) return kResultInvalidData;
    at += 2;
    for (;;) {  // data sub-blocks up to the empty one
      if (at >= d.size()) return kResultInvalidData;
      uint8_t n = d[at++];
      if (n == 0) break;
      at += n;
    }
  }
  return kResultInvalidData;
}

// PNM sizes are decimal text after the magic, with # comments between.
bool ReadPnmNumber(Bytes d, size_t& at, uint64_t& value) {
  for (;;) {
    while (at < d.size() && std::strchr(" \t\r\n\v\f", d[at]) && d[at] != 0) ++at;
    if (at < d.size() && d[at] == '#') {
      while (at < d.size() && d[at] != '\n' && d[at] != '\r') ++at;
      continue;
    }
    break;
  }
  if (at >= d.size() || d[at] < '0' || d[at] > '9') return false;
  value = 0;
  while (at < d.size() && d[at] >= '0' && d[at] <= '9') {
    value = value * 10 + (d[at++] - '0');
    if (value > 0xFFFFFFFFull) return false;
  }
  return true;
}

HRESULT ProbePnm(Bytes d, ImageHeader& out) {
  size_t at = 2;
  uint64_t w, h;
  if (!ReadPnmNumber(d, at, w) || !ReadPnmNumber(d, at, h)) return kResultInvalidData;
  char kind = char(d[1]);
  PixelFormat pf = (kind == '3' || kind == '6') ? PixelFormat::R8G8B8 : PixelFormat::L8;
  return Declare(out, FileFormat::Ppm, pf, w, h);
}

// TGA has no signature: only a header whose every field is plausible counts.
HRESULT ProbeTga(Bytes d, ImageHeader& out) {
  if (d.size() < 18) return kResultInvalidData;
  uint8_t mapType = d[1], type = d[2], bpp = d[16], attr = d[17] & 0x0F;
  bool mapped = type == 1 || type == 9;
  bool truecolour = type == 2 || type == 10;
  bool grey = type == 3 || type == 11;
  if (mapType > 1 || !(mapped || truecolour || grey)) return kResultInvalidData;
  if (mapped && (mapType != 1 || (bpp != 8 && bpp != 16))) return kResultInvalidData;
  if (mapType == 1) {
    uint8_t entry = d[7];
    if (entry != 15 && entry != 16 && entry != 24 && entry != 32) return kResultInvalidData;
  }
  PixelFormat pf;
  if (mapped) {
    pf = PixelFormat::P8;
  } else if (grey) {
    if (bpp != 8 && bpp != 16) return kResultInvalidData;
    pf = bpp == 8 ? PixelFormat::L8 : PixelFormat::A8L8;
  } else {
    switch (bpp) {
      case 15: pf = PixelFormat::X1R5G5B5; break;
      case 16: pf = attr ? PixelFormat::A1R5G5B5 : PixelFormat::X1R5G5B5; break;
      case 24: pf = PixelFormat::R8G8B8; break;
      case 32: pf = attr ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8; break;
      default: return kResultInvalidData;
    }
  }
  return Declare(out, FileFormat::Tga, pf, Le16(d, 12), Le16(d, 14));
}

bool LooksLikeDib(Bytes d) {
  if (d.size() < 16) return false;
  uint32_t hdr = Le32(d, 0);
  if (hdr != 12 && hdr != 40 && hdr != 52 && hdr != 56 && hdr != 108 && hdr != 124) return false;
  return hdr == 12 ? Le16(d, 8) == 1 : Le16(d, 12) == 1;  // planes
}

// Turns SDL's reason into our result: memory exhaustion stays told apart.
HRESULT DecodeFailure() {
  const char* why = SDL_GetError();
  if (why && (std::strstr(why, "Out of memory") || std::strstr(why, "out of memory")))
    return E_OUTOFMEMORY;
  return kResultInvalidData;
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A DIB is a bitmap file without its 14-byte file header: give it one so the
// BMP reader takes it.
std::vector<uint8_t> WithFileHeader(Bytes d) {
  uint32_t hdr = Le32(d, 0);
  uint32_t bpp = hdr == 12 ? Le16(d, 10) : Le16(d, 14);
  uint32_t colours = 0;
  if (bpp <= 8) {
    uint32_t used = (hdr >= 36 && d.size() >= 36) ? Le32(d, 32) : 0;
    colours = used ? std::min<uint32_t>(used, 256) : (1u << bpp);
  }
  uint32_t entry = hdr == 12 ? 3 : 4;
  uint32_t masks = (hdr == 40 && d.size() >= 20 && Le32(d, 16) == 3) ? 12 : 0;
  uint32_t offset = 14 + hdr + masks + colours * entry;
  std::vector<uint8_t> file(14 + d.size());
  uint32_t size = uint32_t(file.size());
  const uint8_t head[14] = {'B', 'M', uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                            uint8_t(size >> 24), 0, 0, 0, 0, uint8_t(offset), uint8_t(offset >> 8),
                            uint8_t(offset >> 16), uint8_t(offset >> 24)};
  std::memcpy(file.data(), head, 14);
  std::memcpy(file.data() + 14, d.data(), d.size());
  return file;
}

SDL_Surface* LoadWith(FileFormat ff, SDL_RWops* rw) {
  switch (ff) {
    case FileFormat::Png: return IMG_LoadPNG_RW(rw);
    case FileFormat::Jpg: return IMG_LoadJPG_RW(rw);
    case FileFormat::Bmp:
    case FileFormat::Dib: return IMG_LoadBMP_RW(rw);
    case FileFormat::Gif: return IMG_LoadGIF_RW(rw);
    case FileFormat::Ppm: return IMG_LoadPNM_RW(rw);
    case FileFormat::Tga:
    case FileFormat::Dds: break;
  }
  SDL_SetError("no decoder for this container");
  return nullptr;
}

bool PngHasTransparencyChunk(Bytes d) {
  for (size_t at = 8; at + 8 <= d.size();) {
    uint32_t len = Be32(d, at);
    if (std::memcmp(&d[at + 4], "tRNS", 4) == 0) return true;
    if (std::memcmp(&d[at + 4], "IDAT", 4) == 0 || len > d.size()) return false;
    at += 12 + size_t(len);
  }
  return false;
}

// Channels of n bits widened to 8 by rounding, so that the largest value
// becomes 255 (white stays white, and colour keys on such files match).
uint32_t Widen(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  uint64_t max = uint64_t(mask) >> shift;
  return uint32_t(((uint64_t(v & mask) >> shift) * 255 + max / 2) / max);
}

void FromMasked16(const SDL_Surface* s, std::vector<uint32_t>& pixels) {
  const SDL_PixelFormat* f = s->format;
  size_t w = size_t(s->w);
  for (int y = 0; y < s->h; ++y) {
    const auto* line = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    for (size_t x = 0; x < w; ++x) {
      uint32_t v = line[x];
      uint32_t a = f->Amask ? Widen(v, f->Amask) : 0xFFu;
      pixels[y * w + x] = (a << 24) | (Widen(v, f->Rmask) << 16) | (Widen(v, f->Gmask) << 8) | Widen(v, f->Bmask);
    }
  }
}

// The PNG reader hands grey with a transparency chunk back as grey-alpha
// byte pairs, yet labels them RGB565.
void FromGreyAlphaPairs(const SDL_Surface* s, std::vector<uint32_t>& pixels) {
  size_t w = size_t(s->w);
  for (int y = 0; y < s->h; ++y) {
    const auto* line = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
    for (size_t x = 0; x < w; ++x)
      pixels[y * w + x] = (uint32_t(line[2 * x + 1]) << 24) | line[2 * x] * 0x010101u;
  }
}

// The decoded surface to tight ARGB words. Palette and colour-key
// transparency of the file become alpha.
HRESULT ToArgb(SDL_Surface* src, std::vector<uint32_t>& pixels, bool greyAlphaPairs) {
  if (src->format->BytesPerPixel == 2 && !src->format->palette) {
    if (SDL_MUSTLOCK(src) && SDL_LockSurface(src) != 0) return DecodeFailure();
    pixels.resize(size_t(src->w) * size_t(src->h));
    if (greyAlphaPairs && src->format->format == SDL_PIXELFORMAT_RGB565)
      FromGreyAlphaPairs(src, pixels);
    else
      FromMasked16(src, pixels);
    if (SDL_MUSTLOCK(src)) SDL_UnlockSurface(src);
    return S_OK;
  }
  SurfacePtr argb(SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0));
  if (!argb) return DecodeFailure();
  if (SDL_MUSTLOCK(argb.get()) && SDL_LockSurface(argb.get()) != 0) return DecodeFailure();
  size_t w = size_t(argb->w), h = size_t(argb->h);
  pixels.resize(w * h);
  const auto* row = static_cast<const uint8_t*>(argb->pixels);
  for (size_t y = 0; y < h; ++y, row += argb->pitch)
    std::memcpy(pixels.data() + y * w, row, w * 4);
  if (SDL_MUSTLOCK(argb.get())) SDL_UnlockSurface(argb.get());
  return S_OK;
}

}  // namespace

HRESULT ReadFileBytes(const char* path, uint64_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  if (!path || !*path) return kResultNotAvailable;
  std::string name(path);
  std::replace(name.begin(), name.end(), '\\', '/');
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kResultNotAvailable;
  if (st.st_size == 0) return kResultInvalidData;
  if (uint64_t(st.st_size) > maxBytes) return E_OUTOFMEMORY;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(name.c_str(), "rb"), &std::fclose);
  if (!f) return kResultNotAvailable;
  try {
    out.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  size_t got = std::fread(out.data(), 1, out.size(), f.get());
  if (got != out.size()) {
    // The file shrank while read, or the read failed part-way.
    out.clear();
    return std::ferror(f.get()) ? kResultNotAvailable : kResultInvalidData;
  }
  return S_OK;
}

HRESULT ProbeImage(std::span<const uint8_t> d, ImageHeader& out) {
  out = ImageHeader{};
  if (StartsWith(d, "\x89PNG\r\n\x1A\n")) return ProbePng(d, out);
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ProbeJpeg(d, out);
  if (StartsWith(d, "BM")) return ProbeBitmapInfo(d, 14, FileFormat::Bmp, out);
  if (StartsWith(d, "GIF87a") || StartsWith(d, "GIF89a")) return ProbeGif(d, out);
  if (StartsWith(d, "DDS ")) return ProbeDds(d, out);
  if (d.size() >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' &&
      std::strchr(" \t\r\n#", d[2]) && d[2] != 0)
    return ProbePnm(d, out);
  if (LooksLikeDib(d)) return ProbeBitmapInfo(d, 0, FileFormat::Dib, out);
  return ProbeTga(d, out);
}

HRESULT CheckLimits(const ImageHeader& header, const DecodeLimits& limits) {
  if (header.width > limits.maxWidth || header.height > limits.maxHeight) return kResultInvalidCall;
  if (uint64_t(header.width) * header.height * 4 > limits.maxBytes) return kResultOutOfVideoMemory;
  return S_OK;
}

HRESULT DecodeImage(std::span<const uint8_t> data, const DecodeLimits& limits, DecodedImage& out) {
  out = DecodedImage{};
  ImageHeader header;
  HRESULT hr = ProbeImage(data, header);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = CheckLimits(header, limits))) return hr;
  if (header.fileFormat == FileFormat::Dds) return DecodeDds(data, header, out);
  try {
    std::vector<uint8_t> dib;
    if (header.fileFormat == FileFormat::Dib) {
      dib = WithFileHeader(data);
      data = dib;
    }
    if (header.fileFormat == FileFormat::Tga) {
      if (FAILED(hr = DecodeTga(data, header, out.pixels))) return hr;
      out.header = header;
      return S_OK;
    }
    kiv::platform::NoteSdlThread();
    SDL_RWops* rw = SDL_RWFromConstMem(data.data(), int(data.size()));
    if (!rw) return E_OUTOFMEMORY;
    SDL_ClearError();
    SurfacePtr surface(LoadWith(header.fileFormat, rw));
    SDL_RWclose(rw);
    if (!surface) {
      hr = DecodeFailure();
      // Masks SDL has no pixel format for are read by our own reader.
      if (hr == kResultInvalidData && header.fileFormat == FileFormat::Bmp &&
          SUCCEEDED(DecodeBitfieldBmp(data, header, out.pixels))) {
        out.header = header;
        return S_OK;
      }
      return hr;
    }
    // The decoder may read a size other than the one probed; hold it to the
    // same bounds before converting.
    ImageHeader actual = header;
    actual.width = uint32_t(surface->w);
    actual.height = uint32_t(surface->h);
    if (surface->w <= 0 || surface->h <= 0) return kResultInvalidData;
    if (FAILED(hr = CheckLimits(actual, limits))) return hr;
    bool greyAlphaPairs = header.fileFormat == FileFormat::Png && header.format == PixelFormat::L8 &&
                          PngHasTransparencyChunk(data);
    if (FAILED(hr = ToArgb(surface.get(), out.pixels, greyAlphaPairs))) return hr;
    out.header = actual;
  } catch (const std::bad_alloc&) {
    out = DecodedImage{};
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT LoadImageFile(const char* path, const DecodeLimits& limits, DecodedImage& out) {
  out = DecodedImage{};
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadFileBytes(path, limits.maxBytes, bytes);
  if (FAILED(hr)) return hr;
  return DecodeImage(bytes, limits, out);
}

void ApplyColorKey(std::span<uint32_t> pixels, uint32_t key) {
  if (key == 0) return;
  for (uint32_t& p : pixels)
    if (p == key) p = 0;
}

}  // namespace kiv::platform::d3dx
