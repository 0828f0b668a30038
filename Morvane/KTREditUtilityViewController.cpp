/*
 * Runs the Edit workspace: it builds the tool panel, button panel and bars, lays them out, and
 * acts as data source and delegate of the thumbnail list. The images live in the shared scan file
 * store; the controller changes the store first and then reloads the list and selects by index.
 * New images come from a scan or from chosen files, and KTRScanUtilityNotifyDidScan places and
 * selects them using flags set beforehand. Entering and leaving Edit arrive as notifications,
 * which take over the scan delegate, start continuous scanning and end the round. Timers and
 * observers capture this, so the destructor cancels them.
 */
#include "Morvane/KTREditUtilityViewController.h"

#include <algorithm>
#include <any>
#include <initializer_list>
#include <utility>

#include "AppKit/NSApplication.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSColorPanel.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSImage.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRContinuousScanPanel.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRSlider.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "AppKit/NSOpenPanel.h"
#include "Morvane/KTRCommonOperations.h"
#include "Morvane/KTRSaveUtility.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"

namespace {

// The tool column and the bars, in points.
constexpr double kToolWidth = 294;
constexpr double kDescriptionHeight = 30;
constexpr double kButtonPanelHeight = 105;
constexpr NSRect kAdjustPanelFrame{{0, 0}, {294, 559}};
// Only the width lasts: viewDidChangeFrame keeps it as the tool column's width and works out the
// height and position itself.
constexpr NSRect kToolTabFrame{{0, 0}, {294, 20}};
constexpr double kHeaderHeight = 50;
constexpr double kFooterHeight = 36;
// Where Undo and Redo stand on the header.
constexpr size_t kUndoIndex = 7, kRedoIndex = 8;
// The slider settles this long before the list is zoomed.
constexpr double kZoomSettleSeconds = 0.1;
// Continuous scanning starts this long after Edit was entered.
constexpr double kContinuousScanDelaySeconds = 1.0;
// Names the value in the profile and also in the timer's user info, so the writer in
// morvaneDidMoveToEditUtility and the reader in doContinuousScanTimer must share it.
constexpr const char kContinuousScanSecondsKey[] = "ContinuousScanSeconds";

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

NSColor srgb(int r, int g, int b) { return NSColor::colorWithSRGBRed(r / 255.0, g / 255.0, b / 255.0, 1); }

// "PhotoLimitForEdit" of the settings: a number of 0 or more; anything else means no limit.
int64_t readPhotoLimit() {
  const auto settings =
      PropertyList::dictionaryWithContentsOfFile(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist());
  if (!settings) return 0;
  const PropertyList* limit = settings->objectForKey("PhotoLimitForEdit");
  if (!limit || (limit->type() != PropertyList::Type::Integer && limit->type() != PropertyList::Type::Real)) return 0;
  // A negative number becomes 0, the value clickFilesOpen takes as no limit.
  return std::max<int64_t>(0, limit->integerValue());
}

// Reads "ScanUtility"/"StartContinuousScan" of the settings and sets it NO, writing the file
// back whole whatever it was; a missing or unreadable file is left alone and reads NO.
bool takeStartContinuousScan() {
  bool started = false;
  PropertyList::modifyFile(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist(),
                           [&](PropertyList& root) {
                             PropertyList* scanUtility = root.objectForKey("ScanUtility");
                             if (!scanUtility || !scanUtility->isDictionary()) return false;
                             // Read before the flag is cleared in the same modification, so the
                             // caller learns the old value and a second call finds NO until
                             // something sets the flag again.
                             started = scanUtility->boolForKey("StartContinuousScan");
                             return scanUtility->setObjectForKey(PropertyList(false), "StartContinuousScan");
                           });
  return started;
}

struct ContinuousScanProfile {
  bool apply = false;
  int64_t seconds = 0;
};

// "ScanUtility"/"Current" of the profile: continuous scanning on, and its seconds (0 or more).
ContinuousScanProfile readContinuousScanProfile() {
  ContinuousScanProfile profile;
  const auto root =
      PropertyList::dictionaryWithContentsOfFile(KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist());
  const PropertyList* current = root ? root->valueForKeyPath({"ScanUtility", "Current"}) : nullptr;
  // Without a usable "Current" dictionary the defaults stand: do not apply, 0 seconds.
  if (!current || !current->isDictionary()) return profile;
  profile.apply = current->boolForKey("ApplyContinuousScan");
  profile.seconds = std::max<int64_t>(0, current->integerForKey(kContinuousScanSecondsKey));
  return profile;
}

// Null when the item's view is missing or is another kind of control, so callers have to test the
// result.
KTRButton* asButton(const std::shared_ptr<NSView>& view) { return dynamic_cast<KTRButton*>(view.get()); }

void setItemViewHidden(const std::shared_ptr<KTRToolbarItem>& item, bool hidden) {
  if (item) item->view()->setHidden(hidden);
}

void setItemEnabled(const std::shared_ptr<KTRToolbarItem>& item, bool enabled) {
  if (item) item->setEnabled(enabled);
}

}  // namespace

