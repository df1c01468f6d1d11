// A library file may not see SDL: this must not compile with the library
// half's settings.
// missing: SDL.h
#include <SDL.h>

int ProbeSdl() { return SDL_INIT_VIDEO; }
