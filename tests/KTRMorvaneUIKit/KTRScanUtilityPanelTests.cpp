// The shared scan-settings panel: what its buttons tell its two delegates, in which order, where
// the lent views sit, and what a person sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRScanUtilityPanel.h"
#include "support/ModalScript.h"
#include "support/ScreenFrame.h"
#include "support/Screenshot.h"

namespace {

using Log = std::vector<std::string>;

// Writes its calls with the prefix 1 into a log that the second delegate also writes to, so the
// order between the two can be read from one list. The answer field is what will-change returns,
// and over is the rectangle given back at will-show, empty unless a test sets it.
struct FirstDelegate : KTRScanUtilityPanelDelegate {
  Log* log = nullptr;
  bool answer = true;
  NSRect over = NSZeroRect;
  bool KTRScanUtilityPanelWillChangeSettings() override { log->push_back("1 willChange"); return answer; }
  void KTRScanUtilityPanelDidChangeSettings() override { log->push_back("1 didChange"); }
  void KTRScanUtilityPanelDidCancel() override { log->push_back("1 didCancel"); }
  void KTRScanUtilityPanelDidResetSettings() override { log->push_back("1 didReset"); }
  NSRect KTRScanUtilityPanelWillShow() override { log->push_back("1 willShow"); return over; }
};

// Lends its view when the panel is about to show and takes it back when it closes, as the Save
// workspace does.
struct SecondDelegate : KTRScanUtilityPanelDelegate2 {
  Log* log = nullptr;
  bool answer = true;
  std::shared_ptr<NSView> view;
  bool KTRScanUtilityPanelWillChangeSettings() override { log->push_back("2 willChange"); return answer; }
  void KTRScanUtilityPanelDidChangeSettings() override { log->push_back("2 didChange"); }
  void KTRScanUtilityPanelDidCancel() override { log->push_back("2 didCancel"); }
  void KTRScanUtilityPanelWillShow() override {
    log->push_back("2 willShow");
    // Runs inside showPanel, while the panel is getting ready. Tests that set no view skip the
    // call and leave the save section empty.
    if (view) KTRScanUtilityPanel::sharedScanUtilityPanel()->setSaveUtilityView(view);
  }
  void KTRScanUtilityPanelWillClose() override {
    log->push_back("2 willClose");
    // Null takes the view back. This runs at every close, also when no view was lent.
    KTRScanUtilityPanel::sharedScanUtilityPanel()->setSaveUtilityView(nullptr);
  }
};

class KTRScanUtilityPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    // Both delegates get the same log; with separate ones the order between them would be lost.
    first.log = &log;
    second.log = &log;
  }
  // The panel is shared by all the tests here, while the delegates and views belong to one test.
  // Whatever was set is taken out again, so the next test starts with none and no pointer to a
  // destroyed delegate stays behind.
  void TearDown() override {
    panel->setDelegate(nullptr);
    panel->setDelegate2(nullptr);
    panel->setScanUtilityView(nullptr);
    panel->setSaveUtilityView(nullptr);
  }
  std::shared_ptr<KTRScanUtilityPanel> panel = KTRScanUtilityPanel::sharedScanUtilityPanel();
  // A fixed screen makes the layout independent of the machine. The second rectangle leaves out a
  // strip 25 points high at the bottom, which gives 1080 - 25 = 1055 points of height.
  ScopedScreenFrame screen{NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 25, 1920, 1055)};
  Log log;
  FirstDelegate first;
  SecondDelegate second;
};

