/*
 * Keeps images in files of a private folder and holds a bounded set of them decoded in memory,
 * dropping the least recently used first. An entry gets its file either at once, as a link or a
 * raw copy, or later from a background task, and its pixels stay pinned until that file exists. A
 * lookup tries the pinned pixels, then the memory cache, then the file, which must still have the
 * identity recorded for it. Where a store's file mutex and the cache mutex are held together, the
 * file mutex is taken first.
 */
#include "KTRMorvaneUtility/KTRImageBufferCache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "Foundation/Dispatch.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRFileIdentity.h"
#include "KTRImageBuffer.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"

namespace {

// 268,435,456 bytes. An 8-bit colour image of 4000 x 3000 takes 36,000,000, so seven of them fit.
constexpr uint64_t kDefaultLimit = uint64_t(256) << 20;
constexpr char kFolderName[] = ".images";
constexpr char kMagic[8] = {'K', 'T', 'R', 'P', 'I', 'X', '0', '1'};

// The header of an image file of our own: the pixels follow, row after row, unpadded.
struct RawHeader {
    // The struct goes to disk as it lies in memory, in the machine's byte order. The fields add up
    // to 40 bytes with no padding between them; a change of layout makes files with the same magic
    // unreadable.
    char magic[8];
    uint64_t width;
    uint64_t height;
    int32_t type;          // the OpenCV element type
    int32_t blackWhite;
    uint64_t resolution;
};

// Numbers are unique only within this process. A name left over from another run is caught by
// O_EXCL or by link failing.
std::atomic<uint64_t> gNextFile{1};

// The file as it was when it was stored: a file changed behind our back is not ours any more.
using FileIdentity = KTRFileIdentity;

// A symbolic link does not count as the file. On failure identity keeps its old value.
bool identify(const std::string& path, FileIdentity& identity) {
    const auto found = regularFileIdentity(path, false);
    if (found) identity = *found;
    return found.has_value();
}

uint64_t pixelBytes(const cv::Mat& pixels) { return uint64_t(pixels.total()) * pixels.elemSize(); }

// Rows may have padding behind them, so only the pixel bytes of each row are compared. The type
// check comes first because rowBytes is taken from a alone.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.type() != b.type() || a.rows != b.rows || a.cols != b.cols) return false;
    const size_t rowBytes = size_t(a.cols) * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0) return false;
    return true;
}

bool writeAll(int fd, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is repeated.
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t bytes) {
    auto* p = static_cast<uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = ::read(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file, so a file that is too short fails here.
        if (n <= 0) return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

// The folder for the files, made private on first use; "" when there is no TempDirectory.
std::string imageFolder() {
    const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
    if (temp.empty()) return "";
    const std::string folder = stringByAppendingPathComponent(temp, kFolderName);
    // The mode applies only to a folder made by this call; one that is already there goes through
    // the checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link in the folder's place is refused, as is a
    // folder of another user.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return "";
    return folder;
}

std::string nextPath(const std::string& folder, const char* extension) {
    return stringByAppendingPathComponent(
        folder, std::to_string(gNextFile.fetch_add(1)) + "." + extension);
}

// Writes pixels into a new file of folder; its path, or "" (nothing left behind) on failure.
std::string writeRawFile(const std::string& folder, const KTRImageBuffer& buffer, std::string& reason) {
    // Every attempt takes a new number. Only a name already in use leads to another try; any other
    // error ends the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = nextPath(folder, "pixels");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            reason = std::strerror(errno);
            return "";
        }
        RawHeader header{};
        std::memcpy(header.magic, kMagic, sizeof kMagic);
        header.width = uint64_t(buffer.pixels.cols);
        header.height = uint64_t(buffer.pixels.rows);
        header.type = buffer.pixels.type();
        header.blackWhite = buffer.blackWhite ? 1 : 0;
        header.resolution = buffer.resolution;
        bool ok = writeAll(fd, &header, sizeof header);
        const size_t rowBytes = size_t(buffer.pixels.cols) * buffer.pixels.elemSize();
        // Continuous pixels go out in one piece. Otherwise each row is written without its
        // padding, because the reader expects the rows back to back.
        if (ok && buffer.pixels.isContinuous()) {
            ok = writeAll(fd, buffer.pixels.data, rowBytes * size_t(buffer.pixels.rows));
        } else {
            for (int y = 0; ok && y < buffer.pixels.rows; ++y) ok = writeAll(fd, buffer.pixels.ptr(y), rowBytes);
        }
        // The reason is taken before close, which may change errno.
        if (!ok) reason = std::strerror(errno ? errno : EIO);
        // close can report a write error that was held back until then, so the file counts as
        // written only after it succeeds.
        if (::close(fd) != 0 && ok) {
            ok = false;
            reason = std::strerror(errno);
        }
        if (!ok) {
            ::unlink(path.c_str());
            return "";
        }
        return path;
    }
    reason = "no free file name";
    return "";
}

