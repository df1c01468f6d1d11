// What the image store, sheet and fader tests share: pictures written as PNG
// files, description files, the files the device was asked to load, and a
// render target to draw into and read back.
#pragma once

#include "gfx_fixture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sheettest {

using Shade = std::function<DWORD(int, int)>;

// A w x h PNG with alpha, pixel (x, y) = shade(x, y) as ARGB.
void WritePng(const std::filesystem::path& path, int w, int h, const Shade& shade);
// The bytes exactly as given (no line ends added).
void WriteText(const std::filesystem::path& path, const std::string& bytes);

// The file names of the texture loads `f` made, in order.
std::vector<std::string> FileLoads(const std::function<void()>& f);
// The sprite draws `f` made.
std::vector<kiv::automation::D3dTraceEntry> SpriteDraws(const std::function<void()>& f);

// A device test with a render target of kW x kH to draw into: Draw clears it
// to `background`, runs `f` with the target set and blending as given, and
// returns its pixels.
class TargetTest : public gfxtest::DeviceTest {
 protected:
  static constexpr int kW = 96;
  static constexpr int kH = 64;
  void SetUp() override;
  void TearDown() override;
  std::vector<DWORD> Draw(const std::function<void()>& f, DWORD background = 0xFF102030,
                          DWORD alphaMode = KIV_ALPHA_OPT_TRANSLUCENT);
  DWORD At(const std::vector<DWORD>& px, int x, int y) const { return px[size_t(y) * kW + size_t(x)]; }

  kivtest::TempDir m_dir;
  CKivImage m_target;
};

// ARGB as hex, for messages.
std::string Hex(DWORD v);

}  // namespace sheettest
