// The reference counting and interface query every COM object of the sound
// family shares: Self derives from ComObject<Self, Interface, its ids...>.
#pragma once

#include <kiv/platform/objbase.h>

#include <atomic>

namespace kiv::platform::audio {

template <class Self, class Interface, const IID&... Ids>
class ComObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || ((iid == Ids) || ...)) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

}  // namespace kiv::platform::audio
