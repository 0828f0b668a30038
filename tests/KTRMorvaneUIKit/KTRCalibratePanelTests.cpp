// The calibration panel: Start hides itself and tells the delegate once, the owner shows it
// again, closing the panel ends the loop run for it, and the script of the test automation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Dispatch.h"
#include "KTRMorvaneUIKit/KTRCalibratePanel.h"
#include "support/ModalScript.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

struct RecordingDelegate : KTRCalibratePanelDelegate {
  void KTRCalibratePanelDidStart(KTRCalibratePanel& panel) override {
    startShownWhenTold.push_back(panel.isStartButtonShown());
    if (onStart) onStart(panel);
  }
  std::vector<bool> startShownWhenTold;
  std::function<void(KTRCalibratePanel&)> onStart;
};

std::shared_ptr<KTRCalibratePanel> preparedPanel(RecordingDelegate& delegate) {
  auto panel = KTRCalibratePanel::init();
  panel->setDelegate(&delegate);
  panel->setTitle("Calibrate");
  panel->setDescription(
      "Lay the calibration sheet face down in the top-left corner of the glass, close the lid and press Start.");
  panel->showStartButton(true);
  return panel;
}

TEST(KTRCalibratePanel, StartHidesItselfTellsTheDelegateOnceAndClosingEndsTheRun) {
  NSApplication::sharedApplication();
  ModalScript script;
  RecordingDelegate delegate;
  auto panel = preparedPanel(delegate);
  std::string shot;
  bool returnPressesStart = false;
  script.calibratePanelDuring([&](KTRCalibratePanel& shown) {
    shot = saveScreenshot(shown, "KTRCalibratePanel-ready");
    keyPress(*shown.contentView(), "Return");
    returnPressesStart = delegate.startShownWhenTold.size() == 1;
    // Hidden, Start does nothing, by the mouse or by Return.
    shown.startButton()->performClick();
    keyPress(*shown.contentView(), "Return");
    EXPECT_EQ(delegate.startShownWhenTold.size(), 1u);
    // Shown again by its owner, it can be pressed again.
    shown.showStartButton(true);
    shown.setMessage("Please insert the Calibration Sheet.");
    shown.startButton()->performClick();
    shown.performClose();
  });
  EXPECT_EQ(NSApp().runModalForWindow(panel), NSModalResponseStop);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(returnPressesStart);
  EXPECT_EQ(delegate.startShownWhenTold, (std::vector<bool>{false, false})) << "hidden before the delegate hears";
  EXPECT_FALSE(panel->isStartButtonShown());
  EXPECT_EQ(panel->message(), "Please insert the Calibration Sheet.");
  EXPECT_FALSE(shot.empty());
}

TEST(KTRCalibratePanel, TheScriptWaitsForTheMessageAndFailsWhatItCannotDo) {
  NSApplication::sharedApplication();
  RecordingDelegate delegate;
  // The delegate's work ends later, from the main queue, as a calibration worker's does.
  delegate.onStart = [](KTRCalibratePanel& panel) {
    panel.setMessage("Calibrating scanner...");
    std::weak_ptr<NSWindow> weak = panel.weak_from_this();
    DispatchQueue::main().async([weak] {
      if (auto shown = std::static_pointer_cast<KTRCalibratePanel>(weak.lock()))
        shown->setMessage("Calibration is complete.");
    });
  };
  {
    ModalScript script;
    script.calibratePanelStart("Calibration is complete.");
    auto panel = preparedPanel(delegate);
    NSApp().runModalForWindow(panel);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->message(), "Calibration is complete.");
  }
  {
    ModalScript script;
    script.setReportFailures(false);
    script.setWindowDeadline(0.5);
    script.calibratePanelStart("A message that never comes");
    script.calibratePanelDuring([](KTRCalibratePanel&) {});   // left open: the script closes it
    auto panel = preparedPanel(delegate);
    NSApp().runModalForWindow(panel);
    NSApp().runModalForWindow(preparedPanel(delegate));
    const std::vector<std::string> failures = script.failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find("never read \"A message that never comes\""), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("still open"), std::string::npos) << failures[1];
  }
}

}  // namespace
