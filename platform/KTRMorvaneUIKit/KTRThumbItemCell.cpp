/*
 * Keeps one page: its image, its thumbnail, its edit history and its saves. Full-size images are
 * held as cache entries and read on request, while the thumbnail in use stays in memory. An edit
 * adds a step, and undo and redo just move current_, where 0 is the state before the first step. A
 * save is prepared as a temporary file and then moved into place, and OCR input files wait in
 * keptForOCR_ until they are taken. historyMutex_ is locked before imageMutex_, and savingMutex_
 * guards the prepared and kept files.
 */
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

constexpr uint64_t kThumbImageSide = 256;
// Shared by the cells, so two cells do not get the same version number and a picture drawn for one
// cannot be mistaken for the other's.
std::atomic<uint64_t> gNextContentVersion{1};
// Goes into the names of page files, so two pages with the same name stem do not overwrite each
// other during a run.
std::atomic<uint64_t> gNextPage{1};

KTRImageUtility& images() { return KTRImageUtility::sharedImageUtility(); }

// The text is passed as an argument of "%s" and "%@", so a percent sign in a title is printed and
// not read as a format.
void report(const std::string& what) {
    writeLog(__FILE__, __LINE__, "%s", what.c_str());
    NSLog("%@", what);
}

KTRImageBufferCache& cache() { return KTRImageBufferCache::sharedCache(); }

// A buffer handed out by the cell: freed when its last holder lets it go.
KTRImageBufferRef adopt(KTRImageBuffer* buffer) {
    // Holders see a const buffer; the deleter casts that away because freeing needs the buffer as
    // it was created.
    return KTRImageBufferRef(buffer, [](const KTRImageBuffer* b) {
        KTRImageBuffer* owned = const_cast<KTRImageBuffer*>(b);
        images().deleteImageBuffer(owned);
    });
}

// The extension written for a save format; "" for formats the cell does not write itself.
std::string extensionForFormat(const std::string& format) {
    // The comparison is case-sensitive and keeps the spelling given: "jpeg" stays "jpeg", "spdf"
    // gives "pdf", and "JPG" or "gif" gives "", which prepareEditedImageAs refuses.
    if (format == "jpg" || format == "jpeg" || format == "tif" || format == "tiff" || format == "png" ||
        format == "bmp" || format == "pdf")
        return format;
    if (format == "mpdf" || format == "spdf") return "pdf";
    if (format == "txt" || format == "rtf") return format;
    return "";
}

bool isOCRFormat(const std::string& format) { return format == "spdf" || format == "txt" || format == "rtf"; }

// With a method other than these three, "txt" and "rtf" are refused and "spdf" is written as a
// plain image PDF.
bool ocrApplicationChosen() {
    const std::string method = images().ocrExecuteMethod();
    return method == "DoFineReaderEngineOCR:" || method == "DoPM9OCR:" || method == KTROCRMethodTesseract;
}

void setReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

// The start of a file's name without its extension, short enough to name working files after
// it whatever the length of the name.
std::string shortStem(const std::string& path) {
    return substringToUTF16Index(lastPathComponent(stringByDeletingPathExtension(path)), 40);
}

void removeFile(const std::string& path) {
    if (!path.empty()) NSFileManager::removeItemAtPath(path);
}

// The thumbnail data of an image (reduced to the thumbnail resolution when it is higher) and
// the picture drawn from it; false when either could not be made.
bool makeThumbnails(const KTRImageBuffer* buffer, KTRImageBufferRef& thumbRef, KTRImageBufferRef& pictureRef) {
    const uint64_t limit = KTRMorvaneCommonUtility::sharedCommonUtility().getThumbResolution();
    // Images at or below the limit are copied, not enlarged: with a limit of 100, a 300 dpi image
    // is reduced to 100 and a 72 dpi one stays at 72.
    KTRImageBuffer* thumb = images().getResolutionOfImageBuffer(buffer) > limit
                                ? images().createResizeImageFromScanDataToDPI(buffer, limit)
                                : images().copyImageBuffer(buffer);
    KTRImageBuffer* picture = thumb ? images().createDisplayImageFromImageData(thumb, kThumbImageSide, kThumbImageSide) : nullptr;
    // The two results are handed out together or not at all, so on false the caller's references
    // are untouched.
    if (!thumb || !picture) {
        images().deleteImageBuffer(thumb);
        return false;
    }
    thumbRef = adopt(thumb);
    pictureRef = adopt(picture);
    return true;
}

