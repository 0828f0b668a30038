// The whole application, started offscreen as main starts it, and its quit: the guard first,
// then the scanner is released and the temporary directory emptied.
#include <csignal>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRScanner.h"
#include "ShellTestSupport.h"
#include "support/Screenshot.h"

namespace {

using ShellQuitTest = ShellTest;

// Ends the application and checks what is left on disk, in the scanner and in the interface. Two
// tests work on an interface the fixture has loaded and look at the state straight after
// terminate() or a click on the close button. The other two run NSApplicationMain, which blocks
// the test body until the end, so a repeating timer inside the loop waits for the visible,
// maximised window and then triggers the end itself. An accepted quit empties the temporary
// directory, while a signal leaves the working copies in it.
TEST_F(ShellQuitTest, NoToTheQuestionKeepsTheApplicationAndItsWorkingCopies) {
  loadInterface();
  addImageToRound();
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  modal.alertButtonTitled("No");
  NSApplication::sharedApplication().terminate();
  EXPECT_FALSE(NSApplication::sharedApplication().isTerminating());
  EXPECT_TRUE(exists(temp + "/Scan-0001.tiff.tif"));
  EXPECT_EQ(roundCount(), 1u);
}

TEST_F(ShellQuitTest, TerminatingReleasesTheScannerAndEmptiesTheTemporaryDirectory) {
  // The round holds no image here, so the quit has nothing to ask and no alert answer is scripted.
  KTRMainInterface& ui = loadInterface();
  KTRScanner& scanner = KTRScanner::defaultScanner();
  ASSERT_TRUE(scanner.isConnected()) << "the Scan workspace registers the simulated scanner when it wakes";
  // Taken before the quit, because asking for this directory makes it again.
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  writeFile(temp + "/Scan-0001.tiff.tif");
  // The listing below includes dot files and folders, so a hidden or nested file left behind would
  // fail the test.
  writeFile(temp + "/.hidden");
  writeFile(temp + "/folder/inner.tif");

  // Must exist before the click, since the notification is posted while the quit runs.
  NotificationRecorder recorder({NSApplicationWillTerminateNotification});
  ui.appDelegate->closeButton->performClick();   // the close button quits

  EXPECT_TRUE(NSApplication::sharedApplication().isTerminating());
  EXPECT_FALSE(scanner.hasFunctionTable()) << "the scanner was unregistered";
  EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(temp).empty());
  EXPECT_EQ(recorder.names().size(), 1u);
  EXPECT_FALSE(ui.appDelegate->closeButton) << "the title-bar buttons are released";
}

// The application as a person starts it: NSApplicationMain with the main interface, offscreen.
TEST(ShellApplicationTest, StartsShowsTheMaximisedMainWindowAndQuitsCleanly) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  // Written before the start, whose rotation moves it out; a name without a leading dot is what
  // makes the rotation keep a crash folder.
  ShellTest::writeFile(temp + "/Scan-0003.tiff.tif", "left by a crash");

  std::string screenshot;
  bool sawWindow = false;
  std::shared_ptr<NSTimer> watch;
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    // 20 / 0.05 gives 400 ticks, so the failure is reported on tick 401, after about 20 s.
    const double deadline = 20;   // seconds of 0.05 s ticks
    auto ticks = std::make_shared<int>(0);
    // ticks and deadline are locals of the start function, which may have returned when the timer
    // fires, so they are captured by copy; the copied shared_ptr still leads to one counter. What
    // is captured by reference belongs to the test body, which outlasts the loop.
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks, deadline](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      auto window = NSApplication::sharedApplication().mainWindow();
      if (ui && window && window == ui->window && window->isVisible() && ui->appDelegate->isMaxWindow) {
        sawWindow = true;
        timer.invalidate();
        screenshot = saveScreenshot(*window, "shell-main-window");
        NSApplication::sharedApplication().terminate();
      } else if (++*ticks > deadline / 0.05) {
        timer.invalidate();
        ADD_FAILURE() << "the main window did not show";
        // ADD_FAILURE does not leave the loop, so the quit is needed here too, or
        // NSApplicationMain would not return.
        NSApplication::sharedApplication().terminate();
      }
    });
  });

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(sawWindow);
  ASSERT_FALSE(screenshot.empty());
  EXPECT_TRUE(NSFileManager::isReadableFileAtPath(screenshot));
  KTRMainInterface* ui = KTRMainInterface::mainInterface();
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->window->frame(), kShellVisibleFrame);
  EXPECT_EQ(ui->window->title(), "Quillory");
  // The crash's image went to the crash folder at start; quitting emptied the new temporary directory.
  EXPECT_TRUE(NSFileManager::isReadableFileAtPath(stringByDeletingLastPathComponent(temp) +
                                                  "/CrashTempFolder/Scan-0003.tiff.tif"));
  EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(temp).empty());
}

// SIGTERM, as a session's end sends it: the application ends as a quit does, without a
// question, and keeps the round's working copies for the next start to recover.
TEST(ShellApplicationTest, ASignalEndsTheApplicationAndKeepsTheWorkingCopies) {
  TempRoot root;
  ScopedScreenFrame screen(kShellScreenFrame, kShellVisibleFrame);
  RecordingLauncher launcher(true);
  ModalScript modal;   // any question asked would fail the test
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();

  std::shared_ptr<NSTimer> watch;
  bool signalled = false;
  std::unique_ptr<NotificationRecorder> recorder;
  const int code = NSApplicationMain(0, nullptr, [&](NSApplication& app) {
    KTRMainInterface::loadMainInterface(app);
    // Held by the test body and not by this function, because its names are read after the loop
    // has ended.
    recorder = std::make_unique<NotificationRecorder>(std::vector<std::string>{NSApplicationWillTerminateNotification});
    auto ticks = std::make_shared<int>(0);
    watch = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [&, ticks](NSTimer& timer) {
      KTRMainInterface* ui = KTRMainInterface::mainInterface();
      if (ui && ui->window->isVisible() && ui->appDelegate->isMaxWindow) {
        timer.invalidate();
        // With an image in the round an ordinary quit would ask its question, so the empty list of
        // modal runs at the end shows that the signal skips it.
        ShellTest::addImageToRound();
        signalled = true;
        ::raise(SIGTERM);
      } else if (++*ticks > 400) {
        timer.invalidate();
        ADD_FAILURE() << "the main window did not show";
        NSApplication::sharedApplication().terminate();
      }
    });
  });

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(signalled);
  EXPECT_EQ(NSApplication::sharedApplication().terminationSignal(), SIGTERM);
  EXPECT_EQ(recorder->names().size(), 1u) << "the application ended as a quit does";
  EXPECT_FALSE(KTRScanner::defaultScanner().hasFunctionTable()) << "the scanner was released";
  EXPECT_TRUE(NSFileManager::isReadableFileAtPath(temp + "/Scan-0001.tiff.tif")) << "the working copy is kept";
  EXPECT_TRUE(modal.runs().empty());
}

}  // namespace
