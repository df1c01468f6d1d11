// The device's test seams: presented frames, the capture folder, the desktop
// depth, the video-memory budget and the call trace.
#include <kiv/platform/automation/d3d.h>

#include "d3d_capture.h"
#include "d3d_objects.h"
#include "d3d_internal.h"
#include "sdl_platform.h"

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace kiv::platform::d3d {
namespace {

// State shared by the device's notes and the automation calls. The mutex guards all of it; only
// `trace` is also read without it.
struct Seams {
  std::mutex mutex;
  // Shared with whoever presented the frame, so keeping the last picture costs no copy until
  // LastPresentedFrame is asked for one.
  std::shared_ptr<const std::vector<uint32_t>> lastPixels;
  int lastWidth = 0, lastHeight = 0;
  uint64_t frames = 0;
  bool captureFromEnv = true;  // until a test sets the folder itself
  std::string captureDir;
  int captureEvery = 1;
  int desktopBits = 0;  // 0: what the display has
  uint64_t budget = 256ull << 20;
  std::atomic<bool> trace{false};  // read on every draw without the lock
  std::vector<kiv::automation::D3dTraceEntry> entries;
};

Seams& S() {
  static Seams s;
  return s;
}

// The caller holds s.mutex. The variables are read once, at the first presented frame, and not at
// all if SetCaptureDir ran before it.
void ReadCaptureEnvironment(Seams& s) {
  if (!s.captureFromEnv) return;
  s.captureFromEnv = false;
  const char* dir = std::getenv("KIV_CAPTURE_DIR");
  s.captureDir = dir ? dir : "";
  const char* every = std::getenv("KIV_CAPTURE_EVERY");
  // atoi gives 0 for text that is no number; raising it to 1 keeps the modulo in
  // NotePresentedFrame from dividing by zero.
  s.captureEvery = every ? std::max(1, std::atoi(every)) : 1;
}

void Append(kiv::automation::D3dTraceEntry e) {
  Seams& s = S();
  std::lock_guard lock(s.mutex);
  // Tested again under the lock, since tracing may have been turned off after the caller's
  // unlocked test.
  if (s.trace) s.entries.push_back(std::move(e));
}

}  // namespace

uint64_t VideoMemoryBudget() {
  std::lock_guard lock(S().mutex);
  return S().budget;
}

// Works in two locked sections with the queueing between them, because QueueCapture can wait for a
// writer and the other calls here need the same mutex meanwhile.
void NotePresentedFrame(std::shared_ptr<const std::vector<uint32_t>> argb, int width, int height) {
  std::string path;
  uint64_t number;
  {
    Seams& s = S();
    std::lock_guard lock(s.mutex);
    number = ++s.frames;
    ReadCaptureEnvironment(s);
    // Numbers start at 1, so with captureEvery at 3 the frames 3, 6 and 9 are written.
    if (!s.captureDir.empty() && number % uint64_t(s.captureEvery) == 0) {
      char name[40];
      std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(number));
      path = (std::filesystem::path(s.captureDir) / name).string();
    }
  }
  if (!path.empty()) {
    // Only a captured frame is copied: the writers run behind the game.
    kiv::automation::PresentedFrame f;
    f.width = width;
    f.height = height;
    f.number = number;
    f.argb = *argb;
    QueueCapture(std::move(f), std::move(path));
  }
  std::shared_ptr<const std::vector<uint32_t>> old;  // let go of outside the lock
  Seams& s = S();
  std::lock_guard lock(s.mutex);
  // `old` is declared before the lock and so destroyed after it: if this was the last owner, the
  // pixels are freed with the mutex already released.
  old = std::move(s.lastPixels);
  s.lastPixels = std::move(argb);
  s.lastWidth = width;
  s.lastHeight = height;
}

void TraceState(bool stage, DWORD stageIndex, DWORD state, DWORD value) {
  if (!platform::d3d::D3dTraceEnabled()) return;
  kiv::automation::D3dTraceEntry e{};
  e.kind = stage ? kiv::automation::D3dTraceEntry::StageState
                 : kiv::automation::D3dTraceEntry::RenderState;
  e.stage = stageIndex;
  e.state = state;
  e.value = value;
  char text[80];
  if (stage)
    std::snprintf(text, sizeof text, "SetTextureStageState(%u, %u, %u)", unsigned(stageIndex),
                  unsigned(state), unsigned(value));
  else
    std::snprintf(text, sizeof text, "SetRenderState(%u, %u)", unsigned(state), unsigned(value));
  e.text = text;
  Append(std::move(e));
}

void TraceTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  if (!platform::d3d::D3dTraceEnabled()) return;
  kiv::automation::D3dTraceEntry e{};
  e.kind = kiv::automation::D3dTraceEntry::Texture;
  e.stage = stage;
  e.texture = static_cast<IDirect3DTexture8*>(texture);
  char text[80];
  std::snprintf(text, sizeof text, "SetTexture(%u, %p)", unsigned(stage), static_cast<void*>(texture));
  e.text = text;
  Append(std::move(e));
}

