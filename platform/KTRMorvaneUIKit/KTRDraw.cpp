/*
 * Paints shapes, text and images for the kit's views on the painter of the current drawing
 * context. The shape, line, text and check mark helpers fetch that painter on each call, do
 * nothing when there is none, convert view coordinates with qtbridge::contextRect, and keep pen,
 * brush and font changes between save and restore so that they don't leak into the caller's
 * drawing. The two image helpers stay in AppKit rectangles and hand them to NSImage::drawInRect.
 * textSize only measures and needs no painter.
 */
#include "KTRDraw.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainterPath>

#include "../AppKit/QtBridge.h"

namespace ktrdraw {

QPainter* painter() { return qtbridge::currentPainter(); }

QColor colour(const NSColor& color) { return qtbridge::qtColor(color); }
QColor colour(int r, int g, int b, int a) { return QColor(r, g, b, a); }

namespace {
// Fills and outlines one shape inside rect; the border is drawn inside the rectangle.
template <class Draw>
void fillShape(NSRect rect, const QColor& fill, const QColor& border, double borderWidth, Draw draw) {
  QPainter* p = painter();
  if (!p || NSIsEmptyRect(rect)) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QRectF r = qtbridge::contextRect(rect);
  // An invalid colour, the default in the header, means no outline. A pen is centred on its path,
  // so the path moves in by half the width: a border of 2 on a 20 by 10 rectangle follows an 18 by
  // 8 path and its outer edge meets the rectangle.
  if (border.isValid()) {
    double inset = borderWidth / 2;
    r.adjust(inset, inset, -inset, -inset);
    p->setPen(QPen(border, borderWidth));
  } else {
    p->setPen(Qt::NoPen);
  }
  // An invalid fill leaves the interior untouched, which gives an outline alone.
  p->setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
  draw(*p, r);
  p->restore();
}
}  // namespace

void fillRoundedRect(NSRect rect, double radius, const QColor& fill, const QColor& border, double borderWidth) {
  fillShape(rect, fill, border, borderWidth, [radius](QPainter& p, const QRectF& r) {
    if (radius > 0) p.drawRoundedRect(r, radius, radius);
    else p.drawRect(r);
  });
}

void fillEllipse(NSRect rect, const QColor& fill, const QColor& border, double borderWidth) {
  fillShape(rect, fill, border, borderWidth, [](QPainter& p, const QRectF& r) { p.drawEllipse(r); });
}

void strokeLine(NSPoint from, NSPoint to, const QColor& c, double width) {
  QPainter* p = painter();
  if (!p) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // A rectangle of no size carries each point through the same conversion as the filled shapes, so
  // lines and shapes meet.
  QPointF a = qtbridge::contextRect(NSMakeRect(from.x, from.y, 0, 0)).topLeft();
  QPointF b = qtbridge::contextRect(NSMakeRect(to.x, to.y, 0, 0)).topLeft();
  p->drawLine(a, b);
  p->restore();
}

void drawText(NSRect rect, const std::string& text, const NSFont& font, const QColor& c, int alignment) {
  QPainter* p = painter();
  if (!p || text.empty()) return;
  p->save();
  p->setRenderHint(QPainter::TextAntialiasing);
  p->setFont(qtbridge::qtFont(font));
  p->setPen(c);
  p->drawText(qtbridge::contextRect(rect), alignment | Qt::TextSingleLine, qtbridge::qs(text));
  p->restore();
}

QSizeF textSize(const std::string& text, const NSFont& font) {
  QFontMetricsF metrics(qtbridge::qtFont(font));
  // Takes the text as one line and does not split at line breaks. The height comes from the font
  // alone, so an empty string still has one; KTRLabel::sizeToFit counts blank lines that way.
  return QSizeF(metrics.horizontalAdvance(qtbridge::qs(text)), metrics.height());
}

void drawCheckMark(NSRect box, const QColor& c) {
  QPainter* p = painter();
  if (!p) return;
  QRectF r = qtbridge::contextRect(box);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // A seventh of the box width, but at least 1.5: a box 14 wide gets a stroke of 2, one 7 wide
  // gets 1.5 instead of 1.
  p->setPen(QPen(c, std::max(1.5, r.width() / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p->setBrush(Qt::NoBrush);
  QPainterPath tick;
  tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
  tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
  tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
  p->drawPath(tick);
  p->restore();
}

void drawSprite(const NSImage& image, NSRect fromRect, NSRect bounds, double alpha) {
  if (!image.isValid()) return;
  NSSize size = image.size();
  NSRect source = NSIsEmptyRect(fromRect) ? NSMakeRect(0, 0, size.width, size.height) : fromRect;
  double w = source.size.width, h = source.size.height;
  if (w <= 0 || h <= 0) return;
  // The 1.0 keeps small art from being enlarged. A 60 by 40 part in 30 by 30 bounds gets min(1,
  // 0.5, 0.75) = 0.5, so it is drawn 30 by 20 and starts 5 above the bottom edge.
  double scale = std::min({1.0, bounds.size.width / w, bounds.size.height / h});
  w *= scale;
  h *= scale;
  NSRect dest = NSMakeRect(bounds.origin.x + std::round((bounds.size.width - w) / 2),
                           bounds.origin.y + std::round((bounds.size.height - h) / 2), w, h);
  image.drawInRect(dest, source, NSCompositingOperationSourceOver, alpha);
}

void drawNineCells(const NSImage& image, NSRect bounds, double alpha) {
  if (!image.isValid() || NSIsEmptyRect(bounds)) return;
  NSSize size = image.size();
  double w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return;
  // Corners: half the image less one point, never more than half the target.
  double cw = std::floor((w - 1) / 2), ch = std::floor((h - 1) / 2);
  // An image 21 wide has corners of 10; on a target 15 wide they are squeezed to 7, leaving 1 for
  // the middle column, so opposite corners never overlap.
  double dcw = std::min(cw, std::floor(bounds.size.width / 2));
  double dch = std::min(ch, std::floor(bounds.size.height / 2));
  // Four cuts bound three cells on each axis. A width of 21 is cut at 0, 10, 11 and 21, a width of
  // 20 at 0, 9, 11 and 20, so the stretched middle is one or two points wide.
  const double sx[4] = {0, cw, w - cw, w};
  const double sy[4] = {0, ch, h - ch, h};
  const double bx = bounds.origin.x, by = bounds.origin.y, bw = bounds.size.width, bh = bounds.size.height;
  const double dx[4] = {bx, bx + dcw, bx + bw - dcw, bx + bw};
  const double dy[4] = {by, by + dch, by + bh - dch, by + bh};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      NSRect from = NSMakeRect(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
      NSRect to = NSMakeRect(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
      // A target exactly two corners wide has no middle column, and a one-point image has no
      // corners; such cells have no area to draw.
      if (NSIsEmptyRect(from) || NSIsEmptyRect(to)) continue;
      image.drawInRect(to, from, NSCompositingOperationSourceOver, alpha);
    }
  }
}

}  // namespace ktrdraw
