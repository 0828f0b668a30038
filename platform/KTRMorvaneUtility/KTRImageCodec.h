#pragma once
// Reading and writing image files for KTRImageUtility (private to the framework).
// Every function is safe from any thread and reports failure with a reason, never by throwing.
#include <cstdint>
#include <string>
#include <vector>

struct KTRImageBuffer;

class KTRImageCodec {
public:
    enum class Format { Unknown, JPEG, PNG, TIFF, BMP, PDF };

    // The file format of an extension ("jpg", "TIFF", ...); Unknown for others.
    static Format formatForExtension(const std::string& extension);

    // Reads a whole file of at most the file-size limit.
    static bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason);
    // Decodes a JPEG, PNG, TIFF or BMP image (recognised by content). Null with a reason for
    // anything else, corrupt or truncated data, or an image above the size limits.
    static KTRImageBuffer* decode(const std::vector<uint8_t>& bytes, std::string* reason);

    // Writes the buffer as a JPEG, PNG, TIFF or BMP file into fd, a new empty file open for
    // writing, and closes fd. false with a reason; errno tells why the file could not be
    // written (0 when the image could not be encoded).
    static bool writeToFile(const KTRImageBuffer& buffer, Format format, int fd, std::string* reason);

    // Encodes the buffer; JPEG at the given quality. PDF is not handled here.
    static bool encode(const KTRImageBuffer& buffer, Format format, std::vector<uint8_t>& out,
                       std::string* reason, int jpegQuality = 92);

    // Writes bytes to a new file beside path and renames it over path: either the whole new
    // file is there or the old one is left as it was.
    static bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* reason);
    // A fresh temporary file name beside path (the file is created, empty, mode 0600) for
    // writers that produce a file themselves; "" on failure.
    static std::string makeTemporaryFileBeside(const std::string& path, std::string* reason);
    // Renames a finished temporary file over path (permissions made 0666 less the umask).
    static bool moveTemporaryFileOver(const std::string& temporary, const std::string& path, std::string* reason);

    // JPEG header facts, without decoding the image data. false when the bytes are no
    // complete baseline or progressive JPEG (also when the end-of-image marker is missing).
    struct JpegInfo {
        uint64_t width = 0;
        uint64_t height = 0;
        int components = 0;
        uint64_t resolution = 0;    // 0 when the file gives none
    };
    static bool inspectJpeg(const std::vector<uint8_t>& bytes, JpegInfo& info, std::string* reason);
    // The same for a file, reading only its beginning and its end.
    static bool inspectJpegFile(const std::string& path, JpegInfo& info, std::string* reason);
    // True when the file's first bytes are those of a JPEG stream.
    static bool isJpegFile(const std::string& path);
};
