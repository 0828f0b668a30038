/*
 * Makes, loads, measures, crops, resizes and saves image buffers, puts image files into PDFs and
 * runs the OCR command over pages. Saving has two steps that can also be called apart: the image
 * is written to a temporary file beside the target, then renamed. OCR refuses a batch with an
 * unusable input, runs one process a page, side by side for several, and joins the results when
 * one file is wanted. Functions that create a buffer hand it to the caller, who frees it with
 * deleteImageBuffer. Settings and hooks are shared behind one mutex, which is not held while a
 * hook or a process runs; the buffers have no lock.
 */
#include "KTRMorvaneUtility/KTRImageUtility.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <functional>
#include <atomic>

#include <unistd.h>

#include <opencv2/imgproc.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Log.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"
#include "KTRImageBuffer.h"
#include "KTRImageCodec.h"
#include "KTRImageFileWriter.h"
#include "KTRPdfJoiner.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRScannedImageBuilder.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "KTRPdfWriter.h"

// What the one shared object remembers; mutex guards the other members.
struct KTRImageUtility::State {
    mutable std::mutex mutex;
    std::string ocrMethod;
    std::string ocrAppPath;
    std::string ocrAppName;
    std::string ocrLanguage = "eng";
    std::string ocrFileFormat;
    // Goes out with the notification at the end of an OCR run. saveSupportFormatbyOCRApp sets it
    // to 0, 1 or 2, but the setter takes any number.
    int64_t ocrFormatIndex = 0;
    KTRImageUtility::OperationHook operationHook;
    KTRImageUtility::FileReadHook fileReadHook;
};

namespace {

// The text is passed as an argument and not as the format, so a percent sign in a path is printed
// as it is.
void logFailure(const std::string& what) {
    writeLog(__FILE__, __LINE__, "%s", what.c_str());
    NSLog("%@", what);
}

// Shared guard of the functions that need pixels: it turns down a null handle as well as a buffer
// that holds no image.
bool usable(const KTRImageBuffer* buffer) { return buffer && !buffer->pixels.empty(); }

// The sums of `rows` rows of 8-bit samples, sample by sample, into sums (count samples).
void addRows(const uint8_t* const* rows, int count, size_t samples, uint16_t* sums) {
    // 16 bits hold the sums of up to 257 rows (257 * 255 = 65535). The one caller adds at most 16
    // rows, which makes 4080.
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= samples; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + i));
        // Interleaving with zero widens 16 bytes to two sets of eight 16-bit values: low has
        // samples 0 to 7 and high 8 to 15. The two stores below therefore keep the samples in
        // order.
        __m128i low = _mm_unpacklo_epi8(first, zero), high = _mm_unpackhi_epi8(first, zero);
        for (int r = 1; r < count; ++r) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(next, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(next, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), high);
    }
#endif
    // Takes what is left after the last full 16 samples, or the whole row without SSE2: of 1000
    // samples the loop above does 992 and this one 8.
    for (; i < samples; ++i) {
        unsigned sum = 0;
        for (int r = 0; r < count; ++r) sum += rows[r][i];
        sums[i] = uint16_t(sum);
    }
}

// 8-bit pixels reduced by a whole factor of 3 to 16 each way (sides multiples of it), each
// sample the mean of its block rounded as cv::resize's INTER_AREA does: the same pixels, made
// without its per-sample offset tables.
cv::Mat reducedByWholeFactor(const cv::Mat& pixels, int factor) {
    const int channels = pixels.channels();
    const int width = pixels.cols / factor, height = pixels.rows / factor;
    cv::Mat reduced(height, width, pixels.type());
    const float scale = 1.f / float(factor * factor);
    // A table with the rounded mean of each possible block sum, so a sample costs one lookup. For
    // factor 3 the sums run from 0 to 9 * 255 = 2295, hence 2296 entries, and a sum of 1000 gives
    // 111.1, stored as 111.
    std::vector<uint8_t> mean(size_t(factor) * size_t(factor) * 255 + 1);
    for (size_t sum = 0; sum < mean.size(); ++sum) mean[sum] = cv::saturate_cast<uint8_t>(float(int(sum)) * scale);
    const size_t samples = size_t(pixels.cols) * size_t(channels);
    // Entries from one block to the next within a row of sums: factor 4 with 3 channels gives 12.
    const size_t block = size_t(factor) * size_t(channels);
    std::vector<uint16_t> sums(samples);
    std::vector<const uint8_t*> rows(static_cast<size_t>(factor));
    for (int y = 0; y < height; ++y) {
        // The source rows behind output row y: with factor 4, y = 2 takes rows 8 to 11. As height
        // is rows / factor, the last group ends inside the image.
        for (int r = 0; r < factor; ++r) rows[size_t(r)] = pixels.ptr<uint8_t>(y * factor + r);
        addRows(rows.data(), factor, samples, sums.data());
        uint8_t* out = reduced.ptr<uint8_t>(y);
        const uint16_t* in = sums.data();
        // Colour images get a loop of their own that adds up three channels in one pass; the
        // general loop below passes over the block once for each channel.
        if (channels == 3) {
            for (int x = 0; x < width; ++x, in += block, out += 3) {
                unsigned b = 0, g = 0, r = 0;
                // sums already holds the vertical part, so adding factor neighbours of the same
                // channel completes the block. For factor 3 the first channel of the first pixel
                // is in[0] + in[3] + in[6].
                for (int k = 0; k < factor; ++k) {
                    b += in[3 * k];
                    g += in[3 * k + 1];
                    r += in[3 * k + 2];
                }
                out[0] = mean[b];
                out[1] = mean[g];
                out[2] = mean[r];
            }
        } else {
            for (int x = 0; x < width; ++x, in += block)
                for (int c = 0; c < channels; ++c) {
                    unsigned sum = 0;
                    for (int k = 0; k < factor; ++k) sum += in[k * channels + c];
                    *out++ = mean[sum];
                }
        }
    }
    return reduced;
}

