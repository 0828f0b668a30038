#pragma once
// The scan bridge: lets any part of the program ask the Scan workspace (its delegate) to act
// without knowing its class, and relays the Scan workspace's did-scan notification to the
// workspace that wants to hear of new images (its notify delegate, the Edit or View workspace).
//
// The bridge does no work of its own. A request with no delegate set is dropped: doScan then
// answers 0 and isHWScan NO. Both references are non-owning and touched on the main thread
// only; the delegate runs synchronously in the caller's thread.
#include <string>
#include <vector>

#include "Foundation/NotificationCenter.h"
#include "Morvane/KTRScanUtilityDelegate.h"
#include "Morvane/KTRScanUtilityNotifyDelegate.h"

// Posted by the Scan workspace, on the main thread, after a scan started while Edit is shown
// and at the end of an import; sender the Scan workspace, no user information.
inline constexpr const char KTRScanUtilityTabViewControllerDidScanNotification[] =
    "KTRScanUtilityTabViewControllerDidScanNotification";

class KTRScanUtility {
public:
    // The one bridge, created on the first call (also when first calls race), which registers
    // the did-scan relay once; never destroyed.
    static KTRScanUtility* scanUtility();

    KTRScanUtilityDelegate* delegate() const { return delegate_; }
    void setDelegate(KTRScanUtilityDelegate* delegate) { delegate_ = delegate; }
    KTRScanUtilityNotifyDelegate* notify_delegate() const { return notify_delegate_; }
    void setNotifyDelegate(KTRScanUtilityNotifyDelegate* notifyDelegate) { notify_delegate_ = notifyDelegate; }

    // Requests forwarded to the delegate, arguments and results unchanged.
    void showScanUtilityUI();
    ScanRunResult doScan();                  // 0 when there is no delegate
    void doCalibration();
    void skipScan(bool skip);
    void setNextScan(bool pending);
    bool isHWScan();                         // NO when there is no delegate
    void addPhoto(const std::vector<std::string>& filePaths);

    // Handler of the did-scan notification (not read): tells the notify delegate.
    void deviceDidScan(const NSNotification& notification);

    KTRScanUtility(const KTRScanUtility&) = delete;
    KTRScanUtility& operator=(const KTRScanUtility&) = delete;

private:
    KTRScanUtility();
    ~KTRScanUtility();

    KTRScanUtilityDelegate* delegate_ = nullptr;
    KTRScanUtilityNotifyDelegate* notify_delegate_ = nullptr;
};
