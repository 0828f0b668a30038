// The Save options page as it is built: every control's frame, kind, tag and order, the
// destination row's slots, the relayout when the workspace view changes size, and the custom
// name cleaned as it is typed or pasted.
#include <string>
#include <vector>

#include "AppKit/NSFont.h"
#include "AppKit/NSTextField.h"
#include "Foundation/PropertyList.h"
#include "SaveWorkspaceTestSupport.h"

namespace {

using SavePageTest = SaveWorkspaceTest;

// What a view looks like to these tests, which is narrower than its class. Other means a known
// class with the wrong look and View means none of the known classes; no expected row uses either,
// so both always show up as a mismatch.
enum class Kind { Caption, Label, Radio, CheckBox, PushButton, ImageButton, Field, ComboBox, View, Other };

// Gives words for the kinds so that comparing two of these strings prints "radio" against "other"
// on failure rather than two enumerator values.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Caption: return "caption";
    case Kind::Label: return "label";
    case Kind::Radio: return "radio";
    case Kind::CheckBox: return "check box";
    case Kind::PushButton: return "push button";
    case Kind::ImageButton: return "image button";
    case Kind::Field: return "field";
    case Kind::ComboBox: return "combo box";
    case Kind::View: return "view";
    case Kind::Other: return "other";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return "?";
}

// Tries one class after another and lets the first cast that fits decide, so a button never
// reaches the text tests. The look is part of the answer: expectControls has no separate check of
// fonts, colours or button types, and relies on a wrong one turning the kind into Other.
Kind kindOf(const NSView& view) {
  if (auto* button = dynamic_cast<const KTRButton*>(&view)) {
    switch (button->style()) {
      // A radio needs both the style and the button type; a button that is only drawn as one
      // counts as Other.
      case KTRButtonStyleRadio: return button->buttonType() == NSButtonTypeRadio ? Kind::Radio : Kind::Other;
      case KTRButtonStyleCheckBox: return Kind::CheckBox;
      case KTRButtonStyleCommand: return Kind::PushButton;
      case KTRButtonStyleImage:
      case KTRButtonStyleFlat:
        // Both sprite styles give the same kind here, so a table row cannot tell them apart. The
        // exact style of Back and the folder button is checked separately in the built-page test.
        return button->buttonType() == NSButtonTypeMomentaryPushIn && button->imagePosition() == NSImageOnly
                   ? Kind::ImageButton
                   : Kind::Other;
      default: return Kind::Other;
    }
  }
  if (dynamic_cast<const KTRTextField*>(&view)) return Kind::Field;
  if (auto* label = dynamic_cast<const KTRLabel*>(&view)) {
    // The page's text is 18 point in one opaque grey, level 107 of 255. Weight alone then
    // separates a bold caption from a plain label; a different colour or size makes the view
    // Other.
    const bool grey = label->textColor() == NSColor::colorWithDeviceWhite(107.0f / 255.0f, 1);
    if (!grey || label->font().pointSize() != 18) return Kind::Other;
    return label->font().isBold() ? Kind::Caption : Kind::Label;
  }
  if (dynamic_cast<const KTRComboBox*>(&view)) return Kind::ComboBox;
  return Kind::View;
}

// Views that are neither buttons nor labels give an empty string, which is why the field and combo
// box rows carry an empty title.
std::string titleOf(const NSView& view) {
  if (auto* button = dynamic_cast<const KTRButton*>(&view)) return button->title();
  if (auto* label = dynamic_cast<const KTRLabel*>(&view)) return label->stringValue();
  return "";
}

// A control as the page's tables give it. Controls sized to fit give only their origin.
struct Control {
  Kind kind;
  std::string title;
  NSRect frame;
  // When true, the width and height in frame are ignored and the tables write them as 0. The
  // members from here on have defaults, so a row lists them only as far as it needs to: to reach
  // hidden it must also spell out this one and the tag, as the "Application" row does.
  bool originOnly = false;
  long tag = -1;       // -1: not checked
  bool hidden = false;
};

constexpr double kRow = 137;  // the second destination row