TEST_F(KTRScanUtilityPanelTest, ButtonsTellTheDelegatesInTheirOrder) {
  // One run of the panel: the buttons pressed in turn, which delegates are set, what each answers
  // to will-change, and then the complete log and the value showPanel has to return.
  struct Case {
    const char* name;
    std::vector<std::string> press;
    bool firstSet, secondSet, firstAnswer, secondAnswer;
    Log expected;
    long response;
  };
  // The second delegate comes first for will-show, did-change and did-cancel, but the first is
  // asked first at will-change. When the first says NO, the second is not asked, and the panel
  // stays open: the log goes from "1 willChange" straight to the "2 didCancel" of the Cancel
  // press. Reset is told to the first alone.
  const std::vector<Case> cases = {
      {"OK with both", {"OK"}, true, true, true, true,
       {"2 willShow", "1 willShow", "1 willChange", "2 willChange", "2 didChange", "1 didChange", "2 willClose"},
       NSModalResponseOK},
      {"the first says NO, then Cancel", {"OK", "Cancel"}, true, true, false, true,
       {"2 willShow", "1 willShow", "1 willChange", "2 didCancel", "1 didCancel", "2 willClose"},
       NSModalResponseCancel},
      {"the second says NO, then Cancel", {"OK", "Cancel"}, true, true, true, false,
       {"2 willShow", "1 willShow", "1 willChange", "2 willChange", "2 didCancel", "1 didCancel", "2 willClose"},
       NSModalResponseCancel},
      {"Cancel", {"Cancel"}, true, true, true, true,
       {"2 willShow", "1 willShow", "2 didCancel", "1 didCancel", "2 willClose"}, NSModalResponseCancel},
      {"Reset keeps it open", {"Reset", "OK"}, true, true, true, true,
       {"2 willShow", "1 willShow", "1 didReset", "1 willChange", "2 willChange", "2 didChange", "1 didChange",
        "2 willClose"},
       NSModalResponseOK},
      {"only the first", {"OK"}, true, false, true, true, {"1 willShow", "1 willChange", "1 didChange"},
       NSModalResponseOK},
      {"only the second", {"Cancel"}, false, true, true, true, {"2 willShow", "2 didCancel", "2 willClose"},
       NSModalResponseCancel},
      {"neither", {"OK"}, false, false, true, true, {}, NSModalResponseOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is compared whole, so entries of the row before would break the comparison.
    log.clear();
    first.answer = c.firstAnswer;
    second.answer = c.secondAnswer;
    // Both are set in every row, also to null, because the shared panel would otherwise keep the
    // delegates of the row before.
    panel->setDelegate(c.firstSet ? &first : nullptr);
    panel->setDelegate2(c.secondSet ? &second : nullptr);
    ModalScript script;
    // The presses are laid down before showPanel, which returns only when its modal run has ended.
    script.scanSettingsPanelPress(c.press);
    EXPECT_EQ(panel->showPanel(), c.response);
    EXPECT_EQ(log, c.expected);
    EXPECT_FALSE(panel->isRunning());
    EXPECT_FALSE(panel->isVisible());
    // One run even for the rows that press OK and then Cancel: a refused OK goes on in the same
    // run instead of starting another. The assertion also guards the index on the next line.
    ASSERT_EQ(script.runsOf(NSModalKind::Window).size(), 1u);
    EXPECT_EQ(script.runsOf(NSModalKind::Window)[0].title, panel->title());
  }
}

TEST_F(KTRScanUtilityPanelTest, ClosingItAnyOtherWayIsACancelAndTheSaveViewComesBack) {
  panel->setDelegate(&first);
  panel->setDelegate2(&second);
  second.view = std::make_shared<NSView>(NSMakeRect(0, 0, 200, 100));
  // The same log as pressing Cancel gives. Neither will-change nor did-change is in it, so the
  // delegates need no separate handling for the close box.
  const Log cancelled = {"2 willShow", "1 willShow", "2 didCancel", "1 didCancel", "2 willClose"};
  {
    SCOPED_TRACE("the close box");
    ModalScript script;
    script.scanSettingsPanelDuring([](KTRScanUtilityPanel& p) { p.performClose(); });
    EXPECT_EQ(panel->showPanel(), NSModalResponseCancel);
    EXPECT_EQ(log, cancelled);
  }
  log.clear();
  {
    SCOPED_TRACE("a run ended from outside");
    ModalScript script;
    // The run itself ends with the abort code, but the caller of showPanel still gets the cancel
    // code, and the delegates are told of a cancel.
    script.windowReturn(NSModalResponseAbort);
    EXPECT_EQ(panel->showPanel(), NSModalResponseCancel);
    EXPECT_EQ(log, cancelled);
  }
  // The second delegate took its view back at will-close, so the panel holds none and the view
  // hangs in no parent, ready to be used elsewhere.
  EXPECT_FALSE(panel->saveUtilityView());
  EXPECT_FALSE(second.view->superview());
}

// The scan options of the Scan workspace (429 x 560) and the Save workspace's options
// (600 x 550): stacked when the screen is tall enough, side by side on a 1080-point screen.
TEST_F(KTRScanUtilityPanelTest, SaveSectionSitsBelowTheScanOptionsOrBesideThemOnAShortScreen) {
  // Stacked, the two views need 560 + 550 = 1110 points before any buttons or margins. That fits
  // in the 1600 - 25 = 1575 points of the first round but not in the 1055 of the second.
  for (double screenHeight : {1600.0, 1080.0}) {
    SCOPED_TRACE(screenHeight);
    ScopedScreenFrame tall(NSMakeRect(0, 0, 1920, screenHeight), NSMakeRect(0, 25, 1920, screenHeight - 25));
    // Both views start away from the origin, to show that the panel moves a lent view to the
    // corner of its section and leaves its size alone.
    auto scanView = std::make_shared<NSView>(NSMakeRect(300, 40, 429, 560));
    second.view = std::make_shared<NSView>(NSMakeRect(260, 150, 600, 550));
    panel->setDelegate(&first);
    panel->setDelegate2(&second);
    panel->setScanUtilityView(scanView);
    ModalScript script;
    script.scanSettingsPanelDuring([&](KTRScanUtilityPanel& p) {
      auto save = second.view;
      ASSERT_EQ(save->superview(), p.saveSection()) << "lent at will-show, before the layout";
      EXPECT_EQ(save->frame(), NSMakeRect(0, 0, 600, 550));
      EXPECT_EQ(scanView->frame(), NSMakeRect(0, 0, 429, 560));
      // The views sit in different sections, so their own frames cannot be compared. Converting to
      // a null view gives both boxes in window coordinates.
      const NSRect scanBox = scanView->convertRectToView(scanView->bounds(), nullptr);
      const NSRect saveBox = save->convertRectToView(save->bounds(), nullptr);
      const NSRect content = p.contentView()->bounds();
      // Heights grow upwards here, so "below" means that the top of the save box is no higher than
      // the bottom of the scan box.
      if (screenHeight > 1500) {
        EXPECT_LE(NSMaxY(saveBox), NSMinY(scanBox)) << "below the scan options";
      } else {
        EXPECT_LE(NSMaxX(scanBox), NSMinX(saveBox)) << "to the right of the scan options";
        // The views are 560 and 550 high, so with level tops their bottom edges lie 10 points
        // apart.
        EXPECT_EQ(NSMaxY(saveBox), NSMaxY(scanBox)) << "both hang from the same top edge";
      }
      for (const NSRect& box : {scanBox, saveBox}) {
        EXPECT_GE(NSMinX(box), 0);
        EXPECT_LE(NSMaxX(box), NSWidth(content));
        EXPECT_LE(NSMaxY(box), NSHeight(content));
        EXPECT_GE(NSMinY(box), NSMaxY(p.okButton()->frame())) << "above the buttons";
      }
      EXPECT_LE(NSHeight(p.frame()), screenHeight - 25) << "the whole panel fits on the screen";
      p.okButton()->performClick();
    });
    panel->showPanel();
    // Unlike the save view, no delegate takes this one back at will-close, so it stays in its
    // section after the run until its owner sets null.
    EXPECT_EQ(scanView->superview(), panel->scanSection()) << "the scan view stays until it is taken back";
    panel->setScanUtilityView(nullptr);
    EXPECT_FALSE(scanView->superview());
  }
}

TEST_F(KTRScanUtilityPanelTest, SitsOverTheRectangleTheFirstDelegateGivesAndKeepsAnEmptySaveSection) {
  panel->setDelegate(&first);
  panel->setScanUtilityView(std::make_shared<NSView>(NSMakeRect(0, 0, 429, 560)));
  first.over = NSMakeRect(600, 200, 800, 700);
  ModalScript script;
  script.scanSettingsPanelDuring([&](KTRScanUtilityPanel& p) {
    // The panel is centred on the rectangle from will-show: 600 + 800 / 2 = 1000 across and 200 +
    // 700 / 2 = 550 up.
    EXPECT_EQ(NSMidX(p.frame()), 1000);
    EXPECT_EQ(NSMidY(p.frame()), 550);
    EXPECT_TRUE(p.saveSection()->subviews().empty());
    // No second delegate is set, so no save view is lent. The section still exists but takes up no
    // room.
    EXPECT_EQ(p.saveSection()->frame().size, NSZeroSize);
    p.cancelButton()->performClick();
  });
  panel->showPanel();
}

// What a person sees: stand-ins for both workspaces' option views, lent as they will be.
TEST_F(KTRScanUtilityPanelTest, ScreenshotWithLentScanAndSaveOptions) {
  auto caption = [](const std::string& text, NSPoint at) {
    auto label = KTRLabel::initWithFrame(NSZeroRect);
    label->setStringValue(text);
    label->setFont(NSFont::boldSystemFontOfSize(18));
    label->setTextColor(NSColor::colorWithDeviceWhite(107.0 / 255, 1));
    // The label starts with an empty frame and gets its size from its text and font, so both are
    // set before this. Only then is it moved, which leaves the size as it is.
    label->sizeToFit();
    label->setFrameOrigin(at);
    return label;
  };
  auto radio = [](const std::string& title, NSRect frame, bool on) {
    auto button = KTRButton::initWithFrameKtrButtonStyle(frame, KTRButtonStyleRadio);
    button->setButtonType(NSButtonTypeRadio);
    button->setTitle(title);
    button->setState(on ? NSControlStateValueOn : NSControlStateValueOff);
    return button;
  };
  auto scanView = std::make_shared<NSView>(NSMakeRect(0, 0, 429, 560));
  scanView->addSubview(caption("Scan Area", NSMakePoint(0, 510)));
  scanView->addSubview(radio("Auto Size", NSMakeRect(36, 476, 270, 32), true));
  scanView->addSubview(radio("Custom scan area", NSMakeRect(36, 438, 270, 32), false));
  scanView->addSubview(caption("Resolution", NSMakePoint(0, 392)));
  scanView->addSubview(radio("300 dpi", NSMakeRect(36, 358, 120, 32), true));
  scanView->addSubview(radio("600 dpi", NSMakeRect(160, 358, 120, 32), false));
  auto saveView = std::make_shared<NSView>(NSMakeRect(0, 0, 600, 550));
  saveView->addSubview(caption("File Name", NSMakePoint(0, 499)));
  saveView->addSubview(radio("Custom", NSMakeRect(36, 465, 270, 32), false));
  saveView->addSubview(radio("Date & Time (e.g., 01-15-2027-08-00-0001)", NSMakeRect(36, 427, 470, 32), true));
  saveView->addSubview(caption("File format", NSMakePoint(0, 383)));
  saveView->addSubview(radio("JPEG", NSMakeRect(36, 349, 91, 32), true));
  saveView->addSubview(radio("TIFF", NSMakeRect(127, 349, 91, 32), false));
  saveView->addSubview(caption("Save Path", NSMakePoint(0, 221)));
  auto history = KTRComboBox::initWithFrame(NSMakeRect(69, 181, 480, 32));
  history->addItemWithTitle("/home/user/Documents/Quillory");
  saveView->addSubview(history);
  second.view = saveView;
  panel->setDelegate(&first);
  panel->setDelegate2(&second);
  panel->setScanUtilityView(scanView);
  std::string shot;
  ModalScript script;
  script.scanSettingsPanelDuring([&](KTRScanUtilityPanel& p) {
    // Taken during the run, because the save view is gone from the panel once will-close has been
    // told.
    shot = saveScreenshot(p, "KTRScanUtilityPanel_lent_views");
    p.okButton()->performClick();
  });
  panel->showPanel();
  // The path starts out empty, so this also fails when the callback never ran.
  EXPECT_FALSE(shot.empty());
}

}  // namespace
