// The Scan workspace's settings files on a temporary root: the scan keys of the profile (XML
// and binary) with their defaults, "Current" and "Default", what saves keep and what they never
// touch, the settings' largest area and continuous-scan flag, "AppSettings", and the list of
// OCR applications with its selection.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRScanSettingsStore.h"
#include "support/TempRoot.h"

namespace {

// Property lists come in two encodings. Tests that loop over both show that reading and saving do
// not depend on how the file was written.
enum class Form { XML, Binary };

PropertyList dict(std::vector<std::pair<std::string, PropertyList>> entries) {
  PropertyList d = PropertyList::dictionary();
  for (auto& [key, value] : entries) d.setObjectForKey(std::move(value), key);
  return d;
}

// A missing file reads as a marker text, so a before-and-after comparison also notices a file that
// vanished, and does not confuse it with an empty one.
std::string bytesOf(const std::string& path) { return NSFileManager::contentsAtPath(path).value_or("<missing>"); }

// Gives "x,y,width,height", so a rectangle can sit in a table as text. The stream drops needless
// decimals: {{100.5, 2}, {300, 400}} becomes "100.5,2,300,400".
std::string rect(const NSRect& r) {
  std::ostringstream out;
  out << r.origin.x << "," << r.origin.y << "," << r.size.width << "," << r.size.height;
  return out.str();
}

class ScanSettingsStoreTest : public ::testing::Test {
 protected:
  // The profile and settings paths come from the shared utility and are asked for after the root
  // is made. The AppSettings path is chosen here, since the store takes all three paths from its
  // caller.
  void SetUp() override {
    root = std::make_unique<TempRoot>();
    auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
    profilePath = utility.getProfilePlist();
    settingsPath = utility.getMorvaneSettingsPlist();
    appSettingsPath = root->file("AppSettings.plist");
  }

  // Makes a new store for each call, so a value saved through one and read through the next has to
  // pass through the file, not through an object's memory.
  KTRScanSettingsStore store() const { return KTRScanSettingsStore(profilePath, settingsPath, appSettingsPath); }

  // Writes without going through the store, so a test's input does not depend on the code under
  // test. The folder is made first because the root may not have it yet. A failed assertion leaves
  // this helper alone, not the calling test.
  static void write(const std::string& path, const PropertyList& value, Form form = Form::XML) {
    NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    ASSERT_TRUE(NSFileManager::createFileAtPath(path, form == Form::XML ? value.toXML() : value.toBinary())) << path;
  }
  // For files a test expects to be there: a missing or unreadable one is recorded as a failure,
  // and the empty value returned lets the remaining checks run.
  static PropertyList read(const std::string& path) {
    auto value = PropertyList::dictionaryWithContentsOfFile(path);
    EXPECT_TRUE(value) << path;
    return value.value_or(PropertyList());
  }
  // A profile whose "ScanUtility" holds the given dictionaries.
  static PropertyList profile(std::vector<std::pair<std::string, PropertyList>> scanUtility,
                              std::vector<std::pair<std::string, PropertyList>> rootKeys = {}) {
    // The root keys go in first and "ScanUtility" is set after them, beside them at the top level
    // of the profile.
    PropertyList p = dict(std::move(rootKeys));
    p.setObjectForKey(dict(std::move(scanUtility)), "ScanUtility");
    return p;
  }