KTREditUtilityViewController::KTREditUtilityViewController(NSRect frame, KTRAdjustEditPanelMaker makePanel)
    : view_(std::make_shared<NSView>(frame)), makePanel_(std::move(makePanel)) {
  // Fills in the standard panel when the caller gave no maker, so awakeFromNib can call makePanel_
  // without testing it.
  if (!makePanel_) makePanel_ = [](NSRect f) { return KTRAdjustEditPanelView::initWithFrame(f); };
  auto& center = NSNotificationCenter::defaultCenter();
  // Leaving for Scan and leaving for View are handled alike, so one handler is registered under
  // both names. These registrations are made before awakeFromNib builds the panels, which is why
  // the handlers test each view for null.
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
  // The pending timers hold a bare this and would fire into a destroyed object if they were left
  // running.
  cancelPendingZoom();
  cancelContinuousScanTimer();
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // Nothing keeps pointers to a workspace that is gone.
  if (KTRScanUtility::scanUtility()->notify_delegate() == this) KTRScanUtility::scanUtility()->setNotifyDelegate(nullptr);
  // Each link is cleared only while it still points here, so that another object which has taken
  // over the list or the tabs keeps its place.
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
  // 2. Undo and Redo leave the header, when the list has built it already (the list usually
  //    builds its bars at its first reload, later).
  if (thumbListHeaderView_) {
    if (undoItem_) thumbListHeaderView_->removeToolbarItem(undoItem_);
    if (redoItem_) thumbListHeaderView_->removeToolbarItem(redoItem_);
  }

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
  // One sprite holds three states of 98 by 50 stacked vertically: normal at y 0, hover at 50 and
  // alternate at 100.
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
    // showSingleItemTools enables these three again when a single or compare view is entered, and
    // disables them in the grid.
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
  // The frames line up: the upper row runs from 27 to 144 and from 150 to 267, and the lower
  // button spans the same 27 to 267. Their tops, at 91 and 48, fit within the panel's height of
  // 105.
  const Button buttons[] = {
      {NSMakeRect(27, 56, 117, 35), "Save", &KTREditUtilityViewController::clickNextToSave},
      {NSMakeRect(150, 56, 117, 35), "Next scan", &KTREditUtilityViewController::clickNextScan},
      {NSMakeRect(27, 13, 240, 35), "Load next image", &KTREditUtilityViewController::clickFilesOpen},
  };
  for (const Button& b : buttons) {
    auto button = KTRButton::initWithFrameKtrButtonStyle(b.frame, KTRButtonStyleCommand);
    button->setTitle(localized(b.title));
    button->setTarget(this);
    // The member pointer is copied into the closure, because the table is a local that is gone by
    // the time a button is pressed.
    button->setAction([this, action = b.action](NSControl& sender) {
      if (auto* control = dynamic_cast<KTRButton*>(&sender)) (this->*action)(*control);
    });
    adjustScanView_->addSubview(button);
    // Next scan is the one button of the three that is kept in a member; the others are reachable
    // only through the panel.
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
  // The tab view's present width is kept, so the column never stretches with the window; the
  // constant serves only when there is no tab view.
  const double toolWidth = tabs ? tabs->frame().size.width : kToolWidth;
  // For a view of 1000 by 700 with a 294 wide column: the tabs get 700 - 30 - 105 = 565 in height
  // at (706, 135), the button panel sits below them at (706, 30), and the description bar takes
  // the strip at the bottom.
  const double tabHeight = height - kDescriptionHeight - kButtonPanelHeight;
  if (tabs) tabs->setFrame(NSMakeRect(width - toolWidth, kDescriptionHeight + kButtonPanelHeight, toolWidth, tabHeight));
  if (adjustEditView_) {
    adjustEditView_->setFrame(NSMakeRect(0, 0, adjustEditView_->frame().size.width, tabHeight));
    adjustEditView_->doRelayout();
  }
  // The list has the rest, less one point that stays free as a gap beside the tool column: 705 by
  // 670 in the same example, starting above the description bar.
  if (auto list = thumbListView())
    list->setFrame(NSMakeRect(0, kDescriptionHeight, width - toolWidth - 1, height - kDescriptionHeight));
  if (adjustScanView_) adjustScanView_->setFrameOrigin(NSMakePoint(width - toolWidth, kDescriptionHeight));
  if (descView_) descView_->setFrameSize(NSMakeSize(width, descView_->frame().size.height));
}

// ---- Notifications ----

void KTREditUtilityViewController::morvaneWillLeaveEditUtility(const NSNotification&) {
  // A zoom or a continuous scan still waiting would otherwise act on the list after Edit has been
  // left.
  cancelPendingZoom();
  cancelContinuousScanTimer();
  if (adjustEditView_) adjustEditView_->turnAllControllersOff();
  if (auto tabs = editTabView()) tabs->selectFirstTabViewItem(this);
  if (auto list = thumbListView()) list->cleanupAllItems();
  // A pending next scan keeps the round for the scan that follows; otherwise the round ends
  // here (its files stay on disk).
  if (!bNextScan_) KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
  // The scan utility is told in either case, so a value left from an earlier departure does not
  // linger there.
  KTRScanUtility::scanUtility()->setNextScan(bNextScan_);
}

void KTREditUtilityViewController::morvaneWillMoveToEditUtility(const NSNotification&) {
  // Done before the workspace is shown, so that from now on finished scans are reported to this
  // controller.
  KTRScanUtility::scanUtility()->setNotifyDelegate(this);
  bSetNewPhotoActive_ = false;
}

void KTREditUtilityViewController::morvaneDidMoveToEditUtility(const NSNotification&) {
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  // The image to select: the first of the store's selected ones, found by identity; the first
  // image when the store has none selected.
  std::optional<uint64_t> chosen;
  const auto selected = store->getThumbCellsForCurrentRoundSelectedFile();
  if (selected.empty()) {
    chosen = 0;
  } else {
    const auto cells = store->getThumbCellsForCurrentRoundScannedFiles();
    const auto found = std::find(cells.begin(), cells.end(), selected.front());
    // When the selected cell is not among the round's images, chosen stays empty and the list ends
    // up with nothing selected.
    if (found != cells.end()) chosen = uint64_t(found - cells.begin());
  }
  // The list shows it selected, the store lets its selection go, drags reorder.
  if (auto list = thumbListView()) {
    list->deselectAllItems();
    NSMutableIndexSet indexes;
    if (chosen) indexes.addIndex(*chosen);
    list->selectItemAtIndexes(indexes);
  }
  // Comes after the selection has been read and handed to the list; clearing the store earlier
  // would lose the image to select.
  store->cleanupCurrentRoundSelectedFilesInfo();
  if (auto list = thumbListView()) list->registerForChangeorder(true);
  bNextScan_ = false;

  // Continuous scanning, once per scan started on the Scan tab.
  const bool started = takeStartContinuousScan();
  const ContinuousScanProfile profile = readContinuousScanProfile();
  if (!started || !profile.apply) return;
  // Leaves at most one countdown timer waiting.
  cancelContinuousScanTimer();
  // The seconds travel with the timer, so the countdown uses the value read now even if the
  // profile changes during the delay.
  PropertyList userInfo = PropertyList::dictionary();
  userInfo.setObjectForKey(PropertyList(static_cast<long long>(profile.seconds)), kContinuousScanSecondsKey);
  continuousScanTimer_ = NSTimer::scheduledTimerWithTimeInterval(
      kContinuousScanDelaySeconds, false, [this](NSTimer& timer) { doContinuousScanTimer(timer); }, userInfo);
}

void KTREditUtilityViewController::applicationWillTerminate(const NSNotification&) {
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTREditUtilityViewController::windowWillClose(const NSNotification& notification) {
  // Registration may have been made without a window to filter by, so the sender is compared here
  // with the main window as it is known now.
  auto window = mainWindow();
  auto tabs = mainTabView();
  if (!window || notification.object != window.get() || !tabs) return;
  // Hiding the application closes the main window too; that is no step back (leaving Edit
  // would end the round).
  if (NSApplication::sharedApplication().isHiding()) return;
  // Closing the window while another workspace is shown is not this controller's concern; stepping
  // back then would move the wrong tab.
  if (tabs->indexOfSelectedTabViewItem() != WorkspaceTabIndexEdit) return;
  clickBack(nullptr);
}

// ---- Actions ----

namespace {

// Scanner buttons pressed while this lives are discarded: skipScan YES now, NO when it goes,
// on every way out.
class ScannerButtonsPaused {
 public:
  ScannerButtonsPaused() { KTRScanUtility::scanUtility()->skipScan(true); }
  ~ScannerButtonsPaused() { KTRScanUtility::scanUtility()->skipScan(false); }
  ScannerButtonsPaused(const ScannerButtonsPaused&) = delete;
  ScannerButtonsPaused& operator=(const ScannerButtonsPaused&) = delete;
};

// A question with the given buttons; YES when the first was pressed.
bool askFirstButton(const std::string& message, std::initializer_list<const char*> buttons) {
  auto alert = KTRAlertPanel::init();
  alert->setMessage(message);
  for (const char* title : buttons) alert->addButtonWithTitle(localized(title));
  return alert->runModal() == NSAlertFirstButtonReturn;
}

}  // namespace

void KTREditUtilityViewController::clickDelete(NSView*) {
  ScannerButtonsPaused paused;
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  // Only the lowest selected index is used: one call deletes one image.
  const NSUInteger first = selectedImageIndexes_.firstIndex();
  const auto cells = store->getThumbCellsForCurrentRoundScannedFiles();
  // No image of the round selected: nothing to ask about.
  if (first == NSNotFound || first >= cells.size()) return;
  // The cell itself is held, not just its index, because the round may change while the question
  // is open; the position is looked up again after the answer.
  const auto cell = cells[first];
  if (!askFirstButton(localized("Do you want to delete photos ?"), {"Yes", "No"})) return;
  // The image asked about, wherever it stands once the question is answered.
  const std::optional<uint64_t> position = store->indexOfCurrentRoundThumbCell(cell);
  const auto urls = store->getCurrentRoundScannedFileURLs();
  if (!position || *position >= urls.size()) return;
  const uint64_t e = *position;

  // The record holds the image deleted, under the file URL it has now (its path may point at a
  // shared copy by then), with the cell that names its working copy.
  deletedImages_ = {DeletedImage{urls[e], cell}};
  // The delete record is replaced and not added to, so only the latest delete can be taken back.
  lastSelectedItems_ = {cell};
  restoredItems_.clear();
  lastActionIsDelete_ = true;

  // The store deletes whatever it has selected, so its selection is emptied first and then set to
  // this one image; anything left selected would go from the disk as well. The second clearing
  // drops the index of an image that no longer exists.
  store->cleanupCurrentRoundSelectedFilesInfo();
  store->selectedCurrentRoundScannedFileAtIndex(e);
  store->deleteCurrentRoundSelectedFilesFromDisk();
  store->cleanupCurrentRoundSelectedFilesInfo();

  // With 5 images, deleting index 1 leaves 4 and selects min(1, 3) = 1, the former next image;
  // deleting index 4 selects min(4, 3) = 3. With none left, the workspace steps back instead and
  // the list is not touched.
  const int64_t remaining = store->numberOfCUrrentRoundScannedFile();
  auto list = thumbListView();
  if (remaining > 0 && list) {
    list->deselectAllItems();
    list->reloadData();
  }
  if (remaining <= 0) {
    clickBack(backItem_.get());
    return;
  }
  // The image that took the deleted one's place, or the new last one.
  if (list) list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(std::min<uint64_t>(e, uint64_t(remaining - 1))));
}

void KTREditUtilityViewController::clickLeftRotate(NSView*) {
  if (adjustEditView_) adjustEditView_->clickLeftRotate(nullptr);
  updateFooterInfo();
  // Makes the next doUndo act on effects again instead of bringing the deleted image back.
  lastActionIsDelete_ = false;
}

void KTREditUtilityViewController::clickRightRotate(NSView*) {
  if (adjustEditView_) adjustEditView_->clickRightRotate(nullptr);
  updateFooterInfo();
  lastActionIsDelete_ = false;
}

void KTREditUtilityViewController::clickReset(NSView*) {
  ScannerButtonsPaused paused;
  if (askFirstButton(localized("Do you want to reset ?"), {"Yes", "No"})) {
    if (adjustEditView_) adjustEditView_->turnAllControllersOff();
    if (auto list = thumbListView()) list->removeAllEffects();
    // All three go off together, as no effect is left to undo, redo or reset.
    setItemEnabled(redoItem_, false);
    setItemEnabled(undoItem_, false);
    setItemEnabled(resetItem_, false);
    resetImageForContentOfEffectButtonsAndCloseButton(true);
  }
  updateFooterInfo();
  lastActionIsDelete_ = false;
}

void KTREditUtilityViewController::clickUndo(NSView*) {
  if (auto list = thumbListView()) {
    list->applyPreviousEffect();
    // Each button is changed only in the direction this step can cause. After undoing the sole
    // effect, canUndo is false and canRedo true: Undo goes off, Redo comes on, and Reset stays on
    // because a history still exists.
    const bool canUndo = list->itemCanUndo(), canRedo = list->itemCanRedo();
    if (!canUndo) setItemEnabled(undoItem_, false);
    if (canRedo) setItemEnabled(redoItem_, true);
    setItemEnabled(resetItem_, canUndo || canRedo);
  }
  resetImageForContentOfEffectButtonsAndCloseButton(true);
  updateFooterInfo();
}

void KTREditUtilityViewController::clickRedo(NSView*) {
  if (auto list = thumbListView()) {
    list->applyNextEffect();
    // The mirror of clickUndo: redoing the last step switches Redo off and Undo on.
    const bool canUndo = list->itemCanUndo(), canRedo = list->itemCanRedo();
    if (!canRedo) setItemEnabled(redoItem_, false);
    if (canUndo) setItemEnabled(undoItem_, true);
    setItemEnabled(resetItem_, canUndo || canRedo);
  }
  resetImageForContentOfEffectButtonsAndCloseButton(true);
  updateFooterInfo();
}

void KTREditUtilityViewController::doDelete() {
  NSLog(" do delete");
  clickDelete(nullptr);
}

void KTREditUtilityViewController::doUndo() {
  NSLog(" do doUndo");
  // One command serves two histories: straight after a delete it restores the image, otherwise it
  // steps back through the effects. The flag is cleared after a restore, so the following undo
  // goes to the effects.
  if (lastActionIsDelete_) {
    doUnDelete();
    findLastSelectedItems();
    lastActionIsDelete_ = false;
  } else {
    clickUndo(nullptr);
  }
}

void KTREditUtilityViewController::doRedo() {
  NSLog(" do Redo");
  if (lastActionIsDelete_) doDelete();
  else clickRedo(nullptr);
}

void KTREditUtilityViewController::doUnDelete() {
  if (deletedImages_.empty()) return;
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  restoredItems_.clear();
  // Each image comes back once, under the file URL it had when it was deleted.
  const std::vector<DeletedImage> deleted = std::exchange(deletedImages_, {});
  for (const DeletedImage& image : deleted) {
    const std::string tempPath = image.cell ? image.cell->tempImagePath() : std::string();
    NSLog(" tmp=%@", tempPath);
    // An image the store does not take back is passed over and the rest still return. An accepted
    // one is looked for at the end of the round, so this relies on the store appending.
    if (!store->addCurrentRoundScannedFileAtURLAndTempImagePathShowPanel(image.url, tempPath, nullptr)) continue;
    const auto cells = store->getThumbCellsForCurrentRoundScannedFiles();
    if (!cells.empty()) restoredItems_.push_back(cells.back());
  }
  if (auto list = thumbListView()) list->reloadData();
}

void KTREditUtilityViewController::findLastSelectedItems() {
  auto list = thumbListView();
  if (!list) return;
  // A made-up left click drives the list's own click handling, so the restored images are selected
  // the way a user would select them.
  const NSEvent click = NSEvent::mouseEventWithType(NSEventTypeLeftMouseUp, NSMakePoint(0, 0), 0, 0, 0, 1, 1, 1.0f);
  // Worked on as a copy, since the clicks below may change the list.
  const auto items = list->thumbItems();
  for (const auto& restored : restoredItems_) {
    for (const auto& item : items) {
      NSLog("cell_1=%@ ; cell_2=%@", restored ? restored->imagePath() : std::string(),
            item ? item->imagePath() : std::string());
      // By identity: two images may share a path.
      if (item != restored) continue;
      list->mouseClickInCellEvent(item, click);
      break;
    }
  }
}

// ---- The button panel ----

void KTREditUtilityViewController::clickNextToSave(KTRButton&) {
  if (adjustEditView_ && adjustEditView_->isAnyControllerOn()) {
    const std::string message =
        localized("The current edit has not been applied. Are you sure you want to enter the save page?") + "\n" +
        localized("Save - will apply the selected edit settings and go to the save page.") + "\n" +
        localized("Cancel - will stay on this page to continue editing.");
    if (!askFirstButton(message, {"Save", "Cancel"})) return;
    // Pending settings are applied only if the panel allows it; bApplyAdjustIfEnabled_ is true
    // just while applyIfEnabled runs, so whatever that call triggers can see it. Cancel has
    // already returned above with nothing changed.
    if (adjustEditView_->isApplyEnabled()) {
      bApplyAdjustIfEnabled_ = true;
      adjustEditView_->applyIfEnabled();
      bApplyAdjustIfEnabled_ = false;
    }
  }
  // Has to follow the apply: switching the controllers off first would drop the settings the user
  // has just agreed to apply.
  if (adjustEditView_) adjustEditView_->turnAllControllersOff();
  // A hardware scan is saved from here directly, and the Save tab is not entered.
  if (KTRScanUtility::scanUtility()->isHWScan()) {
    KTRSaveUtility::saveUtility()->doSave(true, false);
    return;
  }
  if (auto tabs = mainTabView()) tabs->selectNextTabViewItem(this);
}

void KTREditUtilityViewController::clickNextScan(KTRButton&) {
  // Raised before the scan because KTRScanUtilityNotifyDidScan reads it when the image arrives. It
  // is not lowered there, so each further arrival is selected too; entering Edit again lowers it.
  bSetNewPhotoActive_ = true;
  scanIntoRound();
  // Asked first because fetching the shared panel would create one merely to close it.
  if (NSColorPanel::sharedColorPanelExists()) NSColorPanel::sharedColorPanel().close();
}

void KTREditUtilityViewController::clickFilesOpen(KTRButton&) {
  ScannerButtonsPaused paused;
  if (auto window = NSApplication::sharedApplication().mainWindow()) window->makeFirstResponder(thumbListView());
  auto panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(true);
  panel->setAllowedFileTypes({"png", "PNG", "bmp", "BMP", "jpeg", "JPEG", "jpg", "JPG", "tif", "TIF", "tiff", "TIFF"});
  if (panel->runModal() != NSModalResponseOK) return;
  const std::vector<NSURL> chosen = panel->URLs();
  if (chosen.empty()) return;
  const int64_t count = KTRScanFileManager::sharedScanFileManager()->numberOfCUrrentRoundScannedFile();
  // The choice is taken or refused as a whole: with a limit of 20 and 18 images in the round, 2
  // files pass (20 is not above 20), while 3 files make 21 and none is added.
  if (photoLimitForEdit_ > 0 && count + int64_t(chosen.size()) > photoLimitForEdit_) {
    auto alert = KTRAlertPanel::init();
    alert->setMessage(localized(
        "Please remove the inserted photo and save all the scanned images first then start the scanning process again."));
    alert->addButtonWithTitle(localized("OK"));
    alert->runModal();
    return;
  }
  std::vector<std::string> paths;
  paths.reserve(chosen.size());
  for (const NSURL& url : chosen) paths.push_back(url.path());
  bSetNewPhotoActive_ = true;
  addPhotoIntoRound(paths);
}

void KTREditUtilityViewController::clickBack(void*) {
  // Set before the tab changes, because morvaneWillLeaveEditUtility reads it during the switch and
  // ends the round only when it is false.
  bNextScan_ = false;
  if (auto tabs = mainTabView()) tabs->selectPreviousTabViewItem(this);
  if (backItem_) {
    backItem_->setEnabled(false);
    backItem_->setEnabled(true);
  }
  if (NSColorPanel::sharedColorPanelExists()) NSColorPanel::sharedColorPanel().close();
}

void KTREditUtilityViewController::clickSave(void*) { KTRScanFileManager::sharedScanFileManager()->saveEditedFiles(); }

void KTREditUtilityViewController::clickPrefSetting(void*) { KTRCommonOperations::commonOperations().showPrefMenu(); }

// ---- The list's data ----

int64_t KTREditUtilityViewController::numberOfImageCellsForThumbListView(KTRThumbListView& list) {
  // Nothing selected (a new round, or after a delete): the single view.
  if (list.selectedItemIndexes().count() == 0) {
    list.setType(ThumbListTypeSingle);
    // Runs over a copy: switching the mode can make the list ask for its bars again, and building
    // them clears viewModeItems_.
    for (const ItemRef& item : std::vector<ItemRef>(viewModeItems_)) {
      if (item->identifier() == KTRToolbarItemThumbSingleViewItem) clickSingleMode(item->view().get());
      else if (item->identifier() == KTRToolbarItemThumbGridViewItem) item->setEnabled(false);
    }
  }
  return KTRScanFileManager::sharedScanFileManager()->numberOfCUrrentRoundScannedFile();
}

std::shared_ptr<KTRThumbItemCell> KTREditUtilityViewController::thumbListViewCellAtIndex(KTRThumbListView&,
                                                                                        uint64_t index) {
  const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
  // An index past the end gets a null cell, which can happen when the round has shrunk since the
  // list last asked for the count.
  return index < cells.size() ? cells[index] : nullptr;
}

double KTREditUtilityViewController::widthForCellInThumbListView(KTRThumbListView& list) {
  return list.type() == ThumbListTypeGrid ? 216.0 : 52.0;
}

double KTREditUtilityViewController::heightForCellInThumbListView(KTRThumbListView& list) {
  return list.type() == ThumbListTypeGrid ? 248.0 : 52.0;
}

void KTREditUtilityViewController::KTRScanUtilityNotifyDidScan() {
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  const auto cells = store->getThumbCellsForCurrentRoundScannedFiles();
  const int64_t count = int64_t(cells.size());
  // Only an image that arrived since the flags were set is placed and marked.
  const bool arrived = count > 0 && (!roundCountBeforeArrival_ || count > *roundCountBeforeArrival_);
  // Moves the baseline up so that each image counts once: from 3, a report with 4 cells is an
  // arrival, and a second report still showing 4 is not. Without a baseline, any report on a round
  // with images counts as an arrival.
  if (roundCountBeforeArrival_) roundCountBeforeArrival_ = count;
  auto list = thumbListView();

  std::optional<uint64_t> position;
  if (arrived) {
    const auto& newest = cells.back();
    if (setStyle5_) {
      // The flag is spent on the first image to arrive, so later images of the same run stay
      // unmarked.
      setStyle5_ = false;
      if (newest) newest->setIsStyle5(true);
    }
    if (bInsertAftertActive_) {
      bInsertAftertActive_ = false;
      // Right after the first selected image; with none selected it stays where it arrived.
      const auto selected = list ? list->selectedItems() : std::vector<std::shared_ptr<KTRThumbItemCell>>{};
      const auto before = cells.end() - 1;   // the images that were there before it
      // The search stops short of the newest image, so an image can never be placed after itself.
      const auto found = selected.empty() ? before : std::find(cells.begin(), before, selected.front());
      if (found != before) {
        const uint64_t p = uint64_t(found - cells.begin());
        // Of 5 images with index 1 selected, the newest at 4 moves to 2. With index 3 selected it
        // already stands right behind, at count - 1, so no move is made; position is p + 1 in both
        // cases.
        if (int64_t(p) != count - 2) store->moveCurrentRoundScannedFileAtIndexAfter(uint64_t(count - 1), p);
        position = p + 1;
      }
    }
  }
  // The store has been put in order by now, so without a list only the display steps are left out.
  if (!list) return;
  list->reloadData();
  list->registerForChangeorder(true);
  if (arrived && bSetNewPhotoActive_) {
    const int64_t last = store->numberOfCUrrentRoundScannedFile() - 1;
    // An image placed by the insertion above is found at position; otherwise it is the last one of
    // the round.
    const uint64_t index = position ? *position : uint64_t(std::max<int64_t>(last, 0));
    list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(index));
  }
  // The count of the round changed even when the selection did not.
  updateFooterInfo();
}