// A state's thumbnail data for the way back to it: a copy of its own, in its file behind the
// cache (starting in the cache, so that a quick undo reads nothing).
KTRImageBufferCache::EntryRef keepThumbnail(const KTRImageBufferRef& thumb) {
    // The copy is needed because the cache takes over the buffer it adopts, while thumb goes on
    // being shared by its other holders.
    KTRImageBuffer* copy = images().copyImageBuffer(thumb.get());
    return copy ? cache().adoptImageBuffer(copy) : nullptr;
}

}  // namespace

KTRThumbItemCell::KTRThumbItemCell(const NSRect& frame)
    : frame_(frame), contentVersion_(gNextContentVersion++) {}

KTRThumbItemCell::~KTRThumbItemCell() {
    // Files still waiting belong to the cell: the prepared one and the OCR inputs nobody has taken
    // are removed with it.
    discardPreparedImage();
    for (const KeptForOCR& kept : keptForOCR_) removeFile(kept.input);
}

std::shared_ptr<KTRThumbItemCell> KTRThumbItemCell::initWithFrame(const NSRect& frame) {
    return std::make_shared<KTRThumbItemCell>(frame);
}

// ---- Image data ----

uint64_t KTRThumbItemCell::contentVersion() const {
    std::lock_guard lock(imageMutex_);
    return contentVersion_;
}

// Replaces the original and forgets the history, whose steps were made from the old image. The
// copy is stored before the lock is taken, so a failure leaves the cell as it was; null clears the
// image. The thumbnail is not touched and has to be set through setThumbImageData.
bool KTRThumbItemCell::setOriginalImageData(const KTRImageBuffer* buffer) {
    KTRImageBufferCache::EntryRef stored;
    if (buffer) {
        // The working copy, when it holds this very image, is the original's file.
        stored = cache().storeImageBuffer(buffer, tempImagePath());
        if (!stored) {
            report("image data of " + title_ + " could not be copied");
            return false;
        }
    }
    std::lock_guard lock(imageMutex_);
    original_ = std::move(stored);
    display_.reset();
    steps_.clear();
    // Has to be 0 before newVersionLocked runs, because that records the version for the state
    // current_ names.
    current_ = 0;
    baseDisplay_.reset();
    baseThumb_.reset();
    newVersionLocked();
    return true;
}

// Caller holds imageMutex_. The number is also noted with the current state, so that undo or redo
// back to it restores the same version and pictures already drawn for it match again.
void KTRThumbItemCell::newVersionLocked() {
    contentVersion_ = gNextContentVersion++;
    versionOfState(current_) = contentVersion_;
}

KTRImageBufferRef KTRThumbItemCell::getOriginalImageData() const {
    KTRImageBufferCache::EntryRef entry;
    {
        // Just the entry is copied under the lock; fetching its pixels may take a file read and
        // must not hold up the other getters.
        std::lock_guard lock(imageMutex_);
        entry = original_;
    }
    return cache().imageBuffer(entry);
}

bool KTRThumbItemCell::setThumbImageData(const KTRImageBuffer* buffer) {
    KTRImageBufferRef thumbRef, pictureRef;
    if (buffer && !makeThumbnails(buffer, thumbRef, pictureRef)) {
        report("thumbnail of " + title_ + " could not be made");
        return false;
    }
    bool history = false;
    {
        std::lock_guard lock(imageMutex_);
        // The history is looked at under a short lock so that copying the thumbnail can happen
        // outside it.
        history = !steps_.empty();
    }
    // With a history, the state shown keeps its new thumbnail for the way back to it.
    KTRImageBufferCache::EntryRef stored = history && thumbRef ? keepThumbnail(thumbRef) : nullptr;
    std::lock_guard lock(imageMutex_);
    // Swapping moves the old buffers into locals declared before the lock, so if this was their
    // last holder they are freed after the lock is released.
    thumbData_.swap(thumbRef);
    thumbImage_.swap(pictureRef);
    // State 0 keeps its thumbnail in baseThumb_, state n in steps_[n - 1]. A null buffer clears
    // the kept thumbnail as well.
    if (!steps_.empty()) (current_ == 0 ? baseThumb_ : steps_[current_ - 1].thumb) = stored;
    newVersionLocked();
    return true;
}