  // An executable file under the root.
  std::string executable(const std::string& name, bool runnable = true) const {
    // The mode separates the two kinds of file: 0755 has the execute bits, 0644 has none. The
    // content is the same for both, so nothing else can explain a different result.
    const std::string path = root->file(name);
    NSFileManager::createFileAtPath(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, runnable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
    return path;
  }

  std::unique_ptr<TempRoot> root;
  std::string profilePath, settingsPath, appSettingsPath;
};

// ---- Reading the profile ----

// Settings with every field away from the value a missing key reads as.
KTRScanSettings unlikeAnyDefault() {
  KTRScanSettings s;
  s.scanArea = 77;
  s.scanAreaCustom = NSMakeRect(7, 7, 7, 7);
  s.scanResolution = s.scanResolution_Custom = s.maxCustomDPI = s.minCustomDPI = 77;
  s.scanColor = 77;
  s.scanBit = 77;
  s.applyICC = s.applyContinuousScan = s.applyOneClickCompletion = true;
  // The one flag here that reads as true when its key is missing, so it starts as false while the
  // other flags start as true. A field added to the settings needs a starting value here too, or a
  // read that skips it could go unnoticed.
  s.applyAutoRotate = false;
  s.iccFile = "old.icc";
  s.gammaICM = 7;
  s.continuousScanSeconds = s.maxContinuousScanSeconds = s.minContinuousScanSeconds = 77;
  s.photoLimitForEdit = 77;
  return s;
}

TEST_F(ScanSettingsStoreTest, EachKeyReadsItsValueAndItsDefaultWhenMissing) {
  // Where a key lives: at the top of the profile, directly in "ScanUtility", or in "Current"
  // inside it. A key stored at another level would not be found and would read as its default.
  enum Level { Root, Limits, Profile };
  // Each field is turned into text by its own function, so numbers, flags, file names and
  // rectangles can share one table and one comparison.
  struct Case {
    Level level;
    std::string key;
    PropertyList stored;
    std::string whenStored, whenMissing;
    std::function<std::string(const KTRScanSettings&)> field;
  };
  // Flags come out as "1" and "0", since a bool is promoted to int. The gamma value uses a stream
  // instead, because std::to_string(1.8) would give "1.800000".
  auto n = [](auto v) { return std::to_string(v); };
  const std::vector<Case> cases = {
      {Profile, "ScanArea", 4, "4", "0", [&](const KTRScanSettings& s) { return n(s.scanArea); }},
      {Profile, "Resolution", 600, "600", "0", [&](const KTRScanSettings& s) { return n(s.scanResolution); }},
      {Profile, "Resolution_Custom", 450, "450", "0", [&](const KTRScanSettings& s) { return n(s.scanResolution_Custom); }},
      {Profile, "Color", 2, "2", "0", [&](const KTRScanSettings& s) { return n(s.scanColor); }},
      {Profile, "Bit", 48, "48", "0", [&](const KTRScanSettings& s) { return n(s.scanBit); }},
      {Profile, "ApplyICC", true, "1", "0", [&](const KTRScanSettings& s) { return n(s.applyICC); }},
      {Profile, "ICCFile", "AdobeRGB.icc", "AdobeRGB.icc", "", [](const KTRScanSettings& s) { return s.iccFile; }},
      {Profile, "ApplyContinuousScan", true, "1", "0", [&](const KTRScanSettings& s) { return n(s.applyContinuousScan); }},
      {Profile, "ContinuousScanSeconds", 5, "5", "0", [&](const KTRScanSettings& s) { return n(s.continuousScanSeconds); }},
      {Profile, "ApplyOneClickCompletion", true, "1", "0",
       [&](const KTRScanSettings& s) { return n(s.applyOneClickCompletion); }},
      {Profile, "ApplyAutoRotate", false, "0", "1", [&](const KTRScanSettings& s) { return n(s.applyAutoRotate); }},
      {Profile, "ScanAreaCustom", "{{100.5, 2}, {300, 400}}", "100.5,2,300,400", "0,0,0,0",
       [](const KTRScanSettings& s) { return rect(s.scanAreaCustom); }},
      {Limits, "MaxCustomDPI", 1200, "1200", "0", [&](const KTRScanSettings& s) { return n(s.maxCustomDPI); }},
      {Limits, "MinCustomDPI", 50, "50", "0", [&](const KTRScanSettings& s) { return n(s.minCustomDPI); }},
      {Limits, "MaxContinuousScanSeconds", 60, "60", "0",
       [&](const KTRScanSettings& s) { return n(s.maxContinuousScanSeconds); }},
      {Limits, "MinContinuousScanSeconds", 3, "3", "0",
       [&](const KTRScanSettings& s) { return n(s.minContinuousScanSeconds); }},
      {Root, "PhotoLimitForEdit", 5, "5", "0", [&](const KTRScanSettings& s) { return n(s.photoLimitForEdit); }},
      {Root, "Gamma_ICC", 1.8, "1.8", "2.2",
       [](const KTRScanSettings& s) { std::ostringstream o; o << s.gammaICM; return o.str(); }},
  };
  for (Form form : {Form::XML, Form::Binary}) {
    for (const Case& c : cases) {
      for (bool stored : {true, false}) {
        SCOPED_TRACE(c.key + (stored ? " stored" : " missing") + (form == Form::XML ? " (XML)" : " (binary)"));
        // "Current" is there in both rounds, with an unrelated key in it. In the missing round the
        // read therefore stays in "Current" and finds no value, instead of falling back to
        // "Default".
        PropertyList current = dict({{"Format", 2}});
        PropertyList p = profile({{"Current", current}});
        if (stored) {
          // Writes the value at the level its key belongs to; one of the three conditions holds
          // for each case. With Resolution the path is ScanUtility, Current, Resolution; with
          // MaxCustomDPI it stops one level higher.
          if (c.level == Root) p.setObjectForKey(c.stored, c.key);
          if (c.level == Limits) p.setValueForKeyPath(c.stored, {"ScanUtility", c.key});
          if (c.level == Profile) p.setValueForKeyPath(c.stored, {"ScanUtility", "Current", c.key});
        }
        write(profilePath, p, form);
        KTRScanSettings s = unlikeAnyDefault();  // the read replaces every field
        store().readProfile(false, s);
        EXPECT_EQ(c.field(s), stored ? c.whenStored : c.whenMissing);
      }
    }
  }
}

TEST_F(ScanSettingsStoreTest, CurrentFallsBackToDefaultAndTheFactoryReadTakesDefault) {
  // "Bit" is in the factory dictionary alone. If the two were merged, reading "Current" would give
  // 24; read by itself it gives 0.
  const PropertyList factory = dict({{"Resolution", 300}, {"Bit", 24}});
  const PropertyList current = dict({{"Resolution", 600}});
  write(profilePath, profile({{"Default", factory}, {"Current", current}}));
  KTRScanSettings s;
  store().readProfile(false, s);
  EXPECT_EQ(s.scanResolution, 600);
  EXPECT_EQ(s.scanBit, 0) << "Current is read alone, not merged with Default";
  // Uses the same settings object again, so 600 and 0 must be replaced by 300 and 24 and not
  // survive from the first read.
  store().readProfile(true, s);
  EXPECT_EQ(s.scanResolution, 300);
  EXPECT_EQ(s.scanBit, 24);

  // Without "Current", or with something else in its place, the read takes "Default".
  for (const PropertyList& notCurrent : {PropertyList(), PropertyList("a text")}) {
    PropertyList p = profile({{"Default", factory}});
    if (!notCurrent.isNone()) p.setValueForKeyPath(notCurrent, {"ScanUtility", "Current"});
    write(profilePath, p);
    KTRScanSettings fallback;
    store().readProfile(false, fallback);
    EXPECT_EQ(fallback.scanResolution, 300);
  }

  // Nothing to read: a missing file, a corrupt one, no "ScanUtility".
  for (const std::string& bytes : {std::string(), std::string("<plist>broken"), dict({{"Name", "x"}}).toXML()}) {
    // The old profile is removed first in each round. The first entry then creates no file at all,
    // while the others write one that can't be parsed or that has no "ScanUtility".
    NSFileManager::removeItemAtPath(profilePath);
    if (!bytes.empty()) NSFileManager::createFileAtPath(profilePath, bytes);
    KTRScanSettings s2;
    // Starts from 9, so a read that gives up early and leaves the object alone would be seen. Even
    // with nothing to read, the fields are set to their defaults: 0, 2.2 and auto rotate on.
    s2.scanResolution = 9;
    s2.gammaICM = 9;
    store().readProfile(false, s2);
    EXPECT_EQ(s2.scanResolution, 0);
    EXPECT_FLOAT_EQ(s2.gammaICM, 2.2f);
    EXPECT_TRUE(s2.applyAutoRotate);
  }
}

TEST_F(ScanSettingsStoreTest, StoredRectanglesThatAreNoBedAreaReadAsTheirDefault) {
  // What each stored value reads as; "" is the default (the zero rectangle for the custom area,
  // {{0, 0}, {3600, 5100}} for the largest area).
  const std::vector<std::pair<PropertyList, std::string>> cases = {
      {"{{0, 0}, {3600, 5100}}", "0,0,3600,5100"},
      {"{{100.5, 2}, {3, 4}}", "100.5,2,3,4"},
      {"{{0, 0}, {2550, 3525}, {9, 9}}", "0,0,2550,3525"},  // the first four numbers count
      {"{{-1, 0}, {10, 10}}", ""},
      {"{{0, 0}, {-10, 10}}", ""},
      {"{{0, 0}, {0, 10}}", ""},
      {"{{0, 0}, {10, 0}}", ""},
      {"{{0, 0}, {1e999, 10}}", ""},
      {"{{nan, 0}, {10, 10}}", ""},
      {"{{0, inf}, {10, 10}}", ""},
      {"{{1, 2}, {3}}", ""},
      {"", ""},
      {42, ""},
  };
  // Puts the same value into both files, since the two rectangles follow the same rules and differ
  // in their default alone. Four finite numbers are needed, with an origin not below zero and
  // sizes above zero. So "{{-1, 0}, {10, 10}}" gives 0,0,3600,5100 for the largest area and
  // 0,0,0,0 for the custom one; 1e999 is too large for a double and counts as not finite.
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored.stringValue());
    write(settingsPath, dict({{"ScanUtility", dict({{"ScanAreaMax", stored}})}}));
    write(profilePath, profile({{"Current", dict({{"ScanAreaCustom", stored}})}}));
    KTRScanSettings s;
    store().readProfile(false, s);
    EXPECT_EQ(rect(store().readScanAreaMax()), expected.empty() ? "0,0,3600,5100" : expected);
    EXPECT_EQ(rect(s.scanAreaCustom), expected.empty() ? "0,0,0,0" : expected);
  }
  // No "ScanUtility" / no settings file: the largest area is {{0, 0}, {3600, 5100}}.
  write(settingsPath, dict({{"OCRApplications", PropertyList::array()}}));
  // Here the file exists but has no "ScanUtility"; the check after the removal covers a missing
  // file. Both must give the same default as a bad value.
  EXPECT_EQ(rect(store().readScanAreaMax()), "0,0,3600,5100");
  NSFileManager::removeItemAtPath(settingsPath);
  EXPECT_EQ(rect(store().readScanAreaMax()), "0,0,3600,5100");
}

