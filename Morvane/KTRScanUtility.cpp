/*
 * Forwards scan requests to one registered object and scan news to another, keeping no state but
 * the two pointers. Requests go straight to delegate_; news arrives through the notification
 * centre at deviceDidScan, which calls notify_delegate_.
 */
#include "Morvane/KTRScanUtility.h"

KTRScanUtility* KTRScanUtility::scanUtility()
{
    // A function-local static: created once even when first calls race, never destroyed.
    static KTRScanUtility* const shared = new KTRScanUtility();
    return shared;
}

KTRScanUtility::KTRScanUtility()
{
    // Registering in the constructor of the single instance gives one relay per process. The
    // lambda captures this, so the object must outlive the registration. The null sender accepts
    // the notification from any object.
    NSNotificationCenter::defaultCenter().addSingletonObserverSelectorNameObject(
        this, [this](const NSNotification& notification) { deviceDidScan(notification); },
        KTRScanUtilityTabViewControllerDidScanNotification, nullptr);
}

KTRScanUtility::~KTRScanUtility()
{
    delegate_ = nullptr;
    notify_delegate_ = nullptr;
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTRScanUtility::showScanUtilityUI()
{
    if (KTRScanUtilityDelegate* target = delegate_) target->KTRScanUtilityShowPanel();
}

ScanRunResult KTRScanUtility::doScan()
{
    // The pointer is copied first, so the test and the call use the same object.
    if (KTRScanUtilityDelegate* target = delegate_) return target->KTRScanUtilityDoScan();
    return 0;
}

void KTRScanUtility::doCalibration()
{
    if (KTRScanUtilityDelegate* target = delegate_) target->KTRScanUtilityDoCalibration();
}

void KTRScanUtility::skipScan(bool skip)
{
    if (KTRScanUtilityDelegate* target = delegate_) target->KTRScanUtilitySkipScan(skip);
}

void KTRScanUtility::setNextScan(bool pending)
{
    if (KTRScanUtilityDelegate* target = delegate_) target->KTRScanUtilitySetNextScan(pending);
}

bool KTRScanUtility::isHWScan()
{
    if (KTRScanUtilityDelegate* target = delegate_) return target->KTRScanUtilityIsHWScan();
    return false;
}

void KTRScanUtility::addPhoto(const std::vector<std::string>& filePaths)
{
    if (KTRScanUtilityDelegate* target = delegate_) target->KTRScanUtilityAddPhoto(filePaths);
}

void KTRScanUtility::deviceDidScan(const NSNotification&)
{
    // Without a listener the news is dropped, not kept for one set later.
    if (KTRScanUtilityNotifyDelegate* listener = notify_delegate_) listener->KTRScanUtilityNotifyDidScan();
}
