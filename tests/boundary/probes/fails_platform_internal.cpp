// A library file may not see the platform's private headers, not even one
// that needs no SDL.
// missing: faults_internal.h
#include "faults_internal.h"

int ProbePlatformInternal() { return 0; }