KTRImageBufferRef KTRThumbItemCell::getThumbImageData() const {
    std::lock_guard lock(imageMutex_);
    return thumbData_;
}

KTRImageBufferRef KTRThumbItemCell::getThumbImage() const {
    std::lock_guard lock(imageMutex_);
    return thumbImage_;
}

bool KTRThumbItemCell::setImageDataForDisplay(const KTRImageBuffer* buffer) {
    KTRImageBufferCache::EntryRef stored;
    if (buffer) {
        stored = cache().storeImageBuffer(buffer);
        if (!stored) {
            report("edited image of " + title_ + " could not be copied");
            return false;
        }
    }
    std::lock_guard lock(imageMutex_);
    // Null means there is no edited image, and the getters then fall back to the original. The
    // entry is also put into the current state, so that undoing away and coming back shows it
    // again.
    display_ = std::move(stored);
    (current_ == 0 ? baseDisplay_ : steps_[current_ - 1].image) = display_;
    newVersionLocked();
    return true;
}

KTRImageBufferRef KTRThumbItemCell::getImageDataForDisplay() const {
    KTRImageBufferCache::EntryRef entry;
    {
        std::lock_guard lock(imageMutex_);
        entry = display_ ? display_ : original_;
    }
    return cache().imageBuffer(entry);
}

int64_t KTRThumbItemCell::displayImageWidth() const {
    std::lock_guard lock(imageMutex_);
    // Size and resolution come from the cache entry, so asking for them does not load the image.
    const auto& entry = display_ ? display_ : original_;
    return entry ? int64_t(entry->width) : 0;
}

int64_t KTRThumbItemCell::displayImageHeight() const {
    std::lock_guard lock(imageMutex_);
    const auto& entry = display_ ? display_ : original_;
    return entry ? int64_t(entry->height) : 0;
}

int64_t KTRThumbItemCell::imageResolution() const {
    std::lock_guard lock(imageMutex_);
    const auto& entry = display_ ? display_ : original_;
    return entry ? int64_t(entry->resolution) : 0;
}

int64_t KTRThumbItemCell::displayImageRatio() const {
    const int64_t resolution = imageResolution();
    if (displayImageWidth() <= 0) return 0;
    // Rounds the resolution to the nearest multiple of 72, at least 1: 300 gives 336 / 72 = 4, 107
    // gives 1, 108 gives 2, and 20 gives 0, raised to 1. Without an image the result is 0.
    return std::max<int64_t>(1, (resolution + 36) / 72);
}

int64_t KTRThumbItemCell::getResizeImageResolution() const { return imageResolution(); }

int64_t KTRThumbItemCell::originalImageWidth() const {
    std::lock_guard lock(imageMutex_);
    return original_ ? int64_t(original_->width) : 0;
}

int64_t KTRThumbItemCell::originalImageHeight() const {
    std::lock_guard lock(imageMutex_);
    return original_ ? int64_t(original_->height) : 0;
}

// ---- Edit history ----