// Reads a file of ours that must hold a width x height image of the element type.
KTRImageBuffer* readRawFile(const std::string& path, uint64_t width, uint64_t height, int type, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    RawHeader header{};
    KTRImageBuffer* buffer = nullptr;
    // The header must match what the entry remembers before memory is reserved, so a damaged size
    // never decides the allocation.
    if (readAll(fd, &header, sizeof header) && std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 &&
        header.width == width && header.height == height && header.type == type) {
        buffer = new KTRImageBuffer;
        // If create throws, the matrix stays empty, and the test further down frees the buffer.
        try {
            buffer->pixels.create(int(header.height), int(header.width), header.type);
        } catch (const std::exception&) {
            reason = "out of memory";
        }
        buffer->resolution = header.resolution;
        buffer->blackWhite = header.blackWhite != 0;
        // A matrix fresh from create is continuous, so all rows can be read in one go.
        if (buffer->pixels.empty() || !readAll(fd, buffer->pixels.data, pixelBytes(buffer->pixels))) {
            if (!buffer->pixels.empty()) reason = "the file is shorter than its image";
            delete buffer;
            buffer = nullptr;
        }
    } else {
        reason = "the file holds no image of ours";
    }
    ::close(fd);
    return buffer;
}

// The text is passed as an argument, not as the format, so a percent sign in a path stays as it
// is.
void report(const std::string& what) { NSLog("%@", what); }

}  // namespace

// How an entry holds its pixels.
struct KTRImageBufferCache::Entry::Store {
    std::string path;                        // our file (own format or a link); "" in memory only
    bool linked = false;                     // a link to a working copy, read by the codec
    // Taken once the file is complete and compared before every read back.
    FileIdentity identity;
    int type = 0;                            // the element type, to check what is read back
    bool blackWhite = false;
    std::shared_ptr<const KTRImageBuffer> pinned;   // entries without a file, or whose file is being written
    std::mutex loading;                      // one read of the file at a time
    std::mutex file;                         // path, identity and pinned while a file is written behind
};

// Slots are keyed by the bare address of an entry. This works because an entry removes its own
// slot when it is destroyed, so no address outlives its entry. bytes is the sum of the slots'
// sizes; pinned pixels are not part of it.
struct KTRImageBufferCache::State {
    mutable std::mutex mutex;
    uint64_t limit = kDefaultLimit;
    uint64_t bytes = 0;
    std::atomic<uint64_t> reads{0};
    struct Slot {
        std::shared_ptr<const KTRImageBuffer> buffer;
        uint64_t bytes = 0;
        // Lets a slot be moved or removed without searching the list. List iterators stay valid
        // when other elements come and go.
        std::list<const Entry*>::iterator position;
    };
    std::list<const Entry*> recent;          // most recently used first
    std::unordered_map<const Entry*, Slot> slots;
    uint64_t pendingWrites = 0;              // files of adopted buffers being written
    std::condition_variable writesDone;

