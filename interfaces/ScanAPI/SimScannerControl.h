// Control functions of the simulated scanner driver (SimScanner.bundle).
//
// The bundle exports SCANAPI_GetFunctionTable and the SimScanner_* functions
// below, nothing else. Tests must drive the same loaded copy of the module as
// the program: resolve these with the bundle's function lookup (dlsym on the
// handle the bundle loader opened), for example
//
//     SimScannerControl sim;
//     sim.resolve([&](const char* name) { return bundle->functionPointerForName(name); });
//     sim.InjectResult(SCANAPI_SLOT_READ, SCANAPI_RET_DRIVER_PAPER_JAM, 0, 1);
//
// Every function is thread-safe: the program calls the driver from a worker
// thread while a test controls it from the main thread.
//
// Device defaults (restored by SimScanner_Reset):
// - connected; only source 0 (flatbed) present: optical 1200 dpi, bed 8.5 x
//   11.75 in (extended height 14.0 in), tone-map depth 8, no extended mode;
// - no paper; calibration value 0 (no calibration needed); lamp-off 0 minutes;
//   origin (0, 0) with adjustment (8, 8) in optical pixels; vendor id 0x5153,
//   product id 0x0001;
// - strict checking on: a record that does not hold what the program writes
//   is answered SCANAPI_RET_DRIVER_BAD_PARAMETER (-95) and logged;
// - the image is the built-in test chart; the driver sets no option bit of
//   its own except that it clears bit 0 (colour) for grey and
//   black-and-white scans.
//
// Image sources (SimScanner_SetImage):
// - nullptr or "" : the built-in test chart (grey steps, colour patches,
//   lines of text, a gradient), covering the bed;
// - "pattern:rows" : an exact pattern computed at the requested resolution.
//   For pixel (X, Y) of the bed at the scan resolution (X = x + left*dpi,
//   Y = y + top*dpi, both rounded) and channel c (0 for grey; R, G, B = 0,1,2):
//     16 bits: sample = (Y & 0xFF) << 8 | ((X + 85*c) & 0xFF)
//      8 bits: sample = (Y + X + 85*c) & 0xFF
//      1 bit : the pixel is black (bit set) when (X + Y) % 3 == 0
//   The tone map is not applied to the pattern.
// - any other text: the path of an image file (PNG, JPEG or TIFF; 8 or 16
//   bit, grey or colour) that covers the bed from its top-left corner at
//   (image width / bed width) dpi; outside it the bed is white. The tone map
//   is applied to image scans.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ScanAPI/ScanAPI.h"

// Which copy SimScanner_LastRecord hands out.
enum SIMSCANNER_RECORD : int32_t {
    SIMSCANNER_RECORD_SCAN_PROPERTY = 0,   // tagSCANAPI_SCAN_PROPERTY as received by pfnSetScanProperty
    SIMSCANNER_RECORD_IMAGE_INFO = 1,      // tagSCANAPI_IMAGE_INFO as filled by pfnSetScanProperty
    SIMSCANNER_RECORD_STARTSCAN_IN = 2,    // tagSCANAPI_STARTSCAN as received by pfnStartScan
    SIMSCANNER_RECORD_STARTSCAN_OUT = 3,   // tagSCANAPI_STARTSCAN as left by pfnStartScan
    SIMSCANNER_RECORD_STATUS_IN = 4,       // tagSCANAPI_STATUS as received by pfnGetStatus
    SIMSCANNER_RECORD_VERSION = 5,         // tagSCANAPI_VERSION_INFO received by pfnInit
    SIMSCANNER_RECORD_TONE_MAP = 6,        // 3 x 2^n uint16_t copied at pfnStartScan
    SIMSCANNER_RECORD_ORIGIN_WRITTEN = 7,  // tagSCANAPI_XY last written through pfnScannerOrigin
    SIMSCANNER_RECORD_COUNT = 8,
};

