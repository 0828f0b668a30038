#include "KTRMorvaneUtility/KTRImageUtility.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "Foundation/FileManager.h"
#include "Foundation/Log.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"
#include "KTRImageBuffer.h"
#include "KTRImageCodec.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRScannedImageBuilder.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "KTRPdfWriter.h"

struct KTRImageUtility::State {
    mutable std::mutex mutex;
    std::string ocrMethod;
    std::string ocrAppPath;
    std::string ocrAppName;
    std::string ocrLanguage = "eng";
    std::string ocrFileFormat;
    int64_t ocrFormatIndex = 0;
};

namespace {

void logFailure(const std::string& what) {
    writeLog(__FILE__, __LINE__, "%s", what.c_str());
    NSLog("%@", what);
}

bool usable(const KTRImageBuffer* buffer) { return buffer && !buffer->pixels.empty(); }

// Replaces the buffer behind the handle with new pixels (same resolution and kind).
void replacePixels(KTRImageBuffer*& buffer, cv::Mat pixels) {
    buffer->pixels = std::move(pixels);
}

// One page for the PDF: a JPEG file as it is, anything else decoded.
bool addFileToPdf(KTRPdfWriter& writer, const std::string& path) {
    std::string reason;
    if (KTRImageCodec::isJpegFile(path)) {
        KTRImageCodec::JpegInfo info;
        if (!KTRImageCodec::inspectJpegFile(path, info, &reason)) {
            logFailure("PDF page " + path + ": " + reason);
            return false;
        }
        if (!writer.addJpegFilePage(path, info.width, info.height, info.resolution ? info.resolution : 72)) {
            logFailure("PDF page " + path + ": " + writer.reason());
            return false;
        }
        return true;
    }
    std::vector<uint8_t> bytes;
    KTRImageBuffer* image = KTRImageCodec::readFile(path, bytes, &reason) ? KTRImageCodec::decode(bytes, &reason) : nullptr;
    if (!image) {
        logFailure("PDF page " + path + ": " + reason);
        return false;
    }
    cv::Mat pixels = image->pixels;
    if (pixels.depth() != CV_8U) pixels.convertTo(pixels, CV_8U, 1.0 / 257.0);
    const bool ok = writer.addPixelsPage(pixels, image->resolution);
    delete image;
    if (!ok) logFailure("PDF page " + path + ": " + writer.reason());
    return ok;
}

}  // namespace

KTRImageUtility& KTRImageUtility::sharedImageUtility() {
    static KTRImageUtility* utility = new KTRImageUtility();
    return *utility;
}

KTRImageUtility::KTRImageUtility() : state_(new State) {}

// ---- Making and freeing ----

KTRImageBuffer* KTRImageUtility::createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
    const void* data, int64_t bytesPerLine, int64_t pixelsPerLine, int64_t lines, int64_t resolution, bool rgb,
    bool bottomUp, int64_t scanBit) {
    if (!data) return nullptr;
    KTRScannedImageBuilder builder;
    if (!builder.begin(bytesPerLine, pixelsPerLine, lines, resolution, rgb, bottomUp, scanBit)) return nullptr;
    builder.writeLines(data, 0, uint64_t(lines));
    return builder.finish(uint64_t(lines));
}

KTRImageBuffer* KTRImageUtility::createImageBufferAtPath(const std::string& path) {
    if (path.empty()) return nullptr;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!KTRImageCodec::readFile(path, bytes, &reason)) {
        NSLog("image not read: %@", reason);
        return nullptr;
    }
    KTRImageBuffer* buffer = KTRImageCodec::decode(bytes, &reason);
    if (!buffer) NSLog("image not read: %@: %@", path, reason);
    return buffer;
}

KTRImageBuffer* KTRImageUtility::copyImageBuffer(const KTRImageBuffer* buffer) {
    if (!buffer) return nullptr;
    auto* copy = new KTRImageBuffer;
    copy->pixels = buffer->pixels.clone();
    copy->resolution = buffer->resolution;
    copy->blackWhite = buffer->blackWhite;
    return copy;
}

