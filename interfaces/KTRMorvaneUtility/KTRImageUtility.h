#pragma once
// Image buffers and what is done with them: made from scanned lines or read from a file,
// saved by extension, measured, copied, cropped, resized, joined into a PDF, and handed to the
// OCR engine (the `tesseract` command) for searchable PDFs and text.
//
// An image buffer is an opaque handle (KTRImageBuffer*): pixels of 8 or 16 bits per sample,
// grey (one sample) or colour (R, G, B), and a resolution in dots per inch. Whoever made a
// buffer owns it and frees it with deleteImageBuffer. Operations that take the handle's
// address (KTRImageBuffer*&) may replace the buffer behind it; on failure they leave it as it
// was. A null handle is accepted everywhere and gives the failure result.
//
// Every member is safe from any thread; one buffer is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct KTRImageBuffer;

// Posted on the default notification centre when an OCR hand-off has finished (successful or
// not), sender null, user info "SelectFormat" (integer: the selected output format index).
inline constexpr const char KTRImageUtilityDidSaveSupportFormatbyOCRApp[] = "KTRImageUtilityDidSaveSupportFormatbyOCRApp";

// The OCR engine names the save flows know; the one this system runs is "DoTesseractOCR:".
inline constexpr const char KTROCRMethodTesseract[] = "DoTesseractOCR:";

// getModeOfImageData: 6 and 8 are colour.
enum KTRImageMode : int {
    KTRImageModeBlackWhite = 1,   // 8-bit grey holding only 0 (black) and 255 (white)
    KTRImageModeGray8 = 2,
    KTRImageModeGray16 = 4,
    KTRImageModeRGB8 = 6,
    KTRImageModeRGB16 = 8,
};

// A rectangle of pixels, AppKit style: origin at the bottom-left corner of the image, y up.
struct KTRPixelRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// Read-only view of a buffer's pixels, top row first, colour samples interleaved in the order
// B, G, R (as Qt's Format_BGR888 and OpenCV hold them) or one grey sample; 16-bit samples in
// the machine's byte order. Valid while the buffer lives unchanged.
struct KTRImagePixels {
    const uint8_t* data = nullptr;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t bytesPerRow = 0;
    int channels = 0;           // 1 or 3
    int bitsPerSample = 0;      // 8 or 16
};

// One image for the OCR engine and the file it should give.
struct KTROCRJob {
    std::string imagePath;      // a JPEG, PNG, TIFF or BMP file
    std::string outputPath;     // the searchable PDF (".pdf"), text (".txt") or RTF (".rtf") file
};

// How the write of a new file ended (see moveWrittenFileToNewPath).
enum class KTRFileWriteResult { Written, NameTaken, Failed };

class KTRImageUtility {
public:
    static KTRImageUtility& sharedImageUtility();