void TraceDraw(const char* call, D3DPRIMITIVETYPE type, UINT count, const BYTE* data,
               size_t bytes, UINT stride) {
  if (!platform::d3d::D3dTraceEnabled()) return;
  kiv::automation::D3dTraceEntry e{};
  e.kind = kiv::automation::D3dTraceEntry::Draw;
  e.state = type;
  e.value = count;
  // The vertices are copied, so the entry stays valid after the caller reuses or frees its memory.
  e.vertices.assign(data, data + bytes);
  e.stride = stride;
  char text[80];
  std::snprintf(text, sizeof text, "%s(%u, %u)", call, unsigned(type), unsigned(count));
  e.text = text;
  Append(std::move(e));
}

// Relaxed order is enough, as the flag announces no other data and Append checks it again under
// the lock.
bool D3dTraceEnabled() { return S().trace.load(std::memory_order_relaxed); }
void AppendD3dTrace(kiv::automation::D3dTraceEntry entry) { Append(std::move(entry)); }

}  // namespace kiv::platform::d3d

namespace kiv::automation {

std::optional<PresentedFrame> LastPresentedFrame() {
  auto& s = kiv::platform::d3d::S();
  std::lock_guard lock(s.mutex);
  if (!s.lastPixels) return std::nullopt;
  PresentedFrame f;
  f.width = s.lastWidth;
  f.height = s.lastHeight;
  f.number = s.frames;
  f.argb = *s.lastPixels;
  return f;
}

uint64_t PresentedFrameCount() {
  auto& s = kiv::platform::d3d::S();
  std::lock_guard lock(s.mutex);
  return s.frames;
}

bool SavePng(const PresentedFrame& frame, const std::string& path) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.argb.size() < size_t(frame.width) * size_t(frame.height)) {
    // The reason is left in SDL's error text, where the capture writer looks after any failed
    // save.
    SDL_SetError("the frame holds no picture");
    return false;
  }
  // The surface borrows the frame's pixels, at 4 bytes each, and freeing it leaves them alone. The
  // cast is there because SDL takes a non-const pointer.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(frame.argb.data()), frame.width, frame.height, 32, frame.width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return false;
  bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

// The order matters: new settings first, then the wait for frames already queued, then the failure
// notice is armed again, so that a late failure in the old folder does not use up the notice for
// the new one. The wait happens outside the lock.
void SetCaptureDir(const std::string& dir, int every) {
  {
    auto& s = kiv::platform::d3d::S();
    std::lock_guard lock(s.mutex);
    s.captureFromEnv = false;
    s.captureDir = dir;
    s.captureEvery = std::max(1, every);
  }
  // What was captured so far is on disk when this returns.
  kiv::platform::d3d::FinishCaptures();
  kiv::platform::d3d::ResetCaptureFailure();
}

void FinishCapture() { kiv::platform::d3d::FinishCaptures(); }

void SetDesktopBitDepth(int bits) {
  auto& s = kiv::platform::d3d::S();
  std::lock_guard lock(s.mutex);
  // 0 goes back to the display's own depth; a depth not listed, such as 12, is taken as 32.
  s.desktopBits = (bits == 0 || bits == 8 || bits == 15 || bits == 16 || bits == 24) ? bits : 32;
}

int DesktopBitDepth() {
  {
    auto& s = kiv::platform::d3d::S();
    std::lock_guard lock(s.mutex);
    if (s.desktopBits != 0) return s.desktopBits;
  }
  // A display of 24 colour bits keeps its pixels in 32, as X8R8G8B8 does.
  SDL_DisplayMode mode;
  // SDL reports 24 for a display with 8 bits per colour, so only formats up to 16 count as low
  // depth, and a 15-bit one is reported as 16. If SDL video or the query fails, the answer is 32.
  if (kiv::platform::EnsureSdlVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0 &&
      SDL_BITSPERPIXEL(mode.format) <= 16)
    return 16;
  return 32;
}

void SetVideoMemoryBudget(uint32_t bytes) {
  auto& s = kiv::platform::d3d::S();
  std::lock_guard lock(s.mutex);
  s.budget = bytes;
}

// Turning the trace off keeps the entries gathered so far; ClearD3dTrace drops them.
void EnableD3dTrace(bool on) {
  auto& s = kiv::platform::d3d::S();
  std::lock_guard lock(s.mutex);
  s.trace = on;
}

std::vector<D3dTraceEntry> D3dTrace() {
  auto& s = kiv::platform::d3d::S();
  std::lock_guard lock(s.mutex);
  return s.entries;
}

void ClearD3dTrace() {
  auto& s = kiv::platform::d3d::S();
  std::lock_guard lock(s.mutex);
  s.entries.clear();
}

}  // namespace kiv::automation
