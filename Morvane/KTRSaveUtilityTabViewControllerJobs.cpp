// The Save workspace's scan jobs ("Save this flow") and its export to an external editor.
#include "AppKit/NSApplication.h"
#include "Foundation/Date.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRNamingPanel.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanJobDirectory.h"

namespace {
std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// Each call builds a new object from the profile directory the common utility names at that
// moment, so no directory is kept between calls.
KTRScanJobDirectory jobDirectory() {
  return KTRScanJobDirectory(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneProfileDirectory());
}

// The message and the button titles are localisation keys. Buttons are added in list order, so the
// title to be answered by NSAlertFirstButtonReturn must come first.
NSModalResponse showAlert(const std::string& message, const std::vector<std::string>& buttons) {
  auto alert = KTRAlertPanel::init();
  alert->setMessage(localized(message));
  for (const std::string& button : buttons) alert->addButtonWithTitle(localized(button));
  return alert->runModal();
}

// The chosen editor when it can be started: the export is on, curLinkApp names an entry of the
// list, and its application is there; a missing application is told from no choice.
enum class Editor { Usable, NotChosen, Missing };
Editor chosenEditor(bool exportImage, KTRLinkApp* app) {
  // With the export off the list is not consulted and app stays as the caller made it, so callers
  // use app only after Usable.
  if (!exportImage || !KTRLinkAppCenter::sharedLinkAppCenter().getCurLinkApp(app)) return Editor::NotChosen;
  return !app->path.empty() && NSFileManager::fileExistsAtPath(app->path) ? Editor::Usable : Editor::Missing;
}
}  // namespace

// ---- Scan jobs ----

int32_t KTRSaveUtilityTabViewController::GetProfileCount() { return static_cast<int32_t>(jobDirectory().count()); }

void KTRSaveUtilityTabViewController::askSaveFlowQuestions() {
  if (!saveFlowCheck || saveFlowCheck->state() != NSControlStateValueOn) return;
  const auto slot = jobDirectory().slotForNewJob(maxDeviceButtons);
  if (!slot) {
    showAlert("This scanner has no buttons for scan jobs, so this flow cannot be saved. The images are saved as usual.",
              {"OK"});
    saveFlowCheck->setState(NSControlStateValueOff);
    return;
  }
  // The question is asked only when the slot replaces a stored job; with a free slot the && stops
  // before the alert and the naming panel follows directly.
  if (slot->replaces &&
      showAlert("Saving this flow will overwrite the latest scan job, are you sure to save this flow?", {"OK", "Cancel"}) !=
          NSAlertFirstButtonReturn) {
    saveFlowCheck->setState(NSControlStateValueOff);
    return;
  }
  // The text set here, and whatever the user makes of it, is read back from the naming panel by
  // DoSaveFlow once the save has finished. Position 3 presets the localised "New Scan Job"
  // followed by " 3".
  auto panel = KTRNamingPanel::namingPanel();
  panel->setNameFieldStringValue(stringWithFormat("%@ %d", localized("New Scan Job"), slot->position));
  panel->showPanel();
}

void KTRSaveUtilityTabViewController::DoSaveFlow() {
  if (!saveFlowCheck || saveFlowCheck->state() != NSControlStateValueOn) return;
  // Unticked before any step that can fail, so each early return below also leaves the box off and
  // the next run does not store a job unasked.
  saveFlowCheck->setState(NSControlStateValueOff);
  const KTRScanJobDirectory jobs = jobDirectory();
  // Counted before writeJob adds a file: the first job must see 0 here to choose
  // "FirstShowCabinetState" below.
  const long stored = jobs.count();
  const auto slot = jobs.slotForNewJob(maxDeviceButtons);
  if (!slot) {
    writeLog(__FILE__, __LINE__, "No scan job stored: the profile allows none.");
    return;
  }
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  auto job = PropertyList::dictionaryWithContentsOfFile(utility.getProfilePlist());
  if (!job) {
    writeLog(__FILE__, __LINE__, "No scan job stored: the profile %s could not be read.", utility.getProfilePlist().c_str());
    return;
  }
  // The name goes into the copy in memory only; the profile itself is not written back.
  job->setObjectForKey(KTRNamingPanel::namingPanel()->nameFieldStringValue(), "Name");
  if (!jobs.writeJob(slot->number, *job)) {
    writeLog(__FILE__, __LINE__, "No scan job stored: %s could not be written.", jobs.pathForNumber(slot->number).c_str());
    return;
  }
  // The Scan workspace shows its job panel for the first job and reloads it for any later one.
  const char* flag = stored == 0 ? "FirstShowCabinetState" : "UpdateCabinetState";
  PropertyList::modifyFile(
      utility.getMorvaneSettingsPlist(),
      [flag](PropertyList& root) { return root.setObjectForKey(true, flag); }, true);
}

// ---- Export to an external editor ----

bool KTRSaveUtilityTabViewController::checkLinkAppExist() {
  // Only Missing leaves the switch and reaches the alert; launchLinkAPP makes the same check but
  // stays silent.
  KTRLinkApp app;
  switch (chosenEditor(exportImage, &app)) {
    case Editor::Usable: return true;
    case Editor::NotChosen: return false;
    case Editor::Missing: break;
  }
  showAlert("Application does not exist!!", {"OK"});
  return false;
}

bool KTRSaveUtilityTabViewController::launchLinkAPP(const std::vector<std::string>& files) {
  KTRLinkApp app;
  // Checked once, before the loop, so an empty file list still answers true when the editor is
  // usable.
  if (chosenEditor(exportImage, &app) != Editor::Usable) return false;
  for (const std::string& file : files) {
    // For the path "/Applications/Editor.app" the first argument is "-a/Applications/Editor.app",
    // a single element, so spaces in the path do not split it.
    std::vector<std::string> arguments{"-a" + app.path};
    if (!app.command.empty()) arguments.push_back(app.command);
    arguments.push_back(file);
    // The pause also follows the last file: three files that all start hold the caller for about
    // three seconds.
    if (Launcher::shared().open(arguments).launched) Clock::sleepForTimeInterval(1);
  }
  return true;
}