void KTRImageUtility::deleteImageBuffer(KTRImageBuffer*& buffer) {
    delete buffer;
    buffer = nullptr;
}

// ---- Saving ----

bool KTRImageUtility::saveImageBufferToPath(const KTRImageBuffer* buffer, const std::string& path) {
    if (!usable(buffer)) {
        logFailure("image not saved to " + path + ": no image");
        return false;
    }
    const auto format = KTRImageCodec::formatForExtension(pathExtension(path));
    std::string reason;
    bool ok = false;
    if (format == KTRImageCodec::Format::Unknown) {
        reason = "unknown image format \"" + pathExtension(path) + "\"";
    } else if (format == KTRImageCodec::Format::PDF) {
        std::vector<uint8_t> jpeg;
        KTRPdfWriter writer;
        ok = KTRImageCodec::encode(*buffer, KTRImageCodec::Format::JPEG, jpeg, &reason) &&
             writer.addJpegPage(jpeg, uint64_t(buffer->pixels.cols), uint64_t(buffer->pixels.rows),
                                buffer->resolution) &&
             writer.saveToPath(path);
        if (!ok && reason.empty()) reason = writer.reason();
    } else if (format == KTRImageCodec::Format::TIFF) {
        ok = KTRImageCodec::writeTiff(*buffer, path, &reason);
    } else {
        std::vector<uint8_t> bytes;
        ok = KTRImageCodec::encode(*buffer, format, bytes, &reason) &&
             KTRImageCodec::writeFileReplacing(path, bytes.data(), bytes.size(), &reason);
    }
    if (!ok) logFailure("image not saved to " + path + ": " + reason);
    return ok;
}

// ---- Measuring ----

uint64_t KTRImageUtility::getWidthOfImageData(const KTRImageBuffer* buffer) const {
    return buffer ? uint64_t(buffer->pixels.cols) : 0;
}

uint64_t KTRImageUtility::getHeightOfImageData(const KTRImageBuffer* buffer) const {
    return buffer ? uint64_t(buffer->pixels.rows) : 0;
}

uint64_t KTRImageUtility::getResolutionOfImageBuffer(const KTRImageBuffer* buffer) const {
    return buffer ? buffer->resolution : 0;
}

void KTRImageUtility::setResolutionOfImageBuffer(KTRImageBuffer* buffer, uint64_t resolution) {
    if (buffer && resolution > 0) buffer->resolution = resolution;
}

int KTRImageUtility::getModeOfImageData(const KTRImageBuffer* buffer) const {
    if (!usable(buffer)) return 0;
    const bool sixteen = buffer->pixels.depth() == CV_16U;
    if (buffer->pixels.channels() == 3) return sixteen ? KTRImageModeRGB16 : KTRImageModeRGB8;
    if (sixteen) return KTRImageModeGray16;
    return buffer->blackWhite ? KTRImageModeBlackWhite : KTRImageModeGray8;
}

int KTRImageUtility::getBitsPerSampleOfImageData(const KTRImageBuffer* buffer) const {
    if (!usable(buffer)) return 0;
    return buffer->pixels.depth() == CV_16U ? 16 : 8;
}

int KTRImageUtility::getChannelsOfImageData(const KTRImageBuffer* buffer) const {
    return usable(buffer) ? buffer->pixels.channels() : 0;
}

KTRImagePixels KTRImageUtility::getPixelsOfImageData(const KTRImageBuffer* buffer) const {
    KTRImagePixels pixels;
    if (!usable(buffer)) return pixels;
    pixels.data = buffer->pixels.data;
    pixels.width = uint64_t(buffer->pixels.cols);
    pixels.height = uint64_t(buffer->pixels.rows);
    pixels.bytesPerRow = uint64_t(buffer->pixels.step[0]);
    pixels.channels = buffer->pixels.channels();
    pixels.bitsPerSample = getBitsPerSampleOfImageData(buffer);
    return pixels;
}

