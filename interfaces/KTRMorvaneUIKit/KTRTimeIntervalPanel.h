#pragma once
// The shared time-interval panel: how many seconds pass between two scans of a continuous
// scan. A seconds field with up and down arrows, the allowed range under it, and OK; run
// modally. Main thread only.
//
// Bounds: the seconds are kept within [minimum, maximum] while the bounds are sane (minimum at
// least 1 and not above the maximum): a value outside them, set by the program or typed, is
// brought to the nearer bound when the panel shows, when typing in the field ends, and when
// the panel closes; the arrows step within them. With other bounds the arrows are disabled,
// no range is shown and the value stays as given. The field takes digits only (anything else
// is refused with the system beep).
//
// The value is read from the seconds field after the run, however the panel was closed (OK,
// Return, the close box, a run ended from outside).
//
// Test automation: the modal run asks the handler (kind Window, title the panel's title);
// tests/support/ModalScript types into the field and presses OK inside the real run.
#include <memory>

#include "AppKit/NSStepper.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRPanel.h"
#include "KTRMorvaneUIKit/KTRTextField.h"

class KTRTimeIntervalPanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRTimeIntervalPanel> timeIntervalPanel();
  KTRTimeIntervalPanel();
  ~KTRTimeIntervalPanel() override;

  long maximum() const;
  void setMaximum(long seconds);
  long minimum() const;
  void setMinimum(long seconds);
  // YES when minimum >= 1 and minimum <= maximum: the seconds are then kept within them.
  bool hasSaneBounds() const;

  // The seconds field; its integerValue is the interval. Set it with setIntegerValue.
  std::shared_ptr<KTRTextField> secondsField() const;

  // Shows the panel modally, the seconds selected for typing over. Answers NSModalResponseOK
  // after OK, NSModalResponseCancel when the run ended otherwise; the seconds are kept (within
  // sane bounds) either way. A call while the panel runs answers NSModalResponseCancel at once.
  long showPanel();
  bool isRunning() const;

  // The controls, for the panel's own actions and for tests.
  std::shared_ptr<NSStepper> stepper() const;
  std::shared_ptr<NSTextField> rangeLabel() const;
  std::shared_ptr<KTRButton> okButton() const;

 protected:
  void panelWillClose() override;

 private:
  void keepWithinBounds();
  void end(long response);
  struct Data;
  std::unique_ptr<Data> d_;
};
