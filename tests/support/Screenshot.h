#pragma once
// Screenshots of what a person would see, saved as PNG under <build>/screenshots/.
#include <string>

class NSView;
class NSWindow;

// Renders the window (shown or not) and writes <build>/screenshots/<name>.png. Returns the
// path, or "" when it could not be written.
std::string saveScreenshot(const NSWindow& window, const std::string& name);
std::string saveScreenshot(const NSView& view, const std::string& name);
// The folder screenshots go to (created on demand): $QUILLORY_BUILD_DIR/screenshots, else ./screenshots.
std::string screenshotDirectory();