// ---- Changing size ----

bool KTRImageUtility::cropImageDataWithPixelCropRect(KTRImageBuffer*& buffer, const KTRPixelRect& rect) {
    if (!usable(buffer)) return false;
    const int64_t width = buffer->pixels.cols, height = buffer->pixels.rows;
    if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 || rect.x > width - rect.width ||
        rect.y > height - rect.height)
        return false;
    // AppKit rectangle (origin bottom-left) to rows counted from the top.
    const int64_t top = height - rect.y - rect.height;
    replacePixels(buffer, buffer->pixels(cv::Rect(int(rect.x), int(top), int(rect.width), int(rect.height))).clone());
    return true;
}

bool KTRImageUtility::resizeImageDataToWidthAndHeight(KTRImageBuffer*& buffer, uint64_t width, uint64_t height) {
    if (!usable(buffer) || !ktr::imageSizeAllowed(width, height)) return false;
    if (width == uint64_t(buffer->pixels.cols) && height == uint64_t(buffer->pixels.rows)) return true;
    const bool reducing = width * height < uint64_t(buffer->pixels.cols) * uint64_t(buffer->pixels.rows);
    cv::Mat resized;
    try {
        cv::resize(buffer->pixels, resized, cv::Size(int(width), int(height)), 0, 0,
                   reducing ? cv::INTER_AREA : cv::INTER_LINEAR);
    } catch (const cv::Exception&) {
        return false;
    }
    if (buffer->blackWhite) cv::threshold(resized, resized, 127, 255, cv::THRESH_BINARY);
    replacePixels(buffer, std::move(resized));
    return true;
}

bool KTRImageUtility::resizeScanDataToDPI(KTRImageBuffer*& buffer, uint64_t dpi) {
    if (!usable(buffer) || dpi == 0) return false;
    const uint64_t from = buffer->resolution ? buffer->resolution : 72;
    if (dpi == from) return true;
    const double scale = double(dpi) / double(from);
    const auto width = uint64_t(std::max(1.0, std::round(buffer->pixels.cols * scale)));
    const auto height = uint64_t(std::max(1.0, std::round(buffer->pixels.rows * scale)));
    if (!resizeImageDataToWidthAndHeight(buffer, width, height)) return false;
    buffer->resolution = dpi;
    return true;
}

KTRImageBuffer* KTRImageUtility::createResizeImageFromScanDataToDPI(const KTRImageBuffer* buffer, uint64_t dpi) {
    KTRImageBuffer* copy = copyImageBuffer(buffer);
    if (copy && !resizeScanDataToDPI(copy, dpi)) deleteImageBuffer(copy);
    return copy;
}

