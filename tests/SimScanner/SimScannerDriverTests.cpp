// The simulated driver alone, through its function table.
#include <atomic>
#include <climits>
#include <functional>
#include <future>
#include <initializer_list>
#include <thread>

#include "SimScannerHarness.h"

using namespace simtest;

namespace {

// Calls of every slot the program uses, with the arguments it passes.
struct SlotCall {
    // Also becomes the end of the gtest test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Index used for injecting results and counting calls; it must be the slot whose result call
    // returns.
    int32_t slot;
    // Makes any preparatory calls the slot needs, drops their results and returns only that of the
    // slot under test. It must be repeatable, since the test runs it many times on one driver.
    std::function<int32_t(tagSCANAPI_FUNCTION_TABLE*)> call;
};

// Shared by prepareScan and startPrepared, because a start is refused when its property differs
// from the one set before. As globals, these also outlive the local start record that points to
// them.
tagSCANAPI_SCAN_PROPERTY gProperty;
tagSCANAPI_IMAGE_INFO gInfo;
std::vector<uint16_t> gToneMap = identityToneMap();

int32_t prepareScan(tagSCANAPI_FUNCTION_TABLE* t) {
    gProperty = programProperty(Request{});
    // The driver fills this record, and strict checking refuses one that is not zeroed, so a
    // second prepareScan would fail without the reset. Its dwBytesPerLine sizes the read buffers
    // afterwards.
    gInfo = {};
    return t->pfnSetScanProperty(&gProperty, &gInfo);
}

// Starts with whatever gProperty holds and does not call prepareScan itself, so tests can also try
// a start with no property set, or change the device state between the two steps.
int32_t startPrepared(tagSCANAPI_FUNCTION_TABLE* t) {
    tagSCANAPI_STARTSCAN s = programStart(&gProperty, gToneMap.data());
    return t->pfnStartScan(&s);
}

// Serves only as a non-null callback for pfnSetEventCallback; the tests that install it raise no
// event.
int32_t noEvent(uint32_t, uint32_t, void*) { return 2; }

const std::vector<SlotCall>& slotCalls() {
    // Built on the first call, so the list is complete whenever gtest asks for the parameters,
    // whatever the order in which globals are initialised.
    static const std::vector<SlotCall> calls = {
        {"Init", SCANAPI_SLOT_INIT, [](auto t) { tagSCANAPI_VERSION_INFO v{{1, 0, 0, 4}}; return t->pfnInit(&v); }},
        {"Exit", SCANAPI_SLOT_EXIT, [](auto t) { return t->pfnExit(); }},
        {"Lock", SCANAPI_SLOT_LOCK, [](auto t) { return t->pfnLock(1); }},
        {"GetDeviceCapability", SCANAPI_SLOT_GET_DEVICE_CAPABILITY,
         [](auto t) { tagSCANAPI_DEVICE_CAPABILITY* c = nullptr; return t->pfnGetDeviceCapability(&c); }},
        {"GetStatus", SCANAPI_SLOT_GET_STATUS,
         [](auto t) {
             // Strict checking wants the record zeroed apart from the request bit; a missing bit
             // or a paper value left in it is refused.
             tagSCANAPI_STATUS st{};
             st.byRequest = SCANAPI_STATUS_REQUEST_BIT;
             return t->pfnGetStatus(_SCANAPI_INPUT_SOURCE{0, 0}, &st);
         }},
        {"SetScanProperty", SCANAPI_SLOT_SET_SCAN_PROPERTY, prepareScan},
        {"StartScan", SCANAPI_SLOT_START_SCAN, [](auto t) { prepareScan(t); return startPrepared(t); }},
        {"Read", SCANAPI_SLOT_READ,
         [](auto t) {
             // Sets up and starts a new scan on every call, so the read has data however often the
             // test repeats it.
             prepareScan(t);
             startPrepared(t);
             // The buffer must hold a whole number of lines, at least one; ten lines satisfy that
             // at any line width.
             std::vector<uint8_t> buf(gInfo.dwBytesPerLine * 10);
             uint32_t lines = 0;
             return t->pfnRead(buf.data(), static_cast<uint32_t>(buf.size()), &lines);
         }},
        {"StopScan", SCANAPI_SLOT_STOP_SCAN, [](auto t) { return t->pfnStopScan(); }},
        {"GetButtonStatus", SCANAPI_SLOT_GET_BUTTON_STATUS, [](auto t) { uint8_t b = 0; return t->pfnGetButtonStatus(&b); }},
        {"CheckConnection", SCANAPI_SLOT_CHECK_CONNECTION, [](auto t) { return t->pfnCheckConnection(); }},
        {"ScannerOrigin", SCANAPI_SLOT_SCANNER_ORIGIN,
         [](auto t) {
             // Both records start at zero because a strict origin read refuses values left in
             // them.
             tagSCANAPI_XY o{}, a{};
             return t->pfnScannerOrigin(_SCANAPI_INPUT_SOURCE{0, 0}, SCANAPI_UNIT_ORIGIN, &o, &a, ORIGIN_METHOD_GET);
         }},
        {"LampOffTime", SCANAPI_SLOT_LAMP_OFF_TIME,
         [](auto t) { uint32_t m = 0; return t->pfnLampOffTime(&m, 0, LAMPTIME_TYPE_OFF); }},
        {"Calibrate", SCANAPI_SLOT_CALIBRATE, [](auto t) { return t->pfnCalibrate(0); }},
        {"GetCalibrationInfo", SCANAPI_SLOT_GET_CALIBRATION_INFO,
         [](auto t) { uint32_t* v = nullptr; return t->pfnGetCalibrationInfo(0, &v); }},
        {"SetEventCallback", SCANAPI_SLOT_SET_EVENT_CALLBACK,
         [](auto t) { return t->pfnSetEventCallback(noEvent, nullptr, 1); }},
        {"GetSourceExtend", SCANAPI_SLOT_GET_SOURCE_EXTEND, [](auto t) { SCANAPI_BOOL e = 0; return t->pfnGetSourceExtend(&e, 0); }},
        {"GetVidPid", SCANAPI_SLOT_GET_VID_PID, [](auto t) { tagSCANAPI_VIDPID_INFO i; return t->pfnGetVidPid(&i); }},
    };
    return calls;
}

}  // namespace

