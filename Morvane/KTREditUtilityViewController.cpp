#include "Morvane/KTREditUtilityViewController.h"

#include "AppKit/NSApplication.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRScanUtility.h"
#include "Morvane/KTRToolbarTabViewController.h"

KTREditUtilityViewController::KTREditUtilityViewController(NSRect frame)
    : view_(std::make_shared<NSView>(frame)) {
  auto& center = NSNotificationCenter::defaultCenter();
  auto leave = [this](const NSNotification& n) { morvaneWillLeaveEditUtility(n); };
  center.addSingletonObserverSelectorNameObject(this, leave, KTRMorvaneWillMoveToScanUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(this, leave, KTRMorvaneWillMoveToViewUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { morvaneWillMoveToEditUtility(n); },
      KTRMorvaneWillMoveToEditUtilityNotification, nullptr);
  center.addSingletonObserverSelectorNameObject(
      this, [this](const NSNotification& n) { applicationWillTerminate(n); }, NSApplicationWillTerminateNotification,
      nullptr);
}

KTREditUtilityViewController::~KTREditUtilityViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // The scan bridge keeps no pointer to a workspace that is gone.
  if (KTRScanUtility::scanUtility()->notify_delegate() == this) KTRScanUtility::scanUtility()->setNotifyDelegate(nullptr);
}

void KTREditUtilityViewController::morvaneWillLeaveEditUtility(const NSNotification&) {
  // Leaving for Scan or View ends the round.
  KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
}

void KTREditUtilityViewController::morvaneWillMoveToEditUtility(const NSNotification&) {
  KTRScanUtility::scanUtility()->setNotifyDelegate(this);
  bSetNewPhotoActive = false;
}

void KTREditUtilityViewController::applicationWillTerminate(const NSNotification&) {
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTREditUtilityViewController::KTRScanUtilityNotifyDidScan() {}
