/*
 * Reads and writes BMP images through Qt, with checks of its own in front. Decoding parses the
 * header by hand, refuses sizes out of limits and incomplete pixel data, and only then lets
 * QImageReader run; the result is copied line by line into a new KTRImageBuffer. Encoding and
 * writing share the same pixel check and the same QImage laid over the caller's memory, and differ
 * only in the device that takes the bytes. Writing to a descriptor goes through a buffer that must
 * be finished explicitly before the result is known.
 */
#include "KTRBmpCodec.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QIODevice>

#include "KTRImageBuffer.h"

namespace {

// A caller that does not want the text may pass null.
void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

// BMP stores pixels per metre, so values are rounded both ways and common ones survive the trip:
// 72 dpi becomes 2835 per metre, which reads back as 72.
int perMetreFromDpi(uint64_t dpi) { return int(std::llround(double(dpi) / 0.0254)); }
uint64_t dpiFromPerMetre(uint64_t perMetre) { return uint64_t(std::llround(double(perMetre) * 0.0254)); }

uint32_t le32(const uint8_t* p) {
    // Reading byte by byte needs no alignment and does not depend on the machine's byte order. The
    // casts come before the shifts because a top byte of 0x80 or more would overflow a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The header values decode needs. Zero in resolution means the file gives none, and zero in
// compression means plain pixel lines, which is also what the short header form leaves in place.
struct BmpHeader {
    uint64_t width = 0, height = 0, resolution = 0, dataOffset = 0;
    int bitsPerPixel = 0;
    uint32_t compression = 0;
};

bool readHeader(const std::vector<uint8_t>& bytes, BmpHeader& h) {
    const uint8_t* p = bytes.data();
    // 26 bytes are the 14 byte file header and the smallest, 12 byte image header, so every read
    // up to the 12 byte branch stays inside the data. The longer form needs 14 + 40 = 54.
    if (bytes.size() < 26) return false;
    h.dataOffset = le32(p + 10);
    const uint32_t headerSize = le32(p + 14);
    if (headerSize == 12) {
        h.width = le16(p + 18);
        h.height = le16(p + 20);
        h.bitsPerPixel = le16(p + 24);
        return true;
    }
    if (headerSize < 40 || bytes.size() < 54) return false;
    const int32_t w = int32_t(le32(p + 18)), height = int32_t(le32(p + 22));
    if (w <= 0 || height == 0 || height == INT32_MIN) return false;
    h.width = uint64_t(w);
    // A negative height marks lines stored from the top down and only its size matters here: -100
    // becomes 100. Widening before the negation keeps the arithmetic clear of int32 overflow.
    h.height = uint64_t(height < 0 ? -int64_t(height) : height);
    h.bitsPerPixel = le16(p + 28);
    h.compression = le32(p + 30);
    const int32_t perMetre = int32_t(le32(p + 38));
    // Taken from the horizontal value alone; zero or a negative number leaves the resolution
    // unset.
    if (perMetre > 0) h.resolution = dpiFromPerMetre(uint64_t(perMetre));
    return true;
}

// An RLE stream (8 or 4 bits) must reach its end-of-bitmap marker inside the file.
bool rleStreamComplete(const std::vector<uint8_t>& bytes, uint64_t at, bool fourBit) {
    while (at + 2 <= bytes.size()) {
        const uint8_t count = bytes[at], value = bytes[at + 1];
        at += 2;
        if (count > 0) continue;                 // a run
        if (value == 1) return true;             // end of bitmap
        if (value == 0) continue;                // end of line
        if (value == 2) {                        // delta
            at += 2;
            continue;
        }
        // Counts from 3 up announce that many literal pixels. In 4-bit data two share a byte, so 5
        // pixels take 3 bytes, padded to 4; in 8-bit data 3 pixels take 3 bytes, also padded to 4.
        // A literal that runs past the end moves the position out of range, which ends the loop
        // with false.
        const uint64_t literal = fourBit ? (uint64_t(value) + 1) / 2 : value;
        at += literal + (literal & 1);           // padded to a word
    }
    return false;
}

// Every line of the pixel data is in the file (uncompressed and bit-field images), or the RLE
// stream ends properly; other compressions are left to the reader.
bool pixelDataComplete(const std::vector<uint8_t>& bytes, const BmpHeader& h) {
    // Also protects the subtraction below, which would wrap round if the offset lay beyond the
    // end.
    if (h.dataOffset >= bytes.size()) return false;
    if (h.compression == 1 || h.compression == 2) return rleStreamComplete(bytes, h.dataOffset, h.compression == 2);
    if (h.compression != 0 && h.compression != 3 && h.compression != 6) return true;
    // Lines are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 gives 16 bytes.
    const uint64_t lineBytes = (h.width * uint64_t(h.bitsPerPixel) + 31) / 32 * 4;
    return bytes.size() - h.dataOffset >= lineBytes * h.height;
}

bool hasGreyPalette(const QImage& image) {
    if (image.format() != QImage::Format_Indexed8 && image.format() != QImage::Format_Mono &&
        image.format() != QImage::Format_MonoLSB)
        return false;
    const QList<QRgb> table = image.colorTable();
    // The test for an empty table is needed because all_of is true for an empty range.
    return !table.isEmpty() &&
           std::all_of(table.begin(), table.end(), [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); });
}

}  // namespace

