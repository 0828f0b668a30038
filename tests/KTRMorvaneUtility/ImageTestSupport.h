#pragma once
// Test images and tools for the utility framework's tests.
#include <cstdint>
#include <string>
#include <vector>

struct KTRImageBuffer;

namespace imagetest {
// A scanned image with a pattern: channels 1 or 3, bits 8 or 16, at dpi.
KTRImageBuffer* makeImage(int width, int height, int channels, int bits, int dpi);
// A white image with the word printed large in black (for OCR), 8-bit grey at 300 dpi.
KTRImageBuffer* makeWordImage(const std::string& word);
// Largest absolute sample difference, both brought to 8 bits (255 for size/kind mismatch).
int maxDifference8(const KTRImageBuffer* a, const KTRImageBuffer* b);
// Peak signal-to-noise ratio in dB of 8-bit versions.
double psnr8(const KTRImageBuffer* a, const KTRImageBuffer* b);
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
// Runs a command (argument vector) and returns its standard output; status gets the exit code.
std::string run(const std::string& program, const std::vector<std::string>& arguments, int* status = nullptr);
// pdfinfo's "Pages" and the first page's size in points.
struct PdfInfo {
    int pages = 0;
    double width = 0;
    double height = 0;
};
PdfInfo pdfInfo(const std::string& path);
std::string pdfText(const std::string& path);
}  // namespace imagetest
