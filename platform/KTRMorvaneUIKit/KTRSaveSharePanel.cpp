/*
 * Offers a grid of buttons for either share targets or file formats and reports the clicked one to
 * the delegate by its index. popUpPanelForSave() picks the title table, rebuilds the buttons, fits
 * the window to them and shows it. A click hides the window and then calls the delegate. The panel
 * is shared and lives on, so its mode, info text and delegate stay until they are changed.
 */
#include "KTRMorvaneUIKit/KTRSaveSharePanel.h"

#include "AppKit/NSColor.h"
#include "AppKit/NSFont.h"
#include "Foundation/Localization.h"

namespace {
constexpr double kWidth = 380;
constexpr double kMargin = 20;
constexpr double kInfoHeight = 22;
constexpr double kButtonHeight = 30;
constexpr double kGap = 10;
constexpr int kColumns = 2;

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

const std::vector<const char*>& shareTitles() {
  // The position is the choice number given to the delegate and taken by titleOfShareTarget(), so
  // reordering changes what existing numbers mean.
  static const std::vector<const char*> titles = {"Facebook",  "Flickr",  "Google Drive", "Twitter",
                                                  "Printer",   "E-mail",  "Dropbox",      "Pinterest",
                                                  "iCloud Photos", "iCloud Drive"};
  return titles;
}
const std::vector<const char*>& saveTitles() {
  // Numbered separately from the share table: choice 4 is "PDF" here and "Printer" there, which is
  // why the delegate also gets the mode.
  static const std::vector<const char*> titles = {"JPEG", "TIFF", "PNG", "BMP", "PDF", "Searchable PDF",
                                                  "Multi-page PDF"};
  return titles;
}
}  // namespace

struct KTRSaveSharePanel::Data {
  KTRSaveSharePanelDelegate* delegate = nullptr;
  bool forSave = false;
  std::shared_ptr<KTRLabel> info;
  std::vector<std::shared_ptr<KTRButton>> buttons;
};

// Covers the share table only; a number outside it gives an empty string.
std::string KTRSaveSharePanel::titleOfShareTarget(long choice) {
  const std::vector<const char*>& titles = shareTitles();
  if (choice < 0 || choice >= static_cast<long>(titles.size())) return "";
  return localized(titles[static_cast<size_t>(choice)]);
}

std::shared_ptr<KTRSaveSharePanel> KTRSaveSharePanel::sharedSaveSharePanel() {
  static const std::shared_ptr<KTRSaveSharePanel>* const panel =
      new std::shared_ptr<KTRSaveSharePanel>(std::make_shared<KTRSaveSharePanel>());
  return *panel;
}

KTRSaveSharePanel::KTRSaveSharePanel()
    : KTRPanel(NSMakeRect(0, 0, kWidth, 200), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>()) {
  d_->info = KTRLabel::initWithFrame(NSMakeRect(kMargin, 0, kWidth - 2 * kMargin, kInfoHeight));
  d_->info->setFont(NSFont::systemFontOfSize(13));
  d_->info->setTextColor(NSColor::colorWithDeviceWhite(0.2, 1));
  contentView()->addSubview(d_->info);
  // The mode is still false here, so a new panel starts with the share buttons. This also replaces
  // the provisional height of 200.
  layoutChoices();
}

KTRSaveSharePanel::~KTRSaveSharePanel() = default;

std::string KTRSaveSharePanel::info() const { return d_->info->stringValue(); }
void KTRSaveSharePanel::setInfo(const std::string& text) { d_->info->setStringValue(text); }
KTRSaveSharePanelDelegate* KTRSaveSharePanel::delegate() const { return d_->delegate; }
void KTRSaveSharePanel::setDelegate(KTRSaveSharePanelDelegate* delegate) { d_->delegate = delegate; }
bool KTRSaveSharePanel::isForSave() const { return d_->forSave; }
std::vector<std::shared_ptr<KTRButton>> KTRSaveSharePanel::choiceButtons() const { return d_->buttons; }

void KTRSaveSharePanel::layoutChoices() {
  Data& d = *d_;
  // Clearing the vector alone would leave the old buttons in the content view. Pointers got
  // earlier from choiceButtons() refer to removed buttons after this.
  for (const auto& button : d.buttons) button->removeFromSuperview();
  d.buttons.clear();
  setTitle(localized(d.forSave ? "Save" : "Share"));
  const std::vector<const char*>& titles = d.forSave ? saveTitles() : shareTitles();
  // Rounded up: 7 formats need 4 rows, 10 share targets need 5.
  const int rows = int((titles.size() + kColumns - 1) / kColumns);
  // For 5 rows that is 20 + 22 + 10 + 150 + 40 + 20 = 262, for 4 rows 222.
  const double height = kMargin + kInfoHeight + kGap + rows * kButtonHeight + (rows - 1) * kGap + kMargin;
  setContentSize(NSMakeSize(kWidth, height));
  d.info->setFrameOrigin(NSMakePoint(kMargin, height - kMargin - kInfoHeight));
  // (380 - 40 - 10) / 2 = 165, so the second column starts at 195 and ends at the right margin.
  const double buttonWidth = (kWidth - 2 * kMargin - (kColumns - 1) * kGap) / kColumns;
  for (size_t i = 0; i < titles.size(); ++i) {
    const int row = int(i) / kColumns, col = int(i) % kColumns;
    // Rows go down while y counts from the bottom. At height 262 the first row is at 180 and the
    // fifth at 20, just on the margin.
    const double y = height - kMargin - kInfoHeight - kGap - (row + 1) * kButtonHeight - row * kGap;
    auto button = KTRButton::initWithFrameKtrButtonStyle(
        NSMakeRect(kMargin + col * (buttonWidth + kGap), y, buttonWidth, kButtonHeight), KTRButtonStyleCommand);
    button->setTitle(localized(titles[i]));
    button->setTag(long(i));
    // The index is captured by value, as the loop variable is gone when the button is clicked.
    button->setAction([this, choice = long(i)](NSControl&) { selectChoice(choice); });
    contentView()->addSubview(button);
    d.buttons.push_back(button);
  }
}

void KTRSaveSharePanel::popUpPanelForSave(bool forSave) {
  d_->forSave = forSave;
  // Before center(), because the number of rows decides the height.
  layoutChoices();
  center();
  makeKeyAndOrderFront();
}

void KTRSaveSharePanel::setIsVisible(bool visible) {
  if (visible) makeKeyAndOrderFront();
  else orderOut();
}

void KTRSaveSharePanel::selectChoice(long choice) {
  // Holds the panel until the end, in case the delegate lets go of it.
  auto keep = weak_from_this().lock();
  // Read before hiding and before the delegate runs, as a reopening in the other mode would change
  // it.
  const bool forSave = d_->forSave;
  // Hidden first, so that a delegate opening it again keeps it shown.
  orderOut();
  // Without a delegate a click just hides the panel.
  if (d_->delegate) d_->delegate->KTRSaveSharePanelDidSelectForSave(choice, forSave);
}