KTRImageBuffer* KTRBmpCodec::decode(const std::vector<uint8_t>& bytes, std::string* reason) {
    BmpHeader header;
    if (!readHeader(bytes, header)) {
        setReason(reason, "damaged BMP header");
        return nullptr;
    }
    const uint64_t width = header.width, height = header.height;
    // The size is settled before the pixel data is measured and before anything is allocated for
    // the image.
    if (!ktr::imageSizeAllowed(width, height)) {
        setReason(reason, "image size " + std::to_string(width) + " x " + std::to_string(height) +
                              " is empty or above the limit");
        return nullptr;
    }
    if (!pixelDataComplete(bytes, header)) {
        setReason(reason, "BMP data is truncated");
        return nullptr;
    }
    // This wraps the caller's bytes without copying them, so they must stay unchanged while the
    // reader works; the device is opened for reading only.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "bmp");
    reader.setAutoDetectImageFormat(false);
    // Enough for the largest image the size limits let through, as 32-bit pixels.
    reader.setAllocationLimit(int(width * height * 4 / (1024 * 1024) + 1));
    QImage image;
    if (!reader.read(&image)) {
        setReason(reason, "damaged BMP data: " + reader.errorString().toStdString());
        return nullptr;
    }
    if (uint64_t(image.width()) != width || uint64_t(image.height()) != height) {
        setReason(reason, "BMP data does not match its header");
        return nullptr;
    }
    const bool grey = hasGreyPalette(image);
    // Both target formats have the sample layout of the matrix created below, 1 byte or B, G, R,
    // so the lines can be copied as they are.
    image = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    if (image.isNull()) {
        setReason(reason, "not enough memory for the BMP image");
        return nullptr;
    }
    cv::Mat pixels;
    try {
        pixels.create(image.height(), image.width(), grey ? CV_8UC1 : CV_8UC3);
    } catch (const cv::Exception&) {
        setReason(reason, "not enough memory for the BMP image");
        return nullptr;
    }
    // QImage pads its lines to 4 bytes and the matrix does not, hence a copy per line: 5 colour
    // pixels are 15 bytes, in a QImage line of 16.
    const size_t rowBytes = pixels.cols * pixels.elemSize();
    for (int y = 0; y < pixels.rows; ++y) std::memcpy(pixels.ptr<uint8_t>(y), image.constScanLine(y), rowBytes);
    // Ownership passes to the caller. A one-bit image counts as black and white only if its
    // palette is grey; with a coloured palette it becomes an ordinary colour image.
    auto* buffer = new KTRImageBuffer;
    buffer->pixels = pixels;
    buffer->resolution = header.resolution ? header.resolution : 72;
    buffer->blackWhite = header.bitsPerPixel == 1 && grey;
    return buffer;
}

