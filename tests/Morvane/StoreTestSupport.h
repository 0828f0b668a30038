#pragma once
// Small helpers for the tests of the round store, its naming and its save flows: test images,
// files, the profile's custom name and the thumbnail cells of the store.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Path.h"

class KTRThumbItemCell;
struct KTRImageBuffer;

namespace storetest {

// An 8-bit colour image of width x height at dpi, filled with one colour (r, g, b).
KTRImageBuffer* makeImage(int width, int height, int dpi = 300, std::uint8_t r = 200, std::uint8_t g = 120,
                          std::uint8_t b = 40);
void freeImage(KTRImageBuffer*& buffer);

// Creates a file with some bytes (and its folder).
void touch(const std::string& path, const std::string& bytes = "x");
bool exists(const std::string& path);
// Names in a folder, sorted (hidden ones too).
std::vector<std::string> listFolder(const std::string& folder);

// Writes the profile's "ScanUtility" / "Current" / "FileName" (the ProfilePlist).
void setProfileFileName(const std::string& name);
// Removes "FileName" from the profile (naming by date).
void clearProfileFileName();

// Adds an image of the given size to the store under url folder/name; true when it joined.
bool addImage(const std::string& folder, const std::string& name, int width = 8, int height = 6);

// The titles of the round's cells, in order.
std::vector<std::string> titles();
// The last path components of the round's URLs, in order.
std::vector<std::string> urlNames();

// An executable in folder standing in for the OCR command (tesseract's arguments: image or
// list of images, output base, [-l language], output kind). "fail" exits 1; "silent" exits 0
// and writes nothing; "record" writes, as its output, the images it was given (a path a line).
std::string fakeOcrCommand(const std::string& folder, const std::string& behaviour);

// A folder on a small file system of its own: a tmpfs of `bytes`, read-only when asked, when
// this process may mount one (it is unmounted when the object goes). mounted() is false when
// it could not be mounted; the folder then exists as a plain folder.
class MountedFolder {
public:
    MountedFolder(const std::string& path, size_t bytes, bool readOnly);
    ~MountedFolder();
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// While it lives, no file of this process may grow past `bytes` (a full disk as a writer meets
// it: writes fail with EFBIG instead of ending the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long previous_ = 0;
    bool set_ = false;
};

// pdfinfo's page count and the page sizes in points ({width, height} per page), through the
// process API. pages is -1 when pdfinfo could not read the file.
struct PdfPages {
    int pages = -1;
    std::vector<std::pair<double, double>> sizes;
};
PdfPages pdfPages(const std::string& path);

}  // namespace storetest
