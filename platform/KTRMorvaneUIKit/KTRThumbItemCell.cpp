#include "KTRMorvaneUIKit/KTRThumbItemCell.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

constexpr uint64_t kThumbImageSide = 256;
std::atomic<uint64_t> gNextSerial{1};
std::atomic<uint64_t> gNextContentVersion{1};
std::atomic<uint64_t> gNextPage{1};

// Images written by saveEditedImageAs for an OCR format, waiting for the OCR hand-off. The
// queue holds only file names, so it does not depend on the cells staying alive.
struct QueuedOCRImage {
    uint64_t cell = 0;
    std::string format;
    KTROCRJob job;
};
std::mutex gQueueMutex;
std::vector<QueuedOCRImage> gQueue;

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

void report(const std::string& what) {
    writeLog(__FILE__, __LINE__, "%s", what.c_str());
    NSLog("%@", what);
}

KTRImageBufferCache& cache() { return KTRImageBufferCache::sharedCache(); }

// A buffer handed out by the cell: freed when its last holder lets it go.
KTRImageBufferRef adopt(KTRImageBuffer* buffer) {
    return KTRImageBufferRef(buffer, [](const KTRImageBuffer* b) {
        KTRImageBuffer* owned = const_cast<KTRImageBuffer*>(b);
        images().deleteImageBuffer(owned);
    });
}

// The extension written for a save format; "" for formats the cell does not write itself.
std::string extensionForFormat(const std::string& format) {
    if (format == "jpg" || format == "jpeg" || format == "tif" || format == "tiff" || format == "png" ||
        format == "bmp" || format == "pdf")
        return format;
    if (format == "mpdf" || format == "spdf") return "pdf";
    if (format == "txt") return "txt";
    return "";
}

void removeQueuedInput(const QueuedOCRImage& queued) { NSFileManager::removeItemAtPath(queued.job.imagePath); }

}  // namespace

KTRThumbItemCell::KTRThumbItemCell(const NSRect& frame)
    : frame_(frame), contentVersion_(gNextContentVersion++), serial_(gNextSerial++) {}

KTRThumbItemCell::~KTRThumbItemCell() = default;

std::shared_ptr<KTRThumbItemCell> KTRThumbItemCell::initWithFrame(const NSRect& frame) {
    return std::make_shared<KTRThumbItemCell>(frame);
}

// ---- Image data ----

uint64_t KTRThumbItemCell::contentVersion() const {
    std::lock_guard lock(imageMutex_);
    return contentVersion_;
}

bool KTRThumbItemCell::setOriginalImageData(const KTRImageBuffer* buffer) {
    KTRImageBufferCache::EntryRef stored;
    if (buffer) {
        // The working copy, when it holds this very image, is the original's file.
        stored = cache().storeImageBuffer(buffer, tempImagePath());
        if (!stored) {
            report("image data of " + title_ + " could not be copied");
            return false;
        }
    }
    std::lock_guard lock(imageMutex_);
    original_ = std::move(stored);
    display_.reset();
    contentVersion_ = gNextContentVersion++;
    return true;
}

KTRImageBufferRef KTRThumbItemCell::getOriginalImageData() const {
    KTRImageBufferCache::EntryRef entry;
    {
        std::lock_guard lock(imageMutex_);
        entry = original_;
    }
    return cache().imageBuffer(entry);
}

bool KTRThumbItemCell::setThumbImageData(const KTRImageBuffer* buffer) {
    KTRImageBuffer* thumb = nullptr;
    KTRImageBuffer* picture = nullptr;
    if (buffer) {
        const uint64_t limit = KTRMorvaneCommonUtility::sharedCommonUtility().getThumbResolution();
        thumb = images().getResolutionOfImageBuffer(buffer) > limit
                    ? images().createResizeImageFromScanDataToDPI(buffer, limit)
                    : images().copyImageBuffer(buffer);
        if (thumb) picture = images().createDisplayImageFromImageData(thumb, kThumbImageSide, kThumbImageSide);
        if (!thumb || !picture) {
            images().deleteImageBuffer(thumb);
            report("thumbnail of " + title_ + " could not be made");
            return false;
        }
    }
    KTRImageBufferRef thumbRef = thumb ? adopt(thumb) : nullptr;
    KTRImageBufferRef pictureRef = picture ? adopt(picture) : nullptr;
    std::lock_guard lock(imageMutex_);
    thumbData_.swap(thumbRef);
    thumbImage_.swap(pictureRef);
    contentVersion_ = gNextContentVersion++;
    return true;
}