// ---- New images for the round ----

void KTREditUtilityViewController::addPhotoIntoRound(const std::vector<std::string>& filePaths) {
  // The baseline has to be taken before any photo is added, and it is dropped afterwards so that a
  // later report is not measured against an old count.
  roundCountBeforeArrival_ = KTRScanFileManager::sharedScanFileManager()->numberOfCUrrentRoundScannedFile();
  KTRScanUtility::scanUtility()->addPhoto(filePaths);
  roundCountBeforeArrival_.reset();
  setStyle5_ = false;
  bInsertAftertActive_ = false;
}

ScanRunResult KTREditUtilityViewController::scanIntoRound() {
  roundCountBeforeArrival_ = KTRScanFileManager::sharedScanFileManager()->numberOfCUrrentRoundScannedFile();
  // Images are expected to be reported through KTRScanUtilityNotifyDidScan while this call runs,
  // when the baseline above is in force.
  const ScanRunResult result = KTRScanUtility::scanUtility()->doScan();
  roundCountBeforeArrival_.reset();
  // Cleared here as well as on arrival: a scan that brought no image would otherwise leave the
  // marks for an unrelated one.
  setStyle5_ = false;
  bInsertAftertActive_ = false;
  return result;
}

// ---- Continuous scanning ----

void KTREditUtilityViewController::doContinuousScanTimer(NSTimer& timer) {
  // The member is let go only if it still holds the timer that fired; a newer timer stays in place
  // and can be cancelled.
  if (continuousScanTimer_.get() == &timer) continuousScanTimer_.reset();
  int64_t seconds = 0;
  // The pointer form of any_cast yields null for any other type instead of throwing, and the
  // countdown then runs with 0 seconds.
  if (const auto* info = std::any_cast<PropertyList>(&timer.userInfo()))
    seconds = std::max<int64_t>(0, info->integerForKey(kContinuousScanSecondsKey));
  KTRScanUtility* bridge = KTRScanUtility::scanUtility();
  bridge->skipScan(true);
  // Each countdown answered "scan now" scans once; the loop ends with the first other answer,
  // the first scan that did not run, or when Edit is no longer shown (a countdown never opens
  // over another workspace).
  while (isEditShown()) {
    auto panel = KTRContinuousScanPanel::continuousScanPanel();
    panel->setSeconds(static_cast<long>(seconds));
    if (panel->runModal() != 1) break;
    // Set again on every pass, because something that runs during the countdown may have
    // re-entered Edit and cleared it.
    bSetNewPhotoActive_ = true;
    if (scanIntoRound() != 1) break;
  }
  bridge->skipScan(false);
}

