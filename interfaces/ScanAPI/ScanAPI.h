// The scanner driver boundary: the records exchanged with a driver module, its
// 46-slot function table, the status codes, and the two callbacks the program
// hands to the driver.
//
// Conventions:
// - Plain C calling convention (x86-64 System V), 64-bit pointers,
//   little-endian integers, IEEE doubles.
// - Every record exchanged with the driver is packed (1-byte alignment); the
//   byte offsets are part of the interface and are checked below. Never take
//   the address of a packed member: copy it with memcpy.
// - No C bit-fields: the option word of the start record is a plain uint32_t
//   used with the masks below.
// - A BOOL crossing the boundary is one signed byte (SCANAPI_BOOL).
// - Every slot returns a signed 32-bit status (SCANAPI_RET_*).
//
// Line data delivered by pfnRead (the driver's side of the contract):
// - Colour: R, G, B interleaved per pixel; grey: one sample per pixel;
//   black-and-white: 1 bit per pixel, most significant bit first, 1 = black.
// - 16-bit samples are little-endian.
// - A line occupies "bytes per line" bytes (>= pixels x bytes per pixel); the
//   tail of a line may be padding.
// - Option bit 2 (bottom-up): the program places the first k rows of a chunk
//   at line L - R of its image buffer (R = rows read so far) and has the image
//   flipped vertically, so a driver delivering rows of an upright image
//   writes each chunk's rows in reverse order.
// - Option bits 2 and 16 (open length): as bottom-up, but the k rows are the
//   last k rows of the chunk buffer, and only the rows actually delivered
//   form the image.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------

enum SCANAPI_RET : int32_t {
    SCANAPI_RET_SUCCESS = 0,
    SCANAPI_RET_DRIVER_BUSY = -100,
    SCANAPI_RET_DRIVER_MODULE_STALL = -99,
    SCANAPI_RET_DRIVER_PAPER_JAM = -98,
    SCANAPI_RET_DRIVER_PAPER_NOT_READY = -97,
    SCANAPI_RET_DRIVER_BAD_FUNCTION = -96,
    SCANAPI_RET_DRIVER_BAD_PARAMETER = -95,
    SCANAPI_RET_DRIVER_BAD_SEQUENCE = -94,
    SCANAPI_RET_DRIVER_DRIVER_VERSION_MISMATCH = -93,
    SCANAPI_RET_DRIVER_RESOURCE_LACK = -92,
    SCANAPI_RET_SCANNER_MALFUNCTION = -91,
    SCANAPI_RET_SCANNER_NOT_FOUND = -90,
    SCANAPI_RET_GENERAL_ERROR = -89,
    SCANAPI_RET_SCANNER_NO_CALIBRATION_DATA = -88,
    SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE = -87,
    SCANAPI_RET_SCANNER_LOCK = -86,
    SCANAPI_RET_MULTIFEED_FAILED = -85,
    SCANAPI_RET_MULTIFEED_ENCOUNTED = -84,
    SCANAPI_RET_DRIVER_REGISTRY_ERROR = -83,
    SCANAPI_RET_ADF_COVER_OPENED = -82,
    SCANAPI_RET_ADF_ERROR_FEEDING = -81,
    SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY = 5,
    // Positive codes that count as success where a slot says so:
    // pfnStartScan: no further page; pfnRead: 2 ends reading, 6 goes on.
    SCANAPI_RET_NO_MORE_PAGE = 2,
    SCANAPI_RET_CONTINUE = 6,
};

