// The Scan workspace controller's settings operations: reading posts the format notification
// and traces, the OCR application handed to the image utility, the OCR format report, the
// alert that remembers "Do not show the message again." and typing a custom resolution.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRTextField.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanUtilityTabViewController.h"
#include "support/EventLoop.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"
#include "support/TempRoot.h"

namespace {

// Lets nested settings be written inline as brace lists. The pairs are taken by value, so each
// value can be moved out of them; a key given twice is set twice, in list order.
PropertyList dict(std::vector<std::pair<std::string, PropertyList>> entries) {
  PropertyList d = PropertyList::dictionary();
  for (auto& [key, value] : entries) d.setObjectForKey(std::move(value), key);
  return d;
}

// Reads the whole log again on each call, so a test can note the length before an action and look
// just at what came after it. If the file can't be opened, nothing is copied and the result is an
// empty string.
std::string logText() {
  std::ifstream file(currentLogFilePath());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The image utility is a shared object, so what one case hands to it is still there in the next.
// Tests that look at it must first set the values they compare.
KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

class ScanSettingsControllerTest : public ::testing::Test {
 protected:
  // The order matters: the temporary root exists before the two paths are asked for, and the
  // controller is made last, when the application object and the root are both in place.
  void SetUp() override {
    NSApplication::sharedApplication();
    root = std::make_unique<TempRoot>();
    settingsPath = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
    profilePath = KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist();
    controller = std::make_unique<KTRScanUtilityTabViewController>(NSMakeRect(0, 0, 1122, 600));
  }
  // Destroys the controller before the fixture's members go, so the temporary root is still there
  // while its destructor runs.
  void TearDown() override { controller.reset(); }

  // Replaces the whole settings file; nothing is merged with what was there. A failed ASSERT_TRUE
  // returns from this helper alone: the test is marked as failed, but its body goes on.
  void writeSettings(const PropertyList& settings) {
    ASSERT_TRUE(PropertyList::writeFileAtomically(settingsPath, settings));
  }
  // Reads the file afresh, so the result is what was stored on disk and not what the controller
  // holds. With no readable file it gives an empty PropertyList and does not fail the test, so
  // callers check the keys they need.
  PropertyList settings() const {
    return PropertyList::dictionaryWithContentsOfFile(settingsPath).value_or(PropertyList());
  }
  // The tesseract entry the application ships in its default settings.
  static PropertyList shippedOCREntry() {
    // The function returns a value, so it can't use the ASSERT macros, which need a void function.
    // It records a failure with EXPECT and goes on, which is why each later step guards its
    // pointer and an empty dictionary is the last resort.
    auto defaults =
        PropertyList::dictionaryWithContentsOfFile(NSBundle::mainBundle().pathForResource("DefaultSettings", "plist"));
    EXPECT_TRUE(defaults);
    const PropertyList* entry = defaults ? defaults->objectForKey("OCRApplications") : nullptr;
    EXPECT_TRUE(entry && entry->objectAtIndex(0));
    return entry && entry->objectAtIndex(0) ? *entry->objectAtIndex(0) : PropertyList::dictionary();
  }

  // Members are destroyed in reverse order of declaration, so the root, declared first, outlives
  // the paths and the controller.
  std::unique_ptr<TempRoot> root;
  std::string settingsPath, profilePath;
  std::unique_ptr<KTRScanUtilityTabViewController> controller;
};

TEST_F(ScanSettingsControllerTest, ReadingFillsTheFieldsPostsTheFormatNotificationAndTraces) {
  // "Default" holds 300 and "Current" 600, so the resolution alone tells which dictionary was
  // read. ApplyAutoRotate is left out of both: the true expected below is what a missing key reads
  // as.
  const PropertyList scanUtility = dict({{"MinCustomDPI", 50},
                                         {"Default", dict({{"Resolution", 300}})},
                                         {"Current", dict({{"Resolution", 600}, {"ICCFile", "Scanner.icm"}})}});
  // Gamma_ICC belongs to the top level of the profile, beside "ScanUtility" and not inside it, so
  // it is read the same way for either dictionary.
  ASSERT_TRUE(PropertyList::writeFileAtomically(profilePath, dict({{"Gamma_ICC", 1.8}, {"ScanUtility", scanUtility}})));
  // Collects the sender of each post. The observer writes into this local vector through a
  // reference, so it must be removed before the test ends; a later post would otherwise write into
  // a vector that is gone.
  std::vector<const void*> senders;
  NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
      this, [&](const NSNotification& n) { senders.push_back(n.object); },
      KTRMorvaneDidUpdateFormatToViewUtilityNotification, nullptr);

  controller->readScanSettingsForDefault(false);
  EXPECT_EQ(controller->scanResolution(), 600);
  EXPECT_EQ(controller->iccFile(), "Scanner.icm");
  EXPECT_EQ(controller->minCustomDPI(), 50);
  EXPECT_FLOAT_EQ(controller->gammaICM(), 1.8f);
  EXPECT_TRUE(controller->isApplyAutoRotate());
  controller->readScanSettingsForDefault(true);
  EXPECT_EQ(controller->scanResolution(), 300);
  // Two reads give two posts, each with the controller as its object. No event loop runs in
  // between, so the posts must have arrived by the time the reads return.
  EXPECT_EQ(senders, (std::vector<const void*>{controller.get(), controller.get()}));
  NSNotificationCenter::defaultCenter().removeObserver(this);

  // The custom resolution goes to "Current" in the profile, which exists, so this save has a place
  // to write to. The reload from disk below proves that 450 reached the file and not just the
  // controller.
  controller->setScanResolution_Custom(450);
  controller->saveScanSettings();
  controller->setScanAreaMax(NSMakeRect(0, 0, 2550, 3525));
  controller->saveScanSettings_Pref();  // no settings file: nothing is created
  EXPECT_FALSE(NSFileManager::fileExistsAtPath(settingsPath));
  EXPECT_EQ(PropertyList::dictionaryWithContentsOfFile(profilePath)->integerAtKeyPath(
                {"ScanUtility", "Current", "Resolution_Custom"}),
            450);

  const std::string log = logText();
  std::vector<std::string> lines = {"--> readScanSettingsForDefault:NO", "<-- readScanSettingsForDefault:NO",
                                    "--> readScanSettingsForDefault:YES", "<-- readScanSettingsForDefault:YES",
                                    "--> saveScanSettings", "<-- saveScanSettings",
                                    "--> saveScanSettings_Pref", "<-- saveScanSettings_Pref"};
  // Each search starts at the previous hit, so the lines must come in this order, with others
  // allowed in between. "--> saveScanSettings" also matches the start of the _Pref line; if the
  // plain pair were missing, the two searches for it would run on to the _Pref pair, and "-->
  // saveScanSettings_Pref" would then not be found after it.
  size_t at = 0;
  for (const std::string& line : lines) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in order, in\n" << log;
  }
}

