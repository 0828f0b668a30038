#pragma once
// What the Scan workspace does when another part of the program asks it, through the
// scan bridge (KTRScanUtility), to act. Every operation is required; all are called on
// the main thread and run synchronously in the caller's thread.

#include <cstdint>
#include <string>
#include <vector>

// The outcome of a scan run of the Scan workspace: 0 not started, 1 the run took place,
// 255 cancelled. Carried through the bridge unchanged.
using ScanRunResult = std::uint8_t;

class KTRScanUtilityDelegate {
public:
    virtual ~KTRScanUtilityDelegate() = default;

    // Show the scan-settings panel with the Scan workspace's scan options.
    virtual void KTRScanUtilityShowPanel() = 0;
    // Scan now with the current settings (a real scan, not a preview).
    virtual ScanRunResult KTRScanUtilityDoScan() = 0;
    // Start the calibration flow.
    virtual void KTRScanUtilityDoCalibration() = 0;
    // YES: from now on the scanner poll discards button presses; NO: end that.
    virtual void KTRScanUtilitySkipScan(bool skip) = 0;
    // Store the Edit workspace's flag that a next scan for the same round is pending.
    virtual void KTRScanUtilitySetNextScan(bool pending) = 0;
    // Whether the current round was started by a scanner button.
    virtual bool KTRScanUtilityIsHWScan() = 0;
    // Import these image files (UTF-8 paths) into the current round.
    virtual void KTRScanUtilityAddPhoto(const std::vector<std::string>& filePaths) = 0;
};