// The options view's controls in the order they are added, for the flags given.
std::vector<Control> optionControls(double dropboxX, double printerX, double emailX, bool googleShown,
                                    bool dropboxShown) {
  // The position in this list is part of the contract. expectControls takes row 3 as the name
  // field, and the built-page test finds controls by index up to 27, so an inserted row shifts
  // both. Hidden controls keep their rows, which keeps the count at 28 whatever the flags. Order
  // also decides what lies in front where frames overlap: the name field starts at x 147, inside
  // the "Custom" radio's 36 to 306, and is added after it.
  return {
      {Kind::Caption, "File Name", NSMakeRect(0, 499, 0, 0), true},
      {Kind::Radio, "Custom", NSMakeRect(36, 465, 270, 32), false, 0},
      {Kind::Radio, "Date & Time", NSMakeRect(36, 427, 470, 32), false, 1},
      {Kind::Field, "", NSMakeRect(147, 465, 270, 32)},
      {Kind::Label, "-0001", NSMakeRect(421, 0, 0, 0), true},  // y: centred on the name field
      {Kind::Caption, "File format", NSMakeRect(0, 383, 0, 0), true},
      {Kind::Radio, "BMP", NSMakeRect(36, 349, 270, 32), false, 3},
      {Kind::Radio, "JPEG", NSMakeRect(127, 349, 270, 32), false, 0},
      {Kind::Radio, "TIFF", NSMakeRect(218, 349, 270, 32), false, 1},
      {Kind::Radio, "PNG", NSMakeRect(309, 349, 270, 32), false, 2},
      {Kind::Radio, "PDF", NSMakeRect(36, 311, 270, 32), false, 4},
      {Kind::Radio, "Multi-Page PDF", NSMakeRect(127, 311, 270, 32), false, 6},
      {Kind::Radio, "Searchable PDF", NSMakeRect(36, 273, 270, 32), false, 5},
      {Kind::Radio, "Searchable Multi-Page PDF", NSMakeRect(218, 273, 270, 32), false, 10},
      {Kind::Caption, "Save Path", NSMakeRect(0, 221, 0, 0), true},
      {Kind::Radio, "", NSMakeRect(36, 182, 270, 32), false, 0},
      {Kind::Radio, "Google", NSMakeRect(36, kRow, 270, 32), false, 1, !googleShown},
      {Kind::Radio, "DropBox", NSMakeRect(dropboxX, kRow, 270, 32), false, 2, !dropboxShown},
      {Kind::Radio, "Printer", NSMakeRect(printerX, kRow, 270, 32), false, 3},
      {Kind::Radio, "Email", NSMakeRect(emailX, kRow, 270, 32), false, 4},
      {Kind::ComboBox, "", NSMakeRect(69, 181, 480, 32)},
      {Kind::ImageButton, "", NSMakeRect(555, 181, 40, 32)},
      {Kind::CheckBox, "Export to 3rd party image editing software", NSMakeRect(127, 147, 0, 0), true, -1, true},
      {Kind::ComboBox, "", NSMakeRect(280, 75, 194, 32), false, -1, true},
      {Kind::Caption, "Application", NSMakeRect(160, 80, 0, 0), true, -1, true},
      {Kind::PushButton, "Modify", NSMakeRect(497, 73, 90, 35), false, -1, true},
      {Kind::CheckBox, "Save this flow", NSMakeRect(36, 23, 0, 0), true},
      {Kind::PushButton, "Save & Open save folder", NSMakeRect(220, 16, 240, 32)},
  };
}

