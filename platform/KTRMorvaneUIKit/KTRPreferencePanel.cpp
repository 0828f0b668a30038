/*
 * Runs the preferences as one shared modal window. showPanel() copies the current settings into
 * the controls, lays them out and blocks in the modal loop. OK writes the controls back through
 * the preference center and ends the loop; Cancel ends it without writing. Edits therefore live in
 * the controls alone until OK, and the next showPanel() overwrites whatever was left there. The
 * OCR part at the bottom is optional and changes the window's height.
 */
#include "KTRMorvaneUIKit/KTRPreferencePanel.h"

#include <string>

#include "AppKit/NSApplication.h"
#include "AppKit/NSFont.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"

namespace {
constexpr double kWidth = 470;
constexpr double kHeight = 290;      // without the OCR part
constexpr double kOCRHeight = 50;    // added by the OCR part

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

std::shared_ptr<NSTextField> makeLabel(const std::string& text, NSRect frame, bool bold = false) {
  auto label = NSTextField::labelWithString(text);
  label->setFrame(frame);
  if (bold) label->setFont(NSFont::boldSystemFontOfSize(13));
  return label;
}

std::shared_ptr<NSTextField> makeNumberField(NSRect frame) {
  auto field = NSTextField::textFieldWithString("");
  field->setFrame(frame);
  field->setAlignment(NSTextAlignmentRight);
  return field;
}

std::shared_ptr<KTRButton> makeCheckBox(const std::string& title, NSRect frame) {
  auto box = KTRButton::initWithFrameKtrButtonStyle(frame, KTRButtonStyleCheckBox);
  box->setTitle(title);
  return box;
}

std::shared_ptr<KTRButton> makeCommand(const std::string& title, NSRect frame) {
  auto button = KTRButton::initWithFrameKtrButtonStyle(frame, KTRButtonStyleCommand);
  button->setTitle(title);
  return button;
}

// A whole number of at least `minimum` from a field's text; the fallback when there is none.
int64_t numberFrom(const NSTextField& field, int64_t minimum, int64_t fallback) {
  const std::string text = stringByTrimmingWhitespace(field.stringValue());
  // Digits only, so a sign, a decimal point or a unit gives the fallback. The limit of six digits
  // also keeps stoll from overflowing. With minimum 1 and fallback 7, "12" gives 12, "0" gives 1,
  // and "-3" or "1000000" gives 7.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return fallback;
  const int64_t value = std::stoll(text);
  return value < minimum ? minimum : value;
}
}  // namespace

// The controls are kept here because layout(), loadSettings() and storeSettings() each need to
// reach them after construction.
struct KTRPreferencePanel::Data {
  bool showOCR = false;
  std::shared_ptr<NSTextField> updateTitle, everyLabel, daysLabel, savingTitle, powerTitle, minutesLabel, ocrTitle;
  std::shared_ptr<KTRButton> autoUpdate, checkNow, saveDirectly, powerSaving, ok, cancel;
  std::shared_ptr<NSTextField> days, minutes, ocr;
  KTRPreferenceSettings shown;
};

std::shared_ptr<KTRPreferencePanel> KTRPreferencePanel::sharedPreferencePanel() {
  // Made on the first call and not freed, so the controls keep their contents between two runs;
  // loadSettings() brings them up to date.
  static const std::shared_ptr<KTRPreferencePanel>* const panel =
      new std::shared_ptr<KTRPreferencePanel>(std::make_shared<KTRPreferencePanel>());
  return *panel;
}