    // Caller holds mutex.
    void evictTo(uint64_t bound) {
        // Eviction gives up only the cache's own reference. A caller that still holds the buffer
        // keeps its pixels, so real memory use can be above bytes.
        while (bytes > bound && !recent.empty()) {
            auto it = slots.find(recent.back());
            recent.pop_back();
            if (it == slots.end()) continue;
            bytes -= it->second.bytes;
            slots.erase(it);
        }
    }
    // Caller holds mutex, as for find and insert.
    void drop(const Entry* entry) {
        auto it = slots.find(entry);
        if (it == slots.end()) return;
        bytes -= it->second.bytes;
        recent.erase(it->second.position);
        slots.erase(it);
    }
    std::shared_ptr<const KTRImageBuffer> find(const Entry* entry) {
        auto it = slots.find(entry);
        if (it == slots.end()) return nullptr;
        // splice moves the node itself to the front, so the iterator kept in the slot stays good.
        recent.splice(recent.begin(), recent, it->second.position);
        return it->second.buffer;
    }
    void insert(const Entry* entry, std::shared_ptr<const KTRImageBuffer> buffer, uint64_t size) {
        // A second insert replaces the first; without the drop its size would be counted twice.
        drop(entry);
        // An image larger than the whole limit is not kept and pushes nothing else out. The test
        // also keeps limit - size from wrapping around. With limit 100, bytes 70 and size 50, the
        // cache is first cut to at most 50.
        if (size > limit) return;
        evictTo(limit - size);
        recent.push_front(entry);
        slots.emplace(entry, Slot{std::move(buffer), size, recent.begin()});
        bytes += size;
    }
};

// The slot goes before the file. The cache mutex is released before the file mutex is taken,
// because the background writer nests the two the other way round.
KTRImageBufferCache::Entry::~Entry() {
    if (!store) return;
    {
        State& state = *KTRImageBufferCache::sharedCache().state_;
        std::lock_guard lock(state.mutex);
        state.drop(this);
    }
    // (A file still being written is removed by its writer.)
    std::lock_guard lock(store->file);
    if (!store->path.empty()) ::unlink(store->path.c_str());
}

KTRImageBufferCache::KTRImageBufferCache() : state_(new State) {}

KTRImageBufferCache& KTRImageBufferCache::sharedCache() {
    // Never destroyed, so entries and background tasks that end late in the program still find it.
    static KTRImageBufferCache* cache = new KTRImageBufferCache();
    return *cache;
}

// The caller keeps buffer. The result is null for an empty image, or when neither a file nor a
// copy in memory could be made.
KTRImageBufferCache::EntryRef KTRImageBufferCache::storeImageBuffer(const KTRImageBuffer* buffer,
                                                                    const std::string& workingCopy) {
    if (!buffer || buffer->pixels.empty()) return nullptr;
    auto entry = std::make_shared<Entry>();
    entry->store = std::make_shared<Entry::Store>();
    entry->width = uint64_t(buffer->pixels.cols);
    entry->height = uint64_t(buffer->pixels.rows);
    entry->resolution = buffer->resolution;
    entry->mode = KTRImageUtility::sharedImageUtility().getModeOfImageData(buffer);
    entry->bytes = pixelBytes(buffer->pixels);
    Entry::Store& store = *entry->store;
    store.type = buffer->pixels.type();
    store.blackWhite = buffer->blackWhite;

    std::shared_ptr<const KTRImageBuffer> resident;
    const std::string folder = imageFolder();
    // The working copy first: a link to it costs nothing once every pixel is known to agree.
    if (!folder.empty() && !workingCopy.empty()) {
        const std::string link = nextPath(folder, "link");
        // A hard link needs both names on one file system; if it fails, a file of our own is
        // written below.
        if (::link(workingCopy.c_str(), link.c_str()) == 0) {
            KTRImageBuffer* read = KTRImageUtility::sharedImageUtility().createImageBufferAtPath(link);
            // The link is decoded and compared pixel by pixel, since a lossy working copy may
            // differ from buffer. The identity is recorded only after they agree.
            if (read && samePixels(read->pixels, buffer->pixels) && identify(link, store.identity)) {
                // Only the pixels were compared, so these two values are taken from buffer and not
                // from the file.
                read->resolution = buffer->resolution;
                read->blackWhite = buffer->blackWhite;
                // The image decoded for the comparison goes into the cache at the end, which saves
                // the first read.
                resident.reset(read);
                store.path = link;
                store.linked = true;
            } else {
                delete read;
                ::unlink(link.c_str());
            }
        }
    }
    if (store.path.empty()) {
        std::string reason = "no temporary directory";
        if (!folder.empty()) store.path = writeRawFile(folder, *buffer, reason);
        // Without an identity the file could never be checked later, so it is given up and the
        // pixels are kept in memory.
        if (!store.path.empty() && !identify(store.path, store.identity)) {
            ::unlink(store.path.c_str());
            store.path.clear();
            reason = "it vanished";
        }
        if (!store.path.empty()) return entry;   // read back when first asked for
        try {
            auto* copy = new KTRImageBuffer;
            // A deep copy, because plain assignment of a cv::Mat would share pixels the caller may
            // still change.
            copy->pixels = buffer->pixels.clone();
            copy->resolution = buffer->resolution;
            copy->blackWhite = buffer->blackWhite;
            store.pinned.reset(copy);
        } catch (const std::exception&) {
            report("image of " + std::to_string(entry->width) + " x " + std::to_string(entry->height) +
                   " pixels could not be kept: " + reason);
            return nullptr;
        }
        report("image kept in memory: its file could not be written (" + reason + ")");
        return entry;
    }
    std::lock_guard lock(state_->mutex);
    state_->insert(entry.get(), std::move(resident), entry->bytes);
    return entry;
}

