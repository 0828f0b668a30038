/*
 * Renders a window's or view's Qt widget into a pixmap and writes it as a PNG. Both saveScreenshot
 * overloads unwrap their AppKit object through qtbridge and share save(), which asks
 * screenshotDirectory() for the folder on each call, so the folder is created on first use.
 */
#include "support/Screenshot.h"

#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "../../platform/AppKit/QtBridge.h"
#include "support/EventLoop.h"

std::string screenshotDirectory() {
  // The build folder: from the environment, else the folder above the test's bin/.
  const char* build = std::getenv("QUILLORY_BUILD_DIR");
  std::error_code ec;
  std::filesystem::path root = build && *build ? std::filesystem::path(build) : std::filesystem::path(".");
  if (!build || !*build) {
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // On Linux the link names the running binary: /b/bin/t gives the root /b. A parent folder with
    // another name leaves the root at the working directory.
    if (!ec && exe.parent_path().filename() == "bin") root = exe.parent_path().parent_path();
  }
  std::filesystem::path dir = root / "screenshots";
  std::filesystem::create_directories(dir, ec);
  return dir.string();
}

namespace {
std::string save(QWidget* widget, const std::string& name) {
  if (!widget) return "";
  pumpEvents();  // pending layout and paints
  QPixmap pixmap = widget->grab();
  std::string path = (std::filesystem::path(screenshotDirectory()) / (name + ".png")).string();
  return pixmap.save(QString::fromStdString(path), "PNG") ? path : "";
}
}  // namespace

std::string saveScreenshot(const NSWindow& window, const std::string& name) {
  return save(qtbridge::qtWindow(window), name);
}

std::string saveScreenshot(const NSView& view, const std::string& name) {
  return save(qtbridge::qtWidget(view), name);
}
