#pragma once
// The base of the kit's panels: a titled window that stays above the application's windows.
// Modal panels are run by NSApplication's modal loop (runModalForWindow) or by their own
// runModal, which goes through it. Main thread only.
#include <memory>
#include <string>

#include "AppKit/NSWindow.h"

class KTRPanel : public NSWindow {
 public:
  explicit KTRPanel(NSRect contentRect, unsigned long styleMask = NSWindowStyleMaskTitled);
  ~KTRPanel() override;

  // Takes the panel down: stops what the panel runs itself (timers, its own modal run when it
  // is the innermost one) and closes it. Closing twice does nothing more.
  virtual void closePanel();
  bool canBecomeMainWindow() const override { return false; }

 protected:
  // The panel's own hook, called by closePanel before the window closes.
  virtual void panelWillClose() {}
};