    // ---- Making and freeing ----
    // A copy of scanned lines. data holds `lines` lines of bytesPerLine bytes each (lines may be
    // padded); pixelsPerLine pixels per line. scanBit is bits per pixel: 1 black and white (one
    // bit per pixel, most significant bit first, 1 = black; expanded to 0/255 grey), 8 or 24
    // for 8-bit samples, 16 or 48 for 16-bit samples (little-endian). rgb gives three samples
    // per pixel (R, G, B), otherwise one. bottomUp: the data holds the bottom line first.
    // Null when data is null, a count is 0, bytesPerLine is too small for the pixels, scanBit
    // is none of these or the image would exceed the size limit.
    KTRImageBuffer* createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
        const void* data, int64_t bytesPerLine, int64_t pixelsPerLine, int64_t lines, int64_t resolution,
        bool rgb, bool bottomUp, int64_t scanBit);
    // Reads a JPEG, PNG, TIFF (first page) or BMP file, decided by its content, not its name.
    // 16-bit PNG and TIFF keep 16 bits; alpha is dropped; palettes become colour. The
    // resolution is the file's (72 when it has none). Null for anything that is no readable
    // image: missing, unreadable, another format, corrupt, truncated, or larger than
    // 2^28 pixels / 65535 pixels a side / 1 GiB of file.
    KTRImageBuffer* createImageBufferAtPath(const std::string& path);
    // A deep copy, or null.
    KTRImageBuffer* copyImageBuffer(const KTRImageBuffer* buffer);
    // Frees the buffer and sets the handle to null.
    void deleteImageBuffer(KTRImageBuffer*& buffer);

    // ---- Saving ----
    // Writes the buffer in the format of the path's extension (letter case ignored): "jpg",
    // "jpeg" (quality 92), "tif", "tiff" (uncompressed), "png", "bmp", "pdf" (one page the
    // image's size at its resolution). The resolution goes into the file (JFIF density, TIFF
    // resolution, PNG pHYs, BMP pixels per metre). PNG and TIFF keep 16-bit samples; the other
    // formats get 8 bits. The file is written beside the target and renamed over it, so a
    // failure (unknown extension, missing or unwritable folder, full disk) returns false,
    // logs the reason and leaves any earlier file at the path as it was.
    bool saveImageBufferToPath(const KTRImageBuffer* buffer, const std::string& path);

    // ---- Writing new files (the save flows) ----
    // Reasons are plain words for the user ("the folder does not exist", "the folder is
    // read-only", "the disk is full", "the file name is too long", ...); the details are logged.
    // Writes the buffer as saveImageBufferToPath would write it at path, into a new temporary
    // file beside path whose name is short whatever path's is. Its path; "" (*reason) on
    // failure. Images may be written in parallel.
    std::string writeImageBufferBesidePath(const KTRImageBuffer* buffer, const std::string& path,
                                           std::string* reason = nullptr);
    // Gives a temporary file of these writers its final name without ever replacing a file:
    // NameTaken when anything stands at path (the temporary file stays, for another name or
    // discardWrittenFile); Failed (*reason) removes the temporary file.
    KTRFileWriteResult moveWrittenFileToNewPath(const std::string& temporary, const std::string& path,
                                                std::string* reason = nullptr);
    // Puts a temporary file of these writers at path, replacing what is there (as
    // saveImageBufferToPath does); false (*reason) removes the temporary file.
    bool moveWrittenFileOverPath(const std::string& temporary, const std::string& path, std::string* reason = nullptr);
    // A new empty temporary file beside path, to hold the name until its content is written
    // over it; "" (*reason) on failure.
    std::string createEmptyFileBesidePath(const std::string& path, std::string* reason = nullptr);
    // Removes a temporary file that will not be used.
    void discardWrittenFile(const std::string& temporary);

    // ---- Measuring ----
    uint64_t getWidthOfImageData(const KTRImageBuffer* buffer) const;        // pixels; 0 for null
    uint64_t getHeightOfImageData(const KTRImageBuffer* buffer) const;
    uint64_t getResolutionOfImageBuffer(const KTRImageBuffer* buffer) const; // dpi; 0 for null
    void setResolutionOfImageBuffer(KTRImageBuffer* buffer, uint64_t resolution);
    int getModeOfImageData(const KTRImageBuffer* buffer) const;              // KTRImageMode; 0 for null
    int getBitsPerSampleOfImageData(const KTRImageBuffer* buffer) const;     // 8 or 16; 0 for null
    int getChannelsOfImageData(const KTRImageBuffer* buffer) const;          // 1 or 3; 0 for null
    KTRImagePixels getPixelsOfImageData(const KTRImageBuffer* buffer) const; // empty for null

    // ---- Changing size ----
    // Keeps the pixels inside rect (which must lie inside the image and not be empty).
    bool cropImageDataWithPixelCropRect(KTRImageBuffer*& buffer, const KTRPixelRect& rect);
    // Resamples to width x height pixels (area averaging when reducing); the resolution stays.
    bool resizeImageDataToWidthAndHeight(KTRImageBuffer*& buffer, uint64_t width, uint64_t height);
    // Resamples to dpi: each side times dpi / resolution, rounded; the resolution becomes dpi.
    bool resizeScanDataToDPI(KTRImageBuffer*& buffer, uint64_t dpi);
    // A new buffer resampled to dpi, or null. A reduction, meant for thumbnails, averages by
    // area, first by a whole factor that divides both sides when there is one (quicker).
    KTRImageBuffer* createResizeImageFromScanDataToDPI(const KTRImageBuffer* buffer, uint64_t dpi);

    // ---- Turning and mirroring ----
    // Mirrors the image left to right when mirror is YES, then turns it by quarterTurns
    // clockwise quarter turns (any whole number: -1 is a quarter turn counter-clockwise, 2 a
    // half turn). Exact: every pixel only moves, none is resampled; the resolution and the kind
    // stay. false for null, an empty buffer or out of memory (the buffer then as it was).
    bool rotateImageDataWithQuarterTurnsAndMirror(KTRImageBuffer*& buffer, int64_t quarterTurns, bool mirror);
    // The same into a new buffer, the given one untouched; null on failure.
    KTRImageBuffer* createRotatedImageFromImageData(const KTRImageBuffer* buffer, int64_t quarterTurns, bool mirror);
    // A new 8-bit image for drawing (grey stays grey, colour stays colour), reduced to fit
    // inside maxWidth x maxHeight pixels keeping its proportions (never enlarged; by area, as
    // above); 0 for a side means no limit. Null for null or an empty image.
    KTRImageBuffer* createDisplayImageFromImageData(const KTRImageBuffer* buffer, uint64_t maxWidth,
                                                    uint64_t maxHeight);
    // The buffer as an 8-bit PNG image (the data of an image object for display); empty for
    // null or an empty buffer.
    std::vector<uint8_t> createImageFromScanData(const KTRImageBuffer* buffer);

    // ---- Scanned pages: finding, straightening, turning upright ----
    // Every sample becomes value, given on the 8-bit scale (0-255; times 257 for 16-bit
    // samples). false (buffer unchanged) for null, an empty buffer or a value outside 0-255.
    bool fillImageDataWithPlainColor(KTRImageBuffer* buffer, int value);
    // The photos lying on a whole-bed scan: one "{{x, y}, {w, h}}" text per photo, in whole
    // pixels of the buffer with the origin at its top-left corner (the bed's coordinates),
    // holding the photo with a margin of a few pixels, top to bottom then left to right. The
    // bed's background is the colour along the image's edges; specks (under half an inch a
    // side) are ignored and photos whose rectangles overlap are reported as one. Empty for an
    // empty bed, null or an empty buffer.
    std::vector<std::string> getPhotoRect(const KTRImageBuffer* buffer);
    // Straightens a skewed page or photo: the skew of text lines (pages) or of a photo's edges
    // against the background is measured, and the image is rotated back on a canvas large
    // enough that nothing is cut off; the new corners take the background's colour (the colour
    // along the image's edges). Skews under 0.1 degree or over 15 degrees, and images whose skew
    // cannot be measured (blank, no clear lines or edges), are left as they are.
    // Answers 0 when straightened or left as it is; 1 null or empty buffer; 2 out of memory;
    // 3 the straightened image would be over the size limit; 4 any other failure. On every
    // code but 0 the buffer is as it was.
    int autoDeskewImageData(KTRImageBuffer*& buffer);
    // YES for a document: text or line art on a light page (most of the image the page's
    // even, nearly colourless tone, and no solid areas of other tones over a tenth of an inch
    // across); NO for photos (also a photo lying on a light bed), null or an empty buffer.
    bool isImageDataDocumentType(const KTRImageBuffer* buffer);
    // Quarter turns making the content upright. Text is judged by the direction of its lines
    // and which side of them carries more ascenders than descenders (left-aligned line starts
    // must not disagree); a photo by the layout of its scene: the sky (brighter, smoother and,
    // in colour, bluer) above the ground. method: 0 (the default) text for documents, the scene
    // for photos; 1 text only; 2 the scene only; any other number acts as 0. Answers the
    // clockwise quarter turns made (0 when already upright), or -1 when the orientation could
    // not be decided or the work failed (null, empty, out of memory); the buffer is then as it
    // was. The analysis works on a copy reduced to about 150 dpi.
    int applyAutoRotateToImageData(KTRImageBuffer*& buffer, int method);
    // The same for scans above 300 dpi: the decision is taken on a copy reduced to 300 dpi at
    // most and the turns are made on the buffer; it answers as the form above would.
    int applyAutoRotateExToImageData(KTRImageBuffer*& buffer, int method);

    // ---- Colour ----
    // Converts the buffer from the ICC profile at profilePath, taken as the image's colour
    // space, to sRGB, keeping the sample depth (lcms2, perceptual intent, no black-point
    // compensation). A colour image needs an RGB profile and becomes sRGB; a grey image needs
    // a grey profile and becomes grey with the sRGB tone curve. The master gamma g shapes the
    // tone first: every sample s of maximum M becomes round(M * (s / M)^(1 / g)); 1.0 leaves
    // it unchanged. false, with the buffer unchanged and the reason logged, for null or an
    // empty buffer, a file that is no readable profile, a profile whose colour space does not
    // fit the image (a grey profile on colour, an RGB profile on grey, a Lab profile, ...), a
    // profile that cannot be used as the image's space, or a gamma that is not above 0.
    bool applyICCToImageDataWithProfileWithMasterGamma(KTRImageBuffer*& buffer, const std::string& profilePath,
                                                       double gamma);
    // Colour becomes grey (luma 0.299 R + 0.587 G + 0.114 B) at the same sample depth; a grey
    // buffer stays as it is. false for null, an empty buffer or out of memory (unchanged).
    bool convertImageDataToGrayscaleImage(KTRImageBuffer*& buffer);
    // The description of the ICC profile at path (English when it has several), "" when the
    // file is no regular, readable profile or has no description.
    std::string getICCFileDesc(const std::string& path);
    // Reads the descriptions of the profiles in getColorProfileDirectory() on a worker, so
    // that getICCFileDesc finds them read: for a program's start. A description asked for
    // meanwhile waits for the worker; one whose file has changed since is read again.
    void prefetchColorProfileDescriptions();
    // The folder of the system's colour profiles, with a trailing "/": "color/icc" in the first
    // of $XDG_DATA_DIRS (default "/usr/local/share:/usr/share") where it is a folder, else
    // "/usr/share/color/icc/". A folder set for tests (non-empty) is answered instead; "" goes
    // back to the system's.
    std::string getColorProfileDirectory() const;
    void setColorProfileDirectoryForTesting(const std::string& folder);

    // ---- PDF ----
    // One PDF with one page per image file, in order, each page the image's size at its
    // resolution. JPEG files are embedded as they are (no re-encoding); PNG, TIFF and BMP pages
    // are embedded losslessly (8 bits). Written beside the target and renamed over it. false
    // (and no file) when the list is empty, a file is no readable image, or writing fails.
    bool convertMultiImageToPdfToPath(const std::vector<std::string>& imagePaths, const std::string& pdfPath);
    // The same PDF, into a new temporary file beside pdfPath (see moveWrittenFileToNewPath).
    // "" (*reason) on failure.
    std::string convertMultiImageToPdfBesidePath(const std::vector<std::string>& imagePaths, const std::string& pdfPath,
                                                 std::string* reason = nullptr);

    // ---- OCR ----
    // The chosen OCR application's hand-off name ("DoTesseractOCR:", ...; "" when none is
    // chosen).
    std::string ocrExecuteMethod() const;
    void setOcrExecuteMethod(const std::string& method);
    // The OCR command; "" (the default) means "tesseract" found on the PATH.
    std::string ocrExecuteAppPath() const;
    void setOcrExecuteAppPath(const std::string& path);
    // The chosen OCR application's name ("" when none is chosen).
    std::string ocrExecuteAppName() const;
    void setOcrExecuteAppName(const std::string& name);
    // The engine's language ("eng" by default), handed to the command's -l.
    std::string ocrSelectedLanguage() const;
    void setOcrSelectedLanguage(const std::string& language);
    // The chosen output format of the OCR application as text ("" until one is chosen).
    std::string ocrSelectedFileFormat() const;
    void setOcrSelectedFileFormat(const std::string& format);
    // The output-format index reported in KTRImageUtilityDidSaveSupportFormatbyOCRApp.
    int64_t ocrSelectedFormatIndex() const;
    void setOcrSelectedFormatIndex(int64_t index);
    // YES for the save formats the OCR engine makes: "spdf" (searchable PDF), "txt" and "rtf"
    // (the recognised text as plain text or as rich text).
    bool checkSupportFormatbyOCRApp(const std::string& saveFormat) const;
    // Records the output the chosen OCR engine is to give, by the engine's name for it
    // ("Searchable PDF", "TXT", "RTF" for "DoTesseractOCR:"), as the selected file format
    // ("spdf", "txt", "rtf") and its index (0, 1, 2), and answers the index. -1, recording
    // nothing, for a name the chosen engine cannot give, or when no engine it knows is chosen.
    int64_t saveSupportFormatbyOCRApp(const std::string& formatName);
    // Runs the OCR engine for format ("spdf", "txt" or "rtf") on the jobs, in order, on the
    // calling thread; returns when it has finished. oneFile: one output at the first job's
    // outputPath with every image as a page; otherwise one output per job. Each output is
    // written beside its target and renamed over it (a target is a file of the same save, or a
    // free name). Posts KTRImageUtilityDidSaveSupportFormatbyOCRApp at the end. false (*reason)
    // when any output was not made: no jobs, an unsupported format, the command missing
    // (logged "OCR command not found"), or the engine failed or gave no output (logged).
    bool runOCRJobsFormatIsOCR2One(const std::vector<KTROCRJob>& jobs, const std::string& saveFormat,
                                   bool oneFile, std::string* reason = nullptr);

    // Drops the framework's notification registrations; it holds none, so this does nothing.
    void UnDistributionNotificationCenter();

    // ---- Test automation ----
    // The hook hears every call of the page operations fillImageDataWithPlainColor,
    // getPhotoRect, autoDeskewImageData, isImageDataDocumentType, applyAutoRotateToImageData,
    // applyAutoRotateExToImageData, applyICCToImageDataWithProfileWithMasterGamma and
    // convertImageDataToGrayscaleImage, and of saveLogImage (writeLog.h), on the calling thread
    // before the work: the operation's name and its argument as text ("method 1", "<profile
    // path>, gamma 2.2", the file name; "" for none). For autoDeskewImageData an answer stands
    // for the work: the buffer is left as it is and the answer is the result. An empty hook
    // (the default) hears nothing. Set it while no operation runs.
    using OperationHook = std::function<std::optional<int>(const std::string& operation, const std::string& argument)>;
    void setOperationHookForTesting(OperationHook hook);
    // Tells the hook of a call; its answer, or none without a hook. Any thread.
    std::optional<int> operationHookHears(const std::string& operation, const std::string& argument = "") const;
    // The hook hears every createImageBufferAtPath, with its path, on the calling thread
    // before the file is read. Answering NO stands for the read: the result is then an image
    // without pixels, which no one can hold (the round's store refuses it). An empty hook (the
    // default) hears nothing. Set it while no file is read.
    using FileReadHook = std::function<bool(const std::string& path)>;
    void setFileReadHookForTesting(FileReadHook hook);

    KTRImageUtility(const KTRImageUtility&) = delete;
    KTRImageUtility& operator=(const KTRImageUtility&) = delete;

private:
    KTRImageUtility();
    struct State;
    State* state_;
};
