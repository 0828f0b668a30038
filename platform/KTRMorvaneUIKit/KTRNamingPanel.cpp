/*
 * Asks for a name in a small modal panel and returns 1 for OK and 0 otherwise. A caller presets
 * the text, calls showPanel and then reads the text back; the panel does not reset it between runs
 * or after Cancel, so the result has to be checked first. Both buttons end the run through end,
 * and closing the window ends it through panelWillClose. Each of these stops the modal loop only
 * if this panel is the one running in it.
 */
#include "KTRMorvaneUIKit/KTRNamingPanel.h"

#include <QLineEdit>

#include "../AppKit/QtBridge.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSTextField.h"
#include "Foundation/Localization.h"

namespace {
constexpr double kWidth = 400;
constexpr double kHeight = 112;
constexpr double kMargin = 20;

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// The view's widget may be the line edit itself or a container around one. The result is null when
// there is neither, so callers have to check it.
QLineEdit* lineEditOf(const NSView& view) {
  if (QWidget* content = qtbridge::contentWidget(view)) {
    if (auto* edit = qobject_cast<QLineEdit*>(content)) return edit;
    return content->findChild<QLineEdit*>();
  }
  return nullptr;
}
}  // namespace

struct KTRNamingPanel::Data {
  std::shared_ptr<NSTextField> label;
  std::shared_ptr<KTRTextField> field;
  std::shared_ptr<KTRButton> ok, cancel;
  // True only while showPanel is inside its modal run.
  bool running = false;
};

std::shared_ptr<KTRNamingPanel> KTRNamingPanel::namingPanel() {
  // Never deleted, so no destructor runs for it at exit.
  static const std::shared_ptr<KTRNamingPanel>* const panel =
      new std::shared_ptr<KTRNamingPanel>(std::make_shared<KTRNamingPanel>());
  return *panel;
}

KTRNamingPanel::KTRNamingPanel() : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight)), d_(std::make_unique<Data>()) {
  setTitle(localized("Name"));
  Data& d = *d_;
  d.label = NSTextField::labelWithString(localized("Name:"));
  d.label->setFrame(NSMakeRect(kMargin, kHeight - 48, 60, 22));
  // The field spans 84 to 380, since 400 - 40 - 64 = 296, and so ends at the right margin together
  // with the OK button.
  d.field = KTRTextField::initWithFrame(NSMakeRect(kMargin + 64, kHeight - 48, kWidth - 2 * kMargin - 64, 24));
  d.field->setBordered(true);
  d.field->setXMargin(4);

  d.ok = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(kWidth - kMargin - 90, 16, 90, 28), KTRButtonStyleCommand);
  d.ok->setTitle(localized("OK"));
  d.ok->setKeyEquivalent("\r");
  d.cancel = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(kWidth - kMargin - 190, 16, 90, 28), KTRButtonStyleCommand);
  d.cancel->setTitle(localized("Cancel"));
  // Only the default button is drawn in the accent colour.
  d.cancel->setBackgroundColor(NSColor::colorWithDeviceWhite(0.88, 1));
  d.cancel->setBorderColor(NSColor::colorWithDeviceWhite(0.72, 1));
  d.cancel->setTitleColor(NSColor::colorWithDeviceWhite(0.13, 1));

  d.ok->setAction([this](NSControl&) { end(NSModalResponseOK); });
  d.cancel->setAction([this](NSControl&) { end(NSModalResponseCancel); });
  contentView()->addSubview(d.label);
  contentView()->addSubview(d.field);
  contentView()->addSubview(d.cancel);
  contentView()->addSubview(d.ok);
}

KTRNamingPanel::~KTRNamingPanel() = default;

std::string KTRNamingPanel::nameFieldStringValue() const { return d_->field->stringValue(); }

void KTRNamingPanel::setNameFieldStringValue(const std::string& value) { d_->field->setStringValue(value); }

long KTRNamingPanel::showPanel() {
  // The modal run needs a shared pointer, and this one also keeps the panel alive meanwhile. A
  // second call during a run returns 0, the same as Cancel.
  auto self = std::static_pointer_cast<NSWindow>(weak_from_this().lock());
  if (!self || d_->running) return 0;
  center();
  makeFirstResponder(d_->field);
  // With the preset name selected, the first key typed replaces it.
  if (QLineEdit* edit = lineEditOf(*d_->field)) edit->selectAll();
  d_->running = true;
  const NSModalResponse response = NSApp().runModalForWindow(self);
  // Cleared before close, so panelWillClose finds no run left to stop.
  d_->running = false;
  // The field's editing ends with the run, so a name being typed is kept.
  if (isVisible()) close();
  return response == NSModalResponseOK ? 1 : 0;
}

void KTRNamingPanel::end(long response) {
  // Another modal window may be on top of this one; stopping then would end that window's run
  // instead.
  if (!d_->running || NSApp().modalWindow().get() != this) return;
  NSApp().stopModalWithCode(response);
  orderOut();  // gone at once; the run ends when the loop returns
}

void KTRNamingPanel::panelWillClose() {
  // Closed by the window system while it runs: the run ends as a Cancel.
  if (d_->running && NSApp().modalWindow().get() == this) NSApp().stopModalWithCode(NSModalResponseCancel);
}

std::shared_ptr<KTRTextField> KTRNamingPanel::nameField() const { return d_->field; }
std::shared_ptr<KTRButton> KTRNamingPanel::okButton() const { return d_->ok; }
std::shared_ptr<KTRButton> KTRNamingPanel::cancelButton() const { return d_->cancel; }
