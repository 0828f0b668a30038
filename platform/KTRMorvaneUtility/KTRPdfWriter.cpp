#include "KTRPdfWriter.h"

#include <algorithm>
#include <cstdio>

#include <hpdf.h>
#include <opencv2/imgproc.hpp>

#include "KTRImageCodec.h"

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

bool KTRPdfWriter::failed(const std::string& what) {
    char code[64];
    std::snprintf(code, sizeof code, " (PDF error 0x%04lX, %lu)", error_, detail_);
    if (reason_.empty()) reason_ = what + (error_ ? std::string(code) : std::string());
    return false;
}

bool KTRPdfWriter::addPage(void* image, uint64_t width, uint64_t height, uint64_t dpi) {
    if (!image || error_) return failed("the page image could not be embedded");
    // The page is the image's size at its resolution, kept within the sizes PDF allows.
    double pageWidth = double(width) * 72.0 / double(dpi ? dpi : 72);
    double pageHeight = double(height) * 72.0 / double(dpi ? dpi : 72);
    const double largest = std::max(pageWidth, pageHeight);
    if (largest > HPDF_MAX_PAGE_SIZE) {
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
        rgb = pixels.isContinuous() ? pixels : pixels.clone();
    }
    HPDF_Image image = HPDF_LoadRawImageFromMem(doc(document_), rgb.data, HPDF_UINT(rgb.cols), HPDF_UINT(rgb.rows),
                                                rgb.channels() == 3 ? HPDF_CS_DEVICE_RGB : HPDF_CS_DEVICE_GRAY, 8);
    return addPage(image, uint64_t(rgb.cols), uint64_t(rgb.rows), dpi);
}

bool KTRPdfWriter::saveToPath(const std::string& path) {
    if (!document_ || error_) return failed("the PDF is not usable");
    if (pages_ == 0) return failed("a PDF needs at least one page");
    std::string reason;
    const std::string temporary = KTRImageCodec::makeTemporaryFileBeside(path, &reason);
    if (temporary.empty()) {
        reason_ = reason;
        return false;
    }
    bool ok = HPDF_SaveToFile(doc(document_), temporary.c_str()) == HPDF_OK && !error_;
    // The library does not report a failure of its last buffered write; a complete file ends
    // with the end-of-file marker.
    if (ok) {
        FILE* file = std::fopen(temporary.c_str(), "rb");
        char tail[16] = {};
        size_t n = 0;
        if (file && std::fseek(file, -long(sizeof tail), SEEK_END) == 0) n = std::fread(tail, 1, sizeof tail, file);
        if (file) std::fclose(file);
        ok = std::string(tail, n).find("%%EOF") != std::string::npos;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        return failed("the PDF could not be written to " + path);
    }
    if (!KTRImageCodec::moveTemporaryFileOver(temporary, path, &reason)) {
        reason_ = reason;
        return false;
    }
    return true;
}
