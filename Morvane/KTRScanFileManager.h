#pragma once
// The store of the current round: the images scanned, imported or dropped in since the round
// was last emptied, in display order. Each image is three things kept in step: its file URL,
// its thumbnail cell and, while it is selected, its position in the set of selected positions.
// The store also names every output file and runs every save flow.
//
// Threads: every operation may be called from any thread. The round's lists are guarded by a
// lock, so a worker may add while the interface reads; an add has happened when it returns.
// Every reader hands out a copy of a list, never the round's own list: later changes of the
// round do not show in it, and changing it changes nothing. The cells in it are the round's own
// cells. The round is changed only through the operations below (add, delete, move, select).
// The save flows are called on the main thread and return when their work has ended.
//
// Positions passed to delete, select and move are positions of the round; others are ignored.
//
// Files: the store removes the file at an image's URL (on delete, or when an add is undone)
// only when it is the round's own: nothing stood at that address when the image joined. A file
// that was there before (a user's) is never removed. Working copies are never removed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"

class KTRNoUIPanel;
class KTRThumbItemCell;
struct KTRImageBuffer;

// How a save flow ended. A caller that ends the round keeps it unless the save completed.
enum class KTRSaveOutcome : std::uint8_t {
    Completed,   // every image of the flow was written, and its text made where asked for
    Cancelled,   // Cancel was pressed (or the modal loop was ended from outside); what was
                 // written before stays
    Failed,      // at least one image, page, PDF or text could not be written or had no free
                 // name; the user was told
};

class KTRScanFileManager : public KTRProgressPanelDelegate {
public:
    using CellRef = std::shared_ptr<KTRThumbItemCell>;
    using CellList = std::vector<CellRef>;

    // The one store, created on the first call (also when first calls race); never destroyed.
    static KTRScanFileManager* sharedScanFileManager();

    // ---- Title numbers (class-wide) ----
    // The next image added is titled 001.
    static void do_ResetIndex();
    // The number given as title to the last image added.
    static std::int64_t get_Index();

    // ---- Reading the round (copies, in display order) ----
    // A copy of the cell list (the round's own cells).
    CellList getThumbCellsForCurrentRoundScannedFiles() const;
    // A copy of the URL list.
    std::vector<NSURL> getCurrentRoundScannedFileURLs() const;
    // Copies of the URLs and the cells at the selected positions, in ascending position order.
    std::vector<NSURL> getCurrentRoundSelectedFileURLs() const;
    CellList getThumbCellsForCurrentRoundSelectedFile() const;
    std::vector<std::uint64_t> getCurrentRoundSelectedFileIndexs() const;   // ascending
    // The position of cell in the round (by identity); none when it is not in the round.
    std::optional<std::uint64_t> indexOfCurrentRoundThumbCell(const CellRef& cell) const;
    std::int64_t numberOfCUrrentRoundScannedFile() const;
    std::int64_t numberOfCurrentRoundSelectedFile() const;
    // One entry per image: {displayImageWidth, displayImageHeight, imageType}.
    std::vector<std::vector<std::int64_t>> getCurrentRoundScannedFileDisplayInfo() const;