void KTREditUtilityViewController::cancelContinuousScanTimer() {
  if (continuousScanTimer_ && continuousScanTimer_->isValid()) continuousScanTimer_->invalidate();
  continuousScanTimer_.reset();
}

bool KTREditUtilityViewController::isEditShown() const {
  auto tabs = mainTabView();
  // Without a tab view there is no other workspace to be in, so Edit counts as shown.
  return !tabs || tabs->indexOfSelectedTabViewItem() == WorkspaceTabIndexEdit;
}

// ---- The cancelled-editing message ----

void KTREditUtilityViewController::ShowMsgWhenEditingCanceled() {
  KTRMorvaneCommonUtility& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  if (!utility.shouldShowMsgWhenEditingCanceled()) return;
  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized(
      "The current editing will be canceled. To apply the editing effect, please press the Apply button before saving."));
  alert->addButtonWithTitle(localized("OK"));
  auto box = KTRButton::initWithFrameKtrButtonStyle(NSZeroRect, KTRButtonStyleCheckBox);
  box->setTitle(localized("Do not show the message again."));
  box->sizeToFit();
  box->setState(NSControlStateValueOff);
  alert->addOtherViewBelowMessageText(box);
  // Closing the question any other way leaves the setting as it was, whatever the check box says.
  if (alert->runModal() != NSAlertFirstButtonReturn) return;
  // The box asks not to show the message while the setting says to show it, so the value is
  // inverted: a ticked box stores false.
  const bool show = box->state() != NSControlStateValueOn;
  PropertyList::modifyFile(utility.getMorvaneSettingsPlist(), [show](PropertyList& root) {
    return root.setObjectForKey(PropertyList(show), "ShowEditingCanceledMsg");
  });
}

