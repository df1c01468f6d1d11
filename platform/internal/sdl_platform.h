// Shared plumbing of the platform layer over SDL2: video start-up, the event
// path every window, device and journal shares, and presentation into windows.
#pragma once

#include <kiv/platform/windef.h>

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <memory>
#include <vector>

namespace kiv::platform {

// True when no display should be used: KIV_HEADLESS=1, or neither DISPLAY nor
// WAYLAND_DISPLAY is set. Headless runs use SDL's offscreen video driver.
bool IsHeadless();

// Starts SDL's video and event subsystems once per process (thread-safe).
// Returns false, with SDL_GetError() telling why, when SDL cannot start.
bool EnsureSdlVideo();

// Marks the calling thread as one that calls into SDL: SDL's buffers for the
// thread (its error text) are freed when the thread ends, which SDL itself
// does only for threads it made. Cheap; called where our threads enter SDL.
void NoteSdlThread();

// Window threads pump SDL's events holding this shared; a subsystem started
// once windows may be pumping (the joysticks, from a game's thread) is
// started holding it exclusively, as SDL's start-up of a subsystem is not
// safe against another thread pumping events at the same time.
std::shared_mutex& SdlPumpLock();

// Every SDL event pumped by a window's thread passes through the listeners,
// in registration order, before the window procedure sees the message made of
// it. Injected events (automation) travel the same path as real ones.
using EventListener = std::function<void(const SDL_Event&)>;
int AddEventListener(EventListener listener);
void RemoveEventListener(int id);
void DispatchEvent(const SDL_Event& event);

// Count of frames presented so far in this process: the input journal's clock.
uint64_t PresentCount();
void NotePresent();

// The input journal sits ahead of the listeners: a filter that sees every
// dispatched event first (false drops it) and a hook run after each present
// with the new present count. One of each; an empty function removes it.
using EventFilter = std::function<bool(const SDL_Event&)>;
void SetEventFilter(EventFilter filter);
using PresentHook = std::function<void(uint64_t presentCount)>;
void SetPresentHook(PresentHook hook);
// Starts recording or replay from KIV_RECORD / KIV_REPLAY; run once, at the
// first event dispatched or frame presented (defined with the journal).
void StartInputJournalFromEnvironment();
// True while a journal is replayed; live keyboard and mouse input is then
// dropped by the filter and should not reach windows either.
bool InputReplayActive();
// True while a journal is recorded or replayed.
bool InputJournalActive();

// Shows a 32-bit ARGB picture in the window's client area. May be called from
// any thread; the window's own thread does the SDL work.
void PresentToWindow(HWND hwnd, const uint32_t* argb, int width, int height, int pitchBytes);
// The same with a picture handed over rather than copied: the window keeps
// the pixels (width x height, rows packed) until a newer picture replaces them.
using SharedPixels = std::shared_ptr<const std::vector<uint32_t>>;
void PresentToWindow(HWND hwnd, SharedPixels argb, int width, int height);

// Makes the window full screen at width x height (on) or a window again (off).
// May be called from any thread; the window's own thread does the SDL work
// while the caller waits. False, with SDL_GetError() telling why, on failure.
bool SetWindowFullScreen(HWND hwnd, bool on, int width, int height);

// Window registry, implemented with the windows themselves.
HWND HwndFromSdlWindowId(uint32_t windowId);  // nullptr when no such window
SDL_Window* SdlWindowFromHwnd(HWND hwnd);     // nullptr when not a window of ours
// True while the window is the active window with the keyboard focus
// (automation can take the focus away and give it back).
bool WindowHasFocus(HWND hwnd);

}  // namespace kiv::platform