bool KTRThumbItemCell::applyEffect(const KTRImageEffectRef& effect) {
    if (!effect) return false;
    // Held to the end, so no undo, redo or second edit can come between reading the source and
    // adding the step. imageMutex_ is taken only briefly, which lets the getters go on during the
    // slow work.
    std::lock_guard history(historyMutex_);
    const KTRImageBufferRef source = getImageDataForDisplay();
    if (!source) {
        report("effect not applied to " + title_ + ": no image data");
        return false;
    }
    // An effect that would leave this image as it is adds no step, and is not reported as an
    // error.
    if (!effect->changesImageOfSize(images().getWidthOfImageData(source.get()), images().getHeightOfImageData(source.get()),
                                    images().getResolutionOfImageBuffer(source.get())))
        return false;
    // The history keeps its own copy, so settings the caller changes later do not alter a step
    // already made.
    const KTRImageEffectRef kept = effect->copyEffect();
    KTRImageBuffer* made = kept ? kept->createImageByApplyingEffectToImageData(source.get()) : nullptr;
    // An empty picture counts as a failure too, and the history stays as it was.
    if (!made || images().getWidthOfImageData(made) == 0 || images().getHeightOfImageData(made) == 0) {
        images().deleteImageBuffer(made);
        report("effect of type " + std::to_string(effect->type()) + " could not be applied to " + title_);
        return false;
    }
    // The thumbnails: the effect made on the thumbnail before it when that gives the same
    // picture, otherwise reduced from the new image.
    KTRImageBufferRef thumb, picture;
    bool thumbMade = false;
    if (const KTRImageBufferRef before = kept->isSameAtAnySize() ? getThumbImageData() : nullptr) {
        if (KTRImageBuffer* turned = kept->createImageByApplyingEffectToImageData(before.get())) {
            KTRImageBuffer* drawn = images().createDisplayImageFromImageData(turned, kThumbImageSide, kThumbImageSide);
            thumb = adopt(turned);
            if (drawn) picture = adopt(drawn);
            thumbMade = drawn != nullptr;
        }
    }
    // Has to come before the cache adopts made, since the buffer is no longer the cell's after
    // that.
    if (!thumbMade) thumbMade = makeThumbnails(made, thumb, picture);
    const KTRImageBufferCache::EntryRef image = cache().adoptImageBuffer(made);   // the cache owns it now
    if (!image) {
        report("edited image of " + title_ + " could not be kept");
        return false;
    }
    // The edit is kept even without a thumbnail. Both references are cleared because the thumbnail
    // may have been made while its picture failed.
    if (!thumbMade) {
        thumb.reset();
        picture.reset();
        report("thumbnail of " + title_ + " could not be made");
    }
    const KTRImageBufferCache::EntryRef thumbEntry = thumb ? keepThumbnail(thumb) : nullptr;
    // The state left behind keeps its thumbnail for the way back to it.
    KTRImageBufferRef leftThumb;
    bool storeLeft = false;
    {
        std::lock_guard lock(imageMutex_);
        // Only state 0 can still lack a kept thumbnail here; a step's thumbnail is stored when the
        // step is added.
        storeLeft = current_ == 0 && !baseThumb_ && thumbData_;
        if (storeLeft) leftThumb = thumbData_;
    }
    const KTRImageBufferCache::EntryRef leftEntry = storeLeft ? keepThumbnail(leftThumb) : nullptr;

    std::lock_guard lock(imageMutex_);
    if (storeLeft && current_ == 0) baseThumb_ = leftEntry;
    // A new edit after an undo ends the redo branch: with three steps and two undone, current_ is
    // 1, steps two and three leave, and the new one becomes step two.
    releaseStepsLocked(current_);
    steps_.push_back({kept, image, thumbEntry, 0});
    // Moved on before newVersionLocked, so that the new version is recorded for the new step and
    // not for the one left behind.
    current_ = steps_.size();
    display_ = image;
    thumbData_ = thumb;
    thumbImage_ = picture;
    isModified_ = true;
    newVersionLocked();
    return true;
}

// The steps from `from` on leave the history; their images (a full-size one takes a while to
// free and remove) go on the global queue.
void KTRThumbItemCell::releaseStepsLocked(size_t from) {
    // Caller holds imageMutex_. The entries are moved out so that the steps dropped below hold
    // nothing that would be freed here, under the lock.
    std::vector<KTRImageBufferCache::EntryRef> images;
    for (size_t i = from; i < steps_.size(); ++i) {
        images.push_back(std::move(steps_[i].image));
        images.push_back(std::move(steps_[i].thumb));
    }
    // The minimum keeps resize from adding empty steps when from lies past the end.
    steps_.resize(std::min(from, steps_.size()));
    cache().releaseEntriesLater(std::move(images));
}