// Joins the driver fixture with one slotCalls entry, so the test below runs once for each slot.
class SlotTest : public DriverTest, public ::testing::WithParamInterface<SlotCall> {};

TEST_P(SlotTest, SucceedsAndAnswersInjectedResults) {
    const SlotCall& c = GetParam();
    sim().SetPaper(0, 1);  // calibration needs paper
    EXPECT_EQ(c.call(table()), 0) << driver().log();
    // Preparatory calls count on their own slots: the StartScan entry also calls SetScanProperty,
    // yet its own count is 1.
    EXPECT_EQ(sim().CallCount(c.slot), 1u);

    // An injected code is answered after the skipped calls, the given number
    // of times, and the slot works again afterwards.
    for (int32_t code :
         std::initializer_list<int32_t>{SCANAPI_RET_DRIVER_PAPER_JAM, SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY, -80}) {
        // The last two arguments are the calls to skip and the times to answer the code. With 1
        // and 2, four calls give 0, code, code, 0. The codes cover a negative one, a positive one
        // and -80, which has no name, so each must come through unchanged.
        sim().InjectResult(c.slot, code, 1, 2);
        EXPECT_EQ(c.call(table()), 0) << "skipped call";
        EXPECT_EQ(c.call(table()), code);
        EXPECT_EQ(c.call(table()), code);
        EXPECT_EQ(c.call(table()), 0) << driver().log();
    }
    // A count of -1 keeps the fault in place until ClearFaults; with 0 skipped calls it begins at
    // once.
    sim().InjectResult(c.slot, SCANAPI_RET_GENERAL_ERROR, 0, -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.call(table()), SCANAPI_RET_GENERAL_ERROR);
    sim().ClearFaults();
    EXPECT_EQ(c.call(table()), 0);
    // Injected failures do not count as rejections, so zero here shows that every record the entry
    // passed met the strict checks.
    EXPECT_EQ(sim().Rejections(), 0u) << driver().log();
}

