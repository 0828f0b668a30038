#include "Morvane/KTRScanFileManager.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include "AppKit/NSApplication.h"
#include "AppKit/NSOpenPanel.h"
#include "Foundation/Date.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Log.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRNoUIPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRProgressPanelLite.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"

std::atomic<std::int32_t> KTRScanFileManager::title_index{0};
std::atomic<bool> KTRScanFileManager::bSaveCancelled{false};

namespace {

constexpr const char* kLocalizedTable = "MorvaneLocalized";
constexpr const char* kDateBaseFormat = "MM-dd-yyyy-HH-mm";
constexpr std::int64_t kHighestNumber = 999;
// The one message of a save that did not write everything: a heading, one line per image that
// was not written (at most kListedProblems), and what became of the text recognition.
constexpr const char* kNotSavedHeading = "Some images were not saved:";
constexpr const char* kMoreNotSaved = "... and %d more.";
constexpr const char* kNoTextHeading = "The text could not be recognised: %@.";
constexpr const char* kNoTextKeptPdf = "The PDF files were kept without searchable text.";
constexpr const char* kNoTextNoFile = "No text file was made.";
constexpr size_t kListedProblems = 8;
constexpr const char* kNoFreeNumber = "no free file number up to 0999 is left in the folder";

KTRImageUtility& imageUtility() { return KTRImageUtility::sharedImageUtility(); }
KTRMorvaneCommonUtility& commonUtility() { return KTRMorvaneCommonUtility::sharedCommonUtility(); }

bool isPdfFormat(const std::string& format)
{
    return format == "pdf" || format == "spdf" || format == "mpdf";
}

// The extension searched among the folder's files, which is also the extension of the name
// handed back: "pdf" for the PDF formats, the format string itself otherwise.
std::string outputExtensionForFormat(const std::string& format)
{
    return isPdfFormat(format) ? "pdf" : format;
}

// The extension of the name template the folder is probed with: the format's own for the
// formats of the table, "jpg" for any other.
std::string templateExtensionForFormat(const std::string& format)
{
    if (isPdfFormat(format)) return "pdf";
    for (const char* known : {"jpg", "tiff", "png", "bmp", "txt", "rtf"})
        if (format == known) return known;
    return "jpg";
}

// Whether names of base fit the file system: base, "-NNNN" and the longer of the extensions
// named (the format's and the image path's "jpg") in one file name of at most 255 bytes. The
// writers' temporary names and the OCR and page names made from it are kept short.
bool baseFitsFileName(const std::string& base, const std::string& format)
{
    constexpr size_t kLongestFileName = 255;
    const size_t extension = std::max<size_t>(outputExtensionForFormat(format).size(), 3);
    return base.size() + 5 + 1 + extension <= kLongestFileName;
}

std::string numberedName(const std::string& folder, const std::string& base, std::int64_t number,
                         const std::string& extension)
{
    return stringByAppendingPathComponent(folder, stringWithFormat("%@-%04d.%@", base, number, extension));
}

bool onlyDecimalDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Digits to a number, saturating instead of overflowing.
std::int64_t decimalValue(const std::string& digits)
{
    std::int64_t value = 0;
    for (unsigned char c : digits) {
        if (value > (std::numeric_limits<std::int32_t>::max() - (c - '0')) / 10)
            return std::numeric_limits<std::int32_t>::max();
        value = value * 10 + (c - '0');
    }
    return value;
}

// True when name lies directly inside folder.
bool liesDirectlyInside(const std::string& name, const std::string& folder)
{
    return stringByStandardizingPath(stringByDeletingLastPathComponent(name)) == stringByStandardizingPath(folder);
}

bool ocrEngineIsKnown(const std::string& engine)
{
    return engine == "DoFineReaderEngineOCR:" || engine == "DoPM9OCR:" || engine == KTROCRMethodTesseract;
}

// Whether a save in format goes through the OCR hand-off.
bool ocrStepFor(const std::string& format)
{
    return ocrEngineIsKnown(imageUtility().ocrExecuteMethod()) && imageUtility().checkSupportFormatbyOCRApp(format);
}

void removeConvertFolder()
{
    const std::string convert =
        stringByAppendingPathComponent(commonUtility().getMorvaneApplicationSupportDirectory(), "Convert");
    if (NSFileManager::fileExistsAtPath(convert)) NSFileManager::removeItemAtPath(convert);
}

// Whether anything (a file, a folder, a link) stands at the URL's path.
bool somethingAt(const NSURL& url)
{
    const std::string path = url.path();
    return !path.empty() && NSFileManager::attributesOfItemAtPath(path).has_value();
}

// Removes the image's own file; folders are never removed this way.
void removeImageFile(const NSURL& url)
{
    const std::string path = url.path();
    bool isDirectory = false;
    if (path.empty() || !NSFileManager::fileExistsAtPath(path, &isDirectory) || isDirectory) return;
    NSFileManager::removeItemAtPath(path);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The store and its round

KTRScanFileManager* KTRScanFileManager::sharedScanFileManager()
{
    // A function-local static: created once even when first calls race, never destroyed.
    static KTRScanFileManager* const shared = new KTRScanFileManager();
    return shared;
}

KTRScanFileManager::KTRScanFileManager() = default;

KTRScanFileManager::~KTRScanFileManager()
{
    std::lock_guard lock(mutex_);
    currentRoundScannedFileURLs.clear();
    thumbCellsForCurrentRoundScannedFils.clear();
    currentRoundSelectedFileIndexs.clear();
    fileAtURLIsOwn.clear();
}

void KTRScanFileManager::do_ResetIndex() { title_index = 0; }

std::int64_t KTRScanFileManager::get_Index() { return title_index.load(); }

KTRScanFileManager::CellList KTRScanFileManager::getThumbCellsForCurrentRoundScannedFiles() const
{
    std::lock_guard lock(mutex_);
    return thumbCellsForCurrentRoundScannedFils;
}

std::vector<NSURL> KTRScanFileManager::getCurrentRoundScannedFileURLs() const
{
    std::lock_guard lock(mutex_);
    return currentRoundScannedFileURLs;
}

std::vector<NSURL> KTRScanFileManager::getCurrentRoundSelectedFileURLs() const
{
    std::lock_guard lock(mutex_);
    std::vector<NSURL> urls;
    for (std::uint64_t index : currentRoundSelectedFileIndexs)
        if (index < currentRoundScannedFileURLs.size()) urls.push_back(currentRoundScannedFileURLs[index]);
    return urls;
}

KTRScanFileManager::CellList KTRScanFileManager::getThumbCellsForCurrentRoundSelectedFile() const
{
    std::lock_guard lock(mutex_);
    CellList cells;
    for (std::uint64_t index : currentRoundSelectedFileIndexs)
        if (index < thumbCellsForCurrentRoundScannedFils.size()) cells.push_back(thumbCellsForCurrentRoundScannedFils[index]);
    return cells;
}

std::vector<std::uint64_t> KTRScanFileManager::getCurrentRoundSelectedFileIndexs() const
{
    std::lock_guard lock(mutex_);
    return {currentRoundSelectedFileIndexs.begin(), currentRoundSelectedFileIndexs.end()};
}

std::int64_t KTRScanFileManager::numberOfCUrrentRoundScannedFile() const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(thumbCellsForCurrentRoundScannedFils.size());
}

std::int64_t KTRScanFileManager::numberOfCurrentRoundSelectedFile() const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(currentRoundSelectedFileIndexs.size());
}

