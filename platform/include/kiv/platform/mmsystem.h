// Windows-shaped platform API: mmsystem.
#pragma once

#include <kiv/platform/windef.h>
#include <kiv/platform/timeapi.h>
