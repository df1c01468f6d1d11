// Image files to 32-bit ARGB pixels for the D3DX loaders. The header of every
// file is read here first, so that a declared size the device cannot hold, or
// one that would take more memory than the bound, is refused before the
// decoder allocates anything; the pixels are then decoded by SDL2_image.
#pragma once

#include <kiv/platform/windef.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kiv::platform::d3dx {

// Results, with the values the D3DX callers test against.
inline constexpr HRESULT kResultInvalidData = (HRESULT)0x88760B59u;       // D3DXERR_INVALIDDATA
inline constexpr HRESULT kResultNotAvailable = (HRESULT)0x8876086Au;      // D3DERR_NOTAVAILABLE
inline constexpr HRESULT kResultInvalidCall = (HRESULT)0x8876086Cu;       // D3DERR_INVALIDCALL
inline constexpr HRESULT kResultOutOfVideoMemory = (HRESULT)0x8876017Cu;  // D3DERR_OUTOFVIDEOMEMORY

// Containers, numbered as D3DXIMAGE_FILEFORMAT numbers them. That list has
// no GIF, so GIF takes the next free number.
enum class FileFormat : uint32_t { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4, Ppm = 5, Dib = 6, Gif = 7 };

// The file's own pixel layout, numbered as D3DFORMAT numbers it.
enum class PixelFormat : uint32_t {
  Unknown = 0,
  R8G8B8 = 20,
  A8R8G8B8 = 21,
  X8R8G8B8 = 22,
  R5G6B5 = 23,
  X1R5G5B5 = 24,
  A1R5G5B5 = 25,
  A4R4G4B4 = 26,
  R3G3B2 = 27,
  A8 = 28,
  A8R3G3B2 = 29,
  X4R4G4B4 = 30,
  P8 = 41,
  L8 = 50,
  A8L8 = 51,
  A4L4 = 52,
  Dxt1 = 0x31545844,  // 'DXT1'
  Dxt2 = 0x32545844,
  Dxt3 = 0x33545844,
  Dxt4 = 0x34545844,
  Dxt5 = 0x35545844,
};

// What the header of a file declares.
struct ImageHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  uint32_t mipLevels = 1;
  PixelFormat format = PixelFormat::Unknown;
  FileFormat fileFormat = FileFormat::Bmp;
};

struct DecodeLimits {
  uint32_t maxWidth = 4096;
  uint32_t maxHeight = 4096;
  // Bound of the decoded picture (width x height x 4 bytes) and of the file.
  uint64_t maxBytes = uint64_t(256) << 20;
};

// A decoded picture: width x height ARGB words, rows top to bottom, no padding.
struct DecodedImage {
  ImageHeader header;
  std::vector<uint32_t> pixels;
  // The smaller levels a file carries (DDS), each half the one before
  // (at least 1), laid out as `pixels`.
  std::vector<std::vector<uint32_t>> mips;
};

// Reads a whole file. Missing or unreadable (also a folder): kResultNotAvailable;
// empty: kResultInvalidData; larger than maxBytes: E_OUTOFMEMORY.
// Both \ and / separate folders.
HRESULT ReadFileBytes(const char* path, uint64_t maxBytes, std::vector<uint8_t>& out);

// Reads the header only. kResultInvalidData when the bytes are no image of a
// known kind or the header is damaged (zero or negative size and the like).
HRESULT ProbeImage(std::span<const uint8_t> data, ImageHeader& out);

// A size beyond the device: kResultInvalidCall; an area beyond the memory
// bound: kResultOutOfVideoMemory.
HRESULT CheckLimits(const ImageHeader& header, const DecodeLimits& limits);

// Probe, limits, then the decode proper. Damaged data: kResultInvalidData;
// memory exhausted while decoding: E_OUTOFMEMORY.
HRESULT DecodeImage(std::span<const uint8_t> data, const DecodeLimits& limits, DecodedImage& out);

// ReadFileBytes + DecodeImage.
HRESULT LoadImageFile(const char* path, const DecodeLimits& limits, DecodedImage& out);

// Pixels equal to `key` (all 32 bits) become transparent black; 0 keys nothing.
void ApplyColorKey(std::span<uint32_t> pixels, uint32_t key);

}  // namespace kiv::platform::d3dx
