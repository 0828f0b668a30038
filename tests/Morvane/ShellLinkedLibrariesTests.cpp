// What the program loads when it starts: its own shared libraries and those of the scanner
// driver bundle it opens at launch. Image files are read and written with libjpeg-turbo,
// libpng, libtiff and Qt; none of them may bring in a codec tree such as GDAL, GDCM, HDF5 or
// OpenEXR, whose hundred-odd libraries and their constructors would dominate the start-up.
#include <string>

#include <gtest/gtest.h>

#include "Foundation/Task.h"

namespace {

TEST(ShellLinkedLibraries, TheProgramAndItsDriverLoadNoImageCodecTree) {
    const std::string build = QUILLORY_BUILD_DIR_PATH;
    for (const std::string binary :
         {build + "/bin/quillory", build + "/lib/quillory/SimScanner.bundle/Contents/MacOS/libSimScanner.so"}) {
        SCOPED_TRACE(binary);
        std::string libraries;
        ASSERT_EQ(NSTask::runAndWait(NSTask::findExecutable("ldd"), {binary}, &libraries), 0) << libraries;
        ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
        for (const char* tree : {"libgdal", "libgdcm", "libhdf5", "libOpenEXR", "libIlmImf", "libopencv_imgcodecs"})
            EXPECT_EQ(libraries.find(tree), std::string::npos) << tree << " is loaded:\n" << libraries;
    }
    std::string program;
    NSTask::runAndWait(NSTask::findExecutable("ldd"), {build + "/bin/quillory"}, &program);
    for (const char* codec : {"libjpeg", "libpng", "libtiff"})
        EXPECT_NE(program.find(codec), std::string::npos) << codec << " is not loaded:\n" << program;
}

}  // namespace
