#pragma once
// A PDF document made page by page with libharu (private to the framework). One writer is
// used by one thread; failures are results with a reason.
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

class KTRPdfWriter {
public:
    KTRPdfWriter();
    ~KTRPdfWriter();
    KTRPdfWriter(const KTRPdfWriter&) = delete;
    KTRPdfWriter& operator=(const KTRPdfWriter&) = delete;

    // Adds a page showing a JPEG stream as it is (no re-encoding), sized width x height
    // pixels at dpi.
    bool addJpegPage(const std::vector<uint8_t>& jpeg, uint64_t width, uint64_t height, uint64_t dpi);
    // The same for a JPEG file, which the library reads itself.
    bool addJpegFilePage(const std::string& path, uint64_t width, uint64_t height, uint64_t dpi);
    // Adds a page showing 8-bit grey or B, G, R pixels, stored losslessly (deflate).
    bool addPixelsPage(const cv::Mat& pixels, uint64_t dpi);
    // Writes the document to path (beside it first, then renamed over it).
    bool saveToPath(const std::string& path);
    // Writes the document into fd, a new empty file open for writing (fd stays open). false
    // with a reason; errno tells why the file could not be written.
    bool writeIntoFile(int fd);

    size_t pageCount() const { return pages_; }
    const std::string& reason() const { return reason_; }

private:
    bool addPage(void* image, uint64_t width, uint64_t height, uint64_t dpi);
    bool failed(const std::string& what);

    void* document_ = nullptr;
    size_t pages_ = 0;
    std::string reason_;
    unsigned long error_ = 0;
    unsigned long detail_ = 0;
    friend void ktrPdfErrorHandler(unsigned long, unsigned long, void*);
};
