// kivlib: the layer family of classes.
#pragma once

#include <kiv/platform/windows.h>