// The name of a driver error code ("SCANAPI_RET_DRIVER_BUSY" ...), or nullptr
// for 0, 2, 6 and every code outside the table.
inline constexpr const char* SCANAPI_RetName(int32_t code) {
    switch (code) {
    case SCANAPI_RET_DRIVER_BUSY: return "SCANAPI_RET_DRIVER_BUSY";
    case SCANAPI_RET_DRIVER_MODULE_STALL: return "SCANAPI_RET_DRIVER_MODULE_STALL";
    case SCANAPI_RET_DRIVER_PAPER_JAM: return "SCANAPI_RET_DRIVER_PAPER_JAM";
    case SCANAPI_RET_DRIVER_PAPER_NOT_READY: return "SCANAPI_RET_DRIVER_PAPER_NOT_READY";
    case SCANAPI_RET_DRIVER_BAD_FUNCTION: return "SCANAPI_RET_DRIVER_BAD_FUNCTION";
    case SCANAPI_RET_DRIVER_BAD_PARAMETER: return "SCANAPI_RET_DRIVER_BAD_PARAMETER";
    case SCANAPI_RET_DRIVER_BAD_SEQUENCE: return "SCANAPI_RET_DRIVER_BAD_SEQUENCE";
    case SCANAPI_RET_DRIVER_DRIVER_VERSION_MISMATCH: return "SCANAPI_RET_DRIVER_DRIVER_VERSION_MISMATCH";
    case SCANAPI_RET_DRIVER_RESOURCE_LACK: return "SCANAPI_RET_DRIVER_RESOURCE_LACK";
    case SCANAPI_RET_SCANNER_MALFUNCTION: return "SCANAPI_RET_SCANNER_MALFUNCTION";
    case SCANAPI_RET_SCANNER_NOT_FOUND: return "SCANAPI_RET_SCANNER_NOT_FOUND";
    case SCANAPI_RET_GENERAL_ERROR: return "SCANAPI_RET_GENERAL_ERROR";
    case SCANAPI_RET_SCANNER_NO_CALIBRATION_DATA: return "SCANAPI_RET_SCANNER_NO_CALIBRATION_DATA";
    case SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE: return "SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE";
    case SCANAPI_RET_SCANNER_LOCK: return "SCANAPI_RET_SCANNER_LOCK";
    case SCANAPI_RET_MULTIFEED_FAILED: return "SCANAPI_RET_MULTIFEED_FAILED";
    case SCANAPI_RET_MULTIFEED_ENCOUNTED: return "SCANAPI_RET_MULTIFEED_ENCOUNTED";
    case SCANAPI_RET_DRIVER_REGISTRY_ERROR: return "SCANAPI_RET_DRIVER_REGISTRY_ERROR";
    case SCANAPI_RET_ADF_COVER_OPENED: return "SCANAPI_RET_ADF_COVER_OPENED";
    case SCANAPI_RET_ADF_ERROR_FEEDING: return "SCANAPI_RET_ADF_ERROR_FEEDING";
    case SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY: return "SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY";
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Enumerations (all travel as 32-bit values)
// ---------------------------------------------------------------------------

typedef int8_t SCANAPI_BOOL;

enum tagSCANAPI_UNIT : int32_t {
    SCANAPI_UNIT_INCH = 1,    // scan areas
    SCANAPI_UNIT_ORIGIN = 3,  // scanner origins: pixels of the source's optical resolution
};

enum tagORIGIN_SET_METHOD : int32_t {
    ORIGIN_METHOD_GET = 0,
    ORIGIN_METHOD_SET = 1,
};

enum tagLAMPTIME_TYPE : int32_t {
    LAMPTIME_TYPE_OFF = 1,
};

enum tagSCANAPI_SOURCE : int32_t {
    SCANAPI_SOURCE_FLATBED = 0,
    SCANAPI_SOURCE_1 = 1,
    SCANAPI_SOURCE_2 = 2,
    SCANAPI_SOURCE_3 = 3,  // a scan of this source repeats page after page
    SCANAPI_SOURCE_4 = 4,
    SCANAPI_SOURCE_COUNT = 5,
};

enum tagSCANAPI_IMAGE_TYPE : int32_t {
    SCANAPI_IMAGE_BW = 0,
    SCANAPI_IMAGE_GRAY = 1,
    SCANAPI_IMAGE_COLOR = 2,
};

// ---------------------------------------------------------------------------
// Start record option word (tagSCANAPI_STARTSCAN::dwOption)
// ---------------------------------------------------------------------------
// Bits 0-12 one-bit flags, 13-15 a 3-bit member, 16-24 one-bit flags, 25-27 a
// 3-bit member, 28 and 29 flags, 30-31 a 2-bit member.

inline constexpr uint32_t SCANAPI_OPTION_COLOR = 1u << 0;        // RGB data
inline constexpr uint32_t SCANAPI_OPTION_BOTTOM_UP = 1u << 2;    // lines arrive bottom-up
inline constexpr uint32_t SCANAPI_OPTION_FLAG4 = 1u << 4;
inline constexpr uint32_t SCANAPI_OPTION_FLAG6 = 1u << 6;
inline constexpr uint32_t SCANAPI_OPTION_MEMBER13_SHIFT = 13;
inline constexpr uint32_t SCANAPI_OPTION_MEMBER13_MASK = 7u << 13;
inline constexpr uint32_t SCANAPI_OPTION_OPEN_LENGTH = 1u << 16; // only delivered lines count
inline constexpr uint32_t SCANAPI_OPTION_MEMBER25_SHIFT = 25;
inline constexpr uint32_t SCANAPI_OPTION_MEMBER25_MASK = 7u << 25;
inline constexpr uint32_t SCANAPI_OPTION_FLAG28 = 1u << 28;
inline constexpr uint32_t SCANAPI_OPTION_FLAG29 = 1u << 29;
inline constexpr uint32_t SCANAPI_OPTION_MEMBER30_SHIFT = 30;
inline constexpr uint32_t SCANAPI_OPTION_MEMBER30_MASK = 3u << 30;
// The bits the program clears before a scan (2, 3, 5, 7-12, 16, 17, 20, 21).
inline constexpr uint32_t SCANAPI_OPTION_PROGRAM_CLEARS =
    (1u << 2) | (1u << 3) | (1u << 5) | (0x3Fu << 7) | (1u << 16) | (1u << 17) | (1u << 20) | (1u << 21);
// The word the program hands over: bits 0, 4, 6 and the value 2 at bits 13-15.
inline constexpr uint32_t SCANAPI_OPTION_PROGRAM_DEFAULT =
    SCANAPI_OPTION_COLOR | SCANAPI_OPTION_FLAG4 | SCANAPI_OPTION_FLAG6 | (2u << SCANAPI_OPTION_MEMBER13_SHIFT);
static_assert(SCANAPI_OPTION_PROGRAM_DEFAULT == 0x4051u);

// Byte 0 of tagSCANAPI_STATUS: the bit the program sets before pfnGetStatus.
inline constexpr uint8_t SCANAPI_STATUS_REQUEST_BIT = 1u << 2;
// tagSCANAPI_STATUS::dwPaper value meaning paper is present.
inline constexpr uint32_t SCANAPI_STATUS_PAPER_PRESENT = 1;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

#pragma pack(push, 1)

struct tagSCANAPI_VERSION_INFO {
    uint16_t wVersion[4];  // the program sends 1, 0, 0, 4
};

// Passed by value in one 64-bit argument.
struct _SCANAPI_INPUT_SOURCE {
    int32_t source;       // tagSCANAPI_SOURCE
    uint32_t dwReserved;  // always 0
};

struct tagSCANAPI_XY {
    double x;
    double y;
};

struct tagSCANAPI_SCAN_AREA {
    tagSCANAPI_XY origin;  // left, top
    tagSCANAPI_XY extent;  // width, height
    int32_t unit;          // tagSCANAPI_UNIT; 1 (inches) for scan areas
};

struct tagSCANAPI_SCAN_PROPERTY {
    _SCANAPI_INPUT_SOURCE inputSource;  // 0
    int32_t imageType;                  // 8: tagSCANAPI_IMAGE_TYPE
    uint16_t wBitsPerChannel;           // 12: 1, 8 or 16
    uint32_t dwXResolution;             // 14: dpi
    uint32_t dwYResolution;             // 18: dpi
    tagSCANAPI_SCAN_AREA area;          // 22: inches
    uint8_t byTrailing58;               // 58: the program writes 2
    int8_t byTrailing59;                // 59: the program writes 0
};

struct tagSCANAPI_IMAGE_INFO {
    uint32_t dwPixelsPerLine;
    uint32_t dwBytesPerLine;
    uint32_t dwLines;
    uint32_t dwReserved12;
    uint32_t dwReserved16;
};

// Progress callback placed in every start record (the program's ScanProc).
typedef int32_t (*SCANAPI_SCANPROC)(uint32_t code, uint32_t arg);
// Event callback installed with pfnSetEventCallback (the program's
// fnCallBackEvent). Event type 2 carries a scanner button number.
typedef int32_t (*SCANAPI_EVENT_CALLBACK)(uint32_t type, uint32_t value, void* context);

inline constexpr uint32_t SCANAPI_EVENT_TYPE_1 = 1;
inline constexpr uint32_t SCANAPI_EVENT_BUTTON = 2;

struct tagSCANAPI_STARTSCAN {
    tagSCANAPI_SCAN_PROPERTY* pScanProperty;  // 0
    uint32_t dwOption;                        // 8: SCANAPI_OPTION_* bits
    void* pUserData;                          // 12: null
    SCANAPI_SCANPROC pfnProgress;             // 20: ScanProc
    uint16_t* pToneMap;                       // 28: 3 channels x 2^n entries
    int32_t lReserved36;                      // 36
    int32_t lReserved40;                      // 40
    uint8_t byReserved44[2];                  // 44
    uint16_t wReserved46;                     // 46
    uint8_t byReserved48[3];                  // 48
    int32_t lReserved51;                      // 51
    int32_t lReserved55;                      // 55
    uint8_t byFlags59;                        // 59: 1-bit, 4-bit, 1-bit, 1-bit members from bit 0
    uint8_t byReserved60;                     // 60
    uint8_t byReserved61;                     // 61
};

// Per-source capability, driver-owned. The program reads only the five named
// fields; the rest is the driver's.
struct tagSCANAPI_SOURCE_CAPABILITY {
    uint8_t byReserved0[5];        // 0
    uint32_t dwToneMapDepth;       // 5: n, the tone map has 2^n entries per channel
    uint8_t byReserved9[36];       // 9
    uint32_t dwOpticalResolution;  // 45: dpi
    uint8_t byReserved49[32];      // 49
    double dMaxWidth;              // 81: inches
    double dMaxHeight;             // 89: inches (sources 0, 1, 2)
    uint8_t byReserved97[20];      // 97
    double dMaxHeightExtended;     // 117: inches (sources 3 and 4)
};

struct tagSCANAPI_PORT_PARALLEL {
    uint16_t wPort;
};
struct tagSCANAPI_PORT_USB {
    uint16_t wVendor;
    uint16_t wProduct;
};
struct tagSCANAPI_PORT_SCSI {
    uint16_t wHost;
    uint16_t wTarget;
};
struct tagSCANAPI_PORT_1394 {
    uint16_t wNode;
};

struct tagSCANAPI_PORT {
    int32_t portType;
    union {
        tagSCANAPI_PORT_PARALLEL parallel;
        tagSCANAPI_PORT_USB usb;
        tagSCANAPI_PORT_SCSI scsi;
        tagSCANAPI_PORT_1394 ieee1394;
    } u;
};

// Device capability, driver-owned.
struct tagSCANAPI_DEVICE_CAPABILITY {
    tagSCANAPI_SOURCE_CAPABILITY* pSource[SCANAPI_SOURCE_COUNT];  // 0: null where absent
    uint32_t dwReserved40;                                      // 40
    tagSCANAPI_VERSION_INFO version[3];                         // 44
    tagSCANAPI_PORT port;                                       // 68
    uint8_t byReserved76;                                       // 76
    int8_t byReserved77;                                        // 77
    int8_t byReserved78;                                        // 78
};

struct tagSCANAPI_STATUS {
    uint8_t byRequest;         // 0: the program sets SCANAPI_STATUS_REQUEST_BIT
    uint8_t byReserved1[16];   // 1
    uint32_t dwPaper;          // 17: 1 = paper present
};

// The program lends 464 bytes, not cleared; only the two ids are its own.
struct tagSCANAPI_VIDPID_INFO {
    uint16_t wVendorId;         // 0
    uint16_t wProductId;        // 2
    uint8_t byReserved4[460];   // 4: the driver's
};

#pragma pack(pop)

static_assert(sizeof(tagSCANAPI_VERSION_INFO) == 8);
static_assert(sizeof(_SCANAPI_INPUT_SOURCE) == 8);
static_assert(offsetof(_SCANAPI_INPUT_SOURCE, dwReserved) == 4);
static_assert(sizeof(tagSCANAPI_XY) == 16);
static_assert(offsetof(tagSCANAPI_XY, y) == 8);
static_assert(sizeof(tagSCANAPI_SCAN_AREA) == 36);
static_assert(offsetof(tagSCANAPI_SCAN_AREA, extent) == 16);
static_assert(offsetof(tagSCANAPI_SCAN_AREA, unit) == 32);

static_assert(sizeof(tagSCANAPI_SCAN_PROPERTY) == 60);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, inputSource) == 0);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, imageType) == 8);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, wBitsPerChannel) == 12);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, dwXResolution) == 14);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, dwYResolution) == 18);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, area) == 22);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, area) + offsetof(tagSCANAPI_SCAN_AREA, origin) + offsetof(tagSCANAPI_XY, y) == 30);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, area) + offsetof(tagSCANAPI_SCAN_AREA, extent) == 38);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, area) + offsetof(tagSCANAPI_SCAN_AREA, extent) + offsetof(tagSCANAPI_XY, y) == 46);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, area) + offsetof(tagSCANAPI_SCAN_AREA, unit) == 54);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, byTrailing58) == 58);
static_assert(offsetof(tagSCANAPI_SCAN_PROPERTY, byTrailing59) == 59);

