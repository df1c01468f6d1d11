// A window, a device on it and small helpers for drawing and reading pixels.
#pragma once

#include <kiv/platform/automation.h>
#include <kiv/platform/automation/d3d.h>
#include <kiv/platform/d3d8.h>
#include <kiv/platform/windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace d3dtest {

struct Vtx {  // the 0x144 vertex
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(Vtx) == 28);

constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline Vtx V(float x, float y, uint32_t color = 0xFFFFFFFF, float u = 0, float v = 0) {
  return Vtx{x, y, 0, 1, color, u, v};
}

// An axis-aligned quad as a fan: top-left, top-right, bottom-right, bottom-left.
inline std::vector<Vtx> Quad(float l, float t, float r, float b, uint32_t color = 0xFFFFFFFF,
                             float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
  return {V(l, t, color, u0, v0), V(r, t, color, u1, v0), V(r, b, color, u1, v1),
          V(l, b, color, u0, v1)};
}

HWND TestWindow(int w, int h);  // one window per size, kept for the process

struct DeviceOptions {
  int width = 64, height = 48;
  D3DDEVTYPE type = D3DDEVTYPE_HAL;
  DWORD behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
  BOOL windowed = TRUE;
  DWORD flags = 0;
  UINT backBuffers = 1;
  D3DSWAPEFFECT swapEffect = D3DSWAPEFFECT_DISCARD;
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces the fixture's device.
  void MakeDevice(const DeviceOptions& o);

  // A texture filled from ARGB rows (w * h values).
  IDirect3DTexture8* MakeTexture(int w, int h, const std::vector<uint32_t>& argb,
                                 D3DFORMAT format = D3DFMT_A8R8G8B8);
  void Draw(D3DPRIMITIVETYPE type, const std::vector<Vtx>& v, UINT count = 0);
  // Ends the scene, presents and returns the frame (then begins a new scene).
  kiv::automation::PresentedFrame PresentFrame();
  // The current render target's pixels, read through the device's internal view.
  std::vector<uint32_t> TargetPixels(int* w = nullptr, int* h = nullptr);

  // Makes an A8R8G8B8 render target of w x h current, so that alpha reads back.
  void UseAlphaTarget(int w, int h);
  // One clear per pixel of row y: a different background under every pixel.
  void PaintRow(const std::vector<uint32_t>& argb, int y = 0);
  void SetStage(DWORD colorOp, DWORD c1, DWORD c2, DWORD alphaOp, DWORD a1, DWORD a2);
  // Stage 0 passes the texture through, colour and alpha.
  void SelectTexture();
  void SetBlend(bool on, DWORD src = D3DBLEND_ONE, DWORD dest = D3DBLEND_ZERO);
  void SetFilter(DWORD filter);
  void SetAddress(DWORD u, DWORD v);
  // A w x h texture drawn with its texel (0, 0) on pixel (x, y), the quad
  // moved by `offset` from the pixel grid.
  void DrawTexture(IDirect3DTexture8* t, int w, int h, int x = 0, int y = 0,
                   uint32_t diffuse = 0xFFFFFFFF, float offset = -0.5f);
  D3DCAPS8 Caps();

  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  std::vector<IUnknown*> owned;  // released at tear-down
  int liveBefore = 0;             // device objects alive before the test
};

// Reads a picture file as ARGB; false when it cannot.
bool LoadPicture(const std::string& path, kiv::automation::PresentedFrame* out);

// Golden pictures under tests/data/d3d: compare exactly. With
// KIV_WRITE_GOLDEN=1 a missing or differing file is written instead.
void ExpectGolden(const std::string& name, const std::vector<uint32_t>& argb, int w, int h);

std::string Hex(uint32_t v);

}  // namespace d3dtest
