#pragma once
// The automation hook for modal things: alerts (NSAlert and the UI kit's alert panels), open
// panels, pop-up menus, progress panels and modal windows; it also hears the system beep. Every one of them asks answer()
// before it shows itself; with a handler installed it uses the handler's answer and shows
// nothing, without one (the real application) it runs for the user. tests/support installs a
// handler that plays a script and records every run. Thread: answer() on the main thread;
// progress() on any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class NSModalKind {
  Alert,          // buttons: the button titles; Choose(index) answers 1000 + index
  OpenPanel,      // Choose: paths; Cancel: nothing chosen
  Menu,           // buttons: item titles ("" for separators), enabled: their states; Choose(index)
  ProgressPanel,  // asked when the panel is shown; cancelAfterStep presses Cancel
  Window,         // runModalForWindow of any other window
};

struct NSModalRequest {
  std::uint64_t runId = 0;               // set by answer(): unique per run
  NSModalKind kind = NSModalKind::Alert;
  std::string source;                    // class asking: "NSAlert", "KTRAlertPanel", "NSOpenPanel", ...
  std::string title;                     // window or panel title
  std::string message;                   // message text (alerts, progress, open-panel message)
  std::string informative;               // informative text
  std::vector<std::string> buttons;      // button or menu item titles, in order
  std::vector<bool> enabled;             // per entry of buttons (menus)
  std::string checkboxTitle;             // the suppression / "do not show again" box, "" if none
  double closeAfterSeconds = 0;          // an alert that closes itself after this time (0: never)
  long countdownSeconds = 0;             // a countdown panel: the seconds it counts down from
  bool canChooseFiles = false, canChooseDirectories = false, allowsMultipleSelection = false;
  bool canCreateDirectories = false;     // open panels: a new folder can be made in it
  std::vector<std::string> allowedFileTypes;
  std::string directory;
};

struct NSModalAnswer {
  enum class Action {
    Choose,   // index (alert button, menu item), paths (open panel) or code (window)
    Cancel,   // the user's Cancel, Escape, close box; an alert that closes itself timed out
    Abort,    // nobody answered: the run ends at once with NSModalResponseAbort
    Run,      // run the real loop (windows, progress panels); `during` acts inside it
  };
  Action action = Action::Abort;
  int index = -1;
  std::vector<std::string> paths;
  long code = 0;                          // Window + Choose: the code the loop returns
  bool checkbox = false;                  // the check box ends ticked
  int cancelAfterStep = -1;               // ProgressPanel: press Cancel at the k-th percentage step (1-based)
  std::function<void()> during;           // Run: called once inside the running loop
  double deadlineSeconds = 30;            // Run: a loop still running then is aborted and reported
};

class NSModalAutomationHandler {
 public:
  virtual ~NSModalAutomationHandler() = default;
  virtual NSModalAnswer answer(const NSModalRequest& request) = 0;
  // A progress panel of run `runId` was set to `percentage`.
  virtual void progress(std::uint64_t /*runId*/, int /*percentage*/) {}
  // A modal run answered with Run was still running at its deadline and was aborted.
  virtual void deadlineExpired(const NSModalRequest& /*request*/) {}
  // A modal run ended with this response (for the record).
  virtual void finished(std::uint64_t /*runId*/, long /*response*/) {}
  // NSBeep was called; with a handler installed nothing sounds. Main thread.
  virtual void beep() {}
};

class NSModalAutomation {
 public:
  static void setHandler(NSModalAutomationHandler* handler);  // not owned; null: real UI
  static NSModalAutomationHandler* handler();
  static bool isAutomated();
  // Gives the request its runId and asks the handler; empty when none is installed.
  static std::optional<NSModalAnswer> answer(NSModalRequest& request);
  static void progress(std::uint64_t runId, int percentage);
  static void finished(std::uint64_t runId, long response);
  static void deadlineExpired(const NSModalRequest& request);
  // Tells the handler of a beep; NO (nothing told) without one.
  static bool beep();
};