KTRImageBuffer* KTRImageUtility::createDisplayImageFromImageData(const KTRImageBuffer* buffer, uint64_t maxWidth,
                                                                 uint64_t maxHeight) {
    if (!usable(buffer)) return nullptr;
    const double width = buffer->pixels.cols, height = buffer->pixels.rows;
    double scale = 1.0;
    if (maxWidth > 0) scale = std::min(scale, double(maxWidth) / width);
    if (maxHeight > 0) scale = std::min(scale, double(maxHeight) / height);
    cv::Mat pixels = buffer->pixels;
    if (pixels.depth() != CV_8U) pixels.convertTo(pixels, CV_8U, 1.0 / 257.0);
    auto* display = new KTRImageBuffer;
    display->resolution = buffer->resolution;
    display->blackWhite = buffer->blackWhite;
    if (scale < 1.0) {
        const int w = std::max(1, int(std::lround(width * scale)));
        const int h = std::max(1, int(std::lround(height * scale)));
        cv::resize(pixels, display->pixels, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        display->resolution = std::max<uint64_t>(1, uint64_t(std::llround(double(buffer->resolution) * scale)));
    } else {
        display->pixels = pixels.data == buffer->pixels.data ? pixels.clone() : pixels;
    }
    return display;
}

// ---- PDF ----

bool KTRImageUtility::convertMultiImageToPdfToPath(const std::vector<std::string>& imagePaths,
                                                   const std::string& pdfPath) {
    if (imagePaths.empty() || pdfPath.empty()) {
        logFailure("PDF not made at " + pdfPath + ": no pages");
        return false;
    }
    KTRPdfWriter writer;
    for (const auto& path : imagePaths) {
        if (!addFileToPdf(writer, path)) {
            logFailure("PDF not made at " + pdfPath);
            return false;
        }
    }
    if (!writer.saveToPath(pdfPath)) {
        logFailure("PDF not made at " + pdfPath + ": " + writer.reason());
        return false;
    }
    return true;
}

// ---- OCR ----

std::string KTRImageUtility::ocrExecuteMethod() const {
    std::lock_guard lock(state_->mutex);
    return state_->ocrMethod;
}

void KTRImageUtility::setOcrExecuteMethod(const std::string& method) {
    std::lock_guard lock(state_->mutex);
    state_->ocrMethod = method;
}

std::string KTRImageUtility::ocrExecuteAppPath() const {
    std::lock_guard lock(state_->mutex);
    return state_->ocrAppPath;
}

void KTRImageUtility::setOcrExecuteAppPath(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->ocrAppPath = path;
}

std::string KTRImageUtility::ocrExecuteAppName() const {
    std::lock_guard lock(state_->mutex);
    return state_->ocrAppName;
}

void KTRImageUtility::setOcrExecuteAppName(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    state_->ocrAppName = name;
}

std::string KTRImageUtility::ocrSelectedLanguage() const {
    std::lock_guard lock(state_->mutex);
    return state_->ocrLanguage;
}

void KTRImageUtility::setOcrSelectedLanguage(const std::string& language) {
    std::lock_guard lock(state_->mutex);
    state_->ocrLanguage = language;
}

std::string KTRImageUtility::ocrSelectedFileFormat() const {
    std::lock_guard lock(state_->mutex);
    return state_->ocrFileFormat;
}

void KTRImageUtility::setOcrSelectedFileFormat(const std::string& format) {
    std::lock_guard lock(state_->mutex);
    state_->ocrFileFormat = format;
}

int64_t KTRImageUtility::ocrSelectedFormatIndex() const {
    std::lock_guard lock(state_->mutex);
    return state_->ocrFormatIndex;
}

void KTRImageUtility::setOcrSelectedFormatIndex(int64_t index) {
    std::lock_guard lock(state_->mutex);
    state_->ocrFormatIndex = index;
}

bool KTRImageUtility::checkSupportFormatbyOCRApp(const std::string& saveFormat) const {
    return saveFormat == "spdf" || saveFormat == "txt";
}

namespace {

// True for an existing image file of a format the engine reads (checked by its first bytes) whose
// path can stand in the engine's list file.
bool isImageFileForOCR(const std::string& path) {
    if (path.empty() || path.find('\n') != std::string::npos || path.find('\r') != std::string::npos) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
    if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return true;
    if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) return true;
    return n >= 2 && head[0] == 'B' && head[1] == 'M';
}

// Runs the OCR command once: inputs (one image, or a list file of images) to one output file.
bool runOCRCommand(const std::string& command, const std::string& language, const std::vector<std::string>& images,
                   const std::string& outputPath, bool pdf) {
    std::string reason;
    const std::string outputBase = KTRImageCodec::makeTemporaryFileBeside(outputPath, &reason);
    if (outputBase.empty()) {
        logFailure("OCR output not written: " + reason);
        return false;
    }
    std::string input = images.front();
    std::string listFile;
    if (images.size() > 1) {
        listFile = outputBase + ".list";
        std::string list;
        for (const auto& image : images) list += image + "\n";
        if (!NSFileManager::createFileAtPath(listFile, list, false)) {
            NSFileManager::removeItemAtPath(outputBase);
            logFailure("OCR image list not written beside " + outputPath);
            return false;
        }
        input = listFile;
    }
    const std::string made = outputBase + (pdf ? ".pdf" : ".txt");
    NSTask task;
    task.setLaunchPath(command);
    std::vector<std::string> arguments{input, outputBase};
    if (!language.empty()) {
        arguments.push_back("-l");
        arguments.push_back(language);
    }
    arguments.push_back(pdf ? "pdf" : "txt");
    task.setArguments(arguments);
    const std::string errors = outputBase + ".err";
    task.setStandardOutputPath(errors);
    task.setStandardErrorPath(errors);
    std::string error;
    bool ok = task.launch(&error);
    if (ok) {
        task.waitUntilExit();
        ok = task.terminationStatus() == 0 && NSFileManager::fileExistsAtPath(made);
        if (!ok) {
            std::string said = NSFileManager::contentsAtPath(errors).value_or("");
            if (said.size() > 2000) said.resize(2000);
            logFailure("OCR failed for " + outputPath + " (status " + std::to_string(task.terminationStatus()) +
                       "): " + said);
        }
    } else {
        logFailure("OCR command did not start: " + error);
    }
    if (ok) ok = KTRImageCodec::moveTemporaryFileOver(made, outputPath, &reason);
    if (!ok && !reason.empty()) logFailure("OCR output not written: " + reason);
    NSFileManager::removeItemAtPath(made);
    NSFileManager::removeItemAtPath(errors);
    NSFileManager::removeItemAtPath(outputBase);
    if (!listFile.empty()) NSFileManager::removeItemAtPath(listFile);
    return ok;
}

}  // namespace

