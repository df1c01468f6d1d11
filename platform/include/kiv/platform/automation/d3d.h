// Test seams of the Direct3D device: presented frames, the desktop's colour
// depth, the video-memory budget and a trace of sprite draws and states.
//
// Fault names (see automation/faults.h), each consumed by one call:
//   "GetDeviceCaps:HAL", "GetDeviceCaps:REF"   IDirect3D8::GetDeviceCaps
//   "GetAdapterDisplayMode"                    IDirect3D8::GetAdapterDisplayMode
//   "CreateDevice:HAL", "CreateDevice:REF"     IDirect3D8::CreateDevice, any flags
//   "CreateDevice:HAL:00000044"                the same for exactly these behaviour
//                                              flags (eight upper-case hex digits);
//                                              checked before the plain name
//   "CreateTexture"                            IDirect3DDevice8::CreateTexture (so
//                                              also D3DXCreateTexture)
//   "CreateVertexBuffer"                       IDirect3DDevice8::CreateVertexBuffer
//   "LockRect"                                 every LockRect of a surface or texture
//   "VertexBuffer:Lock"                        IDirect3DVertexBuffer8::Lock
//   "BeginScene", "Present", "SetRenderTarget", "GetBackBuffer", "SetVertexShader",
//   "SetTexture", "DrawPrimitiveUP", "DrawPrimitive"   the device calls of these names
//   "D3DXCreateSprite", "Sprite:Draw"          the sprite
// Direct3DCreate8 answers null while a fault "Direct3DCreate8" is set.
#pragma once

#include <kiv/platform/d3d8.h>
#include <kiv/platform/d3dx8core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::automation {

// A presented picture: 32-bit ARGB, rows top to bottom, no padding.
struct PresentedFrame {
  int width = 0;
  int height = 0;
  uint64_t number = 0;  // 1 for the first frame presented in the process
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
};

// The last frame any device presented, if one was.
std::optional<PresentedFrame> LastPresentedFrame();
// Frames presented by all devices of the process so far.
uint64_t PresentedFrameCount();
// Writes a picture as PNG. False (SDL's error set) when it cannot.
bool SavePng(const PresentedFrame& frame, const std::string& path);
// With KIV_CAPTURE_DIR set, every presented frame (or every n-th with
// KIV_CAPTURE_EVERY=n) is written there as frame_000001.png, frame_000002.png,
// ... numbered by frame. These override the environment for tests; an empty
// dir turns capture off, every < 1 counts as 1. Frames are written by threads
// of their own; SetCaptureDir and FinishCapture return once every frame
// captured before them is on disk.
void SetCaptureDir(const std::string& dir, int every = 1);
void FinishCapture();

// The desktop's colour depth as the display adapter reports it: 32
// (X8R8G8B8), 24 (R8G8B8), 16 (R5G6B5), 15 (X1R5G5B5) or 8 (R3G3B2). Until set (or after
// setting 0) it is the display's own: 16 on a display of 16 bits or fewer,
// else 32.
void SetDesktopBitDepth(int bits);
int DesktopBitDepth();

// Video memory of devices created from now on, in bytes (default 256 MiB).
void SetVideoMemoryBudget(uint32_t bytes);

// The trace of the device: sprite draws with all their arguments, every
// render and stage state set, and the files textures are loaded from. Off
// until enabled.
struct D3dTraceEntry {
  // Draw: a DrawPrimitive or DrawPrimitiveUP (state = primitive type, value =
  // primitive count); Texture: SetTexture (stage, texture); FileLoad: a
  // D3DXCreateTextureFromFileExA call (file), whether or not it succeeds.
  enum Kind { SpriteDraw, RenderState, StageState, SpriteDrawTransform, Draw, Texture, FileLoad } kind;
  // SpriteDraw
  IDirect3DTexture8* texture = nullptr;
  std::optional<RECT> srcRect;
  std::optional<D3DXVECTOR2> scaling;
  std::optional<D3DXVECTOR2> rotationCenter;
  float rotation = 0;
  std::optional<D3DXVECTOR2> translation;
  D3DCOLOR color = 0;
  // Draw: the vertices the draw read, `stride` bytes apart, as they were
  // passed (from the user pointer or from the stream source). Only what the
  // vertex format holds is read of the last one, so with a stride longer than
  // the format the last vertex is cut to the format's size.
  std::vector<uint8_t> vertices;
  UINT stride = 0;
  // RenderState / StageState
  DWORD stage = 0;
  DWORD state = 0;
  DWORD value = 0;
  // FileLoad: the file name as the caller passed it.
  std::string file;
  // One line describing the call, e.g. "SetRenderState(27, 1)",
  // "SetTextureStageState(0, 4, 16)", "DrawPrimitiveUP(6, 2)".
  std::string text;
};
void EnableD3dTrace(bool on);
std::vector<D3dTraceEntry> D3dTrace();
void ClearD3dTrace();

}  // namespace kiv::automation