KTRPreferencePanel::KTRPreferencePanel()
    : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>()) {
  setTitle(localized("Preference"));
  Data& d = *d_;
  // The controls start with empty frames; the layout() call at the end of the constructor places
  // them.
  d.updateTitle = makeLabel(localized("Software update"), {}, true);
  d.autoUpdate = makeCheckBox(localized("Check for updates automatically"), {});
  d.everyLabel = makeLabel(localized("Every"), {});
  d.days = makeNumberField({});
  d.daysLabel = makeLabel(localized("days"), {});
  d.checkNow = makeCommand(localized("Check Now"), {});
  d.savingTitle = makeLabel(localized("Saving"), {}, true);
  d.saveDirectly = makeCheckBox(localized("Save scanned images directly"), {});
  d.powerTitle = makeLabel(localized("Power saving"), {}, true);
  d.powerSaving = makeCheckBox(localized("Turn the lamp off after"), {});
  d.minutes = makeNumberField({});
  d.minutesLabel = makeLabel(localized("minutes"), {});
  d.ocrTitle = makeLabel(localized("Searchable PDF"), {}, true);
  d.ocr = makeLabel("", {});
  d.ok = makeCommand(localized("OK"), {});
  d.cancel = makeCommand(localized("Cancel"), {});

  // Leaves the modal loop running and stores nothing, so edits not yet confirmed with OK are not
  // in the preferences when the check is requested.
  d.checkNow->setAction([](NSControl&) { KTRPreferenceCenter::sharedPreferenceCenter().requestUpdateCheckFromPanel(); });
  d.ok->setAction([this](NSControl&) {
    // Stored before the loop is stopped, so the caller of showPanel() finds the new settings in
    // place when it gets 1.
    storeSettings();
    NSApplication::sharedApplication().stopModalWithCode(NSModalResponseOK);
  });
  d.cancel->setAction([this](NSControl&) {
    NSApplication::sharedApplication().stopModalWithCode(NSModalResponseCancel);
  });
  for (const std::shared_ptr<NSView>& view :
       std::initializer_list<std::shared_ptr<NSView>>{d.updateTitle, d.autoUpdate, d.everyLabel, d.days, d.daysLabel,
                                                      d.checkNow, d.savingTitle, d.saveDirectly, d.powerTitle,
                                                      d.powerSaving, d.minutes, d.minutesLabel, d.ocrTitle, d.ocr,
                                                      d.ok, d.cancel})
    contentView()->addSubview(view);
  layout();
}

KTRPreferencePanel::~KTRPreferencePanel() = default;

bool KTRPreferencePanel::showOCR() const { return d_->showOCR; }

// Takes effect at once, also on the window's size.
void KTRPreferencePanel::setShowOCR(bool show) {
  d_->showOCR = show;
  layout();
}

// Works out each frame anew from showOCR, so it can be called any number of times. The rows are
// placed by lowering y step by step; a changed step moves the rows after it, and the height
// constants have to follow.
void KTRPreferencePanel::layout() {
  Data& d = *d_;
  // Without the OCR part the first title is at 290 - 36 = 254 and the last row at 66, above the
  // buttons, which end at 44. With it the height is 340, the power saving row is at 116 and the
  // OCR text at 54.
  const double height = kHeight + (d.showOCR ? kOCRHeight : 0);
  NSRect frame = this->frame();
  frame.size = NSMakeSize(kWidth, height);
  setFrame(frame, true);
  // From the top down (AppKit coordinates: y counts from the bottom).
  double y = height - 36;
  d.updateTitle->setFrame(NSMakeRect(20, y, 300, 20));
  y -= 28;
  d.autoUpdate->setFrame(NSMakeRect(30, y, 300, 22));
  y -= 28;
  d.everyLabel->setFrame(NSMakeRect(50, y, 52, 22));
  d.days->setFrame(NSMakeRect(106, y, 50, 22));
  d.daysLabel->setFrame(NSMakeRect(162, y, 60, 22));
  // The button is 4 higher than the row's fields, so 2 lower puts it on their centre line.
  d.checkNow->setFrame(NSMakeRect(kWidth - 130, y - 2, 110, 26));
  y -= 38;
  d.savingTitle->setFrame(NSMakeRect(20, y, 300, 20));
  y -= 28;
  d.saveDirectly->setFrame(NSMakeRect(30, y, 300, 22));
  y -= 38;
  d.powerTitle->setFrame(NSMakeRect(20, y, 300, 20));
  y -= 28;
  d.powerSaving->setFrame(NSMakeRect(30, y, 222, 22));
  d.minutes->setFrame(NSMakeRect(256, y, 50, 22));
  d.minutesLabel->setFrame(NSMakeRect(312, y, 80, 22));
  // Hidden rather than removed, so the two labels stay subviews and can come back with the next
  // setShowOCR(true).
  d.ocrTitle->setHidden(!d.showOCR);
  d.ocr->setHidden(!d.showOCR);
  if (d.showOCR) {
    y -= 38;
    d.ocrTitle->setFrame(NSMakeRect(20, y, 300, 20));
    y -= 24;
    d.ocr->setFrame(NSMakeRect(30, y, kWidth - 50, 22));
  }
  d.ok->setFrame(NSMakeRect(kWidth - 110, 16, 90, 28));
  d.cancel->setFrame(NSMakeRect(kWidth - 210, 16, 90, 28));
}

