// kivlib: the image family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/image/texture.h>
#include <kiv/image/image.h>
#include <kiv/image/bitmap_data.h>
#include <kiv/image/image_manager.h>
#include <kiv/image/image_tips.h>
#include <kiv/image/image_fader.h>
