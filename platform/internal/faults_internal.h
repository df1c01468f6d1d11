// Platform-side query of injected faults.
#pragma once

#include <kiv/platform/windef.h>

#include <optional>

namespace kiv::platform {

// Consumes one injected fault for `call` and returns its result, if any.
std::optional<HRESULT> TakeFault(const char* call);

}  // namespace kiv::platform
