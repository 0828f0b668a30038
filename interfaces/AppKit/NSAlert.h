#pragma once
// The system alert: a message, an informative text, buttons in order and an optional
// suppression check box. runModal answers 1000 for the first button, 1001 for the second,
// and so on (NSModalResponseAbort when aborted). Main thread only. Under the test automation
// the script answers (AppKit/NSModalAutomation.h, source "NSAlert").
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"

enum NSAlertStyle : int { NSAlertStyleWarning = 0, NSAlertStyleInformational = 1, NSAlertStyleCritical = 2 };

class NSAlert {
 public:
  NSAlert();
  ~NSAlert();

  std::string messageText() const;
  void setMessageText(const std::string& text);
  std::string informativeText() const;
  void setInformativeText(const std::string& text);
  NSAlertStyle alertStyle() const;
  void setAlertStyle(NSAlertStyle style);
  void addButtonWithTitle(const std::string& title);  // a first button "\r" is the default one
  std::vector<std::string> buttonTitles() const;      // with none added, runModal shows "OK"
  bool showsSuppressionButton() const;
  void setShowsSuppressionButton(bool flag);
  std::string suppressionButtonTitle() const;
  void setSuppressionButtonTitle(const std::string& title);  // default "Do not show this message again"
  bool suppressionButtonState() const;                // YES when it was ticked
  void setSuppressionButtonState(bool on);

  NSModalResponse runModal();

 private:
  std::string message_, informative_, suppressionTitle_ = "Do not show this message again";
  std::vector<std::string> buttons_;
  NSAlertStyle style_ = NSAlertStyleWarning;
  bool showsSuppression_ = false;
  bool suppressed_ = false;
};