// pixels reduced to size by area averaging: first by the largest whole factor that divides
// both sides and leaves the image no smaller than size (the quick path: our own for 8-bit
// samples, OpenCV's otherwise), then the rest of the way; in one step when no such factor
// exists. For drawing and thumbnails.
cv::Mat reducedByArea(const cv::Mat& pixels, cv::Size size) {
    // Rounded down, so the first step cannot fall below size. From 3000 x 2000 to 700 x 500 both
    // sides allow 4, and 4 divides both, so the image goes to 750 x 500 first and then to 700 x
    // 500. A width of 3001 is divided by neither 4, 3 nor 2: factor ends at 1 and one resize does
    // it all. The max calls keep a zero size from dividing by zero.
    int factor = std::min(pixels.cols / std::max(1, size.width), pixels.rows / std::max(1, size.height));
    while (factor >= 2 && (pixels.cols % factor != 0 || pixels.rows % factor != 0)) --factor;
    cv::Mat reduced;
    if (factor >= 2) {
        cv::Mat step;
        // The limits are those of reducedByWholeFactor, which reads samples as single bytes.
        // Factor 2, factors above 16 and 16-bit samples go to OpenCV.
        if (factor >= 3 && factor <= 16 && pixels.depth() == CV_8U)
            step = reducedByWholeFactor(pixels, factor);
        else
            cv::resize(pixels, step, cv::Size(pixels.cols / factor, pixels.rows / factor), 0, 0, cv::INTER_AREA);
        // An exact fit, such as 3000 x 2000 to 750 x 500, needs no second pass.
        if (step.size() == size) return step;
        cv::resize(step, reduced, size, 0, 0, cv::INTER_AREA);
    } else {
        cv::resize(pixels, reduced, size, 0, 0, cv::INTER_AREA);
    }
    return reduced;
}

// Replaces the buffer behind the handle with new pixels (same resolution and kind).
void replacePixels(KTRImageBuffer*& buffer, cv::Mat pixels) {
    // cv::Mat counts references: the old pixels are freed here unless another cv::Mat still shares
    // them.
    buffer->pixels = std::move(pixels);
}

// One page for the PDF: a JPEG file as it is, anything else decoded.
bool addFileToPdf(KTRPdfWriter& writer, const std::string& path) {
    std::string reason;
    // A JPEG that fails the header check ends the page here; it is not tried again through the
    // decoder below.
    if (KTRImageCodec::isJpegFile(path)) {
        KTRImageCodec::JpegInfo info;
        if (!KTRImageCodec::inspectJpegFile(path, info, &reason)) {
            logFailure("PDF page " + path + ": " + reason);
            return false;
        }
        // A resolution of 0 means that the file gives none. 72 takes its place, as in the
        // functions that change the resolution.
        if (!writer.addJpegFilePage(path, info.width, info.height, info.resolution ? info.resolution : 72)) {
            logFailure("PDF page " + path + ": " + writer.reason());
            return false;
        }
        return true;
    }
    std::vector<uint8_t> bytes;
    // Decoding starts only when the whole file was read. Whichever step fails leaves its words in
    // reason and a null image.
    KTRImageBuffer* image = KTRImageCodec::readFile(path, bytes, &reason) ? KTRImageCodec::decode(bytes, &reason) : nullptr;
    if (!image) {
        logFailure("PDF page " + path + ": " + reason);
        return false;
    }
    cv::Mat pixels = image->pixels;
    // Dividing by 257 maps the 16-bit range exactly onto 8 bits: 65535 gives 255 and 32896 gives
    // 128.
    if (pixels.depth() != CV_8U) pixels.convertTo(pixels, CV_8U, 1.0 / 257.0);
    const bool ok = writer.addPixelsPage(pixels, image->resolution);
    delete image;
    if (!ok) logFailure("PDF page " + path + ": " + writer.reason());
    return ok;
}

}  // namespace

// Made on first use, which C++ guards against two threads arriving at once. It is not deleted, so
// it can still be called while static objects are being destroyed at exit.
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
    // Copied under the lock and called without it, so a hook may call back into this object
    // without blocking itself on the mutex.
    FileReadHook hook;
    {
        std::lock_guard lock(state_->mutex);
        hook = state_->fileReadHook;
    }
    // A path the hook turns down gives a new default buffer, while a failed read gives null. The
    // hook is asked before the path is checked, so it hears of an empty path too.
    if (hook && !hook(path)) return new KTRImageBuffer;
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
    // Assigning a cv::Mat would share its memory; clone gives the copy pixels of its own, so
    // changing one image does not show in the other.
    copy->pixels = buffer->pixels.clone();
    copy->resolution = buffer->resolution;
    copy->blackWhite = buffer->blackWhite;
    return copy;
}

void KTRImageUtility::deleteImageBuffer(KTRImageBuffer*& buffer) {
    // Deleting null does nothing, so a second call with the same handle is harmless. Only this
    // handle is cleared: other copies of the pointer must not be used afterwards.
    delete buffer;
    buffer = nullptr;
}

// ---- Saving ----

bool KTRImageUtility::saveImageBufferToPath(const KTRImageBuffer* buffer, const std::string& path) {
    // The target is not touched until the image is completely written. Either step removes the
    // temporary file when it fails, so nothing has to be cleaned up here.
    const std::string temporary = writeImageBufferBesidePath(buffer, path);
    return !temporary.empty() && moveWrittenFileOverPath(temporary, path);
}

