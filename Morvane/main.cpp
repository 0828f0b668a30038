// Quillory: hands control to the application's main loop, which loads the main interface.
#include "AppKit/NSApplication.h"
#include "Morvane/KTRMainInterface.h"

int main(int argc, char** argv) {
  return NSApplicationMain(argc, argv, [](NSApplication& app) { KTRMainInterface::loadMainInterface(app); });
}
