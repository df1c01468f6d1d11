// Entry points answer "not implemented" until the software device lands.
#include <kiv/platform/automation/d3d.h>
#include <kiv/platform/d3d8.h>

#include "d3d_internal.h"

// Satisfies the Direct3D 8 and automation interfaces with no device behind them: creation yields
// null, queries report failure or emptiness, and setters discard their arguments. Nothing here
// keeps state, so the order of calls does not matter.
IDirect3D8* Direct3DCreate8(UINT) { return nullptr; }
namespace kiv::platform::d3d {
bool GetSurfaceView(IDirect3DSurface8*, SurfaceView*) { return false; }
bool GetTextureView(IDirect3DTexture8*, UINT, SurfaceView*) { return false; }
IDirect3DSurface8* CurrentRenderTarget(IDirect3DDevice8*) { return nullptr; }
void MarkModified(IDirect3DSurface8*) {}
// Null means there is nothing to lock; D3dxFont::DrawTextA tests for it first.
std::recursive_mutex* DeviceMutex(IDirect3DDevice8*) { return nullptr; }
}  // namespace kiv::platform::d3d

namespace kiv::automation {
std::optional<PresentedFrame> LastPresentedFrame() { return std::nullopt; }
uint64_t PresentedFrameCount() { return 0; }
bool SavePng(const PresentedFrame&, const std::string&) { return false; }
void SetCaptureDir(const std::string&, int) {}
void SetDesktopBitDepth(int) {}
// Stays 32 whatever SetDesktopBitDepth was given.
int DesktopBitDepth() { return 32; }
void SetVideoMemoryBudget(uint32_t) {}
void EnableD3dTrace(bool) {}
std::vector<D3dTraceEntry> D3dTrace() { return {}; }
void ClearD3dTrace() {}
}  // namespace kiv::automation
