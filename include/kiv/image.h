// kivlib: the image family of classes.
#pragma once

#include <kiv/platform/windows.h>
