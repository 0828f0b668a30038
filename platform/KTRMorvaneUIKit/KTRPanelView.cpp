/*
 * Paints up to three optional layers in a fixed order, background colour, image and border, so
 * that the border ends up on top. Setters store a layer and ask for a redraw; a layer that is not
 * set is skipped.
 */
#include "KTRMorvaneUIKit/KTRPanelView.h"

#include "KTRDraw.h"

std::shared_ptr<KTRPanelView> KTRPanelView::initWithFrame(NSRect frame) {
  return std::make_shared<KTRPanelView>(frame);
}

KTRPanelView::KTRPanelView(NSRect frame) : NSView(frame) {}
KTRPanelView::~KTRPanelView() = default;

std::optional<NSColor> KTRPanelView::backgroundColor() const { return background_; }

void KTRPanelView::setBackgroundColor(const NSColor& color) {
  background_ = color;
  setNeedsDisplay();
}

std::shared_ptr<NSImage> KTRPanelView::backgroundImage() const { return image_; }

// A null pointer takes the image layer away again.
void KTRPanelView::setBackgroundImage(std::shared_ptr<NSImage> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void KTRPanelView::setBorderColor(const NSColor& color) {
  border_ = color;
  setNeedsDisplay();
}

void KTRPanelView::drawRect(NSRect) {
  NSRect b = bounds();
  if (background_) ktrdraw::fillRoundedRect(b, 0, ktrdraw::colour(*background_));
  if (image_) ktrdraw::drawNineCells(*image_, b);
  if (border_) ktrdraw::fillRoundedRect(b, 0, QColor(), ktrdraw::colour(*border_));
}
