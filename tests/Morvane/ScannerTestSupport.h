// The scanner object over the simulated driver: the driver is loaded through
// KTRScanner::loadScannerDriver exactly like a real one (DeviceInfo of the build tree), and
// the driver's control functions are resolved from the same loaded module.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppKit/NSModalAutomation.h"
#include "Foundation/Bundle.h"
#include "Foundation/Dispatch.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "Morvane/KTRScanner.h"
#include "ScanAPI/ScanAPI.h"
#include "ScanAPI/SimScannerControl.h"
#include "support/ModalScript.h"

namespace scannertest {

inline std::string driverBundlePath() {
    return NSBundle::mainBundle().bundlePath() + "/lib/quillory/SimScanner.bundle";
}

// A copy of a field of a packed driver record (gtest binds its arguments to references, which
// a packed field cannot have).
template <class T>
T value(T field) {
    return field;
}

// A scan request as the Scan workspace fills it (area in 1/300 inch).
inline void fillRequest(_tagMYSCANINFO& info, int32_t colorMode, int32_t bitDepth, int64_t dpi, int64_t left,
                        int64_t top, int64_t width, int64_t height) {
    std::memset(&info, 0, sizeof info);
    info.bySource = 0;
    info.iColorMode = colorMode;
    info.lResolution = dpi;
    info.iBrightness = 0;
    info.iContrast = 0;
    info.dGamma = 1.0;
    info.lLeft = left;
    info.lTop = top;
    info.lWidth = width;
    info.lHeight = height;
    info.iBitDepth = bitDepth;
}

// An image buffer owned by a test.
struct ImageHolder {
    KTRImageBuffer* image = nullptr;
    ImageHolder() = default;
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
    ~ImageHolder() { reset(); }
    void reset() {
        if (image) KTRImageUtility::sharedImageUtility().deleteImageBuffer(image);
        image = nullptr;
    }
};

// The test automation's modal script, with the alerts seen since the last clear() and the
// thread each ran on. expectAlerts(n) scripts the next n alerts to be answered "OK" (their first
// button); an alert nobody expected fails the test, as does an expected one that never came.
// Installed while it lives.
class AlertRecorder : public NSModalAutomationHandler {
public:
    AlertRecorder() { NSModalAutomation::setHandler(this); }
    ~AlertRecorder() override { NSModalAutomation::setHandler(&script_); }

    void expectAlerts(int count = 1) {
        for (int i = 0; i < count; ++i) script_.alertButton(0);
    }
    std::vector<ModalScript::Run> requests() const {
        std::vector<ModalScript::Run> alerts = script_.runsOf(NSModalKind::Alert);
        std::lock_guard lock(mutex_);
        alerts.erase(alerts.begin(), alerts.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, alerts.size())));
        return alerts;
    }
    std::vector<bool> onMainThread() const {
        std::lock_guard lock(mutex_);
        return {onMainThread_.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, onMainThread_.size())),
                onMainThread_.end()};
    }
    void clear() {
        const size_t total = script_.runsOf(NSModalKind::Alert).size();
        std::lock_guard lock(mutex_);
        seen_ = total;
    }

    NSModalAnswer answer(const NSModalRequest& request) override {
        if (request.kind == NSModalKind::Alert) {
            std::lock_guard lock(mutex_);
            onMainThread_.push_back(isMainThread());
        }
        return script_.answer(request);
    }
    void progress(std::uint64_t runId, int percentage) override { script_.progress(runId, percentage); }
    void deadlineExpired(const NSModalRequest& request) override { script_.deadlineExpired(request); }
    void finished(std::uint64_t runId, long response) override { script_.finished(runId, response); }

private:
    ModalScript script_;
    mutable std::mutex mutex_;
    std::vector<bool> onMainThread_;
    size_t seen_ = 0;
};

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        isMainThread();   // this thread is the main thread
        KTRScanner& scanner = KTRScanner::defaultScanner();
        ASSERT_TRUE(scanner.loadScannerDriver());
        ASSERT_TRUE(scanner.hasFunctionTable());
        bundle_ = NSBundle::bundleWithPath(driverBundlePath());
        ASSERT_TRUE(bundle_ && bundle_->load());
        ASSERT_TRUE(sim.resolve([&](const char* name) { return bundle_->functionPointerForName(name); }));
        sim.Reset();
        KTRScanner::clearScanCancelled();
    }
    void TearDown() override {
        KTRScanner::defaultScanner().unregisterScanner();
        KTRScanner::defaultScanner().setDelegate(nullptr);
        if (sim.Reset) sim.Reset();
        KTRScanner::clearScanCancelled();
    }

    KTRScanner& scanner() { return KTRScanner::defaultScanner(); }
    _tagMYSCANINFO& request() { return *scanner().MyScanInfo(); }

    uint32_t calls(int32_t slot) { return sim.CallCount(slot); }
    std::string callLog() {
        std::string text(sim.CallLog(nullptr, 0) + 1, '\0');
        text.resize(sim.CallLog(text.data(), text.size()));
        return text;
    }
    template <class Record>
    bool lastRecord(SIMSCANNER_RECORD which, Record& out) {
        return sim.LastRecord(which, &out, sizeof out) == sizeof out;
    }
    // Total number of calls the program made to the driver's slots.
    uint32_t totalCalls() {
        uint32_t n = 0;
        for (int32_t slot = 0; slot < SCANAPI_SLOT_COUNT; ++slot) n += sim.CallCount(slot);
        return n;
    }

    SimScannerControl sim;
    std::shared_ptr<NSBundle> bundle_;
};

}  // namespace scannertest