static_assert(sizeof(tagSCANAPI_IMAGE_INFO) == 20);
static_assert(offsetof(tagSCANAPI_IMAGE_INFO, dwBytesPerLine) == 4);
static_assert(offsetof(tagSCANAPI_IMAGE_INFO, dwLines) == 8);

static_assert(sizeof(tagSCANAPI_STARTSCAN) == 62);
static_assert(offsetof(tagSCANAPI_STARTSCAN, dwOption) == 8);
static_assert(offsetof(tagSCANAPI_STARTSCAN, pUserData) == 12);
static_assert(offsetof(tagSCANAPI_STARTSCAN, pfnProgress) == 20);
static_assert(offsetof(tagSCANAPI_STARTSCAN, pToneMap) == 28);
static_assert(offsetof(tagSCANAPI_STARTSCAN, lReserved36) == 36);
static_assert(offsetof(tagSCANAPI_STARTSCAN, lReserved40) == 40);
static_assert(offsetof(tagSCANAPI_STARTSCAN, byReserved44) == 44);
static_assert(offsetof(tagSCANAPI_STARTSCAN, wReserved46) == 46);
static_assert(offsetof(tagSCANAPI_STARTSCAN, byReserved48) == 48);
static_assert(offsetof(tagSCANAPI_STARTSCAN, lReserved51) == 51);
static_assert(offsetof(tagSCANAPI_STARTSCAN, lReserved55) == 55);
static_assert(offsetof(tagSCANAPI_STARTSCAN, byFlags59) == 59);
static_assert(offsetof(tagSCANAPI_STARTSCAN, byReserved60) == 60);
static_assert(offsetof(tagSCANAPI_STARTSCAN, byReserved61) == 61);

