/*
 * Builds a PDF in memory with one image per page and saves it through a file descriptor. The three
 * public add methods load an image in their own way and hand it to addPage, which sizes the page
 * and draws the image over all of it. Library errors arrive through ktrPdfErrorHandler and stay in
 * error_; after the first one, adding and saving are refused. saveToPath writes a temporary file
 * by way of writeIntoFile and moves it over the target only when writing and closing have
 * succeeded.
 */
#include "KTRPdfWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_streams.h>
#include <opencv2/imgproc.hpp>

#include "KTRImageCodec.h"
#include "KTRImageFileWriter.h"

// Returns to the library instead of jumping out, so the failing call comes back normally and
// callers must look at error_. Later errors are often consequences of the first, which is why only
// that one is kept.
void ktrPdfErrorHandler(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
    auto* writer = static_cast<KTRPdfWriter*>(data);
    if (writer->error_ == 0) {
        writer->error_ = error;
        writer->detail_ = detail;
    }
}

namespace {
HPDF_Doc doc(void* p) { return static_cast<HPDF_Doc>(p); }
}

KTRPdfWriter::KTRPdfWriter() {
    // The library holds this pointer for its error handler, so the writer must stay at one address
    // while the document lives.
    document_ = HPDF_New(reinterpret_cast<HPDF_Error_Handler>(ktrPdfErrorHandler), this);
    if (!document_) {
        reason_ = "the PDF library could not start";
        return;
    }
    HPDF_SetCompressionMode(doc(document_), HPDF_COMP_ALL);
}

KTRPdfWriter::~KTRPdfWriter() {
    if (document_) HPDF_Free(doc(document_));
}

// Keeps the first reason, so a constructor failure is not hidden by a later "not usable". It
// returns false so that callers can fail in one statement.
bool KTRPdfWriter::failed(const std::string& what) {
    char code[64];
    std::snprintf(code, sizeof code, " (PDF error 0x%04lX, %lu)", error_, detail_);
    if (reason_.empty()) reason_ = what + (error_ ? std::string(code) : std::string());
    return false;
}

bool KTRPdfWriter::addPage(void* image, uint64_t width, uint64_t height, uint64_t dpi) {
    // A loader that failed hands over a null image, so the loaders' results are checked here and
    // not in the callers.
    if (!image || error_) return failed("the page image could not be embedded");
    // The page is the image's size at its resolution, kept within the sizes PDF allows.
    double pageWidth = double(width) * 72.0 / double(dpi ? dpi : 72);
    // PDF sizes are in points, 72 to the inch: 2480 x 3508 pixels at 300 dpi give 595.2 x 841.92.
    // A dpi of 0 counts as 72, one point per pixel.
    double pageHeight = double(height) * 72.0 / double(dpi ? dpi : 72);
    const double largest = std::max(pageWidth, pageHeight);
    if (largest > HPDF_MAX_PAGE_SIZE) {
        // Both sides shrink by the same factor, which keeps the proportions. The minimum below
        // works on each side alone, so a very thin image is stretched.
        pageWidth *= HPDF_MAX_PAGE_SIZE / largest;
        pageHeight *= HPDF_MAX_PAGE_SIZE / largest;
    }
    pageWidth = std::max<double>(pageWidth, HPDF_MIN_PAGE_SIZE);
    pageHeight = std::max<double>(pageHeight, HPDF_MIN_PAGE_SIZE);
    HPDF_Page page = HPDF_AddPage(doc(document_));
    if (!page) return failed("a page could not be added");
    HPDF_Page_SetWidth(page, HPDF_REAL(pageWidth));
    HPDF_Page_SetHeight(page, HPDF_REAL(pageHeight));
    HPDF_Page_DrawImage(page, static_cast<HPDF_Image>(image), 0, 0, HPDF_REAL(pageWidth), HPDF_REAL(pageHeight));
    // The results of the calls above are not checked one by one; the handler has recorded any
    // error by now. pages_ therefore counts only pages drawn without one.
    if (error_) return failed("the page could not be drawn");
    ++pages_;
    return true;
}

bool KTRPdfWriter::addJpegPage(const std::vector<uint8_t>& jpeg, uint64_t width, uint64_t height, uint64_t dpi) {
    if (!document_ || error_) return failed("the PDF is not usable");
    HPDF_Image image = HPDF_LoadJpegImageFromMem(doc(document_), jpeg.data(), HPDF_UINT(jpeg.size()));
    return addPage(image, width, height, dpi);
}

bool KTRPdfWriter::addJpegFilePage(const std::string& path, uint64_t width, uint64_t height, uint64_t dpi) {
    if (!document_ || error_) return failed("the PDF is not usable");
    HPDF_Image image = HPDF_LoadJpegImageFromFile(doc(document_), path.c_str());
    return addPage(image, width, height, dpi);
}

