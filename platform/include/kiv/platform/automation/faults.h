// Fault injection: make a named platform call answer a given result, so that
// a test can walk the library's error and fallback paths on the real layer.
#pragma once

#include <kiv/platform/windef.h>

#include <string>

namespace kiv::automation {

// The next `times` calls matching `call` return `result` instead of doing
// their work (times < 0: until cleared). Call names are the platform
// function's name, optionally qualified by the implementation, for example
// "CreateDevice:HAL" or "D3DXCreateTextureFromFileExA".
void SetFault(const std::string& call, HRESULT result, int times = -1);
void ClearFault(const std::string& call);
void ClearFaults();

}  // namespace kiv::automation