std::string KTRImageUtility::writeImageBufferBesidePath(const KTRImageBuffer* buffer, const std::string& path,
                                                        std::string* reason) {
    // The end of each failure: plain words for the user go to reason, the detail to the log, and
    // the empty string it returns tells the caller that nothing was written.
    auto fail = [&](const std::string& plain, const std::string& detail) {
        if (reason) *reason = plain;
        logFailure("image not saved to " + path + ": " + detail);
        return std::string();
    };
    // The image and the format are checked before the temporary file is created, so a refused
    // request leaves nothing in the folder.
    if (!usable(buffer)) return fail("there is no image to write", "no image");
    const auto format = KTRImageCodec::formatForExtension(pathExtension(path));
    if (format == KTRImageCodec::Format::Unknown)
        return fail("the format is not supported", "unknown image format \"" + pathExtension(path) + "\"");
    int error = 0;
    int fd = -1;
    const std::string temporary = KTRImageFileWriter::createTemporaryBeside(path, &error, &fd);
    if (temporary.empty()) return fail(KTRImageFileWriter::plainReason(error), std::strerror(error));

    std::string detail;
    bool ok = false;
    // Cleared first, so a failure without a system error reads as 0 and gets the general sentence
    // of plainReason, not the words for some older error.
    errno = 0;
    if (format == KTRImageCodec::Format::PDF) {
        // A PDF gets the image as one JPEG page. The chain below stops at the first step that
        // fails.
        std::vector<uint8_t> jpeg;
        KTRPdfWriter writer;
        ok = KTRImageCodec::encode(*buffer, KTRImageCodec::Format::JPEG, jpeg, &detail) &&
             writer.addJpegPage(jpeg, uint64_t(buffer->pixels.cols), uint64_t(buffer->pixels.rows),
                                buffer->resolution) &&
             writer.writeIntoFile(fd);
        // Read at once, since the calls that follow may change errno.
        error = errno;
        // An empty detail means that encode did not complain, so the writer's words are taken.
        if (!ok && detail.empty()) detail = writer.reason();
        // A write error may come to light only here, and the file then counts as not written. If
        // something failed before, its number and words are kept. The other branch has no close
        // because writeToFile closes fd itself.
        if (::close(fd) != 0 && ok) {
            error = errno;
            ok = false;
            detail = std::strerror(error);
        }
    } else {
        // Straight into the temporary file, which is already beside the target.
        ok = KTRImageCodec::writeToFile(*buffer, format, fd, &detail);
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return fail(KTRImageFileWriter::plainReason(error), detail);
    }
    return temporary;
}

KTRFileWriteResult KTRImageUtility::moveWrittenFileToNewPath(const std::string& temporary, const std::string& path,
                                                             std::string* reason) {
    int error = 0;
    // NameTaken is no failure: nothing is logged and temporary is still there, so the caller can
    // try another name. After Failed the temporary file is already gone.
    switch (KTRImageFileWriter::moveIntoPlace(temporary, path, false, &error)) {
    case KTRImageFileWriter::Result::Done:
        return KTRFileWriteResult::Written;
    case KTRImageFileWriter::Result::NameTaken:
        return KTRFileWriteResult::NameTaken;
    case KTRImageFileWriter::Result::Failed:
        break;
    }
    if (reason) *reason = KTRImageFileWriter::plainReason(error);
    logFailure("file not written at " + path + ": " + std::strerror(error));
    return KTRFileWriteResult::Failed;
}

bool KTRImageUtility::moveWrittenFileOverPath(const std::string& temporary, const std::string& path,
                                              std::string* reason) {
    int error = 0;
    // When replacing, moveIntoPlace answers only Done or Failed, and it has removed the temporary
    // file on Failed.
    if (KTRImageFileWriter::moveIntoPlace(temporary, path, true, &error) == KTRImageFileWriter::Result::Done) return true;
    if (reason) *reason = KTRImageFileWriter::plainReason(error);
    logFailure("file not written at " + path + ": " + std::strerror(error));
    return false;
}

std::string KTRImageUtility::createEmptyFileBesidePath(const std::string& path, std::string* reason) {
    int error = 0;
    // Without a place for the descriptor the file is closed again. What remains is an empty file
    // that reserves the name for a caller who writes by name.
    const std::string temporary = KTRImageFileWriter::createTemporaryBeside(path, &error);
    if (temporary.empty()) {
        if (reason) *reason = KTRImageFileWriter::plainReason(error);
        logFailure("file not written beside " + path + ": " + std::strerror(error));
    }
    return temporary;
}

void KTRImageUtility::discardWrittenFile(const std::string& temporary) {
    // An empty name is what the writing functions return on failure, so their result can be passed
    // on without a check.
    if (!temporary.empty()) ::unlink(temporary.c_str());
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
    // Zero stands for an unknown resolution, so it does not overwrite a known one.
    if (buffer && resolution > 0) buffer->resolution = resolution;
}

int KTRImageUtility::getModeOfImageData(const KTRImageBuffer* buffer) const {
    // 0 means no image. Three channels make it colour, and the sample depth then picks the 8-bit
    // or 16-bit mode. blackWhite counts only for 8-bit images that are not colour, so a 16-bit
    // image with the flag set is still reported as gray.
    if (!usable(buffer)) return 0;
    const bool sixteen = buffer->pixels.depth() == CV_16U;
    if (buffer->pixels.channels() == 3) return sixteen ? KTRImageModeRGB16 : KTRImageModeRGB8;
    if (sixteen) return KTRImageModeGray16;
    return buffer->blackWhite ? KTRImageModeBlackWhite : KTRImageModeGray8;
}

int KTRImageUtility::getBitsPerSampleOfImageData(const KTRImageBuffer* buffer) const {
    if (!usable(buffer)) return 0;
    // Black-and-white images are kept as 8-bit samples too, so they answer 8 and not 1.
    return buffer->pixels.depth() == CV_16U ? 16 : 8;
}

int KTRImageUtility::getChannelsOfImageData(const KTRImageBuffer* buffer) const {
    return usable(buffer) ? buffer->pixels.channels() : 0;
}

KTRImagePixels KTRImageUtility::getPixelsOfImageData(const KTRImageBuffer* buffer) const {
    KTRImagePixels pixels;
    if (!usable(buffer)) return pixels;
    // A view and not a copy: data points into the buffer and holds only until its pixels are
    // replaced or the buffer is deleted.
    pixels.data = buffer->pixels.data;
    pixels.width = uint64_t(buffer->pixels.cols);
    pixels.height = uint64_t(buffer->pixels.rows);
    // Rows may be padded, so a reader must step by this value and not by width times the bytes of
    // a pixel.
    pixels.bytesPerRow = uint64_t(buffer->pixels.step[0]);
    pixels.channels = buffer->pixels.channels();
    pixels.bitsPerSample = getBitsPerSampleOfImageData(buffer);
    return pixels;
}

