// kivlib: the frame family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/frame/timer.h>
#include <kiv/frame/window.h>
#include <kiv/frame/game_frame.h>
