/*
 * A view that holds one shared image and paints it as nine cells across its whole bounds; setting
 * an image asks for a redraw, and with no image nothing is painted.
 */
#include "KTRMorvaneUIKit/KTR9CellsImageView.h"

#include "KTRDraw.h"

std::shared_ptr<KTR9CellsImageView> KTR9CellsImageView::initWithFrame(NSRect frame) {
  return std::make_shared<KTR9CellsImageView>(frame);
}

KTR9CellsImageView::KTR9CellsImageView(NSRect frame) : NSView(frame) {}
KTR9CellsImageView::~KTR9CellsImageView() = default;

std::shared_ptr<NSImage> KTR9CellsImageView::image() const { return image_; }

void KTR9CellsImageView::setImage(std::shared_ptr<NSImage> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void KTR9CellsImageView::drawRect(NSRect) {
  if (image_) ktrdraw::drawNineCells(*image_, bounds());
}
