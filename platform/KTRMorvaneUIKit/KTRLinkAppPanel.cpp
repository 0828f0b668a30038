#include "KTRMorvaneUIKit/KTRLinkAppPanel.h"

#include "AppKit/NSApplication.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSTextField.h"
#include "Foundation/Localization.h"

namespace {
constexpr double kWidth = 380;
constexpr double kHeight = 150;

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }
}  // namespace

struct KTRLinkAppPanel::Data {
  std::shared_ptr<NSTextField> title, message;
  std::shared_ptr<KTRButton> ok;
};

std::shared_ptr<KTRLinkAppPanel> KTRLinkAppPanel::sharedLinkAppPanel() {
  static const std::shared_ptr<KTRLinkAppPanel>* const panel =
      new std::shared_ptr<KTRLinkAppPanel>(std::make_shared<KTRLinkAppPanel>());
  return *panel;
}

KTRLinkAppPanel::KTRLinkAppPanel()
    : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>()) {
  setTitle(localized("Link Application"));
  Data& d = *d_;
  d.title = NSTextField::labelWithString(localized("External editors"));
  d.title->setFrame(NSMakeRect(20, kHeight - 44, kWidth - 40, 20));
  d.title->setFont(NSFont::boldSystemFontOfSize(13));
  d.message = NSTextField::labelWithString(localized("No external editor is set up."));
  d.message->setFrame(NSMakeRect(20, kHeight - 76, kWidth - 40, 22));
  d.ok = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(kWidth - 110, 16, 90, 28), KTRButtonStyleCommand);
  d.ok->setTitle(localized("OK"));
  d.ok->setAction([](NSControl&) { NSApplication::sharedApplication().stopModalWithCode(NSModalResponseOK); });
  contentView()->addSubview(d.title);
  contentView()->addSubview(d.message);
  contentView()->addSubview(d.ok);
}

KTRLinkAppPanel::~KTRLinkAppPanel() = default;

long KTRLinkAppPanel::showPanel() {
  center();
  NSApplication::sharedApplication().runModalForWindow(std::static_pointer_cast<NSWindow>(shared_from_this()));
  if (isVisible()) close();
  return 0;
}

std::shared_ptr<KTRButton> KTRLinkAppPanel::okButton() const { return d_->ok; }
