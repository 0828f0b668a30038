// The Save workspace's settings: the profile's save keys as read, what the writers keep of both
// files, and the folder history.
#include <string>
#include <utility>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "SaveWorkspaceTestSupport.h"

namespace {

using SaveSettingsTest = SaveWorkspaceTest;

// Builds a dictionary by setting the pairs one after another, so that nested braces can spell out
// a whole property list in the tables below. The pairs are taken by value because each value is
// moved out of its pair into the dictionary.
PropertyList dict(std::vector<std::pair<std::string, PropertyList>> items) {
  PropertyList d = PropertyList::dictionary();
  for (auto& [key, value] : items) d.setObjectForKey(std::move(value), key);
  return d;
}

// Keeps the order given, which matters because the folder history is compared entry by entry. An
// empty vector gives an empty array, not a PropertyList that is none.
PropertyList strings(const std::vector<std::string>& items) {
  PropertyList a = PropertyList::array();
  for (const std::string& s : items) a.addObject(s);
  return a;
}

// Counts from 1 to n inclusive: numbered("/p", 3) gives "/p1", "/p2", "/p3", and n of 0 gives an
// empty list.
std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> items;
  for (int i = 1; i <= n; ++i) items.push_back(prefix + std::to_string(i));
  return items;
}

// One controller reads all the cases in turn, so a case also fails when something of the previous
// one survives. After the first case has read the custom name "Trip", for instance, the second,
// which stores none, must come back to "Document".
TEST_F(SaveSettingsTest, ReadingTheProfile) {
  KTRSaveUtilityTabViewController& save = wake();
  const std::string defaultFolder = KTRMorvaneCommonUtility::sharedCommonUtility().getDefaultSavePath();
  const std::string folder = root->file("Pictures");
  const std::string fifty(50, 'n');
  // The state of the profile on disk when the read starts. Unreadable differs from Missing in that
  // a file is there but ends inside a key element, so it cannot be parsed; both must give the same
  // values.
  enum class File { Current, OnlyDefault, Missing, Unreadable };
  struct Case {
    const char* name;
    File file;
    PropertyList profile;  // "Current", or "Default" for OnlyDefault
    long bit;
    // When this is true the expected fileName is the text of the fixed time, while custom still
    // holds the name typed or its fallback: an empty "FileName" beside "Trip" gives kSaveNowText
    // and "Trip".
    bool byDate;
    std::string fileName, custom, savePath, savePathTo;
    long format;
    bool exportImage;
  };
  // Destination, bit depth and format are settled together. With 48 bits Google is dropped to the
  // empty destination and format 0 becomes 1; with 24 bits Google stays and a stored format 2
  // becomes 0. Cleaning a name removes characters without replacing them: "a/b:c" loses two and
  // gives "abc". A name of ".." counts as no name, so naming by date takes over, and a custom name
  // of "." falls back to "Document".
  const std::vector<Case> cases = {
      {"an empty name is naming by date", File::Current, dict({{"FileName", ""}, {"FileName_Custom", "Trip"}}),
       0, true, kSaveNowText, "Trip", defaultFolder, "", 0, false},
      {"48-bit with Google and JPEG: the local folder and TIFF", File::Current,
       dict({{"Bit", 48}, {"FileName", "Scan"}, {"SavePath", folder}, {"SavePathTo", "Google"}, {"Format", 0},
             {"ExportFile", true}}),
       48, false, "Scan", "Document", folder, "", 1, true},
      {"24-bit with Google: JPEG whatever was stored", File::Current,
       dict({{"Bit", 24}, {"FileName", "Scan"}, {"SavePathTo", "Google"}, {"Format", 2}}),
       24, false, "Scan", "Document", defaultFolder, "Google", 0, false},
      {"export in a 24-bit profile reads as off", File::Current,
       dict({{"Bit", 24}, {"FileName", "Scan"}, {"SavePathTo", "Print"}, {"Format", 3}, {"ExportFile", true}}),
       24, false, "Scan", "Document", defaultFolder, "Print", 3, false},
      {"export in a 48-bit profile stays on", File::Current,
       dict({{"Bit", 48}, {"FileName", "Scan"}, {"SavePathTo", "Email"}, {"Format", 1}, {"ExportFile", true}}),
       48, false, "Scan", "Document", defaultFolder, "Email", 1, true},
      {"no Current: Default is read", File::OnlyDefault,
       dict({{"Bit", 24}, {"FileName", "Factory"}, {"SavePath", folder}, {"Format", 4}}),
       24, false, "Factory", "Document", folder, "", 4, false},
      {"no file", File::Missing, PropertyList(), 0, true, kSaveNowText, "Document", defaultFolder, "", 0, false},
      {"an unreadable file", File::Unreadable, PropertyList(), 0, true, kSaveNowText, "Document", defaultFolder, "",
       0, false},
      {"names are cleaned as the name field cleans them", File::Current,
       dict({{"FileName", "a/b:c"}, {"FileName_Custom", "x*y?<z>|\"\\"}}),
       0, false, "abc", "xyz", defaultFolder, "", 0, false},
      {"a name of 50 characters keeps 40", File::Current, dict({{"FileName", fifty}, {"FileName_Custom", fifty}}),
       0, false, std::string(40, 'n'), std::string(40, 'n'), defaultFolder, "", 0, false},
      {"\".\" and \"..\" never name a file", File::Current, dict({{"FileName", ".."}, {"FileName_Custom", "."}}),
       0, true, kSaveNowText, "Document", defaultFolder, "", 0, false},
      {"a folder that is not absolute is the default folder", File::Current,
       dict({{"FileName", "Scan"}, {"SavePath", "Pictures/relative"}}),
       0, false, "Scan", "Document", defaultFolder, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, since Missing writes nothing and would otherwise read the file of
    // the case before it.
    NSFileManager::removeItemAtPath(profilePath());
    switch (c.file) {
      case File::Current: writePlist(profilePath(), profileWithCurrent(c.profile)); break;
      case File::OnlyDefault: {
        // Inside these braces root is a property list and hides the fixture's folder of the same
        // name. Current is given as none, and the case's dictionary goes under Default, so the
        // read has to fall back on it.
        PropertyList root = profileWithCurrent(PropertyList());
        root.setValueForKeyPath(c.profile, {"ScanUtility", "Default"});
        writePlist(profilePath(), root);
        break;
      }
      case File::Missing: break;
      case File::Unreadable: writeBytes(profilePath(), "<?xml version=\"1.0\"?><plist><dict><key>"); break;
    }
    // With both flags false the read takes Current and turns to Default when there is no Current,
    // as the OnlyDefault case shows.
    save.readScanSettingsForDefault(false, false);
    EXPECT_EQ(save.scanBit, c.bit);
    EXPECT_EQ(save.isSetFileNameByDate, c.byDate);
    EXPECT_EQ(save.fileName, c.fileName);
    EXPECT_EQ(save.fileName_Custom, c.custom);
    EXPECT_EQ(save.savePath, c.savePath);
    EXPECT_EQ(save.savePathTo, c.savePathTo);
    EXPECT_EQ(save.saveFormat, c.format);
    EXPECT_EQ(save.isExportImage(), c.exportImage);
    // Holds for the stored folder "Pictures" too, which this test never creates itself: the folder
    // must be there once the read is over.
    EXPECT_TRUE(NSFileManager::fileExistsAtPath(save.savePath));
  }
  // A relative path is resolved against the working directory of the process, so a folder made by
  // mistake would turn up here and not under the test's root.
  EXPECT_FALSE(NSFileManager::fileExistsAtPath("Pictures/relative")) << "no folder is made from a relative path";
}

// The writers are checked by comparing whole property lists, so a lost key, an added key or a
// changed neighbour fails as surely as a wrong save key. The order is a write with an empty
// history, then entering the workspace, then changed fields, then both writers.
TEST_F(SaveSettingsTest, WritersReplaceTheSaveKeysAndKeepEveryOtherKeyOfBothFiles) {
  const std::string folder = root->file("Out");
  const PropertyList defaults = dict({{"Bit", 24}, {"Resolution", 300}, {"Format", 0}});
  PropertyList profile = dict({{"PhotoLimitForEdit", 50}, {"curLinkApp", 1}});
  // Current and Default carry different resolutions, 600 and 300, so a mix-up of the two
  // dictionaries shows. "MaxDeviceButtons" stands beside them, as a key of "ScanUtility" that is
  // no save key.
  profile.setObjectForKey(dict({{"MaxDeviceButtons", 6},
                                {"Default", defaults},
                                {"Current", dict({{"Bit", 48}, {"Resolution", 600}, {"FileName", "Old"},
                                                  {"SavePath", folder}, {"Format", 1}})}}),
                          "ScanUtility");
  writePlist(profilePath(), profile);
  PropertyList settings = dict({{"ShowSaveFileMsg", false}});
  settings.setObjectForKey(
      dict({{"Current", dict({{"MpdfFileName", "/x/joined.pdf"}, {"SavePaths", strings({"/stored"})}})},
            {"Default", dict({{"SavePaths", strings({"/factory"})}})}}),
      "ScanUtility");
  writePlist(settingsPath(), settings);
  // The profile on disk says 1, so the 2 expected after the write can only come from the link app
  // centre.
  KTRLinkAppCenter::sharedLinkAppCenter().setCurLinkApp(2);

  KTRSaveUtilityTabViewController& save = wake();
  save.saveScanSettings_Pref();
  // Nothing has filled the history box yet. Writing the empty list would wipe "/stored", so the
  // whole file must stay equal to what the test wrote.
  EXPECT_EQ(readPlist(settingsPath()), settings) << "an empty history leaves the stored one alone";

  // Entering the workspace reads the history and then the profile. The fields are changed after
  // it, because the read would put the stored values back over them.
  save.morvaneWillMoveToSaveUtility(nullptr);
  save.isSetFileNameByDate = true;     // "FileName" is then stored empty
  save.fileName = kSaveNowText;
  save.fileName_Custom = "Typed";
  save.savePathTo = "Print";
  save.saveScanSettings();
  save.saveScanSettings_Pref();

  PropertyList expectedProfile = profile;
  expectedProfile.setObjectForKey(2, "curLinkApp");
  // Bit and Resolution are no save keys and come through untouched. SavePath and Format are
  // written back as they were read, "FileName" turns from "Old" to empty, and the last three keys
  // are new in Current.
  expectedProfile.setValueForKeyPath(dict({{"Bit", 48}, {"Resolution", 600}, {"FileName", ""},
                                           {"SavePath", folder}, {"Format", 1}, {"FileName_Custom", "Typed"},
                                           {"SavePathTo", "Print"}, {"ExportFile", false}}),
                                     {"ScanUtility", "Current"});
  EXPECT_EQ(readPlist(profilePath()), expectedProfile);
  PropertyList expectedSettings = settings;
  // The test never adds the folder itself: entering the workspace put the profile's save folder
  // above "/stored". "MpdfFileName" and the list under Default stay as they were.
  expectedSettings.setValueForKeyPath(strings({folder, "/stored"}), {"ScanUtility", "Current", "SavePaths"});
  EXPECT_EQ(readPlist(settingsPath()), expectedSettings);

  // The first pair comes from wake(), the second from the write with the empty history. Entering
  // the workspace gives the next two pairs, history before profile, and the two writers give the
  // last two.
  EXPECT_EQ(traceLines(), (std::vector<std::string>{
                              "--> readScanSettingsForDefault:NO", "<-- readScanSettingsForDefault:NO",
                              "--> saveScanSettings_Pref", "<-- saveScanSettings_Pref",
                              "--> readScanSettings_Pref", "<-- readScanSettings_Pref",
                              "--> readScanSettingsForDefault:NO", "<-- readScanSettingsForDefault:NO",
                              "--> saveScanSettings", "<-- saveScanSettings",
                              "--> saveScanSettings_Pref", "<-- saveScanSettings_Pref"}));
  // Default holds 300, so "Resolution = 600" marks a logged Current. The count is two reads, in
  // wake() and on entering the workspace, plus one from saveScanSettings().
  size_t dictionaries = 0;
  for (const std::string& line : logLines())
    if (line.find("Resolution = 600") != std::string::npos) ++dictionaries;
  EXPECT_EQ(dictionaries, 3u) << "both reads and the write log the profile";
}

TEST_F(SaveSettingsTest, AProfileWithoutCurrentOrWithoutAnyIsGivenOneWithTheSaveKeys) {
  const PropertyList defaults = dict({{"Bit", 24}, {"Resolution", 300}, {"FileName", "Factory"}});
  PropertyList onlyDefault = dict({{"PhotoLimitForEdit", 50}});
  onlyDefault.setValueForKeyPath(defaults, {"ScanUtility", "Default"});
  struct Case {
    const char* name;
    PropertyList file;  // none: no file
    PropertyList expectedCurrent;
  };
  const PropertyList saveKeys = dict({{"FileName", "Mine"}, {"FileName_Custom", "Mine"}, {"SavePath", root->file("Out")},
                                      {"SavePathTo", ""}, {"Format", 2}, {"ExportFile", false}});
  // The save keys are laid over a copy of Default: Bit 24 and Resolution 300 remain, while
  // "FileName" changes from "Factory" to "Mine".
  PropertyList fromDefault = defaults;
  for (const auto& [key, value] : saveKeys.items()) fromDefault.setObjectForKey(value, key);
  const std::vector<Case> cases = {
      {"only Default: a copy of it", onlyDefault, fromDefault},
      {"no ScanUtility", dict({{"PhotoLimitForEdit", 50}}), saveKeys},
      {"no file", PropertyList(), saveKeys},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSFileManager::removeItemAtPath(profilePath());
    if (!c.file.isNone()) writePlist(profilePath(), c.file);
    // The names, folder, destination and format are set again before each write, so the expected
    // dictionary does not rest on what wake() read from an absent profile.
    save.fileName = save.fileName_Custom = "Mine";
    save.isSetFileNameByDate = false;
    save.savePath = root->file("Out");
    save.savePathTo = "";
    save.saveFormat = 2;
    save.saveScanSettings();
    const PropertyList written = readPlist(profilePath());
    // An assertion and not an expectation, because the next line dereferences the pointer.
    ASSERT_NE(written.valueForKeyPath({"ScanUtility", "Current"}), nullptr);
    EXPECT_EQ(*written.valueForKeyPath({"ScanUtility", "Current"}), c.expectedCurrent);
    if (!c.file.isNone()) {
      EXPECT_EQ(written.integerForKey("PhotoLimitForEdit"), 50);
      if (c.file.valueForKeyPath({"ScanUtility", "Default"}))
        EXPECT_EQ(*written.valueForKeyPath({"ScanUtility", "Default"}), defaults) << "Default is never written";
    }
  }
}

// Both writers keep the other keys of their file, which they can do only when it can be read.
// Starting afresh from a file that does not parse would lose those keys, so it must stay byte for
// byte. A missing profile is different: the test above has it created. Entering the workspace
// comes first because an empty history would leave the settings file alone for another reason.
TEST_F(SaveSettingsTest, FilesThatCannotBeReadAreNeverWritten) {
  const std::string broken = "<?xml version=\"1.0\"?><plist><dict><key>";
  writeBytes(profilePath(), broken);
  writeBytes(settingsPath(), broken);
  KTRSaveUtilityTabViewController& save = wake();
  save.morvaneWillMoveToSaveUtility(nullptr);
  save.saveScanSettings();
  save.saveScanSettings_Pref();
  EXPECT_EQ(readBytes(profilePath()), broken);
  EXPECT_EQ(readBytes(settingsPath()), broken);
}

// An added folder leaves its old place, if it had one, and goes to the top; when the list then has
// more than ten entries, the eleventh alone is dropped. Each case checks the box first and then
// the list written to the settings.
TEST_F(SaveSettingsTest, TheFolderHistoryMovesCapsAndKeepsALongerStoredList) {
  struct Case {
    const char* name;
    std::vector<std::string> stored;
    std::string added;
    std::vector<std::string> expected;
  };
  // With "/new" above "/p1" to "/p12" there are thirteen entries and the eleventh is "/p10". It
  // goes, "/p11" and "/p12" stay, and twelve are left.
  std::vector<std::string> twelveAfter = {"/new"};
  for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) twelveAfter.push_back("/p" + std::to_string(i));
  // Here ten stored folders and "/new" make eleven, so dropping "/p10" leaves exactly ten.
  std::vector<std::string> tenAfter = {"/new"};
  for (const std::string& p : numbered("/p", 9)) tenAfter.push_back(p);
  const std::vector<Case> cases = {
      {"a folder already there moves to the top", {"/a", "/b", "/c"}, "/c", {"/c", "/a", "/b"}},
      {"an eleventh folder drops the oldest", numbered("/p", 10), "/new", tenAfter},
      {"a longer stored list loses only its eleventh entry", numbered("/p", 12), "/new", twelveAfter},
      {"an empty history", {}, "/a", {"/a"}},
      {"the comparison is exact", {"/A"}, "/a", {"/a", "/A"}},
  };
  KTRSaveUtilityTabViewController& save = wake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePlist(settingsPath(), settingsWithHistory(c.stored));
    save.savePathCombobox->removeAllItems();   // the history is read again before the addition
    save.addSavePath(c.added);
    EXPECT_EQ(save.savePathCombobox->itemTitles(), c.expected);
    // The added folder is the selected one, also when it was already further down the list.
    EXPECT_EQ(save.savePathCombobox->indexOfSelectedItem(), 0);
    save.saveScanSettings_Pref();
    EXPECT_EQ(readPlist(settingsPath()).valueForKeyPath({"ScanUtility", "Current", "SavePaths"})->arrayValue(),
              strings(c.expected).arrayValue());
  }
}

