// kivlib: every public class of the library.
#pragma once

#include <kiv/core.h>
#include <kiv/frame.h>
#include <kiv/graphics.h>
#include <kiv/image.h>
#include <kiv/text.h>
#include <kiv/input.h>
#include <kiv/layer.h>
#include <kiv/gui.h>
#include <kiv/audio.h>
