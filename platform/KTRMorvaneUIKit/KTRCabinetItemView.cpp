/*
 * Draws one cabinet entry as a clickable control: a round numbered key on top, a caption under it
 * and two lines of small text at the bottom. The identifier given to the constructor is parsed
 * once into a path and a zero-based position, and the number on the key comes from that position.
 * The constructor sets no label text, so callers fill both labels through the accessors. A press
 * sends the control's action.
 */
#include "KTRMorvaneUIKit/KTRCabinetItemView.h"

#include <cctype>
#include <cmath>

#include "KTRDraw.h"
#include "KTRMorvaneUIKit/KTRToolbarItem.h"

namespace {
constexpr double kCaptionY = 32, kCaptionHeight = 22;
constexpr double kSecondY = 2, kSecondHeight = 28;   // two lines of small text
constexpr double kBadge = 48;  // the drawn scanner button's diameter

NSColor srgb(int r, int g, int b) { return NSColor::colorWithSRGBRed(r / 255.0, g / 255.0, b / 255.0, 1); }
}  // namespace

struct KTRCabinetItemView::Data {
  std::shared_ptr<KTRLabel> caption, second;
  std::string path;
  long position = -1;
  bool hover = false;
};

// Takes the digits between the prefix and the hyphen, or gives -1 when the form does not fit. The
// prefix followed by "03-/scans" gives 3. The cap of nine digits keeps std::stol in range even
// where long has 32 bits.
long KTRCabinetItemView::positionOfIdentifier(const std::string& identifier) {
  const std::string prefix = KTRToolbarItemCabinetItem;
  if (identifier.compare(0, prefix.size(), prefix) != 0) return -1;
  size_t end = prefix.size();
  while (end < identifier.size() && std::isdigit(static_cast<unsigned char>(identifier[end]))) ++end;
  // "%02d" writes two digits or more; the hyphen follows them.
  if (end - prefix.size() < 2 || end - prefix.size() > 9 || end >= identifier.size() || identifier[end] != '-')
    return -1;
  return std::stol(identifier.substr(prefix.size(), end - prefix.size()));
}

// Cuts at the first hyphen after the prefix, so later ones stay in the path: the prefix followed
// by "03-/a-b" gives "/a-b". sizeof counts the terminating zero, hence the - 1; this needs the
// constant to be an array, not a pointer.
std::string KTRCabinetItemView::pathOfIdentifier(const std::string& identifier) {
  if (positionOfIdentifier(identifier) < 0) return {};
  return identifier.substr(identifier.find('-', sizeof(KTRToolbarItemCabinetItem) - 1) + 1);
}

KTRCabinetItemView::KTRCabinetItemView(const std::string& identifier)
    : NSControl(NSMakeRect(0, 0, kWidth, kHeight)), d_(std::make_unique<Data>()) {
  d_->path = pathOfIdentifier(identifier);
  d_->position = positionOfIdentifier(identifier);

  d_->caption = KTRLabel::initWithFrame(NSMakeRect(4, kCaptionY, kWidth - 8, kCaptionHeight));
  d_->caption->setFont(NSFont::systemFontOfSize(13));
  d_->caption->setAlignment(NSTextAlignmentCenter);
  d_->caption->setDrawsBackground(true);
  d_->caption->setBackgroundColor(srgb(50, 177, 198));
  d_->caption->setTextColor(NSColor::whiteColor());
  addSubview(d_->caption);

  d_->second = KTRLabel::initWithFrame(NSMakeRect(0, kSecondY, kWidth, kSecondHeight));
  d_->second->setFont(NSFont::systemFontOfSize(10));
  d_->second->setWraps(true);
  d_->second->setAlignment(NSTextAlignmentCenter);
  d_->second->setTextColor(NSColor::whiteColor());
  addSubview(d_->second);
}

KTRCabinetItemView::~KTRCabinetItemView() = default;

std::shared_ptr<KTRLabel> KTRCabinetItemView::cabinetPathLabel() const { return d_->caption; }
std::shared_ptr<KTRLabel> KTRCabinetItemView::cabinetDateLabel() const { return d_->second; }
const std::string& KTRCabinetItemView::cabinetPath() const { return d_->path; }
// Position 3 reads as button 4. An identifier that did not parse has position -1 and gives 0, and
// drawRect then leaves the key blank.
long KTRCabinetItemView::buttonNumber() const { return d_->position + 1; }

std::string KTRCabinetItemView::accessibilityTitle() const { return d_->caption->stringValue(); }

void KTRCabinetItemView::drawRect(NSRect) {
  const NSRect b = bounds();
  const bool enabled = isEnabled();
  // The hover flag is kept up to date even while the control is disabled, so both are tested here.
  if (enabled && d_->hover) ktrdraw::fillRoundedRect(NSInsetRect(b, 1, 1), 8, QColor(255, 255, 255, 40));

  // The scanner's button this job answers: a round key with its number.
  const NSRect key = NSMakeRect(std::round((b.size.width - kBadge) / 2), kCaptionY + kCaptionHeight + 4, kBadge, kBadge);
  const int alpha = enabled ? 255 : 110;
  ktrdraw::fillEllipse(NSInsetRect(key, 1, 1), QColor(50, 177, 198, alpha), QColor(255, 255, 255, alpha), 2);
  if (d_->position >= 0) {
    NSFont font = NSFont::boldSystemFontOfSize(22);
    ktrdraw::drawText(key, std::to_string(buttonNumber()), font, QColor(255, 255, 255, alpha),
                      Qt::AlignHCenter | Qt::AlignVCenter);
  }
}

void KTRCabinetItemView::mouseDown(const NSEvent&) {
  if (!isEnabled()) return;
  // The action may drop the last other reference to this view; this one keeps it alive until
  // sendAction returns.
  auto keep = weak_from_this().lock();
  sendAction();
}

void KTRCabinetItemView::mouseEntered(const NSEvent&) {
  d_->hover = true;
  setNeedsDisplay();
}

void KTRCabinetItemView::mouseExited(const NSEvent&) {
  d_->hover = false;
  setNeedsDisplay();
}