// Compares the direct subviews with the rows pairwise, by position. A fatal assertion in here
// leaves only this helper, so the calling test carries on after it.
void expectControls(const NSView& parent, const std::vector<Control>& expected) {
  const auto views = parent.subviews();
  // Fatal because the loop indexes the views by the number of expected rows and would run past the
  // end of a shorter list.
  ASSERT_EQ(views.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Control& c = expected[i];
    const NSView& view = *views[i];
    SCOPED_TRACE(testing::Message() << "control " << i << " (" << kindName(c.kind) << " \"" << c.title << "\")");
    EXPECT_STREQ(kindName(kindOf(view)), kindName(c.kind));
    EXPECT_EQ(titleOf(view), c.title);
    const NSRect frame = view.frame();
    if (c.originOnly) {
      EXPECT_EQ(frame.origin.x, c.frame.origin.x);
      if (c.title == "-0001") {
        // The label's height comes from its font, so its y is worked out from the actual frames.
        // With the field at y 465 and 32 high, a label 22 high would belong at 465 + (32 - 22) / 2
        // = 470. The 0 in its row is not used.
        const NSRect field = views[3]->frame();
        EXPECT_EQ(frame.origin.y, field.origin.y + (field.size.height - frame.size.height) / 2);
      } else {
        EXPECT_EQ(frame.origin.y, c.frame.origin.y);
      }
      // The fitted width depends on the font's measurements, so the test asks only that the
      // control was sized at all.
      EXPECT_GT(frame.size.width, 0) << "sized to fit";
    } else {
      EXPECT_EQ(frame, c.frame);
    }
    if (c.tag >= 0) { EXPECT_EQ(view.tag(), c.tag); }
    EXPECT_EQ(view.isHidden(), c.hidden);
  }
}

// Reduces a list of buttons to its tags, so that one comparison checks both its length and its
// order.
std::vector<long> tags(const std::vector<std::shared_ptr<KTRButton>>& items) {
  std::vector<long> t;
  for (const auto& item : items) t.push_back(item->tag());
  return t;
}

// A settings file with the two "SaveUtility" flags (none: the key is left out).
PropertyList destinationFlags(int google, int dropbox) {
  // Each argument has three states: 1 stores true, 0 stores false and a negative value leaves the
  // key out, so that a missing flag can be tested apart from a false one.
  PropertyList root = PropertyList::dictionary();
  PropertyList& saveUtility = root.mutableDictionaryForKey("SaveUtility");
  if (google >= 0) saveUtility.setObjectForKey(google == 1, "ShowSaveToGoogle");
  if (dropbox >= 0) saveUtility.setObjectForKey(dropbox == 1, "ShowSaveToDropbox");
  return root;
}

