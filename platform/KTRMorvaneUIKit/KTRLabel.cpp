#include "KTRMorvaneUIKit/KTRLabel.h"

#include <algorithm>
#include <cmath>

#include "KTRDraw.h"

std::shared_ptr<KTRLabel> KTRLabel::initWithFrame(NSRect frame) { return std::make_shared<KTRLabel>(frame); }

KTRLabel::KTRLabel(NSRect frame) : NSTextField(frame, false) {
  setSelectable(false);
  setBezeled(false);
  setBordered(false);
  setDrawsBackground(false);
}

KTRLabel::~KTRLabel() = default;

void KTRLabel::sizeToFit() {
  // Each line of the text on its own: the widest gives the width, their count the height.
  double width = 0, height = 0;
  const std::string text = stringValue();
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    QSizeF line = ktrdraw::textSize(text.substr(start, end == std::string::npos ? std::string::npos : end - start), font());
    width = std::max(width, line.width());
    height += line.height();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A little room for the field's own inner margins.
  setFrameSize(NSMakeSize(std::ceil(width) + 4, std::ceil(height) + 2));
}