namespace {

// The pixels as the image Qt's writer takes, sharing their memory (the writer only reads them):
// colour as B, G, R lines, which the writer stores as 24-bit lines; grey as an 8-bit grey palette.
QImage writableImage(const cv::Mat& pixels, uint64_t dpi) {
    const bool grey = pixels.channels() == 1;
    // The real line stride is passed, so a matrix that is a region of a larger one works too. The
    // returned image is valid only as long as the pixels are.
    QImage image(const_cast<uchar*>(pixels.data), pixels.cols, pixels.rows, qsizetype(pixels.step[0]),
                 grey ? QImage::Format_Indexed8 : QImage::Format_BGR888);
    if (grey) {
        QList<QRgb> table(256);
        // Entry i is grey level i, so the samples serve as palette indices without being changed.
        for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
        image.setColorTable(table);
    }
    const int perMetre = perMetreFromDpi(dpi);
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
    return image;
}

// Runs before a device is opened, so unsuitable pixels cause no output. It also guarantees the one
// or three channels that writableImage chooses between.
bool acceptable(const cv::Mat& pixels, std::string* reason) {
    if (pixels.empty() || pixels.depth() != CV_8U || (pixels.channels() != 1 && pixels.channels() != 3)) {
        setReason(reason, "BMP takes 8-bit grey or colour pixels");
        return false;
    }
    return true;
}

// Writes into a file descriptor through a buffer of its own and keeps the first error.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }
    // Writes what is buffered; false (errno set) when any write failed.
    bool finish() {
        // Up to 1 MiB is still only in memory at this point. The class has no destructor that
        // flushes, so leaving out finish() would cut the file short.
        if (!error_ && !buffer_.empty()) writeOut(buffer_.data(), buffer_.size());
        buffer_.clear();
        if (error_) errno = error_;
        return error_ == 0;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // The first error is final: later blocks are refused, so nothing is written after a gap.
        if (error_) return -1;
        const auto n = size_t(size);
        // Buffered bytes go out before the new block, which keeps the order. With 1,048,000 bytes
        // waiting, a block of 1,000 would pass 1,048,576, so the buffer is written first and the
        // block then starts a new one. A block as large as the buffer is written directly.
        if (buffer_.size() + n > kBufferBytes) {
            if (!writeOut(buffer_.data(), buffer_.size())) return -1;
            buffer_.clear();
        }
        if (n >= kBufferBytes) return writeOut(data, n) ? size : -1;
        buffer_.insert(buffer_.end(), data, data + n);
        return size;
    }

private:
    static constexpr size_t kBufferBytes = size_t(1) << 20;

    // Repeats until everything is out, because write may take only part of the data, and starts
    // again when a signal interrupts it. The descriptor is never closed here.
    bool writeOut(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, std::min<size_t>(size, size_t(1) << 30));
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return false;
            }
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

}  // namespace

bool KTRBmpCodec::encode(const cv::Mat& pixels, uint64_t dpi, std::vector<uint8_t>& out, std::string* reason) {
    if (!acceptable(pixels, reason)) return false;
    QByteArray data;
    QBuffer device(&data);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, "bmp");
    if (!writer.write(writableImage(pixels, dpi))) {
        setReason(reason, "the image could not be encoded: " + writer.errorString().toStdString());
        return false;
    }
    // Replaces what out held, and only on success; a failed call leaves it as it was.
    out.assign(reinterpret_cast<const uint8_t*>(data.constData()), reinterpret_cast<const uint8_t*>(data.constData()) + data.size());
    return true;
}

bool KTRBmpCodec::write(const cv::Mat& pixels, uint64_t dpi, int fd, std::string* reason) {
    if (!acceptable(pixels, reason)) return false;
    DescriptorDevice device(fd);
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    QImageWriter writer(&device, "bmp");
    const bool encoded = writer.write(writableImage(pixels, dpi));
    // Checked before the encoder's result, since a failed write also makes the encoder fail and
    // the system's error is the more exact reason. errno is saved because building the text may
    // change it.
    if (!device.finish()) {
        const int error = errno;
        setReason(reason, std::string("cannot write: ") + std::strerror(error));
        errno = error;
        return false;
    }
    if (!encoded) {
        setReason(reason, "the image could not be encoded: " + writer.errorString().toStdString());
        // Zero tells the caller that the encoder failed and not the file.
        errno = 0;
        return false;
    }
    return true;
}