TEST_F(ScanSettingsStoreTest, StoredIccFileKeepsOnlyAFileName) {
  // What is kept is the last path component, after a trailing slash is dropped: "../../etc/passwd"
  // gives "passwd" and "profiles/" gives "profiles". Where that component is "." or "..", as in
  // "a/..", the name is empty, because it names a folder and not a file. A number is not turned
  // into text.
  const std::vector<std::pair<PropertyList, std::string>> cases = {
      {"sRGB Profile.icc", "sRGB Profile.icc"},
      {"../../etc/passwd", "passwd"},
      {"/Library/ColorSync/Profiles/Scanner.icm", "Scanner.icm"},
      {"profiles/", "profiles"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"a/..", ""},
      {"/", ""},
      {7, ""},
  };
  for (const auto& [stored, name] : cases) {
    SCOPED_TRACE(stored.stringValue());
    write(profilePath, profile({{"Current", dict({{"ICCFile", stored}})}}));
    KTRScanSettings s;
    store().readProfile(false, s);
    EXPECT_EQ(s.iccFile, name);
  }
}

// ---- Saving the profile ----

TEST_F(ScanSettingsStoreTest, FirstSaveMakesCurrentAFullCopyOfDefaultWithTheScanKeysReplaced) {
  for (Form form : {Form::XML, Form::Binary}) {
    SCOPED_TRACE(form == Form::XML ? "XML" : "binary");
    // Mixes scan keys with keys that the scan settings do not have, one of them a nested
    // dictionary. A save that copied just the keys it knows would lose "Format" or
    // "SomethingElse".
    const PropertyList factory = dict({{"ScanArea", 0},
                                       {"Resolution", 300},
                                       {"ApplyAutoRotate", true},
                                       {"ScanAreaCustom", "{{1, 2}, {3, 4}}"},
                                       {"Format", 4},
                                       {"SavePath", "/home/someone/Scans"},
                                       {"FileName", "Invoice"},
                                       {"SomethingElse", dict({{"kept", true}})}});
    // No "Current" is written, so the save has to create it from "Default". The limit beside it
    // and the key at the top level are there to show that they survive.
    write(profilePath, profile({{"MaxCustomDPI", 1200}, {"Default", factory}}, {{"curLinkApp", 2}}), form);

    KTRScanSettings s;
    s.scanArea = 1;
    // A negative resolution is stored as it is; the save neither corrects nor drops it.
    s.scanResolution = -1;
    s.scanResolution_Custom = 450;
    s.scanColor = 2;
    s.scanBit = 48;
    s.applyICC = true;
    s.iccFile = "Scanner.icm";
    s.applyContinuousScan = true;
    s.continuousScanSeconds = 7;
    s.applyOneClickCompletion = true;
    s.applyAutoRotate = false;
    s.scanAreaCustom = NSMakeRect(10, 20, 300.5, 400);
    ASSERT_TRUE(store().saveProfile(s));

    const PropertyList saved = read(profilePath);
    EXPECT_EQ(*saved.valueForKeyPath({"ScanUtility", "Default"}), factory) << "Default is never written";
    // The expected result is the factory dictionary with the scan keys laid over it. Keys it
    // already has, such as Resolution, are replaced; keys it lacks, such as Color and Bit, are
    // added; the rest stay. Comparing whole dictionaries also catches an extra key.
    PropertyList expected = factory;
    for (auto& [key, value] : std::vector<std::pair<std::string, PropertyList>>{
             {"ScanArea", 1},
             {"ScanAreaCustom", "{{10, 20}, {300.5, 400}}"},
             {"Resolution", -1},
             {"Resolution_Custom", 450},
             {"Color", 2},
             {"Bit", 48},
             {"ApplyICC", true},
             {"ICCFile", "Scanner.icm"},
             {"ApplyContinuousScan", true},
             {"ContinuousScanSeconds", 7},
             {"ApplyOneClickCompletion", true},
             {"ApplyAutoRotate", false}})
      expected.setObjectForKey(value, key);
    EXPECT_EQ(*saved.valueForKeyPath({"ScanUtility", "Current"}), expected)
        << saved.valueForKeyPath({"ScanUtility", "Current"})->toXML();
    EXPECT_EQ(saved.integerAtKeyPath({"ScanUtility", "MaxCustomDPI"}), 1200);
    EXPECT_EQ(saved.integerForKey("curLinkApp"), 2);
    // Integers and flags are stored as such, not as text.
    EXPECT_EQ(saved.valueForKeyPath({"ScanUtility", "Current", "Bit"})->type(), PropertyList::Type::Integer);
    EXPECT_EQ(saved.valueForKeyPath({"ScanUtility", "Current", "ApplyICC"})->type(), PropertyList::Type::Boolean);

    // What was saved reads back.
    KTRScanSettings back;
    store().readProfile(false, back);
    EXPECT_EQ(back.scanResolution_Custom, 450);
    EXPECT_EQ(back.iccFile, "Scanner.icm");
    // The rectangle passes through its text form, "{{10, 20}, {300.5, 400}}", and must come back
    // equal, including the half in the width.
    EXPECT_EQ(back.scanAreaCustom, s.scanAreaCustom);
    EXPECT_FALSE(back.applyAutoRotate);
  }
}

