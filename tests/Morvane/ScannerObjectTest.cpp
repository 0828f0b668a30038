// The scanner object over the simulated driver: loading, registration, questions, settings,
// buttons and events, and what each driver failure turns into.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Bundle.h"
#include "Foundation/Log.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "Morvane/ScannerTestSupport.h"

namespace fs = std::filesystem;
using scannertest::ScannerTest;

namespace {

// The slots named in the call log, in call order.
std::vector<std::string> slotsCalled(const std::string& log) {
    std::vector<std::string> slots;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // With no space in the line, find answers npos and substr keeps the whole line, so a slot
        // logged without arguments is still counted.
        const std::string first = line.substr(0, line.find(' '));
        // rfind with position 0 can match only at the start, which makes this a prefix test; log
        // lines that begin with anything else are dropped.
        if (first.rfind("pfn", 0) == 0) slots.push_back(first);
    }
    return slots;
}

// ---- Loading --------------------------------------------------------------------------------

// An installation prefix of its own, with a DeviceInfo written by each test.
class ScannerLoadTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes running side by side apart, and
    // remove_all clears what an aborted run with the same id left behind. The default scanner is
    // shared by all tests of the process, so a table loaded earlier must be dropped here or
    // hasFunctionTable() would answer yes before a test has loaded anything.
    void SetUp() override {
        prefix_ = fs::temp_directory_path() / ("scanner-load-" + std::to_string(::getpid()));
        fs::remove_all(prefix_);
        fs::create_directories(prefix_ / "share/quillory");
        KTRScanner::defaultScanner().unregisterScanner();
    }
    // The driver is let go before its files are deleted, and the prefix setting, which outlives
    // this fixture object, is changed before the folder it may name disappears.
    void TearDown() override {
        KTRScanner::defaultScanner().unregisterScanner();
        NSBundle::setMainBundlePrefixForTesting("");
        fs::remove_all(prefix_);
    }
    // The path is stored unchecked, so tests can write missing or escaping ones. A failed ASSERT
    // here returns from this helper only: the prefix then stays as it was and the test body runs
    // on.
    void writeDeviceInfo(const std::string& driverPath, bool withKey = true) {
        PropertyList info = PropertyList::dictionary();
        if (withKey) info.setObjectForKey(PropertyList(driverPath), "ScannerDriverPath");
        ASSERT_TRUE(PropertyList::writeFileAtomically((prefix_ / "share/quillory/DeviceInfo.plist").string(), info));
        NSBundle::setMainBundlePrefixForTesting(prefix_.string());
    }
    // A bundle folder under the prefix whose executable is a copy of `executable` (none when empty).
    void makeBundle(const std::string& relative, const fs::path& executable) {
        const fs::path contents = prefix_ / relative / "Contents";
        fs::create_directories(contents / "MacOS");
        PropertyList info = PropertyList::dictionary();
        if (!executable.empty()) {
            // copy_file without an overwrite option throws when the target exists, so each bundle
            // made in one test needs a relative path of its own.
            fs::copy_file(executable, contents / "MacOS" / executable.filename());
            info.setObjectForKey(PropertyList(executable.filename().string()), "CFBundleExecutable");
        }
        // Info.plist is written in both cases; a bundle without an executable differs only in
        // lacking CFBundleExecutable and a file in MacOS.
        ASSERT_TRUE(PropertyList::writeFileAtomically((contents / "Info.plist").string(), info));
    }
    bool load() { return KTRScanner::defaultScanner().loadScannerDriver(); }

    fs::path prefix_;
};

TEST_F(ScannerLoadTest, MissingKeyOrBundleAnswersNo) {
    // The order matters: writeDeviceInfo() creates the file, so the case without one has to come
    // first. Each later step gets one stage further than the step before it.
    NSBundle::setMainBundlePrefixForTesting(prefix_.string());   // no DeviceInfo at all
    EXPECT_FALSE(load());
    writeDeviceInfo("", false);                                   // no key
    EXPECT_FALSE(load());
    writeDeviceInfo("lib/quillory/Missing.bundle");               // no such folder
    EXPECT_FALSE(load());
    EXPECT_FALSE(KTRScanner::defaultScanner().hasFunctionTable());
}

