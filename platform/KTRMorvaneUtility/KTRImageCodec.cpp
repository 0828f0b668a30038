#include "KTRImageCodec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "KTRImageBuffer.h"

namespace {

void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

std::string systemError(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

uint64_t dpiFromPerMetre(uint64_t perMetre) { return uint64_t(std::llround(double(perMetre) * 0.0254)); }
uint32_t perMetreFromDpi(uint64_t dpi) { return uint32_t(std::llround(double(dpi) / 0.0254)); }

bool checkSize(uint64_t width, uint64_t height, std::string* reason) {
    if (ktr::imageSizeAllowed(width, height)) return true;
    setReason(reason, "image size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is empty or above the limit");
    return false;
}

// ---- JPEG through libjpeg, strict: any warning (such as a premature end) is a failure ----

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

void jpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0) jpegErrorExit(info);   // warnings mean damaged data
}

void jpegInstallErrors(jpeg_decompress_struct& info, JpegError& error) {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegEmitMessage;
    error.message[0] = 0;
}

uint64_t jpegResolution(const jpeg_decompress_struct& info) {
    if (!info.saw_JFIF_marker) return 0;
    if (info.density_unit == 1) return info.X_density;
    if (info.density_unit == 2) return uint64_t(std::llround(info.X_density * 2.54));
    return 0;
}

KTRImageBuffer* decodeJpeg(const std::vector<uint8_t>& bytes, std::string* reason) {
    jpeg_decompress_struct info;
    JpegError error;
    jpegInstallErrors(info, error);
    cv::Mat decoded;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        setReason(reason, std::string("damaged JPEG data: ") + error.message);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (!checkSize(info.image_width, info.image_height, reason)) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (info.jpeg_color_space == JCS_GRAYSCALE) {
        info.out_color_space = JCS_GRAYSCALE;
    } else if (cmyk) {
        info.out_color_space = JCS_CMYK;
    } else {
        info.out_color_space = JCS_EXT_BGR;
    }
    jpeg_start_decompress(&info);
    const int channels = info.output_components;
    decoded.create(int(info.output_height), int(info.output_width), CV_8UC(channels));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = decoded.ptr<uint8_t>(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    const bool inverted = info.saw_Adobe_marker;
    const uint64_t resolution = jpegResolution(info);
    jpeg_destroy_decompress(&info);

    auto* buffer = new KTRImageBuffer;
    if (cmyk) {
        cv::Mat bgr(decoded.rows, decoded.cols, CV_8UC3);
        for (int y = 0; y < decoded.rows; ++y) {
            const uint8_t* s = decoded.ptr<uint8_t>(y);
            uint8_t* d = bgr.ptr<uint8_t>(y);
            for (int x = 0; x < decoded.cols; ++x, s += 4, d += 3) {
                int c = s[0], m = s[1], yy = s[2], k = s[3];
                if (!inverted) { c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k; }
                d[0] = uint8_t(yy * k / 255);
                d[1] = uint8_t(m * k / 255);
                d[2] = uint8_t(c * k / 255);
            }
        }
        buffer->pixels = bgr;
    } else {
        buffer->pixels = decoded;
    }
    buffer->resolution = resolution ? resolution : 72;
    return buffer;
}

// ---- TIFF header through libtiff on memory ----

struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    toff_t position = 0;
};

tsize_t memoryRead(thandle_t handle, tdata_t data, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t total = file->bytes->size();
    if (file->position >= total || size <= 0) return 0;
    const tsize_t n = tsize_t(std::min<toff_t>(toff_t(size), total - file->position));
    std::memcpy(data, file->bytes->data() + file->position, size_t(n));
    file->position += toff_t(n);
    return n;
}
tsize_t memoryWrite(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    else if (whence == SEEK_END) base = file->bytes->size();
    const toff_t target = base + offset;
    if (target > file->bytes->size() * 2 + 1) return toff_t(-1);
    file->position = target;
    return target;
}
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }
int memoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) {}

struct TiffFacts {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, unit = RESUNIT_INCH;
    float xResolution = 0;
};