bool KTRThumbItemCell::canUndoEffect() const {
    std::lock_guard lock(imageMutex_);
    return current_ > 0;
}

bool KTRThumbItemCell::canRedoEffect() const {
    std::lock_guard lock(imageMutex_);
    return current_ < steps_.size();
}

bool KTRThumbItemCell::undoEffect() {
    std::lock_guard history(historyMutex_);
    size_t target = 0;
    {
        std::lock_guard lock(imageMutex_);
        if (current_ == 0) return false;
        // Stays valid after this lock ends, because historyMutex_ keeps other history changes out
        // until moveToState returns.
        target = current_ - 1;
    }
    return moveToState(target);
}

bool KTRThumbItemCell::redoEffect() {
    std::lock_guard history(historyMutex_);
    size_t target = 0;
    {
        std::lock_guard lock(imageMutex_);
        if (current_ >= steps_.size()) return false;
        target = current_ + 1;
    }
    return moveToState(target);
}

// Caller holds historyMutex_; state is one of the history's.
bool KTRThumbItemCell::moveToState(size_t state) {
    // Switches to a stored state without running an effect again: state 0 is before the first
    // step, state n after step n. The thumbnail is read back first, outside imageMutex_, and
    // everything is then changed in one locked block.
    KTRImageBufferCache::EntryRef thumbEntry;
    {
        std::lock_guard lock(imageMutex_);
        thumbEntry = state == 0 ? baseThumb_ : steps_[state - 1].thumb;
    }
    KTRImageBufferRef thumb = cache().imageBuffer(thumbEntry), picture;
    if (thumb) {
        KTRImageBuffer* drawn = images().createDisplayImageFromImageData(thumb.get(), kThumbImageSide, kThumbImageSide);
        if (drawn) picture = adopt(drawn);
    }
    if (thumbEntry && !picture) report("thumbnail of " + title_ + " could not be read back");
    std::lock_guard lock(imageMutex_);
    current_ = state;
    // For state 0 this may be null, and then the original is shown.
    display_ = state == 0 ? baseDisplay_ : steps_[state - 1].image;
    // The thumbnail and its picture are set together or cleared together; one without the other
    // would leave the getters disagreeing.
    thumbData_ = picture ? thumb : nullptr;
    thumbImage_ = picture;
    isModified_ = true;
    // The version the state had before is put back instead of a new one, so a list still holding
    // its pictures need not make them again. Versions can therefore go down.
    contentVersion_ = versionOfState(state);
    return true;
}

bool KTRThumbItemCell::removeAllEffects() {
    std::lock_guard history(historyMutex_);
    KTRImageBufferCache::EntryRef thumbEntry;
    {
        std::lock_guard lock(imageMutex_);
        // Tests the steps and not current_, so undone steps waiting for redo are removed too.
        if (steps_.empty()) return false;
        thumbEntry = baseThumb_;
    }
    KTRImageBufferRef thumb = cache().imageBuffer(thumbEntry), picture;
    if (thumb) {
        KTRImageBuffer* drawn = images().createDisplayImageFromImageData(thumb.get(), kThumbImageSide, kThumbImageSide);
        if (drawn) picture = adopt(drawn);
    }
    if (thumbEntry && !picture) report("thumbnail of " + title_ + " could not be read back");
    std::lock_guard lock(imageMutex_);
    // Read before baseDisplay_ is cleared below; it decides whether the old version number still
    // describes what is shown.
    const bool original = !baseDisplay_;
    releaseStepsLocked(0);
    current_ = 0;
    display_.reset();
    baseDisplay_.reset();
    baseThumb_.reset();
    thumbData_ = picture ? thumb : nullptr;
    thumbImage_ = picture;
    isModified_ = true;
    // The unedited state is the one the first step left, unless another image was shown then.
    if (original) contentVersion_ = baseVersion_;
    else newVersionLocked();
    return true;
}

std::vector<KTRImageEffectRef> KTRThumbItemCell::appliedEffects() const {
    std::lock_guard lock(imageMutex_);
    std::vector<KTRImageEffectRef> effects;
    // Stops at current_, so steps that were undone are left out.
    for (size_t i = 0; i < current_; ++i) effects.push_back(steps_[i].effect);
    return effects;
}