static_assert(sizeof(tagSCANAPI_SOURCE_CAPABILITY) == 125);
static_assert(offsetof(tagSCANAPI_SOURCE_CAPABILITY, dwToneMapDepth) == 5);
static_assert(offsetof(tagSCANAPI_SOURCE_CAPABILITY, dwOpticalResolution) == 45);
static_assert(offsetof(tagSCANAPI_SOURCE_CAPABILITY, dMaxWidth) == 81);
static_assert(offsetof(tagSCANAPI_SOURCE_CAPABILITY, dMaxHeight) == 89);
static_assert(offsetof(tagSCANAPI_SOURCE_CAPABILITY, dMaxHeightExtended) == 117);

static_assert(sizeof(tagSCANAPI_PORT) == 8);
static_assert(sizeof(tagSCANAPI_DEVICE_CAPABILITY) == 79);
static_assert(offsetof(tagSCANAPI_DEVICE_CAPABILITY, dwReserved40) == 40);
static_assert(offsetof(tagSCANAPI_DEVICE_CAPABILITY, version) == 44);
static_assert(offsetof(tagSCANAPI_DEVICE_CAPABILITY, port) == 68);
static_assert(offsetof(tagSCANAPI_DEVICE_CAPABILITY, byReserved76) == 76);
static_assert(offsetof(tagSCANAPI_DEVICE_CAPABILITY, byReserved77) == 77);
static_assert(offsetof(tagSCANAPI_DEVICE_CAPABILITY, byReserved78) == 78);