bool inspectTiff(const std::vector<uint8_t>& bytes, TiffFacts& facts, std::string* reason) {
    MemoryFile file{&bytes};
    TIFF* tiff = TIFFClientOpen("image", "rm", &file, memoryRead, memoryWrite, memorySeek, memoryClose,
                                memorySize, memoryMap, memoryUnmap);
    if (!tiff) {
        setReason(reason, "damaged TIFF header");
        return false;
    }
    bool ok = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &facts.width) == 1 &&
              TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &facts.height) == 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &facts.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &facts.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &facts.unit);
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &facts.xResolution) != 1) facts.xResolution = 0;
    TIFFClose(tiff);
    if (!ok) setReason(reason, "TIFF without image size");
    return ok;
}

uint64_t tiffResolution(const TiffFacts& facts) {
    if (!(facts.xResolution > 0) || !std::isfinite(facts.xResolution) || facts.xResolution > 1e6) return 0;
    if (facts.unit == RESUNIT_CENTIMETER) return uint64_t(std::llround(facts.xResolution * 2.54));
    if (facts.unit == RESUNIT_INCH) return uint64_t(std::llround(facts.xResolution));
    return 0;
}

// ---- Decoding through OpenCV once the header has been checked ----

KTRImageBuffer* decodeWithOpenCV(const std::vector<uint8_t>& bytes, uint64_t width, uint64_t height,
                                 uint64_t resolution, bool oneBit, const char* kind, std::string* reason) {
    cv::Mat decoded;
    try {
        const cv::Mat raw(1, int(bytes.size()), CV_8U, const_cast<uint8_t*>(bytes.data()));
        decoded = cv::imdecode(raw, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    } catch (const cv::Exception& e) {
        setReason(reason, std::string("damaged ") + kind + " data: " + e.what());
        return nullptr;
    }
    if (decoded.empty()) {
        setReason(reason, std::string("damaged ") + kind + " data");
        return nullptr;
    }
    if (uint64_t(decoded.cols) != width || uint64_t(decoded.rows) != height) {
        setReason(reason, std::string(kind) + " data does not match its header");
        return nullptr;
    }
    if (decoded.depth() != CV_8U && decoded.depth() != CV_16U) {
        setReason(reason, std::string(kind) + " sample format not supported");
        return nullptr;
    }
    if (decoded.channels() == 4) {
        cv::cvtColor(decoded, decoded, cv::COLOR_BGRA2BGR);
    } else if (decoded.channels() == 2) {
        std::vector<cv::Mat> planes;
        cv::split(decoded, planes);
        decoded = planes[0];
    } else if (decoded.channels() != 1 && decoded.channels() != 3) {
        setReason(reason, std::string(kind) + " channel count not supported");
        return nullptr;
    }
    auto* buffer = new KTRImageBuffer;
    buffer->pixels = decoded;
    buffer->resolution = resolution ? resolution : 72;
    buffer->blackWhite = oneBit && decoded.channels() == 1 && decoded.depth() == CV_8U;
    return buffer;
}

KTRImageBuffer* decodePng(const std::vector<uint8_t>& bytes, std::string* reason) {
    const uint8_t* p = bytes.data();
    const size_t n = bytes.size();
    if (n < 33 || std::memcmp(p + 12, "IHDR", 4) != 0) {
        setReason(reason, "damaged PNG header");
        return nullptr;
    }
    const uint64_t width = be32(p + 16), height = be32(p + 20);
    if (!checkSize(width, height, reason)) return nullptr;
    const bool oneBit = p[24] == 1 && p[25] == 0;
    uint64_t resolution = 0;
    size_t pos = 8;
    while (pos + 12 <= n) {
        const uint64_t length = be32(p + pos);
        if (length > n - pos - 12) break;
        if (std::memcmp(p + pos + 4, "IDAT", 4) == 0) break;
        if (std::memcmp(p + pos + 4, "pHYs", 4) == 0 && length == 9 && p[pos + 16] == 1)
            resolution = dpiFromPerMetre(be32(p + pos + 8));
        pos += size_t(length) + 12;
    }
    return decodeWithOpenCV(bytes, width, height, resolution, oneBit, "PNG", reason);
}

KTRImageBuffer* decodeTiff(const std::vector<uint8_t>& bytes, std::string* reason) {
    TiffFacts facts;
    if (!inspectTiff(bytes, facts, reason)) return nullptr;
    if (!checkSize(facts.width, facts.height, reason)) return nullptr;
    return decodeWithOpenCV(bytes, facts.width, facts.height, tiffResolution(facts),
                            facts.bitsPerSample == 1 && facts.samplesPerPixel == 1, "TIFF", reason);
}

KTRImageBuffer* decodeBmp(const std::vector<uint8_t>& bytes, std::string* reason) {
    const uint8_t* p = bytes.data();
    if (bytes.size() < 26) {
        setReason(reason, "damaged BMP header");
        return nullptr;
    }
    const uint32_t headerSize = le32(p + 14);
    uint64_t width = 0, height = 0, resolution = 0;
    int bitsPerPixel = 0;
    if (headerSize == 12) {
        width = le16(p + 18);
        height = le16(p + 20);
        bitsPerPixel = bytes.size() >= 26 ? le16(p + 24) : 0;
    } else if (headerSize >= 40 && bytes.size() >= 54) {
        const int32_t w = int32_t(le32(p + 18)), h = int32_t(le32(p + 22));
        if (w <= 0 || h == 0 || h == INT32_MIN) {
            setReason(reason, "damaged BMP header");
            return nullptr;
        }
        width = uint64_t(w);
        height = uint64_t(h < 0 ? -int64_t(h) : h);
        bitsPerPixel = le16(p + 28);
        const int32_t perMetre = int32_t(le32(p + 38));
        if (perMetre > 0) resolution = dpiFromPerMetre(uint64_t(perMetre));
    } else {
        setReason(reason, "damaged BMP header");
        return nullptr;
    }
    if (!checkSize(width, height, reason)) return nullptr;
    return decodeWithOpenCV(bytes, width, height, resolution, bitsPerPixel == 1, "BMP", reason);
}

// ---- Encoding helpers ----

cv::Mat eightBit(const cv::Mat& pixels) {
    if (pixels.depth() == CV_8U) return pixels;
    cv::Mat out;
    pixels.convertTo(out, CV_8U, 1.0 / 257.0);
    return out;
}

// Sets the JFIF density of a JPEG stream to dpi, inserting a JFIF segment when there is none.
void setJpegDensity(std::vector<uint8_t>& jpeg, uint64_t dpi) {
    const uint16_t density = uint16_t(std::clamp<uint64_t>(dpi, 1, 65535));
    if (jpeg.size() >= 18 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 && std::memcmp(&jpeg[6], "JFIF\0", 5) == 0) {
        jpeg[13] = 1;
        jpeg[14] = uint8_t(density >> 8); jpeg[15] = uint8_t(density);
        jpeg[16] = uint8_t(density >> 8); jpeg[17] = uint8_t(density);
        return;
    }
    const uint8_t segment[18] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 1,
                                 uint8_t(density >> 8), uint8_t(density), uint8_t(density >> 8),
                                 uint8_t(density), 0, 0};
    jpeg.insert(jpeg.begin() + 2, segment, segment + 18);
}