    // ---- Changing the round ----
    // Adds the image at url (its own file, which need not exist) with a new cell holding a copy
    // of buffer, titled with the next number ("%03d"); its working copy is written into the
    // TempDirectory as <file name>.tif. NO (round unchanged, the file at url removed, the
    // working copy kept, the number used up) when the cell cannot hold the image. The panel
    // argument is accepted for the callers' sake; every add keeps the image in the round.
    bool addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(const NSURL& url, const KTRImageBuffer* buffer,
                                                                 std::shared_ptr<KTRNoUIPanel> panel = nullptr);
    // Re-adds an image from its existing working copy, titled with its file name. NO and no
    // change without a URL, without a path or when no file exists at the path.
    bool addCurrentRoundScannedFileAtURLAndTempImagePathShowPanel(const NSURL& url, const std::string& tempImagePath,
                                                                  std::shared_ptr<KTRNoUIPanel> panel = nullptr);
    // The add from a buffer without the title number (titled with the file name), marked as
    // not scanned.
    bool addCurrentRoundScannedFileAtURL_EXTWithImageBuffer(const NSURL& url, const KTRImageBuffer* buffer);
    // Removes the file at the image's URL when it is the round's own (a missing file is fine),
    // then the image; the other selected positions are not renumbered.
    void deleteCurrentRoundScannedFileAtIndexFromDisk(std::uint64_t index);
    // Deletes the selected images from the highest position down; the selection ends empty.
    void deleteCurrentRoundSelectedFilesFromDisk();
    // Deletes the images of these cells (found by identity; others are skipped), from the
    // highest position down, as deleteCurrentRoundScannedFileAtIndexFromDisk does.
    void deleteCurrentRoundThumbCellsFromDisk(const CellList& cells);
    void selectedCurrentRoundScannedFileAtIndex(std::uint64_t index);
    void deselectCurrentRoundScannedFileAtIndex(std::uint64_t index);
    // Empties the round (no file is touched), then the selection.
    void cleanupCurrentRoundScannedFilesInfo();
    void cleanupCurrentRoundSelectedFilesInfo();
    // Moves the image at from to just in front of the image at before (to the end when before
    // is the count); the selection is not changed.
    void moveCurrentRoundScannedFileAtIndexBefore(std::uint64_t from, std::uint64_t before);
    void moveCurrentRoundScannedFileAtIndexAfter(std::uint64_t from, std::uint64_t after);
    // The reorder after a drag of these cells (in the order given) onto position target: the
    // first moves to target (one less when it came from behind it), each further one right
    // after the one moved before it, so they end as one block; a target past the end is the
    // end. Cells not in the round are skipped. Answers the cells' new positions, in order.
    std::vector<std::uint64_t> moveCurrentRoundThumbCellsToIndex(const CellList& cells, std::int32_t target);
    // Replace the collections (used when the store is torn down).
    void setCurrentRoundScannedFileURLs(const std::vector<NSURL>& urls);
    void setThumbCellsForCurrentRoundScannedFils(const CellList& cells);
    void setCurrentRoundSelectedFileIndexs(const std::vector<std::uint64_t>& indexes);

