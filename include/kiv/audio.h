// kivlib: the audio family of classes.
#pragma once

#include <kiv/platform/windows.h>
