// Ogg Vorbis files through the Vox plug-in's decoder stream: opened, read a
// while with a loop, rewound and read again, as the player does.
#include "fuzz_support.h"

#include "stream.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = kivfuzz::WriteInput(data, size, ".ogg");
  std::string error;
  std::unique_ptr<kiv::vox::Stream> s = kiv::vox::Stream::Open(path.c_str(), &error);
  if (!s) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (s->Rate() <= 0 || s->Channels() <= 0) __builtin_trap();
  if (s->LoopStart() < 0 || s->LoopEnd() < s->LoopStart()) __builtin_trap();
  s->SetLoops(1);
  static std::vector<float> buf(2 * 4096);
  // Bounded work per input: a long file is read for a while only.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 16; ++i) {
      int n = s->Read(buf.data(), 4096);
      if (n < 0 || n > 4096) __builtin_trap();
      for (int k = 0; k < 2 * n; ++k)
        if (!std::isfinite(buf[size_t(k)])) __builtin_trap();
      if (n < 4096) break;
    }
    if (!s->Rewind()) break;
  }
  return 0;
}
