/* A small module for the dynamic-library tests. */
__attribute__((visibility("default"))) int KivProbeAnswer(void) { return 42; }
