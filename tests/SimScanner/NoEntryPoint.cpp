// A driver bundle whose library lacks the driver entry point.
extern "C" __attribute__((visibility("default"))) int NoEntryPoint_Marker(void) { return 1; }