TEST_F(ScanSettingsStoreTest, TheSaveWorkspaceKeysSurviveEverySave) {
  // These keys share the "Current" dictionary with the scan keys, so a save that built "Current"
  // anew from the scan settings would wipe them out.
  const std::vector<std::pair<std::string, PropertyList>> saveKeys = {
      {"Format", 5},           {"SavePath", "/home/someone/Scans"}, {"SavePathTo", "Email"},
      {"FileName", "Invoice"}, {"FileName_Custom", "Document"},     {"ExportFile", true}};
  for (Form form : {Form::XML, Form::Binary}) {
    SCOPED_TRACE(form == Form::XML ? "XML" : "binary");
    PropertyList current = dict({{"Resolution", 300}});
    for (const auto& [key, value] : saveKeys) current.setObjectForKey(value, key);
    // "Default" has none of the save keys. If a save started from it although "Current" exists,
    // they would be lost and the check below would fail.
    write(profilePath, profile({{"Current", current}, {"Default", dict({{"Resolution", 200}})}},
                               {{"curLinkApp", 3}, {"Name", "Receipts"}}),
          form);

    KTRScanSettings s;
    s.scanResolution = 600;
    ASSERT_TRUE(store().saveProfile(s));
    // The custom area is stored between two full saves. The settings object still has no custom
    // area, so the last save must leave {{0, 0}, {850, 1100}} in the file and not overwrite it
    // with zeros.
    ASSERT_TRUE(store().saveCustomArea(NSMakeRect(0, 0, 850, 1100)));
    ASSERT_TRUE(store().saveProfile(s));

    const PropertyList saved = read(profilePath);
    for (const auto& [key, value] : saveKeys) {
      const PropertyList* kept = saved.valueForKeyPath({"ScanUtility", "Current", key});
      // Stops before the pointer is used; a key that was lost would otherwise be a null
      // dereference and not a readable failure.
      ASSERT_TRUE(kept) << key;
      EXPECT_EQ(*kept, value) << key;
    }
    EXPECT_EQ(saved.integerForKey("curLinkApp"), 3);
    EXPECT_EQ(saved.stringForKey("Name"), "Receipts");
    EXPECT_EQ(saved.integerAtKeyPath({"ScanUtility", "Current", "Resolution"}), 600);
    EXPECT_EQ(saved.stringAtKeyPath({"ScanUtility", "Current", "ScanAreaCustom"}), "{{0, 0}, {850, 1100}}");
  }
}

