/*
 * Reads JPEG headers, decodes streams to image buffers and encodes pixel matrices through libjpeg.
 * Each of the three entry points installs its own JpegError and calls setjmp before it creates the
 * libjpeg object, so a library error or warning lands in a cleanup branch that destroys the object
 * and hands the message to the caller as the reason. Encoded bytes go through VectorDestination
 * straight into the caller's vector, which grows as libjpeg fills it and is cut to length when the
 * stream ends.
 */
#include "KTRJpegCodec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "KTRImageBuffer.h"

namespace {

void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

// The manager must stay the first member: libjpeg knows only its address, and jpegErrorExit casts
// that address back to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The message is formatted before the jump,
// because the landing branch destroys the object it is made from.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

// Warnings (level -1) mean damaged data and end the work; trace messages are dropped.
void jpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0) jpegErrorExit(info);
}

void jpegInstallErrors(jpeg_error_mgr*& err, JpegError& error) {
    // jpeg_std_error fills in every handler, so the two replacements below have to come after it.
    err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegEmitMessage;
    error.message[0] = 0;
}

// Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per cm gives 299.72, rounded to 300.
// Any other unit states only a pixel aspect ratio, so it counts as no resolution.
uint64_t jpegResolution(const jpeg_decompress_struct& info) {
    if (!info.saw_JFIF_marker) return 0;
    if (info.density_unit == 1) return info.X_density;
    if (info.density_unit == 2) return uint64_t(std::llround(info.X_density * 2.54));
    return 0;
}

bool sizeAllowed(uint64_t width, uint64_t height, std::string* reason) {
    if (ktr::imageSizeAllowed(width, height)) return true;
    setReason(reason, "image size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is empty or above the limit");
    return false;
}

// A destination that grows a vector: the stream is written once, into its final place.
struct VectorDestination {
    // First for the same reason as in JpegError: the callbacks get a pointer to the manager and
    // cast it to this struct.
    jpeg_destination_mgr manager;
    std::vector<uint8_t>* out;
};

void destinationInit(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    try {
        // The vector's length is the buffer offered to libjpeg, not the bytes written. Capacity
        // left from earlier use is taken up again, with 64 KiB as the least.
        d->out->resize(std::max<size_t>(d->out->capacity(), 64 * 1024));
    } catch (const std::bad_alloc&) {
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    d->manager.next_output_byte = d->out->data();
    d->manager.free_in_buffer = d->out->size();
}

boolean destinationEmpty(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    // libjpeg calls this when the buffer is full, so the whole length counts as written. A length
    // of 65536 grows to 131072 and writing goes on at offset 65536; both pointers are set anew
    // because resize may move the data.
    const size_t used = d->out->size();
    try {
        d->out->resize(used * 2);
    } catch (const std::bad_alloc&) {
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    d->manager.next_output_byte = d->out->data() + used;
    d->manager.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void destinationTerm(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    // Cuts the unused tail: 131072 bytes with 50000 free leave 81072.
    d->out->resize(d->out->size() - d->manager.free_in_buffer);
}

}  // namespace

bool KTRJpegCodec::readHeader(const uint8_t* data, size_t size, Header& header, std::string* reason) {
    // The size test comes first, so the two bytes of the start-of-image marker are read only when
    // they exist.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        setReason(reason, "not a JPEG image");
        return false;
    }
    jpeg_decompress_struct info;
    JpegError error;
    jpegInstallErrors(info.err, error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        setReason(reason, std::string("damaged JPEG data: ") + error.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header stops right after the start-of-scan header, and the memory source points
    // into data itself, so the difference is the scan's offset. It must be taken before the
    // destroy call, which frees info.src.
    header.scanStart = size_t(info.src->next_input_byte - data);
    header.width = info.image_width;
    header.height = info.image_height;
    header.components = info.num_components;
    header.resolution = jpegResolution(info);
    jpeg_destroy_decompress(&info);
    // The header is already filled in at this point, even when the size is refused.
    return sizeAllowed(header.width, header.height, reason);
}

KTRImageBuffer* KTRJpegCodec::decode(const std::vector<uint8_t>& bytes, std::string* reason) {
    jpeg_decompress_struct info;
    JpegError error;
    jpegInstallErrors(info.err, error);
    cv::Mat decoded;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        setReason(reason, std::string("damaged JPEG data: ") + error.message);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Checked before any pixel memory is asked for, so a small stream that claims a huge image is
    // turned away cheaply.
    if (!sizeAllowed(info.image_width, info.image_height, reason)) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // libjpeg turns YCCK into CMYK but not CMYK into B, G, R; that last step is done by hand
    // below.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (info.jpeg_color_space == JCS_GRAYSCALE) info.out_color_space = JCS_GRAYSCALE;
    else if (cmyk) info.out_color_space = JCS_CMYK;
    else info.out_color_space = JCS_EXT_BGR;
    // The output colour space must be chosen before this call, which settles output_components and
    // the output size used for the matrix.
    jpeg_start_decompress(&info);
    try {
        decoded.create(int(info.output_height), int(info.output_width), CV_8UC(info.output_components));
    } catch (const cv::Exception&) {
        jpeg_destroy_decompress(&info);
        setReason(reason, "not enough memory for the JPEG image");
        return nullptr;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        // A call may deliver fewer rows than asked for, so each round starts again from libjpeg's
        // own counter.
        const int first = int(info.output_scanline);
        const int count = std::min<int>(16, int(info.output_height) - first);
        for (int i = 0; i < count; ++i) rows[i] = decoded.ptr<uint8_t>(first + i);
        jpeg_read_scanlines(&info, rows, JDIMENSION(count));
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
                // From here on 255 means no ink, which is how streams with an Adobe marker already
                // store it. c 255, m 128, yy 0, k 200 then give B 0, G 100, R 200.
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

bool KTRJpegCodec::encode(const cv::Mat& pixels, uint64_t dpi, int quality, std::vector<uint8_t>& out,
                          std::string* reason) {
    if (pixels.empty() || pixels.depth() != CV_8U || (pixels.channels() != 1 && pixels.channels() != 3)) {
        setReason(reason, "JPEG takes 8-bit grey or colour pixels");
        return false;
    }
    jpeg_compress_struct info;
    JpegError error;
    jpegInstallErrors(info.err, error);
    VectorDestination destination{};
    out.clear();
    destination.out = &out;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        out.clear();
        setReason(reason, std::string("the image could not be encoded: ") + error.message);
        return false;
    }
    jpeg_create_compress(&info);
    destination.manager.init_destination = destinationInit;
    destination.manager.empty_output_buffer = destinationEmpty;
    destination.manager.term_destination = destinationTerm;
    info.dest = &destination.manager;
    info.image_width = JDIMENSION(pixels.cols);
    info.image_height = JDIMENSION(pixels.rows);
    info.input_components = pixels.channels();
    info.in_color_space = pixels.channels() == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
    // Needs the input colour space and component count set above, and resets the density fields,
    // so those are written afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    // JFIF stores density in 16 bits: a dpi of 0 becomes 1 and 70000 becomes 65535.
    const auto density = UINT16(std::clamp<uint64_t>(dpi, 1, 65535));
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;   // dots per inch
    info.X_density = density;
    info.Y_density = density;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[16];
        const int first = int(info.next_scanline);
        const int count = std::min<int>(16, int(info.image_height) - first);
        for (int i = 0; i < count; ++i) rows[i] = const_cast<uint8_t*>(pixels.ptr<uint8_t>(first + i));
        jpeg_write_scanlines(&info, rows, JDIMENSION(count));
    }
    // Flushes the last bytes and calls destinationTerm; only then does out have its true length.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