static_assert(sizeof(tagSCANAPI_STATUS) == 21);
static_assert(offsetof(tagSCANAPI_STATUS, dwPaper) == 17);

static_assert(sizeof(tagSCANAPI_VIDPID_INFO) == 464);
static_assert(offsetof(tagSCANAPI_VIDPID_INFO, wProductId) == 2);

// ---------------------------------------------------------------------------
// Function table
// ---------------------------------------------------------------------------

typedef int32_t (*PFN_SCANAPI_INIT)(tagSCANAPI_VERSION_INFO* version);
typedef int32_t (*PFN_SCANAPI_EXIT)(void);
typedef int32_t (*PFN_SCANAPI_LOCK)(SCANAPI_BOOL lock);
typedef int32_t (*PFN_SCANAPI_GET_DEVICE_CAPABILITY)(tagSCANAPI_DEVICE_CAPABILITY** capability);
typedef int32_t (*PFN_SCANAPI_GET_STATUS)(_SCANAPI_INPUT_SOURCE source, tagSCANAPI_STATUS* status);
typedef int32_t (*PFN_SCANAPI_SET_SCAN_PROPERTY)(tagSCANAPI_SCAN_PROPERTY* property, tagSCANAPI_IMAGE_INFO* info);
typedef int32_t (*PFN_SCANAPI_START_SCAN)(tagSCANAPI_STARTSCAN* start);
typedef int32_t (*PFN_SCANAPI_READ)(uint8_t* buffer, uint32_t size, uint32_t* lines);
typedef int32_t (*PFN_SCANAPI_STOP_SCAN)(void);
typedef int32_t (*PFN_SCANAPI_GET_BUTTON_STATUS)(uint8_t* button);
typedef int32_t (*PFN_SCANAPI_CHECK_CONNECTION)(void);
// unit: tagSCANAPI_UNIT (3); method: tagORIGIN_SET_METHOD. A read fills
// origin and adjustment; a write takes origin and passes a null adjustment.
typedef int32_t (*PFN_SCANAPI_SCANNER_ORIGIN)(_SCANAPI_INPUT_SOURCE source, int32_t unit, tagSCANAPI_XY* origin,
                                              tagSCANAPI_XY* adjustment, int32_t method);