// ---- Changing size ----

bool KTRImageUtility::cropImageDataWithPixelCropRect(KTRImageBuffer*& buffer, const KTRPixelRect& rect) {
    if (!usable(buffer)) return false;
    const int64_t width = buffer->pixels.cols, height = buffer->pixels.rows;
    // Written as x > width - rect.width because x + rect.width could overflow with huge values.
    // The difference cannot, as rect.width is known to be positive by then.
    if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0 || rect.x > width - rect.width ||
        rect.y > height - rect.height)
        return false;
    // AppKit rectangle (origin bottom-left) to rows counted from the top.
    const int64_t top = height - rect.y - rect.height;
    // In an image 100 high, y = 10 with height 30 gives top = 60, so rows 60 to 89 are kept. The
    // clone matters: the cut-out alone is a view that would hold the whole old image in memory.
    replacePixels(buffer, buffer->pixels(cv::Rect(int(rect.x), int(top), int(rect.width), int(rect.height))).clone());
    return true;
}

bool KTRImageUtility::resizeImageDataToWidthAndHeight(KTRImageBuffer*& buffer, uint64_t width, uint64_t height) {
    // The size is checked before it is cast to int and multiplied below.
    if (!usable(buffer) || !ktr::imageSizeAllowed(width, height)) return false;
    if (width == uint64_t(buffer->pixels.cols) && height == uint64_t(buffer->pixels.rows)) return true;
    // Decided by the number of pixels, not by side: 2000 x 1000 to 1000 x 1500 goes from 2 to 1.5
    // million, so it counts as reducing although the height grows. Averaging then lets each source
    // pixel count, where linear interpolation would skip some.
    const bool reducing = width * height < uint64_t(buffer->pixels.cols) * uint64_t(buffer->pixels.rows);
    cv::Mat resized;
    try {
        cv::resize(buffer->pixels, resized, cv::Size(int(width), int(height)), 0, 0,
                   reducing ? cv::INTER_AREA : cv::INTER_LINEAR);
    } catch (const cv::Exception&) {
        return false;
    }
    // Resizing leaves grays along the edges. This brings the samples back to two values: 127
    // becomes 0 and 128 becomes 255.
    if (buffer->blackWhite) cv::threshold(resized, resized, 127, 255, cv::THRESH_BINARY);
    replacePixels(buffer, std::move(resized));
    return true;
}

bool KTRImageUtility::resizeScanDataToDPI(KTRImageBuffer*& buffer, uint64_t dpi) {
    if (!usable(buffer) || dpi == 0) return false;
    // An image without a resolution is taken as 72 dots per inch.
    const uint64_t from = buffer->resolution ? buffer->resolution : 72;
    if (dpi == from) return true;
    const double scale = double(dpi) / double(from);
    // 2480 pixels going from 300 to 150 become 1240. The lower limit of 1 keeps a thin image from
    // vanishing: one pixel going from 600 to 100 would round to 0.
    const auto width = uint64_t(std::max(1.0, std::round(buffer->pixels.cols * scale)));
    const auto height = uint64_t(std::max(1.0, std::round(buffer->pixels.rows * scale)));
    if (!resizeImageDataToWidthAndHeight(buffer, width, height)) return false;
    // Set only after the resize worked, so after a failure pixels and resolution still fit each
    // other.
    buffer->resolution = dpi;
    return true;
}

KTRImageBuffer* KTRImageUtility::createResizeImageFromScanDataToDPI(const KTRImageBuffer* buffer, uint64_t dpi) {
    if (!usable(buffer) || dpi == 0) return nullptr;
    const uint64_t from = buffer->resolution ? buffer->resolution : 72;
    // Even with nothing to do the caller gets a buffer of its own, which it has to free.
    if (dpi == from) return copyImageBuffer(buffer);
    // Resampled straight from the source's pixels: no full-size copy is made first.
    auto* resized = new KTRImageBuffer;
    resized->pixels = buffer->pixels;   // shared until the resize gives it pixels of its own
    resized->resolution = buffer->resolution;
    resized->blackWhite = buffer->blackWhite;
    const double scale = double(dpi) / double(from);
    const int width = int(std::max(1.0, std::round(buffer->pixels.cols * scale)));
    const int height = int(std::max(1.0, std::round(buffer->pixels.rows * scale)));
    // resizeScanDataToDPI would resize in one step without the whole-factor shortcut. Enlargements
    // go on to it below, as do sizes outside the limits, which its own check turns down.
    if (scale < 1 && ktr::imageSizeAllowed(uint64_t(width), uint64_t(height))) {
        // A reduction (the thumbnails): by area, the quick way.
        try {
            resized->pixels = reducedByArea(buffer->pixels, cv::Size(width, height));
        } catch (const cv::Exception&) {
            // No caller has this buffer yet, so it has to be freed here.
            deleteImageBuffer(resized);
            return nullptr;
        }
        // reducedByArea returned new pixels, so thresholding in place does not reach the source
        // image.
        if (resized->blackWhite) cv::threshold(resized->pixels, resized->pixels, 127, 255, cv::THRESH_BINARY);
        resized->resolution = dpi;
        return resized;
    }
    if (!resizeScanDataToDPI(resized, dpi)) {
        deleteImageBuffer(resized);
        return nullptr;
    }
    // When rounding leaves the size as it was, the resize returns early and the pixels are still
    // shared. 10 pixels going from 100 to 101 give 10.1, rounded to 10. Without the clone a later
    // change to the result would alter the source.
    if (resized->pixels.data == buffer->pixels.data) resized->pixels = buffer->pixels.clone();   // same size
    return resized;
}

