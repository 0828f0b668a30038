// Driver error reporting: every row of the error table, reached the way the scan loop reaches
// it (the driver refusing the scan property with that code): its console line, the alert's
// message and button, and whether the alert closes itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Morvane/ScannerTestSupport.h"

using scannertest::fillRequest;
using scannertest::ImageHolder;
using scannertest::ScannerTest;

namespace {

// One expected outcome. The console line is compared whole, with its prefix and newline;
// messageKey is looked up in the MorvaneLocalized table; closesItself stands for a closing delay
// of 1 second, and false for a delay of 0.
struct ErrorCase {
    int32_t code;
    const char* consoleLine;
    const char* messageKey;
    bool closesItself;
};

// The codes from -100 to -81 are all here, plus 5. The rows from -97 to -91 have the short
// "ERROR:" prefix and the others the long one, a difference the exact comparison depends on. The
// last three rows test the fallback: -101 and -80 lie just outside the two ends of the range, and
// 1 is a positive code other than 5.
const ErrorCase kErrorTable[] = {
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
    // Any other code.
    {-80, "***[ScannerAsC]ScanAPI ERROR: the error code outof define values\n", "IDS_SP_GenericError", false},
    {1, "***[ScannerAsC]ScanAPI ERROR: the error code outof define values\n", "IDS_SP_GenericError", false},
    {-101, "***[ScannerAsC]ScanAPI ERROR: the error code outof define values\n", "IDS_SP_GenericError", false},
};

class ErrorTest : public ScannerTest {
protected:
    void SetUp() override {
        // The application object is created before the base set-up runs, so it exists for
        // everything that follows.
        NSApplication::sharedApplication();
        ScannerTest::SetUp();
    }
    void TearDown() override {
        ScannerTest::TearDown();
    }
    // Used in a fixed order: clear what was recorded, say how many alerts are expected, raise
    // them, then read the requests.
    scannertest::AlertRecorder alerts;
};

// All rows run in one fixture, so each pass resets the driver and the recorder before it injects
// its own code. The driver refuses the scan property, which must end the scan before it starts:
// the result is 0, no image is handed out and the start function is never called.
TEST_F(ErrorTest, EveryRowGivesItsConsoleLineAndAlert) {
    const std::string ok = NSLocalizedStringFromTable("OK", "MorvaneLocalized");
    for (const ErrorCase& row : kErrorTable) {
        // Adds the row's code to any failure message, as the assertions are the same for every
        // row.
        SCOPED_TRACE(row.code);
        sim.Reset();
        alerts.clear();
        alerts.expectAlerts();
        sim.InjectResult(SCANAPI_SLOT_SET_SCAN_PROPERTY, row.code, 0, 1);
        fillRequest(request(), 2, 24, 300, 0, 0, 30, 30);
        // Made anew in each pass and before the scan, so it holds this row's output only.
        ConsoleCapture console;
        ImageHolder out;
        EXPECT_EQ(scanner().doScanToImageDataShowProgress(&out.image, true), 0);
        EXPECT_EQ(out.image, nullptr);
        EXPECT_EQ(calls(SCANAPI_SLOT_START_SCAN), 0u);

        // Comparing the whole list also checks that exactly one error message was written, not
        // just that the expected one is among them.
        EXPECT_EQ(console.messages(ConsoleStream::Error), std::vector<std::string>{row.consoleLine});
        // Fatal, because the next line reads the first request; a failure here ends the test and
        // the remaining rows are not run.
        ASSERT_EQ(alerts.requests().size(), 1u);
        const ModalScript::Run alert = alerts.requests()[0];
        EXPECT_EQ(alert.source, "KTRAlertPanel");
        const std::string message = NSLocalizedStringFromTable(row.messageKey, "MorvaneLocalized");
        // A lookup that finds nothing gives back the key itself. Without this check, a missing
        // entry could pass the next comparison, with the key on both sides.
        EXPECT_NE(message, row.messageKey) << "the localisation table lacks the message";
        EXPECT_EQ(alert.message, message);
        EXPECT_EQ(alert.buttons, std::vector<std::string>{ok});
        // For example, -97 expects 1.0 and -100 expects 0.0.
        EXPECT_EQ(alert.closeAfterSeconds, row.closesItself ? 1.0 : 0.0);
    }
}

// Calls the reporting function directly, without a scan, and compares the alerts with each other
// or with the localised text.
TEST_F(ErrorTest, SharedMessagesAreTheSameText) {
    auto text = [](const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); };
    // -86 (scanner lock) shows the busy message of -100; -84 and -85 share one; -97 and 5 too.
    for (int32_t code : {-100, -86}) {
        alerts.clear();
        alerts.expectAlerts();
        KTRScanner::errorLogScanApi(code);
        ASSERT_EQ(alerts.requests().size(), 1u);
        EXPECT_EQ(alerts.requests()[0].message, text("IDS_SP_Scanner_Busy"));
    }
    alerts.clear();
    // The four alerts are recorded in the order of the calls: requests 0 and 1 come from -84 and
    // -85, requests 2 and 3 from -97 and 5.
    alerts.expectAlerts(4);
    KTRScanner::errorLogScanApi(-84);
    KTRScanner::errorLogScanApi(-85);
    KTRScanner::errorLogScanApi(-97);
    KTRScanner::errorLogScanApi(5);
    ASSERT_EQ(alerts.requests().size(), 4u);
    EXPECT_EQ(alerts.requests()[0].message, alerts.requests()[1].message);
    EXPECT_EQ(alerts.requests()[2].message, alerts.requests()[3].message);
    EXPECT_EQ(alerts.requests()[2].closeAfterSeconds, 1.0);
}

}  // namespace

