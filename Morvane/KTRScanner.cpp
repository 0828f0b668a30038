/*
 * Drives a document scanner through a table of function pointers obtained from a driver bundle,
 * and turns one scan request into an image buffer. loadScannerDriver fetches the table and
 * registerScanner then opens the driver session; unregisterScanner drops the table, so a new
 * session starts again with loading. A scan turns the stored request into driver settings and a
 * tone map, reads the page in chunks of lines and writes them into an image builder. Two atomics
 * cross threads: the cancel flag, polled between driver calls, and the last pressed button. Driver
 * failures on the scan path are mapped to a localized alert shown on the main thread.
 */
#include "Morvane/KTRScanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "Foundation/Bundle.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRScannedImageBuilder.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

// The scan loop's cancel flag: set by the cancel operations (main thread), cleared by the
// caller before it queues a scan, read by the scan worker.
AtomicFlag bScanCancelled{false};

constexpr const char* kLocalizedTable = "MorvaneLocalized";

// Calls a driver slot; a slot the driver left empty answers "bad function".
template <class Fn, class... Args>
int32_t callSlot(Fn fn, Args... args) {
    return fn ? fn(args...) : static_cast<int32_t>(SCANAPI_RET_DRIVER_BAD_FUNCTION);
}

_SCANAPI_INPUT_SOURCE inputSource(uint8_t source) {
    _SCANAPI_INPUT_SOURCE input{};
    input.source = source;
    input.dwReserved = 0;
    return input;
}

// The capability record of a source inside a device capability; null for no such source.
tagSCANAPI_SOURCE_CAPABILITY* sourceOf(const tagSCANAPI_DEVICE_CAPABILITY* capability, int32_t source) {
    // The range check must come first, because source indexes the local array below.
    if (!capability || source < 0 || source >= SCANAPI_SOURCE_COUNT) return nullptr;
    tagSCANAPI_SOURCE_CAPABILITY* sources[SCANAPI_SOURCE_COUNT];
    // The pointer array is copied out as bytes from its offset, so the read does not depend on how
    // pSource is aligned inside the record.
    std::memcpy(sources, reinterpret_cast<const uint8_t*>(capability) + offsetof(tagSCANAPI_DEVICE_CAPABILITY, pSource),
                sizeof(sources));
    return sources[source];
}

// One row of the driver error table: console line, message key, and whether the alert closes
// itself after a second.
struct ErrorRow {
    int32_t code;
    const char* consoleLine;
    const char* messageKey;
    bool closesItself;
};