KTRImageBuffer* KTRImageUtility::createDisplayImageFromImageData(const KTRImageBuffer* buffer, uint64_t maxWidth,
                                                                 uint64_t maxHeight) {
    if (!usable(buffer)) return nullptr;
    const double width = buffer->pixels.cols, height = buffer->pixels.rows;
    // Starts at 1, so a small image is not enlarged, and a limit of 0 means no limit. 4000 x 3000
    // within 1000 x 1000 gives the smaller of 0.25 and 0.33, so 1000 x 750.
    double scale = 1.0;
    if (maxWidth > 0) scale = std::min(scale, double(maxWidth) / width);
    if (maxHeight > 0) scale = std::min(scale, double(maxHeight) / height);
    cv::Mat pixels = buffer->pixels;
    // The new sample type gives pixels memory of its own, so buffer keeps its 16-bit samples.
    if (pixels.depth() != CV_8U) pixels.convertTo(pixels, CV_8U, 1.0 / 257.0);
    auto* display = new KTRImageBuffer;
    display->resolution = buffer->resolution;
    display->blackWhite = buffer->blackWhite;
    if (scale < 1.0) {
        const int w = std::max(1, int(std::lround(width * scale)));
        const int h = std::max(1, int(std::lround(height * scale)));
        display->pixels = reducedByArea(pixels, cv::Size(w, h));
        // The resolution shrinks with the pixels, so the image keeps its physical size: 300 at a
        // scale of 0.25 becomes 75. It stays at least 1, as 0 would mean unknown.
        display->resolution = std::max<uint64_t>(1, uint64_t(std::llround(double(buffer->resolution) * scale)));
    } else {
        // A converted image already has its own memory; only pixels still shared with the source
        // have to be cloned.
        display->pixels = pixels.data == buffer->pixels.data ? pixels.clone() : pixels;
    }
    return display;
}

// ---- PDF ----

namespace {

// The pages of a multi-page PDF, in order, into writer.
bool addPdfPages(KTRPdfWriter& writer, const std::vector<std::string>& imagePaths, const std::string& pdfPath) {
    if (imagePaths.empty() || pdfPath.empty()) {
        logFailure("PDF not made at " + pdfPath + ": no pages");
        return false;
    }
    // All pages or none: the first one that cannot be added ends the PDF. The exact cause was
    // logged by addFileToPdf.
    for (const auto& path : imagePaths) {
        if (!addFileToPdf(writer, path)) {
            logFailure("PDF not made at " + pdfPath);
            return false;
        }
    }
    return true;
}

}  // namespace

bool KTRImageUtility::convertMultiImageToPdfToPath(const std::vector<std::string>& imagePaths,
                                                   const std::string& pdfPath) {
    KTRPdfWriter writer;
    // The pages are gathered before the writer is told pdfPath, so an unreadable page leaves an
    // older PDF there untouched.
    if (!addPdfPages(writer, imagePaths, pdfPath)) return false;
    if (!writer.saveToPath(pdfPath)) {
        logFailure("PDF not made at " + pdfPath + ": " + writer.reason());
        return false;
    }
    return true;
}

std::string KTRImageUtility::convertMultiImageToPdfBesidePath(const std::vector<std::string>& imagePaths,
                                                              const std::string& pdfPath, std::string* reason) {
    KTRPdfWriter writer;
    if (!addPdfPages(writer, imagePaths, pdfPath)) {
        // The user gets this general sentence; which page failed, and why, is in the log.
        if (reason) *reason = "its pages could not be read";
        return "";
    }
    int error = 0;
    int fd = -1;
    const std::string temporary = KTRImageFileWriter::createTemporaryBeside(pdfPath, &error, &fd);
    if (!temporary.empty()) {
        // The same handling of errno and close as in writeImageBufferBesidePath: a failure without
        // a system error reads as 0, and an error that only close reports still counts.
        errno = 0;
        bool ok = writer.writeIntoFile(fd);
        error = errno;
        if (::close(fd) != 0 && ok) {
            error = errno;
            ok = false;
        }
        if (ok) return temporary;
        ::unlink(temporary.c_str());
    }
    if (reason) *reason = KTRImageFileWriter::plainReason(error);
    // An empty name means that the file could not even be created; the writer has not run then, so
    // the system error is the cause to log.
    logFailure("PDF not made at " + pdfPath + ": " + (temporary.empty() ? std::strerror(error) : writer.reason()));
    return "";
}

// ---- OCR ----

std::string KTRImageUtility::ocrExecuteMethod() const {
    // The OCR settings are copied in and out under the lock, so a caller holds its own string
    // while another thread sets a new one. Two getter calls may see different moments;
    // runOCRJobsFormatIsOCR2One takes what it needs under one lock.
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
    // These are the short names, not the display names that saveSupportFormatbyOCRApp takes. Case
    // counts: "TXT" is refused.
    return saveFormat == "spdf" || saveFormat == "txt" || saveFormat == "rtf";
}

int64_t KTRImageUtility::saveSupportFormatbyOCRApp(const std::string& formatName) {
    // The outputs of the engine this system runs, in the order of its file formats.
    static const struct { const char* name; const char* format; } outputs[] = {
        {"Searchable PDF", "spdf"}, {"TXT", "txt"}, {"RTF", "rtf"}};
    // Held over the search and both assignments, so the format and its index change in one step.
    std::lock_guard lock(state_->mutex);
    // The table fits this method only. -1, here or for an unknown name, leaves the stored choice
    // as it was.
    if (state_->ocrMethod != KTROCRMethodTesseract) return -1;
    for (int64_t index = 0; index < static_cast<int64_t>(std::size(outputs)); ++index) {
        if (formatName != outputs[index].name) continue;
        // "TXT" stores "txt" with index 1 and returns 1.
        state_->ocrFileFormat = outputs[index].format;
        state_->ocrFormatIndex = index;
        return index;
    }
    return -1;
}

