// Quillory: hands control to the application's main loop, which loads the main interface.
#include "AppKit/NSApplication.h"
#include "Foundation/Localization.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "Morvane/KTRMainInterface.h"

int main(int argc, char** argv) {
  // Read on workers while the application starts: the interface's texts and the colour
  // profiles' names, which the first page shows.
  Localization::preloadTable("MorvaneLocalized");
  KTRImageUtility::sharedImageUtility().prefetchColorProfileDescriptions();
  return NSApplicationMain(argc, argv, [](NSApplication& app) { KTRMainInterface::loadMainInterface(app); });
}
