// 32-bit ARGB colours as the device takes them: alpha in the top byte.
#pragma once

#include <kiv/platform/windef.h>

typedef DWORD D3DCOLOR;

#define D3DCOLOR_ARGB(a, r, g, b)                                              \
  ((D3DCOLOR)((((DWORD)(a) & 0xff) << 24) | (((DWORD)(r) & 0xff) << 16) |      \
              (((DWORD)(g) & 0xff) << 8) | ((DWORD)(b) & 0xff)))
#define D3DCOLOR_RGBA(r, g, b, a) D3DCOLOR_ARGB(a, r, g, b)
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)
// Components in 0..1, each rounded down to 0..255 as the platform does.
#define D3DCOLOR_COLORVALUE(r, g, b, a) \
  D3DCOLOR_RGBA((DWORD)((r) * 255.f), (DWORD)((g) * 255.f), (DWORD)((b) * 255.f), (DWORD)((a) * 255.f))

struct D3DCOLORVALUE {
  float r;
  float g;
  float b;
  float a;
};