std::vector<std::vector<std::int64_t>> KTRScanFileManager::getCurrentRoundScannedFileDisplayInfo() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::int64_t>> info;
    info.reserve(thumbCellsForCurrentRoundScannedFils.size());
    for (const CellRef& cell : thumbCellsForCurrentRoundScannedFils)
        info.push_back({cell->displayImageWidth(), cell->displayImageHeight(), cell->imageType()});
    return info;
}

bool KTRScanFileManager::addCurrentRoundScannedFileAtURLWithImageBufferShowPanel(const NSURL& url,
                                                                                 const KTRImageBuffer* buffer,
                                                                                 std::shared_ptr<KTRNoUIPanel> panel)
{
    return addImage(url, buffer, true, panel == nullptr);
}

bool KTRScanFileManager::addCurrentRoundScannedFileAtURL_EXTWithImageBuffer(const NSURL& url,
                                                                            const KTRImageBuffer* buffer)
{
    return addImage(url, buffer, false, true);
}

bool KTRScanFileManager::addImage(const NSURL& url, const KTRImageBuffer* buffer, bool numbered, bool noPanel)
{
    std::lock_guard adding(addMutex_);
    // A file already at the address is someone else's (the user's): the round never removes it.
    const bool own = !somethingAt(url);
    if (numbered && noPanel) {
        std::lock_guard lock(mutex_);
        if (thumbCellsForCurrentRoundScannedFils.empty()) title_index = 0;
    }
    NSLog("file ---> %@", url.absoluteString());

    CellRef cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
    cell->setTitle(url.lastPathComponent());
    cell->setImagePath(url.path());
    if (numbered) cell->setTitle(stringWithFormat("%03d", ++title_index));
    else cell->setIsScanned(false);

    // The working copy: <TempDirectory>/<file name>.tif. A copy that cannot be written does not
    // fail the add.
    std::string workingCopy;
    const std::string tempDirectory = commonUtility().getMorvaneTempDirectory();
    if (!tempDirectory.empty()) {
        workingCopy = stringByAppendingPathComponent(
            tempDirectory, stringByAppendingPathExtension(stringByDeletingPathExtension(lastPathComponent(url.path())), "tif"));
        imageUtility().saveImageBufferToPath(buffer, workingCopy);
    }
    cell->setTempImagePath(workingCopy);
    cell->setIsModified(true);
    cell->setOriginalImageData(buffer);
    cell->setThumbImageData(buffer);
    return appendChecked(url, cell, own);
}

bool KTRScanFileManager::addCurrentRoundScannedFileAtURLAndTempImagePathShowPanel(const NSURL& url,
                                                                                  const std::string& tempImagePath,
                                                                                  std::shared_ptr<KTRNoUIPanel>)
{
    if (!url.isValid() || tempImagePath.empty() || !NSFileManager::fileExistsAtPath(tempImagePath)) return false;
    std::lock_guard adding(addMutex_);
    const bool own = !somethingAt(url);
    CellRef cell = KTRThumbItemCell::initWithFrame(NSZeroRect);
    cell->setTitle(url.lastPathComponent());
    cell->setImagePath(url.path());
    cell->setTempImagePath(tempImagePath);
    cell->setIsModified(true);
    KTRImageBuffer* buffer = imageUtility().createImageBufferAtPath(tempImagePath);
    cell->setOriginalImageData(buffer);
    cell->setThumbImageData(buffer);
    imageUtility().deleteImageBuffer(buffer);
    return appendChecked(url, cell, own);
}

// Joins the image to the round when its cell holds the image; otherwise undoes the add: the
// round stays as it was, and a file at the URL is removed only when it is the round's own (it
// appeared there after the add began).
bool KTRScanFileManager::appendChecked(const NSURL& url, const CellRef& cell, bool own)
{
    const bool usable = cell->getOriginalImageData() && cell->getThumbImageData() && cell->getThumbImage();
    std::lock_guard lock(mutex_);
    if (!usable) {
        if (own) removeImageFile(url);
        currentRoundSelectedFileIndexs.erase(currentRoundScannedFileURLs.size());
        return false;
    }
    currentRoundScannedFileURLs.push_back(url);
    thumbCellsForCurrentRoundScannedFils.push_back(cell);
    fileAtURLIsOwn.push_back(own);
    return true;
}

void KTRScanFileManager::deleteCurrentRoundScannedFileAtIndexFromDisk(std::uint64_t index)
{
    std::lock_guard lock(mutex_);
    deleteAtLocked(index);
}

void KTRScanFileManager::deleteAtLocked(std::uint64_t index)
{
    if (index >= currentRoundScannedFileURLs.size()) return;
    if (index < fileAtURLIsOwn.size() && fileAtURLIsOwn[index]) removeImageFile(currentRoundScannedFileURLs[index]);
    currentRoundScannedFileURLs.erase(currentRoundScannedFileURLs.begin() + static_cast<std::ptrdiff_t>(index));
    if (index < thumbCellsForCurrentRoundScannedFils.size())
        thumbCellsForCurrentRoundScannedFils.erase(thumbCellsForCurrentRoundScannedFils.begin() +
                                                   static_cast<std::ptrdiff_t>(index));
    if (index < fileAtURLIsOwn.size()) fileAtURLIsOwn.erase(fileAtURLIsOwn.begin() + static_cast<std::ptrdiff_t>(index));
    currentRoundSelectedFileIndexs.erase(index);
}

