// The module's exported surface: the driver entry point with its function
// table, and the control functions of SimScannerControl.h. Everything else in
// the module has hidden visibility.
#include <utility>

#include "ScanAPI/ScanAPI.h"
#include "ScanAPI/SimScannerControl.h"
#include "SimDevice.h"

// C linkage keeps the exported names unmangled, so they can be looked up by their plain names. The
// attribute makes each function visible even when the module is built with hidden visibility as
// the default.
#define SIMSCANNER_EXPORT extern "C" __attribute__((visibility("default")))

using simscanner::SimDevice;

namespace {

// Every slot and control below goes through here, so all of them act on the same device. No state
// is kept in this layer apart from the function table.
SimDevice& device() { return SimDevice::shared(); }

// The table holds plain function pointers, which cannot carry an object. Each slot therefore gets
// a free function that finds the device and passes its arguments and result through unchanged.
int32_t slotInit(tagSCANAPI_VERSION_INFO* v) { return device().init(v); }
int32_t slotExit() { return device().exit(); }
int32_t slotLock(SCANAPI_BOOL flag) { return device().lock(flag); }
int32_t slotGetDeviceCapability(tagSCANAPI_DEVICE_CAPABILITY** c) { return device().getDeviceCapability(c); }
int32_t slotGetStatus(_SCANAPI_INPUT_SOURCE s, tagSCANAPI_STATUS* st) { return device().getStatus(s, st); }
int32_t slotSetScanProperty(tagSCANAPI_SCAN_PROPERTY* p, tagSCANAPI_IMAGE_INFO* i) { return device().setScanProperty(p, i); }
int32_t slotStartScan(tagSCANAPI_STARTSCAN* s) { return device().startScan(s); }
int32_t slotRead(uint8_t* b, uint32_t size, uint32_t* lines) { return device().read(b, size, lines); }
int32_t slotStopScan() { return device().stopScan(); }
int32_t slotGetButtonStatus(uint8_t* b) { return device().getButtonStatus(b); }
int32_t slotCheckConnection() { return device().checkConnection(); }
int32_t slotScannerOrigin(_SCANAPI_INPUT_SOURCE s, int32_t unit, tagSCANAPI_XY* o, tagSCANAPI_XY* a, int32_t method) {
    return device().scannerOrigin(s, unit, o, a, method);
}
int32_t slotLampOffTime(uint32_t* m, int8_t write, int32_t type) { return device().lampOffTime(m, write, type); }
int32_t slotCalibrate(int32_t source) { return device().calibrate(source); }
int32_t slotGetCalibrationInfo(int32_t r, uint32_t** v) { return device().getCalibrationInfo(r, v); }
// The context pointer is passed on untouched; this layer neither reads it nor takes ownership of
// it.
int32_t slotSetEventCallback(SCANAPI_EVENT_CALLBACK cb, void* ctx, int32_t install) {
    return device().setEventCallback(cb, ctx, install);
}
int32_t slotGetSourceExtend(SCANAPI_BOOL* e, int32_t source) { return device().getSourceExtend(e, source); }
int32_t slotGetVidPid(tagSCANAPI_VIDPID_INFO* i) { return device().getVidPid(i); }

// Slots the program never calls: each is its own function so a stray call is
// counted against the right index.
template <int N>
int32_t slotReserved() { return device().reserved(N); }

// Builds the table by field name, so the assignments do not depend on the order in which the
// struct declares its members.
tagSCANAPI_FUNCTION_TABLE makeTable() {
    // The braces clear the whole table first, so a member without an assignment below is a null
    // pointer instead of a random address.
    tagSCANAPI_FUNCTION_TABLE t{};
    t.pfnInit = slotInit;
    t.pfnExit = slotExit;
    t.pfnLock = slotLock;
    t.pfnGetDeviceCapability = slotGetDeviceCapability;
    t.pfnGetStatus = slotGetStatus;
    t.pfnSetScanProperty = slotSetScanProperty;
    t.pfnStartScan = slotStartScan;
    t.pfnRead = slotRead;
    t.pfnStopScan = slotStopScan;
    t.pfnGetButtonStatus = slotGetButtonStatus;
    t.pfnCheckConnection = slotCheckConnection;
    t.pfnScannerOrigin = slotScannerOrigin;
    t.pfnLampOffTime = slotLampOffTime;
    t.pfnCalibrate = slotCalibrate;
    t.pfnGetCalibrationInfo = slotGetCalibrationInfo;
    t.pfnSetEventCallback = slotSetEventCallback;
    t.pfnGetSourceExtend = slotGetSourceExtend;
    t.pfnGetVidPid = slotGetVidPid;
// The number is used twice: pasted into the member's name and given as the template argument.
// RESERVED(11) becomes t.pfnReserved11 = slotReserved<11>, which keeps the entry and the index it
// reports in step.
#define RESERVED(n) t.pfnReserved##n = slotReserved<n>;
    // The numbers are not continuous: 18, 20, 24, 25, 30 and 34 are left out. Each number listed
    // must have a pfnReserved member of the same number, or the code will not compile.
    RESERVED(11) RESERVED(12) RESERVED(13) RESERVED(14) RESERVED(15) RESERVED(16) RESERVED(17)
    RESERVED(19) RESERVED(21) RESERVED(22) RESERVED(23) RESERVED(26) RESERVED(27) RESERVED(28)
    RESERVED(29) RESERVED(31) RESERVED(32) RESERVED(33) RESERVED(35) RESERVED(36) RESERVED(37)
    RESERVED(38) RESERVED(39) RESERVED(40) RESERVED(41) RESERVED(42) RESERVED(43) RESERVED(44)
#undef RESERVED
    return t;
}

}  // namespace

