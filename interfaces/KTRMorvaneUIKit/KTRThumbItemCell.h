#pragma once
// One image of the current round: its names, its working copy, its image data and the small
// flags the workspaces set. A plain data object without any widget: it can be made and used on
// any thread (one thread at a time per cell). The thumbnail lists draw it; the store and the
// save flows ask it to write itself.
//
// Image data: the cell keeps its own copies of every buffer it is given (the caller keeps
// ownership of its buffer and may free it at once). The thumbnail stays in memory; the
// full-size images (original and edited) live in files of the TempDirectory behind the bounded
// image cache (KTRMorvaneUtility/KTRImageBufferCache.h) and are read back when asked for, with
// the same pixels as given. The getters hand out shared references, valid while they are held.
// The image operations are safe from any thread, also while another thread sets an image.
//
// Edit history: the effects applied to the image, oldest first, each with the image it gave
// and that image's thumbnail, kept as the other full-size images are (in files, behind the
// bounded cache; nothing of a state but the thumbnail shown stays in memory for it). The image
// with its edits, its size, the thumbnails and the content version follow every step; a state
// that undo or redo returns to comes back with its exact pixels and its content version. Each
// history operation finishes before it returns (the pixels of a step are made on the calling
// thread, its file and thumbnail side by side); one history operation or setter at a time per
// cell.
//
// Saving: every operation finishes before it returns, on the calling thread, and reports
// whether it succeeded; a failed write is also logged (writeLog) with its path and reason.
// The OCR hand-off keeps its images in the cells themselves: a save hands off exactly the
// cells it wrote, never another save's.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/Geometry.h"
#include "KTRMorvaneUtility/KTRImageBufferCache.h"
#include "KTRMorvaneUtility/KTRImageEffect.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

struct KTRImageBuffer;

class KTRThumbItemCell {
public:
    explicit KTRThumbItemCell(const NSRect& frame = NSZeroRect);
    ~KTRThumbItemCell();
    KTRThumbItemCell(const KTRThumbItemCell&) = delete;
    KTRThumbItemCell& operator=(const KTRThumbItemCell&) = delete;
    // A new cell, held by shared pointer as every reference object.
    static std::shared_ptr<KTRThumbItemCell> initWithFrame(const NSRect& frame);

    NSRect frame() const { return frame_; }
    void setFrame(const NSRect& frame) { frame_ = frame; }

    // ---- Fields ----
    std::string title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    // The image's own file (chosen by the round's store or the naming of a save).
    std::string imagePath() const { return imagePath_; }
    void setImagePath(const std::string& path) { imagePath_ = path; }
    // The working copy in the TempDirectory.
    std::string tempImagePath() const { return tempImagePath_; }
    void setTempImagePath(const std::string& path) { tempImagePath_ = path; }
    bool isModified() const { return isModified_; }
    void setIsModified(bool modified) { isModified_ = modified; }
    bool isScanned() const { return isScanned_; }          // YES unless set otherwise
    void setIsScanned(bool scanned) { isScanned_ = scanned; }
    int64_t imageType() const { return imageType_; }        // 1 photo, 2 document, 0 unknown
    void setImageType(int64_t type) { imageType_ = type; }
    bool isStyle5() const { return isStyle5_; }             // a merge result of style 5
    void setIsStyle5(bool style5) { isStyle5_ = style5; }
    // Selection order (the lower, the earlier selected) and whether the list shows it.
    int64_t showSelectedIndex() const { return showSelectedIndex_; }
    void setShowSelectedIndex(int64_t index) { showSelectedIndex_ = index; }
    bool isShowSelectedIndex() const { return isShowSelectedIndex_; }
    void setIsShowSelectedIndex(bool show) { isShowSelectedIndex_ = show; }
    int64_t state() const { return state_; }                // 1 selected, 0 not
    void setState(int64_t state) { state_ = state; }

