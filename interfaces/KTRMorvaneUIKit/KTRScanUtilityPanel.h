#pragma once
// The shared scan-settings panel. It hosts two views that workspaces lend it: the scan options
// (setScanUtilityView) and, below them, the save section (setSaveUtilityView; empty without a
// view), over the buttons Reset, Cancel and OK. Main thread only; every delegate call is made on
// the main thread, and a delegate that is not set is skipped.
//
// showPanel, in this order:
//   1. the second delegate's KTRScanUtilityPanelWillShow (it may lend its save view now);
//   2. the first delegate's KTRScanUtilityPanelWillShow: the screen rectangle to sit over (zero:
//      the screen's centre);
//   3. the two sections are laid out around the views lent at this point, and the panel runs
//      modally; showPanel returns when the panel has closed.
// OK:     the first delegate's KTRScanUtilityPanelWillChangeSettings, then the second's; a NO keeps
//         the panel open. Then the second delegate's KTRScanUtilityPanelDidChangeSettings, then the
//         first's, and the panel closes.
// Cancel: (also the close box, or a run ended from outside) KTRScanUtilityPanelDidCancel of the
//         second delegate, then of the first, and the panel closes.
// Reset:  the first delegate's KTRScanUtilityPanelDidResetSettings; the panel stays open.
// Closing, whatever the way: the second delegate's KTRScanUtilityPanelWillClose comes before the
// panel goes, so the save view is always taken back.
//
// Lent views: the panel holds a lent view until it is replaced or taken back with null (which
// removes it from the panel). Each sits at the bottom-left corner of its section, which is made
// as large as the view; its frame stays in AppKit coordinates (y up) of the section, and the
// lender puts it back at the origin it remembered. When the two sections stacked would be
// taller than the screen's visible frame, the save section stands to the right of the scan
// options instead.
//
// Accessibility: a dialog whose OK is the default button (Return).
//
// Test automation: the modal run asks the handler (kind Window, title the panel's title);
// tests/support/ModalScript presses the panel's buttons inside the real run.
#include <memory>

#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

// The first delegate (the Scan workspace). Every operation is optional.
class KTRScanUtilityPanelDelegate {
 public:
  virtual ~KTRScanUtilityPanelDelegate() = default;
  // Asked by OK; NO keeps the panel open.
  virtual bool KTRScanUtilityPanelWillChangeSettings() { return true; }
  virtual void KTRScanUtilityPanelDidChangeSettings() {}
  virtual void KTRScanUtilityPanelDidCancel() {}
  virtual void KTRScanUtilityPanelDidResetSettings() {}
  // Before showing: the rectangle, in screen coordinates, the panel is centred over.
  virtual NSRect KTRScanUtilityPanelWillShow() { return NSZeroRect; }
};

// The second delegate (the Save workspace). Every operation is required.
class KTRScanUtilityPanelDelegate2 : public NSWindowDelegate {
 public:
  // Asked by OK after the first delegate; NO keeps the panel open.
  virtual bool KTRScanUtilityPanelWillChangeSettings() = 0;
  // After OK, before the first delegate hears of it.
  virtual void KTRScanUtilityPanelDidChangeSettings() = 0;
  virtual void KTRScanUtilityPanelDidCancel() = 0;
  // Before the panel lays out its save section.
  virtual void KTRScanUtilityPanelWillShow() = 0;
  // Before the panel closes.
  virtual void KTRScanUtilityPanelWillClose() = 0;
};

class KTRScanUtilityPanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRScanUtilityPanel> sharedScanUtilityPanel();
  KTRScanUtilityPanel();
  ~KTRScanUtilityPanel() override;

  // Both not owned; null clears.
  KTRScanUtilityPanelDelegate* delegate() const;
  void setDelegate(KTRScanUtilityPanelDelegate* delegate);
  KTRScanUtilityPanelDelegate2* delegate2() const;
  void setDelegate2(KTRScanUtilityPanelDelegate2* delegate);

  // The lent views (see above); null takes the view back.
  std::shared_ptr<NSView> scanUtilityView() const;
  void setScanUtilityView(std::shared_ptr<NSView> view);
  std::shared_ptr<NSView> saveUtilityView() const;
  void setSaveUtilityView(std::shared_ptr<NSView> view);

  // Runs the panel (above). Answers NSModalResponseOK after OK, NSModalResponseCancel otherwise.
  // A call while the panel is already running answers NSModalResponseCancel at once.
  long showPanel();
  // YES from the first delegate call of showPanel until the panel has closed.
  bool isRunning() const;

  // The sections (in the content view) and the buttons, for the panel's own layout and tests.
  std::shared_ptr<NSView> scanSection() const;
  std::shared_ptr<NSView> saveSection() const;
  std::shared_ptr<KTRButton> okButton() const;
  std::shared_ptr<KTRButton> cancelButton() const;
  std::shared_ptr<KTRButton> resetButton() const;

 protected:
  void panelWillClose() override;

 private:
  void layout();
  void clickOK();
  void clickCancel();
  void clickReset();
  void finish(long response);
  struct Data;
  std::unique_ptr<Data> d_;
};
