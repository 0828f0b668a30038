#pragma once
// The program's one scanner object. It holds the driver's function table and is the only code
// that calls it: registration, connection, paper and button state, the sources' capabilities,
// calibration, the lamp's power-save time, the scanner origin, and the scan loop that turns the
// driver's lines into an image buffer (with its tone map and its error alerts).
//
// Without a loaded table every operation that needs the driver answers its "no scanner" value
// (NO, 0, an empty rectangle; YES for hasCalibrationInfo) and calls nothing. Driver failures
// become NO/0 results; only the scan loop shows errors to the user (errorLogScanApi).
//
// Threads: the main thread uses most operations; the scan loop and doCalibration run on
// global-queue workers. No lock is taken. The cancel flag and the pending button are atomic.
#include <atomic>
#include <cstdint>
#include <memory>

#include "Foundation/Geometry.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "ScanAPI/ScanAPI.h"

struct KTRImageBuffer;
class NSBundle;

// Receiver of the driver's events. The scanner asks respondsToKTRScannerCallBackEvent before
// each call; an adopter that does not implement the operation answers NO (the default).
class KTRScannerDelegate {
public:
    virtual ~KTRScannerDelegate() = default;
    virtual bool respondsToKTRScannerCallBackEvent() const { return false; }
    virtual void KTRScannerCallBackEvent(int32_t type, int32_t value) {
        (void)type;
        (void)value;
    }
};

// Result of KTRScanner::doScanToImageDataShowProgress (signed 8 bits; 255 read unsigned is -1).
enum KTRScanResult : int8_t {
    KTRScanResultImage = 1,       // the image handle was set
    KTRScanResultFailed = 0,
    KTRScanResultCancelled = -1,
};

// The two functions handed to the driver.
// fnCallBackEvent: event types 1 and 2 go to KTRScanner::callBackEvent of the shared scanner;
// other types are ignored; the context is not read. Always answers 2. Any thread.
extern "C" int32_t fnCallBackEvent(uint32_t type, uint32_t value, void* context);
// ScanProc: 0 for codes 0 to 5, SCANAPI_RET_GENERAL_ERROR (-89) for every other code.
extern "C" int32_t ScanProc(uint32_t code, uint32_t arg);

class KTRScanner : public KTRProgressPanelDelegate, public KTRProgressPanelLiteDelegate {
public:
    // The shared scanner, created on first use (safely across threads), never destroyed.
    static KTRScanner& defaultScanner();

    // ---- Driver ----
    // Reads "ScannerDriverPath" from the main bundle's "DeviceInfo" plist (a path relative to
    // the installation prefix, or an absolute path inside it), prints "Framework Path = ...",
    // creates the bundle and loads it. YES once the bundle object exists, even when its
    // executable or entry point is missing (then no table is kept); NO when the key is missing,
    // the path leaves the installation or names no bundle folder.
    bool loadScannerDriver();
    // pfnInit(1.0.0.4); on success reads the source capabilities. The event callback is
    // installed either way. YES when pfnInit answered 0. NO without a table.
    bool registerScanner();
    // Removes the event callback, calls pfnExit and forgets the table. Nothing without a table.
    void unregisterScanner();
    bool hasFunctionTable() const;

    // ---- Questions ----
    bool isConnected();                        // pfnCheckConnection answered 0
    bool isPaperReady(uint8_t source);         // pfnGetStatus answered 0 and paper is present
    // The pending button (from a type-2 event) when there is one, taken in one atomic exchange
    // without asking the driver; otherwise pfnGetButtonStatus fills *buttonID. The LED id is
    // accepted and not used. YES when a button id was given or the driver answered 0.
    bool getButtonStatusForButtonIDAndLedID(uint8_t* buttonID, uint8_t* ledID);
    bool isReflection(uint8_t source) const;   // YES for source 0 only; never asks the driver
    // The source's whole area in 1/300 inch, origin (0, 0); the empty rectangle for a source
    // the driver does not report (or when its capability answer fails).
    NSRect getDimensionForSource(uint8_t source);
    uint32_t getOpticalResolutionForSource(uint8_t source);   // dpi; 0 for no such source
    // For each source the driver reports: present[i] = YES and extended[i] = YES when it has its
    // extended mode. Entries of absent sources are left as given. Arrays of five.
    void getCapabilitySourceExtend(bool present[SCANAPI_SOURCE_COUNT], bool extended[SCANAPI_SOURCE_COUNT]);
    // NO only when the driver answers 0 with a value above 0 (calibrate first); YES otherwise.
    bool hasCalibrationInfo();
    // NO unless connected and paper is on the source; then YES when pfnCalibrate answered 0.
    bool doCalibration(uint8_t source);

    // ---- Settings kept by the driver ----
    bool setEnergySaveTime(uint32_t minutes);  // lamp-off minutes; YES when the driver took them
    uint32_t getEnergySaveTime();              // the minutes the driver left (0 when untouched)
    bool setScannerOrigin(uint8_t source, double x, double y);   // unit: optical pixels
    // Each non-null pointer receives its value (origin x, y; adjustment x, y); zeros when the
    // driver fills nothing. YES when pfnScannerOrigin answered 0; NO without a table.
    bool getScannerOrigin(uint8_t source, double* x, double* y, double* adjustX, double* adjustY);
    void lock(bool lock);
    uint32_t getScannerVidPid();               // vendor id * 65536 + product id, or 0

