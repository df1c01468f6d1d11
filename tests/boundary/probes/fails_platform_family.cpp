// A library file may not reach into a platform family's folder.
// missing: platform/d3d/raster.h
#include "platform/d3d/raster.h"

int ProbePlatformFamily() { return 0; }