void KTRScanFileManager::deleteCurrentRoundSelectedFilesFromDisk()
{
    std::lock_guard lock(mutex_);
    const std::set<std::uint64_t> selected = currentRoundSelectedFileIndexs;
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) deleteAtLocked(*it);
    currentRoundSelectedFileIndexs.clear();
}

void KTRScanFileManager::selectedCurrentRoundScannedFileAtIndex(std::uint64_t index)
{
    std::lock_guard lock(mutex_);
    currentRoundSelectedFileIndexs.insert(index);
}

void KTRScanFileManager::deselectCurrentRoundScannedFileAtIndex(std::uint64_t index)
{
    std::lock_guard lock(mutex_);
    currentRoundSelectedFileIndexs.erase(index);
}

void KTRScanFileManager::cleanupCurrentRoundScannedFilesInfo()
{
    std::lock_guard lock(mutex_);
    currentRoundScannedFileURLs.clear();
    thumbCellsForCurrentRoundScannedFils.clear();
    fileAtURLIsOwn.clear();
    currentRoundSelectedFileIndexs.clear();
}

void KTRScanFileManager::cleanupCurrentRoundSelectedFilesInfo()
{
    std::lock_guard lock(mutex_);
    currentRoundSelectedFileIndexs.clear();
}

void KTRScanFileManager::moveCurrentRoundScannedFileAtIndexBefore(std::uint64_t from, std::uint64_t before)
{
    std::lock_guard lock(mutex_);
    moveBeforeLocked(from, before);
}

void KTRScanFileManager::moveCurrentRoundScannedFileAtIndexAfter(std::uint64_t from, std::uint64_t after)
{
    std::lock_guard lock(mutex_);
    moveBeforeLocked(from, after + 1);
}

void KTRScanFileManager::moveBeforeLocked(std::uint64_t from, std::uint64_t before)
{
    const std::uint64_t count = currentRoundScannedFileURLs.size();
    if (from + 1 == before || from >= count || before > count || thumbCellsForCurrentRoundScannedFils.size() != count ||
        fileAtURLIsOwn.size() != count)
        return;
    auto move = [from, before](auto& list) {
        auto item = list[from];
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(before), item);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(before > from ? from : from + 1));
    };
    move(currentRoundScannedFileURLs);
    move(thumbCellsForCurrentRoundScannedFils);
    move(fileAtURLIsOwn);
}

std::optional<std::uint64_t> KTRScanFileManager::indexOfLocked(const CellRef& cell) const
{
    const auto it = std::find(thumbCellsForCurrentRoundScannedFils.begin(), thumbCellsForCurrentRoundScannedFils.end(), cell);
    if (!cell || it == thumbCellsForCurrentRoundScannedFils.end()) return std::nullopt;
    return static_cast<std::uint64_t>(it - thumbCellsForCurrentRoundScannedFils.begin());
}

std::optional<std::uint64_t> KTRScanFileManager::indexOfCurrentRoundThumbCell(const CellRef& cell) const
{
    std::lock_guard lock(mutex_);
    return indexOfLocked(cell);
}

std::vector<std::uint64_t> KTRScanFileManager::moveCurrentRoundThumbCellsToIndex(const CellList& cells,
                                                                                std::int32_t target)
{
    std::lock_guard lock(mutex_);
    const auto count = static_cast<std::int64_t>(thumbCellsForCurrentRoundScannedFils.size());
    // The first image goes to the drop position, every further one right after the one before.
    std::int64_t after = target;
    bool first = true;
    for (const CellRef& cell : cells) {
        const std::optional<std::uint64_t> from = indexOfLocked(cell);
        if (!from) continue;
        if (first && after < static_cast<std::int64_t>(*from)) --after;
        first = false;
        after = std::min(after, count - 1);   // a drop past the end lands at the end
        if (after >= 0) moveBeforeLocked(*from, static_cast<std::uint64_t>(after) + 1);
        else moveBeforeLocked(*from, 0);
        after = static_cast<std::int64_t>(indexOfLocked(cell).value_or(*from));
    }
    std::vector<std::uint64_t> positions;
    for (const CellRef& cell : cells)
        if (const auto position = indexOfLocked(cell)) positions.push_back(*position);
    return positions;
}

void KTRScanFileManager::deleteCurrentRoundThumbCellsFromDisk(const CellList& cells)
{
    std::lock_guard lock(mutex_);
    std::set<std::uint64_t> positions;
    for (const CellRef& cell : cells)
        if (const auto position = indexOfLocked(cell)) positions.insert(*position);
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) deleteAtLocked(*it);
}

void KTRScanFileManager::setCurrentRoundScannedFileURLs(const std::vector<NSURL>& urls)
{
    std::lock_guard lock(mutex_);
    currentRoundScannedFileURLs = urls;
    // Files at addresses set this way are never taken for the round's own.
    fileAtURLIsOwn.assign(urls.size(), false);
}

void KTRScanFileManager::setThumbCellsForCurrentRoundScannedFils(const CellList& cells)
{
    std::lock_guard lock(mutex_);
    thumbCellsForCurrentRoundScannedFils = cells;
}

void KTRScanFileManager::setCurrentRoundSelectedFileIndexs(const std::vector<std::uint64_t>& indexes)
{
    std::lock_guard lock(mutex_);
    currentRoundSelectedFileIndexs = {indexes.begin(), indexes.end()};
}

// ---------------------------------------------------------------------------------------------
// Output file naming

bool KTRScanFileManager::isUsableFileNameBase(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return c == '/' || c < 0x20 || c == 0x7F; });
}

std::int32_t KTRScanFileManager::getFileNameIndexFilenameExtension(const std::string& folder, const std::string& base,
                                                                   const std::string& extension)
{
    std::int64_t highest = 0;
    const size_t stemLength = utf16Length(base) + 5;
    for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(folder, true)) {
        if (pathExtension(name) != extension) continue;
        const std::string stem = stringByDeletingPathExtension(name);
        if (utf16Length(stem) != stemLength || !hasPrefix(stem, base)) continue;
        const size_t hyphen = stem.rfind('-');
        const std::string number = hyphen == std::string::npos ? stem : stem.substr(hyphen + 1);
        if (!onlyDecimalDigits(number)) continue;
        const std::int64_t value = decimalValue(number);
        if (value >= highest) highest = value;
    }
    return static_cast<std::int32_t>(highest);
}

