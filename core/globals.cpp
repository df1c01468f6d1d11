// The library's process-wide objects. They are made before any other static
// object of the library (and so before any game code can call in) and
// destroyed after all of them.
#include <kiv/core/debug_log.h>
#include <kiv/core/stack_trace.h>
#include <kiv/image/image_manager.h>

__attribute__((init_priority(101))) CRokDebugLog g_debugLog;
__attribute__((init_priority(101))) CRokStackTrace g_stackTrace;
// Empty and bound to no manager until its first use.
__attribute__((init_priority(103))) CKivImageCacher g_imageCacher;

namespace {
struct OpenLogAtLoad {
  OpenLogAtLoad() { KivManager::EnableDebugLog(); }
};
__attribute__((init_priority(102))) OpenLogAtLoad g_openLogAtLoad;
}  // namespace
