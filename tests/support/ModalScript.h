#pragma once
// The script of answers for modal runs, and the record of every run.
//
//   ModalScript script;                 // installs itself; uninstalls when destroyed
//   script.alertButton(1);              // the next alert: its second button (answers 1001)
//   script.alertButtonTitled("Yes", /*checkbox=*/true);
//   script.alertShowDuring([&] { saveScreenshot(*NSApp().modalWindow(), "alert"); ... });
//   script.openPanelChoose({"/tmp/a.png"});
//   script.menuItemTitled("Quit");
//   script.progressCancelAfter(3);      // the next progress panel: Cancel at its 3rd percentage step
//   script.windowDuring([&] { okButton->performClick(); });  // act inside the next modal window loop
//   script.scanSettingsPanelApply();    // the shared scan-settings panel: press OK inside its run
//   script.scanSettingsPanelPress({"Reset", "Cancel"});
//   script.namingPanelType("Receipts");  // the shared naming panel: type a name, press OK
//   script.timeIntervalPanelType("12");  // the shared time-interval panel: type seconds, press OK
//   script.continuousScanPanelScanNow(); // the countdown panel answers 1 (scan now), shown or not
//   script.linkAppPanelDuring([&](KTRLinkAppPanel& panel) { ...; panel.okButton()->performClick(); });
//   script.calibratePanelStart("Calibration is complete.");  // press Start, wait for the message, close
//   EXPECT_EQ(script.beeps(), 1);       // NSBeep is counted, and sounds nothing
//   ... run the code ...
//   EXPECT_EQ(script.runs()[0].message, "...");
//
// Alerts, open panels and menus take their answers from one queue, in order: the next run must
// match the kind at the front. A run with no answer (or of another kind) is aborted at once and
// fails the test with a message naming it; nothing hangs. Progress panels and other modal
// windows run without a script (the program ends them); a window loop still running after the
// deadline (30 s unless set) is aborted and fails the test. Answers left unused when the script
// is destroyed fail the test too. Main thread, except that progress panels may report from any.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "AppKit/NSModalAutomation.h"

class KTRContinuousScanPanel;
class KTRCalibratePanel;
class KTRLinkAppPanel;
class KTRNamingPanel;
class KTRScanUtilityPanel;
class KTRTimeIntervalPanel;

class ModalScript : public NSModalAutomationHandler {
 public:
  struct Run {
    std::uint64_t runId = 0;
    NSModalKind kind = NSModalKind::Alert;
    std::string source, title, message, informative, checkboxTitle;
    std::vector<std::string> buttons;
    std::vector<bool> enabled;
    double closeAfterSeconds = 0;
    long countdownSeconds = 0;      // the countdown panel: the seconds it was given
    bool scripted = false;          // an answer from the script (or a window/progress run left to run)
    std::string answer;             // "button 1 (No)", "cancel", "paths (2)", "run", "abort (unscripted)"
    long response = 0;              // what the run returned, when it reported it
    bool finished = false;
    // Open panels: what could be chosen and where the panel opened.
    bool canChooseFiles = false, canChooseDirectories = false, canCreateDirectories = false;
    bool allowsMultipleSelection = false;
    std::vector<std::string> allowedFileTypes;
    std::string directory;
    std::vector<int> percentages;   // progress panels: every step, in order
    bool cancelPressed = false;     // progress panels: the script pressed Cancel
    bool deadlineExpired = false;
  };

  ModalScript();
  ~ModalScript() override;
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // Alerts (NSAlert, the UI kit's alert panels). index 0 is the first button (1000).
  ModalScript& alertButton(int index, bool checkbox = false);
  ModalScript& alertButtonTitled(const std::string& title, bool checkbox = false);
  ModalScript& alertCancel();        // closed without a button; a self-closing alert times out
  // The next alert is shown for real in the application's modal loop and `during` runs inside
  // it (NSApp().modalWindow() is the alert; press one of its buttons to end it).
  ModalScript& alertShowDuring(std::function<void()> during);
  // Open panels.
  ModalScript& openPanelChoose(std::vector<std::string> paths);
  ModalScript& openPanelCancel();
  // Pop-up menus.
  ModalScript& menuItem(int index);
  ModalScript& menuItemTitled(const std::string& title);
  ModalScript& menuDismiss();
  // Progress panels, in the order they are shown.
  ModalScript& progressCancelAfter(int step);
  ModalScript& progressCancel();     // Cancel as soon as it is shown (panels without steps)
  // Modal windows, in the order they are run.
  ModalScript& windowDuring(std::function<void()> during);
  ModalScript& windowReturn(long code);  // the loop returns code at once, showing nothing
  void setWindowDeadline(double seconds);
  // The shared scan-settings panel (KTRScanUtilityPanel), taking its place among the modal
  // windows: its real run starts and the buttons titled as given ("OK", "Cancel", "Reset") are
  // pressed in order. A run of another window fails the test; so does a panel that closed before
  // the last press, or is still open after it (it is then cancelled).
  ModalScript& scanSettingsPanelPress(std::vector<std::string> buttons);
  ModalScript& scanSettingsPanelApply() { return scanSettingsPanelPress({"OK"}); }
  ModalScript& scanSettingsPanelCancel() { return scanSettingsPanelPress({"Cancel"}); }
  // A real run with actions inside: during gets the panel and closes it (with one of its
  // buttons); a panel still open afterwards fails the test and is cancelled.
  ModalScript& scanSettingsPanelDuring(std::function<void(KTRScanUtilityPanel&)> during);
  // The shared link-application panel (KTRLinkAppPanel), among the modal windows: its real run
  // starts and during gets the panel and ends it (OK, Cancel); a run of another window fails
  // the test, and so does a panel still open afterwards (it is then cancelled).
  ModalScript& linkAppPanelDuring(std::function<void(KTRLinkAppPanel&)> during);