// Checks the page straight after setupSaveView, with no settings sync and no frame change. Back's
// y of 548 belongs to that moment; after a frame change the relayout test expects it 54 below the
// top edge instead.
TEST_F(SavePageTest, TheBuiltPageHoldsEveryControlInItsFrameKindTagAndOrder) {
  KTRSaveUtilityTabViewController save(NSMakeRect(0, 0, 1122, 670));
  save.setupSaveView();
  const NSRect view = save.view()->bounds();

  // The page: Back, the untitled label, the options view hanging from the top.
  EXPECT_EQ(save.saveUtilityView->frame(), view);
  ASSERT_TRUE(save.saveUtilityView->backgroundImage()) << "ScanOptionBg";
  const auto page = save.saveUtilityView->subviews();
  // Fatal because the three entries are indexed below.
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0], save.backButton);
  EXPECT_STREQ(kindName(kindOf(*page[1])), "label");
  EXPECT_EQ(page[1]->frame().origin, NSMakePoint(25, 18));
  EXPECT_EQ(page[2], save.saveOptionView);
  // Centred and then moved 40 to the left: (1122 - 600) / 2 - 40 = 221. Its top meets the page's
  // top: 670 - 550 = 120.
  EXPECT_EQ(save.saveOptionView->frame(), NSMakeRect(221, 120, 600, 550));

  // Back and the folder button: sprite buttons with their four looks stacked.
  struct Sprite {
    const char* name;
    KTRButton* button;
    long style;
    NSRect frame;
  };
  for (const Sprite& s : {Sprite{"Back", save.backButton.get(), KTRButtonStyleImage, NSMakeRect(42, 548, 81, 32)},
                          Sprite{"folder", save.savePathButton.get(), KTRButtonStyleFlat, NSMakeRect(555, 181, 40, 32)}}) {
    SCOPED_TRACE(s.name);
    const double w = s.frame.size.width;
    EXPECT_EQ(s.button->style(), s.style);
    EXPECT_EQ(s.button->frame(), s.frame);
    EXPECT_EQ(s.button->buttonType(), NSButtonTypeMomentaryPushIn);
    EXPECT_EQ(s.button->imagePosition(), NSImageOnly);
    ASSERT_TRUE(s.button->image());
    // Four looks of 32 make the height of 128. The rectangles below start at 96, 32, 64 and 0, so
    // they cover the image without a gap or an overlap.
    EXPECT_EQ(s.button->image()->size(), NSMakeSize(w, 128));
    EXPECT_EQ(s.button->enableImageRect(), NSMakeRect(0, 96, w, 32));
    EXPECT_EQ(s.button->disableImageRect(), NSMakeRect(0, 32, w, 32));
    EXPECT_EQ(s.button->alternateImageRect(), NSMakeRect(0, 64, w, 32));
    EXPECT_EQ(s.button->hoverImageRect(), NSMakeRect(0, 0, w, 32));
  }
  EXPECT_EQ(save.backButton->title(), "Back");
  EXPECT_EQ(save.backButton->font(), NSFont::systemFontOfSize(18));
  EXPECT_EQ(save.backButton->titleColor(), NSColor::whiteColor());

  // No flags in the settings: Google and DropBox hidden, Printer and Email take the first slots.
  expectControls(*save.saveOptionView, optionControls(36, 36, 149, false, false));

  // The item lists, in their orders.
  EXPECT_EQ(tags(save.fileNameItems), (std::vector<long>{0, 1}));
  EXPECT_EQ(save.fileNameItems[1], save.dateTimeItem);
  // A tag is the format's number, not its place in the list: the first item, BMP, has tag 3, and
  // TIFF at index 2 has tag 1.
  EXPECT_EQ(tags(save.saveFormatItems), (std::vector<long>{3, 0, 1, 2, 4, 6, 5, 10}));
  EXPECT_EQ(tags(save.savePathItems), (std::vector<long>{0, 1, 2, 3, 4}));
  const auto options = save.saveOptionView->subviews();
  // The table proved how each view looks; these lines prove that the controller's members point to
  // those same objects and not to lookalikes.
  EXPECT_EQ(options[1], save.fileNameItems[0]);
  EXPECT_EQ(options[3], save.fileNameTextfield);
  EXPECT_EQ(options[6], save.saveFormatItems[0]);
  EXPECT_EQ(options[15], save.savePathItems[0]);
  EXPECT_EQ(options[20], save.savePathCombobox);
  EXPECT_EQ(options[21], save.savePathButton);
  EXPECT_EQ(options[22], save.exportImageCheck);
  EXPECT_EQ(options[23], save.appCombobox);
  EXPECT_EQ(options[24], save.appLabel);
  EXPECT_EQ(options[25], save.modifyAppButton);
  EXPECT_EQ(options[26], save.saveFlowCheck);
  EXPECT_EQ(options[27], save.saveButton);

  // Before the first settings sync: nothing chosen, everything enabled.
  std::vector<std::shared_ptr<KTRButton>> radios = save.fileNameItems;
  radios.insert(radios.end(), save.saveFormatItems.begin(), save.saveFormatItems.end());
  radios.insert(radios.end(), save.savePathItems.begin(), save.savePathItems.end());
  for (const auto& radio : radios) {
    SCOPED_TRACE(radio->title());
    EXPECT_EQ(radio->state(), NSControlStateValueOff);
    EXPECT_TRUE(radio->isEnabled());
  }
  EXPECT_EQ(save.fileNameTextfield->stringValue(), "");
  EXPECT_TRUE(save.fileNameTextfield->isEditable());
  EXPECT_EQ(save.savePathCombobox->numberOfItems(), 0);
  EXPECT_EQ(save.appCombobox->itemTitles(), (std::vector<std::string>{""}));
  EXPECT_EQ(save.appCombobox->indexOfSelectedItem(), 0);
  EXPECT_EQ(save.exportImageCheck->state(), NSControlStateValueOff);
  EXPECT_EQ(save.saveFlowCheck->state(), NSControlStateValueOff);
  // The list's type is spelled out because the pointers are of different control classes and no
  // common element type could be deduced from them.
  for (NSControl* control : std::initializer_list<NSControl*>{save.savePathCombobox.get(), save.savePathButton.get(),
                                                               save.exportImageCheck.get(), save.appCombobox.get(),
                                                               save.modifyAppButton.get(), save.saveButton.get()})
    EXPECT_TRUE(control->isEnabled());
}