// write: 1 write, 0 read; type: tagLAMPTIME_TYPE (1).
typedef int32_t (*PFN_SCANAPI_LAMP_OFF_TIME)(uint32_t* minutes, int8_t write, int32_t type);
typedef int32_t (*PFN_SCANAPI_CALIBRATE)(int32_t source);
// The driver stores the address of its calibration value (> 0: calibrate first).
typedef int32_t (*PFN_SCANAPI_GET_CALIBRATION_INFO)(int32_t reserved, uint32_t** value);
// install: 1 install, 0 remove.
typedef int32_t (*PFN_SCANAPI_SET_EVENT_CALLBACK)(SCANAPI_EVENT_CALLBACK callback, void* context, int32_t install);
// Bit 0 of *extended: the source has its extended mode.
typedef int32_t (*PFN_SCANAPI_GET_SOURCE_EXTEND)(SCANAPI_BOOL* extended, int32_t source);
typedef int32_t (*PFN_SCANAPI_GET_VID_PID)(tagSCANAPI_VIDPID_INFO* info);
// Slots the program never calls; their signatures are the driver's.
typedef int32_t (*PFN_SCANAPI_RESERVED)(void);

struct tagSCANAPI_FUNCTION_TABLE {
    PFN_SCANAPI_INIT pfnInit;                                  // 0
    PFN_SCANAPI_EXIT pfnExit;                                  // 1
    PFN_SCANAPI_LOCK pfnLock;                                  // 2
    PFN_SCANAPI_GET_DEVICE_CAPABILITY pfnGetDeviceCapability;  // 3
    PFN_SCANAPI_GET_STATUS pfnGetStatus;                       // 4
    PFN_SCANAPI_SET_SCAN_PROPERTY pfnSetScanProperty;          // 5
    PFN_SCANAPI_START_SCAN pfnStartScan;                       // 6
    PFN_SCANAPI_READ pfnRead;                                  // 7
    PFN_SCANAPI_STOP_SCAN pfnStopScan;                         // 8
    PFN_SCANAPI_GET_BUTTON_STATUS pfnGetButtonStatus;          // 9
    PFN_SCANAPI_CHECK_CONNECTION pfnCheckConnection;           // 10
    PFN_SCANAPI_RESERVED pfnReserved11;
    PFN_SCANAPI_RESERVED pfnReserved12;
    PFN_SCANAPI_RESERVED pfnReserved13;
    PFN_SCANAPI_RESERVED pfnReserved14;
    PFN_SCANAPI_RESERVED pfnReserved15;
    PFN_SCANAPI_RESERVED pfnReserved16;
    PFN_SCANAPI_RESERVED pfnReserved17;
    PFN_SCANAPI_SCANNER_ORIGIN pfnScannerOrigin;               // 18
    PFN_SCANAPI_RESERVED pfnReserved19;
    PFN_SCANAPI_LAMP_OFF_TIME pfnLampOffTime;                  // 20
    PFN_SCANAPI_RESERVED pfnReserved21;
    PFN_SCANAPI_RESERVED pfnReserved22;
    PFN_SCANAPI_RESERVED pfnReserved23;
    PFN_SCANAPI_CALIBRATE pfnCalibrate;                        // 24
    PFN_SCANAPI_GET_CALIBRATION_INFO pfnGetCalibrationInfo;    // 25
    PFN_SCANAPI_RESERVED pfnReserved26;
    PFN_SCANAPI_RESERVED pfnReserved27;
    PFN_SCANAPI_RESERVED pfnReserved28;
    PFN_SCANAPI_RESERVED pfnReserved29;
    PFN_SCANAPI_SET_EVENT_CALLBACK pfnSetEventCallback;        // 30
    PFN_SCANAPI_RESERVED pfnReserved31;
    PFN_SCANAPI_RESERVED pfnReserved32;
    PFN_SCANAPI_RESERVED pfnReserved33;
    PFN_SCANAPI_GET_SOURCE_EXTEND pfnGetSourceExtend;          // 34
    PFN_SCANAPI_RESERVED pfnReserved35;
    PFN_SCANAPI_RESERVED pfnReserved36;
    PFN_SCANAPI_RESERVED pfnReserved37;
    PFN_SCANAPI_RESERVED pfnReserved38;
    PFN_SCANAPI_RESERVED pfnReserved39;
    PFN_SCANAPI_RESERVED pfnReserved40;
    PFN_SCANAPI_RESERVED pfnReserved41;
    PFN_SCANAPI_RESERVED pfnReserved42;
    PFN_SCANAPI_RESERVED pfnReserved43;
    PFN_SCANAPI_RESERVED pfnReserved44;
    PFN_SCANAPI_GET_VID_PID pfnGetVidPid;                      // 45
};

