#pragma once
// CScanner: the Scanner Utility's way to the scanner object. The dialog uses only the global
// object `Scanner`; every call goes to KTRScanner::defaultScanner(). Main thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "Foundation/Geometry.h"
#include "ScanAPI/ScanAPI.h"

struct KTRImageBuffer;

class CScanner {
public:
    CScanner();
    virtual ~CScanner();
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    // The lamp's power-save minutes: with write != 0 the minutes go to the driver (its answer
    // is dropped); otherwise *minutes becomes the driver's value. Both kinds reach the one
    // lamp time.
    void LampOffTime(uint32_t* minutes, int8_t write, tagLAMPTIME_TYPE kind);
    // The scanner has no peripheral power saving: always NO.
    bool GetPeripheralPowerSaving() const { return false; }
    uint32_t getOpticalResolutionForSource(tagSCANAPI_SOURCE source);
    // The source's whole area in 1/300 inch (the empty rectangle for no such source).
    NSRect getDimensionForSource(tagSCANAPI_SOURCE source);

    // Method ORIGIN_METHOD_GET: reads the source's origin into *first and its two adjustment
    // values into *second (either may be null). Any other method: writes *first as the origin
    // (second is ignored). The unit is always that of origins (3). Answers whether the
    // driver did it; a read that failed leaves both points as they were.
    bool scannerOrigin(_SCANAPI_INPUT_SOURCE source, tagSCANAPI_UNIT unit, tagSCANAPI_XY* first,
                       tagSCANAPI_XY* second, tagORIGIN_SET_METHOD method);

    // The pre-scan behind a modal progress panel ("Scanning..."): copies the request (all but
    // the save path) into the scanner's request and scans on a global-queue worker while the
    // main thread runs the panel. *image receives the scanned buffer (the caller owns it).
    // NO when a pre-scan is already running or the scanner is not connected (nothing is
    // scanned); YES otherwise, also when no image came (then, unless cancelled, the alert
    // "IDS_SP_Resource_Lack" was shown). The second handle and the byte buffer are not used.
    bool DoScanImageLib(_tagMYSCANINFO request, KTRImageBuffer** image, KTRImageBuffer** second,
                        std::vector<uint8_t>& buffer);
    // Runs block once no pre-scan runs: at once when none does, otherwise on the main thread
    // right after the running scan has ended (also one whose panel's loop was ended from
    // outside, so DoScanImageLib returned while the scan went on). Blocks run in the order given.
    void afterPrescan(std::function<void()> block);

    _tagMYSCANINFO m_ScanInfo{};   // the pre-scan's request, filled by the dialog
    bool m_bScanning = false;      // a pre-scan is running

private:
    void prescanEnded();
    std::vector<std::function<void()>> m_afterPrescan;   // waiting for the running pre-scan
};

// The one scanner of the Scanner Utility, constructed before main and destroyed at exit.
extern CScanner Scanner;
