// What a library file may use compiles with the same settings: the public
// headers and the library's own private ones. Without this the failures of
// the other probes could come from broken settings rather than the boundary.
#include <kiv/core.h>
#include <kiv/platform/d3d8.h>

#include "graphic_manager_state.h"

int ProbeLibrary() { return g_nGraphicManagerCount + int(sizeof(D3DCOLOR)); }
