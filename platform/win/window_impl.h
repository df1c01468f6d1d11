// Inside the window layer: windows, the per-thread message queues and the
// glue between SDL's single event queue and the threads that own windows.
#pragma once

#include <kiv/platform/windows.h>

#include "sdl_platform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::platform::win {

// A call made for another thread on the owner's thread (SendMessageA across
// threads, DestroyWindow of a window of another thread).
struct SentCall {
  std::function<void()> run;
  // kPending until the owner ran it (kRan) or its thread ended first (kDropped).
  enum State : int { kPending, kRan, kDropped };
  std::shared_ptr<std::atomic<int>> state;
};

// Every thread that owns windows or receives posted messages has one.
struct ThreadQueue {
  std::thread::id tid;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<SentCall> sent;
  bool ended = false;  // the thread has ended: nothing more runs here
  bool quit = false;
  int quitCode = 0;
  std::atomic<int> windowCount{0};
  std::atomic<int> timerCount{0};  // timers of this thread's windows
  // Steady milliseconds of the last pump, and whether the thread now blocks
  // waiting for messages: together they tell injectors whether someone pumps.
  std::atomic<int64_t> lastPumpMs{INT64_MIN / 2};
  std::atomic<bool> waiting{false};
  int64_t lastSdlPumpMs = INT64_MIN / 2;  // the owner's own: when it last pumped SDL
};

// The queue of the calling thread, made on first use. When the thread ends,
// its windows go with it (no message reaches their procedure any more) and
// calls other threads wait on are let go.
std::shared_ptr<ThreadQueue> CurrentQueue();

// True while the thread of `q` takes its messages: it waits for them now, or
// took some in the last quarter second.
bool Pumping(const ThreadQueue& q);

// Runs `run` on the thread of `q` at its next pump (at once when that is the
// calling thread). kNoWait returns at once; kUntilRun waits until it has run;
// kWhilePumping waits as long as that thread keeps pumping and otherwise
// withdraws the call. False, and nothing runs, when the thread has ended or
// the call was withdrawn.
enum class RunWait { kNoWait, kUntilRun, kWhilePumping };
bool RunOnThread(ThreadQueue& q, std::function<void()> run, RunWait wait);

struct Timer {
  UINT elapse = 0;
  DWORD due = 0;
  TIMERPROC proc = nullptr;
};

struct Window {
  HWND hwnd = nullptr;
  std::string className;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::shared_ptr<ThreadQueue> owner;
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;

  std::mutex mutex;  // guards everything below
  std::string title;
  int clientX = 0, clientY = 0;  // client origin on the screen
  int clientW = 0, clientH = 0;
  bool visible = false;
  std::map<UINT_PTR, Timer> timers;
  uint32_t buttons = 0;  // MK_ flags of the buttons now held

  // The last picture handed to PresentToWindow; `framePending` until shown.
  SharedPixels frame;
  int frameW = 0, frameH = 0;
  bool framePending = false;

  std::atomic<bool> focused{true};
};

// Registry of live windows.
HWND AddWindow(const std::shared_ptr<Window>& w);
void RemoveWindow(HWND hwnd);
std::shared_ptr<Window> FindWindow(HWND hwnd);
std::shared_ptr<Window> FindWindowBySdlId(uint32_t id);
std::vector<std::shared_ptr<Window>> WindowsOf(const ThreadQueue* q);
HWND DesktopHandle();
// The window made last that still lives; nullptr when none.
HWND NewestWindow();

// SDL user event of ours that wakes a pumping thread; code kWake or kMarker
// (data1 = sequence number of an injection, data2 = the window's handle).
enum : int32_t { kWake = 1, kMarker = 2 };
uint32_t OwnEventType();
void WakeThread(ThreadQueue& q);

// Milliseconds on the clock the timers follow (the multimedia timer).
DWORD TimerNow();
int64_t SteadyMs();

// Posts to a queue without looking for a window (internal messages too).
void PostToQueue(ThreadQueue& q, const MSG& m);

// SDL event -> window messages. `out` gets the messages to deliver, in order.
void TranslateSdlEvent(const SDL_Event& e, std::vector<MSG>& out);

// The modifier keys as the window messages see them, kept with the event
// translation: held now, as the key events are translated (the MK_ flags of
// mouse messages), and as of the key messages the calling thread took from
// its queue (the characters TranslateMessage makes).
class ModifierKeys {
 public:
  static void NoteEvent(SDL_Scancode sc, bool down);
  static WPARAM HeldFlags();  // MK_SHIFT and MK_CONTROL for the keys held now
  static void NoteTaken(const MSG& m);
  static bool ShiftTaken();
};

// Pumps SDL on the calling thread: shows pending frames, then sends every
// event to the listeners and posts the messages made from it.
void PumpSdl();

// Copies the pending picture of a window to its SDL window (owner thread).
void ShowPendingFrame(Window& w);

// Marker bookkeeping of the injectors (automation).
void NoteMarkerDone(uint64_t seq);

// Frame sizes added around a client area for a window style.
void FrameMetrics(DWORD style, RECT& frame);

// Tracked mouse position on the screen (headless runs have no real one).
void NoteMousePos(int screenX, int screenY);
POINT TrackedMousePos();

}  // namespace kiv::platform::win
