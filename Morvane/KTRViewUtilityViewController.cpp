/*
 * Ties a plain view to the workspace notifications: entering View makes this object the scan
 * bridge's notify delegate, and heading for Scan clears the file manager's record of the current
 * round. The observers accept any sender and last from construction until destruction or
 * application end, whichever comes first.
 */
#include "Morvane/KTRViewUtilityViewController.h"

#include "AppKit/NSApplication.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"

KTRViewUtilityViewController::KTRViewUtilityViewController(NSRect frame) : view_(std::make_shared<NSView>(frame)) {
  auto& center = NSNotificationCenter::defaultCenter();
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneWillMoveToScanUtility(n); },
      KTRMorvaneWillMoveToScanUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneWillMoveToViewUtility(n); },
      KTRMorvaneWillMoveToViewUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillTerminate(n); }, NSApplicationWillTerminateNotification,
      nullptr);
}

KTRViewUtilityViewController::~KTRViewUtilityViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // The scan bridge keeps no pointer to a workspace that is gone.
  if (KTRScanUtility::scanUtility()->notify_delegate() == this) KTRScanUtility::scanUtility()->setNotifyDelegate(nullptr);
}

// Runs on every move to Scan, from whichever workspace, before the switch is complete.
void KTRViewUtilityViewController::morvaneWillMoveToScanUtility(const NSNotification&) {
  KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
}

// Leaving View does not give the role up here; it lasts until another delegate is set or this
// object is destroyed.
void KTRViewUtilityViewController::morvaneWillMoveToViewUtility(const NSNotification&) {
  KTRScanUtility::scanUtility()->setNotifyDelegate(this);
}

void KTRViewUtilityViewController::applicationWillTerminate(const NSNotification&) {
  NSNotificationCenter::defaultCenter().removeObserver(this);
}