TEST_F(SavePageTest, GoogleAndDropBoxShowByTheirFlagsAndTheSecondRowTakesTheNextSlots) {
  struct Case {
    const char* name;
    int google, dropbox;  // -1: no key
    bool unreadable;
    double dropboxX, printerX, emailX;
  };
  // The second row's slots are 113 apart: 36, 149, 262 and 375. Visible destinations fill them in
  // the order Google, DropBox, Printer, Email, so with both flags on Email lands at 375. A hidden
  // DropBox is still checked and shares its x with Printer: 36 without Google, 149 with it.
  const Case cases[] = {
      {"neither", 0, 0, false, 36, 36, 149},
      {"only DropBox", 0, 1, false, 36, 36, 149 + 0},  // DropBox 36, Printer 149, Email 262 below
      {"only Google", 1, 0, false, 149, 149, 262},
      {"both", 1, 1, false, 149, 262, 375},
      {"no keys", -1, -1, false, 36, 36, 149},
      {"a settings file that cannot be read", 1, 1, true, 36, 36, 149},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text breaks off inside a key, so it cannot be parsed. The file is written before the
    // controller is built because the layout expected below follows from its content.
    if (c.unreadable) writeBytes(settingsPath(), "<?xml version=\"1.0\"?><plist><dict><key>");
    else writePlist(settingsPath(), destinationFlags(c.google, c.dropbox));
    KTRSaveUtilityTabViewController save(NSMakeRect(0, 0, 1122, 614));
    save.setupSaveView();
    // The unreadable case has both flags at 1 in its row, yet neither destination may show: it
    // must look the same as a file without the keys.
    const bool googleShown = c.google == 1 && !c.unreadable;
    const bool dropboxShown = c.dropbox == 1 && !c.unreadable;
    // DropBox alone takes the slot at 36, which moves Printer to 149 and Email to 262; these
    // replace that row's values.
    double printerX = c.printerX, emailX = c.emailX;
    if (std::string(c.name) == "only DropBox") printerX = 149, emailX = 262;
    expectControls(*save.saveOptionView, optionControls(c.dropboxX, printerX, emailX, googleShown, dropboxShown));
  }
}

TEST_F(SavePageTest, AFrameChangeRelaysThePageFromItsTopEdge) {
  KTRSaveUtilityTabViewController& save = wake();
  const NSRect field = save.fileNameTextfield->frame();
  // Wider and taller: the options view goes to (1200 - 600) / 2 - 40 = 260 and 700 - 550 = 150,
  // and Back to 700 - 54 = 646.
  save.view()->setFrame(NSMakeRect(0, 0, 1200, 700));
  EXPECT_EQ(save.saveUtilityView->frame(), NSMakeRect(0, 0, 1200, 700));
  EXPECT_EQ(save.saveOptionView->frame(), NSMakeRect(260, 150, 600, 550));
  EXPECT_EQ(save.backButton->frame(), NSMakeRect(42, 646, 81, 32));
  EXPECT_EQ(save.fileNameTextfield->frame(), field) << "nothing inside the options view moves";
  // Smaller than the options: they still hang from the top edge.
  save.view()->setFrame(NSMakeRect(0, 0, 640, 500));
  // Negative origins are expected, so nothing is clamped to the page: (640 - 600) / 2 - 40 = -20
  // and 500 - 550 = -50.
  EXPECT_EQ(save.saveOptionView->frame(), NSMakeRect(-20, -50, 600, 550));
  EXPECT_EQ(save.backButton->frame().origin, NSMakePoint(42, 446));
}

