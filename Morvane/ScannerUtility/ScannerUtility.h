#pragma once
// The way into the Scanner Utility dialog from the settings menu. Main thread only.

class ScannerUtility {
public:
    // The one instance, created on first use, never destroyed.
    static ScannerUtility* sharedScannerUtility();
    // Opens the dialog (Controller::openScannerUtility) and returns when it has closed.
    void openUtility();

    ScannerUtility(const ScannerUtility&) = delete;
    ScannerUtility& operator=(const ScannerUtility&) = delete;

private:
    ScannerUtility() = default;
};
