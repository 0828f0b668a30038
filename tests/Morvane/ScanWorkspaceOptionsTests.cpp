// The Scan workspace's options panel: the controls with and without A3 mode, the look-ups from
// a stored value to its control, the controls showing a profile, the digit-only resolution
// field, the caption of the scan-job buttons and the colour-profile list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRPanelView.h"
#include "KTRMorvaneUIKit/KTRTextField.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "ScanWorkspaceTestSupport.h"

namespace {

using Buttons = std::vector<std::shared_ptr<KTRButton>>;

// Keeps the order of the group, so a comparison also catches controls that are all present but in
// the wrong order.
std::vector<long> tags(const Buttons& buttons) {
  std::vector<long> result;
  for (const auto& b : buttons) result.push_back(b->tag());
  return result;
}
std::vector<std::string> titles(const Buttons& buttons) {
  std::vector<std::string> result;
  for (const auto& b : buttons) result.push_back(b->title());
  return result;
}
// The titles of the radios of a group that are on.
std::vector<std::string> onTitles(const Buttons& buttons) {
  // Returning a list and not one title lets a test notice two radios being on at once, or none.
  std::vector<std::string> result;
  for (const auto& b : buttons)
    if (b->state() == NSControlStateValueOn) result.push_back(b->title());
  return result;
}
std::vector<std::string> items(const KTRComboBox& box) { return box.itemTitles(); }

using ScanWorkspaceOptionsTest = ScanWorkspaceTest;

// Each mode gets a controller of its own, with the setting stored before waking, because the
// options are built then. A3 mode adds the A3 radio and the papers Legal and B4; the checks below
// the paper list are the same for both.
TEST_F(ScanWorkspaceOptionsTest, TheOptionsWithAndWithoutA3Mode) {
  struct Case {
    bool a3;
    std::vector<long> areaTags;
    std::vector<std::string> areaTitles;
    // The A4 radio's x position: the A3 radio placed before it moves it by 205 - 111 = 94.
    double a4x;
    std::vector<std::string> papers;
    // The area codes of the papers, index for index: with A3 mode the paper at index 3 is B4 and
    // its code is 7. The two lists must stay in step, as the code is found through the position of
    // the paper.
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {false, {0, 4, 1, -1}, {"Auto size", "A4", "Custom scan area", "Other paper size"}, 111,
       {"Letter", "A5", "B5"}, {2, 6, 8}},
      {true, {0, 5, 4, 1, -1}, {"Auto size", "A3", "A4", "Custom scan area", "Other paper size"}, 205,
       {"Letter", "Legal", "A5", "B4", "B5"}, {2, 3, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a3 ? "A3 mode" : "no A3 mode");
    setSetting({"ScanUtility", "ShowA3ScanArea"}, c.a3);
    KTRScanUtilityTabViewController& scan = wake();
    EXPECT_EQ(tags(scan.scanAreaItems()), c.areaTags);
    EXPECT_EQ(titles(scan.scanAreaItems()), c.areaTitles);
    EXPECT_EQ(scan.scanAreaItems().back()->title(), "Other paper size");
    // Tag 1 is the "Custom scan area" radio of the same group.
    EXPECT_EQ(scan.selectScanAreaButton()->tag(), 1);
    const auto a4 = scan.getScanAreaBtn(4);
    ASSERT_TRUE(a4);
    EXPECT_EQ(a4->frame(), NSMakeRect(c.a4x, 468, 270, 32));
    EXPECT_EQ(items(*scan.paperSizeCombobox()), c.papers);
    EXPECT_EQ(scan.paperSizeItems(), c.codes);
    EXPECT_EQ(scan.paperSizeCombobox()->indexOfSelectedItem(), 0);
    EXPECT_EQ(scan.paperSizeCombobox()->frame(), NSMakeRect(141, 357, 260, 32));

    // A resolution radio's tag is its dpi value, with -1 for Custom.
    EXPECT_EQ(tags(scan.resolutionItems()), (std::vector<long>{200, 300, 600, -1}));
    EXPECT_EQ(tags(scan.scanColorItems()), (std::vector<long>{1, 2}));
    EXPECT_EQ(items(*scan.bitCombobox()), (std::vector<std::string>{"24-Bit", "48-Bit"}));
    // Hidden: the depth list, the profile list, the one-click check box and its note.
    EXPECT_TRUE(scan.bitCombobox()->isHidden());
    EXPECT_TRUE(scan.iccCombobox()->isHidden());
    EXPECT_TRUE(scan.oneClickCompletionCheck()->isHidden());
    EXPECT_TRUE(scan.oneClickCompletionLabel()->isHidden());
    EXPECT_FALSE(scan.autoRotateCheck()->isHidden());
    EXPECT_EQ(scan.scanButton()->frame(), NSMakeRect(57, 48, 90, 35));
    EXPECT_EQ(scan.filesOpenButton()->frame(), NSMakeRect(185, 48, 200, 35));
    EXPECT_EQ(scan.iccCheck()->frame().origin, NSMakePoint(30, 183));
    EXPECT_EQ(scan.autoRotateCheck()->frame().origin, NSMakePoint(220, 183));
    // The note sits under the one-click check box, both lines of it.
    const NSRect check = scan.oneClickCompletionCheck()->frame();
    EXPECT_EQ(check.origin, NSMakePoint(30, 111));
    EXPECT_EQ(scan.oneClickCompletionLabel()->frame().origin, NSMakePoint(30, 59));
    // Only a lower limit, since the exact height of the text depends on the font.
    EXPECT_GT(scan.oneClickCompletionLabel()->frame().size.height, 40);

    // Built in a 1122 x 600 view with the scan-job panel closed.
    EXPECT_EQ(scan.positiveModeView()->frame(), NSMakeRect(0, 0, 1122, 600));
    EXPECT_EQ(scan.positiveModeView()->backgroundImage()->name(), "ScanOptionBg.png");
    // The place the options are built at. The first size change moves them to 1122 - 429 = 693, so
    // this 673 holds only for a view that has not been resized since waking.
    EXPECT_EQ(scan.scanOptionView()->frame(), NSMakeRect(673, 40, 429, 560));
    EXPECT_EQ(scan.cropUtilityView()->frame(), NSMakeRect(15, 83, 592, 502));
    EXPECT_EQ(scan.showProfileViewButton()->frame(), NSMakeRect(1082, 10, 34, 34));
    // Both buttons take their pictures from one image: in the row at 102 the show button uses the
    // part at x = 34 and the hide button the part at x = 0.
    EXPECT_EQ(scan.showProfileViewButton()->enableImageRect(), NSMakeRect(34, 102, 34, 34));
    EXPECT_EQ(scan.hideProfileViewButton()->enableImageRect(), NSMakeRect(0, 102, 34, 34));
    EXPECT_EQ(scan.hideProfileViewButton()->hoverImageRect(), NSMakeRect(0, 0, 34, 34));
    EXPECT_EQ(scan.buttonListLabel()->frame(), NSMakeRect(936, 10, 140, 34));
    // There is one mode view behind all three accessors, so a change made through one of them
    // shows in the others.
    EXPECT_EQ(scan.negativeModeView(), scan.positiveModeView());
    EXPECT_EQ(scan.customModeView(), scan.positiveModeView());

    // The default profile shown: automatic size, 300 dpi, colour, auto rotate.
    EXPECT_EQ(onTitles(scan.scanAreaItems()), (std::vector<std::string>{"Auto size"}));
    EXPECT_EQ(onTitles(scan.resolutionItems()), (std::vector<std::string>{"300"}));
    EXPECT_EQ(onTitles(scan.scanColorItems()), (std::vector<std::string>{"Color"}));
    EXPECT_EQ(scan.autoRotateCheck()->state(), NSControlStateValueOn);
    EXPECT_EQ(scan.customDpiTextField()->stringValue(), "300");
    EXPECT_FALSE(scan.showProfileViewButton()->isHidden());
    EXPECT_TRUE(scan.hideProfileViewButton()->isHidden());
  }
}

// getScanAreaBtn does more than look up. For a code of the paper list it also selects that paper
// and returns the "Other paper size" radio. Without A3 mode the codes are 2, 6 and 8, so code 8
// selects index 2. Code 7 is missing there, so it gives no control and leaves the list alone.
TEST_F(ScanWorkspaceOptionsTest, LookUpsFromAStoredValueToItsControl) {
  struct Case {
    bool a3;
    int32_t code;
    std::optional<std::string> control;   // none: no control
    long paperAfter;                      // the paper list starts on item 1
  };
  const Case cases[] = {
      {true, 7, "Other paper size", 3},   // B4 is the fourth paper
      {false, 7, std::nullopt, 1},
      {true, 5, "A3", 1},
      {false, 5, std::nullopt, 1},
      {false, 0, "Auto size", 1},
      {false, 1, "Custom scan area", 1},
      {false, 4, "A4", 1},
      {false, 2, "Other paper size", 0},
      {false, 8, "Other paper size", 2},
      {true, 3, "Other paper size", 1},
      {false, 3, std::nullopt, 1},
      {false, -1, std::nullopt, 1},
      {false, 9, std::nullopt, 1},
  };
  for (bool a3 : {false, true}) {
    setSetting({"ScanUtility", "ShowA3ScanArea"}, a3);
    KTRScanUtilityTabViewController& scan = wake();
    for (const Case& c : cases) {
      // The radios and papers depend on the mode this controller was woken with, so the rows of
      // the other mode are passed over.
      if (c.a3 != a3) continue;
      SCOPED_TRACE(std::string(a3 ? "A3 mode, code " : "code ") + std::to_string(c.code));
      // Put back before every look-up, because the one before may have moved the selection. Code 3
      // in A3 mode is Legal, which is index 1 itself, so there the selection looks unchanged.
      scan.paperSizeCombobox()->selectItemAtIndex(1);
      const auto control = scan.getScanAreaBtn(c.code);
      // A missing control is turned into nullopt first, so its title is never read through a null
      // pointer.
      EXPECT_EQ(control ? std::optional<std::string>(control->title()) : std::nullopt, c.control);
      EXPECT_EQ(scan.paperSizeCombobox()->indexOfSelectedItem(), c.paperAfter);
    }
    // Unlike the area look-up, this one has a fallback: 1200 and 0 have no radio of their own and
    // get "Custom", not null.
    const std::pair<int64_t, std::string> resolutions[] = {
        {200, "200"}, {300, "300"}, {600, "600"}, {-1, "Custom"}, {1200, "Custom"}, {0, "Custom"}};
    for (const auto& [dpi, title] : resolutions) {
      SCOPED_TRACE(dpi);
      ASSERT_TRUE(scan.getResolutionBtn(dpi));
      EXPECT_EQ(scan.getResolutionBtn(dpi)->title(), title);
    }
  }
}

// A single controller reads all the profiles one after another, so the controls left by one row
// are the starting state of the next. The rows cannot be reordered freely.
TEST_F(ScanWorkspaceOptionsTest, TheControlsShowEveryReadingOfTheProfile) {
  KTRScanUtilityTabViewController& scan = wake();
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, PropertyList>> profile;
    std::vector<std::string> area, resolution, color;
    // What the scan will use: a stored 1200 becomes -1, which points to the custom value, here
    // 450, and not to 1200.
    int64_t scanResolution;
    std::string field;
    // The index in the depth list: 0 is "24-Bit" and 1 is "48-Bit".
    long depthItem;
    bool autoRotate, continuous, oneClick;
  };
  // The third row switches auto rotate off, which the first A4 row needs; that row leaves it on,
  // which the second A4 row needs. The last row names no radio, so the "Other paper size" it
  // expects is left over from the B5 row before it.
  const Case cases[] = {
      {"1200 dpi shows as Custom and the scan uses the typed value",
       {{"Resolution", 1200}, {"Resolution_Custom", 450}},
       {"Auto size"}, {"Custom"}, {"Color"}, -1, "450", 0, true, false, false},
      {"a stored depth of 16 selects the second item",
       {{"Bit", 16}, {"Color", 2}},
       {"Auto size"}, {"300"}, {"Gray"}, 300, "300", 1, true, false, false},
      {"continuous scanning and one-click completion both on",
       {{"ApplyContinuousScan", true}, {"ApplyOneClickCompletion", true}, {"ApplyAutoRotate", false}},
       {"Auto size"}, {"300"}, {"Color"}, 300, "300", 0, false, true, true},
      // The check boxes are set after the scan area: A4 with auto rotate read while the check
      // box is off leaves it disabled but on; read again while it is on, it goes off.
      {"A4 with auto rotate, the check box off before",
       {{"ScanArea", 4}, {"ApplyAutoRotate", true}},
       {"A4"}, {"300"}, {"Color"}, 300, "300", 0, true, false, false},
      {"A4 with auto rotate, the check box on before",
       {{"ScanArea", 4}, {"ApplyAutoRotate", true}},
       {"A4"}, {"300"}, {"Color"}, 300, "300", 0, false, false, false},
      {"a paper of the list: Other paper size with B5",
       {{"ScanArea", 8}, {"Resolution", 600}},
       {"Other paper size"}, {"600"}, {"Color"}, 600, "300", 0, true, false, false},
      {"a code without a control leaves the radios as they were",
       {{"ScanArea", 7}},
       {"Other paper size"}, {"300"}, {"Color"}, 300, "300", 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys that a row leaves out read as their defaults. The second row names no custom
    // resolution, so its field shows 300 again and not the 450 of the first row.
    setCurrentProfile(c.profile);
    scan.readScanSettingsForDefault(false);
    EXPECT_EQ(onTitles(scan.scanAreaItems()), c.area);
    EXPECT_EQ(onTitles(scan.resolutionItems()), c.resolution);
    EXPECT_EQ(onTitles(scan.scanColorItems()), c.color);
    EXPECT_EQ(scan.scanResolution(), c.scanResolution);
    EXPECT_EQ(scan.customDpiTextField()->stringValue(), c.field);
    EXPECT_EQ(scan.bitCombobox()->indexOfSelectedItem(), c.depthItem);
    EXPECT_EQ(scan.autoRotateCheck()->state() == NSControlStateValueOn, c.autoRotate);
    // The check box and the value used for scanning have to agree, also where the A4 rows change
    // the state.
    EXPECT_EQ(scan.isApplyAutoRotate(), c.autoRotate);
    EXPECT_EQ(scan.continuousScanButton()->state() == NSControlStateValueOn, c.continuous);
    EXPECT_EQ(scan.oneClickCompletionCheck()->state() == NSControlStateValueOn, c.oneClick);
    // Auto rotate can be changed only with the automatic size; with the other areas in the table
    // the check box is disabled, whatever its state.
    EXPECT_EQ(scan.autoRotateCheck()->isEnabled(), c.area == std::vector<std::string>{"Auto size"});
  }
  // Code 7 is B4, which has no control without A3 mode. The stored code is still taken over, while
  // the paper list goes on showing B5 from the row before, so the two differ here.
  EXPECT_EQ(scan.scanArea(), 7) << "the code stays in force";
  EXPECT_EQ(scan.paperSizeCombobox()->titleOfSelectedItem(), "B5");
}

// Each row is typed as a user's edit. An accepted edit stays in the field and updates the custom
// resolution; a refused one beeps once and leaves both the text and the number as they were.
TEST_F(ScanWorkspaceOptionsTest, TheResolutionFieldTakesOnlyDigitsAndBeepsAtAnythingElse) {
  KTRScanUtilityTabViewController& scan = wake();
  auto field = scan.customDpiTextField();
  ASSERT_TRUE(field);
  EXPECT_TRUE(std::dynamic_pointer_cast<OnlyUIntegerValueFormatter>(field->formatter()));
  struct Case {
    std::string typed;
    bool accepted;
    std::optional<int64_t> custom;   // the stored custom value after an accepted edit
  };
  // Blanks, tabs and line ends around the digits are accepted and stay in the field, while the
  // stored number leaves them out: " 42 " gives 42. Empty text counts as 0, but blanks alone are
  // refused, as are signs, points and blanks between digits. The long row of nines does not fit
  // into 64 bits; its text is accepted, and the stored number is not checked.
  const Case cases[] = {
      {"3000", true, 3000},        // the limits apply only when a scan starts
      {"30a", false, {}},
      {"", true, 0},
      {" 42 ", true, 42},
      {"\t7\n", true, 7},
      {"0600", true, 600},
      {"99999999999999999999999", true, {}},
      {"-5", false, {}},
      {"+5", false, {}},
      {"1.5", false, {}},
      {"1 2", false, {}},
      {"   ", false, {}},
      {"abc", false, {}},
  };
  // The field is usable with the Custom resolution.
  scan.getResolutionBtn(-1)->performClick();
  ASSERT_TRUE(field->isEnabled());
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.typed + "\"");
    // Both the text and the number start at 300 in each row, so a value accepted earlier cannot
    // pass for the result of this one.
    field->setStringValue("300");
    scan.setScanResolution_Custom(300);
    // The count runs on over the whole test, so each row compares with its own starting value.
    const int beeps = modal.beeps();
    EXPECT_EQ(field->userTypedText(c.typed), c.accepted);
    EXPECT_EQ(field->stringValue(), c.accepted ? c.typed : "300");
    EXPECT_EQ(modal.beeps(), beeps + (c.accepted ? 0 : 1));
    if (!c.accepted) EXPECT_EQ(scan.scanResolution_Custom(), 300);
    if (c.custom) EXPECT_EQ(scan.scanResolution_Custom(), *c.custom);
  }
  // The program's own text is not checked and beeps nothing.
  const int beeps = modal.beeps();
  // The value is set directly and updateUIControllers() then writes it into the field, a way that
  // does not go through a user's edit.
  scan.setScanResolution_Custom(75);
  scan.updateUIControllers();
  EXPECT_EQ(field->stringValue(), "75");
  EXPECT_EQ(modal.beeps(), beeps);
}

