// The simulated scanner: device state, the behaviour of every slot of the
// driver table, and the controls tests use. One instance per loaded module;
// every member is safe to call from any thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScanAPI/ScanAPI.h"
#include "ScanAPI/SimScannerControl.h"
#include "SimImageSource.h"
#include "SimScanRenderer.h"

namespace simscanner {

// The constructor is private, so code outside the class reaches the device through shared(). The
// state comes in four groups: the device itself, how its scans behave, the current scan session,
// and the test hooks with their records. Driver slots and test controls work on the same object,
// so a setting made through a control can change what a later slot call does.
class SimDevice {
public:
    static SimDevice& shared();

    // --- slots of the driver table ---
    int32_t init(tagSCANAPI_VERSION_INFO* version);
    int32_t exit();
    int32_t lock(SCANAPI_BOOL lock);
    int32_t getDeviceCapability(tagSCANAPI_DEVICE_CAPABILITY** capability);
    int32_t getStatus(_SCANAPI_INPUT_SOURCE source, tagSCANAPI_STATUS* status);
    int32_t setScanProperty(tagSCANAPI_SCAN_PROPERTY* property, tagSCANAPI_IMAGE_INFO* info);
    int32_t startScan(tagSCANAPI_STARTSCAN* start);
    int32_t read(uint8_t* buffer, uint32_t size, uint32_t* lines);
    int32_t stopScan();
    int32_t getButtonStatus(uint8_t* button);
    int32_t checkConnection();
    int32_t scannerOrigin(_SCANAPI_INPUT_SOURCE source, int32_t unit, tagSCANAPI_XY* origin, tagSCANAPI_XY* adjustment,
                          int32_t method);
    int32_t lampOffTime(uint32_t* minutes, int8_t write, int32_t type);
    int32_t calibrate(int32_t source);
    int32_t getCalibrationInfo(int32_t reserved, uint32_t** value);
    int32_t setEventCallback(SCANAPI_EVENT_CALLBACK callback, void* context, int32_t install);
    int32_t getSourceExtend(SCANAPI_BOOL* extended, int32_t source);
    int32_t getVidPid(tagSCANAPI_VIDPID_INFO* info);
    // The reserved table entries take no arguments, so the slot number has to be supplied by the
    // caller. slotReserved<N> in the exports does this with its template argument.
    int32_t reserved(int slot);

    // --- controls (see SimScannerControl.h) ---
    void reset();
    int32_t setImage(int32_t source, const char* pathOrPattern);
    void setConnected(bool connected);
    int32_t setSource(int32_t source, bool present, uint32_t opticalDpi, double maxWidth, double maxHeight,
                      double maxHeightExtended, uint32_t toneMapDepth);
    void setPaper(int32_t source, bool present);
    void setScanNeedsPaper(int32_t source, bool needs);
    void setCalibrateNeedsPaper(bool needs);
    void setCalibration(uint32_t value, bool nullPointer);
    void setScanNeedsCalibration(bool needs);
    uint32_t calibration();
    void setLampMinutes(uint32_t minutes);
    uint32_t lampMinutes();
    void setOrigin(int32_t source, double x, double y, double adjustX, double adjustY);
    int32_t origin(int32_t source, double* x, double* y);
    void setSourceExtend(int32_t source, bool extended);
    void setVidPid(uint16_t vendorId, uint16_t productId);
    void setPages(int32_t pages, int32_t noMorePagesCode);
    void setOptionBits(uint32_t setBits, uint32_t clearBits, bool keepColorBit);
    void setDelivery(int32_t deliverLines, uint32_t maxLinesPerRead, int32_t endStatus);
    void setLineAlign(uint32_t align);
    void setProgressCode(uint32_t code);
    void setReadOvercount(uint32_t extraLines);
    void setStrict(bool strict);
    void injectResult(int32_t slot, int32_t code, int32_t skip, int32_t times);
    void clearFaults();
    int32_t sendEvent(uint32_t type, uint32_t value, bool fromDriverThread);
    void setPolledButton(uint8_t button, bool sticky);
    // Used together with waitBlocked() and release(): hold a slot, make the driver call on a
    // second thread, wait until that call is blocked, then release it. A thread that holds a slot
    // and then calls it itself would wait with nobody to let it go.
    void hold(int32_t slot);
    bool waitBlocked(int32_t slot, int32_t timeoutMs);
    void release(int32_t slot);
    uint32_t callCount(int32_t slot);
    uint32_t unexpectedCalls();
    uint32_t rejections();
    size_t callLog(char* out, size_t cap);
    size_t lastRecord(int32_t which, void* out, size_t cap);
    bool isInitialised();
    bool hasEventCallback();

private:
    SimDevice();

