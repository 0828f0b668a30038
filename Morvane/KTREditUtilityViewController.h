#pragma once
// The Edit workspace. For now it holds its view and follows the workspace switches: it takes
// the scan bridge's did-scan relay when Edit is about to be entered, and empties the current
// round whenever Scan or View is about to be entered. Main thread only.
#include <memory>

#include "AppKit/NSView.h"
#include "Foundation/NotificationCenter.h"
#include "Morvane/KTRScanUtilityNotifyDelegate.h"

class KTREditUtilityViewController : public KTRScanUtilityNotifyDelegate {
 public:
  // Creates the view and registers the workspace observers.
  explicit KTREditUtilityViewController(NSRect frame);
  ~KTREditUtilityViewController() override;
  KTREditUtilityViewController(const KTREditUtilityViewController&) = delete;
  KTREditUtilityViewController& operator=(const KTREditUtilityViewController&) = delete;

  void awakeFromNib() {}

  std::shared_ptr<NSView> view() const { return view_; }

  // Workspace notifications.
  void morvaneWillLeaveEditUtility(const NSNotification& notification);
  void morvaneWillMoveToEditUtility(const NSNotification& notification);
  void applicationWillTerminate(const NSNotification& notification);

  // KTRScanUtilityNotifyDelegate
  void KTRScanUtilityNotifyDidScan() override;

  bool bSetNewPhotoActive = false;

 private:
  std::shared_ptr<NSView> view_;
};
