#pragma once
// Drawing helpers of the kit's views, for use inside drawRect (the current drawing context of
// the AppKit layer). Rectangles are AppKit style in the view being drawn. Main thread only.
#include <string>

#include <QColor>
#include <QPainter>
#include <QSizeF>

#include "AppKit/NSColor.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSImage.h"
#include "Foundation/Geometry.h"

namespace ktrdraw {

QPainter* painter();                         // null outside drawRect
QColor colour(const NSColor& color);
QColor colour(int r, int g, int b, int a = 255);

void fillRoundedRect(NSRect rect, double radius, const QColor& fill, const QColor& border = QColor(),
                     double borderWidth = 1);
void fillEllipse(NSRect rect, const QColor& fill, const QColor& border = QColor(), double borderWidth = 1);
void strokeLine(NSPoint from, NSPoint to, const QColor& colour, double width);
// Text in rect; alignment is a Qt::Alignment (horizontal | vertical flags).
void drawText(NSRect rect, const std::string& text, const NSFont& font, const QColor& colour, int alignment);
QSizeF textSize(const std::string& text, const NSFont& font);
// A check mark inside a box rectangle.
void drawCheckMark(NSRect box, const QColor& colour);

// The part fromRect (image coordinates; empty: the whole image) drawn at its own size, centred
// in bounds (scaled down, keeping its proportions, when it does not fit).
void drawSprite(const NSImage& image, NSRect fromRect, NSRect bounds, double alpha);
// The whole image stretched over bounds by nine cells, cut through its middle row and column.
void drawNineCells(const NSImage& image, NSRect bounds, double alpha = 1);

}  // namespace ktrdraw
