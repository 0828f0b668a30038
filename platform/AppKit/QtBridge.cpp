/*
 * Converts text, colours, fonts, rectangles and mouse events between the AppKit layer and Qt, and
 * keeps the stack of drawing contexts. Whoever starts a drawing pushes a context with its painter
 * and pops it at the end; the fill functions and contextRect work on the top one. AppKit measures
 * y from the bottom unless a context is flipped, Qt from the top, so conversions need the height
 * of the area.
 */
#include "QtBridge.h"

#include <algorithm>
#include <cmath>

#include <QWidget>
#include <vector>

#include "AppKitPrivate.h"

namespace appkit {
namespace {
// A stack because drawings nest, for instance an image drawn into while a view is drawing. Each
// thread has its own.
thread_local std::vector<DrawContext> gContexts;
}

// Each push starts with a fresh context, so its fill colour does not come from the outer one,
// which gets its own back on pop. The painter is only borrowed and must outlive the context.
void pushDrawContext(QPainter* painter, double height, bool flipped) {
  DrawContext c;
  c.painter = painter;
  c.height = height;
  c.flipped = flipped;
  gContexts.push_back(c);
}

void popDrawContext() {
  if (!gContexts.empty()) gContexts.pop_back();
}

// The pointer holds only until the next push or pop, since the vector may move its elements.
DrawContext* currentDrawContext() { return gContexts.empty() ? nullptr : &gContexts.back(); }

// The length is passed along, so a zero byte inside the string does not end it.
QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string ss(const QString& text) { return text.toStdString(); }
}  // namespace appkit

namespace qtbridge {
QString qs(const std::string& utf8) { return appkit::qs(utf8); }
std::string ss(const QString& text) { return appkit::ss(text); }

QPainter* currentPainter() {
  auto* c = appkit::currentDrawContext();
  return c ? c->painter : nullptr;
}

// Qt wants the top edge: in a context 100 high, a rectangle at y 10 with height 20 starts at 100 -
// 10 - 20 = 70. With no context or a flipped one, the numbers pass through unchanged.
QRectF contextRect(NSRect r) {
  auto* c = appkit::currentDrawContext();
  if (!c || c->flipped) return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height);
  return QRectF(r.origin.x, c->height - r.origin.y - r.size.height, r.size.width, r.size.height);
}

QColor qtColor(const NSColor& color) { return appkit::toQColor(color); }

NSColor colorFromQt(const QColor& c) {
  return NSColor::colorWithSRGBRed(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

QFont qtFont(const NSFont& font) {
  QFont f;
  if (!font.familyName().empty()) f.setFamily(qs(font.familyName()));
  // A point of the AppKit layer is one pixel of the window (at scale 1), for text as for frames:
  // a 13-point font is 13 pixels high whatever the screen's dots per inch, so text fits the
  // frames laid out for it.
  f.setPixelSize(std::max(1, int(std::lround(font.pointSize() > 0 ? font.pointSize() : 13))));
  f.setBold(font.isBold());
  return f;
}

NSEvent eventFromQt(const QWidget& widget, const QPointF& localPos, NSEventType type, int clickCount,
                    Qt::KeyboardModifiers modifiers) {
  NSEvent e;
  e.type = type;
  const QWidget* top = widget.window();
  QPointF inTop = widget.mapTo(top, localPos);
  // Measured from the bottom of the top-level widget: in a window 400 high, a point 30 below the
  // top has y 370. windowMouseDown relies on this to find the title area.
  e.locationInWindow = NSMakePoint(inTop.x(), top->height() - inTop.y());
  e.clickCount = clickCount;
  unsigned long flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= NSEventModifierFlagShift;
  if (modifiers & Qt::ControlModifier) flags |= NSEventModifierFlagControl;
  if (modifiers & Qt::AltModifier) flags |= NSEventModifierFlagOption;
  if (modifiers & Qt::MetaModifier) flags |= NSEventModifierFlagCommand;
  e.modifierFlags = flags;
  e.pressure = (type == NSEventTypeLeftMouseDown || type == NSEventTypeRightMouseDown) ? 1.0f : 0.0f;
  return e;
}
}  // namespace qtbridge

// Does nothing outside a drawing, so NSFrameRectWithWidth, which is built on it, does nothing
// there either.
void NSRectFill(NSRect rect) {
  auto* ctx = appkit::currentDrawContext();
  if (!ctx || !ctx->painter) return;
  ctx->painter->fillRect(qtbridge::contextRect(rect), ctx->fill);
}

// The four strips lie inside the rectangle: with height 10 and width 1, the horizontal ones are at
// y 0 and 9 from its origin.
void NSFrameRectWithWidth(NSRect r, double w) {
  NSRectFill(NSMakeRect(r.origin.x, r.origin.y, r.size.width, w));
  NSRectFill(NSMakeRect(r.origin.x, r.origin.y + r.size.height - w, r.size.width, w));
  NSRectFill(NSMakeRect(r.origin.x, r.origin.y, w, r.size.height));
  NSRectFill(NSMakeRect(r.origin.x + r.size.width - w, r.origin.y, w, r.size.height));
}