namespace {

// What reaches the process's standard error while block runs.
std::string standardErrorOf(const std::function<void()>& block) {
    // Sends out what was buffered earlier while the descriptor still leads to the real standard
    // error, so it does not end up in the captured text.
    std::fflush(stderr);
    // A writable array, since mkstemp replaces the six X characters with the name it chose.
    char name[] = "/tmp/quillory-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    // The redirection works on the descriptor, so it catches output however it is written, through
    // stdio or straight to the descriptor. This duplicate is what allows the original to be
    // restored.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    block();
    // Must come before the descriptor is restored, or text the block left in the buffer would go
    // to the real standard error and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    // The duplicated descriptor shares its position with file, which therefore stands at the end
    // of what was written; reading has to start with a seek back to 0.
    char chunk[4096];
    ::lseek(file, 0, SEEK_SET);
    // Reads until the end or an error. Each piece is added by its length, so no terminator is
    // needed: 5000 bytes arrive as, say, 4096 and then 904.
    for (ssize_t n; (n = ::read(file, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    ::close(file);
    ::unlink(name);
    return text;
}

}  // namespace

TEST_F(ErrorTest, TheDriverErrorLineReachesTheConsoleOnceWithoutABlankLine) {
    // A refused scan, as the scan loop meets it, and a code outside the table.
    alerts.expectAlerts(2);
    // Two reports are made inside the capture: one through a refused scan, one by a direct call
    // with a code that has no row of its own.
    const std::string written = standardErrorOf([&] {
        sim.InjectResult(SCANAPI_SLOT_SET_SCAN_PROPERTY, -100, 0, 1);
        fillRequest(request(), 2, 24, 300, 0, 0, 30, 30);
        ImageHolder out;
        EXPECT_EQ(scanner().doScanToImageDataShowProgress(&out.image, true), 0);
        KTRScanner::errorLogScanApi(1);
    });
    // Equality with the whole text rules out a repeated line, an extra newline and any other
    // output on standard error during the block.
    EXPECT_EQ(written,
              "***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_DRIVER_BUSY\n"
              "***[ScannerAsC]ScanAPI ERROR: the error code outof define values\n");
}