// The current editor is counted from 1 and the box from 0, so editor 2 selects entry 1. With 0, 3
// or -4 there is no such editor, and the box must end with no selection, which is -1.
TEST_F(SaveSettingsTest, TheEditorBoxListsTheEditorsAndSelectsOnlyAChosenOne) {
  KTRSaveUtilityTabViewController& save = wake();
  save.appCombobox = KTRComboBox::initWithFrame(NSMakeRect(280, 75, 194, 32));
  // One blank selected entry makes it visible whether the box was touched: clearing or refilling
  // it for the empty editor list would lose the entry or its selection.
  save.appCombobox->addItemWithTitle("");
  save.appCombobox->selectItemAtIndex(0);
  save.morvaneWillMoveToSaveUtility(nullptr);
  EXPECT_EQ(save.appCombobox->itemTitles(), (std::vector<std::string>{""})) << "no editors: the box is left alone";
  EXPECT_EQ(save.appCombobox->indexOfSelectedItem(), 0);

  KTRLinkAppCenter::sharedLinkAppCenter().setLinkAppList(
      {{"Paint", "/usr/bin/paint", ""}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}});
  struct Case { long curLinkApp; long selected; };
  // The valid choices come first, so the later -1 also shows that an earlier selection is cleared.
  // The box is refilled on each entry and must still hold two titles after the fifth, not a
  // growing list.
  for (const Case& c : {Case{2, 1}, Case{1, 0}, Case{0, -1}, Case{3, -1}, Case{-4, -1}}) {
    SCOPED_TRACE(c.curLinkApp);
    KTRLinkAppCenter::sharedLinkAppCenter().setCurLinkApp(c.curLinkApp);
    save.morvaneWillMoveToSaveUtility(nullptr);
    EXPECT_EQ(save.appCombobox->itemTitles(), (std::vector<std::string>{"Paint", "Retouch"}));
    EXPECT_EQ(save.appCombobox->indexOfSelectedItem(), c.selected);
  }
}

}  // namespace
