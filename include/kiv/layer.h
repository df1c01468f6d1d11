// kivlib: the layer family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/layer/layer_objects.h>
#include <kiv/layer/layer_list.h>
#include <kiv/layer/depth_layers.h>
#include <kiv/layer/render_surfaces.h>
