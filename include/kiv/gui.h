// kivlib: the gui family of classes.
#pragma once

#include <kiv/platform/windows.h>
#include <kiv/core/thread_base.h>
#include <kiv/gui/zel.h>
#include <kiv/gui/gui_screen.h>