TEST_F(ScannerLoadTest, PathLeavingTheInstallationIsRefused) {
    // The folder lies beside the prefix in the temporary directory and really exists, so a refusal
    // below cannot come from a missing folder, the case the test above covers.
    const fs::path outside = prefix_.parent_path() / ("scanner-outside-" + std::to_string(::getpid()) + ".bundle");
    fs::create_directories(outside / "Contents/MacOS");
    // Three ways out: a relative path that climbs at once, an absolute path, and one that enters
    // lib first and then climbs twice. With the prefix /tmp/scanner-load-42 all three name
    // /tmp/scanner-outside-42.bundle.
    for (const std::string& path : {"../" + outside.filename().string(), outside.string(),
                                    "lib/../../" + outside.filename().string()}) {
        SCOPED_TRACE(path);
        writeDeviceInfo(path);
        ConsoleCapture console;
        EXPECT_FALSE(load());
        EXPECT_FALSE(KTRScanner::defaultScanner().hasFunctionTable());
    }
    fs::remove_all(outside);
}

TEST_F(ScannerLoadTest, BundleWithoutExecutableOrEntryPointAnswersYesWithoutTable) {
    // The braces give an empty path, so this bundle has an Info.plist but no executable. A yes
    // from loadScannerDriver() therefore only says that the bundle was accepted; whether there is
    // a driver to talk to is answered by hasFunctionTable().
    makeBundle("lib/quillory/Empty.bundle", {});
    writeDeviceInfo("lib/quillory/Empty.bundle");
    EXPECT_TRUE(load());
    EXPECT_FALSE(KTRScanner::defaultScanner().hasFunctionTable());
    EXPECT_FALSE(KTRScanner::defaultScanner().isConnected());

    // A loadable library that is no scanner driver.
    fs::path library;
    // When both paths exist the second one wins, which does no harm since either serves. On a
    // system with neither, the ASSERT below ends the test instead of letting it pass on an empty
    // bundle.
    for (const char* candidate : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6"}) {
        if (fs::exists(candidate)) library = candidate;
    }
    ASSERT_FALSE(library.empty());
    makeBundle("lib/quillory/NotADriver.bundle", library);
    writeDeviceInfo("lib/quillory/NotADriver.bundle");
    EXPECT_TRUE(load());
    EXPECT_FALSE(KTRScanner::defaultScanner().hasFunctionTable());
    // Registering needs the table, so after a load that answered yes without one it still answers
    // no.
    EXPECT_FALSE(KTRScanner::defaultScanner().registerScanner());
}

TEST_F(ScannerLoadTest, InstalledDriverLoadsAndPrintsItsPath) {
    NSBundle::setMainBundlePrefixForTesting("");
    ConsoleCapture console;
    EXPECT_TRUE(load());
    EXPECT_TRUE(KTRScanner::defaultScanner().hasFunctionTable());
    // The whole captured text is compared, so a second line or an absolute path in place of the
    // relative one would fail. ConsoleCapture has to be created before load() for the line to be
    // caught.
    EXPECT_EQ(console.text(ConsoleStream::Output), "Framework Path = lib/quillory/SimScanner.bundle\n");
    // The connection can be asked as soon as the table is loaded; registerScanner() has not been
    // called here.
    EXPECT_TRUE(KTRScanner::defaultScanner().isConnected());
}

// ---- Without a table ------------------------------------------------------------------------

