// The Scan workspace's scan-job panel: the job buttons, a click that applies a job and scans,
// and the menu that moves, applies, renames and configures a job.
#include "AppKit/NSApplication.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSEvent.h"
#include "AppKit/NSMenu.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRCabinetItemView.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRCommonOperations.h"
#include "Morvane/KTRScanJobDirectory.h"
#include "Morvane/KTRScanUtilityTabViewController.h"

// Builds a row of buttons from the job files of one root folder, captions each from its property
// list, and turns clicks and menu choices into work on those files. A rebuild removes the old
// buttons, then adds one per listed job; captions are read from disk again after jobs change
// places. Applying a job goes through the profile file: the job is applied there, the controller
// rereads its settings, then the scan starts. The menu's actions share this variable, the
// one-based position of the button whose menu was last opened, so each subtracts one to find its
// button.
int32_t cabitem_click = 0;

namespace {
constexpr double kCabinetXMargin = 60;
constexpr double kCabinetSpace = 30;

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// Components run from 0 to 255. The divisor is a double because integer division would turn every
// value below 255 into 0.
NSColor srgb(int r, int g, int b) { return NSColor::colorWithSRGBRed(r / 255.0, g / 255.0, b / 255.0, 1); }

// The name of a save format ("Format"), looked up; "" for a format without one.
std::string formatName(int64_t format) {
  switch (format) {
    case 0: return localized("JPEG");
    case 1: return localized("TIFF");
    case 2: return localized("PNG");
    case 3: return localized("BMP");
    case 4: return localized("PDF");
    case 5: return localized("Searchable PDF");
    case 6: return localized("Multi-Page PDF");
    case 10: return localized("Searchable Multi-Page PDF");
    default: return {};
  }
}

// Empty parts are skipped together with their separator, so a format without a name leaves no
// stray comma: {"", "300 DPI"} joined by ", " gives "300 DPI".
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}
}  // namespace

// ---- The bar ----

void KTRScanUtilityTabViewController::setupContentView() { cabinetViewForThumbListView(); }

// Can be called repeatedly: an existing bar is kept. Without a profileView_ no bar is made, which
// is why callers test thumbListCabinetView_ afterwards.
void KTRScanUtilityTabViewController::cabinetViewForThumbListView() {
  if (thumbListCabinetView_ || !profileView_) return;
  thumbListCabinetView_ = KTRCabinetToolbar::initWithFrame(NSMakeRect(0, 0, profileView_->frame().size.width,
                                                                      profileView_->frame().size.height));
  thumbListCabinetView_->setBackgroundColor(srgb(17, 147, 171));
  thumbListCabinetView_->setInfo("");
  thumbListCabinetView_->setDelegate(this);
  thumbListCabinetView_->setAccessibilityLabel(localized("Scan Jobs"));
  profileView_->addSubview(thumbListCabinetView_);
}

void KTRScanUtilityTabViewController::clickShowCabinet(bool show) {
  if (removeAddCabinetItemTextField()) return;
  cabinetViewForThumbListView();
  if (!thumbListCabinetView_) return;
  // Hiding takes the buttons away but keeps the bar and its root entry, so the next show skips the
  // choice of a root below.
  if (!show) {
    removeAllCabinetItems();
    return;
  }
  // The root is chosen while the bar has no entry. Later calls reuse that entry and do not read
  // CabinetRoot again.
  if (thumbListCabinetView_->rootEntries().empty()) {
    // A root of the settings only when it is a folder; the profile directory is made when missing.
    std::string root = settingsStore().settingsString({"CabinetRoot"});
    if (root.empty() || !NSFileManager::isDirectoryAtPath(root))
      root = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneProfileDirectory();
    thumbListCabinetView_->setRootIndex(0);
    thumbListCabinetView_->addRootEntry(root);
  }
  rootCabinetPath_ = thumbListCabinetView_->currentRootEntry();
  getAllCabinets(rootCabinetPath_);
  if (showProfileViewButton_) showProfileViewButton_->setEnabled(thumbListCabinetView_->getCabinetCount() > 0);
}

