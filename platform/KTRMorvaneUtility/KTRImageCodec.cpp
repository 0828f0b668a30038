/*
 * Turns image files into buffers and back, leaving the formats themselves to one codec each.
 * Decoding picks the codec from the first bytes, never from a file name, while encoding follows
 * the format asked for. Replacing a file goes through a temporary file beside it, which is moved
 * over the target only when complete. JPEG files can also be inspected without decoding, from the
 * header and an end marker near the end of the data. Failures come back as false, null, -1 or an
 * empty path, with a text in reason if the caller passed one.
 */
#include "KTRImageCodec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include "KTRBmpCodec.h"
#include "KTRImageBuffer.h"
#include "KTRImageFileWriter.h"
#include "KTRJpegCodec.h"
#include "KTRPngCodec.h"
#include "KTRTiffCodec.h"

namespace {

// Callers may pass null when they do not want the text.
void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

std::string systemError(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// Opens a file for reading without waiting: a FIFO without a writer would block the open for
// ever. The callers refuse anything but a regular file right after.
int openForReading(const std::string& path, std::string* reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setReason(reason, systemError("cannot open", path, errno));
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was wanted only for the open; later reads should wait for data as usual.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}


// ---- Encoding helpers ----

cv::Mat eightBit(const cv::Mat& pixels) {
    // An 8-bit image is returned as it is and shares its pixels with the argument.
    if (pixels.depth() == CV_8U) return pixels;
    cv::Mat out;
    // 257 maps the full 16-bit range onto 8 bits: 65535 becomes 255 and 25700 becomes 100.
    pixels.convertTo(out, CV_8U, 1.0 / 257.0);
    return out;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // Asks for at most 1 GiB at a time, because the system limits how much one write
        // transfers. On failure errno is left for the caller.
        const ssize_t n = ::write(fd, data, std::min<size_t>(size, size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

// Expects the extension without its dot; ".png" gives Unknown.
KTRImageCodec::Format KTRImageCodec::formatForExtension(const std::string& extension) {
    std::string e = extension;
    // The unsigned char matters: tolower is undefined for the negative values that bytes above 127
    // can have as plain char.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (e == "jpg" || e == "jpeg") return Format::JPEG;
    if (e == "tif" || e == "tiff") return Format::TIFF;
    if (e == "png") return Format::PNG;
    if (e == "bmp") return Format::BMP;
    if (e == "pdf") return Format::PDF;
    return Format::Unknown;
}

bool KTRImageCodec::readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason) {
    const int fd = openForReading(path, reason);
    if (fd < 0) return false;
    struct stat info {};
    // Asks the open descriptor, not the path, so the answer is about the very file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        setReason(reason, path + " is not a regular file");
        return false;
    }
    // Tested before the resize, so a huge file costs no memory.
    if (uint64_t(info.st_size) > ktr::kMaxImageFileBytes) {
        ::close(fd);
        setReason(reason, path + " is larger than the image file limit");
        return false;
    }
    bytes.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    // The file may have shrunk since its size was taken; bytes keeps only what was read.
    bytes.resize(done);
    return true;
}

KTRImageBuffer* KTRImageCodec::decode(const std::vector<uint8_t>& bytes, std::string* reason) {
    const uint8_t* p = bytes.data();
    const size_t n = bytes.size();
    // Each test looks at the length first, so short or empty data falls through to the refusal.
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return KTRJpegCodec::decode(bytes, reason);
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return KTRPngCodec::decode(bytes, reason);
    // "II" marks little-endian and "MM" big-endian data. memcmp is given the length because the
    // marks contain a zero byte.
    if (n >= 8 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0)) return KTRTiffCodec::decode(bytes, reason);
    if (n >= 2 && p[0] == 'B' && p[1] == 'M') return KTRBmpCodec::decode(bytes, reason);
    setReason(reason, "not a JPEG, PNG, TIFF or BMP image");
    return nullptr;
}

bool KTRImageCodec::encode(const KTRImageBuffer& buffer, Format format, std::vector<uint8_t>& out,
                           std::string* reason, int jpegQuality) {
    if (buffer.pixels.empty()) {
        setReason(reason, "empty image");
        return false;
    }
    // A resolution of 0 counts as 72, and 100000 is cut to 65535, the most a 16-bit density field
    // can hold.
    const uint64_t dpi = std::clamp<uint64_t>(buffer.resolution ? buffer.resolution : 72, 1, 65535);
    try {
        switch (format) {
        // JPEG and BMP get 8-bit pixels; PNG and TIFF are given the pixels at their own depth.
        case Format::JPEG: return KTRJpegCodec::encode(eightBit(buffer.pixels), dpi, jpegQuality, out, reason);
        case Format::PNG: return KTRPngCodec::encode(buffer.pixels, dpi, out, reason);
        case Format::TIFF: return KTRTiffCodec::encode(buffer.pixels, dpi, out, reason);
        case Format::BMP: return KTRBmpCodec::encode(eightBit(buffer.pixels), dpi, out, reason);
        // PDF and Unknown end here.
        default:
            setReason(reason, "format not encoded here");
            return false;
        }
    } catch (const std::exception& e) {
        setReason(reason, std::string("the image could not be encoded: ") + e.what());
        return false;
    }
}

// Takes over fd and closes it on success and failure alike, so the caller must not use it again.
// On return errno holds the system error, or 0 if the failure did not come from the system, as
// with an empty image.
bool KTRImageCodec::writeToFile(const KTRImageBuffer& buffer, Format format, int fd, std::string* reason) {
    const uint64_t dpi = std::clamp<uint64_t>(buffer.resolution ? buffer.resolution : 72, 1, 65535);
    bool ok = false;
    int error = 0;
    if (buffer.pixels.empty()) {
        setReason(reason, "empty image");
    } else if (format == Format::TIFF) {
        // libtiff owns the descriptor from here on and closes it.
        TIFF* tiff = TIFFFdOpen(fd, "image", "w");
        if (!tiff) {
            // Saved first, because close may change errno.
            error = errno;
            ::close(fd);
            setReason(reason, std::string("cannot write: ") + std::strerror(error));
            errno = error;
            return false;
        }
        ok = KTRTiffCodec::writeImage(tiff, buffer.pixels, buffer.resolution ? buffer.resolution : 72);
        // Read before TIFFClose, which may change errno as well.
        error = ok ? 0 : errno;
        TIFFClose(tiff);
        if (!ok) setReason(reason, std::string("cannot write: ") + std::strerror(error));
        errno = error;
        return ok;
    } else if (format == Format::BMP) {
        try {
            ok = KTRBmpCodec::write(eightBit(buffer.pixels), dpi, fd, reason);
            error = ok ? 0 : errno;
        } catch (const std::exception& e) {
            setReason(reason, std::string("the image could not be encoded: ") + e.what());
        }
    } else {
        std::vector<uint8_t> bytes;
        // Encoded in memory first, so nothing reaches fd when the encoding fails.
        ok = encode(buffer, format, bytes, reason);
        if (ok && !KTRImageFileWriter::writeBytes(fd, bytes.data(), bytes.size(), &error)) {
            ok = false;
            setReason(reason, std::strerror(error));
        }
    }
    // An error in close counts only if all went well before; otherwise the first error is kept.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
        setReason(reason, std::strerror(error));
    }
    errno = error;
    return ok;
}

std::string KTRImageCodec::makeTemporaryFileBeside(const std::string& path, std::string* reason) {
    int error = 0;
    const std::string temporary = KTRImageFileWriter::createTemporaryBeside(path, &error);
    if (temporary.empty()) setReason(reason, systemError("cannot write into the folder of", path, error));
    // Set last, since building the text above may change errno.
    errno = error;
    return temporary;
}

bool KTRImageCodec::moveTemporaryFileOver(const std::string& temporary, const std::string& path, std::string* reason) {
    int error = 0;
    if (KTRImageFileWriter::moveIntoPlace(temporary, path, true, &error) == KTRImageFileWriter::Result::Done) return true;
    setReason(reason, systemError("cannot replace", path, error));
    errno = error;
    return false;
}

// Until the final move the file at path keeps its old content. If opening, writing or closing
// fails, the temporary file is removed again.
bool KTRImageCodec::writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* reason) {
    const std::string temporary = makeTemporaryFileBeside(path, reason);
    if (temporary.empty()) return false;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);   // new and empty: not truncated
    if (fd < 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        setReason(reason, systemError("cannot write", path, error));
        return false;
    }
    const bool written = writeAll(fd, static_cast<const uint8_t*>(data), size);
    // Kept aside because the close that follows may overwrite it; the message then names the step
    // that failed.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        setReason(reason, systemError("cannot write", path, error));
        return false;
    }
    return moveTemporaryFileOver(temporary, path, reason);
}

