// kivlib: the text family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/text/text.h>
#include <kiv/text/bitmap_text.h>