// Only an entry that reads as 1 shows the caption, with a leading blank allowed; "2" and "yes" do
// not count as on. The text is set in every case, and only the visibility changes.
TEST_F(ScanWorkspaceOptionsTest, TheButtonSettingCaptionFollowsTheInfoPlistEntry) {
  struct Case {
    std::optional<std::string> entry;   // none: no entry
    bool shown;
  };
  const Case cases[] = {{"1", true}, {" 1", true}, {"0", false}, {"2", false}, {"yes", false}, {"", false},
                        {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry ? "\"" + *c.entry + "\"" : std::string("no entry"));
    PropertyList table = PropertyList::dictionary();
    table.setObjectForKey("Quillory", "CFBundleName");
    if (c.entry) table.setObjectForKey(*c.entry, "ShowButtonSettingDesc");
    // The table has to be in place before waking, since the caption's visibility is checked
    // straight afterwards with no further update.
    Localization::setTableForTesting("InfoPlist", table);
    KTRScanUtilityTabViewController& scan = wake();
    EXPECT_EQ(scan.buttonListLabel()->stringValue(), "Button Setting");
    EXPECT_EQ(!scan.buttonListLabel()->isHidden(), c.shown);
  }
  // The application's own table shows it.
  Localization::resetForTesting();
  EXPECT_FALSE(wake().buttonListLabel()->isHidden());
}

