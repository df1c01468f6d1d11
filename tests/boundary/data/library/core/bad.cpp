#include <kiv/core.h>
#include <SDL2/SDL.h>
#  include <fontconfig/fontconfig.h>
#include <unistd.h>
#include "platform/win/window_impl.h"
#include <cstring>
