// The set-up of the targets that load their input through DirectMusic (their
// extra.cmake adds this file): headless, and the loader made before the
// first input.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  kivfuzz::MusicLoader();
  return 0;
}