void KTRScanUtilityTabViewController::getAllCabinets(const std::string& root) {
  if (!thumbListCabinetView_) return;
  // Without this, a second call would add every job a second time.
  removeAllCabinetItems();
  // The button actions capture this, and a button can outlive the controller. Each action locks
  // the token first and does nothing once it is gone.
  std::weak_ptr<bool> alive = alive_;
  long position = 0;
  for (const KTRScanJobDirectory::Job& job : KTRScanJobDirectory(root).listedJobs()) {
    // The identifier carries the zero-based position in at least two digits, then the job's path:
    // the fourth job gets the prefix followed by "03-" and its path. DidRightMouseDown takes the
    // position back out of it, so both must keep to the same form.
    auto item = KTRToolbarItem::initWithIdentifier(KTRToolbarItemCabinetItem +
                                                   stringWithFormat("%02d-%@", position, job.path));
    item->setEnabled(true);
    item->setTarget(this);
    thumbListCabinetView_->addItem(item);
    item->setAction([this, alive](NSControl& sender) {
      if (alive.lock()) clickModifyCabinetLabel(&sender);
    });
    refreshCabinetItem(*item);
    ++position;
  }
  // The folder item is made once and reused by later rebuilds. It is added after the loop and so
  // follows the jobs.
  if (!currentFolder_) currentFolder_ = KTRToolbarItem::initWithIdentifier(KTRToolbarItemCabinetCurrentFolder);
  thumbListCabinetView_->addItem(currentFolder_);
  thumbListCabinetView_->setupItems(kCabinetXMargin, kCabinetSpace);
}

void KTRScanUtilityTabViewController::removeAllCabinetItems() {
  if (!thumbListCabinetView_) return;
  // Looks for the next item to remove, from the start each time. No walk over items() is continued
  // after a removal, which could leave its iterator invalid. The loop ends when neither identifier
  // is found.
  auto next = [this]() -> std::shared_ptr<KTRToolbarItem> {
    for (const auto& item : thumbListCabinetView_->items()) {
      const std::string& identifier = item->identifier();
      if (identifier.find(KTRToolbarItemCabinetItem) != std::string::npos ||
          identifier.find(KTRToolbarItemCabinetCurrentFolder) != std::string::npos)
        return item;
    }
    return nullptr;
  };
  while (auto item = next()) thumbListCabinetView_->removeItem(item);
}

// Counts just the items that have a cabinet view; others take no number. A negative position gives
// null, so menu actions that pass cabitem_click - 1 find nothing while cabitem_click is 0.
std::shared_ptr<KTRToolbarItem> KTRScanUtilityTabViewController::cabinetItemAtPosition(long position) const {
  if (!thumbListCabinetView_ || position < 0) return nullptr;
  long n = 0;
  for (const auto& item : thumbListCabinetView_->items()) {
    if (!item->cabinetView()) continue;
    if (n++ == position) return item;
  }
  return nullptr;
}

void KTRScanUtilityTabViewController::refreshCabinetItem(KTRToolbarItem& item, bool caption) {
  auto view = item.cabinetView();
  if (!view) return;
  // Reading the caption can also write the job file, when it has no name yet. Pass caption as
  // false to leave the label's text alone.
  if (caption) view->cabinetPathLabel()->setStringValue(getProfileName(view->cabinetPath()));
  const ProfileInfo info = getProfileInfo(view->cabinetPath());
  view->cabinetDateLabel()->setStringValue(info.dateLabel);
  item.setToolTip(info.toolTip);
}

// ---- Captions ----

