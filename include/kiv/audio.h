// kivlib: the audio family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/audio/direct_music.h>
#include <kiv/audio/ogg.h>