  // The shared naming panel (KTRNamingPanel), taking its place among the modal windows: its real
  // run starts, text is typed into its name field as a person types (over the whole selected
  // name) and OK is pressed, or Cancel when ok is false. A run of another window fails the test.
  ModalScript& namingPanelType(const std::string& text, bool ok = true);
  // A real run with actions inside: during gets the panel and closes it (OK or Cancel); a panel
  // still open afterwards fails the test and is cancelled.
  ModalScript& namingPanelDuring(std::function<void(KTRNamingPanel&)> during);

  // The shared time-interval panel (KTRTimeIntervalPanel), taking its place among the modal
  // windows: its real run starts, text is typed into its seconds field as a person types (over
  // the selected seconds), the typing ends and OK is pressed. A run of another window fails the
  // test.
  ModalScript& timeIntervalPanelType(const std::string& text);
  // A real run with actions inside: during gets the panel and closes it (OK or the close box);
  // a panel still open afterwards fails the test and is closed with OK.
  ModalScript& timeIntervalPanelDuring(std::function<void(KTRTimeIntervalPanel&)> during);

  // The shared countdown panel of continuous scanning (KTRContinuousScanPanel, source
  // "KTRContinuousScanPanel"), answered from a queue of its own, in order; every run is recorded
  // with the seconds it was given (Run::countdownSeconds). A run with no answer left fails the
  // test and answers NSModalResponseAbort, which stops continuous scanning.
  // The next run answers response at once, showing nothing (1: scan now; 0: stop).
  ModalScript& continuousScanPanelAnswer(long response);
  ModalScript& continuousScanPanelScanNow() { return continuousScanPanelAnswer(1); }
  ModalScript& continuousScanPanelStop() { return continuousScanPanelAnswer(0); }
  // The next run is real (its countdown runs): during gets the panel inside the run and may press
  // its buttons; when it leaves the panel open, the countdown ends the run by itself.
  ModalScript& continuousScanPanelDuring(std::function<void(KTRContinuousScanPanel&)> during);
  // The calibration panel (KTRCalibratePanel), taking its place among the modal windows: its
  // real run starts and during gets the panel and closes it (its close box: performClose). A run of
  // another window fails the test, and so does a panel still open afterwards (it is then closed).
  ModalScript& calibratePanelDuring(std::function<void(KTRCalibratePanel&)> during);
  // Presses Start, lets the program work (alerts it shows take their scripted answers) until
  // the panel's message line reads message, then closes the panel. A message that does not
  // appear well within the window deadline fails the test.
  ModalScript& calibratePanelStart(const std::string& message);

  std::vector<Run> runs() const;
  std::vector<Run> runsOf(NSModalKind kind) const;
  std::vector<Run> runsFrom(const std::string& source) const;
  size_t pendingAnswers() const;
  // How many times NSBeep was called while the script was installed.
  int beeps() const;
  // Failures are reported through gtest (default) or only recorded (to test the script itself).
  void setReportFailures(bool flag);
  std::vector<std::string> failures() const;

  // NSModalAutomationHandler
  NSModalAnswer answer(const NSModalRequest& request) override;
  void progress(std::uint64_t runId, int percentage) override;
  void deadlineExpired(const NSModalRequest& request) override;
  void finished(std::uint64_t runId, long response) override;
  void beep() override;

 private:
  struct Entry {
    NSModalKind kind;
    NSModalAnswer answer;
    std::string title;  // resolve by title (alert button, menu item); windows: the window's title
    std::string describe;
  };
  void fail(const std::string& message);
  Run* findRun(std::uint64_t runId);
  // Queues a window-loop answer that runs during while the loop is up.
  ModalScript& queueWindowRun(std::function<void()> during, const std::string& title, const std::string& describe);
  // A panel its script left open: the test fails saying so ("the <what> ... ; <how>"), then close runs.
  void closeLeftOpen(const std::string& what, const std::string& how, const std::function<void()>& close);

  mutable std::mutex mutex_;
  std::vector<Entry> dialogs_, progress_, windows_, countdowns_;
  std::string countdownLoopTitle_;   // the window loop of a countdown shown for real, not yet run
  std::vector<Run> runs_;
  std::vector<std::string> failures_;
  std::vector<std::pair<std::uint64_t, int>> cancelSteps_;
  int beeps_ = 0;
  double windowDeadline_ = 30;
  bool report_ = true;
  NSModalAutomationHandler* previous_ = nullptr;
};