TEST_F(ScanSettingsStoreTest, AZeroCustomAreaLeavesTheStoredOneAndWritesNothingAlone) {
  write(profilePath, profile({{"Current", dict({{"ScanAreaCustom", "{{1, 2}, {3, 4}}"}, {"Resolution", 300}})}}));
  // The custom area is not set, so it counts as zero. The save still succeeds: Resolution goes
  // from 300 to 200 while the stored rectangle stays.
  KTRScanSettings s;
  s.scanResolution = 200;
  ASSERT_TRUE(store().saveProfile(s));
  PropertyList saved = read(profilePath);
  EXPECT_EQ(saved.stringAtKeyPath({"ScanUtility", "Current", "ScanAreaCustom"}), "{{1, 2}, {3, 4}}");
  EXPECT_EQ(saved.integerAtKeyPath({"ScanUtility", "Current", "Resolution"}), 200);

  const std::string before = bytesOf(profilePath);
  // Saved alone, a zero area leaves nothing to write, so the call returns false. The bytes are
  // compared, not the parsed values, so a rewrite with the same content would show too.
  EXPECT_FALSE(store().saveCustomArea(NSZeroRect));
  EXPECT_EQ(bytesOf(profilePath), before);

  // A custom area saved alone changes nothing else and creates "Current" from "Default".
  write(profilePath, profile({{"Default", dict({{"Resolution", 300}})}}));
  ASSERT_TRUE(store().saveCustomArea(NSMakeRect(100.5, 2, 3, 4)));
  saved = read(profilePath);
  // Compares the whole dictionary: the copied Resolution and the new area, and nothing more. A
  // full save would have added the other scan keys as well.
  EXPECT_EQ(*saved.valueForKeyPath({"ScanUtility", "Current"}),
            dict({{"Resolution", 300}, {"ScanAreaCustom", "{{100.5, 2}, {3, 4}}"}}));
}