TEST_F(ScannerTest, WithoutTableEveryOperationAnswersNoScannerAndCallsNothing) {
    // The fixture hands over a scanner with its table loaded, so it is dropped first. Reset()
    // comes after that, because unregistering calls the driver and those calls would otherwise
    // show up in the total checked at the end.
    KTRScanner& s = scanner();
    s.unregisterScanner();
    sim.Reset();
    ASSERT_FALSE(s.hasFunctionTable());

    // The starting values are neither zero nor the same in each array, so an output that was left
    // alone can be told from one that was cleared.
    uint8_t button = 9;
    bool present[SCANAPI_SOURCE_COUNT] = {false, true, false, true, false};
    bool extended[SCANAPI_SOURCE_COUNT] = {true, false, true, false, true};
    double x = 7, y = 7, ax = 7, ay = 7;
    KTRImageBuffer* image = nullptr;

    EXPECT_FALSE(s.registerScanner());
    s.unregisterScanner();
    EXPECT_FALSE(s.isConnected());
    EXPECT_FALSE(s.isPaperReady(0));
    EXPECT_FALSE(s.getButtonStatusForButtonIDAndLedID(&button, nullptr));
    EXPECT_EQ(button, 9);
    EXPECT_TRUE(s.isReflection(0));
    EXPECT_TRUE(NSIsEmptyRect(s.getDimensionForSource(0)));
    EXPECT_EQ(s.getOpticalResolutionForSource(0), 0u);
    s.getCapabilitySourceExtend(present, extended);
    EXPECT_TRUE(present[1] && present[3] && !present[0] && extended[0] && !extended[1]);
    // Yes is the answer that asks nothing of the user: the calibration cases further down show no
    // only when the driver itself reports that calibration is needed.
    EXPECT_TRUE(s.hasCalibrationInfo());
    EXPECT_FALSE(s.doCalibration(0));
    EXPECT_FALSE(s.setEnergySaveTime(10));
    EXPECT_EQ(s.getEnergySaveTime(), 0u);
    EXPECT_FALSE(s.setScannerOrigin(0, 1, 2));
    s.getScannerOrigin(0, &x, &y, &ax, &ay);
    // Four sevens make 28, so none of the outputs was touched. This differs from a driver call
    // that fails, after which all four are zero, as the injected failures below check.
    EXPECT_EQ(x + y + ax + ay, 28);
    s.lock(true);
    EXPECT_EQ(s.getScannerVidPid(), 0u);
    // Zero is the failure result of a scan; the scan tests show 1 for success and -1 for cancel.
    // The image pointer stays null with it.
    EXPECT_EQ(s.doScanToImageDataShowProgress(&image, true), 0);
    EXPECT_EQ(image, nullptr);

    EXPECT_EQ(totalCalls(), 0u);
}

// ---- Registration ---------------------------------------------------------------------------

TEST_F(ScannerTest, RegistrationInitialisesReadsCapabilitiesAndInstallsTheCallback) {
    ASSERT_TRUE(scanner().registerScanner());
    EXPECT_TRUE(sim.IsInitialised());
    EXPECT_TRUE(sim.HasEventCallback());
    tagSCANAPI_VERSION_INFO version{};
    ASSERT_TRUE(lastRecord(SIMSCANNER_RECORD_VERSION, version));
    EXPECT_EQ(scannertest::value(version.wVersion[0]), 1);
    EXPECT_EQ(scannertest::value(version.wVersion[1]), 0);
    EXPECT_EQ(scannertest::value(version.wVersion[2]), 0);
    EXPECT_EQ(scannertest::value(version.wVersion[3]), 4);
    // The vectors are compared whole, so the order counts and a repeated or additional call fails
    // as well. The capability questions come after the initialisation, and the event callback is
    // installed last.
    EXPECT_EQ(slotsCalled(callLog()), (std::vector<std::string>{"pfnInit", "pfnGetDeviceCapability",
                                                                "pfnGetSourceExtend", "pfnSetEventCallback"}));
    EXPECT_EQ(sim.Rejections(), 0u);

    // Unregistering undoes the registration and also drops the table. After that isConnected()
    // answers no by itself, which is why the connection slot still counts no call at the end.
    scanner().unregisterScanner();
    EXPECT_FALSE(sim.HasEventCallback());
    EXPECT_FALSE(sim.IsInitialised());
    EXPECT_EQ(calls(SCANAPI_SLOT_EXIT), 1u);
    EXPECT_FALSE(scanner().hasFunctionTable());
    EXPECT_FALSE(scanner().isConnected());
    EXPECT_EQ(calls(SCANAPI_SLOT_CHECK_CONNECTION), 0u);
}

TEST_F(ScannerTest, FailedInitAnswersNoYetInstallsTheCallback) {
    // The last two arguments are how many calls go through first and how many then fail. With 0
    // and 1 the first initialisation fails and the second one is answered normally.
    sim.InjectResult(SCANAPI_SLOT_INIT, SCANAPI_RET_DRIVER_DRIVER_VERSION_MISMATCH, 0, 1);
    EXPECT_FALSE(scanner().registerScanner());
    EXPECT_TRUE(sim.HasEventCallback());
    // The capabilities are not read after a failed initialisation, yet the callback is in place,
    // so button events can already arrive before a later attempt succeeds.
    EXPECT_EQ(calls(SCANAPI_SLOT_GET_DEVICE_CAPABILITY), 0u);
    // The poll tries again and succeeds.
    EXPECT_TRUE(scanner().registerScanner());
}

// ---- Buttons and events ---------------------------------------------------------------------

