// kivlib: the frame family of classes.
#pragma once

#include <kiv/platform/windows.h>