KTRImageBufferRef KTRThumbItemCell::getThumbImageData() const {
    std::lock_guard lock(imageMutex_);
    return thumbData_;
}

KTRImageBufferRef KTRThumbItemCell::getThumbImage() const {
    std::lock_guard lock(imageMutex_);
    return thumbImage_;
}

bool KTRThumbItemCell::setImageDataForDisplay(const KTRImageBuffer* buffer) {
    KTRImageBufferCache::EntryRef stored;
    if (buffer) {
        stored = cache().storeImageBuffer(buffer);
        if (!stored) {
            report("edited image of " + title_ + " could not be copied");
            return false;
        }
    }
    std::lock_guard lock(imageMutex_);
    display_ = std::move(stored);
    contentVersion_ = gNextContentVersion++;
    return true;
}

KTRImageBufferRef KTRThumbItemCell::getImageDataForDisplay() const {
    KTRImageBufferCache::EntryRef entry;
    {
        std::lock_guard lock(imageMutex_);
        entry = display_ ? display_ : original_;
    }
    return cache().imageBuffer(entry);
}

int64_t KTRThumbItemCell::displayImageWidth() const {
    std::lock_guard lock(imageMutex_);
    const auto& entry = display_ ? display_ : original_;
    return entry ? int64_t(entry->width) : 0;
}

int64_t KTRThumbItemCell::displayImageHeight() const {
    std::lock_guard lock(imageMutex_);
    const auto& entry = display_ ? display_ : original_;
    return entry ? int64_t(entry->height) : 0;
}

int64_t KTRThumbItemCell::imageResolution() const {
    std::lock_guard lock(imageMutex_);
    const auto& entry = display_ ? display_ : original_;
    return entry ? int64_t(entry->resolution) : 0;
}

// ---- Saving ----

bool KTRThumbItemCell::saveEditedImage() {
    const KTRImageBufferRef image = getImageDataForDisplay();
    if (!image || tempImagePath_.empty()) {
        report("image " + title_ + " not saved: " + (image ? "no working copy path" : "no image data"));
        return false;
    }
    if (!images().saveImageBufferToPath(image.get(), tempImagePath_)) {
        report("image " + title_ + " not saved to " + tempImagePath_);
        return false;
    }
    isModified_ = false;
    return true;
}

bool KTRThumbItemCell::saveEditedImageAs(const std::string& format) {
    const KTRImageBufferRef image = getImageDataForDisplay();
    const std::string extension = extensionForFormat(format);
    if (!image || imagePath_.empty() || extension.empty()) {
        report("image " + title_ + " not saved as \"" + format + "\": " +
               (!image ? "no image data" : imagePath_.empty() ? "no file name" : "format not supported"));
        return false;
    }
    const std::string target = stringByAppendingPathExtension(stringByDeletingPathExtension(imagePath_), extension);
    const bool ocr = format == "spdf" || format == "txt";
    if (!ocr || format == "spdf") {
        if (!images().saveImageBufferToPath(image.get(), target)) {
            report("image " + title_ + " not saved to " + target);
            return false;
        }
        if (!ocr) return true;
    }
    // Without an OCR application no hand-off follows: the image-only PDF is the result, and
    // there is no text to give.
    const std::string method = images().ocrExecuteMethod();
    if (method != "DoFineReaderEngineOCR:" && method != "DoPM9OCR:" && method != KTROCRMethodTesseract) {
        if (format == "spdf") return true;
        report("image " + title_ + " not saved as text: no OCR application is chosen");
        return false;
    }
    // The OCR engine reads a lossless copy with the resolution; it waits in the TempDirectory.
    const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
    const std::string folder = stringByAppendingPathComponent(temp, "OCR");
    NSFileManager::createDirectoryAtPath(folder, true);
    const std::string input = stringByAppendingPathComponent(
        folder, stringWithFormat("%@-%llu.tif", lastPathComponent(stringByDeletingPathExtension(imagePath_)),
                                 static_cast<unsigned long long>(gNextPage++)));
    if (temp.empty() || !images().saveImageBufferToPath(image.get(), input)) {
        report("image " + title_ + " not prepared for OCR at " + input);
        return false;
    }
    std::lock_guard lock(gQueueMutex);
    for (auto it = gQueue.begin(); it != gQueue.end();) {
        if (it->cell == serial_ && it->format == format) {
            removeQueuedInput(*it);
            it = gQueue.erase(it);
        } else {
            ++it;
        }
    }
    gQueue.push_back({serial_, format, {input, target}});
    return true;
}