// The slot argument of the fault, hold and count functions is the table
// index (SCANAPI_SLOT_* or 0..45 for the reserved slots).
#define SIMSCANNER_CONTROL_FUNCTIONS(X)                                                                  \
    /* Back to the defaults: device, image, faults, holds (released), logs,  */                         \
    /* counts, buttons. The installed event callback and init state stay.     */                        \
    X(void, Reset, (void))                                                                               \
    /* Image served by scans of a source (see above). 0, or -95 when the     */                         \
    /* file cannot be decoded (the previous image stays).                     */                        \
    X(int32_t, SetImage, (int32_t source, const char* pathOrPattern))                                    \
    X(void, SetConnected, (int32_t connected))                                                           \
    /* Adds (present 1) or removes a source with its capability values.       */                        \
    X(int32_t, SetSource, (int32_t source, int32_t present, uint32_t opticalDpi, double maxWidth,        \
                           double maxHeight, double maxHeightExtended, uint32_t toneMapDepth))          \
    X(void, SetPaper, (int32_t source, int32_t present))                                                 \
    /* pfnStartScan answers 5 when the source has no paper and this is on.    */                        \
    X(void, SetScanNeedsPaper, (int32_t source, int32_t needs))                                          \
    /* pfnCalibrate answers -97 without paper when this is on (default on).   */                        \
    X(void, SetCalibrateNeedsPaper, (int32_t needs))                                                     \
    /* Calibration value (> 0: calibrate first); nullPointer makes            */                        \
    /* pfnGetCalibrationInfo store a null pointer.                            */                        \
    X(void, SetCalibration, (uint32_t value, int32_t nullPointer))                                       \
    /* pfnStartScan answers -88 while calibration is needed and this is on.   */                        \
    X(void, SetScanNeedsCalibration, (int32_t needs))                                                    \
    X(uint32_t, GetCalibration, (void))                                                                  \
    X(void, SetLampMinutes, (uint32_t minutes))                                                          \
    X(uint32_t, GetLampMinutes, (void))                                                                  \
    /* Origin and per-axis adjustment, in optical pixels (unit 3).            */                        \
    X(void, SetOrigin, (int32_t source, double x, double y, double adjustX, double adjustY))             \
    X(int32_t, GetOrigin, (int32_t source, double* x, double* y))                                        \
    X(void, SetSourceExtend, (int32_t source, int32_t extended))                                         \
    X(void, SetVidPid, (uint16_t vendorId, uint16_t productId))                                          \
    /* Pages served by source 3, and the code pfnStartScan answers after     */                         \
    /* them (2 or 6).                                                         */                        \
    X(void, SetPages, (int32_t pages, int32_t noMorePagesCode))                                          \
    /* Option bits pfnStartScan sets and clears in the start record, after    */                        \
    /* clearing bit 0 for grey and black-and-white scans (keepColorBit 1      */                        \
    /* leaves bit 0 as received).                                             */                        \
    X(void, SetOptionBits, (uint32_t setBits, uint32_t clearBits, int32_t keepColorBit))                 \
    /* Lines delivered before the data ends (-1: all), at most maxLinesPerRead */                       \
    /* per read (0: as many as fit), and the code of the read that finds the  */                        \
    /* data exhausted (0 with a count of 0, or 2 / 6).                        */                        \
    X(void, SetDelivery, (int32_t deliverLines, uint32_t maxLinesPerRead, int32_t endStatus))            \
    /* Line padding: bytes per line are rounded up to a multiple of this.     */                        \
    X(void, SetLineAlign, (uint32_t align))                                                              \
    /* Code passed to the progress callback once per read (default 1); a      */                        \
    /* non-zero answer ends the read with that answer.                        */                        \
    X(void, SetProgressCode, (uint32_t code))                                                            \
    /* Lines added to every read count without data (a misbehaving driver).   */                        \
    X(void, SetReadOvercount, (uint32_t extraLines))                                                     \
    X(void, SetStrict, (int32_t strict))                                                                 \
    /* The next calls of a slot, after skipping `skip` of them, answer `code` */                        \
    /* without doing their work, `times` times (-1: always).                  */                        \
    X(void, InjectResult, (int32_t slot, int32_t code, int32_t skip, int32_t times))                     \
    X(void, ClearFaults, (void))                                                                         \
    /* Calls the installed event callback on the calling thread (or on a new  */                        \
    /* driver thread, joined before returning) and returns its answer;        */                        \
    /* INT32_MIN when none is installed.                                      */                        \
    X(int32_t, SendEvent, (uint32_t type, uint32_t value, int32_t fromDriverThread))                     \
    /* = SendEvent(2, button, 0).                                             */                        \
    X(int32_t, PressButton, (uint8_t button))                                                            \
    /* Button answered by pfnGetButtonStatus: once, or until changed (sticky). */                       \
    X(void, SetPolledButton, (uint8_t button, int32_t sticky))                                           \
    /* Hold a slot: its calls block (before doing anything) until Release.    */                        \
    X(void, Hold, (int32_t slot))                                                                        \
    /* 1 once a call is blocked in the held slot, 0 after timeoutMs.          */                        \
    X(int32_t, WaitBlocked, (int32_t slot, int32_t timeoutMs))                                           \
    X(void, Release, (int32_t slot))                                                                     \
    /* Calls of a slot since the last reset.                                  */                        \
    X(uint32_t, CallCount, (int32_t slot))                                                               \
    /* Calls of the reserved slots since the last reset.                      */                        \
    X(uint32_t, UnexpectedCalls, (void))                                                                 \
    /* Records answered -95 by strict checking since the last reset.          */                        \
    X(uint32_t, Rejections, (void))                                                                      \
    /* The call log, one line per call ("pfnRead size=... -> 0 lines=10");    */                        \
    /* rejections add a line "REJECT <slot>: <reason>". Copies at most cap-1  */                        \
    /* bytes and a terminating zero; returns the full length.                 */                        \
    X(size_t, CallLog, (char* out, size_t cap))                                                          \
    /* Copy of a record (SIMSCANNER_RECORD); returns its size, 0 when none.   */                        \
    X(size_t, LastRecord, (int32_t which, void* out, size_t cap))                                        \
    X(int32_t, IsInitialised, (void))                                                                    \
    X(int32_t, HasEventCallback, (void))

