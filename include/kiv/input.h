// kivlib: the input family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/platform/dinput.h>
#include <kiv/input/direct_input.h>
#include <kiv/input/keyboard.h>
#include <kiv/input/mouse.h>
#include <kiv/input/joystick.h>
#include <kiv/input/named_input.h>
