// A library file may not see FreeType.
// missing: ft2build.h
#include <ft2build.h>

int ProbeFreeType() { return 0; }
