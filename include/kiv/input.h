// kivlib: the input family of classes.
#pragma once

#include <kiv/platform/windows.h>