// Inserts a pHYs chunk (pixels per metre) right after the IHDR chunk of a PNG stream.
bool setPngDensity(std::vector<uint8_t>& png, uint64_t dpi) {
    if (png.size() < 33 || std::memcmp(&png[12], "IHDR", 4) != 0) return false;
    uint8_t chunk[21];
    putBe32(chunk, 9);
    std::memcpy(chunk + 4, "pHYs", 4);
    const uint32_t perMetre = perMetreFromDpi(dpi);
    putBe32(chunk + 8, perMetre);
    putBe32(chunk + 12, perMetre);
    chunk[16] = 1;
    putBe32(chunk + 17, uint32_t(crc32(crc32(0, nullptr, 0), chunk + 4, 13)));
    png.insert(png.begin() + 33, chunk, chunk + 21);
    return true;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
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

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

KTRImageCodec::Format KTRImageCodec::formatForExtension(const std::string& extension) {
    std::string e = extension;
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (e == "jpg" || e == "jpeg") return Format::JPEG;
    if (e == "tif" || e == "tiff") return Format::TIFF;
    if (e == "png") return Format::PNG;
    if (e == "bmp") return Format::BMP;
    if (e == "pdf") return Format::PDF;
    return Format::Unknown;
}

bool KTRImageCodec::readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setReason(reason, systemError("cannot open", path, errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        setReason(reason, path + " is not a regular file");
        return false;
    }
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
    bytes.resize(done);
    return true;
}

KTRImageBuffer* KTRImageCodec::decode(const std::vector<uint8_t>& bytes, std::string* reason) {
    const uint8_t* p = bytes.data();
    const size_t n = bytes.size();
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return decodeJpeg(bytes, reason);
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return decodePng(bytes, reason);
    if (n >= 8 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0)) return decodeTiff(bytes, reason);
    if (n >= 2 && p[0] == 'B' && p[1] == 'M') return decodeBmp(bytes, reason);
    setReason(reason, "not a JPEG, PNG, TIFF or BMP image");
    return nullptr;
}