std::string KTRScanUtilityTabViewController::getProfileName(const std::string& path) {
  const auto job = KTRScanJobDirectory::readJobFile(path);
  if (job) {
    const std::string name = job->stringForKey("Name");
    if (!name.empty()) return name;
  }
  const std::string caption = localized("Utility");
  // A readable job without a name gets the default caption stored in its file. An unreadable one
  // just shows the caption, and its file is not touched.
  if (job) writeProfileNameAndTitle(path, caption);
  return caption;
}

KTRScanUtilityTabViewController::ProfileInfo KTRScanUtilityTabViewController::getProfileInfo(
    const std::string& path) const {
  const PropertyList job = PropertyList::dictionaryWithContentsOfFile(path).value_or(PropertyList::dictionary());
  const PropertyList* options = job.valueForKeyPath({"ScanUtility", "Current"});
  // The current options win, then the defaults, then an empty dictionary, so the reads below need
  // no null check. The pointer refers into job or none, so both must live until the return.
  if (!options || options->type() != PropertyList::Type::Dictionary) options = job.valueForKeyPath({"ScanUtility", "Default"});
  const PropertyList none = PropertyList::dictionary();
  if (!options || options->type() != PropertyList::Type::Dictionary) options = &none;

  const std::string format = formatName(options->integerForKey("Format"));
  int64_t dpi = options->integerForKey("Resolution");
  // -1 marks a custom resolution: with Resolution -1 and Resolution_Custom 450 the text is "450
  // DPI".
  if (dpi == -1) dpi = options->integerForKey("Resolution_Custom");
  const std::string resolution = stringWithFormat("%d DPI", dpi);

  const std::string to = options->stringForKey("SavePathTo");
  std::string destination;
  if (to == "Print") destination = localized("Printer");
  else if (to == "Email") destination = localized("Email");
  else if (to == "Google" || to == "DropBox") destination = to;
  else {
    // The local folder; a job without one saves into the default folder.
    std::string folder = options->stringForKey("SavePath");
    if (folder.empty()) folder = KTRMorvaneCommonUtility::sharedCommonUtility().getDefaultSavePath();
    destination = lastPathComponent(folder);
  }
  // Format 4 at 300 DPI into a folder named Scans gives the date label "PDF, 300 DPI" and a
  // tooltip of three lines, PDF, 300 DPI and Scans, before translation.
  return {joined({format, resolution}, ", "), joined({format, resolution, destination}, "\n")};
}

bool KTRScanUtilityTabViewController::writeProfileNameAndTitle(const std::string& path, const std::string& name) {
  std::string why;
  if (KTRScanJobDirectory::writeJobName(path, name, &why)) return true;
  writeLog(__FILE__, __LINE__, "The scan job's name was not stored: %s", why.c_str());
  return false;
}

// ---- Showing and hiding ----

void KTRScanUtilityTabViewController::onClickShowCabinet(NSControl*) {
  if (removeAddCabinetItemTextField()) return;
  // A toggle, not a set: the two buttons swap visibility with the flag, and the new state is
  // stored last.
  showCabinet_ = !showCabinet_;
  if (showProfileViewButton_) showProfileViewButton_->setHidden(showCabinet_);
  if (hideProfileViewButton_) hideProfileViewButton_->setHidden(!showCabinet_);
  viewDidChangeFrame();
  writeCabinetState();
}

void KTRScanUtilityTabViewController::writeCabinetState() {
  settingsStore().setSettingsFlag({"CabinetState"}, showCabinet_);
}

void KTRScanUtilityTabViewController::reloadCabinetOnEntry() {
  const KTRScanSettingsStore store = settingsStore();
  if (store.settingsFlag({"FirstShowCabinetState"})) {
    // Cleared before the panel is toggled, so later entries take the other branch and leave the
    // shown state as it is.
    store.setSettingsFlag({"FirstShowCabinetState"}, false);
    clickShowCabinet(true);
    onClickShowCabinet(nullptr);
  } else {
    store.setSettingsFlag({"UpdateCabinetState"}, false);
    clickShowCabinet(true);
  }
}

