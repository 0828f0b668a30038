/*
 * Keeps at most one small message window up. The first show creates and centres it, later shows
 * replace its text and bring it forward, and closing it empties the shared slot so that the next
 * show builds a new one.
 */
#include "KTRMorvaneUIKit/KTRNoUIPanel.h"

#include "Foundation/Localization.h"
#include "KTRPanelContent.h"

namespace {
// The panel that is up now (at most one).
std::shared_ptr<KTRNoUIPanel>& current() {
  // Allocated once and not freed, so no static destructor takes a panel down at exit.
  static auto* panel = new std::shared_ptr<KTRNoUIPanel>();
  return *panel;
}
constexpr double kWidth = 320;
constexpr double kHeight = 64;
}  // namespace

struct KTRNoUIPanel::Data {
  std::shared_ptr<ktrpanel::MessageView> message;
};

// Creates nothing: the result is the panel that is up, or null when there is none.
std::shared_ptr<KTRNoUIPanel> KTRNoUIPanel::createNoUIPanel() { return current(); }

std::shared_ptr<KTRNoUIPanel> KTRNoUIPanel::showNoUIPanelWithMessage(const std::string& message) {
  auto& panel = current();
  if (!panel) {
    panel = std::make_shared<KTRNoUIPanel>();
    panel->center();
  }
  panel->setMessage(message);
  panel->orderFront();
  return panel;
}

KTRNoUIPanel::KTRNoUIPanel() : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight)), d_(std::make_unique<Data>()) {
  setTitle(NSLocalizedStringFromTableWithDefault("CFBundleName", "InfoPlist", "Quillory"));
  d_->message = std::make_shared<ktrpanel::MessageView>(NSMakeRect(20, 14, kWidth - 40, kHeight - 28));
  contentView()->addSubview(d_->message);
}

KTRNoUIPanel::~KTRNoUIPanel() = default;

std::string KTRNoUIPanel::message() const { return d_->message->text(); }
void KTRNoUIPanel::setMessage(const std::string& message) { d_->message->setText(message); }

void KTRNoUIPanel::panelWillClose() {
  // The comparison keeps a panel made outside the slot from clearing another one's entry.
  auto& panel = current();
  // NSWindow::close holds the panel until it returns.
  if (panel.get() == this) panel.reset();
}