    // ---- Image data ----
    // Changes with every change of the cell's images (original, thumbnail or edited): the same
    // value always means the same images, so a drawing made from them can be kept under (cell,
    // contentVersion). A new image gives a value no cell had before; an undo or redo gives back
    // the value the state it returns to had.
    uint64_t contentVersion() const;
    // The unedited image. Setting copies the buffer (null clears); false when the copy could
    // not be made (the old data is then kept). Also resets the display data to it and drops
    // the edit history. The getter answers null without data, or when its file can no longer
    // be read.
    bool setOriginalImageData(const KTRImageBuffer* buffer);
    KTRImageBufferRef getOriginalImageData() const;
    // The thumbnail data: a copy reduced to the thumbnail resolution
    // (KTRMorvaneCommonUtility::getThumbResolution) when the buffer's resolution is higher.
    // Setting also makes the thumbnail image.
    bool setThumbImageData(const KTRImageBuffer* buffer);
    KTRImageBufferRef getThumbImageData() const;
    // The thumbnail image for drawing: 8 bits, at most 256 pixels a side. Null when there is
    // no thumbnail data or it is empty.
    KTRImageBufferRef getThumbImage() const;
    // The image with its edits (the original until edits are set). Setting replaces the image
    // of the current state of the edit history (its steps stay).
    bool setImageDataForDisplay(const KTRImageBuffer* buffer);
    KTRImageBufferRef getImageDataForDisplay() const;
    // Size in pixels and resolution of the image with its edits (0 without data); known
    // without reading the image.
    int64_t displayImageWidth() const;
    int64_t displayImageHeight() const;
    int64_t imageResolution() const;
    // Pixels of the image with its edits per point (1/72 inch): its resolution / 72, rounded,
    // at least 1; 0 without data. The border tool counts its units in it.
    int64_t displayImageRatio() const;
    // The resolution a resize of the image with its edits starts from: its own (0 without data).
    int64_t getResizeImageResolution() const;
    // Size in pixels of the unedited image (0 without data), also known without reading it.
    int64_t originalImageWidth() const;
    int64_t originalImageHeight() const;

    // ---- Edit history ----
    // Applies a copy of effect to the image with its edits, as a new step after the current
    // one (the undone steps after it are dropped), and sets isModified. false, changing
    // nothing, for a null effect, a cell without image data, an effect that would leave the
    // image as it is (KTRImageEffect::changesImageOfSize), or one that could not be applied.
    bool applyEffect(const KTRImageEffectRef& effect);
    bool canUndoEffect() const;    // a step is applied
    bool canRedoEffect() const;    // an undone step can come back
    // One step back or forward; false when there is none. Both set isModified.
    bool undoEffect();
    bool redoEffect();
    // Back to the unedited image and its first thumbnail; every step, undone ones too, is
    // dropped. false (nothing changes) without a step.
    bool removeAllEffects();
    // The effects of the steps applied now, oldest first (undone steps not counted).
    std::vector<KTRImageEffectRef> appliedEffects() const;