void KTREditUtilityViewController::thumbListViewDidReloadData(KTRThumbListView&) {
  resetImageForContentOfEffectButtonsAndCloseButton(true);
}

// ---- The bars ----

KTREditUtilityViewController::ItemRef KTREditUtilityViewController::makeItem(
    const char* identifier, void (KTREditUtilityViewController::*action)(NSView*)) {
  ItemRef item = KTRToolbarItem::initWithIdentifier(identifier);
  item->setTarget(this);
  // Without an action the item is left inert, as for separators and spaces, or is wired by the
  // caller.
  if (action) item->setAction([this, action](NSControl& sender) { (this->*action)(&sender); });
  return item;
}

std::shared_ptr<NSView> KTREditUtilityViewController::headerViewForThumbListView(KTRThumbListView& list) {
  if (list.type() == ThumbListTypeSquareGrid) return nullptr;
  // The list may ask again at each reload. While it holds a header the same bar is returned, so
  // the item members keep pointing at the buttons on screen.
  if (list.headerView()) return thumbListHeaderView_;
  viewModeItems_.clear();
  auto bar = KTRToolbar::initWithFrame(NSMakeRect(0, 0, list.frame().size.width, kHeaderHeight));
  const NSColor colour = srgb(50, 177, 198);
  bar->setBackgroundColor(colour);
  bar->setBorderColor(colour);
  using C = KTREditUtilityViewController;
  // clickBack takes a void* and does not fit makeItem's action type, so it is attached separately.
  backItem_ = makeItem(KTRToolbarItemThumbBackItem, nullptr);
  backItem_->setAction([this](NSControl& sender) { clickBack(&sender); });
  auto separator = [this] {
    ItemRef item = makeItem(KTRToolbarItemSeparatorItem, nullptr);
    separatorItems_.push_back(item);
    return item;
  };
  // The order fixes the positions showSingleItemTools relies on: back 0, separator 1, delete 2,
  // the rotations 3 and 4, separator 5, reset 6, undo 7, redo 8. An item added before Undo shifts
  // kUndoIndex and kRedoIndex with it.
  bar->addToolbarItem(backItem_);
  bar->addToolbarItem(separator());
  bar->addToolbarItem(deleteItem_ = makeItem(KTRToolbarItemThumbDeleteItem, &C::clickDelete));
  bar->addToolbarItem(leftRotateItem_ = makeItem(KTRToolbarItemThumbLeftRotateItem, &C::clickLeftRotate));
  bar->addToolbarItem(rightRotateItem_ = makeItem(KTRToolbarItemThumbRightRotateItem, &C::clickRightRotate));
  bar->addToolbarItem(separator());
  bar->addToolbarItem(resetItem_ = makeItem(KTRToolbarItemThumbResetItem, &C::clickReset));
  bar->addToolbarItem(undoItem_ = makeItem(KTRToolbarItemThumbUndoItem, &C::clickUndo));
  bar->addToolbarItem(redoItem_ = makeItem(KTRToolbarItemThumbRedoItem, &C::clickRedo));
  // All three start off; thumbListViewDidSelectCellAtIndex switches them on according to the
  // selected image's history.
  resetItem_->setEnabled(false);
  undoItem_->setEnabled(false);
  redoItem_->setEnabled(false);
  thumbListHeaderView_ = bar;
  return thumbListHeaderView_;
}