// Has to run before the panel is shown, as the controls may still hold edits from a cancelled run.
void KTRPreferencePanel::loadSettings() {
  Data& d = *d_;
  d.shown = KTRPreferenceCenter::sharedPreferenceCenter().currentSettings();
  d.autoUpdate->setState(d.shown.autoUpdateEnabled ? NSControlStateValueOn : NSControlStateValueOff);
  d.days->setStringValue(std::to_string(d.shown.daysForAutoUpdate));
  d.saveDirectly->setState(d.shown.saveImageDirectly ? NSControlStateValueOn : NSControlStateValueOff);
  d.powerSaving->setState(d.shown.powerSavingEnabled ? NSControlStateValueOn : NSControlStateValueOff);
  d.minutes->setStringValue(std::to_string(d.shown.powerSavingMinutes));
  // An empty method name counts as no OCR. The text is set even while the label is hidden, so it
  // is right if the part is switched on later.
  const bool hasOCR = !KTRImageUtility::sharedImageUtility().ocrExecuteMethod().empty();
  d.ocr->setStringValue(hasOCR ? localized("Text is recognised by the tesseract OCR engine.")
                               : localized("No OCR application is installed."));
}

void KTRPreferencePanel::storeSettings() {
  Data& d = *d_;
  KTRPreferenceCenter& center = KTRPreferenceCenter::sharedPreferenceCenter();
  // The panel's values over the preferences as they are now: what the panel does not show
  // (the save folder and format) may have changed while it was open.
  KTRPreferenceSettings settings = center.currentSettings();
  settings.autoUpdateEnabled = d.autoUpdate->state() == NSControlStateValueOn;
  // An empty or unreadable field keeps the stored number instead of resetting it; a 0 becomes 1.
  settings.daysForAutoUpdate = numberFrom(*d.days, 1, settings.daysForAutoUpdate);
  settings.saveImageDirectly = d.saveDirectly->state() == NSControlStateValueOn;
  settings.powerSavingEnabled = d.powerSaving->state() == NSControlStateValueOn;
  settings.powerSavingMinutes = numberFrom(*d.minutes, 1, settings.powerSavingMinutes);
  // Handed over as one complete set, after the last control has been read.
  center.applySettingsFromPanel(settings);
}

// Blocks until the modal loop ends. The result is 1 for OK and 0 for any other response.
long KTRPreferencePanel::showPanel() {
  loadSettings();
  layout();
  // Centred after layout(), which may have changed the height.
  center();
  // The panel must be owned by a shared_ptr; shared_from_this() throws otherwise.
  auto self = std::static_pointer_cast<NSWindow>(shared_from_this());
  const NSModalResponse response = NSApplication::sharedApplication().runModalForWindow(self);
  // OK and Cancel only stop the loop, so the window is closed here, unless it has gone already.
  if (isVisible()) close();
  return response == NSModalResponseOK ? 1 : 0;
}

// These accessors hand out the live controls. A value set through them while the panel runs is
// stored by OK like a user's edit, but one set before showPanel() is overwritten by
// loadSettings().
std::shared_ptr<KTRButton> KTRPreferencePanel::autoUpdateCheckBox() const { return d_->autoUpdate; }
std::shared_ptr<NSTextField> KTRPreferencePanel::autoUpdateDaysField() const { return d_->days; }
std::shared_ptr<KTRButton> KTRPreferencePanel::checkNowButton() const { return d_->checkNow; }
std::shared_ptr<KTRButton> KTRPreferencePanel::saveDirectlyCheckBox() const { return d_->saveDirectly; }
std::shared_ptr<KTRButton> KTRPreferencePanel::powerSavingCheckBox() const { return d_->powerSaving; }
std::shared_ptr<NSTextField> KTRPreferencePanel::powerSavingMinutesField() const { return d_->minutes; }
std::shared_ptr<NSTextField> KTRPreferencePanel::ocrLabel() const { return d_->ocr; }
std::shared_ptr<KTRButton> KTRPreferencePanel::okButton() const { return d_->ok; }
std::shared_ptr<KTRButton> KTRPreferencePanel::cancelButton() const { return d_->cancel; }
