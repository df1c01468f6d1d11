// INI files read through the profile calls: the section list, each
// section's keys, every value as text and as a number, with a small buffer
// too so that cutting is exercised.
#include "fuzz_support.h"

#include <kiv/platform/winbase.h>

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  return 0;
}

namespace {

// The NUL-separated names of a list result.
std::vector<std::string> Names(const char* list, DWORD n) {
  std::vector<std::string> names;
  for (DWORD at = 0; at < n && list[at];) {
    std::string name(list + at);
    at += DWORD(name.size()) + 1;
    names.push_back(name);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = kivfuzz::WriteInput(data, size, ".ini");
  static char big[4096];
  char small[5];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", big, sizeof big, path.c_str());
  if (n >= sizeof big) __builtin_trap();
  for (const std::string& section : Names(big, n)) {
    static char keys[4096];
    DWORD k = GetPrivateProfileStringA(section.c_str(), nullptr, "", keys, sizeof keys, path.c_str());
    if (k >= sizeof keys) __builtin_trap();
    for (const std::string& key : Names(keys, k)) {
      char value[256];
      DWORD v = GetPrivateProfileStringA(section.c_str(), key.c_str(), "none", value, sizeof value,
                                         path.c_str());
      if (v >= sizeof value || value[v] != 0) __builtin_trap();
      GetPrivateProfileStringA(section.c_str(), key.c_str(), "none", small, sizeof small, path.c_str());
      if (std::strlen(small) >= sizeof small) __builtin_trap();
      GetPrivateProfileIntA(section.c_str(), key.c_str(), -7, path.c_str());
    }
  }
  return 0;
}