    // ---- Output file naming ----
    // Names cell for saving into folder with format ("jpg", "tiff", "png", "bmp", "pdf",
    // "spdf", "mpdf", "txt", "rtf" or another extension such as "tif"): base "-" number ".ext".
    // The base is the profile's custom file name, or the date "MM-dd-yyyy-HH-mm" when there is
    // none, when it is no usable file name (a "/", a control character, "." or ".."), when it
    // is too long for a file name with its number and extension (255 bytes), or when
    // alwaysUseTimeName. A batch is the calls
    // sharing *needFind (start YES), *index (start 0) and, for "mpdf", *pdfPath (start "", may
    // be null): the first call starts one past the highest number in the folder; numbers run
    // to 0999 and never give a name that exists or was given before in the batch. Sets the
    // cell's imagePath (base-number.jpg) and returns the name with the format's extension.
    // When no free number is left: returns "" and clears the cell's imagePath, so the save
    // flows skip the image and tell the user.
    std::string assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
        const CellRef& cell, const std::string& folder, const std::string& format, bool* needFind,
        bool alwaysUseTimeName, std::int32_t* index, std::string* pdfPath);
    // The highest number of the folder's files named base-NNNN.extension (0 when none).
    std::int32_t getFileNameIndexFilenameExtension(const std::string& folder, const std::string& base,
                                                   const std::string& extension);
    // The path of the last multi-page PDF made by saveSelectedFileAsTo, kept in the
    // SettingsPlist ("" after such a save without one); none when it is not recorded.
    static std::optional<std::string> get_MdfName();
    static void write_MdfName(const std::string& path);

    // ---- Save flows (main thread; each runs its job on the global queue behind a modal
    // "Saving..." progress panel with Cancel) ----
    // Each returns once its work has ended, OCR included, with the outcome: Completed only when
    // every image (and its text) was written. A file never replaces another: an image whose
    // name was taken since it was named takes the next free number. Anything not written is
    // told to the user in one message per save (which images, and why), and the outcome is
    // Failed; what was written stays.
    // Writes the edits of every image of the round over its working copy.
    KTRSaveOutcome saveEditedFiles();
    // Writes cells (the whole round when empty), already named, in format; "mpdf" joins them
    // into one PDF named after the first. OCR formats ("spdf", "txt", "rtf") then go through
    // the OCR hand-off of exactly these images (oneFile: one output for all); with the
    // tesseract engine the progress panel gives way to a light panel for it. A text that was
    // not made fails the save (image-only PDFs stay).
    KTRSaveOutcome saveEditedFilesAsSelectedArrayIsOCR2One(const std::string& format, const CellList& cells,
                                                           bool oneFile);
    KTRSaveOutcome saveEditedFilesAsSelectedArray(const std::string& format, const CellList& cells);
    // Names the selected images into folder and writes them in format ("mpdf": one PDF of the
    // images it named, in selection order, recorded with write_MdfName). After a Cancel no
    // further page is joined.
    KTRSaveOutcome saveSelectedFileAsTo(const std::string& format, const std::string& folder);
    // The selected images as one multi-page PDF at pdfPath, in selection order. Called on a save
    // job's thread; returns when the PDF is made. A Cancel given before it joins no page.
    KTRSaveOutcome saveSelectedEditedFilesAsPdfName(const std::string& format, const std::string& pdfPath);
    // Asks for a folder, names the whole round into it and writes it in format. Cancelled when
    // no folder was chosen.
    KTRSaveOutcome saveEditedFiles(const std::string& format);

    // Cancel of the save flows' progress panel.
    void KTRProgressPanelDidCancel(KTRProgressPanel& panel) override;

    // The percentage shown after the done-th image of a round of roundCount images: 100 / count
    // in single precision, times done, truncated; kept within 0...100.
    static int progressPercentage(std::int64_t done, std::int64_t roundCount);
    // Whether name can be a file-name base: not empty, no "/", NUL or control character, and
    // not "." or "..".
    static bool isUsableFileNameBase(const std::string& name);

    KTRScanFileManager(const KTRScanFileManager&) = delete;
    KTRScanFileManager& operator=(const KTRScanFileManager&) = delete;

private:
    KTRScanFileManager();
    ~KTRScanFileManager() override;

    struct Flow;
    struct PageRun;
    bool addImage(const NSURL& url, const KTRImageBuffer* buffer, bool numbered, bool noPanel);
    bool appendChecked(const NSURL& url, const CellRef& cell, bool own);
    void deleteAtLocked(std::uint64_t index);
    void moveBeforeLocked(std::uint64_t from, std::uint64_t before);
    std::optional<std::uint64_t> indexOfLocked(const CellRef& cell) const;
    KTRSaveOutcome runFlow(const std::shared_ptr<Flow>& flow);
    void runJob(const std::shared_ptr<Flow>& flow);   // on the flow's worker
    bool finishNamedImage(Flow& flow, const CellRef& cell, std::set<std::string>& given);
    PageRun writeSelectedPages(const std::string& format, const std::string& pdfPath, CellList selected,
                               const CellList& round);

    mutable std::mutex mutex_;      // guards the three collections and the title number
    std::mutex addMutex_;           // one add at a time, so titles follow the order of adds
    std::vector<NSURL> currentRoundScannedFileURLs;
    CellList thumbCellsForCurrentRoundScannedFils;
    std::set<std::uint64_t> currentRoundSelectedFileIndexs;
    std::vector<bool> fileAtURLIsOwn;   // per image: nothing stood at its URL when it joined
    std::shared_ptr<KTRNoUIPanel> noUIPanel;   // the save-directly path is not taken: stays empty

    static std::atomic<std::int32_t> title_index;
    static std::atomic<bool> bSaveCancelled;
};
