// The scanner object over the simulated driver: the driver is loaded through
// KTRScanner::loadScannerDriver exactly like a real one (DeviceInfo of the build tree), and
// the driver's control functions are resolved from the same loaded module.
#pragma once

#include <gtest/gtest.h>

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

namespace scannertest {

inline std::string driverBundlePath() {
    return NSBundle::mainBundle().bundlePath() + "/lib/quillory/SimScanner.bundle";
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

// Answers every alert with its first button and records it (with the thread it ran on).
// Progress panels (and the modal loop they run in) run for real when runProgressPanels is set;
// anything else fails the test.
class AlertRecorder : public NSModalAutomationHandler {
public:
    bool runProgressPanels = false;

    NSModalAnswer answer(const NSModalRequest& request) override {
        NSModalAnswer answer;
        if ((request.kind == NSModalKind::ProgressPanel || request.kind == NSModalKind::Window) && runProgressPanels) {
            answer.action = NSModalAnswer::Action::Run;
            return answer;
        }
        std::lock_guard lock(mutex_);
        if (request.kind != NSModalKind::Alert) {
            ADD_FAILURE() << "unexpected modal run of " << request.source << " (kind " << static_cast<int>(request.kind)
                          << ")";
            answer.action = NSModalAnswer::Action::Abort;
            return answer;
        }
        requests_.push_back(request);
        onMainThread_.push_back(isMainThread());
        answer.action = NSModalAnswer::Action::Choose;
        answer.index = 0;
        return answer;
    }
    std::vector<NSModalRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<bool> onMainThread() const {
        std::lock_guard lock(mutex_);
        return onMainThread_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        requests_.clear();
        onMainThread_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<NSModalRequest> requests_;
    std::vector<bool> onMainThread_;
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
