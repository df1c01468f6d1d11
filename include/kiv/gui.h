// kivlib: the gui family of classes.
#pragma once

#include <kiv/platform/windows.h>