// Codes are unique here, so row order does not affect the lookup. The two rows that close
// themselves, -97 and 5, both ask for paper.
constexpr ErrorRow kErrorRows[] = {
    {-100, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_DRIVER_BUSY\n", "IDS_SP_Scanner_Busy", false},
    {-99, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_DRIVER_MODULE_STALL\n", "IDS_SP_Scanner_ModuleStall", false},
    {-98, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_DRIVER_PAPER_JAM\n", "IDS_SP_PaperJam", false},
    {-97, "ERROR: SCANAPI_RET_DRIVER_PAPER_NOT_READY\n", "IDS_SP_PAPER_INSERT", true},
    {-96, "ERROR: SCANAPI_RET_DRIVER_BAD_FUNCTION\n", "IDS_SP_GenericError", false},
    {-95, "ERROR: SCANAPI_RET_DRIVER_BAD_PARAMETER\n", "IDS_SP_GenericError", false},
    {-94, "ERROR: SCANAPI_RET_DRIVER_BAD_SEQUENCE\n", "IDS_SP_GenericError", false},
    {-93, "ERROR: SCANAPI_RET_DRIVER_DRIVER_VERSION_MISMATCH\n", "IDS_SP_GenericError", false},
    {-92, "ERROR: SCANAPI_RET_DRIVER_RESOURCE_LACK\n", "IDS_SP_Resource_Lack", false},
    {-91, "ERROR: SCANAPI_RET_SCANNER_MALFUNCTION\n", "IDS_SP_Scanner_Malfunction", false},
    {-90, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_SCANNER_NOT_FOUND\n", "IDS_SP_Scanner_NotFound", false},
    {-89, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_GENERAL_ERROR\n", "IDS_SP_GenericError", false},
    {-88, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_SCANNER_NO_CALIBRATION_DATA\n", "IDS_SP_CalibrateFirst", false},
    {-87, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE\n", "IDS_SP_GenericError", false},
    {-86, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_SCANNER_LOCK\n", "IDS_SP_Scanner_Busy", false},
    {-85, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_MULTIFEED_FAILED\n", "IDS_SP_MultiFeed", false},
    {-84, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_MULTIFEED_ENCOUNTED\n", "IDS_SP_MultiFeed", false},
    {-83, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_DRIVER_REGISTRY_ERROR\n", "IDS_SP_GenericError", false},
    {-82, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_ADF_COVER_OPENED\n", "IDS_SP_ADF_Cover_Opened", false},
    {-81, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_ADF_ERROR_FEEDING\n", "IDS_SP_Feeding_Failure", false},
    {5, "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY\n", "IDS_SP_PAPER_INSERT", true},
};
// Kept outside the table so that it can never match by its own code; a lookup of 0 ends here like
// any other unlisted value.
constexpr ErrorRow kUnknownErrorRow = {
    0, "***[ScannerAsC]ScanAPI ERROR: the error code outof define values\n", "IDS_SP_GenericError", false};

// Always yields a row, and the reference points at static data, so callers may keep it.
const ErrorRow& errorRowForCode(int32_t code) {
    for (const ErrorRow& row : kErrorRows) {
        if (row.code == code) return row;
    }
    return kUnknownErrorRow;
}

// A gamma result as a tone-map entry of a channel whose top entry is top.
uint16_t toneEntry(double value, uint32_t top) {
    if (!(value > 0)) return 0;   // also NaN
    // Clamping comes before the cast because converting a double outside the uint16_t range is
    // undefined. With top 1023, 1500.2 gives 1023 and 12.9 gives 12.
    if (value >= top) return static_cast<uint16_t>(top);
    return static_cast<uint16_t>(value);
}

// The driver path of DeviceInfo resolved inside the installation prefix: a relative path is
// taken from the prefix; after "." and ".." are resolved the result must lie inside the
// prefix. Empty when it does not.
std::string resolveDriverPath(const std::string& configured, const std::string& prefix) {
    namespace fs = std::filesystem;
    if (configured.empty() || prefix.empty()) return {};
    // The resolution works on the path text alone, so the driver need not exist yet for this to
    // answer.
    fs::path root = fs::path(prefix).lexically_normal();
    // A trailing separator leaves an empty last element; dropping it gives the prefix the same
    // form as one written without it. The filesystem root has no relative part and stays as it is.
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();   // "/a/b/"
    fs::path candidate(configured);
    if (candidate.is_relative()) candidate = root / candidate;
    const fs::path resolved = candidate.lexically_normal();
    // With root "/a/b", "../b/c" resolves to "/a/b/c" and gives "c", which is accepted. "../c"
    // gives "../c" and is refused, and "." is the root itself, which is refused too.
    const fs::path inside = resolved.lexically_relative(root);
    if (inside.empty() || inside == "." || *inside.begin() == "..") return {};
    return resolved.string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Functions handed to the driver
// ---------------------------------------------------------------------------------------------

extern "C" int32_t fnCallBackEvent(uint32_t type, uint32_t value, void* context) {
    (void)context;
    // Only these two event types are passed on; the driver gets the same answer for the ones
    // ignored. The call may come on a driver thread, and callBackEvent moves the delivery to the
    // main thread.
    if (type == SCANAPI_EVENT_TYPE_1 || type == SCANAPI_EVENT_BUTTON) {
        KTRScanner::defaultScanner().callBackEvent(static_cast<int32_t>(type), static_cast<int32_t>(value));
    }
    return 2;
}

// Installed as the progress function of a scan. It accepts codes 0 to 5 and answers an error for
// others; cancelling does not pass through here, since the read loop polls the flag itself.
extern "C" int32_t ScanProc(uint32_t code, uint32_t arg) {
    (void)arg;
    return code <= 5 ? 0 : static_cast<int32_t>(SCANAPI_RET_GENERAL_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------------------------

KTRScanner& KTRScanner::defaultScanner() {
    // The instance is never deleted, so a driver event arriving late in the program still finds a
    // live object.
    static KTRScanner* scanner = new KTRScanner();
    return *scanner;
}

KTRScanner::KTRScanner() : myScanInfo_(std::make_unique<_tagMYSCANINFO>()) {}

// Makes no driver call: ending the driver session is the work of unregisterScanner, which has to
// run before the table pointer is gone.
KTRScanner::~KTRScanner() {
    cleanupScanBuffer();
    delegate_ = nullptr;
    pScanAPI_FunctionTable = nullptr;
}

void KTRScanner::setMyScanInfo(const _tagMYSCANINFO* info) {
    // The settings are copied, so the caller keeps its own record. Null and the scanner's own
    // record are ignored, leaving the current settings in place.
    if (info && info != myScanInfo_.get()) *myScanInfo_ = *info;
}

// ---------------------------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------------------------

bool KTRScanner::loadScannerDriver() {
    // True means that a driver bundle was found inside the installation, not that it is usable. A
    // failed load or a missing entry point also answers true and leaves pScanAPI_FunctionTable
    // untouched, so callers need hasFunctionTable as well.
    NSBundle& mainBundle = NSBundle::mainBundle();
    const std::string plistPath = mainBundle.pathForResource("DeviceInfo", "plist");
    if (plistPath.empty()) return false;
    const std::optional<PropertyList> deviceInfo = PropertyList::dictionaryWithContentsOfFile(plistPath);
    if (!deviceInfo) return false;
    const std::string configured = deviceInfo->stringForKey("ScannerDriverPath");
    if (configured.empty()) return false;
    consolePrint("Framework Path = %s\n", configured);

    // The location check comes before the bundle is opened, so a path outside the installation
    // never gets as far as loading.
    const std::string path = resolveDriverPath(configured, mainBundle.bundlePath());
    if (path.empty()) {
        NSLog("The scanner driver path \"%s\" lies outside the installation", configured);
        return false;
    }
    const NSURL url = NSURL::fileURLWithPath(path, true);
    if (!url.isValid()) return false;
    std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithURL(url);
    if (!bundle) return false;
    // The table's function pointers lead into this bundle's code, so the bundle has to outlive
    // every call made through them.
    driverBundle_ = bundle;   // kept (and loaded) until the program ends

    std::string error;
    if (!bundle->load(&error)) {
        NSLog("The scanner driver could not be loaded: %s", error);
        return true;
    }
    auto entry = reinterpret_cast<PFN_SCANAPI_GET_FUNCTION_TABLE>(bundle->functionPointerForName(SCANAPI_ENTRY_POINT_NAME));
    if (!entry) return true;
    pScanAPI_FunctionTable = entry();
    return true;
}

bool KTRScanner::hasFunctionTable() const {
    return table() != nullptr;
}

bool KTRScanner::registerScanner() {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return false;
    tagSCANAPI_VERSION_INFO version{};
    version.wVersion[0] = 1;
    version.wVersion[1] = 0;
    version.wVersion[2] = 0;
    version.wVersion[3] = 4;
    // The return value reports this call alone; the event callback below is set whatever the
    // driver answers here.
    const int32_t result = callSlot(t->pfnInit, &version);
    if (result == SCANAPI_RET_SUCCESS) {
        // The two arrays are dropped after the call. What stays on this side is
        // pDevice_Capability, which the query fills through deviceCapability.
        bool present[SCANAPI_SOURCE_COUNT] = {};
        bool extended[SCANAPI_SOURCE_COUNT] = {};
        getCapabilitySourceExtend(present, extended);
    }
    callSlot(t->pfnSetEventCallback, &fnCallBackEvent, static_cast<void*>(nullptr), int32_t{1});
    return result == SCANAPI_RET_SUCCESS;
}

void KTRScanner::unregisterScanner() {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return;
    // Events are switched off before the driver exits, so that none is requested from a session
    // being closed. The same slot switches them on with a last argument of 1.
    callSlot(t->pfnSetEventCallback, &fnCallBackEvent, static_cast<void*>(nullptr), int32_t{0});
    callSlot(t->pfnExit);
    // loadScannerDriver is what sets this pointer again. The capability record came from the
    // driver, so its pointer is dropped along with the table.
    pScanAPI_FunctionTable = nullptr;
    pDevice_Capability = nullptr;
}

tagSCANAPI_DEVICE_CAPABILITY* KTRScanner::deviceCapability() {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    // Cleared before the query, so that a missing table or a failed call cannot leave a pointer
    // from an earlier session behind. The record is the driver's and is not freed here.
    pDevice_Capability = nullptr;
    if (!t) return nullptr;
    tagSCANAPI_DEVICE_CAPABILITY* capability = nullptr;
    // A failed answer counts as no capability, whatever the pointer holds.
    if (callSlot(t->pfnGetDeviceCapability, &capability) != SCANAPI_RET_SUCCESS) capability = nullptr;
    pDevice_Capability = capability;
    return capability;
}

tagSCANAPI_SOURCE_CAPABILITY* KTRScanner::sourceCapability(uint8_t source) {
    // A source out of range is refused without a driver call; any other request asks the driver
    // afresh and so also renews pDevice_Capability.
    if (source >= SCANAPI_SOURCE_COUNT) return nullptr;
    return sourceOf(deviceCapability(), source);
}

// ---------------------------------------------------------------------------------------------
// Questions
// ---------------------------------------------------------------------------------------------

bool KTRScanner::isConnected() {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    return t && callSlot(t->pfnCheckConnection) == SCANAPI_RET_SUCCESS;
}

bool KTRScanner::isPaperReady(uint8_t source) {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return false;
    tagSCANAPI_STATUS status{};
    status.byRequest = SCANAPI_STATUS_REQUEST_BIT;
    // A failed query counts as no paper, so false alone does not tell an empty source from a
    // driver error.
    if (callSlot(t->pfnGetStatus, inputSource(source), &status) != SCANAPI_RET_SUCCESS) return false;
    return status.dwPaper == SCANAPI_STATUS_PAPER_PRESENT;
}

bool KTRScanner::getButtonStatusForButtonIDAndLedID(uint8_t* buttonID, uint8_t* ledID) {
    (void)ledID;
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return false;
    // Taking the press and clearing it is one atomic step, so a press stored meanwhile by a driver
    // thread is not wiped out and none is reported twice. It is used up even when buttonID is
    // null. Zero means nothing is pending, and the driver is asked instead.
    const uint8_t pending = _buttonID.exchange(0);
    if (pending != 0) {
        if (buttonID) *buttonID = pending;
        return true;
    }
    uint8_t scratch = 0;
    // The scratch byte gives the driver a valid address to write to when the caller does not want
    // the number.
    return callSlot(t->pfnGetButtonStatus, buttonID ? buttonID : &scratch) == SCANAPI_RET_SUCCESS;
}

bool KTRScanner::isReflection(uint8_t source) const {
    return source == SCANAPI_SOURCE_FLATBED;
}

NSRect KTRScanner::getDimensionForSource(uint8_t source) {
    const tagSCANAPI_SOURCE_CAPABILITY* capability = sourceCapability(source);
    if (!capability) return NSZeroRect;
    const double width = capability->dMaxWidth;
    const double height = (source == SCANAPI_SOURCE_3 || source == SCANAPI_SOURCE_4) ? capability->dMaxHeightExtended
                                                                                     : capability->dMaxHeight;
    // The factor matches the divisor in setScanProperty: a maximum width of 8.5 becomes 2550 here,
    // and a request 2550 wide is handed to the driver as 8.5 inches. An unknown source gives the
    // zero rectangle.
    return NSMakeRect(0, 0, 300 * width, 300 * height);
}

uint32_t KTRScanner::getOpticalResolutionForSource(uint8_t source) {
    const tagSCANAPI_SOURCE_CAPABILITY* capability = sourceCapability(source);
    // Zero stands for a source or driver that gives no capability, so test it before dividing by
    // it.
    return capability ? capability->dwOpticalResolution : 0;
}

void KTRScanner::getCapabilitySourceExtend(bool present[SCANAPI_SOURCE_COUNT], bool extended[SCANAPI_SOURCE_COUNT]) {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    // Entries are only ever set to true, and an early return leaves both arrays as they were, so
    // callers must pass them in cleared.
    if (!t || !present || !extended) return;
    SCANAPI_BOOL flag = 0;
    tagSCANAPI_DEVICE_CAPABILITY* capability = deviceCapability();
    if (!capability) return;
    for (int32_t i = 0; i < SCANAPI_SOURCE_COUNT; ++i) {
        if (!sourceOf(capability, i)) continue;
        // The flag is looked at only after a successful call, since it may still hold the previous
        // source's answer. A failed query leaves the source present but not extended.
        if (callSlot(t->pfnGetSourceExtend, &flag, i) == SCANAPI_RET_SUCCESS && (flag & 1)) extended[i] = true;
        present[i] = true;
    }
}

bool KTRScanner::hasCalibrationInfo() {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    // False comes back only when the driver answers with a value above zero. No table, a failed
    // query, a null pointer and a zero value all give true.
    if (!t) return true;
    uint32_t* value = nullptr;
    if (callSlot(t->pfnGetCalibrationInfo, int32_t{0}, &value) != SCANAPI_RET_SUCCESS) return true;
    return !(value && *value > 0);
}

bool KTRScanner::doCalibration(uint8_t source) {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return false;
    // Both conditions are checked in this order before the driver is told to calibrate, so a
    // disconnected scanner is not asked about paper.
    if (!isConnected() || !isPaperReady(source)) return false;
    return callSlot(t->pfnCalibrate, static_cast<int32_t>(source)) == SCANAPI_RET_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Settings kept by the driver
// ---------------------------------------------------------------------------------------------

bool KTRScanner::setEnergySaveTime(uint32_t minutes) {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return false;
    uint32_t value = minutes;
    // Writing and reading share this slot: the second argument is 1 to store the value and 0 in
    // getEnergySaveTime to fetch it.
    return callSlot(t->pfnLampOffTime, &value, int8_t{1}, static_cast<int32_t>(LAMPTIME_TYPE_OFF)) ==
           SCANAPI_RET_SUCCESS;
}

uint32_t KTRScanner::getEnergySaveTime() {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return 0;
    uint32_t value = 0;
    // The result code is not passed on; since value starts at 0, a driver that writes nothing
    // makes the method answer 0.
    callSlot(t->pfnLampOffTime, &value, int8_t{0}, static_cast<int32_t>(LAMPTIME_TYPE_OFF));
    return value;
}

bool KTRScanner::setScannerOrigin(uint8_t source, double x, double y) {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return false;
    tagSCANAPI_XY origin{x, y};
    // The last argument selects set or get on the same slot; setting has no use for an adjustment,
    // so that pointer is null.
    return callSlot(t->pfnScannerOrigin, inputSource(source), static_cast<int32_t>(SCANAPI_UNIT_ORIGIN), &origin,
                    static_cast<tagSCANAPI_XY*>(nullptr), static_cast<int32_t>(ORIGIN_METHOD_SET)) ==
           SCANAPI_RET_SUCCESS;
}

bool KTRScanner::getScannerOrigin(uint8_t source, double* x, double* y, double* adjustX, double* adjustY) {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return false;
    tagSCANAPI_XY origin{};
    tagSCANAPI_XY adjustment{};
    const int32_t result = callSlot(t->pfnScannerOrigin, inputSource(source), static_cast<int32_t>(SCANAPI_UNIT_ORIGIN), &origin, &adjustment,
             static_cast<int32_t>(ORIGIN_METHOD_GET));
    // The outputs are filled even when the call failed, with zeros unless the driver wrote
    // something, so callers must check the return value first. Each pointer may be null.
    if (x) *x = origin.x;
    if (y) *y = origin.y;
    if (adjustX) *adjustX = adjustment.x;
    if (adjustY) *adjustY = adjustment.y;
    return result == 0;
}

void KTRScanner::lock(bool lock) {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return;
    callSlot(t->pfnLock, static_cast<SCANAPI_BOOL>(lock ? 1 : 0));
}

uint32_t KTRScanner::getScannerVidPid() {
    tagSCANAPI_FUNCTION_TABLE* t = table();
    if (!t) return 0;
    tagSCANAPI_VIDPID_INFO info;   // lent to the driver, not cleared
    if (callSlot(t->pfnGetVidPid, &info) != SCANAPI_RET_SUCCESS) return 0;
    // The vendor goes into the upper 16 bits and the product into the lower: 0x1234 and 0x5678
    // give 0x12345678. Zero reports failure.
    return static_cast<uint32_t>(info.wVendorId) * 65536u + info.wProductId;
}

// ---------------------------------------------------------------------------------------------
// Cancelling and events
// ---------------------------------------------------------------------------------------------

void KTRScanner::clearScanCancelled() {
    // Clearing belongs before queueing because a clear at the start of the scan itself would erase
    // a cancel made while the scan was still waiting.
    bScanCancelled = false;
}

bool KTRScanner::isScanCancelled() {
    return bScanCancelled.load();
}

void KTRScanner::CancelScan() {
    // This only raises the flag and returns at once. The scan worker notices it after the driver
    // call in progress comes back, then stops the scan and releases its image.
    bScanCancelled = true;
}

void KTRScanner::KTRProgressPanelDidCancel(KTRProgressPanel& panel) {
    (void)panel;
    bScanCancelled = true;
}

void KTRScanner::KTRProgressPanelLiteDidCancel(KTRProgressPanelLite& panel) {
    bScanCancelled = true;
    panel.setMessage(NSLocalizedStringFromTable("Cancelling...", kLocalizedTable, ""));
}

void KTRScanner::callBackEvent(int32_t type, int32_t value) {
    // On the main thread the delegate is called before this returns; from another thread the call
    // is queued and the driver is not held up. The queued block reads delegate_ when it runs, so a
    // delegate replaced in between is respected.
    if (isMainThread()) {
        KTRScannerDelegate* receiver = delegate_;
        if (receiver && receiver->respondsToKTRScannerCallBackEvent()) receiver->KTRScannerCallBackEvent(type, value);
    } else {
        // The delegate is touched on the main thread only.
        DispatchQueue::main().async([this, type, value] {
            KTRScannerDelegate* receiver = delegate_;
            if (receiver && receiver->respondsToKTRScannerCallBackEvent()) receiver->KTRScannerCallBackEvent(type, value);
        });
    }
    // Only the low byte is kept, so 0x0103 stores 3. There is room for one press: a newer one
    // replaces a press that was not yet collected.
    if (type == static_cast<int32_t>(SCANAPI_EVENT_BUTTON)) _buttonID.store(static_cast<uint8_t>(value & 0xFF));
}

// ---------------------------------------------------------------------------------------------
// Tone maps
// ---------------------------------------------------------------------------------------------

std::unique_ptr<uint16_t[]> KTRScanner::createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(
    int32_t bitDepth, int32_t brightness, int32_t contrast, double gamma) {
    // Null is returned for a depth out of range or when memory runs out. Otherwise the caller owns
    // three equal curves laid end to end; depth 10 gives 3 * 1024 = 3072 entries.
    if (bitDepth < 1 || bitDepth > kMaxToneMapDepth) return nullptr;
    const uint32_t total = 1u << bitDepth;
    std::unique_ptr<uint16_t[]> map(new (std::nothrow) uint16_t[3 * static_cast<size_t>(total)]);
    if (!map) return nullptr;
    for (int channel = 0; channel < 3; ++channel) {
        uint16_t* entries = map.get() + static_cast<size_t>(channel) * total;
        for (uint32_t j = 0; j + 1 < total; ++j) entries[j] = static_cast<uint16_t>(j);
        // A placeholder: the curve method sets the last entry to full scale itself and never reads
        // this value.
        entries[total - 1] = 0;
        createMapWithMapAndBrightnessAndContrastAndGammaAndTotal(entries, brightness, contrast, gamma, total);
    }
    return map;
}

bool KTRScanner::createMapWithMapAndBrightnessAndContrastAndGammaAndTotal(uint16_t* map, int32_t brightness,
                                                                         int32_t contrast, double gamma,
                                                                         uint32_t total) {
    // Works in place on a ramp of total entries in the order gamma, brightness, contrast, each
    // stage taking the previous one's output. At least two entries are needed, because top is a
    // divisor below.
    if (!map || total < 2 || total > (1u << kMaxToneMapDepth)) return false;
    const uint32_t top = total - 1;

    // Gamma.
    for (uint32_t i = 0; i < top; ++i) {
        // This is the power 1/gamma written with exp and log, rounded by the added half. With top
        // 255 and gamma 2, entry 64 becomes 128. For a positive gamma, entry 0 gives the logarithm
        // minus infinity, and exp brings it back to 0.
        const double shaped = std::exp(std::log(map[i] / static_cast<double>(top)) / gamma) * top + 0.5;
        map[i] = toneEntry(std::trunc(shaped), top);
    }
    map[top] = static_cast<uint16_t>(top);

    // Brightness.
    const int32_t step = static_cast<int32_t>(total / 200);
    int32_t offset = 0;
    if (brightness > 0) offset = brightness * step + 1;
    else if (brightness < 0) offset = brightness * step - 1;
    for (uint32_t i = 0; i <= top; ++i) {
        // The sum is taken in 64 bits so that it cannot wrap before it is limited to 0..top.
        const int64_t v = static_cast<int64_t>(map[i]) + offset;
        map[i] = v <= 0 ? 0 : (v >= static_cast<int64_t>(top) ? static_cast<uint16_t>(top) : static_cast<uint16_t>(v));
    }

    // Contrast, in ascending order; the ends are read as they stand at each step.
    const int32_t mid = static_cast<int32_t>(top / 2 + 1);
    // The first step may change map[0], so later entries see the new low end, while map[top]
    // changes only in the last step. Another order, or reading the ends once beforehand, would
    // give a different curve.
    for (uint32_t i = 0; i <= top; ++i) {
        const int32_t hi = map[top];
        const int32_t lo = map[0];
        const int32_t entry = map[i];
        // A contrast outside -100..100 matches no branch, and the entry stays as it is.
        int32_t out = entry;
        if (contrast == 100) {
            // Full contrast leaves only two levels, split at mid.
            out = entry > mid ? hi : lo;
        } else if (contrast == -100) {
            // Lowest contrast makes the map flat. The entry at mid is assigned to itself, so the
            // value stays the same through the whole loop.
            out = map[mid];
        } else if (contrast > 0 && contrast < 100) {
            // At contrast 50 with top 255, f is 0.5, lim 64 and low 64. Entry 160 lies 32 above
            // mid and moves to 192, entry 100 moves to 72, entries from 192 up become hi and those
            // up to 64 become lo.
            const float f = static_cast<float>(100 - contrast) / 100.0f;
            const int32_t lim = static_cast<int32_t>(f * static_cast<float>(mid));
            const int32_t low = mid - lim;
            if (entry > mid) {
                const int32_t d = entry - mid;
                if (d >= lim) {
                    out = hi;
                } else {
                    const int32_t t = static_cast<int32_t>(static_cast<float>(d) / f + 0.5f);
                    out = mid + t > hi ? hi : mid + t;
                }
            } else if (entry <= low) {
                out = lo;
            } else {
                const int32_t t = static_cast<int32_t>(static_cast<float>(entry - low) / f + 0.5f);
                out = t < lo ? lo : t;
            }
        } else if (contrast > -100 && contrast <= 0) {
            // Here distances from mid shrink by f. At contrast -50 with top 255, entry 228 moves
            // to 178 and entry 28 to 77.
            const float f = static_cast<float>(contrast + 100) / 100.0f;
            if (entry > mid) {
                out = static_cast<int32_t>(static_cast<float>(entry - mid) * f + 0.5f) + mid;
            } else {
                out = static_cast<int32_t>(static_cast<float>(mid) - f * (static_cast<float>(mid - entry) + 0.5f));
            }
            if (out < lo) out = lo;
        }
        map[i] = static_cast<uint16_t>(std::clamp<int32_t>(out, 0, static_cast<int32_t>(top)));
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Scanning
// ---------------------------------------------------------------------------------------------

void KTRScanner::setScanProperty(tagSCANAPI_SCAN_PROPERTY* property) {
    if (!property) return;
    const _tagMYSCANINFO& info = *myScanInfo_;
    property->inputSource = inputSource(info.bySource);
    // A colour mode outside 0..2 falls back to 0 instead of reaching the driver.
    const int32_t type = (info.iColorMode >= 0 && info.iColorMode <= 2) ? info.iColorMode : 0;
    property->imageType = type;
    // The request names bits per pixel, the driver wants bits per channel: 48 over three channels
    // is 16. Black and white is 1, and everything else is 8.
    property->wBitsPerChannel = type == SCANAPI_IMAGE_BW ? 1 : (info.iBitDepth == 48 ? 16 : 8);
    property->dwXResolution = static_cast<uint32_t>(info.lResolution);
    property->dwYResolution = static_cast<uint32_t>(info.lResolution);
    tagSCANAPI_SCAN_AREA area{};
    // The area is stored in units of 1/300 inch whatever the scan resolution, so a width of 2550
    // is 8.5 inches at 200 dpi and at 600 dpi alike.
    area.origin.x = static_cast<double>(static_cast<float>(info.lLeft) / 300.0f);
    area.origin.y = static_cast<double>(static_cast<float>(info.lTop) / 300.0f);
    area.extent.x = static_cast<double>(static_cast<float>(info.lWidth) / 300.0f);
    area.extent.y = static_cast<double>(static_cast<float>(info.lHeight) / 300.0f);
    area.unit = SCANAPI_UNIT_INCH;
    property->area = area;
    property->byTrailing58 = 2;
    property->byTrailing59 = 0;
}

void KTRScanner::setStartScanWithScanProperty(tagSCANAPI_STARTSCAN* start, tagSCANAPI_SCAN_PROPERTY* property) {
    if (!start) return;
    // The pointer is kept, not a copy, so the property must live as long as the start record is in
    // use.
    start->pScanProperty = property;
    // Bits set earlier by the caller survive; only the ones named here are changed.
    uint32_t option = start->dwOption;
    option |= SCANAPI_OPTION_COLOR | SCANAPI_OPTION_FLAG4 | SCANAPI_OPTION_FLAG6;
    option &= ~SCANAPI_OPTION_PROGRAM_CLEARS;
    start->dwOption = option;
    start->pUserData = nullptr;
    start->pfnProgress = &ScanProc;
    start->lReserved36 = 0;
    start->lReserved40 = 0;
}

void KTRScanner::cleanupScanBuffer() {
    // Must not run during a scan, which reads into this buffer through a plain pointer. Size and
    // buffer are reset together, so the next scan allocates afresh.
    _lpDataPerRead.reset();
    _dwSizePerRead = 0;
}

bool KTRScanner::keepBuffer(std::unique_ptr<uint8_t[]>& buffer, uint64_t& recordedSize, uint64_t size) {
    // Only an exact size match is reused, and the old contents remain in the buffer.
    if (buffer && recordedSize == size) return true;
    // The old buffer goes before the new one is requested, so the two are never held together. If
    // a later step fails, the empty buffer and size 0 still agree.
    buffer.reset();
    recordedSize = 0;
    if (size == 0 || size > kMaxImageBytes) return false;
    buffer.reset(new (std::nothrow) uint8_t[size]);
    if (!buffer) return false;
    recordedSize = size;
    return true;
}

int8_t KTRScanner::doScanToImageDataShowProgress(KTRImageBuffer** image, bool showProgress) {
    (void)showProgress;
    tagSCANAPI_FUNCTION_TABLE* t = table();
    // The caller receives a buffer, and with it the duty to release it, only with
    // KTRScanResultImage; *image is not written on other results.
    if (!t || !image) return KTRScanResultFailed;

    // The cancel flag is the caller's to clear before it queues this run (see clearScanCancelled).
    tagSCANAPI_SCAN_PROPERTY property{};
    tagSCANAPI_IMAGE_INFO imageInfo{};
    tagSCANAPI_STARTSCAN start{};
    const _tagMYSCANINFO request = *myScanInfo_;

    // Tone-map depth of the requested source; none for a source the driver does not report.
    const tagSCANAPI_SOURCE_CAPABILITY* capability = sourceCapability(request.bySource);
    // An unknown source gives -1. The signed 64-bit type keeps a huge reported depth from turning
    // into a small or negative one. Without a usable depth no tone map is made, and the check
    // before reading ends the scan.
    const int64_t toneDepth = capability ? static_cast<int64_t>(capability->dwToneMapDepth) : -1;

    setScanProperty(&property);
    // This must precede the start: the driver's answer in imageInfo fixes the line count and line
    // width from which every size below is derived.
    int32_t result = callSlot(t->pfnSetScanProperty, &property, &imageInfo);
    if (result != SCANAPI_RET_SUCCESS) {
        errorLogScanApi(result);
        return KTRScanResultFailed;
    }

    setStartScanWithScanProperty(&start, &property);
    std::unique_ptr<uint16_t[]> toneMap;
    if (toneDepth >= 1 && toneDepth <= kMaxToneMapDepth) {
        toneMap = createUIMapWithMapBitDepthAndBrightnessAndContrastAndGamma(
            static_cast<int32_t>(toneDepth), request.iBrightness, request.iContrast, request.dGamma);
    }
    // The start record only borrows the map, so toneMap has to stay alive across all pages of this
    // scan.
    start.pToneMap = toneMap.get();
    // The old field value is masked out first; a plain OR could mix it with the 2.
    start.dwOption = (start.dwOption & ~SCANAPI_OPTION_MEMBER13_MASK) | (2u << SCANAPI_OPTION_MEMBER13_SHIFT);

    // Sizes in 64 bits: lines L, bytes per line B, pixels per line P; chunks of C lines.
    const uint64_t lines = imageInfo.dwLines;
    const uint64_t bytesPerLine = imageInfo.dwBytesPerLine;
    const uint64_t pixelsPerLine = imageInfo.dwPixelsPerLine;
    const uint64_t totalSize = lines * bytesPerLine;
    // About a tenth of the page per read, at most 100 lines: 3300 lines give 100, 500 give 50, and
    // 7 give 1 through the next line. This also sets how often a cancel is noticed.
    uint64_t chunkLines = std::min<uint64_t>(lines / 10, 100);
    if (chunkLines == 0 && lines > 0) chunkLines = 1;   // images under 10 lines: one line at a time
    const uint64_t chunkSize = chunkLines * bytesPerLine;

    const bool sized = totalSize > 0 && totalSize <= kMaxImageBytes;
    // The buffer is requested last, after the total size has passed its limits.
    if (!toneMap || !sized || !keepBuffer(_lpDataPerRead, _dwSizePerRead, chunkSize)) {
        toneMap.reset();
        errorLogScanApi(SCANAPI_RET_DRIVER_RESOURCE_LACK);
        return KTRScanResultFailed;
    }
    uint8_t* const chunk = _lpDataPerRead.get();

    KTRImageUtility& imageUtility = KTRImageUtility::sharedImageUtility();
    KTRImageBuffer* built = nullptr;
    // Every exit that does not hand the image over must go through this, or the buffer would leak.
    auto releaseBuilt = [&] {
        if (built) imageUtility.deleteImageBuffer(built);
        built = nullptr;
    };
    // Black and white lines carry one bit per pixel, whatever bit depth the request names.
    const int64_t scanBit = property.imageType == SCANAPI_IMAGE_BW ? 1 : request.iBitDepth;
    // The page being read: each chunk's lines go straight into its rows.
    KTRScannedImageBuilder page;

    writeLog(__FILE__, __LINE__, "--> pfnStartScan");
    // One turn per page. Only SCANAPI_SOURCE_3 goes round again, until a start fails or reports no
    // more pages; each finished page replaces the one before, so at most one image is held.
    for (;;) {
        result = callSlot(t->pfnStartScan, &start);
        if (result != SCANAPI_RET_SUCCESS) break;
        // The scan has already started at this point, so a cancel made during the start must still
        // stop it before returning.
        if (bScanCancelled) {
            callSlot(t->pfnStopScan);
            releaseBuilt();
            return KTRScanResultCancelled;
        }
        writeLog(__FILE__, __LINE__, "<-- pfnStartScan");

        const uint32_t option = start.dwOption;   // as the driver left it
        const bool bottomUp = (option & SCANAPI_OPTION_BOTTOM_UP) != 0;
        const bool openLength = (option & SCANAPI_OPTION_OPEN_LENGTH) != 0;
        if (!page.begin(static_cast<int64_t>(bytesPerLine), static_cast<int64_t>(pixelsPerLine),
                        static_cast<int64_t>(lines), request.lResolution, (option & SCANAPI_OPTION_COLOR) != 0,
                        bottomUp, scanBit)) {
            // No image of this layout can be had: the page is not read.
            writeLog(__FILE__, __LINE__, "--> pfnStopScan");
            callSlot(t->pfnStopScan);
            writeLog(__FILE__, __LINE__, "<-- pfnStopScan");
            releaseBuilt();
            if (bScanCancelled) return KTRScanResultCancelled;
            errorLogScanApi(SCANAPI_RET_DRIVER_RESOURCE_LACK);
            return KTRScanResultFailed;
        }
        uint64_t linesRead = 0;
        // Throughout the loop linesRead + expected equals lines. nextLine advances only for
        // top-down pages.
        uint64_t expected = lines;
        uint64_t nextLine = 0;
        bool overrun = false;
        int32_t readResult = SCANAPI_RET_SUCCESS;
        while (expected > 0 && !bScanCancelled) {
            uint32_t count = 0;
            writeLog(__FILE__, __LINE__, "--> pfnRead");
            readResult = callSlot(t->pfnRead, chunk, static_cast<uint32_t>(chunkSize), &count);
            writeLog(__FILE__, __LINE__, "<-- pfnRead, read line:%ld", static_cast<long>(count));
            // Both codes mean that lines were delivered; anything else ends the page and is judged
            // after the stop call.
            if (readResult != SCANAPI_RET_SUCCESS && readResult != SCANAPI_RET_CONTINUE) break;
            readResult = SCANAPI_RET_SUCCESS;
            // A read that succeeds without lines would otherwise repeat forever.
            if (count == 0) break;
            if (count > chunkLines) {
                // More lines than the chunk holds: the driver cannot have delivered them.
                overrun = true;
                break;
            }
            // The last chunk may hold more lines than the page still needs: with 5 rows left and 9
            // delivered, only 5 are used.
            const uint64_t k = std::min<uint64_t>(count, expected);
            linesRead += k;
            // Lines are numbered as the driver fills the image: top-down from line 0, or
            // bottom-up from the end (the first k lines of the chunk, or its last k lines for
            // an open-length page).
            if (!bottomUp) {
                page.writeLines(chunk, nextLine, k);
                nextLine += k;
            } else if (!openLength) {
                // linesRead already includes this chunk, so the difference is its first row. For
                // 1000 lines in chunks of 100, the first chunk goes to row 900 and the next to row
                // 800.
                page.writeLines(chunk, lines - linesRead, k);
            } else {
                // With chunks of 100 lines and 40 used, the first 60 lines of the chunk are
                // skipped.
                page.writeLines(chunk + (chunkLines - k) * bytesPerLine, lines - linesRead, k);
            }
            expected -= k;
        }
        writeLog(__FILE__, __LINE__, "--> pfnStopScan");
        // Each successful start is matched by one stop, also after a read error or a cancel, and
        // before any result is returned.
        callSlot(t->pfnStopScan);
        writeLog(__FILE__, __LINE__, "<-- pfnStopScan");

        if (overrun) {
            page.discard();
            releaseBuilt();
            if (bScanCancelled) return KTRScanResultCancelled;
            errorLogScanApi(SCANAPI_RET_DRIVER_RESOURCE_LACK);
            return KTRScanResultFailed;
        }
        // Running out of pages during a read is a normal end of the page, not an error.
        if (readResult == SCANAPI_RET_NO_MORE_PAGE || readResult == SCANAPI_RET_CONTINUE) readResult = SCANAPI_RET_SUCCESS;
        result = readResult;

        if (result == SCANAPI_RET_SUCCESS && !bScanCancelled) {
            uint64_t imageLines = lines;
            if (openLength) {
                // Only the lines read form the image: the top rows.
                imageLines = linesRead;
            } else if (linesRead < lines) {
                // Lines announced but never delivered are blank.
                if (bottomUp) page.clearLines(0, lines - linesRead);
                else page.clearLines(nextLine, lines - nextLine);
            }
            KTRImageBuffer* made = page.finish(imageLines);
            // If no image can be made, one from an earlier page is kept; without any, the end of
            // the method reports the failure.
            if (made) {
                releaseBuilt();
                built = made;
            }
        }
        page.discard();
        if (bScanCancelled) {
            releaseBuilt();
            return KTRScanResultCancelled;
        }
        if (result != SCANAPI_RET_SUCCESS || request.bySource != SCANAPI_SOURCE_3) break;
    }

    // A multi-page run normally ends with a start that finds no further page, so that answer must
    // count as success for the image to be returned.
    if (result == SCANAPI_RET_NO_MORE_PAGE || result == SCANAPI_RET_CONTINUE) result = SCANAPI_RET_SUCCESS;
    if (result != SCANAPI_RET_SUCCESS) {
        releaseBuilt();
        return bScanCancelled ? KTRScanResultCancelled : KTRScanResultFailed;
    }
    if (built && !bScanCancelled) {
        *image = built;
        return KTRScanResultImage;
    }
    // Reached when the driver reported success but no image came out, or when a cancel arrived at
    // the last moment; the cancel is reported without an alert.
    releaseBuilt();
    if (bScanCancelled) return KTRScanResultCancelled;
    errorLogScanApi(SCANAPI_RET_DRIVER_RESOURCE_LACK);
    return KTRScanResultFailed;
}

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

void KTRScanner::errorLogScanApi(int32_t code) {
    const ErrorRow& row = errorRowForCode(code);
    NSLog("%s", std::string(row.consoleLine));
    const std::string message = NSLocalizedStringFromTable(row.messageKey, kLocalizedTable, "");
    const std::string ok = NSLocalizedStringFromTable("OK", kLocalizedTable, "");
    const bool closesItself = row.closesItself;
    // The texts are captured by value, so the block does not depend on this method's locals. If no
    // panel can be made, the log line above is all that appears.
    auto show = [message, ok, closesItself] {
        std::shared_ptr<KTRAlertPanel> panel = KTRAlertPanel::init();
        if (!panel) return;
        panel->setMessage(message);
        panel->addButtonWithTitle(ok);
        if (closesItself) panel->runModalAndCloseInSeconds(1.0);
        else panel->runModal();
    };
    // Off the main thread the caller waits until the alert is gone. The main thread must therefore
    // never block on the scan worker, or the two would wait for each other.
    if (isMainThread()) show();
    else DispatchQueue::main().sync(show);
}
