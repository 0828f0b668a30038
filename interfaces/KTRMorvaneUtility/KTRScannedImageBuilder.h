#pragma once
// An image buffer filled with scanned lines while they arrive: each batch of lines is
// converted straight into the rows of the image being built (colour order, bits and
// bottom-up order handled on the way), so a scan never holds a second full-size copy.
//
// Lines are numbered in the order the data holds them (line 0 first); with bottomUp, line i
// becomes row lines - 1 - i of the image (row 0 is the top row), otherwise row i.
// The layouts are those of KTRImageUtility's
// createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit,
// which gives the same image from the same lines.
//
// One builder is used by one thread at a time; builders on different threads are independent.
#include <cstdint>

struct KTRImageBuffer;

class KTRScannedImageBuilder {
public:
    KTRScannedImageBuilder();
    ~KTRScannedImageBuilder();   // drops an image not handed over
    KTRScannedImageBuilder(const KTRScannedImageBuilder&) = delete;
    KTRScannedImageBuilder& operator=(const KTRScannedImageBuilder&) = delete;

    // Drops any image begun before and allocates one of `lines` rows (their contents are not
    // set). false, holding nothing, for a layout the image utility rejects (a count of 0, lines
    // too short for the pixels, scanBit not 1, 8, 16, 24 or 48, an image above the size limit)
    // or when memory is short.
    bool begin(int64_t bytesPerLine, int64_t pixelsPerLine, int64_t lines, int64_t resolution, bool rgb,
               bool bottomUp, int64_t scanBit);
    bool hasImage() const;

    // Converts `count` lines, bytesPerLine bytes apart from data, into the rows of lines first,
    // first + 1, ...; lines at or beyond the image's line count are ignored. Nothing without an
    // image.
    void writeLines(const void* data, uint64_t first, uint64_t count);
    // Sets the rows of lines first .. first + count - 1 to 0 (black); bounds as writeLines.
    void clearLines(uint64_t first, uint64_t count);

    // Hands over the image made of its top `rows` rows (all of them when rows is at least the
    // line count; fewer rows are copied into an image of their own). The caller owns it
    // (KTRImageUtility::deleteImageBuffer). Null, dropping the image, when rows is 0, memory
    // is short or nothing was begun. The builder holds nothing afterwards.
    KTRImageBuffer* finish(uint64_t rows);
    // Drops the image being built.
    void discard();

private:
    struct State;
    State* state_;
};
