// Input journals as a replay reads them.
#include "fuzz_support.h"

#include "platform/dinput/dinput_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t events = 0;
  std::string reason;
  bool ok = kiv::platform::dinput::ReadJournalText(text, &events, &reason);
  // A refusal always says why.
  if (!ok && reason.empty()) __builtin_trap();
  return 0;
}
