// The Edit workspace handing images of the round to the share targets: the share command with
// the shared save/share panel, and the share items of the header bar.
#include <utility>
#include <vector>

#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRFileSharingTool.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRShareFolder.h"

namespace {

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// The share targets of the header bar's share items.
long choiceForShareItem(const std::string& identifier) {
  // Each number must be the one shareCellsToChoice uses for the same target, so the two change
  // together. Choices 4 and 5, the printer and e-mail, have no row, so no header item leads to
  // them from here.
  const std::pair<const char*, long> targets[] = {
      {KTRToolbarItemThumbFacebookItem, 0}, {KTRToolbarItemThumbFlickrItem, 1},
      {KTRToolbarItemThumbPicasaItem, 2},   {KTRToolbarItemThumbTwitterItem, 3},
      {KTRToolbarItemThumbDropboxItem, 6},  {KTRToolbarItemThumbPinterestItem, 7},
      {KTRToolbarItemThumbCloudPhotoItem, 8}, {KTRToolbarItemThumbCloudDriveItem, 9}};
  for (const auto& [name, choice] : targets)
    if (identifier == name) return choice;
  return -1;
}

}  // namespace

// The panel is shared, so it could go on pointing at a controller that is gone. The delegate is
// cleared only while it is still the one clickShare recorded; if another object has taken the
// panel over since, its delegate stays.
KTREditUtilityViewController::SharePanelRelease::~SharePanelRelease() {
  if (!delegate) return;
  auto panel = KTRSaveSharePanel::sharedSaveSharePanel();
  if (panel->delegate() == delegate) panel->setDelegate(nullptr);
}

// Only prepares and opens the panel; the sharing itself starts when the panel calls
// KTRSaveSharePanelDidSelectForSave with the choice. Without a list the count shown is 0.
void KTREditUtilityViewController::clickShare(NSView*) {
  auto panel = KTRSaveSharePanel::sharedSaveSharePanel();
  auto list = thumbListView();
  const size_t count = list ? list->selectedItems().size() : 0;
  panel->setInfo(stringWithFormat(localized("%d image"), int(count)));
  sharePanelRelease_.delegate = this;
  panel->setDelegate(this);
  panel->popUpPanelForSave(false);
}

void KTREditUtilityViewController::KTRSaveSharePanelDidSelectForSave(long choice, bool) {
  // The selection is read anew, not kept from clickShare, so what counts is what is selected when
  // the choice arrives.
  auto list = thumbListView();
  shareCellsToChoice(list ? list->selectedItems() : std::vector<std::shared_ptr<KTRThumbItemCell>>{}, choice);
}

void KTREditUtilityViewController::clickActionItem(NSView* sender) {
  if (!sender || !thumbListHeaderView_) return;
  ItemRef found;
  for (const ItemRef& item : thumbListHeaderView_->toolbarItems())
    if (item && item->view().get() == sender) found = item;
  if (!found) return;
  const long choice = choiceForShareItem(found->identifier());
  if (choice < 0) return;
  auto list = thumbListView();
  if (!list) return;
  // A grid shares all its items whatever is selected; other list types share the selection alone.
  shareCellsToChoice(list->type() == ThumbListTypeGrid ? list->thumbItems() : list->selectedItems(), choice);
}

void KTREditUtilityViewController::shareCellsToChoice(const std::vector<std::shared_ptr<KTRThumbItemCell>>& cells,
                                                      long choice) {
  KTRFileSharingTool* tool = KTRFileSharingTool::shareTool();
  // A target that cannot be reached would only decline: the user hears it, and nothing is
  // copied or sent.
  const std::string target = KTRSaveSharePanel::titleOfShareTarget(choice);
  if (!target.empty() && !tool->canShareToTarget(choice)) {
    writeLog(__FILE__, __LINE__, "Share stopped: share target %ld cannot be reached.", choice);
    auto alert = KTRAlertPanel::init();
    alert->setMessage(stringWithFormat(localized("Sharing to %@ is not available yet. Nothing was sent."), target));
    alert->addButtonWithTitle(localized("OK"));
    alert->runModal();
    return;
  }
  // Without a folder path there is nowhere to put copies, so the share ends before any target is
  // called.
  const std::string folder = KTRShareFolder::empty();
  if (folder.empty()) return;
  if (choice == 6 || choice == 9) {
    // These targets name the images into their own folder and save them in the chosen format.
    const std::string format = KTRPreferenceCenter::sharedPreferenceCenter().saveFormat();
    if (choice == 6) tool->shareFilesToDropbox(format, cells);
    else tool->shareFilesToCloudDrive(format, cells);
    return;
  }

  // JPEG copies named by date from 0001, in selection order.
  KTRScanFileManager* store = KTRScanFileManager::sharedScanFileManager();
  // Both are passed by pointer and declared outside the loop, so the naming call can carry its
  // state from one cell to the next; resetting them per cell could restart the numbering.
  bool needFind = true;
  int32_t index = 0;
  std::vector<std::pair<std::shared_ptr<KTRThumbItemCell>, std::string>> copies;
  int left = 0;
  for (const auto& cell : cells) {
    if (!cell) continue;
    const std::string name = store->assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
        cell, folder, "jpg", &needFind, true, &index, nullptr);
    if (name.empty() || cell->imagePath().empty()) {
      ++left;
      continue;
    }
    // The path is read only after the naming call, since it is both where the copy is written and
    // what its URL is made from.
    copies.emplace_back(cell, cell->imagePath());
  }
  // written[i] answers for copies[i], so both must keep the same order. With three cells, one of
  // them unnamed, copies holds two and left is 1; if the second write fails, left becomes 2 and
  // one URL remains, in main or style5.
  const std::vector<bool> written = KTRShareFolder::writeCopies(copies);
  std::vector<NSURL> main, style5;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (!written[i]) {
      ++left;
      continue;
    }
    (copies[i].first->isStyle5() ? style5 : main).push_back(NSURL::fileURLWithPath(copies[i].second));
  }
  // One alert gives the total of naming and writing failures; null cells are not counted. The
  // images that were copied still go to the target afterwards.
  if (left > 0) {
    auto alert = KTRAlertPanel::init();
    alert->setMessage(stringWithFormat(localized("%d image(s) could not be copied for sharing and are left out."), left));
    alert->addButtonWithTitle(localized("OK"));
    alert->runModal();
  }

  // Choices 6 and 9 have already returned above, so they need no case here.
  switch (choice) {
    case 0: tool->shareFilesToFacebook(main); break;
    case 1: tool->shareFilesToFlickr(main); break;
    case 2: tool->shareFilesToPicasa(main); break;
    case 3: tool->shareFilesToTwitter(main); break;
    case 4:
      tool->shareFilesToPrinter(main);
      // Merges of style 5 print at their own size.
      if (!style5.empty()) tool->shareFilesToPrinterAndRatio(style5, 1.0);
      break;
    case 5: tool->shareFilesToEMAIL(main); break;
    case 7: tool->shareFilesToPinterest(main); break;
    case 8:
      KTRSaveSharePanel::sharedSaveSharePanel()->setIsVisible(false);
      tool->shareFilesToCloudPhoto(main);
      break;
    default: break;
  }
}
