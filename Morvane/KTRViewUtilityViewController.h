#pragma once
// The View workspace (its tab is never placed on the bar). For now it holds its view and follows
// the workspace switches: it takes the scan bridge's did-scan relay when View is about to be
// entered, and empties the current round when Scan is about to be entered. Main thread only.
#include <memory>

#include "AppKit/NSView.h"
#include "Foundation/NotificationCenter.h"
#include "Morvane/KTRScanUtilityNotifyDelegate.h"

class KTRViewUtilityViewController : public KTRScanUtilityNotifyDelegate {
 public:
  // Creates the view and registers the workspace observers.
  explicit KTRViewUtilityViewController(NSRect frame);
  ~KTRViewUtilityViewController() override;
  KTRViewUtilityViewController(const KTRViewUtilityViewController&) = delete;
  KTRViewUtilityViewController& operator=(const KTRViewUtilityViewController&) = delete;

  void awakeFromNib() {}
  std::shared_ptr<NSView> view() const { return view_; }

  void morvaneWillMoveToScanUtility(const NSNotification& notification);
  void morvaneWillMoveToViewUtility(const NSNotification& notification);
  void applicationWillTerminate(const NSNotification& notification);

  // KTRScanUtilityNotifyDelegate
  void KTRScanUtilityNotifyDidScan() override {}

 private:
  std::shared_ptr<NSView> view_;
};
