// kivlib: the image family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/image/texture.h>
#include <kiv/image/image.h>
#include <kiv/image/bitmap_data.h>