KTRImageBufferCache::EntryRef KTRImageBufferCache::adoptImageBuffer(KTRImageBuffer* buffer) {
    // Takes ownership before the test, so an empty buffer is freed as well.
    std::shared_ptr<const KTRImageBuffer> owned(buffer);
    if (!buffer || buffer->pixels.empty()) return nullptr;
    auto entry = std::make_shared<Entry>();
    entry->store = std::make_shared<Entry::Store>();
    entry->width = uint64_t(buffer->pixels.cols);
    entry->height = uint64_t(buffer->pixels.rows);
    entry->resolution = buffer->resolution;
    entry->mode = KTRImageUtility::sharedImageUtility().getModeOfImageData(buffer);
    entry->bytes = pixelBytes(buffer->pixels);
    const std::shared_ptr<Entry::Store> store = entry->store;
    store->type = buffer->pixels.type();
    store->blackWhite = buffer->blackWhite;
    store->pinned = owned;   // until its file is written
    const std::string folder = imageFolder();
    // With no folder the pixels stay pinned for as long as the entry lives.
    if (folder.empty()) {
        report("image kept in memory: its file could not be written (no temporary directory)");
        return entry;
    }
    {
        // Counted before the task is queued; otherwise a wait that starts in between would see
        // nothing pending.
        std::lock_guard lock(state_->mutex);
        ++state_->pendingWrites;
    }
    State* state = state_;
    // The task must not keep the entry alive, so it holds it weakly. It shares the store, whose
    // mutex it needs even when the entry is gone.
    const std::weak_ptr<const Entry> weak = entry;
    const uint64_t bytes = entry->bytes;
    DispatchQueue::global().async([state, weak, store, owned, folder, bytes] {
        std::string reason;
        std::string path = writeRawFile(folder, *owned, reason);
        FileIdentity identity;
        if (!path.empty() && !identify(path, identity)) {
            ::unlink(path.c_str());
            path.clear();
            reason = "it vanished";
        }
        {
            // Declared before the lock so that it is released after it. If this is the last
            // reference, the entry's destructor runs here and takes store->file itself, which
            // would deadlock with the lock still held.
            const std::shared_ptr<const Entry> alive = weak.lock();
            std::lock_guard lock(store->file);
            if (!alive) {
                if (!path.empty()) ::unlink(path.c_str());   // nobody wants it any more
            } else if (path.empty()) {
                report("image kept in memory: its file could not be written (" + reason + ")");
            } else {
                // Path and identity are set and pinned is emptied under one lock, so a reader
                // finds either the pixels or a complete file. If the image is too large for the
                // cache, insert lets it go and the next lookup reads the file.
                store->path = path;
                store->identity = identity;
                std::lock_guard cacheLock(state->mutex);
                state->insert(alive.get(), std::move(store->pinned), bytes);
            }
        }
        // Counted down last, so a waiter that sees zero finds the files finished.
        std::lock_guard lock(state->mutex);
        --state->pendingWrites;
        state->writesDone.notify_all();
    });
    return entry;
}

