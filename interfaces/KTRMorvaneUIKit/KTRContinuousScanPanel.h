#pragma once
// The shared countdown panel of continuous scanning: it counts the seconds down to the next scan
// in large digits, with "Scan Now" (the default button) and "Stop". Run modally. Main thread only.
//
// runModal answers 1 when the next scan is to start: "Scan Now" pressed (or Return), or the
// countdown reached 0 (a panel given 0 seconds answers 1 as soon as it shows). It answers 0 for
// "Stop" and for the close box, and NSModalResponseAbort when the run was ended from outside.
// The countdown goes on inside the application's modal loop, one step a second.
//
// Test automation: the run asks the handler first (kind Window, source "KTRContinuousScanPanel",
// title the panel's title, countdownSeconds the seconds it was given, buttons "Scan Now" and
// "Stop"); a Choose answer is returned as the panel's answer without showing it, an answer Run
// shows the panel for real and `during` acts inside its run (tests/support/ModalScript).
#include <memory>

#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRContinuousScanPanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRContinuousScanPanel> continuousScanPanel();
  KTRContinuousScanPanel();
  ~KTRContinuousScanPanel() override;

  // The seconds of the next countdown; a negative value counts as 0.
  long seconds() const;
  void setSeconds(long seconds);
  // The seconds left while it runs (the seconds given, before and after a run).
  long remainingSeconds() const;

  // Shows the panel modally and counts down (see the file comment). A call while the panel
  // runs answers NSModalResponseAbort at once.
  long runModal();
  bool isRunning() const;

  // The controls, for the panel's own actions and for tests.
  std::shared_ptr<KTRLabel> countdownLabel() const;   // the seconds left, in large digits
  std::shared_ptr<KTRLabel> messageLabel() const;
  std::shared_ptr<KTRButton> scanNowButton() const;
  std::shared_ptr<KTRButton> stopButton() const;

 protected:
  void panelWillClose() override;

 private:
  void showRemaining();
  void tick();
  void end(long response);
  struct Data;
  std::unique_ptr<Data> d_;
};