    // ---- Cancelling a scan ----
    // The caller clears the flag before it queues the scan worker, so that a Cancel pressed
    // before the worker starts is kept. The scan loop itself never clears it.
    static void clearScanCancelled();
    static bool isScanCancelled();
    void CancelScan();                         // sets the cancel flag; any thread
    // A progress panel given the scanner as its delegate: Cancel sets the flag; the light
    // panel's message becomes "Cancelling..." (localised).
    void KTRProgressPanelDidCancel(KTRProgressPanel& panel) override;
    void KTRProgressPanelLiteDidCancel(KTRProgressPanelLite& panel) override;

    // ---- Driver events ----
    // The delegate (if it answers the operation) gets type and value, on the main thread; a
    // type-2 event's low byte becomes the pending button id, replacing one not yet taken.
    void callBackEvent(int32_t type, int32_t value);

    // ---- Scanning ----
    // One scan from MyScanInfo() into a new image buffer stored in *image (only on result 1;
    // the caller owns it). Runs on the calling thread; driver errors are shown through
    // errorLogScanApi on the main thread while this thread waits. showProgress is not used.
    // 1 image, 0 failure, -1 cancelled.
    int8_t doScanToImageDataShowProgress(KTRImageBuffer** image, bool showProgress);
    // Releases the chunk buffer kept between scans.
    void cleanupScanBuffer();
    // Fills a scan property from MyScanInfo().
    void setScanProperty(tagSCANAPI_SCAN_PROPERTY* property);
    void setStartScanWithScanProperty(tagSCANAPI_STARTSCAN* start, tagSCANAPI_SCAN_PROPERTY* property);

    // ---- Tone maps ----
    // Three channels of 2^n entries, each shaped by the operation below with total 2^n; null
    // when n is outside 1..16 or memory is short. Owned by the caller.
    static std::unique_ptr<uint16_t[]> createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(
        int32_t bitDepth, int32_t brightness, int32_t contrast, double gamma);
    // Shapes one channel of `total` entries in place: gamma, brightness offset, contrast.
    // Always answers NO.
    static bool createMapWithMapAndBrightnessAndContrastAndGammaAndTotal(uint16_t* map, int32_t brightness,
                                                                        int32_t contrast, double gamma,
                                                                        uint32_t total);
    // The most entries a channel may have (n = 16).
    static constexpr int32_t kMaxToneMapDepth = 16;

    // ---- Errors ----
    // Writes the code's line to the console log and shows a modal alert with its localised
    // message and "OK" (closing itself after 1 s for -97 and 5). From a worker the alert runs on
    // the main queue and the caller waits until it has closed; on the main thread it runs inline.
    static void errorLogScanApi(int32_t code);

    // The largest whole image the scan loop accepts, in bytes; larger ones are resource lack.
    static constexpr uint64_t kMaxImageBytes = 2ull << 30;

    // ---- Accessors ----
    // The scan request, owned by the scanner; callers write every field they need before a scan.
    _tagMYSCANINFO* MyScanInfo() { return myScanInfo_.get(); }
    // Copies *info into the scanner's request (null: nothing).
    void setMyScanInfo(const _tagMYSCANINFO* info);
    KTRScannerDelegate* delegate() const { return delegate_; }
    void setDelegate(KTRScannerDelegate* delegate) { delegate_ = delegate; }   // non-owning

    KTRScanner(const KTRScanner&) = delete;
    KTRScanner& operator=(const KTRScanner&) = delete;

private:
    KTRScanner();
    ~KTRScanner() override;

    tagSCANAPI_FUNCTION_TABLE* table() const { return pScanAPI_FunctionTable.load(); }
    // Asks the driver for its device capability; null when the call fails or gives none.
    tagSCANAPI_DEVICE_CAPABILITY* deviceCapability();
    // The capability record of a source, or null for no such source.
    tagSCANAPI_SOURCE_CAPABILITY* sourceCapability(uint8_t source);
    // Keeps a buffer of exactly `size` bytes (reused when the size matches). False when short.
    static bool keepBuffer(std::unique_ptr<uint8_t[]>& buffer, uint64_t& recordedSize, uint64_t size);

    std::unique_ptr<_tagMYSCANINFO> myScanInfo_;
    std::atomic<tagSCANAPI_FUNCTION_TABLE*> pScanAPI_FunctionTable{nullptr};
    std::atomic<tagSCANAPI_DEVICE_CAPABILITY*> pDevice_Capability{nullptr};
    KTRScannerDelegate* delegate_ = nullptr;
    std::unique_ptr<uint8_t[]> _lpDataPerRead;
    uint64_t _dwSizePerRead = 0;
    std::atomic<uint8_t> _buttonID{0};
    std::shared_ptr<NSBundle> driverBundle_;
};
