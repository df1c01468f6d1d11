// Sprite-sheet descriptions: the section reader on the bytes as a file, then
// the whole description loaded through CKivImageTips with a small picture
// beside it, each rectangle's size asked for.
#include "fuzz_support.h"

#include <kiv/core/exception.h>
#include <kiv/graphics/graphic_manager.h>
#include <kiv/image/image_tips.h>

#include "image/ini_reader.h"

#include <map>

namespace {

// A 4 x 4 bitmap of 24 bits, named by the seeds as "input.bmp".
std::vector<uint8_t> Picture() {
  const int w = 4, h = 4, row = 12;
  std::vector<uint8_t> b(54 + row * h, 0x80);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(6, 0);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[27] = 0;
  b[28] = 24;
  b[29] = 0;
  for (size_t at = 30; at < 54; ++at) b[at] = 0;
  return b;
}

CKivGraphicManager* Graphics() {
  static CKivGraphicManager* gd = [] {
    auto* g = new CKivGraphicManager;
    g->Init(kivfuzz::Window(), 64, 48, 0, D3DFMT_A8R8G8B8, 0xFFFFFFFF, 0);
    return g;
  }();
  return gd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  Graphics();
  std::vector<uint8_t> pic = Picture();
  kivfuzz::WriteInput(pic.data(), pic.size(), ".bmp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = kivfuzz::WriteInput(data, size, ".ini");
  CKivIniReader reader;
  reader.Open(path.c_str());
  std::map<std::string, std::string> table;
  reader.GetSection("RECT_TABLE", table);
  for (const auto& [key, value] : table)
    if (key.size() > kKivIniMaxLine || value.size() > kKivIniMaxLine) __builtin_trap();
  reader.GetString("FILE::IMAGE_FILE", "");
  reader.GetString("FILE::COLOR_KEY", "FF00FF");

  CKivImageTips tips;
  try {
    tips.Load(path.c_str());
  } catch (const KivException&) {
    return 0;  // a refused description
  } catch (const RokCommonException&) {
    return 0;
  }
  for (const auto& [key, value] : table) {
    try {
      tips.GetTipWidth(key.c_str());
      tips.GetTipHeight(key.c_str());
    } catch (const KivException&) {
    } catch (const RokCommonException&) {
    }
  }
  return 0;
}
