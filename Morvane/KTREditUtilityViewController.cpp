#include "Morvane/KTREditUtilityViewController.h"

#include "AppKit/NSApplication.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSColorPanel.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSImage.h"
#include "Foundation/Localization.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"

namespace {

// The tool column and the bars, in points.
constexpr double kToolWidth = 294;
constexpr double kDescriptionHeight = 30;
constexpr double kButtonPanelHeight = 105;
constexpr NSRect kAdjustPanelFrame{{0, 0}, {294, 559}};
constexpr NSRect kToolTabFrame{{0, 0}, {294, 20}};

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

NSColor srgb(int r, int g, int b) { return NSColor::colorWithSRGBRed(r / 255.0, g / 255.0, b / 255.0, 1); }

// "PhotoLimitForEdit" of the settings: a number of 0 or more; anything else means no limit.
int64_t readPhotoLimit() {
  const auto settings =
      PropertyList::dictionaryWithContentsOfFile(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist());
  if (!settings) return 0;
  const PropertyList* limit = settings->objectForKey("PhotoLimitForEdit");
  if (!limit || (limit->type() != PropertyList::Type::Integer && limit->type() != PropertyList::Type::Real)) return 0;
  return std::max<int64_t>(0, limit->integerValue());
}

}  // namespace

KTREditUtilityViewController::KTREditUtilityViewController(NSRect frame, KTRAdjustEditPanelMaker makePanel)
    : view_(std::make_shared<NSView>(frame)), makePanel_(std::move(makePanel)) {
  if (!makePanel_) makePanel_ = [](NSRect f) { return KTRAdjustEditPanelView::initWithFrame(f); };
  auto& center = NSNotificationCenter::defaultCenter();
  auto leave = [this](const NSNotification& n) { morvaneWillLeaveEditUtility(n); };
  center.addSingletonObserverSelectorNameObject(this, leave, KTRMorvaneWillMoveToScanUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(this, leave, KTRMorvaneWillMoveToViewUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillTerminate(n); }, NSApplicationWillTerminateNotification,
      nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneWillMoveToEditUtility(n); },
      KTRMorvaneWillMoveToEditUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneDidMoveToEditUtility(n); },
      KTRMorvaneDidMoveToEditUtilityNotification, nullptr);
  // The main window is not known yet: every window's closing is heard, and the handler picks.
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { windowWillClose(n); }, NSWindowWillCloseNotification,
      mainWindow().get());
}

KTREditUtilityViewController::~KTREditUtilityViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // Nothing keeps pointers to a workspace that is gone.
  if (KTRScanUtility::scanUtility()->notify_delegate() == this) KTRScanUtility::scanUtility()->setNotifyDelegate(nullptr);
  if (auto list = thumbListView()) {
    if (list->dataSource() == this) list->setDataSource(nullptr);
    if (list->delegate() == this) list->setDelegate(nullptr);
  }
  if (auto tabs = editTabView(); tabs && tabs->delegate() == this) tabs->setDelegate(nullptr);
  if (adjustEditView_ && adjustEditView_->delegate() == this) adjustEditView_->setDelegate(nullptr);
}

// ---- The build ----

