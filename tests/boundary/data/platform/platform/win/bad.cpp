#include "platform/win/window_impl.h"
#include "platform/internal/faults_internal.h"
#include "platform/dinput/dinput_internal.h"
#include "../d3d/raster.h"
#include <SDL.h>
