// The whole application, started offscreen as main starts it, with its main window restored to
// 1122 x 670: the Save page as a person sees it, clicked where its controls overlap, and with
// Google, DropBox and a folder history.
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "Foundation/Bundle.h"
#include "Foundation/Date.h"
#include "Foundation/RunLoop.h"
#include "Foundation/Task.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRMainInterface.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "SaveWorkspaceTestSupport.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

// Starts the application, restores its window with the title bar's button, shows the Save
// workspace and runs `drive` on it; then quits.
void runOnTheSavePage(const std::function<void(KTRMainInterface&, KTRSaveUtilityTabViewController&)>& drive) {
  std::shared_ptr<NSTimer> watch;
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication&) {
    KTRMainInterface::loadMainInterface(NSApplication::sharedApplication());
    auto ticks = std::make_shared<int>(0);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      if (!(ui && ui->window->isVisible() && ui->appDelegate->isMaxWindow)) {
        if (++*ticks > 400) {
          timer.invalidate();
          ADD_FAILURE() << "the main window did not show";
          NSApplication::sharedApplication().terminate();
        }
        return;
      }
      timer.invalidate();
      const NSRect button = ui->appDelegate->maximizeButton->bounds();
      mouseClick(*ui->appDelegate->maximizeButton, NSMakePoint(NSMidX(button), NSMidY(button)));
      EXPECT_EQ(ui->window->frame().size, NSMakeSize(1122, 670)) << "restored";
      ui->toolbarTabView->selectTabViewItemAtIndex(WorkspaceTabIndexSave);
      drive(*ui, *ui->saveUtilityController);
      NSApplication::sharedApplication().terminate();
    });
  });
  EXPECT_EQ(code, 0);
}

// Clicks a control of the page at a point of its own (AppKit coordinates).
void clickAt(NSView& view, double x, double y) { mouseClick(view, NSMakePoint(x, y)); }

class SavePageApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    Clock::setNow(kSaveNow);
  }
  void TearDown() override { Clock::useSystemClock(); }

  TempRoot root;
  ScopedScreenFrame screen{NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 25, 1920, 1055)};
  RecordingLauncher launcher{true};
  ModalScript modal;
};

TEST_F(SavePageApplicationTest, AsItOpensOnAFirstRunAndClickedWhereItsControlsOverlap) {
  std::string shot;
  runOnTheSavePage([&](KTRMainInterface& ui, KTRSaveUtilityTabViewController& save) {
    const NSRect page = save.view()->bounds();
    EXPECT_EQ(save.saveUtilityView->frame(), page);
    EXPECT_EQ(save.saveOptionView->frame(), NSMakeRect((page.size.width - 600) / 2 - 40, page.size.height - 550, 600, 550));
    EXPECT_EQ(save.backButton->frame().origin, NSMakePoint(42, page.size.height - 54));
    // A first run: the default profile names by date, saves JPEG files into the default
    // folder; Google and DropBox are not offered.
    EXPECT_EQ(save.dateTimeItem->state(), NSControlStateValueOn);
    EXPECT_EQ(save.dateTimeItem->title(), std::string("Date & Time (e.g., ") + kSaveNowText + "-0001)");
    EXPECT_TRUE(save.savePathItems[1]->isHidden());
    EXPECT_TRUE(save.savePathItems[2]->isHidden());
    shot = saveScreenshot(*ui.window, "SaveWorkspace_page_as_it_opens");

    // A click on the name field where it lies over the "Custom" radio reaches the field.
    clickAt(*save.fileNameTextfield, 40, 16);
    EXPECT_EQ(save.fileNameItems[0]->state(), NSControlStateValueOff);
    // A click on TIFF's title, where BMP's and JPEG's frames reach under it, chooses TIFF
    // (no preference panel for it).
    auto& tiff = *save.saveFormatItems[2];
    clickAt(tiff, 30, 16);
    EXPECT_EQ(save.saveFormat, 1);
    EXPECT_EQ(tiff.state(), NSControlStateValueOn);
    EXPECT_EQ(save.saveFormatItems[0]->state(), NSControlStateValueOff);
    EXPECT_EQ(save.saveFormatItems[1]->state(), NSControlStateValueOff);
    // Printer: the folder controls rest.
    clickAt(*save.savePathItems[3], 8, 16);
    EXPECT_EQ(save.savePathTo, "Print");
    EXPECT_FALSE(save.savePathCombobox->isEnabled());
    EXPECT_FALSE(save.savePathButton->isEnabled());
    saveScreenshot(*ui.window, "SaveWorkspace_page_printer_tiff");
  });
  EXPECT_FALSE(shot.empty());
  EXPECT_TRUE(modal.runsOf(NSModalKind::Window).empty()) << "no panel opened";
}