bool KTRPdfWriter::addPixelsPage(const cv::Mat& pixels, uint64_t dpi) {
    if (!document_ || error_) return failed("the PDF is not usable");
    cv::Mat rgb;
    if (pixels.channels() == 3) {
        cv::cvtColor(pixels, rgb, cv::COLOR_BGR2RGB);
    } else {
        // The library gets no row stride and reads the rows back to back, so a view into a larger
        // image must first be copied into one block.
        rgb = pixels.isContinuous() ? pixels : pixels.clone();
    }
    HPDF_Image image = HPDF_LoadRawImageFromMem(doc(document_), rgb.data, HPDF_UINT(rgb.cols), HPDF_UINT(rgb.rows),
                                                rgb.channels() == 3 ? HPDF_CS_DEVICE_RGB : HPDF_CS_DEVICE_GRAY, 8);
    return addPage(image, uint64_t(rgb.cols), uint64_t(rgb.rows), dpi);
}

namespace {

// The document's bytes into a file descriptor, in pieces of 1 MB, keeping the first error.
struct DescriptorSink {
    int fd;
    int error = 0;
    std::vector<HPDF_BYTE> pending;

    bool writeOut(const HPDF_BYTE* data, size_t size) {
        while (size > 0 && error == 0) {
            // The cap keeps a single request below the 2 GB at which some systems refuse or
            // shorten writes. A partial write moves data on, and an interrupted one is repeated
            // with the same bytes.
            const ssize_t n = ::write(fd, data, std::min<size_t>(size, size_t(1) << 30));
            if (n < 0) {
                if (errno != EINTR) error = errno;
                continue;
            }
            data += n;
            size -= size_t(n);
        }
        return error == 0;
    }
    bool flush() {
        const bool ok = writeOut(pending.data(), pending.size());
        pending.clear();
        return ok;
    }
};

constexpr size_t kSinkPiece = size_t(1) << 20;

HPDF_STATUS writeToSink(HPDF_Stream stream, const HPDF_BYTE* data, HPDF_UINT size) {
    auto* sink = static_cast<DescriptorSink*>(stream->attr);
    // Flushing first keeps the bytes in order, also when a large piece then bypasses the buffer.
    // With 1,040,000 bytes pending, another 16,000 would pass 1,048,576, so the pending ones go
    // out and the new ones start the next piece.
    if (sink->pending.size() + size > kSinkPiece && !sink->flush()) return HPDF_FILE_IO_ERROR;
    if (size >= kSinkPiece) return sink->writeOut(data, size) ? HPDF_OK : HPDF_FILE_IO_ERROR;
    sink->pending.insert(sink->pending.end(), data, data + size);
    return HPDF_OK;
}

}  // namespace

bool KTRPdfWriter::writeIntoFile(int fd) {
    if (!document_ || error_) return failed("the PDF is not usable");
    if (pages_ == 0) return failed("a PDF needs at least one page");
    // The library's own file writer opens the file itself (truncating it) and writes it through
    // stdio in pieces of a few kB; a document is saved into whatever stream is set as its save
    // stream, so it gets one that writes into fd in large pieces.
    DescriptorSink sink{fd, 0, {}};
    sink.pending.reserve(kSinkPiece);
    HPDF_Doc pdf = doc(document_);
    HPDF_Stream previous = pdf->stream;
    pdf->stream = HPDF_CallbackWriter_New(pdf->mmgr, writeToSink, &sink);
    bool ok = pdf->stream && HPDF_SaveToStream(pdf) == HPDF_OK && !error_;
    // flush stands first so that it runs whatever ok is; without it the last bytes, up to 1 MB,
    // would never reach fd.
    ok = sink.flush() && ok;
    if (pdf->stream) HPDF_Stream_Free(pdf->stream);
    // The callback stream points at the local sink, so it must be freed and the old stream put
    // back before this function returns.
    pdf->stream = previous;
    if (!ok) {
        const int error = sink.error;
        failed(error ? std::string("the PDF could not be written: ") + std::strerror(error)
                     : std::string("the PDF could not be written"));
        // Set last, because building the reason may change errno. It is 0 when the library failed
        // and not the descriptor.
        errno = error;
        return false;
    }
    return true;
}

bool KTRPdfWriter::saveToPath(const std::string& path) {
    if (!document_ || error_) return failed("the PDF is not usable");
    if (pages_ == 0) return failed("a PDF needs at least one page");
    int error = 0;
    int fd = -1;
    const std::string temporary = KTRImageFileWriter::createTemporaryBeside(path, &error, &fd);
    if (temporary.empty()) {
        reason_ = "cannot write into the folder of " + path + ": " + std::strerror(error);
        errno = error;
        return false;
    }
    bool ok = writeIntoFile(fd);
    error = errno;
    // close comes first in the condition so that fd is closed in either case; a delayed write
    // error may only show here.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
        failed("the PDF could not be written to " + path + ": " + std::strerror(error));
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        // unlink may have changed errno, so the saved value is put back for the caller.
        errno = error;
        return false;
    }
    std::string reason;
    if (!KTRImageCodec::moveTemporaryFileOver(temporary, path, &reason)) {
        reason_ = reason;
        return false;
    }
    return true;
}
