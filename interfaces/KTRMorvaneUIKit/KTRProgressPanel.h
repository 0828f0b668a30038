#pragma once
// A panel with a message, a progress bar (0 to 100 per cent) and an optional Cancel button.
// The caller shows it (makeKeyAndOrderFront), runs it in the application's modal loop
// (NSApplication::runModalForWindow) and closes it itself; its job reports progress with
// setPercentage (from the main queue, or from any thread: the panel moves the change to the
// main thread). Cancel, while allowed, reaches the delegate on the main thread. The panel never
// closes or stops the loop by itself.
//
// Test automation (AppKit/NSModalAutomation.h): when the panel is first shown (made key and
// ordered front, or run modally) it asks the handler
// (kind ProgressPanel, source "KTRProgressPanel"), reports every percentage to it, and presses
// Cancel right after the answer's cancelAfterStep-th percentage step (1-based).
#include <cstdint>
#include <memory>
#include <string>

#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRProgressPanel;

class KTRProgressPanelDelegate {
 public:
  virtual ~KTRProgressPanelDelegate() = default;
  // The user pressed Cancel. Main thread.
  virtual void KTRProgressPanelDidCancel(KTRProgressPanel& /*panel*/) {}
};

class KTRProgressPanel : public KTRPanel {
 public:
  static std::shared_ptr<KTRProgressPanel> init();
  KTRProgressPanel();
  ~KTRProgressPanel() override;

  std::string message() const;
  void setMessage(const std::string& message);
  // Clamped to 0...100 (NaN counts as 0); the bar shows the whole part.
  double percentage() const;
  void setPercentage(double percentage);
  // How many setPercentage calls reached the panel (on the main thread).
  int percentageSteps() const;

  bool showsCancelButton() const;
  void setShowCancelButton(bool show);         // default NO
  bool allowsCancel() const;
  void setAllowCancel(bool allow);             // default YES; NO disables the Cancel button
  void setWorksWhenModal(bool flag);           // accepted; the panel always works when modal

  KTRProgressPanelDelegate* delegate() const;
  void setDelegate(KTRProgressPanelDelegate* delegate);  // not owned; null clears

  // What the Cancel button does: when it is shown and allowed, tells the delegate. YES when
  // the delegate was told. Main thread.
  bool performCancel();

  struct Data;
 protected:
  void panelWillClose() override;

 private:
  void applyPercentage(double percentage);
  std::unique_ptr<Data> d_;
};