bool KTRImageCodec::encode(const KTRImageBuffer& buffer, Format format, std::vector<uint8_t>& out,
                           std::string* reason, int jpegQuality) {
    if (buffer.pixels.empty()) {
        setReason(reason, "empty image");
        return false;
    }
    const uint64_t dpi = std::clamp<uint64_t>(buffer.resolution ? buffer.resolution : 72, 1, 65535);
    try {
        bool ok = false;
        switch (format) {
        case Format::JPEG:
            ok = cv::imencode(".jpg", eightBit(buffer.pixels), out, {cv::IMWRITE_JPEG_QUALITY, jpegQuality});
            if (ok) setJpegDensity(out, dpi);
            break;
        case Format::PNG:
            ok = cv::imencode(".png", buffer.pixels, out) && setPngDensity(out, dpi);
            break;
        case Format::TIFF:
            ok = cv::imencode(".tiff", buffer.pixels, out,
                              {cv::IMWRITE_TIFF_COMPRESSION, 1, cv::IMWRITE_TIFF_RESUNIT, RESUNIT_INCH,
                               cv::IMWRITE_TIFF_XDPI, int(dpi), cv::IMWRITE_TIFF_YDPI, int(dpi)});
            break;
        case Format::BMP:
            ok = cv::imencode(".bmp", eightBit(buffer.pixels), out);
            if (ok && out.size() >= 54 && le32(&out[14]) >= 40) {
                putLe32(&out[38], perMetreFromDpi(dpi));
                putLe32(&out[42], perMetreFromDpi(dpi));
            }
            break;
        default:
            setReason(reason, "format not encoded here");
            return false;
        }
        if (!ok) setReason(reason, "the image could not be encoded");
        return ok;
    } catch (const cv::Exception& e) {
        setReason(reason, std::string("the image could not be encoded: ") + e.what());
        return false;
    }
}

std::string KTRImageCodec::makeTemporaryFileBeside(const std::string& path, std::string* reason) {
    std::string pattern = parentOf(path) + "/." + nameOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        setReason(reason, systemError("cannot write into the folder of", path, errno));
        return "";
    }
    ::close(fd);
    return std::string(name.data());
}

bool KTRImageCodec::moveTemporaryFileOver(const std::string& temporary, const std::string& path, std::string* reason) {
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    ::chmod(temporary.c_str(), mode);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        setReason(reason, systemError("cannot replace", path, error));
        return false;
    }
    return true;
}

bool KTRImageCodec::writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* reason) {
    const std::string temporary = makeTemporaryFileBeside(path, reason);
    if (temporary.empty()) return false;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        setReason(reason, systemError("cannot write", path, error));
        return false;
    }
    const bool written = writeAll(fd, static_cast<const uint8_t*>(data), size);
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
    if (size < 4 || head[0] != 0xFF || head[1] != 0xD8) {
        setReason(reason, "not a JPEG image");
        return false;
    }
    jpeg_decompress_struct info;
    JpegError error;
    jpegInstallErrors(info, error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        setReason(reason, std::string("damaged JPEG data: ") + error.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, head, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    scanStart = size_t(info.src->next_input_byte - head);
    result.width = info.image_width;
    result.height = info.image_height;
    result.components = info.num_components;
    result.resolution = jpegResolution(info);
    jpeg_destroy_decompress(&info);
    return checkSize(result.width, result.height, reason);
}

// The end-of-image marker must follow the image data (a truncated file has none).
bool jpegTailComplete(const uint8_t* tail, size_t size) {
    for (size_t i = size; i >= 2; --i)
        if (tail[i - 1] == 0xD9 && tail[i - 2] == 0xFF) return true;
    return false;
}
}  // namespace

