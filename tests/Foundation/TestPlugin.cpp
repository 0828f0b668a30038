// Loaded by the bundle tests as a driver bundle's executable.
extern "C" int quillory_test_plugin_answer() { return 42; }