namespace {

// The command itself makes PDF and Text; RTF is built here from its text by rtfFromText.
enum class OCROutput { PDF, Text, RTF };

// True for an existing image file of a format the engine reads (checked by its first bytes) whose
// path can stand in the engine's list file.
bool isImageFileForOCR(const std::string& path) {
    // The list file has one path a line, so a line break inside a path would turn it into two
    // entries.
    if (path.empty() || path.find('\n') != std::string::npos || path.find('\r') != std::string::npos) return false;
    const int fd = NSFileManager::openRegularFileForReading(path);
    if (fd < 0) return false;
    unsigned char head[8] = {};
    // A failed read gives -1, raised to 0 so that each length test below turns it down.
    const ssize_t n = std::max<ssize_t>(::pread(fd, head, sizeof head, 0), 0);
    ::close(fd);
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
    if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return true;
    // TIFF files come in two byte orders, with the number 42 ('*') written as 2A 00 or 00 2A.
    // memcmp compares the zero byte as well, where a string comparison would stop at it.
    if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) return true;
    return n >= 2 && head[0] == 'B' && head[1] == 'M';
}

// The next code point of UTF-8 text at i (advancing i); U+FFFD for a malformed sequence.
uint32_t nextCodePoint(const std::string& text, size_t& i) {
    // char may be signed; without the cast a byte such as 0xE2 would be negative and fail the
    // comparisons below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    // How many bytes must follow the lead byte. -1 marks bytes from 0x80 to 0xC1, which cannot
    // start a character.
    int more = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three bytes
    // to follow. For C3 A9 that leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    uint32_t code = lead & (0x3F >> more);
    for (; more > 0; --more) {
        // The byte that breaks a sequence is not skipped but read next as a start of its own: C3
        // followed by "A" gives U+FFFD and then "A".
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        code = (code << 6) | (byte(i++) & 0x3F);
    }
    return code;
}

// Recognised text as a rich-text document: one paragraph a line, a page break between pages
// (the engine's form feed), everything outside ASCII as Unicode escapes.
std::string rtfFromText(const std::string& text) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0\\fs24\n";
    auto unicode = [&rtf](uint32_t code) {
        rtf += "\\u" + std::to_string(static_cast<int16_t>(code)) + "?";
    };
    for (size_t i = 0; i < text.size();) {
        const uint32_t code = nextCodePoint(text, i);
        switch (code) {
        // Backslash and braces are RTF's own syntax and need a backslash in front.
        case '\\': rtf += "\\\\"; break;
        case '{': rtf += "\\{"; break;
        case '}': rtf += "\\}"; break;
        case '\n': rtf += "\\par\n"; break;
        // The space, like the line breaks after \par and \page, ends the control word; otherwise a
        // letter that follows would be read as part of its name.
        case '\t': rtf += "\\tab "; break;
        case '\f': rtf += "\\page\n"; break;
        default:
            if (code < 0x20 || code == 0x7F) break;   // other control characters are dropped
            if (code < 0x80) rtf += char(code);
            else if (code < 0x10000) unicode(code);
            else {                                    // as a UTF-16 surrogate pair
                // U+1F600 leaves v = 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower
                // ten, 0x200, give 0xDE00.
                const uint32_t v = code - 0x10000;
                unicode(0xD800 + (v >> 10));
                unicode(0xDC00 + (v & 0x3FF));
            }
        }
    }
    return rtf + "}\n";
}

// Runs the OCR command once: inputs (one image, or a list file of images) to one output file.
bool runOCRCommand(const std::string& command, const std::string& language, const std::vector<std::string>& images,
                   const std::string& outputPath, OCROutput output, std::string* reason, bool oneThread = false) {
    std::string detail;
    // An empty file that reserves a unique name. The command adds .pdf or .txt to it, and the list
    // and the messages get their names from it as well. Lying beside outputPath, the result can be
    // renamed into place, and no half-made output shows up there.
    const std::string outputBase = KTRImageCodec::makeTemporaryFileBeside(outputPath, &detail);
    if (outputBase.empty()) {
        if (reason) *reason = KTRImageFileWriter::plainReason(errno);
        logFailure("OCR output not written: " + detail);
        return false;
    }
    // images must hold at least one path.
    std::string input = images.front();
    std::string listFile;
    if (images.size() > 1) {
        listFile = outputBase + ".list";
        std::string list;
        for (const auto& image : images) list += image + "\n";
        if (!NSFileManager::createFileAtPath(listFile, list, false)) {
            // This return skips the clean-up at the end of the function, so the reserved file is
            // removed here.
            NSFileManager::removeItemAtPath(outputBase);
            if (reason) *reason = "its image list could not be written";
            logFailure("OCR image list not written beside " + outputPath);
            return false;
        }
        input = listFile;
    }
    const bool pdf = output == OCROutput::PDF;
    const std::string made = outputBase + (pdf ? ".pdf" : ".txt");
    NSTask task;
    task.setLaunchPath(command);
    // The command expects this order: input, output name without extension, options, and last the
    // kind of output, as in "page.png base -l eng pdf".
    std::vector<std::string> arguments{input, outputBase};
    if (!language.empty()) {
        arguments.push_back("-l");
        arguments.push_back(language);
    }
    arguments.push_back(pdf ? "pdf" : "txt");
    task.setArguments(arguments);
    const std::string errors = outputBase + ".err";
    // Both streams go to a file and not to a pipe, so the command cannot stall on output that
    // nobody reads while it runs.
    task.setStandardOutputPath(errors);
    task.setStandardErrorPath(errors);
    // Pages recognised side by side each take one core.
    if (oneThread) task.setEnvironmentVariable("OMP_THREAD_LIMIT", "1");
    std::string error;
    bool ok = task.launch(&error);
    if (ok) {
        task.waitUntilExit();
        // A status of 0 is not enough; the output must be there too. made is tested and not
        // outputBase, which exists in any case.
        ok = task.terminationStatus() == 0 && NSFileManager::fileExistsAtPath(made);
        if (!ok) {
            std::string said = NSFileManager::contentsAtPath(errors).value_or("");
            // Keeps a talkative command from flooding the log.
            if (said.size() > 2000) said.resize(2000);
            if (reason) *reason = "the OCR command failed";
            logFailure("OCR failed for " + outputPath + " (status " + std::to_string(task.terminationStatus()) +
                       "): " + said);
        }
    } else {
        if (reason) *reason = "the OCR command did not start";
        logFailure("OCR command did not start: " + error);
    }
    // The file to be renamed at the end: the command's own output, or outputBase when rich text is
    // written there.
    std::string finished = made;
    if (ok && output == OCROutput::RTF) {
        // The engine gives plain text; the rich text goes into the temporary file beside the target.
        const std::optional<std::string> text = NSFileManager::contentsAtPath(made);
        const std::string rtf = rtfFromText(text.value_or(""));
        int writeError = 0;
        // If the text could not be read, writeError stays 0 and the user gets the general
        // sentence.
        ok = text.has_value() && KTRImageFileWriter::writeBytes(outputBase, rtf.data(), rtf.size(), &writeError);
        if (!ok) {
            if (reason) *reason = KTRImageFileWriter::plainReason(writeError);
            logFailure("OCR text not written as rich text for " + outputPath);
        }
        finished = outputBase;
    }
    if (ok) {
        ok = KTRImageCodec::moveTemporaryFileOver(finished, outputPath, &detail);
        if (!ok) {
            if (reason) *reason = KTRImageFileWriter::plainReason(errno);
            logFailure("OCR output not written: " + detail);
        }
    }
    // Reached after success and failure alike. A file that was renamed is no longer found under
    // its temporary name, so the finished output is not touched.
    NSFileManager::removeItemAtPath(made);
    NSFileManager::removeItemAtPath(errors);
    NSFileManager::removeItemAtPath(outputBase);
    if (!listFile.empty()) NSFileManager::removeItemAtPath(listFile);
    return ok;
}