// Real profiles of the system's free profile collection, copied into a folder of their own.
class ColourProfileListTest : public ScanWorkspaceTest {
 protected:
  // The base class goes first because it provides the root folder used here. A failed ASSERT in
  // SetUp keeps the test body from running, so a missing system profile is reported here and not
  // as a wrong list later.
  void SetUp() override {
    ScanWorkspaceTest::SetUp();
    folder = root->file("profiles");
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(folder, true));
    const std::string system = "/usr/share/color/icc/";
    // Each copy has its purpose. sRGB.icc is copied under two names to give the same description
    // twice, LCMSLABI.ICM has its extension in capitals, FOGRA39L.ti3 is another kind of file, and
    // the copy of Gray.icc starts with a dot.
    const std::pair<const char*, const char*> copies[] = {
        {"sRGB.icc", "sRGB.icc"},        {"Gray.icc", "Gray.icc"},         {"ITULab.icc", "ITULab.icc"},
        {"sRGB.icc", "Scanner.icm"},     {"LCMSLABI.ICM", "LCMSLABI.ICM"}, {"FOGRA39L.ti3", "FOGRA39L.ti3"},
        {"Gray.icc", ".hidden.icc"},
    };
    for (const auto& [from, to] : copies) {
      ASSERT_TRUE(NSFileManager::isReadableFileAtPath(system + from)) << from << ": set up by scripts/setup.sh";
      ASSERT_TRUE(NSFileManager::copyItemAtPath(system + from, folder + "/" + to));
    }
    // The extension is right but the content is not a profile, so this file must be listed under
    // its own name and not be dropped.
    ASSERT_TRUE(NSFileManager::createFileAtPath(folder + "/broken.icc", "no profile"));
    // Set before any test wakes a controller, because the list is filled on waking.
    KTRImageUtility::sharedImageUtility().setColorProfileDirectoryForTesting(folder + "/");
  }
  std::string folder;
};

