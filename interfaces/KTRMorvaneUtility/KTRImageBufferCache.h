#pragma once
// Full-size image buffers kept in files and read back through one bounded cache, so that a
// round of hundreds of pages does not have to live in memory.
//
// storeImageBuffer keeps a buffer as an Entry: its pixels go into a file of the TempDirectory's
// hidden folder ".images" (a hard link to the working copy when that file holds exactly the
// same pixels, so nothing is written twice). imageBuffer hands the pixels back: from the cache
// when they were used lately, otherwise read from the file, with the same pixels, resolution
// and mode as stored. The cache keeps at most limitBytes() of buffers, the least recently used
// leaving first; a buffer handed out stays valid for as long as its holder keeps it, whatever
// the cache does. An Entry's file is removed when its last holder lets it go.
//
// When no file can be written (no TempDirectory, a full disk) the Entry keeps the buffer in
// memory, outside the bound: nothing is lost. A file that changed or vanished behind the
// cache's back reads as no image (null, logged); it is never taken for other pixels.
//
// Every member is safe from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KTRImageBuffer;

using KTRImageBufferRef = std::shared_ptr<const KTRImageBuffer>;

class KTRImageBufferCache {
public:
    // What is known of a stored image without reading it.
    struct Entry {
        uint64_t width = 0;          // pixels
        uint64_t height = 0;
        uint64_t resolution = 0;     // dpi
        int mode = 0;                // KTRImageMode
        uint64_t bytes = 0;          // size of the pixels in memory
        Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();
        struct Store;
        std::shared_ptr<Store> store;   // the cache's own bookkeeping
    };
    using EntryRef = std::shared_ptr<const Entry>;

    static KTRImageBufferCache& sharedCache();

    // Keeps a copy of buffer (the caller keeps its buffer). workingCopy, when not empty, is a
    // file that may hold the same image (it is used only after a check of every pixel; the
    // pixels read for the check start in the cache). Null for a null or empty buffer, or when
    // no copy can be made.
    EntryRef storeImageBuffer(const KTRImageBuffer* buffer, const std::string& workingCopy = "");
    // Keeps buffer itself, taking it over (the caller must not use or free it afterwards), so
    // that the image is neither copied nor read back while it is in use: its file is written on
    // the global queue, the buffer held meanwhile, and the buffer then starts in the cache. Null
    // (the buffer freed) for a null or empty buffer.
    EntryRef adoptImageBuffer(KTRImageBuffer* buffer);
    // Lets go of the entries on the global queue (freeing a full-size image and removing its
    // file take a while); null entries are skipped.
    void releaseEntriesLater(std::vector<EntryRef> entries);
    // Waits until the files being written for adopted buffers are written (or given up) and
    // the entries let go later are let go; true when none is left within timeoutSeconds.
    bool waitForFileWrites(double timeoutSeconds = 60);
    // The pixels of entry; null for a null entry, or when its file can no longer be read.
    KTRImageBufferRef imageBuffer(const EntryRef& entry);

    // The bound of the cache in bytes (256 MiB unless set). Lowering it evicts at once.
    uint64_t limitBytes() const;
    void setLimitBytes(uint64_t bytes);
    uint64_t cachedBytes() const;
    // Entries read back from their files since the start (what the cache could not answer).
    uint64_t numberOfFileReads() const;
    // Drops every cached buffer (holders keep theirs); the entries stay readable from files.
    void evictAll();

    KTRImageBufferCache(const KTRImageBufferCache&) = delete;
    KTRImageBufferCache& operator=(const KTRImageBufferCache&) = delete;

private:
    KTRImageBufferCache();
    struct State;
    State* state_;
};
