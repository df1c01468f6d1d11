// Ogg Vorbis files through the Vox plug-in's decoder stream: opened, read a
// while with a loop, rewound (at the end or in the middle) and read again, as
// the player does.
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
  // Bounded work per input: a long file is read for a while only. The first
  // round is cut short where the input's size says, so that a rewind also
  // comes in the middle of a pass (and of a chain part's raised run).
  const int firstReads = 1 + int(size % 16);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < (round == 0 ? firstReads : 16); ++i) {
      int n = s->Read(buf.data(), 4096);
      if (n < 0 || n > 4096) __builtin_trap();
      for (int k = 0; k < 2 * n; ++k)
        if (!std::isfinite(buf[size_t(k)])) __builtin_trap();
      if (n < 4096) {
        if (!s->Ended()) __builtin_trap();  // fewer frames only at the end
        break;
      }
    }
    if (!s->Rewind()) break;
  }
  return 0;
}
