// Image files damaged in ways the decoders behind the loader mishandle (a
// PNG chunk before the image data running past the end, GIF code sizes outside what pixels need):
// refused with D3DXERR_INVALIDDATA, by both the info and the texture call,
// within a bounded time. Each test makes its own files.
#include "d3d_fixture.h"
#include "kiv_test.h"

#include <kiv/platform/d3dx8.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace d3dtest;

namespace {

using Bytes = std::vector<uint8_t>;

void PutBe32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBe32(png, uint32_t(data.size()));
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBe32(png, Crc32(png.data() + start, png.size() - start));
}

// A 2x2 grey PNG whose image data is a zlib stream of one stored block.
Bytes PngStart() {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBe32(ihdr, 2);
  PutBe32(ihdr, 2);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey
  Chunk(png, "IHDR", ihdr);
  return png;
}

Bytes PngData() {
  const Bytes raw = {0, 0x10, 0x20, 0, 0x30, 0x40};  // two rows, filter 0
  Bytes z = {0x78, 0x01, 0x01, uint8_t(raw.size()), 0, uint8_t(~raw.size()), 0xFF};
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  PutBe32(z, (b << 16) | a);
  return z;
}

Bytes GoodPng() {
  Bytes png = PngStart();
  Chunk(png, "IDAT", PngData());
  Chunk(png, "IEND", {});
  return png;
}

// 33 bytes of signature and IHDR, then a gAMA chunk whose length says more
// than the file holds.
Bytes PngChunkPastEnd(uint32_t length, size_t total) {
  Bytes png = PngStart();
  PutBe32(png, length);
  png.insert(png.end(), {'g', 'A', 'M', 'A'});
  while (png.size() < total) png.push_back(0);
  return png;
}

// A 1x1 GIF whose one image is coded with the given LZW minimum code size:
// clear, the pixel, end, each `codeSize + 1` bits wide.
Bytes Gif(uint8_t codeSize) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0};  // 2-entry global table
  g.insert(g.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
  g.insert(g.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});  // image descriptor
  g.push_back(codeSize);
  int width = std::min(codeSize + 1, 12);
  uint32_t clear = 1u << std::min<int>(codeSize, 11);
  uint64_t bits = 0;
  int used = 0;
  for (uint32_t code : {clear, 1u, clear + 1}) {
    bits |= uint64_t(code & ((1u << width) - 1)) << used;
    used += width;
  }
  Bytes data;
  for (int i = 0; i < used; i += 8) data.push_back(uint8_t(bits >> i));
  g.push_back(uint8_t(data.size()));
  g.insert(g.end(), data.begin(), data.end());
  g.insert(g.end(), {0, 0x3B});
  return g;
}

// Runs `call` on a thread of its own; a call still running after 20 s ends
// the test program, as a hung decode cannot be stopped from outside.
HRESULT Bounded(const std::string& what, std::function<HRESULT()> call) {
  std::packaged_task<HRESULT()> task(std::move(call));
  std::future<HRESULT> result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return within 20 s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(3);
  }
  return result.get();
}

class DamagedFileTest : public DeviceTest {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = (dir.path() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    return path;
  }

  // The info call and the texture call on one file; both results.
  std::pair<HRESULT, HRESULT> Load(const std::string& path) {
    D3DXIMAGE_INFO info{};
    HRESULT infoResult = Bounded("D3DXGetImageInfoFromFileA(" + path + ")",
                                 [&] { return D3DXGetImageInfoFromFileA(path.c_str(), &info); });
    IDirect3DTexture8* texture = nullptr;
    HRESULT textureResult = Bounded("D3DXCreateTextureFromFileExA(" + path + ")", [&] {
      return D3DXCreateTextureFromFileExA(dev, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                          D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                          D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture);
    });
    if (texture) texture->Release();
    EXPECT_EQ(textureResult == D3D_OK, texture != nullptr) << path;
    return {infoResult, textureResult};
  }

  kivtest::TempDir dir;
};

TEST_F(DamagedFileTest, PngChunksMustLieInsideTheFile) {
  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT want;
  };
  Bytes noEnd = PngStart();
  Chunk(noEnd, "IDAT", PngData());
  Bytes noData = PngStart();
  Chunk(noData, "IEND", {});
  Bytes badName = PngStart();
  Chunk(badName, "gA1A", {0, 0, 0, 1});
  Chunk(badName, "IDAT", PngData());
  Chunk(badName, "IEND", {});
  Bytes trailing = GoodPng();
  trailing.insert(trailing.end(), 7, 0xAB);  // bytes after IEND are ignored
  Bytes cutAfterData = PngStart();  // the data is whole; what follows is not read
  Chunk(cutAfterData, "IDAT", PngData());
  cutAfterData.insert(cutAfterData.end(), {0, 0, 0x10, 0, 't', 'E', 'X', 't', 'a'});
  const Case cases[] = {
      {"good.png", GoodPng(), D3D_OK},
      {"trailing.png", trailing, D3D_OK},
      {"gama-past-end.png", PngChunkPastEnd(0x100, 55), D3DXERR_INVALIDDATA},
      {"gama-huge.png", PngChunkPastEnd(0x10000004, 55), D3DXERR_INVALIDDATA},
      {"gama-over-2g.png", PngChunkPastEnd(0x80000000u, 55), D3DXERR_INVALIDDATA},
      {"cut-in-chunk-head.png", PngChunkPastEnd(4, 39), D3DXERR_INVALIDDATA},
      {"no-iend.png", noEnd, D3D_OK},
      {"cut-after-data.png", cutAfterData, D3D_OK},
      {"no-idat.png", noData, D3DXERR_INVALIDDATA},
      {"bad-chunk-name.png", badName, D3DXERR_INVALIDDATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [info, texture] = Load(Write(c.name, c.bytes));
    EXPECT_EQ(info, c.want);
    EXPECT_EQ(texture, c.want);
  }
}

TEST_F(DamagedFileTest, GifCodeSizesOutsideWhatPixelsNeedAreRefused) {
  for (int size : {0, 1, 2, 3, 7, 8, 9, 11, 12, 13, 200, 255}) {
    SCOPED_TRACE("LZW minimum code size " + std::to_string(size));
    Bytes gif = Gif(uint8_t(size));
    ASSERT_LE(gif.size(), 40u);
    auto [info, texture] = Load(Write("code" + std::to_string(size) + ".gif", gif));
    HRESULT want = size >= 2 && size <= 8 ? D3D_OK : D3DXERR_INVALIDDATA;
    EXPECT_EQ(info, want);
    EXPECT_EQ(texture, want);
  }
}

TEST_F(DamagedFileTest, LaterGifImageWithABadCodeSizeRefusesTheFile) {
  Bytes gif = Gif(2);
  gif.pop_back();  // the trailer
  const Bytes second = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 2, 0x0C, 0x01, 0, 0x3B};
  gif.insert(gif.end(), second.begin(), second.end());
  auto [info, texture] = Load(Write("second.gif", gif));
  EXPECT_EQ(info, D3DXERR_INVALIDDATA);
  EXPECT_EQ(texture, D3DXERR_INVALIDDATA);
}

}  // namespace
