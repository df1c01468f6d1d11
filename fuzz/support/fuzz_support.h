// Helpers of the fuzz targets: a quiet headless set-up, the input as a file,
// a device and DirectMusic's loader made once, and the input taken apart
// into numbers and text.
#pragma once

#include <kiv/platform/d3d8.h>
#include <kiv/platform/dmusici.h>
#include <kiv/platform/windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kivfuzz {

// Headless, no sound device, the library's log in a folder of our own.
// Called from LLVMFuzzerInitialize.
void Setup();

// Writes the input to this process's scratch file (ending in `ext`) and
// returns its path; the file is overwritten by the next call.
std::string WriteInput(const uint8_t* data, size_t size, const char* ext = "");

// A window of 64 x 48 and a device on it, made on first use.
HWND Window();
IDirect3DDevice8* Device();

// DirectMusic's loader (COM started for it), made on first use.
IDirectMusicLoader8* MusicLoader();
// The input as a file ending in `ext` through the loader as a segment, as a
// game loads its sounds and music; the segment is let go at once.
void LoadAsSegment(const uint8_t* data, size_t size, const char* ext);

// A sound file target: our parser `parse(data, size, parsed, why)` on the
// bytes, `check(parsed)` on what it accepts (a refusal must say why), then
// the bytes through DirectMusic's loader.
template <class Parsed, class Parse, class Check>
void ParseThenLoad(const uint8_t* data, size_t size, const char* ext, Parse&& parse, Check&& check) {
  Parsed parsed;
  std::string why;
  if (SUCCEEDED(parse(data, size, parsed, why)))
    check(static_cast<const Parsed&>(parsed));
  else if (why.empty())
    __builtin_trap();
  LoadAsSegment(data, size, ext);
}

// Takes numbers from the front of the input; past its end they are 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  template <class T>
  T Take() {
    T v{};
    size_t n = std::min(sizeof v, m_size - m_at);
    std::memcpy(&v, m_data + m_at, n);
    m_at += n;
    return v;
  }
  // What is left, as text.
  std::string Rest() const {
    return std::string(reinterpret_cast<const char*>(m_data + m_at), m_size - m_at);
  }
  size_t left() const { return m_size - m_at; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

}  // namespace kivfuzz
