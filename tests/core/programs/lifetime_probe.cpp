// A game whose own static objects use the library's log and call trace while
// they are built and destroyed. A game's statics are built after the
// library's and destroyed before them, so both must be usable throughout.
#include <kiv/core.h>

#include <cstdio>

namespace {
struct GameStatic {
  GameStatic() {
    std::printf("at load: log %s, trace %zu\n", g_debugLog.IsOpen() ? "open" : "closed",
                g_stackTrace.Size());
    g_debugLog.Print("+ game statics built");
  }
  ~GameStatic() { g_debugLog.Print("- game statics destroyed"); }
} g_gameStatic;
}  // namespace

int main() {
  {
    CRokStackTraceScope scope("main");
    g_debugLog.Print("in main, trace %zu", g_stackTrace.Size());
  }
  return 0;
}
