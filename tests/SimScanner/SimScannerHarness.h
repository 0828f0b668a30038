// Loads the simulated scanner bundle the way the program does, and runs scans
// through its function table with the records the program writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Bundle.h"
#include "ScanAPI/ScanAPI.h"
#include "ScanAPI/SimScannerControl.h"

namespace simtest {

inline std::string buildDir() {
    const char* dir = std::getenv("QUILLORY_BUILD_DIR");
    return dir ? dir : SIMTEST_BUILD_DIR;
}
inline std::string driverBundlePath() { return buildDir() + "/lib/quillory/SimScanner.bundle"; }

// The one loaded copy of the driver in this process.
struct Driver {
    std::shared_ptr<NSBundle> bundle;
    tagSCANAPI_FUNCTION_TABLE* table = nullptr;
    SimScannerControl sim;

    static Driver& shared() {
        static Driver* d = [] {
            auto* driver = new Driver();
            driver->bundle = NSBundle::bundleWithPath(driverBundlePath());
            if (driver->bundle && driver->bundle->load()) {
                auto entry = reinterpret_cast<PFN_SCANAPI_GET_FUNCTION_TABLE>(
                    driver->bundle->functionPointerForName(SCANAPI_ENTRY_POINT_NAME));
                if (entry) driver->table = entry();
                driver->sim.resolve([&](const char* name) { return driver->bundle->functionPointerForName(name); });
            }
            return driver;
        }();
        return *d;
    }
    std::string log() const {
        std::string text(sim.CallLog(nullptr, 0) + 1, '\0');
        text.resize(sim.CallLog(text.data(), text.size()));
        return text;
    }
};

// A scan request in the program's terms (area in 1/300 inch).
struct Request {
    int32_t source = 0;
    int32_t type = SCANAPI_IMAGE_COLOR;
    int32_t bitDepth = 24;  // 48 asks for 16 bits per channel
    uint32_t dpi = 100;
    int64_t left = 0, top = 0, width = 300, height = 300;
};

// The scan property exactly as the program fills it.
inline tagSCANAPI_SCAN_PROPERTY programProperty(const Request& r) {
    tagSCANAPI_SCAN_PROPERTY p;
    std::memset(&p, 0, sizeof p);
    p.inputSource.source = r.source;
    p.imageType = (r.type >= 0 && r.type <= 2) ? r.type : 0;
    p.wBitsPerChannel = p.imageType == 0 ? 1 : (r.bitDepth == 48 ? 16 : 8);
    p.dwXResolution = p.dwYResolution = r.dpi;
    p.area.origin.x = static_cast<double>(static_cast<float>(r.left) / 300.0f);
    p.area.origin.y = static_cast<double>(static_cast<float>(r.top) / 300.0f);
    p.area.extent.x = static_cast<double>(static_cast<float>(r.width) / 300.0f);
    p.area.extent.y = static_cast<double>(static_cast<float>(r.height) / 300.0f);
    p.area.unit = SCANAPI_UNIT_INCH;
    p.byTrailing58 = 2;
    return p;
}

inline int32_t programScanProc(uint32_t code, uint32_t) { return code <= 5 ? 0 : SCANAPI_RET_GENERAL_ERROR; }

// The start record exactly as the program fills it.
inline tagSCANAPI_STARTSCAN programStart(tagSCANAPI_SCAN_PROPERTY* property, uint16_t* toneMap) {
    tagSCANAPI_STARTSCAN s;
    std::memset(&s, 0, sizeof s);
    s.pScanProperty = property;
    s.dwOption = SCANAPI_OPTION_PROGRAM_DEFAULT;
    s.pfnProgress = programScanProc;
    s.pToneMap = toneMap;
    return s;
}

// An identity tone map of 2^depth entries per channel.
inline std::vector<uint16_t> identityToneMap(uint32_t depth = 8) {
    const uint32_t n = 1u << depth;
    std::vector<uint16_t> map(3 * n);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t j = 0; j < n; ++j) map[c * n + j] = static_cast<uint16_t>(j);
    return map;
}