// Names each instance after its slot, as in
// EverySlot/SlotTest.SucceedsAndAnswersInjectedResults/Init, so a single slot can be picked with a
// gtest filter.
INSTANTIATE_TEST_SUITE_P(EverySlot, SlotTest, ::testing::ValuesIn(slotCalls()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, TableHasEverySlotAndReservedSlotsAreCountedAsUnexpected) {
    // Views the table as an array so that slots can be checked by index. This relies on the table
    // being nothing but function pointers of equal size, in slot order.
    auto* slots = reinterpret_cast<PFN_SCANAPI_RESERVED*>(table());
    for (int i = 0; i < SCANAPI_SLOT_COUNT; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // A reserved slot holds a real function that answers an error, so a stray call is recorded,
    // both in the total and under its own index, and does not crash.
    EXPECT_EQ(table()->pfnReserved19(), SCANAPI_RET_DRIVER_BAD_FUNCTION);
    EXPECT_EQ(table()->pfnReserved44(), SCANAPI_RET_DRIVER_BAD_FUNCTION);
    EXPECT_EQ(sim().UnexpectedCalls(), 2u);
    EXPECT_EQ(sim().CallCount(19), 1u);
    EXPECT_EQ(sim().CallCount(44), 1u);
    EXPECT_NE(driver().log().find("unexpected call of slot 19"), std::string::npos);
}

// Records that do not hold what the program writes are refused with -95.
TEST_F(DriverTest, StrictCheckingRefusesRecordsTheProgramWouldNotWrite) {
    struct Case {
        const char* what;
        std::function<int32_t()> call;
    };
    auto t = table();
    // Each entry departs from an accepted call in one respect, so a refusal points to that
    // respect. Some values are chosen with care: 1.0 / 3.0 as a double equals no float, and 4800
    // dpi exceeds twice the optical 1200, which is 2400. The order matters, as one entry is used
    // again by index at the end.
    const std::vector<Case> cases = {
        {"version", [&] { tagSCANAPI_VERSION_INFO v{{1, 0, 0, 3}}; return t->pfnInit(&v); }},
        {"capability pointer not cleared",
         [&] { auto* c = reinterpret_cast<tagSCANAPI_DEVICE_CAPABILITY*>(&gInfo); return t->pfnGetDeviceCapability(&c); }},
        {"status without request bit", [&] { tagSCANAPI_STATUS st{}; return t->pfnGetStatus({0, 0}, &st); }},
        {"status not zeroed",
         [&] { tagSCANAPI_STATUS st{}; st.byRequest = 4; st.dwPaper = 7; return t->pfnGetStatus({0, 0}, &st); }},
        {"trailing bytes",
         [&] { auto p = programProperty({}); p.byTrailing58 = 0; tagSCANAPI_IMAGE_INFO i{}; return t->pfnSetScanProperty(&p, &i); }},
        {"area in double precision",
         [&] { auto p = programProperty({}); p.area.extent.x = 1.0 / 3.0; tagSCANAPI_IMAGE_INFO i{}; return t->pfnSetScanProperty(&p, &i); }},
        {"bits for black-and-white",
         [&] { auto p = programProperty({.type = 0}); p.wBitsPerChannel = 8; tagSCANAPI_IMAGE_INFO i{}; return t->pfnSetScanProperty(&p, &i); }},
        {"area off the bed",
         [&] { auto p = programProperty({.left = 2400, .width = 300}); tagSCANAPI_IMAGE_INFO i{}; return t->pfnSetScanProperty(&p, &i); }},
        {"resolution above twice optical",
         [&] { auto p = programProperty({.dpi = 4800}); tagSCANAPI_IMAGE_INFO i{}; return t->pfnSetScanProperty(&p, &i); }},
        {"image info not zeroed",
         [&] { auto p = programProperty({}); tagSCANAPI_IMAGE_INFO i{}; i.dwLines = 1; return t->pfnSetScanProperty(&p, &i); }},
        {"option word",
         [&] { prepareScan(t); auto s = programStart(&gProperty, gToneMap.data()); s.dwOption |= SCANAPI_OPTION_BOTTOM_UP; return t->pfnStartScan(&s); }},
        {"reserved start bytes",
         [&] { prepareScan(t); auto s = programStart(&gProperty, gToneMap.data()); s.byFlags59 = 1; return t->pfnStartScan(&s); }},
        {"other property",
         [&] { prepareScan(t); auto other = gProperty; other.dwXResolution = 150; auto s = programStart(&other, gToneMap.data()); return t->pfnStartScan(&s); }},
        {"null tone map", [&] { prepareScan(t); auto s = programStart(&gProperty, nullptr); return t->pfnStartScan(&s); }},
        {"read buffer not whole lines",
         [&] {
             prepareScan(t);
             startPrepared(t);
             // Two lines and one byte: large enough to read into, but not a multiple of the line
             // length.
             std::vector<uint8_t> b(gInfo.dwBytesPerLine * 2 + 1);
             uint32_t n = 0;
             return t->pfnRead(b.data(), static_cast<uint32_t>(b.size()), &n);
         }},
        {"read buffer below one line",
         [&] { prepareScan(t); startPrepared(t); uint8_t b[4]; uint32_t n = 0; return t->pfnRead(b, 0, &n); }},
        {"origin unit", [&] { tagSCANAPI_XY o{}, a{}; return t->pfnScannerOrigin({0, 0}, 1, &o, &a, 0); }},
        {"origin write with adjustment", [&] { tagSCANAPI_XY o{}, a{}; return t->pfnScannerOrigin({0, 0}, 3, &o, &a, 1); }},
        {"origin read not zeroed", [&] { tagSCANAPI_XY o{1, 0}, a{}; return t->pfnScannerOrigin({0, 0}, 3, &o, &a, 0); }},
        {"lamp type", [&] { uint32_t m = 0; return t->pfnLampOffTime(&m, 0, 2); }},
        {"lamp read not zeroed", [&] { uint32_t m = 9; return t->pfnLampOffTime(&m, 0, 1); }},
        {"calibration info argument", [&] { uint32_t* v = nullptr; return t->pfnGetCalibrationInfo(1, &v); }},
        {"event context", [&] { int x; return t->pfnSetEventCallback(noEvent, &x, 1); }},
        {"event flag", [&] { return t->pfnSetEventCallback(noEvent, nullptr, 2); }},
    };
    uint32_t expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), SCANAPI_RET_DRIVER_BAD_PARAMETER) << c.what << "\n" << driver().log();
        // The count must rise by exactly one per case, which also proves that the prepareScan and
        // startPrepared calls inside a case were accepted.
        EXPECT_EQ(sim().Rejections(), ++expected) << c.what;
    }
    // The default word 0x4051 with bit 2 (0x4) added gives 0x4055, and the log names both the
    // function and the value.
    EXPECT_NE(driver().log().find("REJECT pfnStartScan: option word 0x00004055"), std::string::npos) << driver().log();

    // The same unusual option word is accepted when strict checking is off.
    sim().SetStrict(0);
    // Index 10 is the "option word" entry, counting from 0; a case inserted before it shifts the
    // index. The entry calls prepareScan again, so the start has a property to match.
    EXPECT_EQ(cases[10].call(), 0);
}