// Moves the cost of destroying entries, including the removal of their files, to a background
// queue. An entry that someone else still holds only loses this reference.
void KTRImageBufferCache::releaseEntriesLater(std::vector<EntryRef> entries) {
    entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
    if (entries.empty()) return;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->pendingWrites;
    }
    State* state = state_;
    // Shared, so that copies of the task refer to one vector and clear really lets the entries go.
    auto held = std::make_shared<std::vector<EntryRef>>(std::move(entries));
    DispatchQueue::global().async([state, held] {
        // Must come before the lock: the destructor of an entry takes the same mutex.
        held->clear();
        std::lock_guard lock(state->mutex);
        --state->pendingWrites;
        state->writesDone.notify_all();
    });
}

// Waits for pending releases too, since they share the counter. False means that the time ran out
// with work still pending.
bool KTRImageBufferCache::waitForFileWrites(double timeoutSeconds) {
    std::unique_lock lock(state_->mutex);
    return state_->writesDone.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                       [this] { return state_->pendingWrites == 0; });
}

KTRImageBufferRef KTRImageBufferCache::imageBuffer(const EntryRef& entry) {
    if (!entry || !entry->store) return nullptr;
    Entry::Store& store = *entry->store;
    {
        std::lock_guard lock(store.file);
        // Once pinned is seen empty here, path and identity no longer change, so they are read
        // below without this lock.
        if (store.pinned) return store.pinned;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (auto found = state_->find(entry.get())) return found;
    }
    // Threads that miss the same entry queue up here. The first one reads the file, and the others
    // find its result in the second lookup instead of decoding again. Other entries are not held
    // up.
    std::lock_guard loading(store.loading);
    {
        std::lock_guard lock(state_->mutex);
        if (auto found = state_->find(entry.get())) return found;
    }
    // Counts attempts, so a read that fails below is included.
    state_->reads.fetch_add(1);
    FileIdentity now;
    std::string reason;
    KTRImageBuffer* read = nullptr;
    // Checked before anything is opened, so a file that was replaced or edited is refused even if
    // it holds an image of the same size.
    if (!identify(store.path, now) || !(now == store.identity)) {
        reason = "the file changed or is gone";
    } else if (store.linked) {
        read = KTRImageUtility::sharedImageUtility().createImageBufferAtPath(store.path);
        if (!read) reason = "the file is no readable image";
    } else {
        read = readRawFile(store.path, entry->width, entry->height, store.type, reason);
    }
    // The codec knows nothing of the entry, so what it decoded from a link is checked here against
    // the size and type stored.
    if (read && (read->pixels.type() != store.type || uint64_t(read->pixels.cols) != entry->width ||
                 uint64_t(read->pixels.rows) != entry->height)) {
        delete read;
        read = nullptr;
        reason = "the file holds another image";
    }
    if (!read) {
        report("image " + store.path + " could not be read back: " + reason);
        return nullptr;
    }
    read->resolution = entry->resolution;
    read->blackWhite = store.blackWhite;
    std::shared_ptr<const KTRImageBuffer> buffer(read);
    std::lock_guard lock(state_->mutex);
    // Size and type were checked, so entry->bytes is the true size of these pixels.
    state_->insert(entry.get(), buffer, entry->bytes);
    return buffer;
}

uint64_t KTRImageBufferCache::limitBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->limit;
}

void KTRImageBufferCache::setLimitBytes(uint64_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->limit = bytes;
    // A lower limit takes effect at once, not at the next insert.
    state_->evictTo(bytes);
}

uint64_t KTRImageBufferCache::cachedBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->bytes;
}

uint64_t KTRImageBufferCache::numberOfFileReads() const { return state_->reads.load(); }

// Pinned pixels are not touched. The next lookup of any other entry reads its file again.
void KTRImageBufferCache::evictAll() {
    std::lock_guard lock(state_->mutex);
    state_->evictTo(0);
}