struct Scan {
    int32_t setResult = -1, startResult = -1, readResult = -1;
    tagSCANAPI_IMAGE_INFO info{};
    uint32_t option = 0;     // as the driver left it
    uint32_t linesRead = 0;  // R
    int reads = 0;
    // The image, top row first, linesInImage rows of info.dwBytesPerLine bytes.
    std::vector<uint8_t> image;
    uint32_t linesInImage = 0;
    const uint8_t* row(uint32_t y) const { return image.data() + static_cast<size_t>(y) * info.dwBytesPerLine; }
};

// One scan as the program's scan loop runs it: chunks of min(L / 10, 100)
// lines (at least 1), lines placed by the option bits the driver left, the
// image taken upright.
inline Scan runScan(tagSCANAPI_FUNCTION_TABLE* t, const Request& r, std::vector<uint16_t> toneMap = identityToneMap(),
                    uint32_t chunkLines = 0) {
    Scan scan;
    tagSCANAPI_SCAN_PROPERTY property = programProperty(r);
    scan.setResult = t->pfnSetScanProperty(&property, &scan.info);
    if (scan.setResult != 0) return scan;
    tagSCANAPI_STARTSCAN start = programStart(&property, toneMap.data());
    scan.startResult = t->pfnStartScan(&start);
    if (scan.startResult != 0) return scan;
    scan.option = start.dwOption;

    const uint32_t L = scan.info.dwLines, B = scan.info.dwBytesPerLine;
    const uint32_t C = chunkLines ? chunkLines : std::max<uint32_t>(1, std::min<uint32_t>(L / 10, 100));
    std::vector<uint8_t> whole(static_cast<size_t>(L) * B, 0xEE), chunk(static_cast<size_t>(C) * B, 0);
    const bool bottomUp = scan.option & SCANAPI_OPTION_BOTTOM_UP;
    const bool openLength = scan.option & SCANAPI_OPTION_OPEN_LENGTH;
    uint32_t expected = L, next = 0;
    scan.readResult = 0;
    while (expected > 0) {
        uint32_t k = 0;
        const int32_t rc = t->pfnRead(chunk.data(), C * B, &k);
        ++scan.reads;
        if (rc != 0 && rc != SCANAPI_RET_CONTINUE) {
            scan.readResult = rc;
            break;
        }
        if (k == 0) break;
        k = std::min({k, expected, C});
        scan.linesRead += k;
        if (!bottomUp) {
            std::memcpy(&whole[static_cast<size_t>(next) * B], chunk.data(), static_cast<size_t>(k) * B);
            next += k;
        } else {
            const uint8_t* from = openLength ? &chunk[static_cast<size_t>(C - k) * B] : chunk.data();
            std::memcpy(&whole[static_cast<size_t>(L - scan.linesRead) * B], from, static_cast<size_t>(k) * B);
        }
        std::memset(chunk.data(), 0, static_cast<size_t>(k) * B);
        expected -= k;
    }
    t->pfnStopScan();
    if (scan.readResult == SCANAPI_RET_NO_MORE_PAGE || scan.readResult == SCANAPI_RET_CONTINUE) scan.readResult = 0;

    // Build the image: with open length only the lines read count.
    uint32_t first = 0, count = L;
    if (openLength) {
        count = scan.linesRead;
        first = bottomUp ? L - scan.linesRead : 0;
    }
    scan.linesInImage = count;
    scan.image.resize(static_cast<size_t>(count) * B);
    for (uint32_t y = 0; y < count; ++y) {
        const uint32_t from = bottomUp ? first + count - 1 - y : first + y;
        std::memcpy(&scan.image[static_cast<size_t>(y) * B], &whole[static_cast<size_t>(from) * B], B);
    }
    return scan;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(driver().table, nullptr) << "driver bundle not loaded from " << driverBundlePath();
        ASSERT_NE(sim().Reset, nullptr) << "control functions not resolved";
        sim().Reset();
    }
    static Driver& driver() { return Driver::shared(); }
    static tagSCANAPI_FUNCTION_TABLE* table() { return Driver::shared().table; }
    static SimScannerControl& sim() { return Driver::shared().sim; }
};

}  // namespace simtest
