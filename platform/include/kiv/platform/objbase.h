// Windows-shaped platform API: objbase.
#pragma once

#include <kiv/platform/windef.h>