TEST_F(ScanSettingsStoreTest, ProfilesWithNothingToStoreIntoAreLeftByteIdentical) {
  // Each entry is written as raw bytes, in binary or XML, so a file that was parsed and written
  // back in another form would not compare equal.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"no ScanUtility", dict({{"Name", "x"}, {"curLinkApp", 1}}).toBinary()},
      {"neither Current nor Default", profile({{"MaxCustomDPI", 1200}}).toXML()},
      {"ScanUtility is no dictionary", dict({{"ScanUtility", "text"}}).toXML()},
      {"corrupt", "<?xml version=\"1.0\"?><plist><dict><key>ScanUtility"},
  };
  KTRScanSettings s;
  s.scanResolution = 600;
  // The area has a size, so saveCustomArea can't refuse it for being zero; its false must come
  // from the profile.
  s.scanAreaCustom = NSMakeRect(0, 0, 10, 10);
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(NSFileManager::createFileAtPath(profilePath, bytes));
    EXPECT_FALSE(store().saveProfile(s));
    EXPECT_FALSE(store().saveCustomArea(s.scanAreaCustom));
    EXPECT_EQ(bytesOf(profilePath), bytes);
  }
  NSFileManager::removeItemAtPath(profilePath);
  EXPECT_FALSE(store().saveProfile(s));
  EXPECT_FALSE(NSFileManager::fileExistsAtPath(profilePath)) << "a save never creates the profile";
}

TEST_F(ScanSettingsStoreTest, AFailedWriteLeavesTheOldProfile) {
  // Created before the limit is set. It is longer than 64 bytes in XML form, so a new profile of
  // about the same size can't be written while the limit holds.
  const std::string bytes = profile({{"Current", dict({{"Resolution", 300}})}}).toXML();
  ASSERT_TRUE(NSFileManager::createFileAtPath(profilePath, bytes));
  KTRScanSettings s;
  s.scanResolution = 600;
  // While the limit holds no file may grow past 64 bytes, whoever runs the test.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  // Lowers the soft limit alone. The hard limit stays, so the process may raise the soft one again
  // afterwards without special rights.
  tight.rlim_cur = 64;
  // With SIGXFSZ ignored, a write past the limit fails with an error that the save can report,
  // instead of ending the process.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  // The result is kept in a variable so that the old limit is back before any check runs. The
  // limit covers the whole process, so a report written to a file would be hit as well.
  const bool written = store().saveProfile(s);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(written);
  // A save that wrote straight into the profile would leave it cut short here. The old bytes can
  // stay whole only if the new content is not put in their place until it is complete.
  EXPECT_EQ(bytesOf(profilePath), bytes);
  KTRScanSettings back;
  store().readProfile(false, back);
  EXPECT_EQ(back.scanResolution, 300);
}

// ---- The settings file ----

TEST_F(ScanSettingsStoreTest, LargestAreaAndContinuousScanFlagGoIntoTheSettingsScanUtility) {
  // The OCR list sits beside "ScanUtility" and ShowA3ScanArea sits inside it, so a save that
  // replaced either the whole file or the whole inner dictionary would be noticed.
  const PropertyList ocr = PropertyList::array({dict({{"ApplicationName", "Engine"}})});
  write(settingsPath, dict({{"OCRApplications", ocr}, {"ScanUtility", dict({{"ShowA3ScanArea", true}})}}),
        Form::Binary);
  // The two saves go into the same dictionary one after the other, so the second must read the
  // file again and keep the key that the first one added.
  ASSERT_TRUE(store().saveScanAreaMax(NSMakeRect(0, 0, 2550, 3525)));
  ASSERT_TRUE(store().writeStartContinuousScan(true));
  PropertyList saved = read(settingsPath);
  EXPECT_EQ(saved.stringAtKeyPath({"ScanUtility", "ScanAreaMax"}), "{{0, 0}, {2550, 3525}}");
  EXPECT_TRUE(saved.boolAtKeyPath({"ScanUtility", "StartContinuousScan"}));
  EXPECT_TRUE(saved.boolAtKeyPath({"ScanUtility", "ShowA3ScanArea"}));
  EXPECT_EQ(*saved.objectForKey("OCRApplications"), ocr);
  EXPECT_EQ(rect(store().readScanAreaMax()), "0,0,2550,3525");
  ASSERT_TRUE(store().writeStartContinuousScan(false));
  EXPECT_EQ(read(settingsPath).valueForKeyPath({"ScanUtility", "StartContinuousScan"})->type(),
            PropertyList::Type::Boolean);
  // Asks with a default of true, so false can come only from a stored value. Turning the flag off
  // stores a boolean NO and does not remove the key.
  EXPECT_FALSE(store().settingsFlag({"ScanUtility", "StartContinuousScan"}, true));

  // Without a "ScanUtility" dictionary neither is kept, and the file stays as it was.
  const std::string bytes = dict({{"ShowQuitMsg", false}}).toXML();
  ASSERT_TRUE(NSFileManager::createFileAtPath(settingsPath, bytes));
  EXPECT_FALSE(store().saveScanAreaMax(NSMakeRect(0, 0, 2550, 3525)));
  EXPECT_FALSE(store().writeStartContinuousScan(true));
  EXPECT_EQ(bytesOf(settingsPath), bytes);
  NSFileManager::removeItemAtPath(settingsPath);
  EXPECT_FALSE(store().writeStartContinuousScan(true));
  EXPECT_FALSE(NSFileManager::fileExistsAtPath(settingsPath));
}

