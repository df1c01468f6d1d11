// Windows-shaped platform API: winbase.
#pragma once

#include <kiv/platform/windef.h>
