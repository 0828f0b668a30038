#include "KTRMorvaneUIKit/KTRLabel.h"

#include <cmath>

#include "KTRDraw.h"

std::shared_ptr<KTRLabel> KTRLabel::initWithFrame(NSRect frame) { return std::make_shared<KTRLabel>(frame); }

KTRLabel::KTRLabel(NSRect frame) : NSTextField(frame) {
  setEditable(false);
  setSelectable(false);
  setBezeled(false);
  setBordered(false);
  setDrawsBackground(false);
}

KTRLabel::~KTRLabel() = default;

void KTRLabel::sizeToFit() {
  QSizeF size = ktrdraw::textSize(stringValue(), font());
  // A little room for the field's own inner margins.
  setFrameSize(NSMakeSize(std::ceil(size.width()) + 4, std::ceil(size.height()) + 2));
}