    struct Source {
        bool present = false;
        uint32_t opticalDpi = 1200;
        double maxWidth = 8.5;
        double maxHeight = 11.75;
        double maxHeightExtended = 14.0;
        uint32_t toneMapDepth = 8;
        bool extended = false;
        bool paper = false;
        bool scanNeedsPaper = false;
        double originX = 0, originY = 0, adjustX = 8, adjustY = 8;
        // Shared and const, so a renderer given this original can keep it alive after the source
        // has been pointed at another image.
        std::shared_ptr<const SimImageSource> image;  // null: the test chart
    };
    // There is one of these for each slot. Because active is a flag of its own, an injected code
    // of 0 can be told apart from having no fault at all.
    struct Fault {
        bool active = false;
        int32_t code = 0;
        int32_t skip = 0;
        int32_t times = 0;
    };
    // One value instead of separate flags, so a session cannot be in two of these states at once.
    // It starts as Idle.
    enum class Session { Idle, PropertySet, Started };

    // Counts the call, waits while the slot is held, then answers an injected
    // result if one is due (true, with the code in *code).
    bool enter(int slot, int32_t* code);
    // Caller holds mutex_.
    void log(std::string line);
    int32_t done(int slot, const std::string& detail, int32_t result);
    int32_t reject(int slot, const std::string& reason);
    void resetLocked();
    void rebuildCapability();
    // Source numbers arrive as plain int32_t values from the exported functions, and operator[] of
    // std::array checks nothing. A number must therefore be known to lie in 0 to
    // SCANAPI_SOURCE_COUNT - 1 before it indexes sources_.
    bool validSource(int32_t source) const;
    double heightOf(int32_t source) const;
    // The size comes from the type, so it cannot disagree with the record. Only the record's own
    // bytes are passed on: a pointer inside it is seen as an address, not as the data it points
    // to, and T should be plain data.
    template <class T>
    void keep(int which, const T& record) { keepBytes(which, &record, sizeof(T)); }
    void keepBytes(int which, const void* data, size_t size);

    // A std::mutex is not recursive. A member that holds it must not call another member that
    // locks it, which is why log() expects the caller to hold it already.
    std::mutex mutex_;
    // Waiting on this gives up the mutex for the duration, so another thread can get in and change
    // the state being waited for.
    std::condition_variable changed_;

    // Device.
    std::array<Source, SCANAPI_SOURCE_COUNT> sources_;
    bool connected_ = true;
    bool strict_ = true;
    bool initialised_ = false;
    bool locked_ = false;
    bool calibrateNeedsPaper_ = true;
    bool scanNeedsCalibration_ = false;
    bool calibrationNull_ = false;
    // Has to be a member: the pointer given out must stay valid after getCalibrationInfo() has
    // returned, which a local variable's address would not.
    uint32_t calibrationValue_ = 0;  // handed out by address
    uint32_t lampMinutes_ = 0;
    uint16_t vendorId_ = 0x5153, productId_ = 0x0001;
    uint8_t polledButton_ = 0;
    bool polledSticky_ = false;
    SCANAPI_EVENT_CALLBACK callback_ = nullptr;
    void* callbackContext_ = nullptr;
    // Also a member for the sake of its lifetime, as getDeviceCapability() answers through a
    // pointer to a pointer.
    tagSCANAPI_DEVICE_CAPABILITY capability_{};
    std::array<tagSCANAPI_SOURCE_CAPABILITY, SCANAPI_SOURCE_COUNT> sourceCapabilities_{};

    // Scan behaviour.
    int32_t pages_ = 1;
    int32_t noMorePagesCode_ = SCANAPI_RET_NO_MORE_PAGE;
    uint32_t setBits_ = 0, clearBits_ = 0;
    bool keepColorBit_ = false;
    int32_t deliverLines_ = -1;
    uint32_t maxLinesPerRead_ = 0;
    int32_t endStatus_ = 0;
    uint32_t lineAlign_ = 1;
    uint32_t progressCode_ = 1;
    uint32_t readOvercount_ = 0;

    // Session.
    Session session_ = Session::Idle;
    tagSCANAPI_SCAN_PROPERTY property_{};
    tagSCANAPI_IMAGE_INFO info_{};
    uint32_t option_ = 0;  // the option word as the driver left it
    SCANAPI_SCANPROC progress_ = nullptr;
    int32_t pagesLeft_ = 0;
    uint32_t sent_ = 0;
    // The renderer takes its geometry and tone curve in its constructor and has no setters, so a
    // change to either needs a new object. It keeps no position either: renderLine() is told which
    // line to make.
    std::unique_ptr<SimScanRenderer> renderer_;

    // Test hooks and records.
    std::array<Fault, SCANAPI_SLOT_COUNT> faults_{};
    std::array<bool, SCANAPI_SLOT_COUNT> held_{};
    // A number where held_ has a flag, so several threads waiting in the same slot can be counted.
    std::array<int, SCANAPI_SLOT_COUNT> blocked_{};
    std::array<uint32_t, SCANAPI_SLOT_COUNT> counts_{};
    uint32_t unexpected_ = 0;
    uint32_t rejections_ = 0;
    std::deque<std::string> log_;
    // Stored as bytes because the records differ in type and size; each vector carries its own
    // length.
    std::array<std::vector<uint8_t>, SIMSCANNER_RECORD_COUNT> records_;
};

}  // namespace simscanner