TEST_F(SavePageApplicationTest, WithGoogleDropBoxAndTheFolderHistoryFilled) {
  const std::vector<std::string> folders = {root.file("Pictures/Holiday 2026"), root.file("Pictures/Family"),
                                            root.file("Documents/Receipts"), root.file("Documents/Letters")};
  PropertyList current = PropertyList::dictionary();
  current.setObjectForKey(24, "Bit");
  current.setObjectForKey("Holiday", "FileName");
  current.setObjectForKey("Holiday", "FileName_Custom");
  current.setObjectForKey(folders[0], "SavePath");
  current.setObjectForKey(2, "Format");
  PropertyList profile = PropertyList::readFile(NSBundle::mainBundle().pathForResource("DefaultProfile", "plist")).value();
  profile.setValueForKeyPath(current, {"ScanUtility", "Current"});
  SaveWorkspaceTest::writePlist(SaveWorkspaceTest::profilePath(), profile);
  PropertyList settings =
      PropertyList::readFile(NSBundle::mainBundle().pathForResource("DefaultSettings", "plist")).value();
  PropertyList history = PropertyList::array();
  for (size_t i = 1; i < folders.size(); ++i) history.addObject(folders[i]);
  settings.setValueForKeyPath(history, {"ScanUtility", "Current", "SavePaths"});
  settings.setValueForKeyPath(PropertyList(true), {"SaveUtility", "ShowSaveToGoogle"});
  settings.setValueForKeyPath(PropertyList(true), {"SaveUtility", "ShowSaveToDropbox"});
  SaveWorkspaceTest::writePlist(SaveWorkspaceTest::settingsPath(), settings);

  std::string shot;
  runOnTheSavePage([&](KTRMainInterface& ui, KTRSaveUtilityTabViewController& save) {
    EXPECT_EQ(save.savePathCombobox->itemTitles(), folders);
    EXPECT_EQ(save.fileNameTextfield->stringValue(), "Holiday");
    for (size_t i = 1; i <= 4; ++i) EXPECT_FALSE(save.savePathItems[i]->isHidden()) << i;
    EXPECT_EQ(save.savePathItems[4]->frame().origin.x, 375);
    shot = saveScreenshot(*ui.window, "SaveWorkspace_page_google_dropbox_history");

    // Google: named by date, JPEG, and the naming, format and folder controls rest.
    clickAt(*save.savePathItems[1], 8, 16);
    EXPECT_EQ(save.savePathTo, "Google");
    EXPECT_TRUE(save.isSetFileNameByDate);
    EXPECT_EQ(save.saveFormat, 0);
    EXPECT_FALSE(save.fileNameItems[0]->isEnabled());
    EXPECT_FALSE(save.saveFormatItems[1]->isEnabled());
    EXPECT_FALSE(save.savePathCombobox->isEnabled());
    saveScreenshot(*ui.window, "SaveWorkspace_page_google_chosen");
    // Choosing a folder from the history, with the local folder again.
    clickAt(*save.savePathItems[0], 8, 16);
    save.savePathCombobox->userSelectedItemAtIndex(2);
    EXPECT_EQ(save.savePath, folders[2]);
    save.clickBack(nullptr);
  });
  EXPECT_FALSE(shot.empty());
  const PropertyList written = SaveWorkspaceTest::readPlist(SaveWorkspaceTest::profilePath());
  EXPECT_EQ(written.stringAtKeyPath({"ScanUtility", "Current", "SavePath"}), folders[2]);
  EXPECT_EQ(written.stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "") << "named by date";
  EXPECT_EQ(written.integerAtKeyPath({"ScanUtility", "Current", "Format"}), 0);
}

}  // namespace