// Slot indexes (position of each pointer in the table).
enum tagSCANAPI_SLOT : int32_t {
    SCANAPI_SLOT_INIT = 0,
    SCANAPI_SLOT_EXIT = 1,
    SCANAPI_SLOT_LOCK = 2,
    SCANAPI_SLOT_GET_DEVICE_CAPABILITY = 3,
    SCANAPI_SLOT_GET_STATUS = 4,
    SCANAPI_SLOT_SET_SCAN_PROPERTY = 5,
    SCANAPI_SLOT_START_SCAN = 6,
    SCANAPI_SLOT_READ = 7,
    SCANAPI_SLOT_STOP_SCAN = 8,
    SCANAPI_SLOT_GET_BUTTON_STATUS = 9,
    SCANAPI_SLOT_CHECK_CONNECTION = 10,
    SCANAPI_SLOT_SCANNER_ORIGIN = 18,
    SCANAPI_SLOT_LAMP_OFF_TIME = 20,
    SCANAPI_SLOT_CALIBRATE = 24,
    SCANAPI_SLOT_GET_CALIBRATION_INFO = 25,
    SCANAPI_SLOT_SET_EVENT_CALLBACK = 30,
    SCANAPI_SLOT_GET_SOURCE_EXTEND = 34,
    SCANAPI_SLOT_GET_VID_PID = 45,
    SCANAPI_SLOT_COUNT = 46,
};

