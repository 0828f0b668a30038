/*
 * Runs a modal settings panel that shows two caller-supplied views, one for scanning and one for
 * saving, above a row of buttons. showPanel tells the delegates, has layout() size the window
 * around the views, places it on the screen and blocks in the modal loop until a button, the close
 * box or an outside stop ends the run. The handlers report to the delegates and leave the result
 * in Data, from which showPanel returns it. The running, closing and finished flags in Data tie
 * these paths together, so that one ending is not handled a second time when the window closes.
 */
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"

#include <algorithm>

#include "AppKit/NSApplication.h"
#include "AppKit/NSScreen.h"
#include "Foundation/Localization.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"

namespace {
constexpr double kMargin = 20;        // around the sections
constexpr double kGap = 14;           // between a section and the rule beside it
constexpr double kButtonRow = 60;     // the buttons' band at the bottom
constexpr double kButtonWidth = 96;
constexpr double kButtonHeight = 28;
constexpr double kMinWidth = 380;     // room for the three buttons
constexpr double kMinHeight = 140;

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// A missing view measures zero, which layout() takes as an absent section.
NSSize sizeOf(const std::shared_ptr<NSView>& view) { return view ? view->frame().size : NSZeroSize; }

// Puts a lent view into its section at the section's origin; a view taken back leaves it.
void lend(const std::shared_ptr<NSView>& section, const std::shared_ptr<NSView>& old,
          const std::shared_ptr<NSView>& view) {
  // Checks the superview because the owner may already have moved the old view elsewhere, and
  // removing it then would pull it out of its new place.
  if (old && old != view && old->superview() == section) old->removeFromSuperview();
  if (!view) return;
  section->addSubview(view);
  // layout() gives the section exactly the view's size, so at the zero origin the view fills it.
  view->setFrameOrigin(NSZeroPoint);
}
}  // namespace

struct KTRScanUtilityPanel::Data {
  // Both delegates are plain pointers that the panel doesn't own. Whoever sets one must clear it
  // before the delegate dies.
  KTRScanUtilityPanelDelegate* delegate = nullptr;
  KTRScanUtilityPanelDelegate2* delegate2 = nullptr;
  std::shared_ptr<NSView> scanView, saveView;
  std::shared_ptr<NSView> scanSection, saveSection;
  std::shared_ptr<KTRPanelView> rule;
  std::shared_ptr<KTRButton> ok, cancel, reset;
  bool running = false;   // between the first delegate call of showPanel and the close
  bool closing = false;   // finish() is taking the panel down
  // Also set by panelWillClose(), so showPanel can tell a button or the close box from a modal
  // loop stopped elsewhere.
  bool finished = false;  // the run has ended through finish()
  long response = NSModalResponseCancel;
};

// Built on the first call and kept until the process ends: the shared pointer itself lives on the
// heap, so no static destructor tears the window down during exit.
std::shared_ptr<KTRScanUtilityPanel> KTRScanUtilityPanel::sharedScanUtilityPanel() {
  static const std::shared_ptr<KTRScanUtilityPanel>* const panel =
      new std::shared_ptr<KTRScanUtilityPanel>(std::make_shared<KTRScanUtilityPanel>());
  return *panel;
}