TEST_F(ScanSettingsStoreTest, ShowMessageAnswersFollowTheStoredKey) {
  // Covers a stored NO, a stored YES and a text. Just a stored value that reads as NO hides a
  // message; a missing key or an empty name means "show", so a message is not lost by accident.
  write(settingsPath, dict({{"ShowCropFailMsg", false}, {"ShowOther", true}, {"ShowText", "NO"}}));
  EXPECT_FALSE(store().shouldShowMessage("ShowCropFailMsg"));
  EXPECT_FALSE(store().shouldShowMessage("ShowText")) << "the boolean reading of what is stored";
  EXPECT_TRUE(store().shouldShowMessage("ShowOther"));
  EXPECT_TRUE(store().shouldShowMessage("ShowMissing"));
  EXPECT_TRUE(store().shouldShowMessage(""));
  // The key does not exist yet, so this also shows that storing an answer creates it.
  ASSERT_TRUE(store().storeShowMessage("ShowMissing", false));
  EXPECT_FALSE(store().shouldShowMessage("ShowMissing"));
  // An empty name has nowhere to be stored: the call returns false, and no entry with an empty key
  // may appear in the file.
  EXPECT_FALSE(store().storeShowMessage("", false));
  EXPECT_FALSE(read(settingsPath).hasKey(""));
}

TEST_F(ScanSettingsStoreTest, AutoRotateMethodIsTheLeadingIntegerOfAppSettings) {
  // Leading blanks and a sign are accepted and reading stops at the first character that is no
  // digit, so "  -3 degrees" gives -3. Text without a leading number gives 0, just as a missing
  // key does.
  const std::vector<std::pair<PropertyList, int>> cases = {
      {"2", 2}, {"  -3 degrees", -3}, {"+7", 7}, {"abc", 0}, {"", 0}, {PropertyList(), 0}};
  for (const auto& [stored, method] : cases) {
    SCOPED_TRACE(stored.stringValue());
    // The "CreatePhoto" dictionary is always present, so the none case tests a missing key inside
    // it and not a missing dictionary.
    PropertyList app = dict({{"CreatePhoto", dict({})}});
    if (!stored.isNone()) app.setValueForKeyPath(stored, {"CreatePhoto", "AutoRotateSetting"});
    write(appSettingsPath, app);
    EXPECT_EQ(store().readAutoRotateMethod(), method);
  }
  NSFileManager::removeItemAtPath(appSettingsPath);
  EXPECT_EQ(store().readAutoRotateMethod(), 0) << "a missing AppSettings";
}

// ---- OCR applications ----

TEST_F(ScanSettingsStoreTest, OnlyRunnableOCRApplicationsAreListed) {
  const std::string app = executable("engine");
  const std::string plain = executable("plain", false);
  // A folder with mode 0755 has the execute bits too, so checking permission alone would let it
  // through as an application. It also serves as a framework that exists, since a framework path
  // has to be there but need not be a plain file.
  NSFileManager::createDirectoryAtPath(root->file("Engine.app"), true);
  std::filesystem::permissions(root->file("Engine.app"), std::filesystem::perms(0755));
  // A none value leaves the key out, which differs from an empty text: "no path" has no
  // ApplicationPath at all, while "empty framework" has a FrameworkPath with nothing in it.
  auto entry = [](const std::string& name, const PropertyList& path, const PropertyList& framework = PropertyList()) {
    PropertyList e = dict({{"ApplicationName", name}});
    if (!path.isNone()) e.setObjectForKey(path, "ApplicationPath");
    if (!framework.isNone()) e.setObjectForKey(framework, "FrameworkPath");
    return e;
  };
  const PropertyList list = PropertyList::array({
      entry("usable", app),
      entry("missing", root->file("nowhere")),
      entry("not executable", plain),
      entry("a folder", root->file("Engine.app")),
      entry("no path", PropertyList()),
      entry("path not a text", 5),
      entry("empty framework", app, ""),
      entry("missing framework", app, root->file("no-framework")),
      entry("framework there", app, root->file("Engine.app")),
      PropertyList("not a dictionary"),
  });
  // The stored name matches a usable entry, so this read has no new selection to write back.
  write(settingsPath, dict({{"OCRApplications", list}, {"SelectedOCRApplication", "usable"}}));
  const auto result = store().readOCRApplications();
  std::vector<std::string> names;
  for (const PropertyList& e : result.applications) names.push_back(e.stringForKey("ApplicationName"));
  // The order of the stored list is kept. An empty framework path counts as none given, while a
  // path that names nothing drops the entry even though its application can be run.
  EXPECT_EQ(names, (std::vector<std::string>{"usable", "empty framework", "framework there"}));
  EXPECT_EQ(*read(settingsPath).objectForKey("OCRApplications"), list) << "dropped entries stay in the file";
}

