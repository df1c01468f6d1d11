// COM start-up per thread and the creation of the platform's own classes.
#include "platform/internal/com_internal.h"

#include "platform/internal/faults_internal.h"

#include <mutex>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0, 0, 0, 0, 0, 0x46}};

namespace kiv::platform {
namespace {

thread_local int t_comCount = 0;

struct ComClass {
  CLSID clsid;
  ComFactory factory;
};
std::mutex g_classMutex;
std::vector<ComClass> g_classes;

ComFactory FactoryFor(const CLSID& clsid) {
  std::lock_guard lock(g_classMutex);
  for (const ComClass& c : g_classes)
    if (c.clsid == clsid) return c.factory;
  return nullptr;
}

}  // namespace

void RegisterComClass(const CLSID& clsid, ComFactory factory) {
  std::lock_guard lock(g_classMutex);
  for (ComClass& c : g_classes)
    if (c.clsid == clsid) {
      c.factory = factory;
      return;
    }
  g_classes.push_back(ComClass{clsid, factory});
}

void UnregisterComClass(const CLSID& clsid) {
  std::lock_guard lock(g_classMutex);
  std::erase_if(g_classes, [&](const ComClass& c) { return c.clsid == clsid; });
}

bool ComInitializedOnThisThread() { return t_comCount > 0; }

}  // namespace kiv::platform

namespace kp = kiv::platform;

HRESULT CoInitialize(LPVOID) {
  if (auto fault = kp::TakeFault("CoInitialize")) return *fault;
  return kp::t_comCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (kp::t_comCount > 0) --kp::t_comCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (auto fault = kp::TakeFault("CoCreateInstance")) return *fault;
  if (!kp::ComInitializedOnThisThread()) return CO_E_NOTINITIALIZED;
  // Only in-process classes exist here, and none of them aggregates.
  kp::ComFactory factory = (context & CLSCTX_INPROC_SERVER) ? kp::FactoryFor(clsid) : nullptr;
  if (!factory) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  IUnknown* made = nullptr;
  HRESULT hr = factory(&made);
  if (FAILED(hr)) return hr;
  if (!made) return E_UNEXPECTED;
  hr = made->QueryInterface(iid, object);
  made->Release();
  if (FAILED(hr)) *object = nullptr;
  return hr;
}
