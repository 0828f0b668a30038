/*
 * Shows a description, a message and a Start button that stays hidden until showStartButton asks
 * for it. Pressing it hides it again and tells the delegate, which from then on drives the panel
 * through setMessage and showStartButton. Closing the panel ends the modal loop if the panel is
 * the window being run.
 */
#include "KTRMorvaneUIKit/KTRCalibratePanel.h"

#include "AppKit/NSApplication.h"
#include "Foundation/Localization.h"
#include "KTRPanelContent.h"

namespace {
constexpr double kWidth = 440;
constexpr double kHeight = 210;
constexpr double kMargin = 20;
constexpr double kStartWidth = 96;
constexpr double kButtonRow = 16;
constexpr double kButtonHeight = 28;
constexpr double kMessageHeight = 36;
}  // namespace

struct KTRCalibratePanel::Data {
  // Not owned; start() skips the call when it is null.
  KTRCalibratePanelDelegate* delegate = nullptr;
  std::shared_ptr<ktrpanel::MessageView> description, message;
  std::shared_ptr<KTRButton> start;
};

std::shared_ptr<KTRCalibratePanel> KTRCalibratePanel::init() { return std::make_shared<KTRCalibratePanel>(); }

KTRCalibratePanel::KTRCalibratePanel()
    : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>()) {
  Data& d = *d_;
  // Stacked upwards from the button row: the message starts at 16 + 28 + 12 = 56, the description
  // at 56 + 36 + 8 = 100, which leaves the description 210 - 100 - 20 = 90 points.
  const double messageBottom = kButtonRow + kButtonHeight + 12;
  const double descriptionBottom = messageBottom + kMessageHeight + 8;
  d.description = std::make_shared<ktrpanel::MessageView>(
      NSMakeRect(kMargin, descriptionBottom, kWidth - 2 * kMargin, kHeight - descriptionBottom - kMargin));
  d.message = std::make_shared<ktrpanel::MessageView>(
      NSMakeRect(kMargin, messageBottom, kWidth - 2 * kMargin, kMessageHeight));
  d.start = KTRButton::initWithFrameKtrButtonStyle(
      NSMakeRect(kWidth - kMargin - kStartWidth, kButtonRow, kStartWidth, kButtonHeight), KTRButtonStyleCommand);
  d.start->setTitle(NSLocalizedStringFromTable("Start", "MorvaneLocalized"));
  d.start->setKeyEquivalent("\r");   // Return presses it while it is shown
  // Captures a plain this: the panel owns the button, so a shared pointer here would form a cycle
  // and keep the panel alive for good.
  d.start->setAction([this](NSControl&) { start(); });
  d.start->setHidden(true);
  auto content = contentView();
  content->addSubview(d.description);
  content->addSubview(d.message);
  content->addSubview(d.start);
}

KTRCalibratePanel::~KTRCalibratePanel() = default;

KTRCalibratePanelDelegate* KTRCalibratePanel::delegate() const { return d_->delegate; }
void KTRCalibratePanel::setDelegate(KTRCalibratePanelDelegate* delegate) { d_->delegate = delegate; }

std::string KTRCalibratePanel::description() const { return d_->description->text(); }
void KTRCalibratePanel::setDescription(const std::string& text) { d_->description->setText(text); }

std::string KTRCalibratePanel::message() const { return d_->message->text(); }
void KTRCalibratePanel::setMessage(const std::string& text) { d_->message->setText(text); }

void KTRCalibratePanel::showStartButton(bool show) {
  d_->start->setHidden(!show);
}

bool KTRCalibratePanel::isStartButtonShown() const { return !d_->start->isHidden(); }
std::shared_ptr<KTRButton> KTRCalibratePanel::startButton() const { return d_->start; }

// Hides the button before calling out, so a second press during the delegate's work returns at the
// check above the call. The button stays hidden afterwards unless someone shows it again.
void KTRCalibratePanel::start() {
  if (!isStartButtonShown()) return;
  showStartButton(false);
  // The delegate may run alerts and drop its last reference to the panel meanwhile.
  auto keep = weak_from_this().lock();
  if (KTRCalibratePanelDelegate* delegate = d_->delegate) delegate->KTRCalibratePanelDidStart(*this);
}

void KTRCalibratePanel::panelWillClose() {
  // Closed by the user: the loop run for the panel ends.
  if (NSApp().modalWindow().get() == this) NSApp().stopModal();
}
