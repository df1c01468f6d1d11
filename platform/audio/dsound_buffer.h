// DirectSound objects of the platform, shared with DirectMusic (which hands
// its DirectSound object out from InitAudio).
#pragma once

#include <kiv/platform/dsound.h>

namespace kiv::platform::audio {

// A new DirectSound object holding one reference (the mixer's output opens).
IDirectSound8* NewDirectSound();

}  // namespace kiv::platform::audio
