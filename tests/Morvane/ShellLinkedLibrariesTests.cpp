// What the program loads: when it starts, its own shared libraries and those of the scanner
// driver bundle it opens at launch; OpenCV, libjpeg-turbo, libtiff and the PDF library only
// when it first works on an image. Image files are read and written with those, libpng and Qt;
// none of them may bring in a codec tree such as GDAL, GDCM, HDF5 or OpenEXR, whose hundred-odd
// libraries and their constructors would dominate the start-up or the first scan.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Foundation/Task.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "support/TempRoot.h"

namespace {

const char* const kCodecTree[] = {"libgdal", "libgdcm", "libhdf5", "libOpenEXR", "libIlmImf", "libopencv_imgcodecs"};

TEST(ShellLinkedLibraries, TheProgramAndItsDriverStartWithoutTheImageLibraries) {
    const std::string build = QUILLORY_BUILD_DIR_PATH;
    for (const std::string binary :
         {build + "/bin/quillory", build + "/lib/quillory/SimScanner.bundle/Contents/MacOS/libSimScanner.so"}) {
        SCOPED_TRACE(binary);
        std::string libraries;
        ASSERT_EQ(NSTask::runAndWait(NSTask::findExecutable("ldd"), {binary}, &libraries), 0) << libraries;
        ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
        for (const char* tree : kCodecTree)
            EXPECT_EQ(libraries.find(tree), std::string::npos) << tree << " is loaded:\n" << libraries;
        // (The sanitizer build links them as usual.)
        if (QUILLORY_LAZY_LIBRARIES)
            for (const char* later : {"libopencv_core", "libopencv_imgproc", "libjpeg", "libtiff", "libhpdf"})
                EXPECT_EQ(libraries.find(later), std::string::npos) << later << " is loaded at start:\n" << libraries;
    }
}

TEST(ShellLinkedLibraries, WorkOnImagesLoadsTheFormatLibrariesAndNoCodecTree) {
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    TempRoot root;
    const std::string kPixels(3 * 16 * 8, '\x7f');
    KTRImageBuffer* buffer =
        images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            kPixels.data(), 3 * 16, 16, 8, 300, true, false, 24);
    ASSERT_NE(buffer, nullptr);
    for (const char* extension : {"jpg", "png", "tif", "bmp", "pdf"}) {
        const std::string path = root.file(std::string("page.") + extension);
        EXPECT_TRUE(images.saveImageBufferToPath(buffer, path)) << extension;
        if (std::string(extension) == "pdf") continue;
        KTRImageBuffer* read = images.createImageBufferAtPath(path);
        EXPECT_NE(read, nullptr) << extension;
        images.deleteImageBuffer(read);
    }
    images.deleteImageBuffer(buffer);

    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    const std::string loaded = text.str();
    for (const char* library : {"libopencv_core", "libjpeg", "libpng", "libtiff", "libhpdf"})
        EXPECT_NE(loaded.find(library), std::string::npos) << library << " is not loaded:\n" << loaded;
    for (const char* tree : kCodecTree) EXPECT_EQ(loaded.find(tree), std::string::npos) << tree << " is loaded";
}

}  // namespace
