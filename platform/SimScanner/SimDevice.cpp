/*
 * Simulates a scanner behind a table of driver slots and lets a test steer and inspect it. Each
 * slot method first passes enter, which counts the call, can block it and can inject a result, and
 * then works under mutex_ and logs its outcome. A scan runs from setScanProperty through startScan
 * to repeated read calls and stopScan, with session_ guarding the order. The controls in the
 * second half change the state that the slots consult, and read back counters, the log and the
 * last records passed in.
 */
#include "SimDevice.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace simscanner {
namespace {

// Beyond this many lines the oldest ones are dropped, so a long run cannot grow the log without
// bound.
constexpr size_t kMaxLogLines = 4000;
constexpr uint32_t kMinDpi = 10;
// Absorbs the rounding of single-precision sums, so an area that exactly fills the bed is not
// refused.
constexpr double kAreaSlack = 1e-4;  // inches

const char* slotName(int slot) {
    switch (slot) {
    case SCANAPI_SLOT_INIT: return "pfnInit";
    case SCANAPI_SLOT_EXIT: return "pfnExit";
    case SCANAPI_SLOT_LOCK: return "pfnLock";
    case SCANAPI_SLOT_GET_DEVICE_CAPABILITY: return "pfnGetDeviceCapability";
    case SCANAPI_SLOT_GET_STATUS: return "pfnGetStatus";
    case SCANAPI_SLOT_SET_SCAN_PROPERTY: return "pfnSetScanProperty";
    case SCANAPI_SLOT_START_SCAN: return "pfnStartScan";
    case SCANAPI_SLOT_READ: return "pfnRead";
    case SCANAPI_SLOT_STOP_SCAN: return "pfnStopScan";
    case SCANAPI_SLOT_GET_BUTTON_STATUS: return "pfnGetButtonStatus";
    case SCANAPI_SLOT_CHECK_CONNECTION: return "pfnCheckConnection";
    case SCANAPI_SLOT_SCANNER_ORIGIN: return "pfnScannerOrigin";
    case SCANAPI_SLOT_LAMP_OFF_TIME: return "pfnLampOffTime";
    case SCANAPI_SLOT_CALIBRATE: return "pfnCalibrate";
    case SCANAPI_SLOT_GET_CALIBRATION_INFO: return "pfnGetCalibrationInfo";
    case SCANAPI_SLOT_SET_EVENT_CALLBACK: return "pfnSetEventCallback";
    case SCANAPI_SLOT_GET_SOURCE_EXTEND: return "pfnGetSourceExtend";
    case SCANAPI_SLOT_GET_VID_PID: return "pfnGetVidPid";
    default: return "reserved slot";
    }
}

// Guards the per-slot arrays in the controls, whose slot number comes from the caller.
bool validSlot(int32_t slot) { return slot >= 0 && slot < SCANAPI_SLOT_COUNT; }

// Tests the half-open byte range from..to; getStatus starts at 1 to leave out the request byte,
// which is checked separately.
bool allZero(const void* data, size_t from, size_t to) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = from; i < to; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The program converts 1/300-inch counts in single precision: every area
// value it sends is a float widened to double.
bool isSinglePrecision(double v) { return std::isfinite(v) && static_cast<double>(static_cast<float>(v)) == v; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Longer text is cut to 511 characters; the buffer stays terminated.
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

}  // namespace

SimDevice& SimDevice::shared() {
    static SimDevice* device = new SimDevice();  // lives as long as the module
    return *device;
}

SimDevice::SimDevice() {
    std::lock_guard lock(mutex_);
    resetLocked();
}

// ---------------------------------------------------------------------------
// Bookkeeping
// ---------------------------------------------------------------------------

bool SimDevice::enter(int slot, int32_t* code) {
    // Common gate of the slots. It returns true with *code set when an injected result replaces
    // the call; otherwise *code is left unset. The lock ends with this method, so the slot takes
    // mutex_ again and may find state that a control changed in between.
    std::unique_lock lock(mutex_);
    ++counts_[slot];
    if (held_[slot]) {
        ++blocked_[slot];
        // Wakes waitBlocked, which waits on the same condition variable for blocked_ to rise.
        changed_.notify_all();
        // Waiting gives up mutex_, so release, reset and the other slots can run while this call
        // is parked.
        changed_.wait(lock, [&] { return !held_[slot]; });
        --blocked_[slot];
    }
    // Looked up after the wait, so a fault injected while the call was held still applies to it.
    Fault& fault = faults_[slot];
    if (!fault.active) return false;
    // With skip 2 and times 1, two calls pass, the third gets the code and later ones pass again.
    if (fault.skip > 0) {
        --fault.skip;
        return false;
    }
    if (fault.times == 0) return false;
    // A negative count is never reduced, so such a fault repeats until it is cleared or replaced.
    if (fault.times > 0) --fault.times;
    *code = fault.code;
    log(format("%s (injected) -> %d", slotName(slot), fault.code));
    return true;
}

void SimDevice::log(std::string line) {
    // Expects mutex_ to be held by the caller, as do done, reject and keepBytes.
    if (log_.size() >= kMaxLogLines) log_.pop_front();
    log_.push_back(std::move(line));
}

int32_t SimDevice::done(int slot, const std::string& detail, int32_t result) {
    // Hands the result back unchanged, so that a slot can log and return in one statement.
    log(format("%s%s%s -> %d", slotName(slot), detail.empty() ? "" : " ", detail.c_str(), result));
    return result;
}

int32_t SimDevice::reject(int slot, const std::string& reason) {
    // For calls that break the interface's rules. They raise rejections_ and leave two log lines,
    // the reason and the usual outcome; plain device answers such as a missing source go through
    // done alone and are not counted.
    ++rejections_;
    const std::string line = format("REJECT %s: %s", slotName(slot), reason.c_str());
    std::fprintf(stderr, "SimScanner: %s\n", line.c_str());
    log(line);
    return done(slot, "", SCANAPI_RET_DRIVER_BAD_PARAMETER);
}

void SimDevice::keepBytes(int which, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Replaces the previous record of that kind; lastRecord reads it back.
    records_[which].assign(p, p + size);
}

bool SimDevice::validSource(int32_t source) const {
    // The range test comes first because the value may come straight from the program and is used
    // as an index.
    return source >= 0 && source < SCANAPI_SOURCE_COUNT && sources_[source].present;
}

double SimDevice::heightOf(int32_t source) const {
    // Does not check its index; setScanProperty calls it once validSource has passed.
    const Source& s = sources_[source];
    return source >= 3 ? s.maxHeightExtended : s.maxHeight;
}

void SimDevice::rebuildCapability() {
    // Rebuilt in place, so pointers handed out earlier stay valid.
    for (int i = 0; i < SCANAPI_SOURCE_COUNT; ++i) {
        tagSCANAPI_SOURCE_CAPABILITY& c = sourceCapabilities_[i];
        std::memset(&c, 0, sizeof c);
        const Source& s = sources_[i];
        c.byReserved0[0] = static_cast<uint8_t>(i);
        c.dwToneMapDepth = s.toneMapDepth;
        c.dwOpticalResolution = s.opticalDpi;
        c.dMaxWidth = s.maxWidth;
        c.dMaxHeight = s.maxHeight;
        c.dMaxHeightExtended = s.maxHeightExtended;
        // An absent source shows up as a null pointer in the table, although its record is still
        // filled in.
        capability_.pSource[i] = s.present ? &sourceCapabilities_[i] : nullptr;
    }
    capability_.dwReserved40 = 0;
    const uint16_t versions[3][4] = {{1, 0, 0, 4}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    std::memcpy(capability_.version, versions, sizeof versions);
    capability_.port.portType = 2;
    // Copies of the ids, so any change to vendorId_ or productId_ has to be followed by another
    // rebuild.
    capability_.port.u.usb.wVendor = vendorId_;
    capability_.port.u.usb.wProduct = productId_;
}

void SimDevice::resetLocked() {
    // Needs mutex_ held. The installed event callback, initialised_ and blocked_ are left alone;
    // blocked_ has to stay, because each parked call takes its own count back when it wakes, and
    // zeroing it here would make that go below zero.
    sources_ = {};
    sources_[0].present = true;
    connected_ = true;
    strict_ = true;
    locked_ = false;
    calibrateNeedsPaper_ = true;
    scanNeedsCalibration_ = false;
    calibrationNull_ = false;
    calibrationValue_ = 0;
    lampMinutes_ = 0;
    vendorId_ = 0x5153;
    productId_ = 0x0001;
    polledButton_ = 0;
    polledSticky_ = false;
    pages_ = 1;
    noMorePagesCode_ = SCANAPI_RET_NO_MORE_PAGE;
    setBits_ = clearBits_ = 0;
    keepColorBit_ = false;
    deliverLines_ = -1;
    maxLinesPerRead_ = 0;
    endStatus_ = 0;
    lineAlign_ = 1;
    progressCode_ = 1;
    readOvercount_ = 0;
    session_ = Session::Idle;
    property_ = {};
    info_ = {};
    option_ = 0;
    progress_ = nullptr;
    pagesLeft_ = 0;
    sent_ = 0;
    renderer_.reset();
    faults_ = {};
    // Dropping the holds lets parked calls go on once the notification at the end wakes them.
    // Their faults are gone too, so they run as normal calls.
    held_ = {};
    counts_ = {};
    unexpected_ = 0;
    rejections_ = 0;
    log_.clear();
    for (auto& r : records_) r.clear();
    // Comes after the sources and ids have their defaults, since the capability record is derived
    // from them.
    rebuildCapability();
    changed_.notify_all();
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

int32_t SimDevice::init(tagSCANAPI_VERSION_INFO* version) {
    const int slot = SCANAPI_SLOT_INIT;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!version) return reject(slot, "null version record");
    // Recorded before the check, so a refused version can still be inspected.
    keep(SIMSCANNER_RECORD_VERSION, *version);
    const uint16_t expected[4] = {1, 0, 0, 4};
    if (strict_ && std::memcmp(version->wVersion, expected, sizeof expected) != 0)
        return reject(slot, format("version %u.%u.%u.%u, expected 1.0.0.4", version->wVersion[0], version->wVersion[1],
                                   version->wVersion[2], version->wVersion[3]));
    // Reported by isInitialised; the other slots do not test it, so they also answer before this
    // call.
    initialised_ = true;
    return done(slot, "1.0.0.4", SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::exit() {
    const int slot = SCANAPI_SLOT_EXIT;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    initialised_ = false;
    // Any set property is forgotten for the session, so startScan answers with a bad sequence
    // until setScanProperty is called again.
    session_ = Session::Idle;
    renderer_.reset();
    return done(slot, "", SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::lock(SCANAPI_BOOL flag) {
    const int slot = SCANAPI_SLOT_LOCK;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    // Without strict mode any nonzero flag counts as a lock.
    if (strict_ && flag != 0 && flag != 1) return reject(slot, format("lock flag %d", flag));
    locked_ = flag != 0;
    return done(slot, format("lock=%d", flag), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::getDeviceCapability(tagSCANAPI_DEVICE_CAPABILITY** out) {
    const int slot = SCANAPI_SLOT_GET_DEVICE_CAPABILITY;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!out) return reject(slot, "null capability pointer address");
    // Strict mode insists on a null pointer going in. What comes out points into this object, so
    // the caller must not free it, and later changes by the controls show through it.
    if (strict_ && *out != nullptr) return reject(slot, "capability pointer not cleared before the call");
    *out = &capability_;
    return done(slot, "", SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::getStatus(_SCANAPI_INPUT_SOURCE source, tagSCANAPI_STATUS* status) {
    const int slot = SCANAPI_SLOT_GET_STATUS;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!status) return reject(slot, "null status record");
    // The record as it came in, before the paper word is written into it.
    keep(SIMSCANNER_RECORD_STATUS_IN, *status);
    if (strict_ && source.dwReserved != 0) return reject(slot, format("input source word %u", source.dwReserved));
    // Byte 0 has to equal the request bit exactly and the rest of the record has to be zero.
    if (strict_ && (status->byRequest != SCANAPI_STATUS_REQUEST_BIT || !allZero(status, 1, sizeof *status)))
        return reject(slot, format("status record not zeroed with bit 2 of byte 0 set (byte 0 = 0x%02x)", status->byRequest));
    // A missing source is an answer a real device could give, so it is not counted as a rejection.
    if (!validSource(source.source))
        return done(slot, format("source=%d", source.source), SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE);
    const uint32_t paper = sources_[source.source].paper ? SCANAPI_STATUS_PAPER_PRESENT : 0;
    // Writes just the paper word and leaves the other bytes as sent; the byte copy needs no
    // alignment of the caller's record.
    std::memcpy(reinterpret_cast<uint8_t*>(status) + offsetof(tagSCANAPI_STATUS, dwPaper), &paper, sizeof paper);
    return done(slot, format("source=%d paper=%u", source.source, paper), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::setScanProperty(tagSCANAPI_SCAN_PROPERTY* property, tagSCANAPI_IMAGE_INFO* info) {
    const int slot = SCANAPI_SLOT_SET_SCAN_PROPERTY;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!property || !info) return reject(slot, "null property or image info");
    tagSCANAPI_SCAN_PROPERTY p;
    // Works on a private copy, so the checks, the stored property and the log all see the same
    // values.
    std::memcpy(&p, property, sizeof p);
    keep(SIMSCANNER_RECORD_SCAN_PROPERTY, p);
    // The earlier setting is dropped before any check. If this call is then refused, startScan
    // finds Idle and cannot run with an old property.
    session_ = Session::Idle;
    renderer_.reset();

    const int32_t src = p.inputSource.source;
    const double left = p.area.origin.x, top = p.area.origin.y, width = p.area.extent.x, height = p.area.extent.y;
    // These checks hold the program to the exact bytes it is expected to send. With strict mode
    // off they are skipped, while the range checks further down still apply.
    if (strict_) {
        if (p.inputSource.dwReserved != 0) return reject(slot, format("input source word %u", p.inputSource.dwReserved));
        if (p.byTrailing58 != 2 || p.byTrailing59 != 0)
            return reject(slot, format("trailing bytes %u, %d (expected 2, 0)", p.byTrailing58, p.byTrailing59));
        if (!allZero(info, 0, sizeof *info)) return reject(slot, "image info not zeroed");
        if (p.dwXResolution != p.dwYResolution)
            return reject(slot, format("x and y resolution differ (%u, %u)", p.dwXResolution, p.dwYResolution));
        if (!isSinglePrecision(left) || !isSinglePrecision(top) || !isSinglePrecision(width) || !isSinglePrecision(height))
            return reject(slot, format("area values not computed in single precision (%.17g, %.17g, %.17g, %.17g)", left,
                                       top, width, height));
    }
    if (!validSource(src)) return done(slot, format("source=%d", src), SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE);
    const Source& s = sources_[src];
    if (p.imageType < 0 || p.imageType > 2) return reject(slot, format("image type %d", p.imageType));
    // Image type 0 takes 1 bit per channel; types 1 and 2 take 8 or 16.
    const bool bitsOk = p.imageType == 0 ? p.wBitsPerChannel == 1 : (p.wBitsPerChannel == 8 || p.wBitsPerChannel == 16);
    if (!bitsOk) return reject(slot, format("%u bits per channel for image type %d", p.wBitsPerChannel, p.imageType));
    // Up to twice the optical resolution is accepted: a source of 600 dpi takes 10 to 1200.
    const uint32_t maxDpi = 2 * s.opticalDpi;
    if (p.dwXResolution < kMinDpi || p.dwXResolution > maxDpi || p.dwYResolution < kMinDpi || p.dwYResolution > maxDpi)
        return reject(slot, format("resolution %u x %u outside %u..%u", p.dwXResolution, p.dwYResolution, kMinDpi, maxDpi));
    if (p.area.unit != SCANAPI_UNIT_INCH) return reject(slot, format("area unit %d", p.area.unit));
    // The first four tests are written as negations so that NaN, for which every comparison is
    // false, is refused too. Infinite sizes fail against the bed limits.
    if (!(left >= 0) || !(top >= 0) || !(width > 0) || !(height > 0) || left + width > s.maxWidth + kAreaSlack ||
        top + height > heightOf(src) + kAreaSlack)
        return reject(slot, format("area %g, %g, %g x %g outside the %g x %g bed", left, top, width, height, s.maxWidth,
                                   heightOf(src)));

    // Rounded to the nearest whole pixel: 8.5 inches at 300 dpi give 2550, while 0.04 inch at 10
    // dpi gives 0 and is refused below.
    const long pixels = std::lround(width * p.dwXResolution);
    const long lines = std::lround(height * p.dwYResolution);
    if (pixels < 1 || lines < 1) return reject(slot, format("area gives %ld x %ld pixels", pixels, lines));
    const uint64_t data = simDataBytesPerLine(p.imageType, p.wBitsPerChannel, static_cast<uint32_t>(pixels));
    // Rounds the line up to a multiple of lineAlign_, which is at least 1: 2551 bytes with an
    // alignment of 4 become 2552. Computed in 64 bits so that the size test below sees the true
    // value.
    const uint64_t bytes = (data + lineAlign_ - 1) / lineAlign_ * lineAlign_;
    if (bytes > UINT32_MAX) return reject(slot, "line too long");

    // Nothing is stored until all checks have passed; startScan later compares the program's
    // property with this copy.
    property_ = p;
    info_ = {};
    info_.dwPixelsPerLine = static_cast<uint32_t>(pixels);
    info_.dwBytesPerLine = static_cast<uint32_t>(bytes);
    info_.dwLines = static_cast<uint32_t>(lines);
    // The caller sizes its read buffers from this record, and read uses the same numbers for its
    // lines.
    std::memcpy(info, &info_, sizeof info_);
    keep(SIMSCANNER_RECORD_IMAGE_INFO, info_);
    session_ = Session::PropertySet;
    // The page supply is refilled here and not in startScan, so several scans under one property
    // use it up.
    pagesLeft_ = pages_;
    return done(slot,
                format("source=%d type=%d bits=%u dpi=%u area=%g,%g,%g,%g -> %ux%u B=%u", src, p.imageType,
                       p.wBitsPerChannel, p.dwXResolution, left, top, width, height, info_.dwPixelsPerLine,
                       info_.dwLines, info_.dwBytesPerLine),
                SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::startScan(tagSCANAPI_STARTSCAN* start) {
    const int slot = SCANAPI_SLOT_START_SCAN;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    // The record goes both ways: its option word is rewritten with the options that took effect.
    if (!start) return reject(slot, "null start record");
    tagSCANAPI_STARTSCAN s;
    std::memcpy(&s, start, sizeof s);
    keep(SIMSCANNER_RECORD_STARTSCAN_IN, s);
    // A scan already started is not refused: a further call begins again at the first line with a
    // new renderer.
    if (session_ == Session::Idle) return done(slot, "no scan property set", SCANAPI_RET_DRIVER_BAD_SEQUENCE);
    if (strict_) {
        if (!s.pScanProperty) return reject(slot, "null scan property");
        // The pointer is followed in strict mode alone; the scan itself is set up from the stored
        // property_.
        if (std::memcmp(s.pScanProperty, &property_, sizeof property_) != 0)
            return reject(slot, "scan property differs from the one set");
        if (s.dwOption != SCANAPI_OPTION_PROGRAM_DEFAULT)
            return reject(slot, format("option word 0x%08x, expected 0x%08x", s.dwOption, SCANAPI_OPTION_PROGRAM_DEFAULT));
        if (s.pUserData) return reject(slot, "user data not null");
        if (!allZero(&s, offsetof(tagSCANAPI_STARTSCAN, lReserved36), sizeof s))
            return reject(slot, "bytes 36 to 61 not zero");
    }
    // Both pointers are required even without strict mode, since the map is read below and the
    // callback is called by read.
    if (!s.pfnProgress) return reject(slot, "null progress callback");
    if (!s.pToneMap) return reject(slot, "null tone map");
    if (!connected_) return done(slot, "not connected", SCANAPI_RET_SCANNER_NOT_FOUND);
    const int32_t src = property_.inputSource.source;
    Source& source = sources_[src];
    if (source.scanNeedsPaper && !source.paper) return done(slot, "no paper", SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY);
    // A value above 0 means calibration is due; a successful calibrate sets it to 0 and so opens
    // the way.
    if (scanNeedsCalibration_ && calibrationValue_ > 0)
        return done(slot, "calibration needed", SCANAPI_RET_SCANNER_NO_CALIBRATION_DATA);
    // Just this source counts pages; the others can be started any number of times. The default of
    // one page makes a second start answer with noMorePagesCode_.
    if (src == SCANAPI_SOURCE_3) {
        if (pagesLeft_ <= 0) return done(slot, "no further page", noMorePagesCode_);
        --pagesLeft_;
    }

    // The tone map: three channels of 2^n entries.
    const uint32_t depth = std::clamp<uint32_t>(source.toneMapDepth, 1, 16);
    // The caller's map must hold this many 16-bit entries for each of three channels: depth 12
    // gives 4096 entries, so 24576 bytes are read. The clamp keeps the shift and the allocation
    // within bounds.
    const uint32_t entries = 1u << depth;
    std::vector<uint16_t> toneMap(3ull * entries);
    std::memcpy(toneMap.data(), s.pToneMap, toneMap.size() * sizeof(uint16_t));
    keepBytes(SIMSCANNER_RECORD_TONE_MAP, toneMap.data(), toneMap.size() * sizeof(uint16_t));

    uint32_t option = s.dwOption;
    if (!keepColorBit_ && property_.imageType != SCANAPI_IMAGE_COLOR) option &= ~SCANAPI_OPTION_COLOR;
    // Bits to clear are applied last and win over bits to set: from 0, setting 0x3 and clearing
    // 0x1 leaves 0x2.
    option = (option | setBits_) & ~clearBits_;
    // Tells the program which options are in force; it needs them to place the lines, as read puts
    // rows in a different order for some of them.
    std::memcpy(reinterpret_cast<uint8_t*>(start) + offsetof(tagSCANAPI_STARTSCAN, dwOption), &option, sizeof option);
    s.dwOption = option;
    keep(SIMSCANNER_RECORD_STARTSCAN_OUT, s);
    option_ = option;
    progress_ = s.pfnProgress;

    SimScanGeometry g;
    // Sizes come from the stored info_ and are not worked out again, so the rendered lines have
    // the length announced to the program.
    g.imageType = property_.imageType;
    g.bits = property_.wBitsPerChannel;
    g.dpiX = property_.dwXResolution;
    g.dpiY = property_.dwYResolution;
    g.left = property_.area.origin.x;
    g.top = property_.area.origin.y;
    g.pixels = info_.dwPixelsPerLine;
    g.lines = info_.dwLines;
    g.bytesPerLine = info_.dwBytesPerLine;
    g.bedWidth = source.maxWidth;
    // A source without an image of its own scans the built-in test chart. The choice is made here,
    // so a later setImage applies from the next start.
    auto image = source.image ? source.image : SimImageSource::testChart();
    renderer_ = std::make_unique<SimScanRenderer>(image, g, toneMap, entries);
    sent_ = 0;
    session_ = Session::Started;
    return done(slot, format("options 0x%08x -> 0x%08x", SCANAPI_OPTION_PROGRAM_DEFAULT, option), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::read(uint8_t* buffer, uint32_t size, uint32_t* lines) {
    const int slot = SCANAPI_SLOT_READ;
    int32_t code;
    if (enter(slot, &code)) return code;
    // The callback must run without mutex_, because it may call a slot such as stopScan, which
    // would otherwise wait for itself. So the call has two locked parts, and the second one checks
    // the session again.
    SCANAPI_SCANPROC progress = nullptr;
    uint32_t progressCode = 0, percent = 0;
    {
        std::lock_guard lock(mutex_);
        if (!buffer || !lines) return reject(slot, "null buffer or line count");
        if (session_ != Session::Started) return done(slot, "not scanning", SCANAPI_RET_DRIVER_BAD_SEQUENCE);
        const uint32_t B = info_.dwBytesPerLine;
        const uint32_t remaining = info_.dwLines - sent_;
        // A negative deliverLines_ means the whole image; a smaller count ends the delivery early,
        // although info_ still promises all lines.
        const uint32_t limit = deliverLines_ < 0 ? info_.dwLines : std::min<uint32_t>(deliverLines_, info_.dwLines);
        // A buffer too small for one line matters only while lines are due; at the end even size 0
        // gets the end answer.
        if (sent_ < limit && size < B) return reject(slot, format("buffer of %u bytes holds no line of %u", size, B));
        if (strict_ && size % B != 0) return reject(slot, format("buffer of %u bytes is no whole number of lines of %u", size, B));
        // The end is told by a count of 0 together with endStatus_. With 100 lines to deliver out
        // of 3300, this is the read that finds sent_ at 100.
        if (sent_ >= limit || remaining == 0) {
            *lines = 0;
            return done(slot, format("size=%u lines=0 (end)", size), endStatus_);
        }
        progress = progress_;
        progressCode = progressCode_;
        // Progress as it stands before this chunk: 825 of 3300 lines sent give 25, and the first
        // read gives 0. The 64-bit product cannot overflow.
        percent = static_cast<uint32_t>(uint64_t{sent_} * 100 / info_.dwLines);
    }
    if (progress) {
        const int32_t answer = progress(progressCode, percent);
        // Any nonzero answer becomes the result of the read, with no lines delivered. sent_ and
        // the session are unchanged, so a further read would resume at the same line.
        if (answer != 0) {
            std::lock_guard lock(mutex_);
            *lines = 0;
            return done(slot, format("progress callback answered %d", answer), answer);
        }
    }
    std::lock_guard lock(mutex_);
    // The callback or another thread may have stopped or reset the scan while the lock was open.
    if (session_ != Session::Started || !renderer_) return done(slot, "scan stopped meanwhile", SCANAPI_RET_DRIVER_BAD_SEQUENCE);
    // Taken afresh, because a new scan with another line length may have been started in the
    // meantime.
    const uint32_t B = info_.dwBytesPerLine;
    const uint32_t chunkRows = size / B;
    const uint32_t limit = deliverLines_ < 0 ? info_.dwLines : std::min<uint32_t>(deliverLines_, info_.dwLines);
    uint32_t k = std::min(chunkRows, limit - sent_);
    // Zero means no cap; otherwise one read delivers at most this many lines, even into a larger
    // buffer.
    if (maxLinesPerRead_ > 0) k = std::min(k, maxLinesPerRead_);
    const bool bottomUp = option_ & SCANAPI_OPTION_BOTTOM_UP;
    const bool openLength = option_ & SCANAPI_OPTION_OPEN_LENGTH;
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t row = i;
        // Bottom-up lines are mirrored within the delivered block, or, with open length, within
        // the whole buffer. With room for 10 rows and 4 lines to deliver, the first line goes to
        // row 3 or to row 9; in the second case rows 0 to 5 stay untouched.
        if (bottomUp) row = openLength ? chunkRows - 1 - i : k - 1 - i;
        renderer_->renderLine(sent_ + i, buffer + static_cast<size_t>(row) * B);
    }
    // The position advances by the lines really rendered. readOvercount_ raises just the reported
    // number: 4 lines with an overcount of 2 are reported as 6.
    sent_ += k;
    *lines = k + readOvercount_;
    return done(slot, format("size=%u lines=%u", size, *lines), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::stopScan() {
    const int slot = SCANAPI_SLOT_STOP_SCAN;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    // Goes back to PropertySet and not to Idle, so the next page can be started without setting
    // the property again. Stopping when nothing runs also succeeds.
    if (session_ == Session::Started) session_ = Session::PropertySet;
    renderer_.reset();
    return done(slot, format("after %u lines", sent_), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::getButtonStatus(uint8_t* button) {
    const int slot = SCANAPI_SLOT_GET_BUTTON_STATUS;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!button) return reject(slot, "null button address");
    *button = polledButton_;
    // A press is reported to one poll and then reads 0, unless it was set as sticky.
    if (!polledSticky_) polledButton_ = 0;
    return done(slot, format("button=%u", *button), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::checkConnection() {
    const int slot = SCANAPI_SLOT_CHECK_CONNECTION;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    // The connection state also stops startScan and calibrate; the remaining slots do not consult
    // it.
    return done(slot, "", connected_ ? SCANAPI_RET_SUCCESS : SCANAPI_RET_SCANNER_NOT_FOUND);
}

int32_t SimDevice::scannerOrigin(_SCANAPI_INPUT_SOURCE source, int32_t unit, tagSCANAPI_XY* origin,
                                 tagSCANAPI_XY* adjustment, int32_t method) {
    const int slot = SCANAPI_SLOT_SCANNER_ORIGIN;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (strict_ && source.dwReserved != 0) return reject(slot, format("input source word %u", source.dwReserved));
    if (strict_ && unit != SCANAPI_UNIT_ORIGIN) return reject(slot, format("unit %d, expected 3", unit));
    if (method != ORIGIN_METHOD_GET && method != ORIGIN_METHOD_SET) return reject(slot, format("method %d", method));
    if (!origin) return reject(slot, "null origin point");
    if (!validSource(source.source)) return done(slot, format("source=%d", source.source), SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE);
    Source& s = sources_[source.source];
    // A read returns both points; a write takes the origin alone, so the adjustment changes
    // through setOrigin or a reset.
    if (method == ORIGIN_METHOD_GET) {
        if (!adjustment) return reject(slot, "null adjustment point on a read");
        // Both points have to arrive zeroed, so that a caller cannot mistake its own leftovers for
        // an answer.
        if (strict_ && (!allZero(origin, 0, sizeof *origin) || !allZero(adjustment, 0, sizeof *adjustment)))
            return reject(slot, "points not zeroed before a read");
        const tagSCANAPI_XY o{s.originX, s.originY}, a{s.adjustX, s.adjustY};
        std::memcpy(origin, &o, sizeof o);
        std::memcpy(adjustment, &a, sizeof a);
        return done(slot, format("read source=%d origin=%g,%g adjust=%g,%g", source.source, o.x, o.y, a.x, a.y),
                    SCANAPI_RET_SUCCESS);
    }
    if (strict_ && adjustment) return reject(slot, "adjustment point not null on a write");
    tagSCANAPI_XY o;
    std::memcpy(&o, origin, sizeof o);
    // Checked in both modes, so NaN or infinity never enters the stored origin through this slot.
    if (!std::isfinite(o.x) || !std::isfinite(o.y)) return reject(slot, "origin is not a finite number");
    keep(SIMSCANNER_RECORD_ORIGIN_WRITTEN, o);
    s.originX = o.x;
    s.originY = o.y;
    return done(slot, format("write source=%d origin=%g,%g", source.source, o.x, o.y), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::lampOffTime(uint32_t* minutes, int8_t write, int32_t type) {
    const int slot = SCANAPI_SLOT_LAMP_OFF_TIME;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!minutes) return reject(slot, "null minutes");
    if (write != 0 && write != 1) return reject(slot, format("write flag %d", write));
    if (strict_ && type != LAMPTIME_TYPE_OFF) return reject(slot, format("lamp time type %d, expected 1", type));
    // One value serves the whole device and is passed on as it is, without a range check.
    if (write) {
        lampMinutes_ = *minutes;
        return done(slot, format("write %u", lampMinutes_), SCANAPI_RET_SUCCESS);
    }
    if (strict_ && *minutes != 0) return reject(slot, "minutes not zeroed before a read");
    *minutes = lampMinutes_;
    return done(slot, format("read %u", lampMinutes_), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::calibrate(int32_t source) {
    const int slot = SCANAPI_SLOT_CALIBRATE;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!validSource(source)) return done(slot, format("source=%d", source), SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE);
    if (!connected_) return done(slot, "not connected", SCANAPI_RET_SCANNER_NOT_FOUND);
    if (calibrateNeedsPaper_ && !sources_[source].paper)
        return done(slot, format("source=%d no paper", source), SCANAPI_RET_DRIVER_PAPER_NOT_READY);
    // Clears the need for calibration that startScan tests. The failures above leave the value as
    // it was.
    calibrationValue_ = 0;
    return done(slot, format("source=%d", source), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::getCalibrationInfo(int32_t reserved, uint32_t** value) {
    const int slot = SCANAPI_SLOT_GET_CALIBRATION_INFO;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    // On success the caller receives the address of the live member, so it must not free it, and
    // later changes show through it. The null variant still reports success, which makes the
    // program handle a missing value.
    if (!value) return reject(slot, "null value address");
    if (strict_ && reserved != 0) return reject(slot, format("first argument %d, expected 0", reserved));
    *value = calibrationNull_ ? nullptr : &calibrationValue_;
    return done(slot, calibrationNull_ ? "null" : format("value=%u", calibrationValue_), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::setEventCallback(SCANAPI_EVENT_CALLBACK callback, void* context, int32_t install) {
    const int slot = SCANAPI_SLOT_SET_EVENT_CALLBACK;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    // On removal the callback argument is ignored and both stored pointers become null.
    if (install != 0 && install != 1) return reject(slot, format("install flag %d", install));
    if (strict_ && context) return reject(slot, "context not null");
    if (install && !callback) return reject(slot, "null callback to install");
    callback_ = install ? callback : nullptr;
    callbackContext_ = install ? context : nullptr;
    return done(slot, install ? "install" : "remove", SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::getSourceExtend(SCANAPI_BOOL* extended, int32_t source) {
    const int slot = SCANAPI_SLOT_GET_SOURCE_EXTEND;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!extended) return reject(slot, "null flag address");
    // The flag is set by setSourceExtend on its own and is not derived from the two height limits.
    if (!validSource(source)) return done(slot, format("source=%d", source), SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE);
    *extended = sources_[source].extended ? 1 : 0;
    return done(slot, format("source=%d extended=%d", source, *extended), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::getVidPid(tagSCANAPI_VIDPID_INFO* info) {
    const int slot = SCANAPI_SLOT_GET_VID_PID;
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    if (!info) return reject(slot, "null record");
    // The same ids as in the capability record; setVidPid keeps the two in step.
    std::memcpy(reinterpret_cast<uint8_t*>(info) + offsetof(tagSCANAPI_VIDPID_INFO, wVendorId), &vendorId_, 2);
    std::memcpy(reinterpret_cast<uint8_t*>(info) + offsetof(tagSCANAPI_VIDPID_INFO, wProductId), &productId_, 2);
    return done(slot, format("%04x:%04x", vendorId_, productId_), SCANAPI_RET_SUCCESS);
}

int32_t SimDevice::reserved(int slot) {
    // The slot number indexes the counters in enter, so it must lie within the slot table.
    int32_t code;
    if (enter(slot, &code)) return code;
    std::lock_guard lock(mutex_);
    // Counted apart from rejections_, so a test can tell a call to an unused slot from a call with
    // bad arguments.
    ++unexpected_;
    const std::string line = format("unexpected call of slot %d", slot);
    std::fprintf(stderr, "SimScanner: %s\n", line.c_str());
    log(line);
    return SCANAPI_RET_DRIVER_BAD_FUNCTION;
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

void SimDevice::reset() {
    std::lock_guard lock(mutex_);
    // Also frees calls parked by hold and empties the log, counters and records.
    resetLocked();
}

int32_t SimDevice::setImage(int32_t source, const char* pathOrPattern) {
    if (source < 0 || source >= SCANAPI_SOURCE_COUNT) return SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE;
    // The file is loaded before mutex_ is taken, so a slow load does not hold up the slots.
    std::shared_ptr<const SimImageSource> image;
    const std::string wanted = pathOrPattern ? pathOrPattern : "";
    // This name selects the generated pattern; null or an empty string leaves image null, which
    // brings the test chart back.
    if (wanted == "pattern:rows") {
        image = SimImageSource::pattern();
    } else if (!wanted.empty()) {
        std::string error;
        image = SimImageSource::fromFile(wanted, &error);
        // A failed load keeps the image the source had before.
        if (!image) {
            std::lock_guard lock(mutex_);
            log("SetImage failed: " + error);
            return SCANAPI_RET_DRIVER_BAD_PARAMETER;
        }
    }
    std::lock_guard lock(mutex_);
    sources_[source].image = image;
    return SCANAPI_RET_SUCCESS;
}

void SimDevice::setConnected(bool connected) {
    std::lock_guard lock(mutex_);
    connected_ = connected;
}

int32_t SimDevice::setSource(int32_t source, bool present, uint32_t opticalDpi, double maxWidth, double maxHeight,
                             double maxHeightExtended, uint32_t toneMapDepth) {
    if (source < 0 || source >= SCANAPI_SOURCE_COUNT) return SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE;
    // The negated comparisons refuse NaN as well as zero and negative sizes. The depth has to lie
    // in 1 to 16, since startScan uses it as a shift count.
    if (present && (opticalDpi == 0 || !(maxWidth > 0) || !(maxHeight > 0) || !(maxHeightExtended > 0) ||
                    toneMapDepth < 1 || toneMapDepth > 16))
        return SCANAPI_RET_DRIVER_BAD_PARAMETER;
    std::lock_guard lock(mutex_);
    Source& s = sources_[source];
    s.present = present;
    // Removing a source keeps its old measurements; the values passed along are then neither
    // checked nor stored.
    if (present) {
        s.opticalDpi = opticalDpi;
        s.maxWidth = maxWidth;
        s.maxHeight = maxHeight;
        s.maxHeightExtended = maxHeightExtended;
        s.toneMapDepth = toneMapDepth;
    }
    rebuildCapability();
    return SCANAPI_RET_SUCCESS;
}

void SimDevice::setPaper(int32_t source, bool present) {
    std::lock_guard lock(mutex_);
    // A source out of range is ignored without a message, as in the other setters that return
    // nothing.
    if (source >= 0 && source < SCANAPI_SOURCE_COUNT) sources_[source].paper = present;
}

void SimDevice::setScanNeedsPaper(int32_t source, bool needs) {
    std::lock_guard lock(mutex_);
    if (source >= 0 && source < SCANAPI_SOURCE_COUNT) sources_[source].scanNeedsPaper = needs;
}

void SimDevice::setCalibrateNeedsPaper(bool needs) {
    std::lock_guard lock(mutex_);
    calibrateNeedsPaper_ = needs;
}

void SimDevice::setCalibration(uint32_t value, bool nullPointer) {
    std::lock_guard lock(mutex_);
    // A value above 0 blocks startScan only together with setScanNeedsCalibration; the null flag
    // affects getCalibrationInfo alone.
    calibrationValue_ = value;
    calibrationNull_ = nullPointer;
}

void SimDevice::setScanNeedsCalibration(bool needs) {
    std::lock_guard lock(mutex_);
    scanNeedsCalibration_ = needs;
}

uint32_t SimDevice::calibration() {
    std::lock_guard lock(mutex_);
    return calibrationValue_;
}

void SimDevice::setLampMinutes(uint32_t minutes) {
    std::lock_guard lock(mutex_);
    lampMinutes_ = minutes;
}

uint32_t SimDevice::lampMinutes() {
    std::lock_guard lock(mutex_);
    return lampMinutes_;
}

void SimDevice::setOrigin(int32_t source, double x, double y, double adjustX, double adjustY) {
    std::lock_guard lock(mutex_);
    // Unlike a write through the slot, this sets the adjustment too and takes the numbers
    // unchecked.
    if (source < 0 || source >= SCANAPI_SOURCE_COUNT) return;
    Source& s = sources_[source];
    s.originX = x;
    s.originY = y;
    s.adjustX = adjustX;
    s.adjustY = adjustY;
}

int32_t SimDevice::origin(int32_t source, double* x, double* y) {
    std::lock_guard lock(mutex_);
    if (source < 0 || source >= SCANAPI_SOURCE_COUNT) return SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE;
    // Either pointer may be null when just one coordinate is wanted.
    if (x) *x = sources_[source].originX;
    if (y) *y = sources_[source].originY;
    return SCANAPI_RET_SUCCESS;
}

void SimDevice::setSourceExtend(int32_t source, bool extended) {
    std::lock_guard lock(mutex_);
    if (source >= 0 && source < SCANAPI_SOURCE_COUNT) sources_[source].extended = extended;
}

void SimDevice::setVidPid(uint16_t vendorId, uint16_t productId) {
    std::lock_guard lock(mutex_);
    vendorId_ = vendorId;
    productId_ = productId;
    // The capability record holds its own copy of the ids and would otherwise keep the old ones.
    rebuildCapability();
}

void SimDevice::setPages(int32_t pages, int32_t noMorePagesCode) {
    std::lock_guard lock(mutex_);
    // Takes effect at the next setScanProperty, which loads pagesLeft_; the result code applies at
    // once.
    pages_ = pages;
    noMorePagesCode_ = noMorePagesCode;
}

void SimDevice::setOptionBits(uint32_t setBits, uint32_t clearBits, bool keepColorBit) {
    std::lock_guard lock(mutex_);
    // Used by the next startScan; a scan already running keeps the options it was started with.
    setBits_ = setBits;
    clearBits_ = clearBits;
    keepColorBit_ = keepColorBit;
}

void SimDevice::setDelivery(int32_t deliverLines, uint32_t maxLinesPerRead, int32_t endStatus) {
    std::lock_guard lock(mutex_);
    // read consults these on each call, so they also act on a running scan.
    deliverLines_ = deliverLines;
    maxLinesPerRead_ = maxLinesPerRead;
    endStatus_ = endStatus;
}

void SimDevice::setLineAlign(uint32_t align) {
    std::lock_guard lock(mutex_);
    // At least 1, because setScanProperty divides by it. An already announced line length does not
    // change.
    lineAlign_ = std::max<uint32_t>(align, 1);
}

void SimDevice::setProgressCode(uint32_t code) {
    std::lock_guard lock(mutex_);
    progressCode_ = code;
}

void SimDevice::setReadOvercount(uint32_t extraLines) {
    std::lock_guard lock(mutex_);
    // Extra lines are claimed but not rendered, which shows how the program copes with an
    // impossible count.
    readOvercount_ = extraLines;
}

void SimDevice::setStrict(bool strict) {
    std::lock_guard lock(mutex_);
    strict_ = strict;
}

void SimDevice::injectResult(int32_t slot, int32_t code, int32_t skip, int32_t times) {
    if (!validSlot(slot)) return;
    std::lock_guard lock(mutex_);
    // Replaces an earlier fault of the slot together with its counters. A times of 0 switches the
    // fault off, a negative one repeats it without end, and a negative skip counts as 0.
    faults_[slot] = Fault{times != 0, code, std::max(skip, 0), times};
}

void SimDevice::clearFaults() {
    std::lock_guard lock(mutex_);
    // Slots parked by hold stay parked; release or reset frees them.
    faults_ = {};
}

int32_t SimDevice::sendEvent(uint32_t type, uint32_t value, bool fromDriverThread) {
    SCANAPI_EVENT_CALLBACK callback;
    void* context;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, since the callback may itself call into the
        // slots.
        callback = callback_;
        context = callbackContext_;
        if (!callback) {
            log(format("event type=%u value=%u: no callback installed", type, value));
            // Marks that no callback was there to answer.
            return INT32_MIN;
        }
    }
    int32_t answer = 0;
    if (fromDriverThread) {
        std::thread worker([&] { answer = callback(type, value, context); });
        // The event is synchronous in both cases. Joining also makes it correct for the worker to
        // write answer through a reference.
        worker.join();
    } else {
        answer = callback(type, value, context);
    }
    std::lock_guard lock(mutex_);
    log(format("event type=%u value=%u -> %d", type, value, answer));
    return answer;
}

void SimDevice::setPolledButton(uint8_t button, bool sticky) {
    std::lock_guard lock(mutex_);
    polledButton_ = button;
    polledSticky_ = sticky;
}

void SimDevice::hold(int32_t slot) {
    if (!validSlot(slot)) return;
    std::lock_guard lock(mutex_);
    // Affects calls that have yet to reach enter; one that is already past it runs on.
    held_[slot] = true;
}

bool SimDevice::waitBlocked(int32_t slot, int32_t timeoutMs) {
    if (!validSlot(slot)) return false;
    std::unique_lock lock(mutex_);
    // True as soon as a call is parked in the slot, also if it was parked before this wait began.
    // A timeout of 0 or less just checks the present state.
    return changed_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                             [&] { return blocked_[slot] > 0; });
}

void SimDevice::release(int32_t slot) {
    if (!validSlot(slot)) return;
    std::lock_guard lock(mutex_);
    held_[slot] = false;
    // All waiters share one condition variable, so waking a single one might pick a call of
    // another slot or a waitBlocked and leave the released call asleep.
    changed_.notify_all();
}

uint32_t SimDevice::callCount(int32_t slot) {
    if (!validSlot(slot)) return 0;
    std::lock_guard lock(mutex_);
    // Counts every call that reached enter, including held, injected and rejected ones, since the
    // last reset.
    return counts_[slot];
}

uint32_t SimDevice::unexpectedCalls() {
    std::lock_guard lock(mutex_);
    return unexpected_;
}

uint32_t SimDevice::rejections() {
    std::lock_guard lock(mutex_);
    return rejections_;
}

size_t SimDevice::callLog(char* out, size_t cap) {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : log_) {
        all += line;
        all += '\n';
    }
    if (out && cap > 0) {
        // Leaves room for the terminator: a log of 10 characters with cap 8 yields 7 characters
        // and a NUL.
        const size_t n = std::min(all.size(), cap - 1);
        std::memcpy(out, all.data(), n);
        out[n] = '\0';
    }
    // The full length without the terminator, whatever was copied, so a first call with a null
    // buffer tells the size to allocate plus one.
    return all.size();
}

size_t SimDevice::lastRecord(int32_t which, void* out, size_t cap) {
    if (which < 0 || which >= SIMSCANNER_RECORD_COUNT) return 0;
    std::lock_guard lock(mutex_);
    const auto& r = records_[which];
    // Copies at most cap bytes and adds no terminator. The returned size is that of the whole
    // record, so a result above cap means it was cut; 0 means nothing was recorded.
    if (out) std::memcpy(out, r.data(), std::min(cap, r.size()));
    return r.size();
}

bool SimDevice::isInitialised() {
    std::lock_guard lock(mutex_);
    // Survives reset; just the init and exit slots change it.
    return initialised_;
}

bool SimDevice::hasEventCallback() {
    std::lock_guard lock(mutex_);
    // Also unaffected by reset, so an installed callback remains until the program removes or
    // replaces it.
    return callback_ != nullptr;
}

}  // namespace simscanner
