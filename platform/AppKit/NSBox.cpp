/*
 * Draws a separator line or a rounded frame with an optional title. A changed title or type asks
 * for a redraw.
 */
#include "AppKit/NSBox.h"

#include "QtBridge.h"

NSBox::NSBox(NSRect frame) : NSView(frame) {}
NSBox::~NSBox() = default;
std::string NSBox::title() const { return title_; }
void NSBox::setTitle(const std::string& title) {
  title_ = title;
  setNeedsDisplay(true);
}
NSBoxType NSBox::boxType() const { return type_; }
NSAccessibilityRole NSBox::accessibilityRole() const {
  // A box without a title has no group role.
  return title_.empty() ? NSAccessibilityUnknownRole : NSAccessibilityGroupRole;
}
void NSBox::setBoxType(NSBoxType type) {
  type_ = type;
  setNeedsDisplay(true);
}

void NSBox::drawRect(NSRect) {
  QPainter* p = qtbridge::currentPainter();
  if (!p) return;
  // The half-pixel inset puts a one-pixel line on pixel centres.
  QRectF r = qtbridge::toQt(*this, bounds()).adjusted(0.5, 0.5, -0.5, -0.5);
  p->save();
  p->setPen(QColor(0, 0, 0, 60));
  if (type_ == NSBoxSeparator) {
    p->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
  } else {
    // Lowers the frame's top by half the title's height, so a 16-pixel title sits across an edge
    // at 8.
    double top = title_.empty() ? 0 : p->fontMetrics().height() / 2.0;
    p->drawRoundedRect(r.adjusted(0, top, 0, 0), 4, 4);
    if (!title_.empty()) {
      p->setPen(Qt::black);
      p->drawText(QPointF(r.left() + 8, r.top() + p->fontMetrics().ascent()), qtbridge::qs(title_));
    }
  }
  p->restore();
}