std::string KTRScanFileManager::assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
    const CellRef& cell, const std::string& folder, const std::string& format, bool* needFind,
    bool alwaysUseTimeName, std::int32_t* index, std::string* pdfPath)
{
    if (!cell) return "";
    bool localNeedFind = true;
    std::int32_t localIndex = 0;
    if (!needFind) needFind = &localNeedFind;
    if (!index) index = &localIndex;

    NSLog("%@", cell->imagePath());

    // The base: the profile's custom name when it can be a file name here, else the date.
    std::string base;
    if (!alwaysUseTimeName) {
        if (auto profile = PropertyList::dictionaryWithContentsOfFile(commonUtility().getProfilePlist())) {
            const PropertyList* custom = profile->valueForKeyPath({"ScanUtility", "Current", "FileName"});
            if (custom && custom->isString() && isUsableFileNameBase(custom->stringValue()) &&
                baseFitsFileName(custom->stringValue(), format))
                base = custom->stringValue();
        }
    }
    if (base.empty()) base = NSDateFormatter::stringFromDate(NSDate::date(), kDateBaseFormat);

    const std::string outputExtension = outputExtensionForFormat(format);
    if (*needFind) {
        std::int64_t highest = getFileNameIndexFilenameExtension(folder, base, outputExtension);
        const std::string probeExtension = templateExtensionForFormat(format);
        while (highest > 0 && !NSFileManager::fileExistsAtPath(numberedName(folder, base, highest, probeExtension)))
            --highest;
        *needFind = false;
        *index = static_cast<std::int32_t>(std::min<std::int64_t>(highest + 1, kHighestNumber + 1));
    }

    // Never a name that exists: count on past any that appeared meanwhile, up to 0999.
    std::int64_t number = std::max<std::int64_t>(*index, 1);
    std::string name;
    for (; number <= kHighestNumber; ++number) {
        name = numberedName(folder, base, number, outputExtension);
        if (!NSFileManager::fileExistsAtPath(name)) break;
    }
    if (number > kHighestNumber || !liesDirectlyInside(name, folder)) {
        *index = static_cast<std::int32_t>(kHighestNumber + 1);
        cell->setImagePath("");
        NSLog("no free file number for %@ in %@", base, folder);
        return "";
    }

    if (format == "mpdf" && pdfPath && pdfPath->empty()) *pdfPath = numberedName(folder, base, number, "pdf");
    cell->setImagePath(numberedName(folder, base, number, "jpg"));
    // The next name of the batch is the next number; past 0999 the batch has no names left.
    *index = static_cast<std::int32_t>(number + 1);
    NSLog("cell.imagePath-> %@", cell->imagePath());
    return name;
}

std::optional<std::string> KTRScanFileManager::get_MdfName()
{
    auto settings = PropertyList::dictionaryWithContentsOfFile(commonUtility().getMorvaneSettingsPlist());
    if (!settings) return std::nullopt;
    const PropertyList* value = settings->valueForKeyPath({"ScanUtility", "Current", "MpdfFileName"});
    if (!value || value->isNone()) return std::nullopt;
    return value->stringValue();
}

void KTRScanFileManager::write_MdfName(const std::string& path)
{
    PropertyList::modifyFile(commonUtility().getMorvaneSettingsPlist(), [&path](PropertyList& root) {
        PropertyList* current = root.valueForKeyPath({"ScanUtility", "Current"});
        if (current && current->isDictionary()) current->setObjectForKey(path, "MpdfFileName");
        return true;   // written back whole, also when the dictionaries are missing
    });
}

// ---------------------------------------------------------------------------------------------
// Save flows

int KTRScanFileManager::progressPercentage(std::int64_t done, std::int64_t roundCount)
{
    // The step is formed in single precision and widened, as the panel has always shown it
    // (a round of 3 shows 33, 66, 99); an empty round counts as one step of 100.
    const double step = roundCount > 0 ? static_cast<double>(100.0f / static_cast<float>(roundCount)) : 100.0;
    const double shown = std::trunc(step * static_cast<double>(done));
    return static_cast<int>(std::clamp(shown, 0.0, 100.0));
}

void KTRScanFileManager::KTRProgressPanelDidCancel(KTRProgressPanel&) { bSaveCancelled = true; }

// One run of a save flow: what the job works on (its own references, so emptying the round
// meanwhile changes nothing for it), the panels, and what it found.
struct KTRScanFileManager::Flow {
    enum class Kind { InPlace, AsFormat, SelectedToFolder };
    Kind kind = Kind::InPlace;
    std::string format;
    std::string folder;
    bool oneFile = false;
    CellList images;                     // as a format: the images to write
    CellList round;                      // the round when the flow started
    std::set<std::uint64_t> selected;    // selected into a folder: the selected positions

    // Main thread only.
    std::shared_ptr<KTRProgressPanel> panel;
    std::shared_ptr<KTRProgressPanelLite> lite;
    NSModalSession session = nullptr;
    bool loopRunning = false;       // the progress panel's modal loop
    bool liteLoopRunning = false;   // the wait behind the light panel during the OCR step
    bool ocrEnded = false;          // the light panel's end has run

    // Written by the job, read on the main thread.
    std::atomic<bool> atHandOver{false};   // the hand-over to the light panel is posted
    std::atomic<bool> reachedEnd{false};   // the end is posted
    std::atomic<bool> cancelled{false};
    std::atomic<bool> abandoned{false};    // the panel's loop was ended from outside
    std::promise<void> ended;              // set when the job has done everything
    std::shared_future<void> endedFuture = ended.get_future().share();

    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> problems;   // image, why it was not written
    std::string ocrProblem;                                        // why no text was recognised

    void problem(const std::string& image, const std::string& why)
    {
        std::lock_guard lock(mutex);
        problems.emplace_back(image, why);
    }
};

struct KTRScanFileManager::PageRun {
    std::vector<std::pair<std::string, std::string>> problems;
    bool cancelled = false;
    bool pdfWritten = false;
    std::string pdfPath;   // where the PDF was written (another number when its name was taken)
};