TEST_F(ScanSettingsControllerTest, TheSelectedOCRApplicationIsHandedToTheImageUtility) {
  ASSERT_TRUE(NSFileManager::isExecutableFileAtPath("/usr/bin/tesseract")) << "set up by scripts/setup.sh";
  const PropertyList shipped = shippedOCREntry();
  // The cases compare the path handed on with this literal, so the shipped entry must name the
  // same program, or they would fail for a reason of their own.
  ASSERT_EQ(shipped.stringForKey("ApplicationPath"), "/usr/bin/tesseract");
  // Copies the shipped entry and changes the given key paths in the copy, so no case sees the
  // changes of another. A none value removes the key: with FileFormats set to PropertyList() the
  // entry has no format list at all.
  auto with = [&](std::vector<std::pair<PropertyList::KeyPath, PropertyList>> changes) {
    PropertyList e = shipped;
    for (auto& [path, value] : changes) {
      if (value.isNone()) e.removeValueForKeyPath(path);
      else e.setValueForKeyPath(value, path);
    }
    return e;
  };
  // The language text that the shipped entry selects, so changing it changes what is handed on.
  // Selecting index 3 instead finds no command and leaves the language alone.
  const PropertyList::KeyPath command0 = {"Language", "Command", "0"};
  // Language and format are expected separately because they are judged separately: a refused
  // language still lets "spdf" and index 0 through, and a refused format still lets "eng" through.
  struct Case {
    std::string what;
    std::optional<PropertyList> entry;   // none: no usable application
    std::string method;
    std::string language;                // "deu": not handed on (the value before)
    std::string format;                  // "before": not handed on
    int64_t formatIndex;                 // 9: not handed on
    bool logged;
  };
  // Index 1 hands on "txt" with 1, while 2 and -1 leave "before" and 9 and add a log line, so the
  // shipped list ends at index 1. A plus sign may join languages, but a space, a slash or a
  // leading dash refuses the text. A method name outside the known three is handed on alone,
  // without language or format and without a log line.
  const std::vector<Case> cases = {
      {"the shipped tesseract entry", shipped, "DoTesseractOCR:", "eng", "spdf", 0, false},
      {"the second format", with({{{"SelectFormat"}, 1}}), "DoTesseractOCR:", "eng", "txt", 1, false},
      {"a format index out of range", with({{{"SelectFormat"}, 2}}), "DoTesseractOCR:", "eng", "before", 9, true},
      {"a negative format index", with({{{"SelectFormat"}, -1}}), "DoTesseractOCR:", "eng", "before", 9, true},
      {"a format that is no text", with({{{"FileFormats"}, PropertyList::array({5})}}), "DoTesseractOCR:", "eng",
       "before", 9, true},
      {"no formats", with({{{"FileFormats"}, PropertyList()}}), "DoTesseractOCR:", "eng", "before", 9, true},
      {"a language with a space", with({{command0, "chi sim"}}), "DoTesseractOCR:", "deu", "spdf", 0, true},
      {"a language with a slash", with({{command0, "../eng"}}), "DoTesseractOCR:", "deu", "spdf", 0, true},
      {"a language with an option", with({{command0, "-c"}}), "DoTesseractOCR:", "deu", "spdf", 0, true},
      {"combined languages", with({{command0, "eng+chi_sim"}}), "DoTesseractOCR:", "eng+chi_sim", "spdf", 0, false},
      {"a language index without a command", with({{{"SelectLanguage"}, 3}}), "DoTesseractOCR:", "deu", "spdf", 0,
       true},
      {"a language that is no text", with({{command0, 5}}), "DoTesseractOCR:", "deu", "spdf", 0, true},
      {"another engine named in the three", with({{{"ExecuteMethod"}, "DoFineReaderOCR:"}}), "DoFineReaderOCR:",
       "eng", "spdf", 0, false},
      {"another method name", with({{{"ExecuteMethod"}, "DoPM9OCR:"}}), "DoPM9OCR:", "deu", "before", 9, false},
      {"no usable application", std::nullopt, "", "deu", "before", 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Markers that differ from what the shipped entry gives, so a value that was not handed on can
    // be told from one that was. The method must turn from "before" to empty when no application
    // is usable: it is cleared, while language and format keep their markers.
    images().setOcrExecuteMethod("before");
    images().setOcrExecuteAppPath("");
    images().setOcrExecuteAppName("");
    images().setOcrSelectedLanguage("deu");
    images().setOcrSelectedFileFormat("before");
    images().setOcrSelectedFormatIndex(9);
    PropertyList list = PropertyList::array();
    // The case without an entry still stores one, whose path names a file that does not exist. The
    // list is therefore not empty, and the entry has to be dropped because it can't be run.
    if (c.entry) list.addObject(*c.entry);
    else list.addObject(with({{{"ApplicationPath"}, root->file("no-tesseract")}}));
    writeSettings(dict({{"OCRApplications", list}}));
    // Messages of earlier cases are still in the log, so the part up to this length is cut off
    // before the search. Otherwise one refused language would satisfy every later case.
    const size_t logBefore = logText().size();

    controller->setupScanView();
    EXPECT_EQ(images().ocrExecuteMethod(), c.method);
    EXPECT_EQ(images().ocrExecuteAppPath(), c.entry ? "/usr/bin/tesseract" : "");
    EXPECT_EQ(images().ocrExecuteAppName(), c.entry ? "Tesseract" : "");
    EXPECT_EQ(images().ocrSelectedLanguage(), c.language);
    EXPECT_EQ(images().ocrSelectedFileFormat(), c.format);
    EXPECT_EQ(images().ocrSelectedFormatIndex(), c.formatIndex);
    const std::string added = logText().substr(logBefore);
    // Compares both ways: a missing message fails a case that expects one, and an unexpected
    // message fails a case that should be silent.
    EXPECT_EQ(added.find("OCR application \"Tesseract\"") != std::string::npos, c.logged) << added;
  }
}

TEST_F(ScanSettingsControllerTest, TheOCRFormatReportIsKeptInMemoryWhenItIsANonNegativeInteger) {
  const PropertyList entry = dict({{"ApplicationName", "Tesseract"},
                                   {"ApplicationPath", "/usr/bin/tesseract"},
                                   {"SelectFormat", 0}});
  writeSettings(dict({{"OCRApplications", PropertyList::array({entry})}}));
  controller->setOCRApplications();
  ASSERT_TRUE(controller->selectedOCRApp());
  // Taken after setOCRApplications, so whatever that call may write to the file does not count as
  // a change made by the reports.
  const std::string before = NSFileManager::contentsAtPath(settingsPath).value_or("");
  // The reports run one after another on the same entry, which starts at 0. The first sets 1; then
  // -1, the text "3", 2.5 and a missing key must each leave that 1; the last sets 0, which shows
  // that zero is a valid report and not taken for a missing one.
  const std::vector<std::pair<PropertyList, int64_t>> reports = {
      {1, 1}, {-1, 1}, {"3", 1}, {2.5, 1}, {PropertyList(), 1}, {0, 0}};
  for (const auto& [reported, kept] : reports) {
    PropertyList info = PropertyList::dictionary();
    if (!reported.isNone()) info.setObjectForKey(reported, "SelectFormat");
    // Calls the handler directly, without the notification center, so the result can be checked at
    // once on this thread.
    controller->supportFormatbyOCRAppDidSaved(NSNotification{KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr, info});
    EXPECT_EQ(controller->selectedOCRApp()->integerForKey("SelectFormat"), kept) << reported.stringValue();
    // The entry found by name must agree with the selected one after each report, so an update
    // can't reach one and miss the other.
    EXPECT_EQ(controller->getOCRAppInfoByName("Tesseract"), controller->selectedOCRApp());
  }
  EXPECT_EQ(NSFileManager::contentsAtPath(settingsPath).value_or(""), before) << "nothing is written";

  // With no application selected a report changes nothing.
  writeSettings(dict({{"OCRApplications", PropertyList::array()}}));
  controller->setOCRApplications();
  EXPECT_FALSE(controller->selectedOCRApp());
  // The report itself is valid, so it is the missing selection alone that makes the handler ignore
  // it. The list must stay empty: a report adds no entry.
  controller->supportFormatbyOCRAppDidSaved(
      NSNotification{KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr, dict({{"SelectFormat", 1}})});
  EXPECT_TRUE(controller->OCRApplications().empty());
}

TEST_F(ScanSettingsControllerTest, AnOCRReportFromAWorkerReachesTheAwakeWorkspaceOnTheMainThread) {
  writeSettings(dict({{"OCRApplications", PropertyList::array({shippedOCREntry()})}}));
  ModalScript script;
  controller->awakeFromNib();
  ASSERT_TRUE(controller->selectedOCRApp());
  EXPECT_EQ(images().ocrExecuteMethod(), "DoTesseractOCR:") << "handed on when the workspace wakes";
  // Nothing calls the handler here; the post has to find the observer that the awake controller
  // registered. The worker is joined before the loop is pumped, so the update can't depend on that
  // thread still running. The shipped entry starts at format 0, so reading 1 shows that the report
  // arrived.
  std::thread worker([] {
    NSNotificationCenter::defaultCenter().postNotificationName(KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr,
                                                               dict({{"SelectFormat", 1}}));
  });
  worker.join();
  EXPECT_TRUE(pumpUntil([&] { return controller->selectedOCRApp()->integerForKey("SelectFormat") == 1; }));
}

TEST_F(ScanSettingsControllerTest, TheAlertRemembersTheAnswerOfItsFirstButton) {
  const std::string kKey = "ShowCropFailMsg";
  struct Case {
    std::string what;
    std::optional<bool> storedBefore;
    std::optional<int> button;           // none: the alert must not show
    bool ticked;
    std::optional<bool> storedAfter;     // none: the key stays missing
  };
  // The first button stores the opposite of the box: ticked gives NO, unticked gives YES. The
  // second button stores nothing, ticked or not, so a missing key stays missing and a stored YES
  // stays YES. A missing key counts as "show".
  const std::vector<Case> cases = {
      {"key NO shows nothing", false, std::nullopt, false, false},
      {"first button, box ticked", std::nullopt, 0, true, false},
      {"first button, box unticked", std::nullopt, 0, false, true},
      {"first button, box ticked over YES", true, 0, true, false},
      {"second button, box ticked", std::nullopt, 1, true, std::nullopt},
      {"second button over YES", true, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An unrelated key that must survive each answer. It is read back with a default of true, so a
    // file rewritten without it would fail the check.
    PropertyList before = dict({{"ShowQuitMsg", false}});
    if (c.storedBefore) before.setObjectForKey(*c.storedBefore, kKey);
    writeSettings(before);
    ModalScript script;
    // The answer must be scripted before the call, since the alert is run and answered inside it.
    // For the case without a button nothing is scripted, and the list of runs must be empty.
    if (c.button) script.alertButton(*c.button, c.ticked);
    controller->showAlertPanetShowBtnAdditionButtonWithPlistKey("IDS_Crop_Fail", "OK,Cancel",
                                                               "Do not show the message again.", kKey);
    const auto runs = script.runs();
    // Fatal on purpose: the checks below index runs[0], which exists only if the alert was shown.
    ASSERT_EQ(runs.size(), c.button ? 1u : 0u);
    if (c.button) {
      EXPECT_EQ(runs[0].message, NSLocalizedStringFromTable("IDS_Crop_Fail", "MorvaneLocalized"));
      // The comma-separated text becomes one button per name in the same order, each looked up in
      // the string table by itself. Button 0 is therefore OK and button 1 Cancel.
      EXPECT_EQ(runs[0].buttons, (std::vector<std::string>{NSLocalizedStringFromTable("OK", "MorvaneLocalized"),
                                                           NSLocalizedStringFromTable("Cancel", "MorvaneLocalized")}));
      EXPECT_EQ(runs[0].checkboxTitle,
                NSLocalizedStringFromTable("Do not show the message again.", "MorvaneLocalized"));
    }
    const PropertyList after = settings();
    EXPECT_EQ(after.hasKey(kKey), c.storedAfter.has_value());
    if (c.storedAfter) { EXPECT_EQ(after.boolForKey(kKey), *c.storedAfter); }
    EXPECT_FALSE(after.boolForKey("ShowQuitMsg", true));
  }

  // Without a check box the first button stores YES (show again).
  writeSettings(dict({}));
  ModalScript script;
  script.alertButton(0);
  controller->showAlertPanetShowBtnAdditionButtonWithPlistKey("IDS_Crop_Fail", "OK", "", kKey);
  // The empty box title passed above means no check box, so there is no tick to read. Using at(0)
  // makes the test fail by an exception if no alert ran.
  EXPECT_TRUE(script.runs().at(0).checkboxTitle.empty());
  EXPECT_TRUE(settings().boolForKey(kKey));
}

// Shown for real: the message, the box below it and the buttons; a person ticks the box and
// presses OK.
TEST_F(ScanSettingsControllerTest, TheShownAlertStoresNoWhenItsBoxIsTickedByHand) {
  writeSettings(dict({}));
  ModalScript script;
  std::string shot;
  // The callback runs while the alert is modal, which is when modalWindow() can return it. The
  // ASSERT macros inside it leave just the callback, not the test.
  script.alertShowDuring([&] {
    auto alert = std::dynamic_pointer_cast<KTRAlertPanel>(NSApp().modalWindow());
    ASSERT_TRUE(alert);
    auto box = std::dynamic_pointer_cast<KTRButton>(alert->otherView());
    ASSERT_TRUE(box);
    // The box is clicked before the button because pressing OK ends the alert. The picture is
    // taken in between, so it shows the ticked box.
    box->performClick();
    shot = saveScreenshot(*alert, "ScanCropFailAlert");
    alert->buttons().at(0)->performClick();
  });
  controller->showAlertPanetShowBtnAdditionButtonWithPlistKey(
      "Auto crop failed. Please try again, or use Custom scan area.", "OK", "Do not show the message again.",
      "ShowCropFailMsg");
  // The text stays empty if the callback did not run to the point of saving a picture, so this
  // also shows that the alert was up.
  EXPECT_FALSE(shot.empty());
  EXPECT_TRUE(settings().hasKey("ShowCropFailMsg"));
  EXPECT_FALSE(settings().boolForKey("ShowCropFailMsg", true));
}

TEST_F(ScanSettingsControllerTest, TypingInTheCustomResolutionFieldSetsTheCustomResolution) {
  auto field = KTRTextField::initWithFrame(NSMakeRect(222, 273, 128, 32));
  auto other = KTRTextField::initWithFrame(NSMakeRect(0, 0, 128, 32));
  // Both fields report to the same controller, so it has to tell them apart by the field
  // registered with setCustomDpiTextField and not by the mere fact that text was typed.
  field->setDelegate(controller.get());
  other->setDelegate(controller.get());
  controller->setCustomDpiTextField(field);
  controller->setScanResolution_Custom(100);
  EXPECT_TRUE(field->userTypedText("450"));
  EXPECT_EQ(controller->scanResolution_Custom(), 450);
  EXPECT_TRUE(other->userTypedText("75"));
  EXPECT_EQ(controller->scanResolution_Custom(), 450) << "other fields are ignored";
  // Clearing the field sets the resolution to 0; it neither keeps the 450 typed earlier nor raises
  // it to some lowest value.
  EXPECT_TRUE(field->userTypedText(""));
  EXPECT_EQ(controller->scanResolution_Custom(), 0);
}

}  // namespace