KTRScanUtilityPanel::KTRScanUtilityPanel()
    : KTRPanel(NSMakeRect(0, 0, kMinWidth, kMinHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>()) {
  setTitle(localized("Scan Settings"));
  Data& d = *d_;
  d.scanSection = std::make_shared<NSView>();
  d.saveSection = std::make_shared<NSView>();
  d.rule = KTRPanelView::initWithFrame(NSZeroRect);
  d.rule->setBackgroundColor(NSColor::colorWithDeviceWhite(0.82, 1));
  auto command = [](const std::string& title) {
    auto button = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(0, 0, kButtonWidth, kButtonHeight),
                                                         KTRButtonStyleCommand);
    button->setTitle(title);
    return button;
  };
  d.reset = command(localized("Reset"));
  d.cancel = command(localized("Cancel"));
  d.ok = command(localized("OK"));
  d.ok->setKeyEquivalent("\r");   // Return applies
  // The actions capture a bare this. The panel owns its buttons, so a shared pointer held in an
  // action would be a cycle that keeps the panel alive for good.
  d.reset->setAction([this](NSControl&) { clickReset(); });
  d.cancel->setAction([this](NSControl&) { clickCancel(); });
  d.ok->setAction([this](NSControl&) { clickOK(); });
  auto content = contentView();
  // The list type is spelled out because the elements are pointers to different classes, from
  // which no common type would be deduced.
  for (const std::shared_ptr<NSView>& view : std::initializer_list<std::shared_ptr<NSView>>{
           d.scanSection, d.rule, d.saveSection, d.reset, d.cancel, d.ok})
    content->addSubview(view);
  // Has to come last: layout() dereferences the sections, the rule and the buttons without
  // checking them.
  layout();
}

// Defined here, where Data is complete, since unique_ptr needs the full type to delete it.
KTRScanUtilityPanel::~KTRScanUtilityPanel() = default;

KTRScanUtilityPanelDelegate* KTRScanUtilityPanel::delegate() const { return d_->delegate; }
void KTRScanUtilityPanel::setDelegate(KTRScanUtilityPanelDelegate* delegate) { d_->delegate = delegate; }
KTRScanUtilityPanelDelegate2* KTRScanUtilityPanel::delegate2() const { return d_->delegate2; }
void KTRScanUtilityPanel::setDelegate2(KTRScanUtilityPanelDelegate2* delegate) { d_->delegate2 = delegate; }

std::shared_ptr<NSView> KTRScanUtilityPanel::scanUtilityView() const { return d_->scanView; }

void KTRScanUtilityPanel::setScanUtilityView(std::shared_ptr<NSView> view) {
  // Runs before the assignment because lend() compares the old view with the new one. A null view
  // just empties the section.
  lend(d_->scanSection, d_->scanView, view);
  d_->scanView = std::move(view);
  layout();
}

std::shared_ptr<NSView> KTRScanUtilityPanel::saveUtilityView() const { return d_->saveView; }

void KTRScanUtilityPanel::setSaveUtilityView(std::shared_ptr<NSView> view) {
  lend(d_->saveSection, d_->saveView, view);
  d_->saveView = std::move(view);
  layout();
}

bool KTRScanUtilityPanel::isRunning() const { return d_->running; }
std::shared_ptr<NSView> KTRScanUtilityPanel::scanSection() const { return d_->scanSection; }
std::shared_ptr<NSView> KTRScanUtilityPanel::saveSection() const { return d_->saveSection; }
std::shared_ptr<KTRButton> KTRScanUtilityPanel::okButton() const { return d_->ok; }
std::shared_ptr<KTRButton> KTRScanUtilityPanel::cancelButton() const { return d_->cancel; }
std::shared_ptr<KTRButton> KTRScanUtilityPanel::resetButton() const { return d_->reset; }