std::shared_ptr<NSView> KTREditUtilityViewController::footerViewForThumbListView(KTRThumbListView& list) {
  if (list.type() == ThumbListTypeSquareGrid) return nullptr;
  if (list.footerView()) return thumbListFooterView_;
  viewModeItems_.clear();
  auto bar = KTRToolbar::initWithFrame(NSMakeRect(0, 0, list.frame().size.width, kFooterHeight));
  const NSColor colour = srgb(50, 177, 198);
  bar->setBackgroundColor(colour);
  bar->setBorderColor(colour);
  bar->setInfo("");
  using C = KTREditUtilityViewController;
  bar->addToolbarItem(makeItem(KTRToolbarItemFlexibleSpaceItem, nullptr));
  // This item and the single-view one below are never put on the bar. They carry the on/off state
  // of the modes, and the visible toggle finds them by identifier.
  viewModeItems_.push_back(makeItem(KTRToolbarItemThumbCompareSeparateViewItem, &C::clickCompareSeparateMode));
  bar->addToolbarItem(compareSeparateViewToggleItem_ =
                          makeItem(KTRToolbarItemThumbCompareSeparateViewItem, &C::clickCompareSeparateToggle));
  viewModeItems_.push_back(makeItem(KTRToolbarItemThumbSingleViewItem, &C::clickSingleMode));
  bar->addToolbarItem(zoom0Item_ = makeItem(KTRToolbarItemThumbZoom0Item, &C::zoom0Image));
  // Loops over the addresses of the members, so each new item is stored in its own member and the
  // address also tells which identifier and action belong to it. They start hidden, as the grid
  // has no zoom, until showSingleItemTools reveals them.
  for (ItemRef* item : {&zoomoutItem_, &zoomSliderItem_, &zoominItem_}) {
    const char* identifier = item == &zoomoutItem_      ? KTRToolbarItemThumbZoomOutItem
                             : item == &zoomSliderItem_ ? KTRToolbarItemThumbZoomSliderItem
                                                        : KTRToolbarItemThumbZoomInItem;
    auto action = item == &zoomoutItem_ ? &C::zoomOutImage : item == &zoomSliderItem_ ? &C::zoomImage : &C::zoomInImage;
    *item = makeItem(identifier, action);
    bar->addToolbarItem(*item);
    (*item)->view()->setHidden(true);
  }
  thumbListFooterView_ = bar;
  return thumbListFooterView_;
}

