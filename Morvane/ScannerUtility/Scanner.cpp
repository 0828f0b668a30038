/*
 * Forwards the dialog's scanner queries to the shared KTRScanner and runs the pre-scan on a worker
 * thread while a modal panel holds the main thread's caller. Worker and main thread meet in a
 * shared PrescanRun: the worker fills it, then posts a main-queue block that closes the panel and
 * ends its loop. Once a scan has started, m_bScanning is cleared only by prescanEnded, which then
 * runs the blocks that afterPrescan held back.
 */
#include "Morvane/ScannerUtility/Scanner.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "AppKit/NSAlert.h"
#include "AppKit/NSApplication.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Localization.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "Morvane/KTRScanner.h"

CScanner Scanner;

namespace {

constexpr const char* kLocalizedTable = "MorvaneLocalized";

// Keeps only the low eight bits, so 256 would come out as 0.
uint8_t sourceByte(int32_t source) { return static_cast<uint8_t>(source); }

// What the pre-scan worker hands back to the main thread.
struct PrescanRun {
    std::atomic<bool> finished{false};   // the worker is done (its results are written)
    std::atomic<bool> abandoned{false};  // the panel's loop ended without the worker
    // Belongs to the caller of DoScanImageLib once the run has finished, or to the main-queue
    // block when the run was abandoned.
    KTRImageBuffer* image = nullptr;
    bool cancelled = false;
    bool hasImage = false;
};

}  // namespace

CScanner::CScanner() = default;
CScanner::~CScanner() = default;

void CScanner::LampOffTime(uint32_t* minutes, int8_t write, tagLAMPTIME_TYPE kind) {
    (void)kind;
    if (!minutes) return;
    KTRScanner& scanner = KTRScanner::defaultScanner();
    if (write) scanner.setEnergySaveTime(*minutes);
    else *minutes = scanner.getEnergySaveTime();
}

uint32_t CScanner::getOpticalResolutionForSource(tagSCANAPI_SOURCE source) {
    return KTRScanner::defaultScanner().getOpticalResolutionForSource(sourceByte(source));
}

NSRect CScanner::getDimensionForSource(tagSCANAPI_SOURCE source) {
    return KTRScanner::defaultScanner().getDimensionForSource(sourceByte(source));
}

bool CScanner::scannerOrigin(_SCANAPI_INPUT_SOURCE source, tagSCANAPI_UNIT unit, tagSCANAPI_XY* first,
                             tagSCANAPI_XY* second, tagORIGIN_SET_METHOD method) {
    (void)unit;
    KTRScanner& scanner = KTRScanner::defaultScanner();
    const uint8_t s = sourceByte(source.source);
    if (method == ORIGIN_METHOD_GET) {
        // Reading into locals is what keeps both points unchanged when the driver fails.
        double x = 0, y = 0, adjustX = 0, adjustY = 0;
        if (!scanner.getScannerOrigin(s, &x, &y, &adjustX, &adjustY)) return false;
        if (first) *first = tagSCANAPI_XY{x, y};
        if (second) *second = tagSCANAPI_XY{adjustX, adjustY};
        return true;
    }
    if (!first) return false;
    return scanner.setScannerOrigin(s, first->x, first->y);
}


bool CScanner::DoScanImageLib(_tagMYSCANINFO request, KTRImageBuffer** image, KTRImageBuffer** second,
                              std::vector<uint8_t>& buffer) {
    (void)second;
    (void)buffer;
    if (m_bScanning) return false;
    m_bScanning = true;
    KTRScanner& scanner = KTRScanner::defaultScanner();
    if (!scanner.isConnected()) {
        m_bScanning = false;
        return false;
    }

    _tagMYSCANINFO* info = scanner.MyScanInfo();
    // The assignment below overwrites the whole struct, so the path has to be copied out first and
    // put back after it.
    char savePath[sizeof info->szSavePath];
    std::memcpy(savePath, info->szSavePath, sizeof savePath);
    *info = request;
    std::memcpy(info->szSavePath, savePath, sizeof savePath);

    auto panel = KTRProgressPanelLite::initWithIndicatorShowCancel(true, false);
    panel->setMessage(NSLocalizedStringFromTable("Scanning...", kLocalizedTable));

    // Shared ownership keeps the run alive for the worker and the main-queue block if this method
    // returns before them.
    auto run = std::make_shared<PrescanRun>();
    // Cleared before the worker is queued; clearing it later could wipe a cancel meant for this
    // scan.
    KTRScanner::clearScanCancelled();
    DispatchQueue::global().async([this, run, panel] {
        KTRImageBuffer* local = nullptr;
        const int8_t result = KTRScanner::defaultScanner().doScanToImageDataShowProgress(&local, true);
        run->cancelled = result == KTRScanResultCancelled;
        run->hasImage = local != nullptr;
        run->image = local;
        // Written last: finished is atomic, so a main thread that reads true also sees the plain
        // fields set above.
        run->finished = true;
        DispatchQueue::main().async([this, run, panel] {
            panel->setDelegate(nullptr);
            // The loop is stopped only if this panel is the modal window; otherwise stopModal
            // would end another window's loop.
            const bool loopOfPanel = NSApp().modalWindow() == panel;
            panel->close();
            if (loopOfPanel) NSApp().stopModal();
            if (run->abandoned) {
                // The caller has gone on without this run: nobody takes the image.
                if (run->image) KTRImageUtility::sharedImageUtility().deleteImageBuffer(run->image);
                prescanEnded();
            }
        });
    });
    NSApp().runModalForWindow(panel);

    if (!run->finished) {
        // The panel's loop was ended from outside; the worker finishes on its own and keeps
        // the busy flag until then.
        run->abandoned = true;
        panel->close();
        return true;
    }
    if (run->hasImage) {
        if (image) *image = run->image;
        else KTRImageUtility::sharedImageUtility().deleteImageBuffer(run->image);
        prescanEnded();
        return true;
    }
    if (!run->cancelled) {
        NSAlert alert;
        alert.setMessageText(NSLocalizedStringFromTable("IDS_SP_Resource_Lack", kLocalizedTable));
        alert.addButtonWithTitle(NSLocalizedStringFromTable("OK", kLocalizedTable));
        alert.runModal();
    }
    prescanEnded();
    return true;
}

void CScanner::afterPrescan(std::function<void()> block) {
    if (!block) return;
    if (m_bScanning) m_afterPrescan.push_back(std::move(block));
    else block();
}

void CScanner::prescanEnded() {
    m_bScanning = false;
    std::vector<std::function<void()>> waiting;
    // The flag is cleared and the list emptied before the first block runs, so a block that calls
    // afterPrescan runs its new block at once and does not grow the vector being walked.
    waiting.swap(m_afterPrescan);
    for (auto& block : waiting) block();
}
