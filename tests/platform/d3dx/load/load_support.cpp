/*
 * Supplies the loader tests with expected pictures, a guarded decode call and a comparison. The
 * two reference readers fill a Picture with 0xAARRGGBB words without going through the decoder
 * under test. TimedDecode copies the file between fences, hands that span to DecodeImage and
 * passes its result back; PixelDiff then compares the two pictures. Callers check both results
 * first, since a reader that returns false may already have written part of its Picture.
 */
#include "load_support.h"

#include "kiv_test.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace loadtest {

bool ReferencePng(const std::filesystem::path& file, Picture& out) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to the setjmp below, so these vectors must exist before
  // it; the early return then releases them along with the file.
  std::vector<uint8_t> bytes;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  // These requests must come between png_read_info and png_read_update_info. Together they turn
  // every colour type and depth into four bytes B, G, R, A per pixel, the size the buffer below
  // assumes; alpha is 0xFF where the file has none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  bytes.resize(size_t(out.width) * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) rows.push_back(&bytes[size_t(y) * out.width * 4]);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  out.argb.resize(size_t(out.width) * out.height);
  std::memcpy(out.argb.data(), bytes.data(), bytes.size());  // BGRA bytes are ARGB words here
  return true;
}

bool ReferencePpm(const std::filesystem::path& file, Picture& out) {
  std::istringstream in(kivtest::ReadFile(file));
  std::string magic;
  in >> magic;
  auto number = [&](uint32_t& v) {
    for (;;) {
      in >> std::ws;
      if (in.peek() != '#') break;
      std::string skip;
      std::getline(in, skip);
    }
    return bool(in >> v);
  };
  uint32_t maxval = 0;
  if (!number(out.width) || !number(out.height) || !number(maxval) || maxval != 255) return false;
  out.argb.assign(size_t(out.width) * out.height, 0);
  // Exactly one whitespace byte separates maxval from binary samples. Skipping all whitespace
  // would swallow a first sample of 0x20 or 0x0A.
  if (magic == "P6") in.get();
  for (uint32_t& p : out.argb) {
    uint32_t c[3];
    for (uint32_t& v : c) {
      if (magic == "P6") {
        int ch = in.get();
        if (ch < 0) return false;
        v = uint32_t(ch);
      } else if (!number(v)) {
        return false;
      }
    }
    p = 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
  }
  return magic == "P3" || magic == "P6";
}

FencedBytes::FencedBytes(const std::string& bytes) : m_size(bytes.size()) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t body = (m_size + page - 1) / page * page;
  m_mapSize = body + 2 * page;
  void* map = mmap(nullptr, m_mapSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  m_map = static_cast<uint8_t*>(map);
  mprotect(m_map + page, body, PROT_READ | PROT_WRITE);
  // With 4096-byte pages and 5000 bytes, body is 8192 and the data starts at 4096 + 8192 - 5000 =
  // 7288, so it ends at 12288, where the closing fence begins.
  m_data = m_map + page + body - m_size;  // flush against the fence after it
  std::memcpy(m_data, bytes.data(), m_size);
  mprotect(m_map + page, body, PROT_READ);
}

FencedBytes::~FencedBytes() { munmap(m_map, m_mapSize); }

HRESULT TimedDecode(const std::filesystem::path& file, kiv::platform::d3dx::DecodedImage& out,
                    const kiv::platform::d3dx::DecodeLimits& limits) {
  FencedBytes bytes(kivtest::ReadFile(file));
  auto start = std::chrono::steady_clock::now();
  HRESULT hr = kiv::platform::d3dx::DecodeImage(bytes.span(), limits, out);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Checked once the decode has returned; the time spent reading the file is not counted.
  EXPECT_LT(seconds, 10.0) << file;
  return hr;
}

std::string PixelDiff(const Picture& want, const kiv::platform::d3dx::DecodedImage& got, int tolerance) {
  std::ostringstream s;
  if (want.width != got.header.width || want.height != got.header.height ||
      got.pixels.size() != want.argb.size()) {
    s << "size " << got.header.width << "x" << got.header.height << ", want " << want.width << "x"
      << want.height;
    return s.str();
  }
  int shown = 0, bad = 0;
  for (size_t i = 0; i < want.argb.size(); ++i) {
    uint32_t a = want.argb[i], b = got.pixels[i];
    int worst = 0;
    // Largest difference over the four channels, alpha included: 0xFF102030 against 0xFF122030
    // gives 2, which a tolerance of 1 counts as bad.
    for (int c = 0; c < 32; c += 8) worst = std::max(worst, std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)));
    if (worst <= tolerance) continue;
    ++bad;
    if (shown++ < 5)
      s << "(" << i % want.width << "," << i / want.width << ") got " << std::hex << b << " want " << a
        << std::dec << "; ";
  }
  if (bad) s << bad << " pixels differ";
  return s.str();
}

}  // namespace loadtest
