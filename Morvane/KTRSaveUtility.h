#pragma once
// The save bridge: the Edit and Scan workspaces ask the Save workspace (its delegate) to save
// through it. It also relays the did-save notification to its notify delegate; nothing posts
// that notification and nothing sets that delegate, so the relay is idle.
//
// A request with no delegate set is dropped. Both references are non-owning and touched on the
// main thread only; the delegate runs synchronously in the caller's thread.
#include "Foundation/NotificationCenter.h"
#include "Morvane/KTRSaveUtilityDelegate.h"
#include "Morvane/KTRSaveUtilityNotifyDelegate.h"

// Declared with the Save workspace; the save bridge observes it.
inline constexpr const char KTRSaveUtilityTabViewControllerDidSaveNotification[] =
    "KTRSaveUtilityTabViewControllerDidSaveNotification";

class KTRSaveUtility {
public:
    // The one bridge, created on the first call (also when first calls race), which registers
    // the did-save relay once; never destroyed.
    static KTRSaveUtility* saveUtility();

    KTRSaveUtilityDelegate* delegate() const { return delegate_; }
    void setDelegate(KTRSaveUtilityDelegate* delegate) { delegate_ = delegate; }
    KTRSaveUtilityNotifyDelegate* notify_delegate() const { return notify_delegate_; }
    void setNotifyDelegate(KTRSaveUtilityNotifyDelegate* notifyDelegate) { notify_delegate_ = notifyDelegate; }

    // Forwarded to the delegate with both flags unchanged.
    void doSave(bool warnFirst, bool finishAnyway);

    // Handler of the did-save notification (not read): tells the notify delegate.
    void deviceDidSave(const NSNotification& notification);

    KTRSaveUtility(const KTRSaveUtility&) = delete;
    KTRSaveUtility& operator=(const KTRSaveUtility&) = delete;

private:
    KTRSaveUtility();
    ~KTRSaveUtility();

    KTRSaveUtilityDelegate* delegate_ = nullptr;
    KTRSaveUtilityNotifyDelegate* notify_delegate_ = nullptr;
};