// ---- Selection ----

void KTREditUtilityViewController::thumbListViewDidSelectCellAtIndex(KTRThumbListView& list, uint64_t index) {
  NSLog("select thumbnail at index:%lu", index);
  // Each newly selected image starts at the smallest zoom, so the slider must not keep the value
  // of the image before it.
  if (zoomSliderItem_)
    if (auto* slider = dynamic_cast<KTRSlider*>(zoomSliderItem_->view().get())) slider->setCurrentValue(slider->minValue());
  if (selectedImageIndexes_.count() == 0 && adjustEditView_) adjustEditView_->turnAllControllersOff();
  // Everything goes off first, so nothing enabled for the previously selected image remains when
  // this one has no history.
  setItemEnabled(redoItem_, false);
  setItemEnabled(undoItem_, false);
  setItemEnabled(resetItem_, false);
  const bool canUndo = list.itemCanUndo(), canRedo = list.itemCanRedo();
  if (canUndo) setItemEnabled(undoItem_, true);
  if (canRedo) setItemEnabled(redoItem_, true);
  setItemEnabled(resetItem_, canUndo || canRedo);
  // Selecting an image that is already recorded changes neither the index set nor the effect
  // buttons.
  if (!selectedImageIndexes_.containsIndex(index)) {
    // With single selection the earlier index is dropped here, so firstIndex names the new image
    // even if its deselection has not been reported yet.
    if (!list.canSelectMultipleItems()) selectedImageIndexes_.removeAllIndexes();
    selectedImageIndexes_.addIndex(index);
    resetImageForContentOfEffectButtonsAndCloseButton(true);
  }
  // Comes last because the footer text is taken from the index set updated above.
  updateFooterInfo();
}

void KTREditUtilityViewController::thumbListViewDidDeselectCellAtIndex(KTRThumbListView&, uint64_t index) {
  selectedImageIndexes_.removeIndex(index);
}

// ---- View modes ----

void KTREditUtilityViewController::beginViewMode(NSView* sender) {
  if (adjustEditView_) adjustEditView_->turnAllControllersOff();
  // Whichever mode was on is switched off and remembered in previousViewType_. A copy is walked
  // because the member is cleared whenever the bars are rebuilt.
  for (const ItemRef& item : std::vector<ItemRef>(viewModeItems_)) {
    KTRButton* button = asButton(item->view());
    if (button && button->state() == NSControlStateValueOn) {
      previousViewType_ = item->identifier();
      button->setState(NSControlStateValueOff);
    }
  }
  // Done after the loop, so choosing the mode that is already on leaves it on. A null sender, or
  // one that is no button, marks no mode.
  if (auto* button = dynamic_cast<KTRButton*>(sender)) button->setState(NSControlStateValueOn);
}

// The zoom items, Undo and Redo and the panel's one-image tools: there in the single and
// compare views, gone in the grid.
void KTREditUtilityViewController::showSingleItemTools(bool shown) {
  if (auto header = thumbListHeaderView_) {
    if (shown) {
      // The containment test keeps a second switch to a single view from inserting an item twice.
      // Undo goes in before Redo: without the two the bar has 7 items, so index 7 is its end, and
      // 8 exists only once Undo is there.
      if (undoItem_ && !header->containsToolbarItem(undoItem_)) header->insertToolbarItemAtIndex(undoItem_, kUndoIndex);
      if (redoItem_ && !header->containsToolbarItem(redoItem_)) header->insertToolbarItemAtIndex(redoItem_, kRedoIndex);
    } else {
      if (undoItem_) header->removeToolbarItem(undoItem_);
      if (redoItem_) header->removeToolbarItem(redoItem_);
    }
  }
  // Items that have not been built yet are null and are skipped by the helper, so this also works
  // before the footer exists.
  for (const ItemRef& item : {zoomoutItem_, zoomSliderItem_, zoominItem_, zoomSeparator_}) setItemViewHidden(item, !shown);
  if (adjustEditView_) {
    for (const auto& button : {adjustEditView_->cropButton(), adjustEditView_->rotateButton(),
                               adjustEditView_->arbitraryButton()})
      if (button) button->setEnabled(shown);
  }
}

void KTREditUtilityViewController::clickGridMode(NSView* sender) {
  beginViewMode(sender);
  auto list = thumbListView();
  if (list) {
    list->setType(ThumbListTypeGrid);
    list->setHorizontalSpace(14);
    list->setXMargin(20);
    list->setSelectable(false);
  }
  showSingleItemTools(false);
  // Undo and Redo are off the bar in the grid, but Reset stays usable as long as an effect could
  // be undone or redone.
  if (list && (list->itemCanUndo() || list->itemCanRedo())) setItemEnabled(resetItem_, true);
  resetImageForContentOfEffectButtonsAndCloseButton(true);
}

void KTREditUtilityViewController::clickSingleMode(NSView* sender) {
  beginViewMode(sender);
  // Keeps the visible toggle in step when the single view is entered by another route, such as
  // numberOfImageCellsForThumbListView.
  if (compareSeparateViewToggleItem_)
    if (KTRButton* toggle = asButton(compareSeparateViewToggleItem_->view())) toggle->setState(NSControlStateValueOff);
  if (auto list = thumbListView()) {
    list->setType(ThumbListTypeSingle);
    // A single view needs exactly one image to show, so the list becomes selectable but neither
    // empty nor multiple selection is allowed.
    list->setSelectable(true);
    list->setCanEmpty(false);
    list->setCanSelectMultipleItems(false);
  }
  showSingleItemTools(true);
  resetImageForContentOfEffectButtonsAndCloseButton(true);
}

void KTREditUtilityViewController::clickCompareSeparateMode(NSView* sender) {
  beginViewMode(sender);
  if (compareSeparateViewToggleItem_)
    if (KTRButton* toggle = asButton(compareSeparateViewToggleItem_->view())) toggle->setState(NSControlStateValueOn);
  if (auto list = thumbListView()) {
    list->setType(ThumbListTypeCompare);
    list->setCompareMode(ThumbListCompareModeSeparate);
    list->setSelectable(true);
    list->setCanEmpty(false);
    list->setCanSelectMultipleItems(false);
  }
  showSingleItemTools(true);
  resetImageForContentOfEffectButtonsAndCloseButton(true);
}

