// Windows-shaped platform API: wingdi.
#pragma once

#include <kiv/platform/windef.h>
