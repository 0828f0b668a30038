#pragma once
// Shared set-up of the tests that start the whole application offscreen, as main starts it,
// over the simulated scanner: a temporary root for every folder, a fixed screen, a recording
// launcher, the modal script and the simulated driver at its defaults (reset again after the
// test); and the runners that drive the running application from a timer of its run loop.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/Task.h"
#include "Morvane/KTRMainInterface.h"
#include "support/ModalScript.h"
#include "support/ScreenFrame.h"
#include "support/TempRoot.h"

class KTRButton;

class ApplicationTest : public ::testing::Test {
 public:
  // One step of a scenario: act runs once, then until is asked at every tick of the watch.
  struct Step {
    std::string name;
    std::function<void(KTRMainInterface&)> act;
    std::function<bool(KTRMainInterface&)> until;
  };

  // The main tab view's shown index.
  static long shown(KTRMainInterface& ui);
  // How many images the current round holds.
  static int64_t roundCount();
  // Edit shows a round of that many images, drawn.
  static bool editShows(KTRMainInterface& ui, int64_t images);
  // A mouse click near the button's left end; fails the test without a button.
  static void click(KTRButton* button);
  static void click(const std::shared_ptr<KTRButton>& button);

 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the application and, once its main window shows maximised, runs the steps in turn
  // from a timer of the run loop; a step whose condition does not hold within deadline fails
  // the test with its name. Then beforeQuitting runs (when given) and the application quits as
  // a person quits it. Answers the application's exit code.
  int runSteps(std::vector<Step> steps, std::chrono::seconds deadline,
               const std::function<void()>& beforeQuitting = {});
  // Starts the application; once its main window shows (and after wait holds, when given), act
  // runs (when given) from a timer of the run loop; then settled is asked each tick until it
  // holds (or 20 s went by), and done runs before the application quits as a person quits it.
  int runApplication(const std::function<bool(KTRMainInterface&)>& wait,
                     const std::function<void(KTRMainInterface&)>& act,
                     const std::function<bool(KTRMainInterface&)>& settled,
                     const std::function<void(KTRMainInterface&)>& done);
  int runApplication(const std::function<void(KTRMainInterface&)>& act,
                     const std::function<bool(KTRMainInterface&)>& settled,
                     const std::function<void(KTRMainInterface&)>& done) {
    return runApplication(nullptr, act, settled, done);
  }
  // Quits as a person does: with images in the round, Yes to leaving them.
  void quit();
  // The messages of the alerts run so far, in order.
  std::vector<std::string> alertMessages() const;

  std::unique_ptr<TempRoot> root;
  std::unique_ptr<ScopedScreenFrame> screen;
  std::unique_ptr<RecordingLauncher> launcher;
  ModalScript modal;   // any question not scripted fails the test
};
