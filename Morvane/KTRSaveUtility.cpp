/*
 * Passes save requests and did-save notifications through one shared object to two optional
 * receivers, each looked up at the moment of the call.
 */
#include "Morvane/KTRSaveUtility.h"

KTRSaveUtility* KTRSaveUtility::saveUtility()
{
    // A function-local static: created once even when first calls race, never destroyed.
    static KTRSaveUtility* const shared = new KTRSaveUtility();
    return shared;
}

KTRSaveUtility::KTRSaveUtility()
{
    // The handler captures this, so the registration must not outlive the object; the destructor
    // removes it.
    NSNotificationCenter::defaultCenter().addSingletonObserverSelectorNameObject(
        this, [this](const NSNotification& notification) { deviceDidSave(notification); },
        KTRSaveUtilityTabViewControllerDidSaveNotification, nullptr);
}

KTRSaveUtility::~KTRSaveUtility()
{
    delegate_ = nullptr;
    notify_delegate_ = nullptr;
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTRSaveUtility::doSave(bool warnFirst, bool finishAnyway)
{
    // Read once into a local, so the null test and the call use the same pointer.
    if (KTRSaveUtilityDelegate* target = delegate_) target->KTRSaveUtilityDoSave(warnFirst, finishAnyway);
}

void KTRSaveUtility::deviceDidSave(const NSNotification&)
{
    if (KTRSaveUtilityNotifyDelegate* listener = notify_delegate_) listener->KTRSaveUtilityNotifyDidSave();
}