namespace {
// Parses the JPEG header in head; scanStart gets the offset where the image data begins.
bool inspectJpegHeader(const uint8_t* head, size_t size, KTRImageCodec::JpegInfo& result, size_t& scanStart,
                       std::string* reason) {
    // Parsed into a local header, so result is left alone when the header cannot be read.
    KTRJpegCodec::Header header;
    if (!KTRJpegCodec::readHeader(head, size, header, reason)) return false;
    scanStart = header.scanStart;
    result.width = header.width;
    result.height = header.height;
    result.components = header.components;
    result.resolution = header.resolution;
    return true;
}

// The end-of-image marker must follow the image data (a truncated file has none).
bool jpegTailComplete(const uint8_t* tail, size_t size) {
    // Searches backwards, so bytes after the marker do no harm: FF D9 00 00 is still complete.
    // Fewer than two bytes give false.
    for (size_t i = size; i >= 2; --i)
        if (tail[i - 1] == 0xD9 && tail[i - 2] == 0xFF) return true;
    return false;
}
}  // namespace

bool KTRImageCodec::inspectJpeg(const std::vector<uint8_t>& bytes, JpegInfo& result, std::string* reason) {
    size_t scanStart = 0;
    if (!inspectJpegHeader(bytes.data(), bytes.size(), result, scanStart, reason)) return false;
    // Looks at the last 4096 bytes but never before scanStart, because a thumbnail in the header
    // can have an end marker of its own. With scanStart 600, a file of 10000 bytes is searched
    // from 5904 and one of 3000 bytes from 600.
    const size_t from = std::max(scanStart, bytes.size() > 4096 ? bytes.size() - 4096 : size_t(0));
    if (from < bytes.size() && jpegTailComplete(bytes.data() + from, bytes.size() - from)) return true;
    setReason(reason, "JPEG data is truncated");
    return false;
}

