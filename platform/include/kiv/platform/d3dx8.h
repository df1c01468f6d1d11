// The D3DX 8 utility kit: sprite, texture creation, image files and fonts.
#pragma once

#include <kiv/platform/d3d8.h>
#include <kiv/platform/d3dx8core.h>
#include <kiv/platform/d3dx8tex.h>