bool KTRImageCodec::inspectJpeg(const std::vector<uint8_t>& bytes, JpegInfo& result, std::string* reason) {
    size_t scanStart = 0;
    if (!inspectJpegHeader(bytes.data(), bytes.size(), result, scanStart, reason)) return false;
    const size_t from = std::max(scanStart, bytes.size() > 4096 ? bytes.size() - 4096 : size_t(0));
    if (from < bytes.size() && jpegTailComplete(bytes.data() + from, bytes.size() - from)) return true;
    setReason(reason, "JPEG data is truncated");
    return false;
}

bool KTRImageCodec::isJpegFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[3] = {};
    const size_t n = std::fread(head, 1, 3, file);
    std::fclose(file);
    return n == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool KTRImageCodec::inspectJpegFile(const std::string& path, JpegInfo& result, std::string* reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setReason(reason, systemError("cannot open", path, errno));
        return false;
    }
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
        if (head.size() < size) {
            head.resize(size);
            ok = ::pread(fd, head.data(), size, 0) == ssize_t(size) &&
                 inspectJpegHeader(head.data(), size, result, scanStart, &headerReason);
        }
    }
    uint8_t tail[4096];
    const size_t tailStart = std::max(scanStart, size > sizeof tail ? size - sizeof tail : size_t(0));
    const size_t tailSize = size - std::min(size, tailStart);
    if (ok) ok = tailSize > 0 && ::pread(fd, tail, tailSize, off_t(tailStart)) == ssize_t(tailSize);
    ::close(fd);
    if (!ok) {
        setReason(reason, headerReason.empty() ? path + " could not be read" : headerReason);
        return false;
    }
    if (jpegTailComplete(tail, tailSize)) return true;
    setReason(reason, "JPEG data is truncated");
    return false;
}

bool KTRImageCodec::writeTiff(const KTRImageBuffer& buffer, const std::string& path, std::string* reason) {
    const cv::Mat& pixels = buffer.pixels;
    if (pixels.empty()) {
        setReason(reason, "empty image");
        return false;
    }
    const std::string temporary = makeTemporaryFileBeside(path, reason);
    if (temporary.empty()) return false;
    TIFF* tiff = TIFFOpen(temporary.c_str(), "w");
    bool ok = tiff != nullptr;
    int error = errno;
    if (ok) {
        const int channels = pixels.channels();
        const int bits = pixels.depth() == CV_16U ? 16 : 8;
        const float dpi = float(buffer.resolution ? buffer.resolution : 72);
        const size_t rowBytes = size_t(pixels.cols) * size_t(channels) * size_t(bits / 8);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.cols));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(pixels.rows));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpi);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpi);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     uint32_t(std::max<size_t>(1, std::min<size_t>(size_t(pixels.rows), (size_t(1) << 20) / rowBytes))));
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; ok && y < pixels.rows; ++y) {
            const uint8_t* source = pixels.ptr<uint8_t>(y);
            if (channels == 3 && bits == 8) {
                for (int x = 0; x < pixels.cols; ++x) {
                    row[3 * x] = source[3 * x + 2];
                    row[3 * x + 1] = source[3 * x + 1];
                    row[3 * x + 2] = source[3 * x];
                }
            } else if (channels == 3) {
                const auto* s = reinterpret_cast<const uint16_t*>(source);
                auto* d = reinterpret_cast<uint16_t*>(row.data());
                for (int x = 0; x < pixels.cols; ++x) {
                    d[3 * x] = s[3 * x + 2];
                    d[3 * x + 1] = s[3 * x + 1];
                    d[3 * x + 2] = s[3 * x];
                }
            } else {
                std::memcpy(row.data(), source, rowBytes);
            }
            ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
        }
        ok = ok && TIFFFlush(tiff) == 1;
        const int fd = TIFFFileno(tiff);
        struct stat written {};
        const bool sized = ok && ::fstat(fd, &written) == 0 && uint64_t(written.st_size) >= rowBytes * size_t(pixels.rows);
        ok = sized;
        error = errno;
        TIFFClose(tiff);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        setReason(reason, systemError("cannot write", path, error));
        return false;
    }
    return moveTemporaryFileOver(temporary, path, reason);
}
