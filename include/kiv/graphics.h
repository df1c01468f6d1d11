// kivlib: the graphics family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/graphics/vertex.h>