// Looks only at the first three bytes, the same ones decode tests, so true does not mean the image
// is complete.
bool KTRImageCodec::isJpegFile(const std::string& path) {
    const int fd = openForReading(path, nullptr);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    unsigned char head[3] = {};
    const ssize_t n = ::pread(fd, head, 3, 0);
    ::close(fd);
    return n == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool KTRImageCodec::inspectJpegFile(const std::string& path, JpegInfo& result, std::string* reason) {
    const int fd = openForReading(path, reason);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > ktr::kMaxImageFileBytes) {
        ::close(fd);
        setReason(reason, path + " is no regular file within the image file limit");
        return false;
    }
    const size_t size = size_t(info.st_size);
    // The header, then the last bytes; a header larger than the first read gets the whole file.
    std::vector<uint8_t> head(std::min<size_t>(size, 256 * 1024));
    bool ok = ::pread(fd, head.data(), head.size(), 0) == ssize_t(head.size());
    size_t scanStart = 0;
    std::string headerReason;
    if (ok && !inspectJpegHeader(head.data(), head.size(), result, scanStart, &headerReason)) {
        ok = false;
        // Only a header cut off by the first read deserves a second try; if the whole file was
        // already read, the failure stands.
        if (head.size() < size) {
            head.resize(size);
            ok = ::pread(fd, head.data(), size, 0) == ssize_t(size) &&
                 inspectJpegHeader(head.data(), size, result, scanStart, &headerReason);
        }
    }
    uint8_t tail[4096];
    // The same search range as for data in memory: with 1,000,000 bytes and an early scanStart the
    // tail begins at 995,904.
    const size_t tailStart = std::max(scanStart, size > sizeof tail ? size - sizeof tail : size_t(0));
    // The min keeps the subtraction from wrapping if scanStart lies beyond the end; the size is
    // then 0 and the next test fails.
    const size_t tailSize = size - std::min(size, tailStart);
    if (ok) ok = tailSize > 0 && ::pread(fd, tail, tailSize, off_t(tailStart)) == ssize_t(tailSize);
    ::close(fd);
    if (!ok) {
        // An empty headerReason means that reading failed, not parsing.
        setReason(reason, headerReason.empty() ? path + " could not be read" : headerReason);
        return false;
    }
    if (jpegTailComplete(tail, tailSize)) return true;
    setReason(reason, "JPEG data is truncated");
    return false;
}
