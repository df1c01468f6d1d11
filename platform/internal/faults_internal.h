// Platform-side query of injected faults.
#pragma once

#include <kiv/platform/windef.h>

#include <atomic>
#include <cstddef>
#include <optional>

namespace kiv::platform {

namespace detail {
// How many faults are set: guarded calls look at it first, so that with none
// set a call costs one load and no function call or lock.
extern std::atomic<size_t> g_faultsSet;
std::optional<HRESULT> TakeSetFault(const char* call);
}  // namespace detail

// Consumes one injected fault for `call` and returns its result, if any.
inline std::optional<HRESULT> TakeFault(const char* call) {
  if (detail::g_faultsSet.load(std::memory_order_acquire) == 0) return std::nullopt;
  return detail::TakeSetFault(call);
}

}  // namespace kiv::platform