void KTREditUtilityViewController::awakeFromNib() {
  // 1. The list starts as a grid that clicks do not select.
  if (auto list = thumbListView()) {
    list->setType(ThumbListTypeGrid);
    list->setSelectable(false);
    list->setHorizontalSpace(14);
    list->setXMargin(20);
    list->setShowCheckmark(false);
  }
  // 2. The header bar's Undo and Redo are taken off once the bar exists; the list builds its
  //    bars at its first reload, which comes later.

  // 3. The tool tab view: no tab bar, the panel's colours.
  auto tabs = editTabView();
  std::shared_ptr<NSImage> sprite = NSImage::imageNamed("EditTab");
  if (tabs) {
    tabs->setTabBorderColor(NSColor::blackColor());
    tabs->setContentBackgroundColor(srgb(214, 211, 209));
    tabs->setContentBorderColor(srgb(26, 26, 26));
    tabs->setTabViewHeight(0);
    tabs->setType(0);
    tabs->setFrame(kToolTabFrame);
  }

  // 4. The Adjust panel.
  adjustEditView_ = makePanel_(kAdjustPanelFrame);
  if (adjustEditView_) adjustEditView_->setDelegate(this);

  // 5. Its hidden tab item "General".
  adjustItem_ = KTRTabViewItem::initWithItemType(KTRTabViewItemTypeImage);
  adjustItem_->setImage(sprite);
  adjustItem_->setEnableImageRect(NSMakeRect(0, 0, 98, 50));
  adjustItem_->setHoverImageRect(NSMakeRect(0, 50, 98, 50));
  adjustItem_->setAlternateImageRect(NSMakeRect(0, 100, 98, 50));
  adjustItem_->setTitle(localized("General"));
  adjustItem_->setView(adjustEditView_);
  adjustItem_->setViewToTabSpace(0);
  adjustItem_->setHidden(true);
  if (tabs) tabs->addTabViewItem(adjustItem_);

  // 6. The tools that need the single view wait for it.
  if (adjustEditView_) {
    for (const auto& button : {adjustEditView_->cropButton(), adjustEditView_->rotateButton(),
                               adjustEditView_->arbitraryButton()})
      if (button) button->setEnabled(false);
  }

  // 7. The tab view shows its first (only) item.
  if (tabs) {
    tabs->setItemWidth(98);
    tabs->setItemHeight(50);
    tabs->setHorizontalSpace(0);
    tabs->selectFirstTabViewItem(this);
    tabs->setNeedsDisplay(true);
  }

  // 8. The button panel: Save, Next scan, Load next image.
  adjustScanView_ = KTRPanelView::initWithFrame(NSMakeRect(0, 0, kToolWidth, kButtonPanelHeight));
  adjustScanView_->setBackgroundColor(srgb(122, 122, 122));
  view_->addSubview(adjustScanView_);
  struct Button {
    NSRect frame;
    const char* title;
    void (KTREditUtilityViewController::*action)(KTRButton&);
  };
  const Button buttons[] = {
      {NSMakeRect(27, 56, 117, 35), "Save", &KTREditUtilityViewController::clickNextToSave},
      {NSMakeRect(150, 56, 117, 35), "Next scan", &KTREditUtilityViewController::clickNextScan},
      {NSMakeRect(27, 13, 240, 35), "Load next image", &KTREditUtilityViewController::clickFilesOpen},
  };
  for (const Button& b : buttons) {
    auto button = KTRButton::initWithFrameKtrButtonStyle(b.frame, KTRButtonStyleCommand);
    button->setTitle(localized(b.title));
    button->setTarget(this);
    button->setAction([this, action = b.action](NSControl& sender) {
      if (auto* control = dynamic_cast<KTRButton*>(&sender)) (this->*action)(*control);
    });
    adjustScanView_->addSubview(button);
    if (b.action == &KTREditUtilityViewController::clickNextScan) scanButton_ = button;
  }

  // 9. The description bar with its label (no text).
  descView_ = KTRPanelView::initWithFrame(NSMakeRect(0, 1, view_->frame().size.width, kDescriptionHeight));
  descView_->setBackgroundColor(srgb(214, 211, 209));
  view_->addSubview(descView_);
  auto label = KTRLabel::initWithFrame(NSZeroRect);
  label->setFont(NSFont::systemFontOfSize(18));
  label->setStringValue(localized(""));
  label->sizeToFit();
  label->setFrameOrigin(NSMakePoint(10, 6));
  descView_->addSubview(label);

  // 10. Every frame change lays the workspace out.
  NSNotificationCenter::defaultCenter().addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { viewDidChangeFrame(n); }, NSViewFrameDidChangeNotification, view_.get());

  // 11. The photo limit.
  photoLimitForEdit_ = readPhotoLimit();
}