void KTRScanUtilityPanel::layout() {
  Data& d = *d_;
  const NSSize scan = sizeOf(d.scanView);
  const NSSize save = sizeOf(d.saveView);
  // A view that is flat in either direction doesn't count as a section, so it gets neither rule
  // nor gap.
  const bool hasSave = save.width > 0 && save.height > 0;
  const bool hasScan = scan.width > 0 && scan.height > 0;
  const double between = hasSave && hasScan ? 2 * kGap + 1 : 0;

  // Stacked: the scan options on top, the save section below them.
  double width = std::max(kMinWidth, std::max(scan.width, save.width) + 2 * kMargin);
  // For a 400x200 scan view and a 300x100 save view, between is 2 * 14 + 1 = 29, the width 440 and
  // the height 20 + 200 + 29 + 100 + 60 = 409.
  double height = std::max(kMinHeight, kMargin + scan.height + between + save.height + kButtonRow);
  const double screenHeight = NSScreen::mainScreen()->visibleFrame().size.height;
  // The sections go side by side only when the stack would be taller than the screen's visible
  // part. With 700 visible, views of 400x500 and 300x200 would stack to 809, so they become 769
  // wide and 580 high instead.
  const bool beside = hasSave && hasScan && height > screenHeight;
  if (beside) {
    width = std::max(kMinWidth, 2 * kMargin + scan.width + between + save.width);
    height = std::max(kMinHeight, kMargin + std::max(scan.height, save.height) + kButtonRow);
  }
  NSRect frame = this->frame();
  const double top = NSMaxY(frame);
  frame.size = NSMakeSize(width, height);
  frame.origin.y = top - height;   // grows and shrinks from the top edge
  setFrame(frame, true);

  const double sectionsTop = height - kMargin;
  if (beside) {
    d.scanSection->setFrame(NSMakeRect(kMargin, sectionsTop - scan.height, scan.width, scan.height));
    const double ruleX = kMargin + scan.width + kGap;
    // The rule runs down to the bottom of the taller section; both sections hang from the same top
    // line.
    const double lowest = sectionsTop - std::max(scan.height, save.height);
    d.rule->setFrame(NSMakeRect(ruleX, lowest, 1, sectionsTop - lowest));
    d.saveSection->setFrame(NSMakeRect(ruleX + 1 + kGap, sectionsTop - save.height, save.width, save.height));
  } else {
    d.scanSection->setFrame(NSMakeRect((width - scan.width) / 2, sectionsTop - scan.height, scan.width, scan.height));
    const double ruleY = sectionsTop - scan.height - kGap - 1;
    d.rule->setFrame(NSMakeRect(kMargin, ruleY, width - 2 * kMargin, 1));
    // The save section stands on the button band while the scan section hangs from the top, so any
    // slack from kMinHeight ends up between them.
    d.saveSection->setFrame(NSMakeRect((width - save.width) / 2, kButtonRow, save.width, save.height));
  }
  d.rule->setHidden(!(hasSave && hasScan));

  const double y = (kButtonRow - kButtonHeight) / 2;
  d.reset->setFrame(NSMakeRect(kMargin, y, kButtonWidth, kButtonHeight));
  d.ok->setFrame(NSMakeRect(width - kMargin - kButtonWidth, y, kButtonWidth, kButtonHeight));
  // At the minimum width of 380, Reset covers 20 to 116, Cancel 156 to 252 and OK 264 to 360,
  // which leaves 40 free after Reset.
  d.cancel->setFrame(NSMakeRect(width - kMargin - 2 * kButtonWidth - 12, y, kButtonWidth, kButtonHeight));
}

long KTRScanUtilityPanel::showPanel() {
  Data& d = *d_;
  // A nested call, for example from a delegate, gets Cancel at once and leaves the current run
  // untouched.
  if (d.running) return NSModalResponseCancel;
  d.running = true;
  d.closing = false;
  d.finished = false;
  d.response = NSModalResponseCancel;
  // Keeps the panel alive for the run, also should its owner let go of it meanwhile.
  auto self = std::static_pointer_cast<NSWindow>(shared_from_this());

  if (d.delegate2) d.delegate2->KTRScanUtilityPanelWillShow();
  const NSRect over = d.delegate ? d.delegate->KTRScanUtilityPanelWillShow() : NSZeroRect;
  // Comes after both delegates have been told, so that views they lent or resized in those calls
  // are measured.
  layout();
  NSRect frame = this->frame();
  // An empty rectangle from the delegate means no place was asked for.
  if (NSIsEmptyRect(over)) {
    center();
    frame = this->frame();
  } else {
    frame.origin = NSMakePoint(NSMidX(over) - frame.size.width / 2, NSMidY(over) - frame.size.height / 2);
  }
  // Never past the screen's visible frame: the top edge first, then the left edge.
  const NSRect visible = NSScreen::mainScreen()->visibleFrame();
  // The outer max is applied last, so a panel wider than the screen keeps its left edge visible.
  frame.origin.x = std::max(NSMinX(visible), std::min(frame.origin.x, NSMaxX(visible) - frame.size.width));
  // Here the outer min is applied last, so the top edge wins. A panel 900 high on a visible area
  // from 0 to 800 gets y = -100 and loses its bottom, not its title bar.
  frame.origin.y = std::min(NSMaxY(visible) - frame.size.height, std::max(frame.origin.y, NSMinY(visible)));
  setFrameOrigin(frame.origin);

  NSApplication::sharedApplication().runModalForWindow(self);
  // A run that ended without a button (aborted from outside) is a Cancel.
  if (!d.finished) {
    if (d.delegate2) d.delegate2->KTRScanUtilityPanelDidCancel();
    if (d.delegate) d.delegate->KTRScanUtilityPanelDidCancel();
    // Set before close(), so that panelWillClose() returns early and doesn't report the cancel
    // again.
    d.closing = true;
    if (d.delegate2) d.delegate2->KTRScanUtilityPanelWillClose();
    if (isVisible()) close();
    d.response = NSModalResponseCancel;
  }
  d.running = false;
  d.closing = false;
  return d.response;
}