struct RecordingDelegate : KTRScannerDelegate {
    // Stands in for a delegate that does or does not implement the event operation; the scanner
    // has to ask before it calls.
    bool responds = true;
    // Type and value of each event in order of arrival.
    std::vector<std::pair<int32_t, int32_t>> events;
    bool respondsToKTRScannerCallBackEvent() const override { return responds; }
    void KTRScannerCallBackEvent(int32_t type, int32_t value) override { events.push_back({type, value}); }
};

TEST_F(ScannerTest, PressedButtonIsTakenOnceWithoutAskingTheDriver) {
    ASSERT_TRUE(scanner().registerScanner());
    RecordingDelegate delegate;
    scanner().setDelegate(&delegate);

    EXPECT_EQ(sim.PressButton(3), 2);   // fnCallBackEvent always answers 2
    uint32_t id = 0;                      // the poll passes a zeroed 32-bit number
    // The scanner writes a single byte through this pointer. On a little-endian machine that is
    // the lowest byte of id, so id reads as the button number only while its upper three bytes are
    // zero.
    uint8_t* idByte = reinterpret_cast<uint8_t*>(&id);
    EXPECT_TRUE(scanner().getButtonStatusForButtonIDAndLedID(idByte, nullptr));
    EXPECT_EQ(id, 3u);
    // The press was kept when the event came in, so the answer needs no driver call. Taking it
    // empties the store, and the next poll goes to the driver.
    EXPECT_EQ(calls(SCANAPI_SLOT_GET_BUTTON_STATUS), 0u);

    // The next poll asks the driver.
    sim.SetPolledButton(7, 0);
    id = 0;
    EXPECT_TRUE(scanner().getButtonStatusForButtonIDAndLedID(idByte, nullptr));
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(calls(SCANAPI_SLOT_GET_BUTTON_STATUS), 1u);

    // Type 1 reaches the delegate and stores nothing; type 5 is not passed on at all.
    EXPECT_EQ(sim.SendEvent(1, 9, 0), 2);
    EXPECT_EQ(sim.SendEvent(5, 4, 0), 2);
    id = 0;
    EXPECT_TRUE(scanner().getButtonStatusForButtonIDAndLedID(idByte, nullptr));
    // The call answers yes while the number is 0: success alone does not mean a button was
    // pressed, so a poll must look at both. The 7 set above was given out once and does not come
    // back.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(calls(SCANAPI_SLOT_GET_BUTTON_STATUS), 2u);
    // A press arrives as type 2 with the button number as its value. The 7 that came from polling
    // is missing here, since polling does not go through the delegate.
    EXPECT_EQ(delegate.events, (std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {1, 9}}));

    // A later press replaces one not yet taken; one from a driver thread is kept as well.
    sim.PressButton(1);
    // Only the low byte of the value is kept as the button: 0x106 & 0xFF is 6. The press of button
    // 1 just before it is lost, because there is room for one press and not a queue.
    EXPECT_EQ(sim.SendEvent(2, 0x106, 1), 2);
    EXPECT_TRUE(scanner().getButtonStatusForButtonIDAndLedID(idByte, nullptr));
    EXPECT_EQ(id, 6u);
}

TEST_F(ScannerTest, DelegateThatDoesNotAnswerTheOperationIsNotCalled) {
    ASSERT_TRUE(scanner().registerScanner());
    RecordingDelegate delegate;
    delegate.responds = false;
    scanner().setDelegate(&delegate);
    sim.PressButton(2);
    EXPECT_TRUE(delegate.events.empty());
    // Keeping the press does not depend on the delegate, so the poll still finds button 2 though
    // nobody was told about it.
    uint8_t id = 0;
    EXPECT_TRUE(scanner().getButtonStatusForButtonIDAndLedID(&id, nullptr));
    EXPECT_EQ(id, 2);
}

// ---- Questions ------------------------------------------------------------------------------

