// Windows-shaped platform API: winuser.
#pragma once

#include <kiv/platform/windef.h>