// Runs work(i) for i < count on at most as many workers as there are cores (at most count),
// and returns when every run has ended.
void forEachInParallel(size_t count, const std::function<void(size_t)>& work) {
    // hardware_concurrency may answer 0 when it does not know; there is still one worker then. 3
    // pages on 8 cores get 3 workers.
    const size_t workers = std::max<size_t>(1, std::min<size_t>(count, std::thread::hardware_concurrency()));
    // Each index goes to exactly one worker, the next one free, so a slow page does not hold up
    // the others. The order in which runs end is open, and work must bear being called from
    // several threads at once.
    std::atomic<size_t> next{0};
    DispatchGroup group;
    for (size_t w = 0; w < workers; ++w) {
        // Capturing by reference holds because wait below does not return before the workers are
        // done with these locals.
        group.async(DispatchQueue::global(), [&] {
            for (size_t i; (i = next++) < count;) work(i);
        });
    }
    group.wait();
}

// One output from the pages, each recognised on its own side by side and then joined in their
// order: the page PDFs as they are, the page texts one after the other (each page ends with the
// engine's page break). "" (*reason) on failure, else the file written beside outputPath.
bool recogniseIntoOneFile(const std::string& command, const std::string& language, const std::vector<KTROCRJob>& jobs,
                          OCROutput output, std::string* reason) {
    // The joined file goes to the first job's path; the output paths of the other jobs are not
    // used. jobs must not be empty.
    const std::string& outputPath = jobs.front().outputPath;
    // Rich-text pages are recognised as plain text and converted once after joining, because whole
    // RTF documents cannot simply be put end to end.
    const OCROutput pageOutput = output == OCROutput::PDF ? OCROutput::PDF : OCROutput::Text;
    std::vector<std::string> pages(jobs.size());
    // char and not bool: std::vector<bool> packs several flags into one byte, and workers setting
    // neighbours at the same time would spoil each other's. With whole elements each worker writes
    // only its own index and needs no lock.
    std::vector<char> made(jobs.size(), 0);
    std::mutex reasonMutex;
    std::string firstReason;
    forEachInParallel(jobs.size(), [&](size_t i) {
        std::string why;
        int error = 0;
        // Reserves a name for the finished page; runOCRCommand works under names of its own and
        // then renames its output over this file.
        const std::string page = KTRImageFileWriter::createTemporaryBeside(outputPath, &error);
        if (page.empty()) {
            why = KTRImageFileWriter::plainReason(error);
        } else if (runOCRCommand(command, language, {jobs[i].imagePath}, page, pageOutput, &why, true)) {
            pages[i] = page;
            made[i] = 1;
            return;
        } else {
            ::unlink(page.c_str());
        }
        std::lock_guard lock(reasonMutex);
        // The first failure to arrive, which need not be that of the lowest page.
        if (firstReason.empty()) firstReason = why;
    });
    auto removePages = [&pages] {
        for (const auto& page : pages)
            if (!page.empty()) ::unlink(page.c_str());
    };
    // One missing page fails the whole document, so no output with a gap is made. The pages that
    // did succeed are removed.
    if (std::find(made.begin(), made.end(), 0) != made.end()) {
        removePages();
        if (reason) *reason = firstReason.empty() ? "the OCR command failed" : firstReason;
        return false;
    }

    std::string detail;
    const std::string joinedBase = KTRImageCodec::makeTemporaryFileBeside(outputPath, &detail);
    bool ok = !joinedBase.empty();
    std::string joined = joinedBase;
    if (!ok) {
        if (reason) *reason = KTRImageFileWriter::plainReason(errno);
    } else if (output == OCROutput::PDF) {
        // The engine's page PDFs are joined as they are; one of another form goes to pdfunite.
        joined = joinedBase + ".pdf";
        std::string why;
        // pages follows the order of the jobs whatever order they finished in, as each worker
        // stored its name at its own index.
        ok = KTRPdfJoiner::joinFiles(pages, joined, &why);
        if (!ok && !NSTask::findExecutable("pdfunite").empty()) {
            // Whatever the first attempt left must go, so that the test below finds only a file
            // made by pdfunite.
            NSFileManager::removeItemAtPath(joined);
            std::vector<std::string> arguments = pages;
            // pdfunite takes the inputs first and the output as its last argument.
            arguments.push_back(joined);
            std::string said;
            ok = NSTask::runAndWait(NSTask::findExecutable("pdfunite"), arguments, &said) == 0 &&
                 NSFileManager::fileExistsAtPath(joined);
            why += "; pdfunite: " + said;
        }
        if (!ok) {
            if (reason) *reason = "its pages could not be joined";
            logFailure("OCR pages not joined into " + outputPath + ": " + why);
        }
    } else {
        std::string text;
        for (const auto& page : pages) text += NSFileManager::contentsAtPath(page).value_or("");
        // The form feeds that end the pages become RTF page breaks here.
        if (output == OCROutput::RTF) text = rtfFromText(text);
        int error = 0;
        // writeBytes opens an existing file and does not create one. Here joined is still
        // joinedBase, which was made above.
        ok = KTRImageFileWriter::writeBytes(joined, text.data(), text.size(), &error);
        if (!ok && reason) *reason = KTRImageFileWriter::plainReason(error);
    }
    if (ok) {
        ok = KTRImageCodec::moveTemporaryFileOver(joined, outputPath, &detail);
        if (!ok && reason) *reason = KTRImageFileWriter::plainReason(errno);
    }
    if (!ok) logFailure("OCR output not written at " + outputPath + (detail.empty() ? "" : ": " + detail));
    // The clean-up runs after success and failure. For a PDF the reserved joinedBase remains
    // besides the .pdf file; a result already renamed is not found under its old name.
    removePages();
    if (!joinedBase.empty()) ::unlink(joinedBase.c_str());
    if (joined != joinedBase) ::unlink(joined.c_str());
    return ok;
}

}  // namespace

