#pragma once
// The workspace (Edit or View) that the scan bridge tells about finished scans and imports.
// Called synchronously on the thread that posted the did-scan notification (the main thread).

class KTRScanUtilityNotifyDelegate {
public:
    virtual ~KTRScanUtilityNotifyDelegate() = default;

    // A scan or an import has added images to the current round; the newest is the last one.
    virtual void KTRScanUtilityNotifyDidScan() = 0;
    // Declared for completeness: nothing sends it.
    virtual void KTRScanUtilityNotifyDidCancelScan() {}
};