TEST_F(SavePageTest, TheCustomNameIsCleanedAsItIsTypedOrPasted) {
  const std::string forty(40, 'a');
  // The limit of 40 counts UTF-16 units. After 39 letters this character would end at 41, so it
  // goes whole, and the "d" behind it goes too although it alone would fit. After 38 letters it
  // ends at exactly 40 and stays.
  const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, two UTF-16 units
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"a/b:c", "a/b:c", "abc"},
      {"the nine forbidden characters anywhere", "/x\\y:z?w*v|u\"t<s>", "xyzwvuts"},
      {"only forbidden characters", "<>:", ""},
      {"40 characters stay", forty, forty},
      {"a pasted name of 50 characters keeps its first 40", forty + "bbbbbbbbbb", forty},
      {"45 characters of which 6 are forbidden keep the other 39", "Summer/Holiday:Lake?Garda*Family|Trip\"2024ABC",
       "SummerHolidayLakeGardaFamilyTrip2024ABC"},
      {"a character outside the basic plane at the limit is dropped whole", std::string(39, 'c') + clef + "d",
       std::string(39, 'c')},
      {"one that fits at the limit stays", std::string(38, 'c') + clef + "d", std::string(38, 'c') + clef},
      {"accented letters count as one each", "Été à la mer", "Été à la mer"},
  };
  // Guards the table itself: the case is found by its index, and its text is plain ASCII, so bytes
  // equal characters. It shows that cleaning comes before cutting: 45 less 6 is 39, whereas
  // cutting to 40 first would leave only 34.
  ASSERT_EQ(cases[5].text.size(), 45u);
  ASSERT_EQ(cases[5].kept.size(), 39u);
  KTRSaveUtilityTabViewController& save = wake();
  save.morvaneWillMoveToSaveUtility(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"typed (text-change notification)", "the field's action"}) {
      SCOPED_TRACE(path);
      // Sets everything the handler must change to a wrong value first, so that a path that does
      // nothing cannot pass on what the previous round left.
      save.isSetFileNameByDate = true;
      save.fileName = save.fileName_Custom = "before";
      if (std::string(path) == "the field's action") {
        save.fileNameTextfield->setStringValue(c.text);
        // Sent by hand so that the controller's action handler runs on the text just set.
        save.fileNameTextfield->sendAction();
      } else {
        // Emptied first so that the typed text is the field's whole content.
        save.fileNameTextfield->setStringValue("");
        ASSERT_TRUE(save.fileNameTextfield->userTypedText(c.text));
      }
      EXPECT_EQ(save.fileNameTextfield->stringValue(), c.kept);
      EXPECT_EQ(save.fileName, c.kept);
      EXPECT_EQ(save.fileName_Custom, c.kept);
      EXPECT_FALSE(save.isSetFileNameByDate);
    }
  }
}

// Follows a typed name from the field through the controller's state into the saved profile,
// starting from a profile that names by date.
TEST_F(SavePageTest, TypingWhileNamingByDateNamesByTheTypedTextButLeavesTheRadios) {
  PropertyList current = PropertyList::dictionary();
  current.setObjectForKey(24, "Bit");
  current.setObjectForKey("", "FileName");  // naming by date
  writePlist(profilePath(), profileWithCurrent(current));
  KTRSaveUtilityTabViewController& save = wake();
  save.morvaneWillMoveToSaveUtility(nullptr);
  ASSERT_TRUE(save.isSetFileNameByDate);
  ASSERT_EQ(save.dateTimeItem->state(), NSControlStateValueOn);

  // A text change in any other field of the application changes nothing here.
  auto other = NSTextField::textFieldWithString("");
  // Raises a text change from a field the controller does not own; the slash in it would be
  // stripped if the controller took it for its own.
  other->userTypedText("Other/Name");
  EXPECT_TRUE(save.isSetFileNameByDate);
  EXPECT_EQ(save.fileName, kSaveNowText);
  // The field keeps showing a custom name while fileName holds the date text, so the two must be
  // checked apart.
  EXPECT_EQ(save.fileNameTextfield->stringValue(), "Document");

  save.fileNameTextfield->userTypedText("Lake:Garda");
  EXPECT_FALSE(save.isSetFileNameByDate);
  EXPECT_EQ(save.fileName, "LakeGarda");
  EXPECT_EQ(save.dateTimeItem->state(), NSControlStateValueOn) << "the radios are not touched";
  EXPECT_EQ(save.fileNameItems[0]->state(), NSControlStateValueOff);
  save.saveScanSettings();
  const PropertyList profile = readPlist(profilePath());
  // An empty FileName is what stands for naming by date in the file, so storing the typed text
  // here also records the switch away from it, even though the date radio is still on.
  EXPECT_EQ(profile.stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "LakeGarda");
  EXPECT_EQ(profile.stringAtKeyPath({"ScanUtility", "Current", "FileName_Custom"}), "LakeGarda");
}

}  // namespace
