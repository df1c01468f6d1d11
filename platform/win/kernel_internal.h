// Kernel objects behind HANDLEs, and the path rules of the file functions.
#pragma once

#include <kiv/platform/windows.h>

#include <memory>
#include <string>

namespace kiv::platform::win {

struct KernelObject {
  virtual ~KernelObject() = default;
  // WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT after `ms` (INFINITE: never).
  virtual DWORD Wait(DWORD ms) = 0;
};

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandle(HANDLE h);
bool RemoveHandle(HANDLE h);

// "a\b/c" -> "a/b/c": the file functions take both separators.
std::string PosixPath(const char* path);

}  // namespace kiv::platform::win
