// kivlib: the core family of classes.
#pragma once

#include <kiv/platform/windows.h>
