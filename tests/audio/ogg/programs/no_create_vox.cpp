// A library named like the plug-in that exports no factory.
extern "C" __attribute__((visibility("default"))) int NotCreateVox() { return 1; }
