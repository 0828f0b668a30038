#pragma once
// A modal message with buttons, and optionally a view below the message (a check box such as
// "Do not show the message again."). Main thread only.
//
// runModal answers 1000 for the first button, 1001 for the second, and so on; with no button
// added it shows one "OK" (1000). A run that is aborted (NSApplication::abortModal, stopModal)
// answers the code of the stop. runModalAndCloseInSeconds closes itself after the time and
// then answers NSModalResponseStop. Under the test automation (AppKit/NSModalAutomation.h,
// source "KTRAlertPanel", kind Alert) the script answers: Choose(i) is button i, Cancel is the
// close box (NSModalResponseCancel) or, for a panel that closes itself, the time running out;
// the answer's checkbox sets the state of the "do not show again" check box when there is one.
// An answer Run shows the panel in the application's modal loop, which asks the automation for
// that loop too (kind Window); `during` runs inside it (press a button with buttons()[i]).
// Assistive technology sees an alert with its message; the first button is the default button
// (Return presses it).
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRAlertPanel : public KTRPanel {
 public:
  static std::shared_ptr<KTRAlertPanel> init();
  KTRAlertPanel();
  ~KTRAlertPanel() override;

  std::string message() const;
  void setMessage(const std::string& message);
  // Adds a button at the end of the row (the first one is the default button). Returns it.
  std::shared_ptr<KTRButton> addButtonWithTitle(const std::string& title);
  std::vector<std::shared_ptr<KTRButton>> buttons() const;
  std::vector<std::string> buttonTitles() const;

  // A view shown between the message and the buttons (one; a second call replaces it). The
  // caller keeps reading it after the run (a check box's state, say).
  void addOtherViewBelowMessageText(std::shared_ptr<NSView> view);
  std::shared_ptr<NSView> otherView() const;
  // The kit's own check box "Do not show the message again." (localised), added as the view
  // below the message; read its state() after the run (1 ticked). Made once per panel.
  std::shared_ptr<KTRButton> addDoNotShowAgainCheckBox();
  bool isDoNotShowAgainChecked() const;

  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityAlertRole; }
  std::string accessibilityHelp() const override { return message(); }

  NSModalResponse runModal();
  NSModalResponse runModalAndCloseInSeconds(double seconds);

  struct Data;
 protected:
  void panelWillClose() override;

 private:
  NSModalResponse run(double closeAfterSeconds);
  void layout();
  std::unique_ptr<Data> d_;
};
