/*
 * Shows the product name, version and a short description in a fixed 400 by 200 window that runs
 * modally. The constructor reads the localized texts and builds the labels and the OK button once,
 * and sharedAboutPanel hands out that one instance. The OK action only stops the modal loop;
 * showPanel, which has been waiting in that loop, then closes the window and returns the response.
 */
#include "KTRMorvaneUIKit/KTRAboutPanel.h"

#include "AppKit/NSApplication.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSTextField.h"
#include "Foundation/Bundle.h"
#include "Foundation/Localization.h"

namespace {
constexpr double kWidth = 400;
constexpr double kHeight = 200;

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

std::shared_ptr<NSTextField> centredLabel(const std::string& text, double y, double height, const NSFont& font) {
  auto label = NSTextField::labelWithString(text);
  label->setFrame(NSMakeRect(20, y, kWidth - 40, height));
  label->setAlignment(NSTextAlignmentCenter);
  label->setFont(font);
  return label;
}
}  // namespace

struct KTRAboutPanel::Data {
  std::shared_ptr<NSTextField> name, version, line;
  std::shared_ptr<KTRButton> ok;
};

std::shared_ptr<KTRAboutPanel> KTRAboutPanel::sharedAboutPanel() {
  // The pointer is allocated once and never deleted, so the panel's destructor does not run during
  // static destruction at exit. Shared ownership is required, because showPanel calls
  // shared_from_this.
  static const std::shared_ptr<KTRAboutPanel>* const panel =
      new std::shared_ptr<KTRAboutPanel>(std::make_shared<KTRAboutPanel>());
  return *panel;
}

KTRAboutPanel::KTRAboutPanel()
    : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>()) {
  setTitle(localized("About") + " " + productName());
  Data& d = *d_;
  d.name = centredLabel(productName(), 130, 30, NSFont::boldSystemFontOfSize(20));
  d.version = centredLabel(versionText(), 104, 20, NSFont::systemFontOfSize(12));
  d.line = centredLabel(localized("Scan, edit, save and share your photos."), 70, 20,
                        NSFont::systemFontOfSize(12));
  // The button is centred: 400 / 2 - 45 puts its left edge at 155 and its right edge at 245.
  d.ok = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(kWidth / 2 - 45, 18, 90, 28), KTRButtonStyleCommand);
  d.ok->setTitle(localized("OK"));
  d.ok->setAction([](NSControl&) { NSApplication::sharedApplication().stopModalWithCode(NSModalResponseOK); });
  for (const std::shared_ptr<NSView>& view : std::initializer_list<std::shared_ptr<NSView>>{d.name, d.version, d.line, d.ok})
    contentView()->addSubview(view);
}

KTRAboutPanel::~KTRAboutPanel() = default;

std::string KTRAboutPanel::productName() const {
  return NSLocalizedStringFromTableWithDefault("CFBundleName", "InfoPlist", "Quillory");
}

std::string KTRAboutPanel::versionText() const {
  std::string version = NSLocalizedStringFromTableWithDefault("CFBundleShortVersionString", "InfoPlist", "0.1");
  return localized("Version") + " " + version;
}

long KTRAboutPanel::showPanel() {
  center();
  const NSModalResponse response =
      NSApplication::sharedApplication().runModalForWindow(std::static_pointer_cast<NSWindow>(shared_from_this()));
  // The panel may already have been closed while it ran, so it is closed here only if still
  // visible.
  if (isVisible()) close();
  return response;
}

std::shared_ptr<KTRButton> KTRAboutPanel::okButton() const { return d_->ok; }