// ---- The layout ----

void KTREditUtilityViewController::viewDidChangeFrame(const NSNotification&) {
  const NSRect frame = view_->frame();
  const double width = frame.size.width, height = frame.size.height;
  auto tabs = editTabView();
  const double toolWidth = tabs ? tabs->frame().size.width : kToolWidth;
  const double tabHeight = height - kDescriptionHeight - kButtonPanelHeight;
  if (tabs) tabs->setFrame(NSMakeRect(width - toolWidth, kDescriptionHeight + kButtonPanelHeight, toolWidth, tabHeight));
  if (adjustEditView_) {
    adjustEditView_->setFrame(NSMakeRect(0, 0, adjustEditView_->frame().size.width, tabHeight));
    adjustEditView_->doRelayout();
  }
  if (auto list = thumbListView())
    list->setFrame(NSMakeRect(0, kDescriptionHeight, width - toolWidth - 1, height - kDescriptionHeight));
  if (adjustScanView_) adjustScanView_->setFrameOrigin(NSMakePoint(width - toolWidth, kDescriptionHeight));
  if (descView_) descView_->setFrameSize(NSMakeSize(width, descView_->frame().size.height));
}

// ---- Notifications ----

void KTREditUtilityViewController::morvaneWillLeaveEditUtility(const NSNotification&) {
  // Leaving for Scan or View ends the round; the list lets its cells go with it.
  if (auto list = thumbListView()) list->cleanupAllItems();
  KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
}

void KTREditUtilityViewController::morvaneWillMoveToEditUtility(const NSNotification&) {
  KTRScanUtility::scanUtility()->setNotifyDelegate(this);
  bSetNewPhotoActive_ = false;
}

void KTREditUtilityViewController::morvaneDidMoveToEditUtility(const NSNotification&) {}

void KTREditUtilityViewController::applicationWillTerminate(const NSNotification&) {
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTREditUtilityViewController::windowWillClose(const NSNotification& notification) {
  auto window = mainWindow();
  auto tabs = mainTabView();
  if (!window || notification.object != window.get() || !tabs) return;
  // Hiding the application closes the main window too; that is no step back (leaving Edit
  // would end the round).
  if (NSApplication::sharedApplication().isHiding()) return;
  if (tabs->indexOfSelectedTabViewItem() != WorkspaceTabIndexEdit) return;
  clickBack(nullptr);
}

// ---- Actions ----

void KTREditUtilityViewController::clickNextToSave(KTRButton&) {}
void KTREditUtilityViewController::clickNextScan(KTRButton&) {}
void KTREditUtilityViewController::clickFilesOpen(KTRButton&) {}

void KTREditUtilityViewController::clickBack(void*) {
  bNextScan_ = false;
  if (auto tabs = mainTabView()) tabs->selectPreviousTabViewItem(this);
  if (NSColorPanel::sharedColorPanelExists()) NSColorPanel::sharedColorPanel().close();
}

// ---- The list's data ----

int64_t KTREditUtilityViewController::numberOfImageCellsForThumbListView(KTRThumbListView&) {
  return KTRScanFileManager::sharedScanFileManager()->numberOfCUrrentRoundScannedFile();
}

std::shared_ptr<KTRThumbItemCell> KTREditUtilityViewController::thumbListViewCellAtIndex(KTRThumbListView&,
                                                                                        uint64_t index) {
  const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
  return index < cells.size() ? cells[index] : nullptr;
}

double KTREditUtilityViewController::widthForCellInThumbListView(KTRThumbListView& list) {
  return list.type() == ThumbListTypeGrid ? 216.0 : 52.0;
}

double KTREditUtilityViewController::heightForCellInThumbListView(KTRThumbListView& list) {
  return list.type() == ThumbListTypeGrid ? 248.0 : 52.0;
}

void KTREditUtilityViewController::KTRScanUtilityNotifyDidScan() {}