namespace {

// Ends the flow's own modal loop on window, and only that one: at once when it is the innermost,
// else as soon as the loops opened inside it (another save's, say) have ended. running tells
// whether the loop still runs.
void stopLoopOf(const std::shared_ptr<NSWindow>& window, std::function<bool()> running)
{
    if (!window || !running()) return;
    if (NSApp().modalWindow() == window) {
        NSApp().stopModal();
        return;
    }
    DispatchQueue::main().asyncAfter(0.02, [window, running] { stopLoopOf(window, running); });
}

// The name an image is reported by: its file's name, else its title.
std::string imageName(const KTRScanFileManager::CellRef& cell, const std::string& extension)
{
    if (cell->imagePath().empty()) return cell->title();
    return lastPathComponent(stringByAppendingPathExtension(stringByDeletingPathExtension(cell->imagePath()), extension));
}

// What a file named base-NNNN.ext can be called instead when its name was taken meanwhile: the
// next number up to 0999 with nothing at it and not given to another file of this save; "" when
// none is left or the name has no such number.
std::string nextFreeNumberedPath(const std::string& path, std::set<std::string>& given)
{
    const std::string folder = stringByDeletingLastPathComponent(path);
    const std::string extension = pathExtension(path);
    const std::string stem = lastPathComponent(stringByDeletingPathExtension(path));
    const size_t hyphen = stem.rfind('-');
    if (hyphen == std::string::npos || stem.size() - hyphen - 1 != 4 || !onlyDecimalDigits(stem.substr(hyphen + 1)))
        return "";
    const std::string base = stem.substr(0, hyphen);
    for (std::int64_t number = decimalValue(stem.substr(hyphen + 1)) + 1; number <= kHighestNumber; ++number) {
        const std::string candidate = numberedName(folder, base, number, extension);
        if (given.count(candidate) || NSFileManager::attributesOfItemAtPath(candidate)) continue;
        given.insert(candidate);
        return candidate;
    }
    return "";
}

// The output file of a cell saved as format: its imagePath with the format's extension.
std::string outputPathOf(const KTRScanFileManager::CellRef& cell, const std::string& format)
{
    return stringByAppendingPathExtension(stringByDeletingPathExtension(cell->imagePath()),
                                          format == "mpdf" || format == "spdf" ? "pdf" : format);
}

// Gives a file written beside target its name, taking the next free number when the name was
// taken meanwhile. The path it got, or "" (why in *reason).
std::string placeWrittenFile(const std::string& temporary, std::string target, std::set<std::string>& given,
                             std::string* reason)
{
    for (;;) {
        const KTRFileWriteResult result = imageUtility().moveWrittenFileToNewPath(temporary, target, reason);
        if (result == KTRFileWriteResult::Written) return target;
        if (result == KTRFileWriteResult::Failed) return "";
        const std::string next = nextFreeNumberedPath(target, given);
        if (next.empty()) {
            imageUtility().discardWrittenFile(temporary);
            *reason = "another file took its name";
            return "";
        }
        NSLog("%@ was taken meanwhile; the file is named %@", target, next);
        target = next;
    }
}

// How many images of cells are written side by side: one per core, at most one per image, and
// no more than about kSideBySideBytes of images at once (each worker holds its image while it
// encodes it); one at a time when a cell is listed twice, so that no cell has two writers.
constexpr std::uint64_t kSideBySideBytes = std::uint64_t(768) << 20;

size_t parallelWidth(const KTRScanFileManager::CellList& cells)
{
    std::set<const KTRThumbItemCell*> distinct;
    std::uint64_t largest = 1;
    for (const auto& cell : cells) {
        distinct.insert(cell.get());
        largest = std::max<std::uint64_t>(
            largest, static_cast<std::uint64_t>(std::max<std::int64_t>(cell->displayImageWidth(), 0)) *
                         static_cast<std::uint64_t>(std::max<std::int64_t>(cell->displayImageHeight(), 0)) * 3);
    }
    if (distinct.size() != cells.size()) return 1;
    const std::uint64_t byMemory = std::max<std::uint64_t>(1, kSideBySideBytes / largest);
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<size_t>(std::max<std::uint64_t>(1, std::min({std::uint64_t(cells.size()), cores, byMemory})));
}

// Items 0 ... count - 1 prepared side by side and finished one by one in their order: start(i)
// (optional) runs here in order right before prepare(i) is handed to a worker, at most width
// items are prepared ahead, and finish(i) runs here once item i is prepared. stop() is asked
// before each item is finished; once it says so nothing more starts, and the items prepared but
// not finished go to discard(i). Returns when every worker has ended.
void prepareSideBySideFinishInOrder(size_t count, size_t width, const std::function<void(size_t)>& start,
                                    const std::function<void(size_t)>& prepare,
                                    const std::function<void(size_t)>& finish,
                                    const std::function<void(size_t)>& discard, const std::function<bool()>& stop)
{
    std::vector<std::promise<void>> done(count);
    std::vector<std::future<void>> ready;
    ready.reserve(count);
    for (auto& promise : done) ready.push_back(promise.get_future());
    size_t started = 0, finished = 0;
    for (size_t i = 0; i < count; ++i) {
        if (stop()) break;
        for (; started < count && started < i + std::max<size_t>(width, 1); ++started) {
            if (start) start(started);
            DispatchQueue::global().async([&prepare, &done, item = started] {
                prepare(item);
                done[item].set_value();
            });
        }
        ready[i].wait();
        finish(i);
        finished = i + 1;
    }
    for (size_t j = finished; j < started; ++j) {
        ready[j].wait();
        discard(j);
    }
}

}  // namespace

// Names one prepared image of a save (see KTRThumbItemCell::prepareEditedImageAs). A name taken
// since the naming gives the image the next free number; a failure is recorded for the
// message. True when it was written.
bool KTRScanFileManager::finishNamedImage(Flow& flow, const CellRef& cell, std::set<std::string>& given)
{
    const std::string& format = flow.format;
    std::string reason;
    for (;;) {
        const std::string target = outputPathOf(cell, format);
        const KTRFileWriteResult result = cell->finishEditedImageAs(&reason);
        if (result == KTRFileWriteResult::Written) return true;
        if (result == KTRFileWriteResult::Failed) {
            flow.problem(lastPathComponent(target), reason);
            return false;
        }
        const std::string next = nextFreeNumberedPath(target, given);
        if (next.empty()) {
            cell->discardPreparedImage();
            flow.problem(lastPathComponent(target), "another file took its name and no free number is left");
            return false;
        }
        NSLog("%@ was taken meanwhile; the image is saved as %@", target, next);
        cell->setImagePath(stringByAppendingPathExtension(stringByDeletingPathExtension(next), "jpg"));
    }
}