// ---- Saving ----

bool KTRThumbItemCell::saveEditedImage(std::string* reason) {
    return prepareEditedImage(reason) && finishEditedImage(reason);
}

bool KTRThumbItemCell::prepareEditedImage(std::string* reason) {
    // The cell holds at most one prepared file, so an earlier one is given up first.
    discardPreparedImage();
    const KTRImageBufferRef image = getImageDataForDisplay();
    if (!image || tempImagePath_.empty()) {
        setReason(reason, image ? "it has no working copy" : "it has no image data");
        report("image " + title_ + " not saved: " + (image ? "no working copy path" : "no image data"));
        return false;
    }
    PreparedImage prepared;
    // The working copy is not touched until finishEditedImage. The format stays empty, which marks
    // this as a save to the working copy.
    prepared.temporary = images().writeImageBufferBesidePath(image.get(), tempImagePath_, reason);
    if (prepared.temporary.empty()) {
        report("image " + title_ + " not saved to " + tempImagePath_);
        return false;
    }
    std::lock_guard lock(savingMutex_);
    prepared_ = std::move(prepared);
    return true;
}

bool KTRThumbItemCell::finishEditedImage(std::string* reason) {
    PreparedImage prepared;
    {
        std::lock_guard lock(savingMutex_);
        // Taken out in one step, so a second finish finds nothing and reports that it was not
        // written.
        std::swap(prepared, prepared_);
    }
    // A format means the file was prepared by prepareEditedImageAs; it must not replace the
    // working copy and is discarded.
    if (prepared.temporary.empty() || !prepared.format.empty()) {
        images().discardWrittenFile(prepared.temporary);
        setReason(reason, "it was not written");
        return false;
    }
    if (!images().moveWrittenFileOverPath(prepared.temporary, tempImagePath_, reason)) {
        report("image " + title_ + " not saved to " + tempImagePath_);
        return false;
    }
    // Cleared just after the file is in place. Saving under another format leaves the flag alone,
    // because the working copy is then still out of date.
    isModified_ = false;
    return true;
}

bool KTRThumbItemCell::saveEditedImageAs(const std::string& format, std::string* reason) {
    if (!prepareEditedImageAs(format, reason)) return false;
    const KTRFileWriteResult result = finishEditedImageAs(reason);
    // A taken name leaves the file prepared for another try; no other name is tried here, so it is
    // given up.
    if (result == KTRFileWriteResult::NameTaken) {
        discardPreparedImage();
        setReason(reason, "another file took its name");
    }
    return result == KTRFileWriteResult::Written;
}