void KTREditUtilityViewController::clickCompareSplitMode(NSView* sender) {
  beginViewMode(sender);
  if (auto list = thumbListView()) {
    list->setType(ThumbListTypeCompare);
    list->setCompareMode(ThumbListCompareModeSplit);
    list->setSelectable(true);
    list->setCanEmpty(false);
    list->setCanSelectMultipleItems(false);
  }
  showSingleItemTools(true);
  resetImageForContentOfEffectButtonsAndCloseButton(true);
}

void KTREditUtilityViewController::clickCompareSeparateToggle(NSView* sender) {
  KTRButton* toggle = dynamic_cast<KTRButton*>(sender);
  // The button has changed its state by the time its action runs, so on means the comparison is
  // wanted now. A sender that is no button counts as off and leads to the single view.
  const bool on = toggle && toggle->state() == NSControlStateValueOn;
  const char* wanted = on ? KTRToolbarItemThumbCompareSeparateViewItem : KTRToolbarItemThumbSingleViewItem;
  for (const ItemRef& item : std::vector<ItemRef>(viewModeItems_)) {
    if (item->identifier() != wanted) continue;
    // The hidden mode item's view is passed as sender, so beginViewMode marks the mode on that
    // item and not on the toggle.
    if (on) clickCompareSeparateMode(item->view().get());
    else clickSingleMode(item->view().get());
    return;
  }
}

// ---- Zoom ----

namespace {
KTRSlider* sliderOf(const std::shared_ptr<KTRToolbarItem>& item) {
  return item ? dynamic_cast<KTRSlider*>(item->view().get()) : nullptr;
}
}  // namespace

void KTREditUtilityViewController::zoomInImage(NSView*) {
  KTRSlider* slider = sliderOf(zoomSliderItem_);
  if (!slider) return;
  const double min = slider->minValue(), max = slider->maxValue(), current = slider->currentValue();
  if (!(current < max)) return;
  // One step is a tenth of the range, held at the end: from 1 to 5 a step is 0.4, so 4.8 goes to 5
  // and not to 5.2. At the maximum the method has already returned and the list is not zoomed
  // again.
  slider->setCurrentValue(std::min(current + (max - min) / 10, max));
  if (auto list = thumbListView()) list->zoomImageWithScaleFactor(slider->currentValue());
}

void KTREditUtilityViewController::zoomOutImage(NSView*) {
  KTRSlider* slider = sliderOf(zoomSliderItem_);
  if (!slider) return;
  const double min = slider->minValue(), max = slider->maxValue(), current = slider->currentValue();
  if (!(current > min)) return;
  // The same step downwards, held at the minimum: with that range 1.2 goes to 1.
  slider->setCurrentValue(std::max(current - (max - min) / 10, min));
  if (auto list = thumbListView()) list->zoomImageWithScaleFactor(slider->currentValue());
}

void KTREditUtilityViewController::zoom0Image(NSView*) {
  KTRSlider* slider = sliderOf(zoomSliderItem_);
  if (!slider || !(slider->currentValue() > slider->minValue())) return;
  slider->setCurrentValue(slider->minValue());
  if (auto list = thumbListView()) list->zoomImageWithScaleFactor(slider->currentValue());
}

void KTREditUtilityViewController::zoomImage(NSView*) {
  // Each movement of the slider restarts the wait, so a drag zooms the list once, after it has
  // come to rest, and not at every value on the way.
  cancelPendingZoom();
  zoomImageTimer_ = NSTimer::scheduledTimerWithTimeInterval(kZoomSettleSeconds, false,
                                                            [this](NSTimer& timer) { zoomImageForTimer(timer); });
}

void KTREditUtilityViewController::zoomImageForTimer(NSTimer&) {
  // Cleared first, since the timer has fired and there is nothing left to cancel. The slider is
  // read now, so the value used is the latest one.
  zoomImageTimer_.reset();
  KTRSlider* slider = sliderOf(zoomSliderItem_);
  auto list = thumbListView();
  if (slider && list) list->zoomImageWithScaleFactor(slider->currentValue());
}

void KTREditUtilityViewController::cancelPendingZoom() {
  // Also called when Edit is left and on destruction, so it has to accept a missing timer or one
  // that is no longer valid.
  if (zoomImageTimer_ && zoomImageTimer_->isValid()) zoomImageTimer_->invalidate();
  zoomImageTimer_.reset();
}

// ---- The footer's information ----

void KTREditUtilityViewController::updateFooterInfo() {
  if (!thumbListFooterView_) return;
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  const auto info = store->getCurrentRoundScannedFileDisplayInfo();
  const NSUInteger first = selectedImageIndexes_.firstIndex();
  // No image selected, or one the round no longer has: nothing to tell.
  if (first == NSNotFound || first >= info.size() || info[first].size() < 3) {
    thumbListFooterView_->setInfo("");
    return;
  }
  const int64_t count = int64_t(info.size());
  const std::vector<int64_t>& figures = info[first];
  const std::string format = localized(count <= 1 ? "%d of %d image, %d x %d" : "%d of %d images, %d x %d");
  // Positions are shown from 1: for index 1 of 3 images with figures 1200, 800 and 1, the text is
  // "2 of 3 images, 1200 x 800" and the next step adds "(Photo)".
  std::string text = stringWithFormat(format, int64_t(first + 1), count, figures[0], figures[1]);
  // Any third figure other than 1 or 2 leaves the text without a kind.
  if (figures[2] == 1) text = stringWithFormat("%@ (%@)", text, localized("Photo"));
  else if (figures[2] == 2) text = stringWithFormat("%@ (%@)", text, localized("Document"));
  thumbListFooterView_->setInfo(text);
}

// ---- Reordering after a drag ----

void KTREditUtilityViewController::afterDragFilesTo(uint64_t targetIndex) {
  auto list = thumbListView();
  if (!list) return;
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  // The cells are kept instead of their indexes, which stop being right once the store has
  // reordered the round.
  const auto moved = list->selectedItems();
  const int64_t count = store->numberOfCUrrentRoundScannedFile();
  // The target has to be the index of an existing image: with 4 images, 3 is the highest accepted
  // and 4 leaves the order as it is.
  if (moved.empty() || targetIndex >= uint64_t(count)) return;
  const std::vector<uint64_t> positions =
      store->moveCurrentRoundThumbCellsToIndex(moved, static_cast<int32_t>(targetIndex));
  // The old selection refers to positions from before the move, so it is dropped ahead of the
  // reload and rebuilt from the positions the store returned.
  list->deselectAllItems();
  list->reloadData();
  for (uint64_t position : positions) list->selectItemAtIndexes(NSIndexSet::indexSetWithIndex(position));
}