TEST_F(ScannerTest, PaperStatusIsAskedWithTheRequestBitAlone) {
    EXPECT_FALSE(scanner().isPaperReady(0));
    sim.SetPaper(0, 1);
    EXPECT_TRUE(scanner().isPaperReady(0));
    tagSCANAPI_STATUS status;
    ASSERT_TRUE(lastRecord(SIMSCANNER_RECORD_STATUS_IN, status));
    // The record is compared as raw bytes, so leftovers in unused fields or padding would show
    // too. Of the whole structure only bit 2 of the first byte may be set when the question
    // reaches the driver.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&status);
    EXPECT_EQ(bytes[0], 0x04);
    for (size_t i = 1; i < sizeof status; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(sim.Rejections(), 0u);
}

TEST_F(ScannerTest, ReflectionIsTheFlatbedOnly) {
    EXPECT_TRUE(scanner().isReflection(0));
    for (uint8_t source = 1; source <= 4; ++source) EXPECT_FALSE(scanner().isReflection(source));
}

TEST_F(ScannerTest, DimensionsAndResolutionFollowTheSourceCapability) {
    // Sizes are given to the simulated driver in inches and come back in 1/300 inch, whatever the
    // resolution of the source: 8.5 x 300 is 2550 and 11.75 x 300 is 3525 for the flatbed.
    ASSERT_EQ(sim.SetSource(2, 1, 600, 8.0, 10.0, 14.0, 8), 0);
    ASSERT_EQ(sim.SetSource(3, 1, 800, 4.0, 5.0, 6.0, 8), 0);
    const NSRect flatbed = scanner().getDimensionForSource(0);
    EXPECT_EQ(flatbed.origin.x, 0);
    EXPECT_EQ(flatbed.origin.y, 0);
    EXPECT_EQ(flatbed.size.width, 2550);
    EXPECT_EQ(flatbed.size.height, 3525);
    // The two height fields differ on purpose. Source 2 uses the first, 10.0 x 300 = 3000, while
    // source 3 uses the second, 6.0 x 300 = 1800; its first field would have given 1500.
    EXPECT_EQ(scanner().getDimensionForSource(2).size.height, 3000);   // first height field
    EXPECT_EQ(scanner().getDimensionForSource(3).size.width, 1200);
    EXPECT_EQ(scanner().getDimensionForSource(3).size.height, 1800);   // second height field
    EXPECT_EQ(scanner().getOpticalResolutionForSource(0), 1200u);
    EXPECT_EQ(scanner().getOpticalResolutionForSource(2), 600u);
    // No such source.
    EXPECT_TRUE(NSIsEmptyRect(scanner().getDimensionForSource(1)));
    EXPECT_EQ(scanner().getOpticalResolutionForSource(1), 0u);
    // A number beyond the known sources gets the same empty answer as an absent source.
    EXPECT_TRUE(NSIsEmptyRect(scanner().getDimensionForSource(9)));
}

TEST_F(ScannerTest, SourceExtendMarksPresentAndExtendedSources) {
    ASSERT_EQ(sim.SetSource(2, 1, 600, 8.0, 10.0, 14.0, 8), 0);
    sim.SetSourceExtend(0, 1);
    bool present[SCANAPI_SOURCE_COUNT] = {};
    // Sources 1 and 3 are absent but start out marked, so that a scanner clearing the whole array
    // would be noticed.
    bool extended[SCANAPI_SOURCE_COUNT] = {false, true, false, true, false};
    scanner().getCapabilitySourceExtend(present, extended);
    EXPECT_TRUE(present[0] && present[2]);
    EXPECT_FALSE(present[1] || present[3] || present[4]);
    EXPECT_TRUE(extended[0]);
    EXPECT_FALSE(extended[2]);
    EXPECT_TRUE(extended[1] && extended[3]);   // absent sources keep what was given
}

TEST_F(ScannerTest, CalibrationInfoCases) {
    struct Case {
        const char* name;
        uint32_t value;
        int32_t nullPointer;
        int32_t injected;
        bool expected;
    };
    // No is answered only when the call succeeds, the pointer is valid and the value behind it is
    // 1. Each of the last two rows keeps the value 1 and breaks one of the other conditions.
    const Case cases[] = {
        {"no calibration needed", 0, 0, 0, true},
        {"calibration needed", 1, 0, 0, false},
        {"null pointer", 1, 1, 0, true},
        {"call fails", 1, 0, SCANAPI_RET_GENERAL_ERROR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An injected failure with count -1 stays in force, so it is cleared before each case to
        // keep the rows independent of their order.
        sim.ClearFaults();
        sim.SetCalibration(c.value, c.nullPointer);
        if (c.injected) sim.InjectResult(SCANAPI_SLOT_GET_CALIBRATION_INFO, c.injected, 0, -1);
        EXPECT_EQ(scanner().hasCalibrationInfo(), c.expected);
    }
}

TEST_F(ScannerTest, CalibrationNeedsConnectionAndPaper) {
    EXPECT_FALSE(scanner().doCalibration(0));   // no paper
    // Paper is checked before the driver is told to calibrate, so the refusal leaves the slot
    // uncalled.
    EXPECT_EQ(calls(SCANAPI_SLOT_CALIBRATE), 0u);
    sim.SetPaper(0, 1);
    // Calibration is marked as needed, so the yes from hasCalibrationInfo() below can only follow
    // from the calibration that has run in between.
    sim.SetCalibration(1, 0);
    EXPECT_TRUE(scanner().doCalibration(0));
    EXPECT_EQ(calls(SCANAPI_SLOT_CALIBRATE), 1u);
    EXPECT_TRUE(scanner().hasCalibrationInfo());
    // The paper is still set, so this refusal is due to the connection alone; the count stays at
    // 1.
    sim.SetConnected(0);
    EXPECT_FALSE(scanner().doCalibration(0));
    EXPECT_EQ(calls(SCANAPI_SLOT_CALIBRATE), 1u);
}

TEST_F(ScannerTest, SettingsKeptByTheDriver) {
    EXPECT_EQ(scanner().getEnergySaveTime(), 0u);
    EXPECT_TRUE(scanner().setEnergySaveTime(15));
    EXPECT_EQ(sim.GetLampMinutes(), 15u);
    EXPECT_EQ(scanner().getEnergySaveTime(), 15u);

    sim.SetOrigin(0, 50, 60, 8, 0);
    // The outputs start at -1 so that the 0 expected for ay is seen to have been written.
    double x = -1, y = -1, ax = -1, ay = -1;
    EXPECT_TRUE(scanner().getScannerOrigin(0, &x, &y, &ax, &ay));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(ax, 8);
    EXPECT_EQ(ay, 0);
    // A caller may pass null for the values it does not want.
    scanner().getScannerOrigin(0, nullptr, &y, nullptr, nullptr);
    EXPECT_TRUE(scanner().setScannerOrigin(0, 12, 34));
    tagSCANAPI_XY written{};
    ASSERT_TRUE(lastRecord(SIMSCANNER_RECORD_ORIGIN_WRITTEN, written));
    EXPECT_EQ(scannertest::value(written.x), 12);
    EXPECT_EQ(scannertest::value(written.y), 34);

    EXPECT_EQ(scanner().getScannerVidPid(), 0x51530001u);
    scanner().lock(true);
    scanner().lock(false);
    EXPECT_EQ(calls(SCANAPI_SLOT_LOCK), 2u);
    EXPECT_EQ(sim.Rejections(), 0u);
}

// Every slot outside the scan loop, failing: what the scanner answers.
TEST_F(ScannerTest, InjectedFailureOfEachSlotGivesItsNoResult) {
    struct Case {
        const char* name;
        int32_t slot;
        // Answers true when the scanner gave the answer it owes for a failed call, which for some
        // questions is a yes.
        std::function<bool(KTRScanner&)> holds;
    };
    // LampOffTime and ScannerOrigin are listed twice because one slot serves both setting and
    // reading, and each direction has its own answer to a failure.
    const Case cases[] = {
        {"CheckConnection", SCANAPI_SLOT_CHECK_CONNECTION, [](KTRScanner& s) { return !s.isConnected(); }},
        {"GetStatus", SCANAPI_SLOT_GET_STATUS, [](KTRScanner& s) { return !s.isPaperReady(0); }},
        {"GetButtonStatus", SCANAPI_SLOT_GET_BUTTON_STATUS,
         [](KTRScanner& s) {
             uint8_t id = 0;
             return !s.getButtonStatusForButtonIDAndLedID(&id, nullptr);
         }},
        {"Calibrate", SCANAPI_SLOT_CALIBRATE, [](KTRScanner& s) { return !s.doCalibration(0); }},
        {"GetCalibrationInfo", SCANAPI_SLOT_GET_CALIBRATION_INFO, [](KTRScanner& s) { return s.hasCalibrationInfo(); }},
        {"LampOffTime set", SCANAPI_SLOT_LAMP_OFF_TIME, [](KTRScanner& s) { return !s.setEnergySaveTime(5); }},
        {"LampOffTime get", SCANAPI_SLOT_LAMP_OFF_TIME, [](KTRScanner& s) { return s.getEnergySaveTime() == 0; }},
        {"ScannerOrigin set", SCANAPI_SLOT_SCANNER_ORIGIN, [](KTRScanner& s) { return !s.setScannerOrigin(0, 1, 1); }},
        {"ScannerOrigin get", SCANAPI_SLOT_SCANNER_ORIGIN,
         [](KTRScanner& s) {
             double x = 5, y = 5, ax = 5, ay = 5;
             const bool read = s.getScannerOrigin(0, &x, &y, &ax, &ay);
             // A failed read clears all four outputs, so a caller that ignores the result gets
             // zeros and not its own old numbers.
             return !read && x == 0 && y == 0 && ax == 0 && ay == 0;
         }},
        {"GetSourceExtend", SCANAPI_SLOT_GET_SOURCE_EXTEND,
         [](KTRScanner& s) {
             bool present[SCANAPI_SOURCE_COUNT] = {};
             bool extended[SCANAPI_SOURCE_COUNT] = {};
             s.getCapabilitySourceExtend(present, extended);
             // Presence comes from the capability call, which still works here. Only the extended
             // mark is lost, although the driver was set to report source 0 as extended.
             return present[0] && !extended[0];
         }},
        {"GetVidPid", SCANAPI_SLOT_GET_VID_PID, [](KTRScanner& s) { return s.getScannerVidPid() == 0; }},
        {"GetDeviceCapability", SCANAPI_SLOT_GET_DEVICE_CAPABILITY,
         [](KTRScanner& s) {
             bool present[SCANAPI_SOURCE_COUNT] = {};
             bool extended[SCANAPI_SOURCE_COUNT] = {};
             s.getCapabilitySourceExtend(present, extended);
             return NSIsEmptyRect(s.getDimensionForSource(0)) && s.getOpticalResolutionForSource(0) == 0 &&
                    !present[0];
         }},
        // Results the scanner ignores.
        {"Lock", SCANAPI_SLOT_LOCK,
         [](KTRScanner& s) {
             // There is no result to check, so the case rests on the call count tested at the end
             // of the loop.
             s.lock(true);
             return true;
         }},
        {"Exit", SCANAPI_SLOT_EXIT,
         [](KTRScanner& s) {
             s.unregisterScanner();
             return !s.hasFunctionTable();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Exit case drops the table, so it is loaded again when needed and the rows can stand
        // in any order. Loading is enough; these questions do not need a registration.
        if (!scanner().hasFunctionTable()) { ASSERT_TRUE(scanner().loadScannerDriver()); }
        sim.Reset();
        // The driver is arranged so that working calls would report paper, a needed calibration,
        // an extended source and a pressed button. The answers expected for those slots can then
        // come only from the injected failure. Reset() has to come first, since it would undo the
        // settings.
        sim.SetPaper(0, 1);
        sim.SetCalibration(1, 0);
        sim.SetSourceExtend(0, 1);
        sim.SetPolledButton(4, 1);
        sim.InjectResult(c.slot, SCANAPI_RET_GENERAL_ERROR, 0, -1);
        EXPECT_TRUE(c.holds(scanner()));
        // Proves that the slot was reached: an operation that gave up before calling the driver
        // could otherwise show the expected answer too.
        EXPECT_GE(calls(c.slot), 1u);
    }
}

// ---- Cancel ---------------------------------------------------------------------------------

TEST_F(ScannerTest, CancelOperationsSetTheFlag) {
    EXPECT_FALSE(KTRScanner::isScanCancelled());
    scanner().CancelScan();
    EXPECT_TRUE(KTRScanner::isScanCancelled());
    // The flag belongs to the class and not to one scanner object, so it is cleared after each
    // step; otherwise the next check would pass on the cancel before it, and later scans would
    // start out cancelled.
    KTRScanner::clearScanCancelled();

    NSApplication::sharedApplication();
    auto panel = KTRProgressPanel::init();
    scanner().KTRProgressPanelDidCancel(*panel);
    EXPECT_TRUE(KTRScanner::isScanCancelled());
    KTRScanner::clearScanCancelled();

    auto lite = KTRProgressPanelLite::initWithIndicatorShowCancel(true, true);
    // A different text is set first, so the message checked below must have been written by the
    // cancel operation.
    lite->setMessage("Scanning...");
    scanner().KTRProgressPanelLiteDidCancel(*lite);
    EXPECT_TRUE(KTRScanner::isScanCancelled());
    EXPECT_EQ(lite->message(), "Cancelling...");
}

}  // namespace