bool KTRThumbItemCell::prepareEditedImageAs(const std::string& format, std::string* reason) {
    discardPreparedImage();
    const KTRImageBufferRef image = getImageDataForDisplay();
    const std::string extension = extensionForFormat(format);
    if (!image || imagePath_.empty() || extension.empty()) {
        setReason(reason, !image ? "it has no image data" : imagePath_.empty() ? "it has no file name"
                                                                               : "the format \"" + format + "\" is not made");
        report("image " + title_ + " not saved as \"" + format + "\": " +
               (!image ? "no image data" : imagePath_.empty() ? "no file name" : "format not supported"));
        return false;
    }
    // For "spdf" without an OCR application this is false and the save goes on as an image PDF.
    const bool ocr = isOCRFormat(format) && ocrApplicationChosen();
    if ((format == "txt" || format == "rtf") && !ocr) {
        // The text comes only from the OCR application.
        setReason(reason, "no OCR application is chosen to read its text");
        report("image " + title_ + " not saved as \"" + format + "\": no OCR application is chosen");
        return false;
    }
    // The new file sits beside imagePath_ with the extension replaced: "scan.tif" saved as "spdf"
    // becomes "scan.pdf".
    const std::string target = stringByAppendingPathExtension(stringByDeletingPathExtension(imagePath_), extension);
    PreparedImage prepared;
    prepared.format = format;
    if (ocr) {
        // The OCR engine reads the page as a JPEG file in the TempDirectory; a searchable PDF
        // made from it holds that very JPEG stream, as does the image-only PDF made here.
        const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
        const std::string folder = stringByAppendingPathComponent(temp, "OCR");
        NSFileManager::createDirectoryAtPath(folder, true);
        prepared.ocrInput = stringByAppendingPathComponent(
            folder, stringWithFormat("%@-%llu.jpg", shortStem(imagePath_), static_cast<unsigned long long>(gNextPage++)));
        if (temp.empty() || !images().saveImageBufferToPath(image.get(), prepared.ocrInput)) {
            removeFile(prepared.ocrInput);
            setReason(reason, "it could not be prepared for the OCR application");
            report("image " + title_ + " not prepared for OCR at " + prepared.ocrInput);
            return false;
        }
    }
    if (format == "txt" || format == "rtf") {
        // An empty file holds the name until the OCR hand-off writes the text there.
        prepared.temporary = images().createEmptyFileBesidePath(target, reason);
    } else if (ocr) {
        prepared.temporary = images().convertMultiImageToPdfBesidePath({prepared.ocrInput}, target, reason);
    } else {
        prepared.temporary = images().writeImageBufferBesidePath(image.get(), target, reason);
    }
    if (prepared.temporary.empty()) {
        // Without its output the OCR input has no use, and nothing else would remove it.
        removeFile(prepared.ocrInput);
        report("image " + title_ + " not saved to " + target);
        return false;
    }
    std::lock_guard lock(savingMutex_);
    prepared_ = std::move(prepared);
    return true;
}

KTRFileWriteResult KTRThumbItemCell::finishEditedImageAs(std::string* reason) {
    PreparedImage prepared;
    {
        std::lock_guard lock(savingMutex_);
        // Copied, not taken out: when the name is taken, the prepared file has to stay for another
        // call.
        prepared = prepared_;
    }
    if (prepared.temporary.empty() || prepared.format.empty()) {
        setReason(reason, "it was not written");
        return KTRFileWriteResult::Failed;
    }
    // Worked out again from imagePath_, so a caller can give the cell another name after NameTaken
    // and finish the same prepared file.
    const std::string target =
        stringByAppendingPathExtension(stringByDeletingPathExtension(imagePath_), extensionForFormat(prepared.format));
    const KTRFileWriteResult result = images().moveWrittenFileToNewPath(prepared.temporary, target, reason);
    if (result == KTRFileWriteResult::NameTaken) return result;   // still prepared, for another name
    {
        std::lock_guard lock(savingMutex_);
        prepared_ = PreparedImage();
    }
    if (result == KTRFileWriteResult::Failed) {
        removeFile(prepared.ocrInput);
        report("image " + title_ + " not saved to " + target);
        return result;
    }
    // The OCR input now passes to keptForOCR_. The last value is true for text formats, whose
    // output is so far an empty file holding the name.
    if (!prepared.ocrInput.empty())
        keepForOCR({prepared.format, prepared.ocrInput, target, prepared.format == "txt" || prepared.format == "rtf"});
    return result;
}

void KTRThumbItemCell::discardPreparedImage() {
    PreparedImage prepared;
    {
        std::lock_guard lock(savingMutex_);
        // The fields are taken under the lock and the files removed after it; with nothing
        // prepared, both paths are empty.
        std::swap(prepared, prepared_);
    }
    images().discardWrittenFile(prepared.temporary);
    removeFile(prepared.ocrInput);
}

void KTRThumbItemCell::keepForOCR(KeptForOCR kept) {
    // Leaves at most one entry for a format, so the input file of the entry replaced has to go as
    // well.
    std::lock_guard lock(savingMutex_);
    // A later save of the same format replaces the image kept before.
    for (auto it = keptForOCR_.begin(); it != keptForOCR_.end();) {
        if (it->format == kept.format) {
            removeFile(it->input);
            it = keptForOCR_.erase(it);
        } else {
            ++it;
        }
    }
    keptForOCR_.push_back(std::move(kept));
}