KTRSaveOutcome KTRScanFileManager::runFlow(const std::shared_ptr<Flow>& flow)
{
    bSaveCancelled = false;
    flow->round = getThumbCellsForCurrentRoundScannedFiles();
    if (flow->kind == Flow::Kind::SelectedToFolder) {
        std::lock_guard lock(mutex_);
        flow->selected = currentRoundSelectedFileIndexs;
    }
    if (flow->kind == Flow::Kind::AsFormat && flow->images.empty()) flow->images = flow->round;

    flow->panel = KTRProgressPanel::init();
    flow->panel->setMessage(NSLocalizedStringFromTable("Saving...", kLocalizedTable));
    flow->panel->setShowCancelButton(true);
    flow->panel->setDelegate(this);
    flow->panel->makeKeyAndOrderFront();
    if (flow->kind != Flow::Kind::InPlace && imageUtility().ocrExecuteMethod() == KTROCRMethodTesseract)
        flow->lite = KTRProgressPanelLite::initWithIndicator(true);

    DispatchQueue::global().async([this, flow] { runJob(flow); });

    flow->loopRunning = true;
    NSApp().runModalForWindow(flow->panel);
    flow->loopRunning = false;

    if (!flow->atHandOver && !flow->reachedEnd) {
        // The loop was ended from outside while the job runs: stop it at the next image. It
        // keeps its own references to the images, so the round may change meanwhile.
        flow->abandoned = true;
        bSaveCancelled = true;
        flow->cancelled = true;
    } else if (flow->atHandOver) {
        // The OCR step runs behind the light panel; the outcome is known once it has ended.
        if (!flow->ocrEnded && flow->lite) {
            flow->liteLoopRunning = true;
            NSApp().runModalForWindow(flow->lite);
            flow->liteLoopRunning = false;
        }
        if (!flow->ocrEnded) flow->endedFuture.wait();   // that loop too was ended from outside
    }

    std::vector<std::pair<std::string, std::string>> problems;
    std::string ocrProblem;
    {
        std::lock_guard lock(flow->mutex);
        problems = flow->problems;
        ocrProblem = flow->ocrProblem;
    }
    if (!problems.empty() || !ocrProblem.empty()) {
        std::string message;
        if (!problems.empty()) {
            message = NSLocalizedStringFromTable(kNotSavedHeading, kLocalizedTable);
            for (size_t i = 0; i < problems.size() && i < kListedProblems; ++i)
                message += "\n" + problems[i].first + ": " + problems[i].second;
            if (problems.size() > kListedProblems)
                message += "\n" + stringWithFormat(NSLocalizedStringFromTable(kMoreNotSaved, kLocalizedTable),
                                                   static_cast<int>(problems.size() - kListedProblems));
        }
        if (!ocrProblem.empty()) {
            if (!message.empty()) message += "\n\n";
            message += stringWithFormat(NSLocalizedStringFromTable(kNoTextHeading, kLocalizedTable), ocrProblem) + " " +
                       NSLocalizedStringFromTable(flow->format == "spdf" ? kNoTextKeptPdf : kNoTextNoFile, kLocalizedTable);
        }
        auto alert = KTRAlertPanel::init();
        alert->setMessage(message);
        alert->addButtonWithTitle(NSLocalizedStringFromTable("OK", kLocalizedTable));
        alert->runModal();
        return KTRSaveOutcome::Failed;
    }
    return flow->cancelled ? KTRSaveOutcome::Cancelled : KTRSaveOutcome::Completed;
}

