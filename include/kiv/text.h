// kivlib: the text family of classes.
#pragma once

#include <kiv/platform/windows.h>