bool KTRImageUtility::runOCRJobsFormatIsOCR2One(const std::vector<KTROCRJob>& jobs, const std::string& saveFormat,
                                                bool oneFile, std::string* reason) {
    bool ok = false;
    std::string command, language;
    int64_t formatIndex = 0;
    {
        // Taken together once, so a setting changed during the run does not affect it. The lock
        // ends with this block, before the OCR processes start.
        std::lock_guard lock(state_->mutex);
        command = state_->ocrAppPath;
        language = state_->ocrLanguage;
        formatIndex = state_->ocrFormatIndex;
    }
    // With no path set, tesseract is looked up. A path that was set but cannot be executed is not
    // replaced by that search: it is cleared and refused below.
    if (command.empty()) command = NSTask::findExecutable("tesseract");
    else if (!NSFileManager::isExecutableFileAtPath(command)) command.clear();

    auto refuse = [reason](const std::string& plain, const std::string& detail) {
        if (reason) *reason = plain;
        logFailure(detail);
    };
    // The order of these checks decides which reason the user reads. The empty list has to be
    // caught here, since the branches that run the command take the first job without asking. A
    // single unusable image refuses the whole batch before any process starts.
    if (jobs.empty()) {
        refuse("there was no image to recognise", "OCR: no images");
    } else if (!checkSupportFormatbyOCRApp(saveFormat)) {
        refuse("the OCR command does not make this format", "OCR: format \"" + saveFormat + "\" is not made by the OCR engine");
    } else if (std::any_of(jobs.begin(), jobs.end(), [](const KTROCRJob& job) { return !isImageFileForOCR(job.imagePath); })) {
        // The command would take any other file for a list of image paths.
        refuse("an image for the OCR command was missing", "OCR: an input is no JPEG, PNG, TIFF or BMP image file");
    } else if (command.empty()) {
        refuse("the OCR command (tesseract) is not installed", "OCR command not found (tesseract); no searchable file was made");
    } else {
        // The format check above lets only three names through, so what is left for Text is "txt".
        const OCROutput output = saveFormat == "spdf" ? OCROutput::PDF : saveFormat == "rtf" ? OCROutput::RTF : OCROutput::Text;
        // With one job oneFile makes no difference.
        if (jobs.size() == 1) {
            // One page alone keeps the engine's own threads.
            ok = runOCRCommand(command, language, {jobs.front().imagePath}, jobs.front().outputPath, output, reason);
        } else if (oneFile) {
            ok = recogniseIntoOneFile(command, language, jobs, output, reason);
        } else {
            // Every page its own engine process, one core each, as many at once as there are cores.
            std::vector<char> made(jobs.size(), 0);
            // One slot a page, so the workers need no lock for their reasons.
            std::vector<std::string> reasons(jobs.size());
            forEachInParallel(jobs.size(), [&](size_t i) {
                made[i] = runOCRCommand(command, language, {jobs[i].imagePath}, jobs[i].outputPath, output, &reasons[i], true);
            });
            // A single failed page makes the result false; outputs of the pages that worked stay
            // where they are.
            ok = std::find(made.begin(), made.end(), 0) == made.end();
            // Gives the reason of the lowest failed page, whichever failed first in time.
            for (size_t i = 0; !ok && i < jobs.size(); ++i) {
                if (made[i]) continue;
                if (reason) *reason = reasons[i];
                break;
            }
        }
    }
    // Posted after refusals and failures as well as after success. It carries the format index
    // read at the start and says nothing of the outcome, which only the return value tells.
    PropertyList info = PropertyList::dictionary();
    info.setObjectForKey(PropertyList(static_cast<long long>(formatIndex)), "SelectFormat");
    NSNotificationCenter::defaultCenter().postNotificationName(KTRImageUtilityDidSaveSupportFormatbyOCRApp, nullptr,
                                                               info);
    return ok;
}

void KTRImageUtility::UnDistributionNotificationCenter() {}

// ---- Test automation ----

void KTRImageUtility::setOperationHookForTesting(OperationHook hook) {
    std::lock_guard lock(state_->mutex);
    // An empty hook switches listening off again.
    state_->operationHook = std::move(hook);
}

void KTRImageUtility::setFileReadHookForTesting(FileReadHook hook) {
    std::lock_guard lock(state_->mutex);
    // With an empty hook createImageBufferAtPath reads files without asking.
    state_->fileReadHook = std::move(hook);
}

std::optional<int> KTRImageUtility::operationHookHears(const std::string& operation, const std::string& argument) const {
    OperationHook hook;
    {
        std::lock_guard lock(state_->mutex);
        hook = state_->operationHook;
    }
    // Called outside the lock, like the read hook. No value means that no hook is set, which a
    // caller can tell from a hook that answered 0.
    if (!hook) return std::nullopt;
    return hook(operation, argument);
}