// The table is built on the first call and lives as long as the module is loaded, so every call
// returns the same address and the caller must not free it. The pointer is not const: an entry
// overwritten by one caller is changed for all of them.
SIMSCANNER_EXPORT tagSCANAPI_FUNCTION_TABLE* SCANAPI_GetFunctionTable(void) {
    static tagSCANAPI_FUNCTION_TABLE table = makeTable();
    return &table;
}

// The device outlives a single test, so settings left by one test are still there for the next
// unless something puts them back.
SIMSCANNER_EXPORT void SimScanner_Reset(void) { device().reset(); }
// The result is the device's own code, passed through so that a test can see whether the image was
// accepted.
SIMSCANNER_EXPORT int32_t SimScanner_SetImage(int32_t source, const char* pathOrPattern) {
    return device().setImage(source, pathOrPattern);
}
// Flags cross this C interface as int32_t and are compared with zero here, so any nonzero value,
// such as 2 or -1, counts as true. The other flag parameters below are treated the same way.
SIMSCANNER_EXPORT void SimScanner_SetConnected(int32_t connected) { device().setConnected(connected != 0); }
SIMSCANNER_EXPORT int32_t SimScanner_SetSource(int32_t source, int32_t present, uint32_t opticalDpi, double maxWidth,
                                               double maxHeight, double maxHeightExtended, uint32_t toneMapDepth) {
    return device().setSource(source, present != 0, opticalDpi, maxWidth, maxHeight, maxHeightExtended, toneMapDepth);
}
SIMSCANNER_EXPORT void SimScanner_SetPaper(int32_t source, int32_t present) { device().setPaper(source, present != 0); }
SIMSCANNER_EXPORT void SimScanner_SetScanNeedsPaper(int32_t source, int32_t needs) {
    device().setScanNeedsPaper(source, needs != 0);
}
SIMSCANNER_EXPORT void SimScanner_SetCalibrateNeedsPaper(int32_t needs) { device().setCalibrateNeedsPaper(needs != 0); }
// The value and the null-pointer flag travel separately, so a calibration value of 0 is not
// confused with handing out no value at all.
SIMSCANNER_EXPORT void SimScanner_SetCalibration(uint32_t value, int32_t nullPointer) {
    device().setCalibration(value, nullPointer != 0);
}
SIMSCANNER_EXPORT void SimScanner_SetScanNeedsCalibration(int32_t needs) { device().setScanNeedsCalibration(needs != 0); }
SIMSCANNER_EXPORT uint32_t SimScanner_GetCalibration(void) { return device().calibration(); }
SIMSCANNER_EXPORT void SimScanner_SetLampMinutes(uint32_t minutes) { device().setLampMinutes(minutes); }
SIMSCANNER_EXPORT uint32_t SimScanner_GetLampMinutes(void) { return device().lampMinutes(); }
SIMSCANNER_EXPORT void SimScanner_SetOrigin(int32_t source, double x, double y, double adjustX, double adjustY) {
    device().setOrigin(source, x, y, adjustX, adjustY);
}
// The coordinates come back through x and y, while the return value is left free for a result
// code.
SIMSCANNER_EXPORT int32_t SimScanner_GetOrigin(int32_t source, double* x, double* y) { return device().origin(source, x, y); }
SIMSCANNER_EXPORT void SimScanner_SetSourceExtend(int32_t source, int32_t extended) {
    device().setSourceExtend(source, extended != 0);
}
SIMSCANNER_EXPORT void SimScanner_SetVidPid(uint16_t vendorId, uint16_t productId) { device().setVidPid(vendorId, productId); }
SIMSCANNER_EXPORT void SimScanner_SetPages(int32_t pages, int32_t noMorePagesCode) { device().setPages(pages, noMorePagesCode); }
SIMSCANNER_EXPORT void SimScanner_SetOptionBits(uint32_t setBits, uint32_t clearBits, int32_t keepColorBit) {
    device().setOptionBits(setBits, clearBits, keepColorBit != 0);
}
SIMSCANNER_EXPORT void SimScanner_SetDelivery(int32_t deliverLines, uint32_t maxLinesPerRead, int32_t endStatus) {
    device().setDelivery(deliverLines, maxLinesPerRead, endStatus);
}
SIMSCANNER_EXPORT void SimScanner_SetLineAlign(uint32_t align) { device().setLineAlign(align); }
SIMSCANNER_EXPORT void SimScanner_SetProgressCode(uint32_t code) { device().setProgressCode(code); }
SIMSCANNER_EXPORT void SimScanner_SetReadOvercount(uint32_t extraLines) { device().setReadOvercount(extraLines); }
SIMSCANNER_EXPORT void SimScanner_SetStrict(int32_t strict) { device().setStrict(strict != 0); }
// All four arguments go on as given; slot and counts are not checked at this level.
SIMSCANNER_EXPORT void SimScanner_InjectResult(int32_t slot, int32_t code, int32_t skip, int32_t times) {
    device().injectResult(slot, code, skip, times);
}
SIMSCANNER_EXPORT void SimScanner_ClearFaults(void) { device().clearFaults(); }
// Returns whatever sendEvent() reports.
SIMSCANNER_EXPORT int32_t SimScanner_SendEvent(uint32_t type, uint32_t value, int32_t fromDriverThread) {
    return device().sendEvent(type, value, fromDriverThread != 0);
}
// Shorthand for SimScanner_SendEvent with the button event type and fromDriverThread off. The
// 8-bit button number is widened to the event's 32-bit value, so 3 arrives as 3.
SIMSCANNER_EXPORT int32_t SimScanner_PressButton(uint8_t button) {
    return device().sendEvent(SCANAPI_EVENT_BUTTON, button, false);
}
// Separate from SimScanner_PressButton: this goes to the state kept for polling and sends no event
// through sendEvent() from here.
SIMSCANNER_EXPORT void SimScanner_SetPolledButton(uint8_t button, int32_t sticky) {
    device().setPolledButton(button, sticky != 0);
}
// Call this before the driver call that is meant to block. That call belongs on another thread,
// because the holding thread must stay free to call SimScanner_Release.
SIMSCANNER_EXPORT void SimScanner_Hold(int32_t slot) { device().hold(slot); }
// The timeout is in milliseconds. A test should check for 0 before going on, since the call it
// expects may not have reached the slot.
SIMSCANNER_EXPORT int32_t SimScanner_WaitBlocked(int32_t slot, int32_t timeoutMs) {
    return device().waitBlocked(slot, timeoutMs) ? 1 : 0;
}
// Pair this with each SimScanner_Hold, including when a test gives up early; otherwise a thread
// can be left waiting inside the slot.
SIMSCANNER_EXPORT void SimScanner_Release(int32_t slot) { device().release(slot); }
SIMSCANNER_EXPORT uint32_t SimScanner_CallCount(int32_t slot) { return device().callCount(slot); }
SIMSCANNER_EXPORT uint32_t SimScanner_UnexpectedCalls(void) { return device().unexpectedCalls(); }
SIMSCANNER_EXPORT uint32_t SimScanner_Rejections(void) { return device().rejections(); }
SIMSCANNER_EXPORT size_t SimScanner_CallLog(char* out, size_t cap) { return device().callLog(out, cap); }
// The record is handed over as untyped memory. The caller has to pass a buffer whose type fits the
// chosen record, with cap as its size in bytes.
SIMSCANNER_EXPORT size_t SimScanner_LastRecord(int32_t which, void* out, size_t cap) {
    return device().lastRecord(which, out, cap);
}
// A bool becomes exactly 1 or 0 here, so callers can compare with 1 as well as test for nonzero.
SIMSCANNER_EXPORT int32_t SimScanner_IsInitialised(void) { return device().isInitialised() ? 1 : 0; }
SIMSCANNER_EXPORT int32_t SimScanner_HasEventCallback(void) { return device().hasEventCallback() ? 1 : 0; }