extern "C" {
#define SIMSCANNER_DECLARE(ret, name, params) ret SimScanner_##name params;
SIMSCANNER_CONTROL_FUNCTIONS(SIMSCANNER_DECLARE)
#undef SIMSCANNER_DECLARE
}

// The control functions of one loaded copy of the driver, resolved by name.
struct SimScannerControl {
#define SIMSCANNER_MEMBER(ret, name, params) ret(*name) params = nullptr;
    SIMSCANNER_CONTROL_FUNCTIONS(SIMSCANNER_MEMBER)
#undef SIMSCANNER_MEMBER

    // lookup(name) answers the address of an exported function or null.
    // True when every control function was found.
    template <class Lookup>
    bool resolve(Lookup&& lookup) {
        bool all = true;
#define SIMSCANNER_RESOLVE(ret, name, params)                                     \
    name = reinterpret_cast<ret(*) params>(lookup("SimScanner_" #name));          \
    all = all && name != nullptr;
        SIMSCANNER_CONTROL_FUNCTIONS(SIMSCANNER_RESOLVE)
#undef SIMSCANNER_RESOLVE
        return all;
    }
};

// Every exported name, for export checks.
inline constexpr const char* kSimScannerControlNames[] = {
#define SIMSCANNER_NAME(ret, name, params) "SimScanner_" #name,
    SIMSCANNER_CONTROL_FUNCTIONS(SIMSCANNER_NAME)
#undef SIMSCANNER_NAME
};
