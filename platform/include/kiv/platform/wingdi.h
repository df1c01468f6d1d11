// Windows-shaped platform API: wingdi.
#pragma once

#include <kiv/platform/windef.h>

// Device capabilities.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define VREFRESH 116

// HORZSIZE and VERTSIZE ask for millimetres, HORZRES and VERTRES for pixels.
int GetDeviceCaps(HDC dc, int index);

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

// The result is untyped; using it as a window class background takes a cast to HBRUSH.
HGDIOBJ GetStockObject(int index);

#include <kiv/platform/wingdi_font.h>
