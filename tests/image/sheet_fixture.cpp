/*
 * Helpers that put PNG and text files on disk, record what a callback asks of the device, and draw
 * into an off-screen target whose pixels are read back. FileLoads and SpriteDraws both run their
 * callback through TraceOf and filter the one shared trace by kind, so calls to them must not be
 * nested.
 */
#include "sheet_fixture.h"

#include <cstdio>
#include <fstream>

namespace sheettest {

void WritePng(const std::filesystem::path& path, int w, int h, const Shade& shade) {
  kiv::automation::PresentedFrame picture;
  picture.width = w;
  picture.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.argb.push_back(shade(x, y));
  ASSERT_TRUE(kiv::automation::SavePng(picture, path.string())) << path;
}

void WriteText(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

namespace {
std::vector<kiv::automation::D3dTraceEntry> TraceOf(const std::function<void()>& f) {
  // Entries left by earlier calls would otherwise be counted as those of `f`.
  kiv::automation::ClearD3dTrace();
  kiv::automation::EnableD3dTrace(true);
  try {
    f();
  } catch (...) {
    // A throwing `f` must not leave tracing on for whatever runs next.
    kiv::automation::EnableD3dTrace(false);
    throw;
  }
  kiv::automation::EnableD3dTrace(false);
  auto trace = kiv::automation::D3dTrace();
  kiv::automation::ClearD3dTrace();
  return trace;
}
}  // namespace

std::vector<std::string> FileLoads(const std::function<void()>& f) {
  std::vector<std::string> out;
  for (const auto& e : TraceOf(f))
    if (e.kind == kiv::automation::D3dTraceEntry::FileLoad) out.push_back(e.file);
  return out;
}

std::vector<kiv::automation::D3dTraceEntry> SpriteDraws(const std::function<void()>& f) {
  std::vector<kiv::automation::D3dTraceEntry> out;
  for (auto& e : TraceOf(f))
    if (e.kind == kiv::automation::D3dTraceEntry::SpriteDraw) out.push_back(std::move(e));
  return out;
}

void TargetTest::SetUp() {
  gfxtest::DeviceTest::SetUp();
  // A fatal failure in the base SetUp returns only from that function, so it is checked here
  // before the device is used.
  if (HasFatalFailure()) return;
  m_target.Create(kW, kH, 1);
}

void TargetTest::TearDown() {
  // The target goes while the device is still there.
  m_target.Release();
  gfxtest::DeviceTest::TearDown();
}

std::vector<DWORD> TargetTest::Draw(const std::function<void()>& f, DWORD background,
                                    DWORD alphaMode) {
  m_target.Clear(background);
  m_target.SetRender();
  m_gd->SetAlphaMode(alphaMode);
  f();
  m_gd->SetRenderBackBuffer();
  return gfxtest::ReadPixels(m_target);
}

std::string Hex(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", unsigned(v));
  return buf;
}

}  // namespace sheettest
