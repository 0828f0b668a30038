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

  // Takes the panel down: stops what the panel runs itself (its timers; an alert's own run)
  // and closes it. It does not stop a modal loop that the caller runs for the panel: the
  // caller stops that one (NSApplication::stopModal). close() does the same.
  virtual void closePanel();
  bool canBecomeMainWindow() const override { return false; }
  // Assistive technology sees a panel as a dialog named by its title.
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityDialogRole; }

 protected:
  // The panel's own hook, called whenever the window is about to close (closePanel, close).
  virtual void panelWillClose() {}
};
