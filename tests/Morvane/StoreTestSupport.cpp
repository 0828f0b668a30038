/*
 * Builds the inputs of the store tests and reads back their results through the same shared
 * utilities that the program uses. Images go from makeImage through addImage into the shared
 * store, and titles and urlNames read the round in its order. The profile helpers edit one nested
 * key and leave the rest of the plist alone. The two guard classes impose a disk condition for the
 * length of a scope, and pdfPages and fakeOcrCommand deal with outside programs.
 */
#include "StoreTestSupport.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sstream>

#include "Foundation/FileManager.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRScanFileManager.h"

namespace storetest {

// The caller owns the result and gives it back through freeImage. The pixels are packed without
// row padding: 8 x 6 makes rows of 24 bytes and 144 bytes in all. The local pixel vector is gone
// on return, so the buffer must not point into it.
KTRImageBuffer* makeImage(int width, int height, int dpi, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // The cast comes first so that the whole product is computed as size_t and not as int.
    std::vector<std::uint8_t> lines(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < lines.size(); i += 3) {
        lines[i] = r;
        lines[i + 1] = g;
        lines[i + 2] = b;
    }
    return KTRImageUtility::sharedImageUtility()
        .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            lines.data(), width * 3, width, height, dpi, true, false, 24);
}

void freeImage(KTRImageBuffer*& buffer) { KTRImageUtility::sharedImageUtility().deleteImageBuffer(buffer); }

void touch(const std::string& path, const std::string& bytes)
{
    NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    NSFileManager::createFileAtPath(path, bytes);
}

bool exists(const std::string& path) { return NSFileManager::fileExistsAtPath(path); }

std::vector<std::string> listFolder(const std::string& folder)
{
    return NSFileManager::contentsOfDirectoryAtPath(folder, false);
}

void setProfileFileName(const std::string& name)
{
    PropertyList::modifyFile(
        KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist(),
        [&](PropertyList& root) { return root.setValueForKeyPath(PropertyList(name), {"ScanUtility", "Current", "FileName"}); },
        true);
}

void clearProfileFileName()
{
    PropertyList::modifyFile(
        KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist(),
        [](PropertyList& root) {
            // Returns true whether or not the key was there, so clearing twice is fine.
            root.removeValueForKeyPath({"ScanUtility", "Current", "FileName"});
            return true;
        },
        true);
}

bool addImage(const std::string& folder, const std::string& name, int width, int height)
{
    KTRImageBuffer* image = makeImage(width, height);
    const bool added = KTRScanFileManager::sharedScanFileManager()->addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(
        NSURL::fileURLWithPath(stringByAppendingPathComponent(folder, name)), image);
    // Freed whether or not the add succeeded; the store has to live without the caller's buffer
    // from here on.
    freeImage(image);
    return added;
}

std::vector<std::string> titles()
{
    std::vector<std::string> result;
    for (const auto& cell : KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles())
        result.push_back(cell->title());
    return result;
}

std::vector<std::string> urlNames()
{
    std::vector<std::string> result;
    for (const NSURL& url : KTRScanFileManager::sharedScanFileManager()->getCurrentRoundScannedFileURLs())
        result.push_back(url.lastPathComponent());
    return result;
}

// A behaviour other than "fail" or "silent" gives the recording script.
std::string fakeOcrCommand(const std::string& folder, const std::string& behaviour)
{
    std::string script = "#!/bin/sh\n";
    if (behaviour == "fail") {
        script += "echo 'recognition failed' >&2\nexit 1\n";
    } else if (behaviour == "silent") {
        script += "exit 0\n";
    } else {
        // The empty loop leaves the last argument in kind. With the arguments "in.list out -l eng
        // pdf" the script copies in.list to out.pdf; with "a.tif out pdf" it writes the line
        // "a.tif" there.
        script += "for kind; do :; done\n"
                  "case \"$1\" in *.list) cat \"$1\" > \"$2.$kind\";; *) echo \"$1\" > \"$2.$kind\";; esac\n";
    }
    // The behaviour is part of the file name, so several commands can share a folder. The file is
    // created as plain data and needs the chmod below before it can be run.
    const std::string path = stringByAppendingPathComponent(folder, "ocr-" + behaviour);
    touch(path, script);
    ::chmod(path.c_str(), 0755);
    return path;
}

MountedFolder::MountedFolder(const std::string& path, size_t bytes, bool readOnly) : path_(path)
{
    // A mount needs an existing folder to sit on. When the mount is refused, for instance for lack
    // of privilege, this folder simply remains.
    NSFileManager::createDirectoryAtPath(path, true);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                       options.c_str()) == 0;
}

MountedFolder::~MountedFolder()
{
    // MNT_DETACH takes the file system out of the tree even while a file on it is still open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

FileSizeLimit::FileSizeLimit(size_t bytes)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    previous_ = limit.rlim_cur;
    // By default SIGXFSZ ends the process, so it is ignored before the limit takes effect.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the destructor
    // raise the soft one again without privileges.
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    // If the limit was never set, previous_ may hold nothing useful and must not be applied.
    if (!set_) return;
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

PdfPages pdfPages(const std::string& path)
{
    PdfPages result;
    std::string output;
    // The page range makes pdfinfo print one size line for each page. If it fails, pages stays -1
    // and sizes stays empty.
    if (NSTask::runAndWait("pdfinfo", {"-f", "1", "-l", "9999", path}, &output) != 0) return result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int page = 0;
        double width = 0, height = 0;
        // Matching from position 0 keeps "Pages:" apart from the "Page 1 size:" lines. For "Pages:
        // 3" the text after the colon is "   3", and stoi skips the blanks. In the sscanf pattern
        // a blank matches any run of blanks, so padded page numbers are read too. Sizes are stored
        // in line order and the page number is dropped.
        if (line.rfind("Pages:", 0) == 0) result.pages = std::stoi(line.substr(6));
        else if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &width, &height) == 3)
            result.sizes.emplace_back(width, height);
    }
    return result;
}

}  // namespace storetest