bool KTRScanUtilityTabViewController::removeAddCabinetItemTextField() { return false; }

// ---- Clicks ----

void KTRScanUtilityTabViewController::clickModifyCabinetLabel(NSControl* sender) {
  auto* view = dynamic_cast<KTRCabinetItemView*>(sender);
  if (!view) return;
  // Holds the view for the whole call: a scan or a menu runs its own event loop, in which the bar
  // may drop its buttons.
  auto keep = view->weak_from_this().lock();
  const NSEvent event = NSApp().currentEvent();
  const bool mouse = event.type == NSEventTypeLeftMouseDown || event.type == NSEventTypeLeftMouseUp;
  // The second press of a double click has a click count of 2 and is ignored, so it does not start
  // another scan. A trigger other than the left mouse button, such as the keyboard, has no click
  // count to check and goes on to apply the job.
  if (!mouse || event.clickCount == 1) {
    auto label = view->cabinetPathLabel();
    const NSPoint point = view->convertPointFromView(event.locationInWindow, nullptr);
    // The caption is tested before the Control key, so a Control-click on the caption edits it and
    // one elsewhere on the button opens the menu. The point is first converted to the view's
    // coordinates, to be compared with the label's frame.
    if (mouse && NSPointInRect(point, label->frame())) {
      editCabinetLabelIsEdited(*label, true);
    } else if (mouse && (event.modifierFlags & NSEventModifierFlagControl)) {
      if (auto item = thumbListCabinetView_ ? thumbListCabinetView_->itemForView(view) : nullptr)
        DidRightMouseDown(*item);
    } else if (applyProfile(view)) {
      clickScan(false);
    }
  }
  writeLog(__FILE__, __LINE__, "clickModifyCabinetLabel");
}

bool KTRScanUtilityTabViewController::applyProfile(KTRCabinetItemView* view) {
  if (!view) return false;
  std::string why;
  if (!KTRScanJobDirectory::applyJob(view->cabinetPath(), settingsStore().profilePlist(), &why)) {
    writeLog(__FILE__, __LINE__, "The scan job was not applied, nothing is scanned: %s", why.c_str());
    return false;
  }
  // clickScan works from the controller's own settings and saves them at its start. Without this
  // reread it would scan with those held before the job was applied.
  readScanSettingsForDefault(false);
  return true;
}

// ---- The menu ----

void KTRScanUtilityTabViewController::DidRightMouseDown(KTRToolbarItem& item) {
  if (item.identifier().find(KTRToolbarItemCabinetItem) == std::string::npos) return;
  const long position = KTRCabinetItemView::positionOfIdentifier(item.identifier());
  // The button at position 2 is stored as 3. A position of -1 becomes 0, and no menu opens.
  cabitem_click = static_cast<int32_t>(position + 1);
  if (cabitem_click <= 0) return;

  std::weak_ptr<bool> alive = alive_;
  auto menu = std::make_shared<NSMenu>();
  // With automatic enabling on, the menu would decide each entry's state itself and override the
  // setEnabled calls below.
  menu->setAutoenablesItems(false);
  auto add = [&](const std::string& title, void (KTRScanUtilityTabViewController::*action)(NSMenuItem*)) {
    auto entry = menu->addItemWithTitle(title, [this, alive, action](NSMenuItem& sender) {
      if (alive.lock()) (this->*action)(&sender);
    });
    entry->setTarget(this);
    entry->setEnabled(true);
    return entry;
  };
  const long count = thumbListCabinetView_ ? thumbListCabinetView_->getCabinetCount() : 0;
  // Offers each other button as a place to move to. With three jobs and the menu on position 1,
  // the titles say Button 1 and Button 3 while the tags hold 0 and 2, the positions
  // exchangeProfile looks up.
  for (long i = 0; i < count; ++i) {
    if (i == position) continue;
    auto entry = menu->addItemWithTitle(stringWithFormat(localized("Move to Button %d"), i + 1),
                                        [this, alive](NSMenuItem& sender) {
                                          if (alive.lock()) exchangeProfile(sender);
                                        });
    entry->setTag(i);
    entry->setTarget(this);
    entry->setEnabled(true);
  }
  // A lone job has no move entries, and the menu would begin with a separator.
  if (count > 1) menu->addItem(NSMenuItem::separatorItem());
  add(localized("Apply"), &KTRScanUtilityTabViewController::applyProfileByMenu);
  add(localized("Rename"), &KTRScanUtilityTabViewController::renameProfile);
  menu->addItem(NSMenuItem::separatorItem());
  add(localized("Configuration"), &KTRScanUtilityTabViewController::modifyProfile);
  menu->popUpMenuPositioningItem(nullptr, NSEvent::mouseLocation(), nullptr);
}