void KTRScanFileManager::runJob(const std::shared_ptr<Flow>& flow)
{
    const std::string& format = flow->format;
    const std::int64_t roundCount = static_cast<std::int64_t>(flow->round.size());
    auto showProgress = [&flow, roundCount](std::int64_t done) {
        const int percentage = progressPercentage(done, roundCount);
        // Waits until the panel shows it, so a Cancel pressed on seeing image k stops the job
        // before image k + 1.
        DispatchQueue::main().sync([flow, percentage] {
            if (flow->panel) flow->panel->setPercentage(percentage);
        });
    };
    auto cancelledNow = [&flow] {
        if (!bSaveCancelled) return false;
        flow->cancelled = true;
        return true;
    };

    CellList saved;   // images written one file each (for the OCR hand-off)
    bool ocr = false;
    // What the workers found, by position.
    const size_t count = flow->kind == Flow::Kind::AsFormat ? flow->images.size() : flow->round.size();
    std::vector<char> prepared(count, 0);
    std::vector<std::string> why(count);
    if (flow->kind == Flow::Kind::InPlace) {
        const CellList& cells = flow->round;
        prepareSideBySideFinishInOrder(
            count, parallelWidth(cells), nullptr, [&](size_t i) { prepared[i] = cells[i]->prepareEditedImage(&why[i]); },
            [&](size_t i) {
                if (!prepared[i] || !cells[i]->finishEditedImage(&why[i]))
                    flow->problem(lastPathComponent(cells[i]->tempImagePath()), why[i]);
                showProgress(static_cast<std::int64_t>(i) + 1);
            },
            [&](size_t i) { cells[i]->discardPreparedImage(); }, cancelledNow);
    } else if (flow->kind == Flow::Kind::AsFormat && format == "mpdf") {
        const CellList& cells = flow->images;
        std::vector<std::string> pageOf(count);
        std::vector<std::string> pages;
        std::string pdfPath;
        prepareSideBySideFinishInOrder(
            count, parallelWidth(cells), nullptr,
            [&](size_t i) {
                if (!cells[i]->imagePath().empty()) pageOf[i] = cells[i]->saveIamgeForMPDF(&why[i]);
            },
            [&](size_t i) {
                const CellRef& cell = cells[i];
                if (cell->imagePath().empty()) {
                    flow->problem(cell->title(), kNoFreeNumber);
                } else {
                    if (pageOf[i].empty()) flow->problem(imageName(cell, "pdf"), why[i]);
                    else pages.push_back(pageOf[i]);
                    if (pdfPath.empty()) pdfPath = stringByDeletingPathExtension(cell->imagePath()) + ".pdf";
                }
                showProgress(static_cast<std::int64_t>(i) + 1);
            },
            [&](size_t i) {
                if (!pageOf[i].empty()) NSFileManager::removeItemAtPath(pageOf[i]);
            },
            cancelledNow);
        NSLog(" multi-image to pdf, count=%d", static_cast<int>(pages.size()));
        if (!pages.empty()) {
            std::string reason;
            std::set<std::string> given;   // only the one PDF is written
            const std::string temporary = imageUtility().convertMultiImageToPdfBesidePath(pages, pdfPath, &reason);
            if (temporary.empty() || placeWrittenFile(temporary, pdfPath, given, &reason).empty())
                flow->problem(lastPathComponent(pdfPath), reason);
        }
        removeConvertFolder();
    } else if (flow->kind == Flow::Kind::AsFormat) {
        const CellList& cells = flow->images;
        // The names the caller gave are this save's: a renumbered image never takes another's.
        std::set<std::string> given;
        for (const CellRef& cell : cells)
            if (!cell->imagePath().empty()) given.insert(outputPathOf(cell, format));
        prepareSideBySideFinishInOrder(
            count, parallelWidth(cells), nullptr,
            [&](size_t i) {
                if (!cells[i]->imagePath().empty()) prepared[i] = cells[i]->prepareEditedImageAs(format, &why[i]);
            },
            [&](size_t i) {
                const CellRef& cell = cells[i];
                if (cell->imagePath().empty()) flow->problem(cell->title(), kNoFreeNumber);
                else if (!prepared[i]) flow->problem(imageName(cell, pathExtension(outputPathOf(cell, format))), why[i]);
                else if (finishNamedImage(*flow, cell, given)) saved.push_back(cell);
                showProgress(static_cast<std::int64_t>(i) + 1);
            },
            [&](size_t i) { cells[i]->discardPreparedImage(); }, cancelledNow);
    } else {
        const CellList& cells = flow->round;
        bool needFind = true;
        std::int32_t index = 0;
        std::string pdfPath;
        std::set<std::string> given;
        CellList named;   // "mpdf": the selected images this save named, for its pages
        std::vector<char> hasName(count, 0);
        std::vector<std::string> previousPath(count);
        auto selected = [&](size_t i) { return flow->selected.count(static_cast<std::uint64_t>(i)) > 0; };
        // Each selected image is named here in round order right before it is written, so an
        // image a Cancel leaves unwritten gets its old name back.
        prepareSideBySideFinishInOrder(
            count, format == "mpdf" ? 1 : parallelWidth(cells),
            [&](size_t i) {
                if (!selected(i)) return;
                previousPath[i] = cells[i]->imagePath();
                hasName[i] = !assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(
                                  cells[i], flow->folder, format, &needFind, false, &index, &pdfPath)
                                  .empty();
                NSLog(" imagePath=%@", cells[i]->imagePath());
                if (hasName[i]) given.insert(outputPathOf(cells[i], format));
            },
            [&](size_t i) {
                if (selected(i) && hasName[i] && format != "mpdf")
                    prepared[i] = cells[i]->prepareEditedImageAs(format, &why[i]);
            },
            [&](size_t i) {
                const CellRef& cell = cells[i];
                if (!selected(i)) {
                } else if (!hasName[i]) {
                    flow->problem(cell->title(), kNoFreeNumber);
                } else if (format == "mpdf") {
                    named.push_back(cell);
                } else if (!prepared[i]) {
                    flow->problem(imageName(cell, pathExtension(outputPathOf(cell, format))), why[i]);
                } else if (finishNamedImage(*flow, cell, given)) {
                    saved.push_back(cell);
                }
                showProgress(static_cast<std::int64_t>(i) + 1);
            },
            [&](size_t i) {
                if (!selected(i) || !hasName[i]) return;
                cells[i]->discardPreparedImage();
                cells[i]->setImagePath(previousPath[i]);
            },
            cancelledNow);
        if (format == "mpdf") {
            const PageRun pages = writeSelectedPages(format, pdfPath, named, flow->round);
            for (const auto& [image, problem] : pages.problems) flow->problem(image, problem);
            if (pages.cancelled) flow->cancelled = true;
            write_MdfName(pages.pdfWritten ? pages.pdfPath : "");
        } else {
            write_MdfName("");
        }
    }
    if (flow->kind != Flow::Kind::InPlace) ocr = ocrStepFor(format);

    if (ocr && !flow->abandoned) {
        if (flow->lite) flow->atHandOver = true;
        DispatchQueue::main().async([flow] {
            if (flow->panel) flow->panel->setAllowCancel(false);
            if (!flow->panel || !flow->lite) return;
            std::shared_ptr<KTRProgressPanel> panel = std::move(flow->panel);
            panel->setDelegate(nullptr);
            stopLoopOf(panel, [flow] { return flow->loopRunning; });
            panel->closePanel();
            if (!flow->abandoned) flow->session = NSApp().beginModalSessionForWindow(flow->lite);
        });
        std::string reason;
        bool recognised = true;
        if (flow->kind == Flow::Kind::AsFormat) {
            // The round's first image runs the hand-off for exactly the images this save wrote.
            // Nothing written (an empty round, say): nothing to hand off.
            if (!saved.empty()) {
                const CellRef& runner = !flow->round.empty() ? flow->round.front() : saved.front();
                recognised = runner->image2MPDFIsOCR2One(format, flow->oneFile, saved, &reason);
            }
        } else {
            for (const CellRef& cell : saved) {
                std::string why;
                if (!cell->image2MPDF(format, &why)) {
                    recognised = false;
                    if (reason.empty()) reason = why;
                }
            }
        }
        if (!recognised) {
            std::lock_guard lock(flow->mutex);
            flow->ocrProblem = reason.empty() ? "the OCR application failed" : reason;
        }
        DispatchQueue::main().async([flow] {
            if (flow->lite) {
                flow->lite->setDelegate(nullptr);
                flow->lite->closePanel();
            }
            if (flow->session) {
                NSApp().endModalSession(flow->session);
                flow->session = nullptr;
            }
            flow->ocrEnded = true;
            stopLoopOf(flow->lite, [flow] { return flow->liteLoopRunning; });
        });
    }

    // The end.
    const bool wasCancelled = flow->cancelled.load();
    flow->reachedEnd = true;
    if (!wasCancelled)
        DispatchQueue::main().async([flow] {
            if (flow->panel) flow->panel->setPercentage(100);
        });
    DispatchQueue::main().async([flow] {
        if (!flow->panel) return;
        std::shared_ptr<KTRProgressPanel> panel = std::move(flow->panel);
        panel->setDelegate(nullptr);
        stopLoopOf(panel, [flow] { return flow->loopRunning; });
        panel->closePanel();
    });
    flow->ended.set_value();
}