TEST_F(ColourProfileListTest, ListsTheFolderDescribedByEachProfileAndSelectsTheStoredFile) {
  setCurrentProfile({{"ICCFile", "Scanner.icm"}, {"ApplyICC", true}});
  KTRScanUtilityTabViewController& scan = wake();
  // In the folder's order; ".ICM" and ".ti3" files and hidden ones left out; a file without a
  // description shows its name; a description met again is told apart by its file's name.
  EXPECT_EQ(items(*scan.iccCombobox()),
            (std::vector<std::string>{"Gray", "ITULab", "sRGB", "broken.icc", "sRGB (sRGB.icc)"}));
  std::vector<std::string> files;
  // The URLs run parallel to the list's items, so an index in the list is also the index of its
  // file.
  for (const NSURL& url : scan.iccFileURLs()) {
    files.push_back(url.lastPathComponent());
    EXPECT_EQ(stringByDeletingLastPathComponent(url.path()), folder);
  }
  // Capitals come before small letters, which puts Scanner.icm ahead of sRGB.icc. Both hold the
  // same profile, so the first met keeps the plain "sRGB" and the second becomes "sRGB
  // (sRGB.icc)".
  EXPECT_EQ(files, (std::vector<std::string>{"Gray.icc", "ITULab.icc", "Scanner.icm", "broken.icc", "sRGB.icc"}));
  // The stored name Scanner.icm is matched with the files and not with the titles, none of which
  // contains it.
  EXPECT_EQ(scan.iccCombobox()->indexOfSelectedItem(), 2);
  EXPECT_EQ(scan.iccCheck()->state(), NSControlStateValueOn);
  EXPECT_TRUE(scan.isApplyICC());

  // The list's choice stores the file's name, not its description.
  scan.iccCombobox()->userSelectedItemAtIndex(4);
  EXPECT_EQ(scan.iccFile(), "sRGB.icc");

  // A stored file that is no longer there selects the first item and stays stored.
  setCurrentProfile({{"ICCFile", "Gone.icc"}});
  scan.readScanSettingsForDefault(false);
  // Index 0 is "Gray", which is only what the list shows: the stored name is not replaced by it,
  // so the profile is found again if the file comes back.
  EXPECT_EQ(scan.iccCombobox()->indexOfSelectedItem(), 0);
  EXPECT_EQ(scan.iccFile(), "Gone.icc");
  EXPECT_EQ(scan.iccCheck()->state(), NSControlStateValueOff);
}

// Replaces the folder chosen in SetUp before waking. With no items there is nothing to select, so
// the index is -1 and not the 0 that a missing file gives in a filled list.
TEST_F(ColourProfileListTest, AMissingFolderGivesAnEmptyList) {
  KTRImageUtility::sharedImageUtility().setColorProfileDirectoryForTesting(root->file("none/"));
  KTRScanUtilityTabViewController& scan = wake();
  EXPECT_EQ(scan.iccCombobox()->numberOfItems(), 0);
  EXPECT_TRUE(scan.iccFileURLs().empty());
  EXPECT_EQ(scan.iccCombobox()->indexOfSelectedItem(), -1);
}

}  // namespace
