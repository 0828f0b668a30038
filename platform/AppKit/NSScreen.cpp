/*
 * Reports the primary screen's geometry and converts rectangles between bottom-left coordinates
 * and Qt's top-left ones. Test frames, when set, replace the real geometry and so also affect the
 * conversions through screenHeight.
 */
#include "AppKit/NSScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <optional>

#include "AppKitPrivate.h"

namespace {
std::optional<NSRect> gTestFrame, gTestVisible;

QRect qtScreenGeometry() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect(0, 0, 800, 600);
}
}  // namespace

std::shared_ptr<NSScreen> NSScreen::mainScreen() {
  appkit::ensureApplication();
  static auto screen = std::make_shared<NSScreen>();
  return screen;
}

NSRect NSScreen::frame() const {
  if (gTestFrame) return *gTestFrame;
  QRect g = qtScreenGeometry();
  return NSMakeRect(0, 0, g.width(), g.height());
}

NSRect NSScreen::visibleFrame() const {
  if (gTestVisible) return *gTestVisible;
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return frame();
  QRect full = s->geometry(), avail = s->availableGeometry();
  // Both bottoms are inclusive, so their difference is exact: 1079 - 1039 gives an origin of 40
  // above a 40-pixel bar.
  return NSMakeRect(avail.x() - full.x(), full.bottom() - avail.bottom(), avail.width(), avail.height());
}

double NSScreen::backingScaleFactor() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->devicePixelRatio() : 1.0;
}

void NSScreen::setFramesForTesting(NSRect frame, NSRect visibleFrame) {
  gTestFrame = frame;
  gTestVisible = visibleFrame;
}

void NSScreen::resetFramesForTesting() {
  gTestFrame.reset();
  gTestVisible.reset();
}

namespace appkit {
double screenHeight() { return NSScreen::mainScreen()->frame().size.height; }

QRect screenRectToQt(NSRect r) {
  // Flips the lower edge into a top edge: on a height of 1080, y 100 with height 200 becomes 780.
  double y = screenHeight() - r.origin.y - r.size.height;
  return QRect(qRound(r.origin.x), qRound(y), qRound(r.size.width), qRound(r.size.height));
}

NSRect screenRectFromQt(const QRect& r) {
  return NSMakeRect(r.x(), screenHeight() - r.y() - r.height(), r.width(), r.height());
}
}  // namespace appkit