std::vector<KTRThumbItemCell::KeptForOCR> KTRThumbItemCell::takeKeptForOCR(const std::string& format) {
    std::lock_guard lock(savingMutex_);
    // The entries leave the cell in their order, and with them the duty to remove the input files.
    std::vector<KeptForOCR> taken;
    for (auto it = keptForOCR_.begin(); it != keptForOCR_.end();) {
        if (it->format == format) {
            taken.push_back(std::move(*it));
            it = keptForOCR_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

std::string KTRThumbItemCell::saveIamgeForMPDF(std::string* reason) {
    const KTRImageBufferRef image = getImageDataForDisplay();
    if (!image) {
        setReason(reason, "it has no image data");
        report("page of " + title_ + " not written: no image data");
        return "";
    }
    const std::string folder = stringByAppendingPathComponent(
        KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory(), "Convert");
    NSFileManager::createDirectoryAtPath(folder, true);
    std::string stem = shortStem(imagePath_.empty() ? title_ : imagePath_);
    // An empty stem or one made of dots would give a hidden or odd file name, so "Page" is used,
    // as in "Page-7.jpg".
    if (stem.empty() || stem == "." || stem == "..") stem = "Page";
    const std::string page = stringByAppendingPathComponent(
        folder, stringWithFormat("%@-%llu.jpg", stem, static_cast<unsigned long long>(gNextPage++)));
    if (!images().saveImageBufferToPath(image.get(), page)) {
        setReason(reason, "its page could not be written");
        report("page of " + title_ + " not written to " + page);
        return "";
    }
    // The caller owns the file from here on; the cell keeps no record of it.
    return page;
}

bool KTRThumbItemCell::image2MPDF(const std::string& format, std::string* reason) {
    const std::vector<KeptForOCR> mine = takeKeptForOCR(format);
    if (mine.empty()) {
        setReason(reason, "it was not kept for the OCR application");
        report("OCR of " + title_ + " as \"" + format + "\": no image waiting");
        return false;
    }
    const KeptForOCR& kept = mine.back();
    const bool ok = images().runOCRJobsFormatIsOCR2One({{kept.input, kept.output}}, format, false, reason);
    // The inputs go whether or not the OCR worked, since the cell has already given them up.
    for (const auto& each : mine) removeFile(each.input);
    if (!ok) {
        // A failed text file is still the empty placeholder and is removed; a PDF stays, as it
        // already shows the page.
        if (kept.nameOnly) removeFile(kept.output);
        report("OCR of " + title_ + " failed; " + kept.output + " was not made searchable");
    }
    return ok;
}

bool KTRThumbItemCell::image2MPDFIsOCR2One(const std::string& format, bool oneFile,
                                           const std::vector<std::shared_ptr<KTRThumbItemCell>>& cells,
                                           std::string* reason) {
    std::vector<KeptForOCR> batch;
    for (const auto& cell : cells) {
        if (!cell) continue;
        // Taking the entries empties the cells, so a second call for the same format finds no
        // image waiting.
        for (auto& kept : cell->takeKeptForOCR(format)) batch.push_back(std::move(kept));
    }
    if (batch.empty()) {
        setReason(reason, "no image was kept for the OCR application");
        report("OCR as \"" + format + "\": no image waiting");
        return false;
    }
    std::vector<KTROCRJob> jobs;
    for (const auto& kept : batch) jobs.push_back({kept.input, kept.output});
    const bool ok = images().runOCRJobsFormatIsOCR2One(jobs, format, oneFile, reason);
    for (const auto& kept : batch) removeFile(kept.input);
    for (size_t i = 0; i < batch.size(); ++i) {
        // In one-file mode just the first output is made. For three pages that succeed it is true,
        // false, false, and the second and third files are removed. If the run fails, image PDFs
        // stay and empty text files go.
        const bool made = ok && (!oneFile || i == 0);
        // Every page is now in the first file: the others' image-only PDFs are not wanted. A
        // name held for text that was not made is given up.
        if ((oneFile && i > 0 && ok && batch[i].output != batch.front().output) || (!made && batch[i].nameOnly))
            removeFile(batch[i].output);
    }
    if (!ok) report("OCR as \"" + format + "\" failed for " + std::to_string(jobs.size()) + " image(s)");
    return ok;
}