TEST_F(ScanSettingsStoreTest, TheStoredNameSelectsElseTheFirstEntryIsSelectedAndWrittenBack) {
  const std::string app = executable("engine");
  // Two entries share one runnable file, so the name alone tells them apart. The third has a path
  // that does not exist and is dropped from the list before the selection is made.
  const PropertyList two = PropertyList::array({dict({{"ApplicationName", "First"}, {"ApplicationPath", app}}),
                                                dict({{"ApplicationName", "Second"}, {"ApplicationPath", app}}),
                                                dict({{"ApplicationName", "Gone"}, {"ApplicationPath", "/no/such"}})});
  struct Case {
    std::string what;
    PropertyList list;
    PropertyList stored;
    std::optional<size_t> selected;
    std::string storedAfter;
    bool written;
  };
  // The index counts the usable entries. "Second" is found at 1 and nothing is written. "Gone" is
  // in the stored list but was dropped, so it is treated like an unknown name: index 0 is selected
  // and "First" is written. With no usable entry there is no selection, and an empty name replaces
  // the old one.
  const std::vector<Case> cases = {
      {"a stored name that matches", two, "Second", 1, "Second", false},
      {"a removed application", two, "Gone", 0, "First", true},
      {"an unknown name", two, "Elsewhere", 0, "First", true},
      {"no name stored", two, PropertyList(), 0, "First", true},
      {"an empty name", two, "", 0, "First", true},
      {"no usable entry", PropertyList::array({two.arrayValue()[2]}), "Gone", std::nullopt, "", true},
      {"no list", PropertyList(), "First", std::nullopt, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PropertyList settings = dict({{"ShowQuitMsg", false}});
    if (!c.list.isNone()) settings.setObjectForKey(c.list, "OCRApplications");
    if (!c.stored.isNone()) settings.setObjectForKey(c.stored, "SelectedOCRApplication");
    write(settingsPath, settings, Form::Binary);
    // Taken after the settings are written and before the read, so a difference later can come
    // only from the read itself.
    const std::string before = bytesOf(settingsPath);
    const auto result = store().readOCRApplications();
    EXPECT_EQ(result.selected, c.selected);
    const PropertyList after = read(settingsPath);
    // The default text separates a key that holds an empty name from a key that is not there; the
    // cases without a usable entry must store the former.
    EXPECT_EQ(after.stringForKey("SelectedOCRApplication", "<missing>"), c.storedAfter);
    EXPECT_FALSE(after.boolForKey("ShowQuitMsg", true));
    // When the stored name matches, the file must be the same byte for byte: reading the list is
    // not a reason to write it again.
    EXPECT_EQ(bytesOf(settingsPath) != before, c.written);
  }
}

TEST_F(ScanSettingsStoreTest, CustomAreaIsTakenFromTheCropRectangleOnlyWithAPreviewAndTheCustomArea) {
  // Three rectangles that differ from each other, so the result shows whether the crop rectangle
  // was taken or the earlier custom area was kept.
  const NSRect kept = NSMakeRect(1, 2, 3, 4);
  const NSRect crop = NSMakeRect(100, 200, 300, 400);
  const NSRect bed = NSMakeRect(0, 0, 2550, 3508);
  struct Case {
    bool preview;
    int32_t area;
    NSRect crop;
    NSRect expected;
  };
  // Just area 1 with a preview takes the crop; 0, 4 and -1 keep the old area. The edges of the bed
  // count as inside, so the bed itself is accepted. A crop from 2300 with width 300 ends at 2600,
  // past 2550, and one from 3200 with height 400 ends at 3600, past 3508; both are refused whole
  // and not trimmed to fit.
  const std::vector<Case> cases = {
      {true, 1, crop, crop},        {false, 1, crop, kept}, {true, 0, crop, kept},
      {true, 4, crop, kept},        {true, -1, crop, kept}, {true, 1, NSZeroRect, kept},
      // Only an area with a size, inside the scanner's whole area, is taken.
      {true, 1, bed, bed},
      {true, 1, NSMakeRect(2300, 200, 300, 400), kept},    // past the right edge
      {true, 1, NSMakeRect(100, 3200, 300, 400), kept},    // past the bottom
      {true, 1, NSMakeRect(-10, 200, 300, 400), kept},
      {true, 1, NSMakeRect(100, 200, 0, 400), kept},
      {true, 1, NSMakeRect(100, 200, 300, -4), kept},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KTRScanSettingsStore::customAreaFromCropRect(c.preview, c.area, c.crop, bed, kept), c.expected)
        << c.preview << " " << c.area << " " << NSStringFromRect(c.crop);
}

}  // namespace