void KTRScanUtilityTabViewController::exchangeProfile(NSMenuItem& sender) {
  const long target = sender.tag();
  if (target < 0) return;
  auto from = cabinetItemAtPosition(cabitem_click - 1), to = cabinetItemAtPosition(target);
  if (!from || !to) return;
  std::string why;
  if (!KTRScanJobDirectory::exchangeJobs(from->cabinetView()->cabinetPath(), to->cabinetView()->cabinetPath(), &why))
    writeLog(__FILE__, __LINE__, "The scan jobs were not moved: %s", why.c_str());
  // The buttons keep their places and paths; what they show is read again from the files. This
  // also runs after a failed exchange, so the captions follow what is on disk.
  refreshCabinetItem(*from);
  refreshCabinetItem(*to);
}

void KTRScanUtilityTabViewController::applyProfileByMenu(NSMenuItem*) {
  auto item = cabinetItemAtPosition(cabitem_click - 1);
  if (item && applyProfile(item->cabinetView().get())) clickScan(false);
}

void KTRScanUtilityTabViewController::renameProfile(NSMenuItem*) {
  // A rename still waiting is dropped, so one edit starts at most.
  if (renameTimer_) renameTimer_->invalidate();
  std::weak_ptr<bool> alive = alive_;
  // A zero delay puts the edit off to a later turn of the run loop, when the menu has closed and
  // no longer holds the keyboard.
  renameTimer_ = NSTimer::scheduledTimerWithTimeInterval(0, false, [this, alive](NSTimer& timer) {
    if (alive.lock()) delayEditCabinetLabelTimer(timer);
  });
}

void KTRScanUtilityTabViewController::delayEditCabinetLabelTimer(NSTimer& timer) {
  timer.invalidate();
  // The button is looked up when the timer fires, not when the menu was used, so a bar rebuilt in
  // between gives its present button or none.
  if (auto item = cabinetItemAtPosition(cabitem_click - 1)) editCabinetLabelIsEdited(*item->cabinetView()->cabinetPathLabel(), true);
}

// ---- Caption editing ----

void KTRScanUtilityTabViewController::editCabinetLabelIsEdited(KTRLabel& label, bool editing) {
  if (editing) {
    label.setBordered(true);
    label.setEditable(true);
    label.setDrawsBackground(true);
    label.setBackgroundColor(NSColor::whiteColor());
    label.setTextColor(NSColor::blackColor());
    label.setTarget(this);
    std::weak_ptr<bool> alive = alive_;
    label.setAction([this, alive](NSControl& sender) {
      if (alive.lock()) clickUpdateCabinetLabel(sender);
    });
    if (auto window = label.window())
      window->makeFirstResponder(std::static_pointer_cast<NSView>(label.shared_from_this()));
    label.selectText();
    // selectText starts the edit with the whole caption selected; the empty range then puts the
    // cursor at its start, so typing does not replace the name. The order matters.
    label.setSelectedRange(NSMakeRange(0, 0));
    return;
  }
  label.setBordered(false);
  label.setEditable(false);
  label.setSelectable(false);
  label.setBackgroundColor(srgb(50, 177, 198));
  label.setTextColor(NSColor::whiteColor());
  // Gives the keyboard focus back to the window, which ends the text editing.
  if (auto window = label.window()) window->makeFirstResponder(nullptr);
}