TEST_F(DriverTest, SequenceAndDeviceStateErrors) {
    auto t = table();
    uint8_t buf[64];
    uint32_t n = 0;
    EXPECT_EQ(t->pfnRead(buf, sizeof buf, &n), SCANAPI_RET_DRIVER_BAD_SEQUENCE);
    // The driver goes by the calls it has received, not by the contents of gProperty, so filling
    // the global alone would not help.
    EXPECT_EQ(startPrepared(t), SCANAPI_RET_DRIVER_BAD_SEQUENCE) << "start without a property";

    // Only source 0 is used as present here; a property naming source 1 is refused with its own
    // code, not as a bad parameter.
    auto p = programProperty({.source = 1});
    tagSCANAPI_IMAGE_INFO info{};
    EXPECT_EQ(t->pfnSetScanProperty(&p, &info), SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE);

    // This one property serves all the starts below, as a failed start does not use it up. Each
    // obstacle is removed before the next is set, so each code can only come from the newest one.
    ASSERT_EQ(prepareScan(t), 0);
    sim().SetConnected(0);
    EXPECT_EQ(t->pfnCheckConnection(), SCANAPI_RET_SCANNER_NOT_FOUND);
    EXPECT_EQ(startPrepared(t), SCANAPI_RET_SCANNER_NOT_FOUND);
    sim().SetConnected(1);
    sim().SetScanNeedsPaper(0, 1);
    EXPECT_EQ(startPrepared(t), SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY);
    sim().SetPaper(0, 1);
    // With the calibration requirement on, a calibration value of 3 stops the start, and setting
    // it to 0 further down lets the same start succeed.
    sim().SetCalibration(3, 0);
    sim().SetScanNeedsCalibration(1);
    EXPECT_EQ(startPrepared(t), SCANAPI_RET_SCANNER_NO_CALIBRATION_DATA);
    sim().SetCalibration(0, 0);
    EXPECT_EQ(startPrepared(t), 0);
}