bool KTRImageUtility::runOCRJobsFormatIsOCR2One(const std::vector<KTROCRJob>& jobs, const std::string& saveFormat,
                                                bool oneFile) {
    bool ok = false;
    std::string command, language;
    int64_t formatIndex = 0;
    {
        std::lock_guard lock(state_->mutex);
        command = state_->ocrAppPath;
        language = state_->ocrLanguage;
        formatIndex = state_->ocrFormatIndex;
    }
    if (command.empty()) command = NSTask::findExecutable("tesseract");
    else if (!NSFileManager::isExecutableFileAtPath(command)) command.clear();

    if (jobs.empty()) {
        logFailure("OCR: no images");
    } else if (!checkSupportFormatbyOCRApp(saveFormat)) {
        logFailure("OCR: format \"" + saveFormat + "\" is not made by the OCR engine");
    } else if (std::any_of(jobs.begin(), jobs.end(), [](const KTROCRJob& job) { return !isImageFileForOCR(job.imagePath); })) {
        // The command would take any other file for a list of image paths.
        logFailure("OCR: an input is no JPEG, PNG, TIFF or BMP image file");
    } else if (command.empty()) {
        logFailure("OCR command not found (tesseract); no searchable file was made");
    } else {
        const bool pdf = saveFormat == "spdf";
        if (oneFile) {
            std::vector<std::string> images;
            for (const auto& job : jobs) images.push_back(job.imagePath);
            ok = runOCRCommand(command, language, images, jobs.front().outputPath, pdf);
        } else {
            ok = true;
            for (const auto& job : jobs)
                ok = runOCRCommand(command, language, {job.imagePath}, job.outputPath, pdf) && ok;
        }
    }
    PropertyList info = PropertyList::dictionary();
    info.setObjectForKey(PropertyList(static_cast<long long>(formatIndex)), "SelectFormat");
    NSNotificationCenter::defaultCenter().postNotificationName(KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr,
                                                               info);
    return ok;
}

void KTRImageUtility::UnDistributionNotificationCenter() {}