    // ---- Saving ----
    // Where an operation can fail, *reason (when given) says why in plain words for the user
    // ("the folder is read-only", "another file took its name", ...); details are logged.
    // Writes the image with its edits over the working copy (tempImagePath, format by its
    // extension); clears isModified on success.
    bool saveEditedImage(std::string* reason = nullptr);
    // The same in two steps (see prepareEditedImageAs): the file is written beside the working
    // copy, then put in its place.
    bool prepareEditedImage(std::string* reason = nullptr);
    bool finishEditedImage(std::string* reason = nullptr);
    // Writes the image with its edits as a new file next to imagePath: imagePath with its
    // extension replaced by the format's ("jpg", "tif", "tiff", "png", "bmp", "pdf"; "mpdf"
    // writes a one-page "pdf"). A file already at that name is never replaced (false). "spdf"
    // writes an image-only PDF there; "txt" and "rtf" take the name with an empty file. While
    // an OCR application is chosen (KTRImageUtility::ocrExecuteMethod), these three formats
    // also keep the image for this cell's next OCR hand-off, which puts the searchable PDF,
    // the text or the rich text there; without one, "txt" and "rtf" are refused. false for
    // other formats and failed writes. Both steps below, at once.
    bool saveEditedImageAs(const std::string& format, std::string* reason = nullptr);
    // The same in two steps, so that images can be written side by side and named in order.
    // Writes the file beside its target (nothing is named yet); false when it could not.
    bool prepareEditedImageAs(const std::string& format, std::string* reason = nullptr);
    // Gives the prepared file its name next to the cell's imagePath as it is now. NameTaken
    // when a file took that name meanwhile: the prepared file stays, so the caller may set
    // another imagePath and call again (or discard it). Failed without a prepared file.
    KTRFileWriteResult finishEditedImageAs(std::string* reason = nullptr);
    // Drops a prepared file that will not be named.
    void discardPreparedImage();
    // Writes the image with its edits as a JPEG page into the folder "Convert" of the
    // application-support directory and returns the page's path; "" on failure.
    std::string saveIamgeForMPDF(std::string* reason = nullptr);
    // OCR hand-off for this cell's own kept image: one output next to imagePath.
    bool image2MPDF(const std::string& format, std::string* reason = nullptr);
    // OCR hand-off for the images kept with format by cells (the images of one save, in
    // their order; each kept image is used once, and only the cells given are touched):
    // oneFile gives one output at the first image's path holding all of them as pages (the
    // others' image-only PDFs and taken names are then removed); otherwise one output per
    // image. false when no cell kept an image or an output was not made; a text or rich-text
    // name taken for an output that was not made is given up again.
    bool image2MPDFIsOCR2One(const std::string& format, bool oneFile,
                             const std::vector<std::shared_ptr<KTRThumbItemCell>>& cells, std::string* reason = nullptr);

private:
    NSRect frame_;
    std::string title_;
    std::string imagePath_;
    std::string tempImagePath_;
    bool isModified_ = false;
    bool isScanned_ = true;
    int64_t imageType_ = 0;
    bool isStyle5_ = false;
    int64_t showSelectedIndex_ = 0;
    bool isShowSelectedIndex_ = false;
    int64_t state_ = 0;
    mutable std::mutex imageMutex_;       // guards the four image fields and the version
    KTRImageBufferCache::EntryRef original_;
    KTRImageBufferRef thumbData_;
    KTRImageBufferRef thumbImage_;
    KTRImageBufferCache::EntryRef display_;   // null: the original is shown
    uint64_t contentVersion_;
    // The edit history. State 0 is the image before the first step (the original, or the image
    // set for display then); state k the image step k gave.
    struct EditStep {
        KTRImageEffectRef effect;
        KTRImageBufferCache::EntryRef image;
        KTRImageBufferCache::EntryRef thumb;   // its thumbnail data (null without one)
        uint64_t version = 0;                  // the content version of this state
    };
    std::vector<EditStep> steps_;
    size_t current_ = 0;                        // the state shown: steps applied
    KTRImageBufferCache::EntryRef baseDisplay_;   // state 0's image when it is not the original
    KTRImageBufferCache::EntryRef baseThumb_;     // state 0's thumbnail data, kept once a step exists
    uint64_t baseVersion_ = 0;
    mutable std::mutex historyMutex_;           // one history operation at a time
    // Caller holds imageMutex_.
    uint64_t& versionOfState(size_t state) { return state == 0 ? baseVersion_ : steps_[state - 1].version; }
    void newVersionLocked();
    bool moveToState(size_t state);
    void releaseStepsLocked(size_t from);
    // A file written beside its target, waiting for its name (prepareEditedImageAs).
    struct PreparedImage {
        std::string format;      // "" for the working copy
        std::string temporary;   // the written file ("" when none)
        std::string ocrInput;    // the image kept for the OCR engine ("" when none)
    };
    // An image kept for the next OCR hand-off, and the output it is to give.
    struct KeptForOCR {
        std::string format;
        std::string input;
        std::string output;
        bool nameOnly = false;   // the output is an empty file that only holds the name
    };
    std::mutex savingMutex_;
    PreparedImage prepared_;
    std::vector<KeptForOCR> keptForOCR_;
    std::vector<KeptForOCR> takeKeptForOCR(const std::string& format);
    void keepForOCR(KeptForOCR kept);
};