static_assert(sizeof(tagSCANAPI_FUNCTION_TABLE) == SCANAPI_SLOT_COUNT * sizeof(void*));
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnInit) == SCANAPI_SLOT_INIT * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnExit) == SCANAPI_SLOT_EXIT * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnLock) == SCANAPI_SLOT_LOCK * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnGetDeviceCapability) == SCANAPI_SLOT_GET_DEVICE_CAPABILITY * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnGetStatus) == SCANAPI_SLOT_GET_STATUS * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnSetScanProperty) == SCANAPI_SLOT_SET_SCAN_PROPERTY * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnStartScan) == SCANAPI_SLOT_START_SCAN * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnRead) == SCANAPI_SLOT_READ * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnStopScan) == SCANAPI_SLOT_STOP_SCAN * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnGetButtonStatus) == SCANAPI_SLOT_GET_BUTTON_STATUS * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnCheckConnection) == SCANAPI_SLOT_CHECK_CONNECTION * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnScannerOrigin) == SCANAPI_SLOT_SCANNER_ORIGIN * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnLampOffTime) == SCANAPI_SLOT_LAMP_OFF_TIME * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnCalibrate) == SCANAPI_SLOT_CALIBRATE * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnGetCalibrationInfo) == SCANAPI_SLOT_GET_CALIBRATION_INFO * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnSetEventCallback) == SCANAPI_SLOT_SET_EVENT_CALLBACK * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnGetSourceExtend) == SCANAPI_SLOT_GET_SOURCE_EXTEND * 8);
static_assert(offsetof(tagSCANAPI_FUNCTION_TABLE, pfnGetVidPid) == SCANAPI_SLOT_GET_VID_PID * 8);

// The driver module's one entry point, looked up by this name.
inline constexpr const char* SCANAPI_ENTRY_POINT_NAME = "SCANAPI_GetFunctionTable";
typedef tagSCANAPI_FUNCTION_TABLE* (*PFN_SCANAPI_GET_FUNCTION_TABLE)(void);

// ---------------------------------------------------------------------------
// Scan request (program side only; not exchanged with the driver)
// ---------------------------------------------------------------------------

typedef struct _tagMYSCANINFO {
    uint8_t bySource;      // source number; 3 repeats pages
    uint8_t byReserved;    // written by callers, read by nothing
    int32_t iColorMode;    // 0 black-and-white, 1 grey, 2 colour
    int64_t lResolution;   // dpi, x and y
    int32_t iBrightness;   // tone map brightness
    int32_t iContrast;     // tone map contrast, -100 to 100
    double dGamma;         // tone map gamma (1.0 linear)
    int64_t lLeft;         // scan area, 1/300 inch
    int64_t lTop;
    int64_t lWidth;
    int64_t lHeight;
    char szSavePath[260];  // save folder, zero-terminated
    int32_t iBitDepth;     // 24 or 48 (48: 16 bits per channel)
} MyScanInfo;