KTRSaveOutcome KTRScanFileManager::saveEditedFiles()
{
    auto flow = std::make_shared<Flow>();
    flow->kind = Flow::Kind::InPlace;
    return runFlow(flow);
}

KTRSaveOutcome KTRScanFileManager::saveEditedFilesAsSelectedArrayIsOCR2One(const std::string& format,
                                                                          const CellList& cells, bool oneFile)
{
    auto flow = std::make_shared<Flow>();
    flow->kind = Flow::Kind::AsFormat;
    flow->format = format;
    flow->images = cells;
    flow->oneFile = oneFile;
    return runFlow(flow);
}

KTRSaveOutcome KTRScanFileManager::saveEditedFilesAsSelectedArray(const std::string& format, const CellList& cells)
{
    return saveEditedFilesAsSelectedArrayIsOCR2One(format, cells, false);
}

KTRSaveOutcome KTRScanFileManager::saveSelectedFileAsTo(const std::string& format, const std::string& folder)
{
    auto flow = std::make_shared<Flow>();
    flow->kind = Flow::Kind::SelectedToFolder;
    flow->format = format;
    flow->folder = folder;
    return runFlow(flow);
}

KTRSaveOutcome KTRScanFileManager::saveSelectedEditedFilesAsPdfName(const std::string& format,
                                                                   const std::string& pdfPath)
{
    const PageRun run = writeSelectedPages(format, pdfPath, getThumbCellsForCurrentRoundSelectedFile(),
                                           getThumbCellsForCurrentRoundScannedFiles());
    if (!run.problems.empty()) return KTRSaveOutcome::Failed;
    return run.cancelled ? KTRSaveOutcome::Cancelled : KTRSaveOutcome::Completed;
}

// The multi-page step: the given selected images in the order they were selected, each
// writing its own page, joined into one PDF at pdfPath (the next free number when that name
// was taken meanwhile). A Cancel, also one given before this step, joins no further page.
// Runs as its own job and waits for it.
KTRScanFileManager::PageRun KTRScanFileManager::writeSelectedPages(const std::string& format, const std::string& pdfPath,
                                                                   CellList selected, const CellList& round)
{
    std::stable_sort(selected.begin(), selected.end(), [](const CellRef& a, const CellRef& b) {
        return a->showSelectedIndex() < b->showSelectedIndex();
    });

    PageRun run;
    DispatchGroup group;
    group.enter();
    DispatchQueue::global().async([&] {
        std::vector<std::string> pages;
        std::set<std::string> given;
        const size_t count = selected.size();
        std::vector<std::string> pageOf(count), why(count);
        std::vector<char> written(count, 0);
        // The pages are written side by side and joined in selection order.
        prepareSideBySideFinishInOrder(
            count, format == "mpdf" ? parallelWidth(selected) : 1, nullptr,
            [&](size_t i) {
                const CellRef& cell = selected[i];
                if (cell->imagePath().empty()) return;
                if (format == "mpdf") pageOf[i] = cell->saveIamgeForMPDF(&why[i]);
                else written[i] = cell->saveEditedImageAs(format, &why[i]);
            },
            [&](size_t i) {
                const CellRef& cell = selected[i];
                NSLog(" ---> cell.imagePath=%@ , item=%@", cell->imagePath(), lastPathComponent(cell->imagePath()));
                if (cell->imagePath().empty()) run.problems.emplace_back(cell->title(), kNoFreeNumber);
                else if (format != "mpdf" && !written[i]) run.problems.emplace_back(imageName(cell, format), why[i]);
                else if (format == "mpdf" && pageOf[i].empty()) run.problems.emplace_back(imageName(cell, "pdf"), why[i]);
                else if (format == "mpdf") pages.push_back(pageOf[i]);
            },
            [&](size_t i) {
                if (!pageOf[i].empty()) NSFileManager::removeItemAtPath(pageOf[i]);
            },
            [&run] {
                if (bSaveCancelled) run.cancelled = true;
                return run.cancelled;
            });
        if (format == "mpdf") {
            NSLog(" multi-image to pdf, count=%d", static_cast<int>(pages.size()));
            if (!pages.empty()) {
                std::string reason;
                const std::string temporary = imageUtility().convertMultiImageToPdfBesidePath(pages, pdfPath, &reason);
                run.pdfPath = temporary.empty() ? "" : placeWrittenFile(temporary, pdfPath, given, &reason);
                run.pdfWritten = !run.pdfPath.empty();
                if (!run.pdfWritten) run.problems.emplace_back(lastPathComponent(pdfPath), reason);
            }
            removeConvertFolder();
        }
        if (ocrStepFor(format) && !round.empty() && !run.cancelled) {
            std::string reason;
            if (!round.back()->image2MPDF(format, &reason)) run.problems.emplace_back(imageName(round.back(), format), reason);
        }
        group.leave();
    });
    group.wait();
    return run;
}

KTRSaveOutcome KTRScanFileManager::saveEditedFiles(const std::string& format)
{
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    panel->setCanCreateDirectories(true);
    panel->setPrompt("choose");
    if (panel->runModal() != NSModalResponseOK || panel->URLs().empty()) return KTRSaveOutcome::Cancelled;

    const std::string folder = panel->URLs().front().path();
    bool needFind = true;
    std::int32_t index = 0;
    for (const CellRef& cell : getThumbCellsForCurrentRoundScannedFiles())
        assignNewSaveFileNameFolderExtensionNeedFindAlwaysUseTimeNameIndexPdf(cell, folder, format, &needFind, false,
                                                                             &index, nullptr);
    return saveEditedFilesAsSelectedArray(format, {});
}