TEST_F(DriverTest, DeviceModelAnswers) {
    auto t = table();
    // The last two arguments come back below as dMaxHeightExtended 30.0 and dwToneMapDepth 12.
    sim().SetSource(3, 1, 600, 8.5, 11.0, 30.0, 12);
    sim().SetSourceExtend(3, 1);
    tagSCANAPI_DEVICE_CAPABILITY* cap = nullptr;
    ASSERT_EQ(t->pfnGetDeviceCapability(&cap), 0);
    ASSERT_NE(cap, nullptr);
    // The unary plus makes a temporary copy of the field. gtest takes its arguments by reference,
    // and a reference must not bind to a packed, possibly misaligned field. An absent source is a
    // null entry, so the pointer is asserted before it is followed.
    ASSERT_NE(+cap->pSource[0], nullptr);
    EXPECT_EQ(+cap->pSource[1], nullptr);
    EXPECT_EQ(+cap->pSource[0]->dwToneMapDepth, 8u);
    EXPECT_EQ(+cap->pSource[0]->dwOpticalResolution, 1200u);
    EXPECT_EQ(+cap->pSource[0]->dMaxWidth, 8.5);
    EXPECT_EQ(+cap->pSource[0]->dMaxHeight, 11.75);
    ASSERT_NE(+cap->pSource[3], nullptr);
    EXPECT_EQ(+cap->pSource[3]->dMaxHeightExtended, 30.0);
    EXPECT_EQ(+cap->pSource[3]->dwToneMapDepth, 12u);

    SCANAPI_BOOL extended = 0;
    EXPECT_EQ(t->pfnGetSourceExtend(&extended, 3), 0);
    // Only the lowest bit is compared, so the result does not depend on the other bits of the
    // value.
    EXPECT_EQ(extended & 1, 1);
    EXPECT_EQ(t->pfnGetSourceExtend(&extended, 0), 0);
    EXPECT_EQ(extended & 1, 0);
    EXPECT_EQ(t->pfnGetSourceExtend(&extended, 2), SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE);

    // Folds both outcomes into one number: dwPaper when the call succeeds, otherwise the driver's
    // code. The paper values expected here are 0 and 1, so they cannot be mistaken for the -87 of
    // a missing source.
    auto status = [&](int32_t source) {
        tagSCANAPI_STATUS st{};
        st.byRequest = SCANAPI_STATUS_REQUEST_BIT;
        const int32_t rc = t->pfnGetStatus({source, 0}, &st);
        return rc == 0 ? static_cast<int32_t>(st.dwPaper) : rc;
    };
    EXPECT_EQ(status(0), 0);
    sim().SetPaper(0, 1);
    EXPECT_EQ(status(0), 1);
    EXPECT_EQ(status(4), SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE);

    // Calibration: the value is handed out by address; calibrating needs paper and clears it.
    sim().SetCalibration(1, 0);
    uint32_t* value = nullptr;
    ASSERT_EQ(t->pfnGetCalibrationInfo(0, &value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 1u);
    sim().SetPaper(0, 0);
    EXPECT_EQ(t->pfnCalibrate(0), SCANAPI_RET_DRIVER_PAPER_NOT_READY);
    sim().SetPaper(0, 1);
    EXPECT_EQ(t->pfnCalibrate(0), 0);
    // value still points at the driver's own word, so the change shows without a new query. A
    // caller that needs the earlier value has to copy it.
    EXPECT_EQ(*value, 0u);
    // With the second argument set, the query succeeds but hands out a null pointer, so a result
    // of 0 alone does not allow the value to be read.
    sim().SetCalibration(0, 1);
    ASSERT_EQ(t->pfnGetCalibrationInfo(0, &value), 0);
    EXPECT_EQ(value, nullptr);

    // Lamp time and origin round trips.
    uint32_t minutes = 15;
    EXPECT_EQ(t->pfnLampOffTime(&minutes, 1, 1), 0);
    EXPECT_EQ(sim().GetLampMinutes(), 15u);
    // A strict lamp read refuses a value that is not zeroed; clearing it also proves that the 15
    // read back came from the driver.
    minutes = 0;
    EXPECT_EQ(t->pfnLampOffTime(&minutes, 0, 1), 0);
    EXPECT_EQ(minutes, 15u);

    sim().SetOrigin(0, 40, 52, 8, 0);
    tagSCANAPI_XY origin{}, adjust{};
    EXPECT_EQ(t->pfnScannerOrigin({0, 0}, 3, &origin, &adjust, 0), 0);
    EXPECT_EQ(+origin.x, 40);
    EXPECT_EQ(+origin.y, 52);
    EXPECT_EQ(+adjust.x, 8);
    EXPECT_EQ(+adjust.y, 0);
    tagSCANAPI_XY written{12, 24};
    // A write passes null for the adjustment, as strict checking refuses a write that supplies
    // one. The last argument selects the direction: 0 reads, 1 writes.
    EXPECT_EQ(t->pfnScannerOrigin({0, 0}, 3, &written, nullptr, 1), 0);
    double x = 0, y = 0;
    sim().GetOrigin(0, &x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 24);
    tagSCANAPI_XY kept{};
    // LastRecord returns the record's size, so comparing it with sizeof catches a missing record
    // or one of another size before its content is trusted.
    EXPECT_EQ(sim().LastRecord(SIMSCANNER_RECORD_ORIGIN_WRITTEN, &kept, sizeof kept), sizeof kept);
    EXPECT_EQ(+kept.y, 24);

    sim().SetVidPid(0x1234, 0xABCD);
    tagSCANAPI_VIDPID_INFO ids;
    EXPECT_EQ(t->pfnGetVidPid(&ids), 0);
    EXPECT_EQ(+ids.wVendorId, 0x1234);
    EXPECT_EQ(+ids.wProductId, 0xABCD);

    // Polled buttons: once, or until changed.
    uint8_t button = 0;
    sim().SetPolledButton(3, 0);
    t->pfnGetButtonStatus(&button);
    EXPECT_EQ(button, 3);
    t->pfnGetButtonStatus(&button);
    EXPECT_EQ(button, 0);
    // With the second argument 1 the button stays down: the second read still gives 4, where the
    // one-shot button above had already gone back to 0.
    sim().SetPolledButton(4, 1);
    t->pfnGetButtonStatus(&button);
    t->pfnGetButtonStatus(&button);
    EXPECT_EQ(button, 4);

    // Init and exit.
    tagSCANAPI_VERSION_INFO v{{1, 0, 0, 4}};
    EXPECT_EQ(t->pfnInit(&v), 0);
    EXPECT_EQ(sim().IsInitialised(), 1);
    tagSCANAPI_VERSION_INFO seen{};
    EXPECT_EQ(sim().LastRecord(SIMSCANNER_RECORD_VERSION, &seen, sizeof seen), sizeof seen);
    EXPECT_EQ(+seen.wVersion[3], 4);
    t->pfnExit();
    EXPECT_EQ(sim().IsInitialised(), 0);
}

namespace {
// Written by recordEvent, which may run on a driver thread, hence the atomics.
std::atomic<int> gEvents{0};
std::atomic<uint32_t> gLastType{0}, gLastValue{0};
// Starts as a non-null dummy, so finding nullptr later proves that the callback really stored the
// context it was given.
std::atomic<void*> gLastContext{reinterpret_cast<void*>(1)};
// A plain object, so read it only after PressButton or SendEvent has returned the callback's
// result, when the callback is known to be over.
std::thread::id gEventThread;
// The returned 2 travels back through PressButton and SendEvent, which lets the test tell a
// delivered event from INT32_MIN, the answer when no callback is installed.
int32_t recordEvent(uint32_t type, uint32_t value, void* context) {
    ++gEvents;
    gLastType = type;
    gLastValue = value;
    gLastContext = context;
    gEventThread = std::this_thread::get_id();
    return 2;
}
}  // namespace

TEST_F(DriverTest, ButtonsArriveAsEventsThroughTheInstalledCallback) {
    EXPECT_EQ(sim().PressButton(1), INT32_MIN) << "no callback installed yet";
    ASSERT_EQ(table()->pfnSetEventCallback(recordEvent, nullptr, 1), 0);
    EXPECT_EQ(sim().HasEventCallback(), 1);
    EXPECT_EQ(sim().PressButton(3), 2);
    EXPECT_EQ(gEvents.load(), 1);
    EXPECT_EQ(gLastType.load(), SCANAPI_EVENT_BUTTON);
    EXPECT_EQ(gLastValue.load(), 3u);
    EXPECT_EQ(gLastContext.load(), nullptr);
    // PressButton runs the callback on the calling thread, whereas SendEvent with a last argument
    // of 1 uses another one. Callbacks therefore cannot assume a particular thread.
    EXPECT_EQ(gEventThread, std::this_thread::get_id());

    EXPECT_EQ(sim().SendEvent(5, 9, 1), 2);
    EXPECT_EQ(gLastType.load(), 5u);
    EXPECT_NE(gEventThread, std::this_thread::get_id()) << "delivered on a driver thread";

    // A flag of 0 removes the callback even though the function is passed again; the event count
    // staying at 2 confirms that it is no longer called.
    ASSERT_EQ(table()->pfnSetEventCallback(recordEvent, nullptr, 0), 0);
    EXPECT_EQ(sim().PressButton(1), INT32_MIN);
    EXPECT_EQ(gEvents.load(), 2);
}

// A held slot blocks its caller until released: cancel tests need no sleeps.
TEST_F(DriverTest, HeldSlotBlocksUntilReleased) {
    // Done before the hold, so the worker has only the start itself left to do.
    ASSERT_EQ(prepareScan(table()), 0);
    sim().Hold(SCANAPI_SLOT_START_SCAN);
    // With a limit of 0 this merely polls: the hold is set, but no caller has reached the slot
    // yet.
    EXPECT_EQ(sim().WaitBlocked(SCANAPI_SLOT_START_SCAN, 0), 0);
    // launch::async is needed for a real second thread. A deferred task would not run until get(),
    // so nothing would ever arrive at the held slot.
    auto started = std::async(std::launch::async, [] { return startPrepared(table()); });
    ASSERT_EQ(sim().WaitBlocked(SCANAPI_SLOT_START_SCAN, 10000), 1);
    // A zero wait only asks for the state: the call is inside the driver and has not returned.
    EXPECT_EQ(started.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(table()->pfnCheckConnection(), 0) << "other slots still answer";
    sim().Release(SCANAPI_SLOT_START_SCAN);
    // The released call gives its ordinary result, so a hold delays a call without altering its
    // answer.
    EXPECT_EQ(started.get(), 0);

    // A scan on a worker thread held at its first read; the controls answer
    // meanwhile, and the scan completes once released.
    sim().Hold(SCANAPI_SLOT_READ);
    auto scan = std::async(std::launch::async, [] { return runScan(table(), Request{.type = 1}); });
    ASSERT_EQ(sim().WaitBlocked(SCANAPI_SLOT_READ, 10000), 1);
    // A call is counted on entry, so the held read already shows although it has not finished.
    EXPECT_EQ(sim().CallCount(SCANAPI_SLOT_READ), 1u);
    // A null buffer of size 0 asks only for the record's size. A nonzero size shows that the start
    // had completed before the read was held.
    EXPECT_GT(sim().LastRecord(SIMSCANNER_RECORD_STARTSCAN_OUT, nullptr, 0), 0u);
    sim().Release(SCANAPI_SLOT_READ);
    const Scan done = scan.get();
    EXPECT_EQ(done.readResult, 0);
    EXPECT_EQ(done.linesRead, 100u);

    // Reset releases a held call as well.
    sim().Hold(SCANAPI_SLOT_CALIBRATE);
    auto calibrated = std::async(std::launch::async, [] { return table()->pfnCalibrate(0); });
    ASSERT_EQ(sim().WaitBlocked(SCANAPI_SLOT_CALIBRATE, 10000), 1);
    sim().Reset();
    // The released call carries on with its normal checks. Calibration needs paper and this test
    // loads none, so it ends with the paper code and not with a special one for the reset.
    EXPECT_EQ(calibrated.get(), SCANAPI_RET_DRIVER_PAPER_NOT_READY);
}
