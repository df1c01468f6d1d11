// kivlib: the graphics family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/graphics/vertex.h>
#include <kiv/graphics/graphic_manager.h>
#include <kiv/graphics/draw_line.h>