void KTRScanUtilityTabViewController::clickUpdateCabinetLabel(NSControl& sender) {
  auto* label = dynamic_cast<KTRLabel*>(&sender);
  if (!label) return;
  auto keep = label->weak_from_this().lock();
  editCabinetLabelIsEdited(*label, false);
  moveCabinetItem(*label);
  writeLog(__FILE__, __LINE__, "clickUpdateCabinetLabel: %s", label->stringValue().c_str());
}

bool KTRScanUtilityTabViewController::moveCabinetItem(KTRLabel& label) {
  if (!thumbListCabinetView_) return false;
  for (const auto& item : thumbListCabinetView_->items()) {
    auto view = item->cabinetView();
    // The label is matched by identity, not by text, since several jobs may have the same caption.
    if (!view || view->cabinetPathLabel().get() != &label) continue;
    // The default goes into the label as well, so the button and the file show the same name.
    if (label.stringValue().empty()) label.setStringValue(localized("Utility"));
    writeProfileNameAndTitle(view->cabinetPath(), label.stringValue());
    break;
  }
  return false;
}

// ---- Configuration ----

void KTRScanUtilityTabViewController::modifyProfile(NSMenuItem*) {
  if (cabinetConfiguration_) return;  // one at a time
  auto item = cabinetItemAtPosition(cabitem_click - 1);
  if (!item) return;
  const std::string job = item->cabinetView()->cabinetPath();
  std::string why;
  // Checked before saveScanSettings, so a job that cannot be read stops here with nothing written.
  if (!KTRScanJobDirectory::readJobFile(job, &why)) {
    writeLog(__FILE__, __LINE__, "The scan job cannot be configured, every file stays as it was: %s", why.c_str());
    return;
  }
  // Settings still held in memory must reach the profile before it is set aside, or a cancelled
  // configuration would bring back an older state.
  saveScanSettings();
  auto configuration = KTRScanJobDirectory::beginConfiguration(job, settingsStore().profilePlist(), &why);
  if (!configuration) {
    writeLog(__FILE__, __LINE__, "The scan job cannot be configured, every file stays as it was: %s", why.c_str());
    return;
  }
  modifiedSettingFilePath_ = configuration->job;
  currentSettingFilePath_ = configuration->setAside;
  // Set before the panel opens: it marks the configuration as open, and endCabinetConfiguration
  // does nothing without it. If it is still set when the panel call returns, the configuration is
  // cancelled below.
  cabinetConfiguration_ = configuration;
  readScanSettingsForDefault(false);
  KTRCommonOperations::commonOperations().showScanSettingsPanel(this);
  // A panel that could not be shown gave no answer: the profile comes back all the same.
  if (cabinetConfiguration_) {
    endCabinetConfiguration(false);
    readScanSettingsForDefault(false);
  }
}

std::string KTRScanUtilityTabViewController::endCabinetConfiguration(bool changed) {
  if (!cabinetConfiguration_) return {};
  // The copy is taken and the members cleared before any file work, so a second call finds no open
  // configuration and returns an empty string.
  const KTRScanJobDirectory::Configuration configuration = *cabinetConfiguration_;
  cabinetConfiguration_.reset();
  currentSettingFilePath_.clear();
  modifiedSettingFilePath_.clear();
  std::string why;
  const bool done = changed ? KTRScanJobDirectory::commitConfiguration(configuration, &why)
                            : KTRScanJobDirectory::cancelConfiguration(configuration, &why);
  if (!done) writeLog(__FILE__, __LINE__, "The scan job's configuration did not end cleanly: %s", why.c_str());
  // The job's path is returned even when the commit or cancel failed; the log holds the reason.
  return configuration.job;
}