// Either delegate can refuse by returning false, which leaves the panel open and the run going.
// Both are asked before either is told of the change, so a refusal comes before any
// DidChangeSettings call.
void KTRScanUtilityPanel::clickOK() {
  Data& d = *d_;
  if (!d.running || d.closing) return;
  if (d.delegate && !d.delegate->KTRScanUtilityPanelWillChangeSettings()) return;
  if (d.delegate2 && !d.delegate2->KTRScanUtilityPanelWillChangeSettings()) return;
  // The save keys go into the profile before the Scan workspace files it away.
  if (d.delegate2) d.delegate2->KTRScanUtilityPanelDidChangeSettings();
  if (d.delegate) d.delegate->KTRScanUtilityPanelDidChangeSettings();
  finish(NSModalResponseOK);
}

// Unlike OK, this can't be refused: the delegates are told and the run ends.
void KTRScanUtilityPanel::clickCancel() {
  Data& d = *d_;
  if (!d.running || d.closing) return;
  if (d.delegate2) d.delegate2->KTRScanUtilityPanelDidCancel();
  if (d.delegate) d.delegate->KTRScanUtilityPanelDidCancel();
  finish(NSModalResponseCancel);
}

// Doesn't end the run; the panel stays open with its response unchanged.
void KTRScanUtilityPanel::clickReset() {
  Data& d = *d_;
  if (!d.running || d.closing) return;
  if (d.delegate) d.delegate->KTRScanUtilityPanelDidResetSettings();
}

void KTRScanUtilityPanel::finish(long response) {
  Data& d = *d_;
  // The flags and the response must be in place before close(), or panelWillClose() would take the
  // closing window for a cancel and overwrite an OK.
  d.closing = true;
  d.finished = true;
  d.response = response;
  if (d.delegate2) d.delegate2->KTRScanUtilityPanelWillClose();
  close();
  // Lets runModalForWindow in showPanel return. The value showPanel hands back is d.response, not
  // this code.
  NSApplication::sharedApplication().stopModalWithCode(response);
}

void KTRScanUtilityPanel::panelWillClose() {
  // The close box while the panel runs: the same as Cancel.
  Data& d = *d_;
  if (!d.running || d.closing) return;
  if (d.delegate2) d.delegate2->KTRScanUtilityPanelDidCancel();
  if (d.delegate) d.delegate->KTRScanUtilityPanelDidCancel();
  d.closing = true;
  d.finished = true;
  d.response = NSModalResponseCancel;
  if (d.delegate2) d.delegate2->KTRScanUtilityPanelWillClose();
  // The window is already on its way out, so this path stops the modal loop without calling
  // close() as finish() does.
  NSApplication::sharedApplication().stopModalWithCode(NSModalResponseCancel);
}
