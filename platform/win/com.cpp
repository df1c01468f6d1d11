// COM start-up per thread and the creation of the platform's own classes.
#include "platform/internal/com_internal.h"

#include "platform/internal/faults_internal.h"

#include <mutex>
#include <string>
#include <vector>

// Keeps a process-wide table of class ids and factories beside a per-thread count of COM
// start-ups, and makes objects from the two. CoCreateInstance looks the class up first, since
// injected faults go by its registered name, then checks the thread's count before it runs the
// factory. The factory's own reference is traded for one on the interface asked for.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0, 0, 0, 0, 0, 0x46}};

namespace kiv::platform {
namespace {

thread_local int t_comCount = 0;

struct ComClass {
  CLSID clsid;
  ComFactory factory;
  std::string name;
};

// Function-local, so that families may register their classes from static
// initialisers of their own files.
std::mutex& ClassMutex() {
  static std::mutex m;
  return m;
}
std::vector<ComClass>& Classes() {
  static std::vector<ComClass> classes;
  return classes;
}

// The factory is handed out by value, so the lock is free again before it runs and a factory may
// itself register or create classes.
ComFactory FactoryFor(const CLSID& clsid, std::string* name) {
  std::lock_guard lock(ClassMutex());
  for (const ComClass& c : Classes())
    if (c.clsid == clsid) {
      *name = c.name;
      return c.factory;
    }
  return nullptr;
}

}  // namespace

void RegisterComClass(const CLSID& clsid, ComFactory factory, const char* name) {
  std::lock_guard lock(ClassMutex());
  for (ComClass& c : Classes())
    if (c.clsid == clsid) {
      c.factory = factory;
      c.name = name ? name : "";
      return;
    }
  Classes().push_back(ComClass{clsid, factory, name ? name : ""});
}

void UnregisterComClass(const CLSID& clsid) {
  std::lock_guard lock(ClassMutex());
  std::erase_if(Classes(), [&](const ComClass& c) { return c.clsid == clsid; });
}

bool ComInitializedOnThisThread() { return t_comCount > 0; }

}  // namespace kiv::platform

namespace kp = kiv::platform;

HRESULT CoInitialize(LPVOID) {
  if (auto fault = kp::TakeFault("CoInitialize")) return *fault;
  // The first call on a thread finds 0 and returns S_OK, a nested one S_FALSE; both count, while
  // an injected fault above does not.
  return kp::t_comCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // Stops at 0: a count of -1 would make the next CoInitialize leave the thread uninitialized.
  if (kp::t_comCount > 0) --kp::t_comCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  std::string name;
  kp::ComFactory known = kp::FactoryFor(clsid, &name);
  // "CoCreateInstance:<class name>" fails one class, "CoCreateInstance" all.
  if (known && !name.empty())
    if (auto fault = kp::TakeFault(("CoCreateInstance:" + name).c_str())) return *fault;
  if (auto fault = kp::TakeFault("CoCreateInstance")) return *fault;
  if (!kp::ComInitializedOnThisThread()) return CO_E_NOTINITIALIZED;
  // Only in-process classes exist here, and none of them aggregates.
  kp::ComFactory factory = (context & CLSCTX_INPROC_SERVER) ? known : nullptr;
  if (!factory) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  IUnknown* made = nullptr;
  HRESULT hr = factory(&made);
  if (FAILED(hr)) return hr;
  if (!made) return E_UNEXPECTED;
  hr = made->QueryInterface(iid, object);
  // A successful QueryInterface has added the caller's reference; after a refusal this gives up
  // the only one held here.
  made->Release();
  if (FAILED(hr)) *object = nullptr;
  return hr;
}