std::string KTRThumbItemCell::saveIamgeForMPDF() {
    const KTRImageBufferRef image = getImageDataForDisplay();
    if (!image) {
        report("page of " + title_ + " not written: no image data");
        return "";
    }
    const std::string folder = stringByAppendingPathComponent(
        KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory(), "Convert");
    NSFileManager::createDirectoryAtPath(folder, true);
    std::string stem = lastPathComponent(stringByDeletingPathExtension(imagePath_.empty() ? title_ : imagePath_));
    if (stem.empty() || stem == "." || stem == "..") stem = "Page";
    const std::string page = stringByAppendingPathComponent(
        folder, stringWithFormat("%@-%llu.jpg", stem, static_cast<unsigned long long>(gNextPage++)));
    if (!images().saveImageBufferToPath(image.get(), page)) {
        report("page of " + title_ + " not written to " + page);
        return "";
    }
    return page;
}

bool KTRThumbItemCell::image2MPDF(const std::string& format) {
    std::vector<QueuedOCRImage> mine;
    {
        std::lock_guard lock(gQueueMutex);
        for (auto it = gQueue.begin(); it != gQueue.end();) {
            if (it->cell == serial_ && it->format == format) {
                mine.push_back(*it);
                it = gQueue.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (mine.empty()) {
        report("OCR of " + title_ + " as \"" + format + "\": no image waiting");
        return false;
    }
    const bool ok = images().runOCRJobsFormatIsOCR2One({mine.front().job}, format, false);
    for (const auto& queued : mine) removeQueuedInput(queued);
    if (!ok) report("OCR of " + title_ + " failed; " + mine.front().job.outputPath + " is not searchable");
    return ok;
}

bool KTRThumbItemCell::image2MPDFIsOCR2One(const std::string& format, bool oneFile) {
    std::vector<QueuedOCRImage> batch;
    {
        std::lock_guard lock(gQueueMutex);
        for (auto it = gQueue.begin(); it != gQueue.end();) {
            if (it->format == format) {
                batch.push_back(*it);
                it = gQueue.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (batch.empty()) {
        report("OCR as \"" + format + "\": no image waiting");
        return false;
    }
    std::vector<KTROCRJob> jobs;
    for (const auto& queued : batch) jobs.push_back(queued.job);
    const bool ok = images().runOCRJobsFormatIsOCR2One(jobs, format, oneFile);
    for (const auto& queued : batch) removeQueuedInput(queued);
    if (ok && oneFile && format == "spdf") {
        // Every page is now in the first file; the others' image-only PDFs are not wanted.
        for (size_t i = 1; i < jobs.size(); ++i)
            if (jobs[i].outputPath != jobs.front().outputPath) NSFileManager::removeItemAtPath(jobs[i].outputPath);
    }
    if (!ok) report("OCR as \"" + format + "\" failed for " + std::to_string(jobs.size()) + " image(s)");
    return ok;
}
