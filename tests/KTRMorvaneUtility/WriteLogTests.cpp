/*
 * Checks the log through the files it leaves behind, under a temporary root that each test sets up
 * before it logs. One test writes lines from several threads and reads the log file back; the
 * other saves diagnostic images and compares one with its source.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "ImageTestSupport.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "support/TempRoot.h"

TEST(WriteLog, LinesGoWholeIntoALogFileOfTheLogDirectory) {
    TempRoot root;
    writeLog("/src/Morvane/KTRScanner.cpp", 212, "--> pfnStartScan");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Four threads of 50 lines make the 200 counted below. The numbers do not overlap
            // between threads: thread 3 writes 300 to 349.
            for (int i = 0; i < 50; ++i) writeLog(__FILE__, __LINE__, "<-- pfnRead, read line:%ld", long(t * 100 + i));
        });
    for (auto& thread : threads) thread.join();

    const std::string path = currentLogFilePath();
    EXPECT_EQ(stringByDeletingLastPathComponent(path), KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneLogDirectory());
    EXPECT_EQ(pathExtension(path), "log");
    // A file that cannot be read becomes empty text, so the checks below fail instead of the test
    // crashing.
    const std::string text = NSFileManager::contentsAtPath(path).value_or("");
    // The path passed in was /src/Morvane/KTRScanner.cpp; only its last component is expected in
    // the tag.
    EXPECT_NE(text.find("[KTRScanner.cpp:212] --> pfnStartScan\n"), std::string::npos);
    size_t lines = 0;
    for (const auto& line : componentsSeparatedByString(text, "\n"))
        if (line.find("read line:") != std::string::npos) {
            ++lines;
            // The tag must stand on the same line as the message. Two messages run together would
            // count as one line, and the total would miss 200.
            EXPECT_NE(line.find("[WriteLogTests.cpp:"), std::string::npos) << line;
        }
    EXPECT_EQ(lines, 200u);
}

TEST(WriteLog, DiagnosticImagesGoToTheLogDirectoryUnlessSwitchedOff) {
    TempRoot root;
    KTRImageBuffer* image = imagetest::makeImage(40, 30, 3, 8, 200);
    ASSERT_TRUE(image);
    // The name climbs out of its folder on purpose: the image is expected directly in the log
    // directory, with the leading ../ dropped.
    EXPECT_TRUE(saveLogImage(image, "../Scan-0001-Deskew.tiff"));
    const std::string written = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneLogDirectory() + "/Scan-0001-Deskew.tiff";
    KTRImageBuffer* back = KTRImageUtility::sharedImageUtility().createImageBufferAtPath(written);
    EXPECT_TRUE(back);
    EXPECT_EQ(imagetest::maxDifference8(image, back), 0);
    setSaveLogImageEnabled(false);
    EXPECT_FALSE(saveLogImage(image, "Scan-0002-Deskew.tiff"));
    // The switch outlives this call, so it is turned on again for later tests, and so that the
    // null image below is refused for being null and not because saving is off.
    setSaveLogImageEnabled(true);
    EXPECT_FALSE(saveLogImage(nullptr, "x.tiff"));
    KTRImageUtility::sharedImageUtility().deleteImageBuffer(back);
    KTRImageUtility::sharedImageUtility().deleteImageBuffer(image);
}
