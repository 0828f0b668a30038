#pragma once
// Files and folders with the Cocoa semantics the program relies on. Every operation is safe
// from any thread and reports failure as a result (false / empty / nullopt), never by throwing.
// Errors carry Cocoa's codes so callers can tell "exists" (516) from "missing" (4).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FileError {
    enum Code {
        None = 0,
        NoSuchFile = 4,            // the source (or a parent) does not exist
        ReadUnknown = 256,
        ReadNoPermission = 257,
        WriteUnknown = 512,
        WriteNoPermission = 513,
        WriteFileExists = 516,     // the destination already exists
        WriteVolumeReadOnly = 642,
    };
    int code = None;
    std::string message;           // human-readable, with the path and the system's reason
};

struct FileAttributes {
    bool isDirectory = false;
    bool isSymbolicLink = false;   // the item itself (links are not followed)
    bool isRegularFile = false;
    bool extensionHidden = false;  // no such attribute here: always false
    uint64_t size = 0;             // bytes
    double modificationDate = 0;   // seconds since 1970
    unsigned permissions = 0;      // mode bits (0777)
};

class NSFileManager {
public:
    // The shared manager (all operations are also callable as NSFileManager::op(...)).
    static NSFileManager& defaultManager();

    // True when something exists at path (links followed); isDirectory tells whether it is a folder.
    static bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr);
    static bool isDirectoryAtPath(const std::string& path);
    static bool isReadableFileAtPath(const std::string& path);
    static bool isWritableFileAtPath(const std::string& path);
    static bool isExecutableFileAtPath(const std::string& path);

    // Creates a folder. With intermediates, missing parents are made and an existing folder
    // is success; without, an existing item fails with WriteFileExists. An existing file in
    // the way always fails.
    static bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                      FileError* error = nullptr);
    // Copies a file, a symbolic link (as a link) or a whole folder. Fails with WriteFileExists
    // when the destination exists; a failed folder copy removes what it made.
    static bool copyItemAtPath(const std::string& src, const std::string& dst, FileError* error = nullptr);
    // Moves (renames) an item. Fails with WriteFileExists when the destination exists, even an
    // empty folder; across file systems it copies and then removes the source.
    static bool moveItemAtPath(const std::string& src, const std::string& dst, FileError* error = nullptr);
    // Removes a file, a link (not its target) or a folder with everything inside, never
    // following links. A missing item fails with NoSuchFile.
    static bool removeItemAtPath(const std::string& path, FileError* error = nullptr);

    // Names (not paths) in a folder, sorted byte-wise; "." and ".." never appear. With
    // skipHiddenFiles, names starting with "." are left out. A missing or unreadable folder
    // gives an empty list (and an error when asked).
    static std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path, bool skipHiddenFiles = false,
                                                              FileError* error = nullptr);
    // As contentsOfDirectoryAtPath, keeping names whose pathExtension equals extension (exactly,
    // or ignoring ASCII case).
    static std::vector<std::string> contentsOfDirectoryWithExtension(const std::string& path,
                                                                     const std::string& extension,
                                                                     bool ignoreCase = false,
                                                                     bool skipHiddenFiles = false);

    // Attributes of the item itself (links not followed); nullopt when missing.
    static std::optional<FileAttributes> attributesOfItemAtPath(const std::string& path, FileError* error = nullptr);
    static bool setModificationDate(const std::string& path, double secondsSince1970, FileError* error = nullptr);

    // True when path (links followed) is a regular file: no folder, FIFO, device or socket.
    static bool isRegularFileAtPath(const std::string& path);
    // Opens a regular file (links followed) for reading and answers its descriptor (close it);
    // -1 for anything else. A FIFO or a device is refused at once, without blocking.
    static int openRegularFileForReading(const std::string& path, FileError* error = nullptr);
    // Whole-file reads of regular files; nullopt when missing, unreadable, not a regular file
    // or larger than maxBytes.
    static std::optional<std::string> contentsAtPath(const std::string& path, uint64_t maxBytes = UINT64_MAX);
    // Writes bytes. Atomically: temporary file "." + name + ".XXXXXX" in the same folder, held
    // locked while written, flush+fsync, rename (the old file stays whole on any failure);
    // temporary files of this file left by killed writes are removed first (never one another
    // writer still holds). Otherwise truncate and write in place.
    static bool createFileAtPath(const std::string& path, const std::string& bytes, bool atomically = true,
                                 FileError* error = nullptr);

    // The user's home folder: $HOME when it is an absolute path, else the user database's; the
    // process's working folder.
    static std::string homeDirectory();
    static std::string currentDirectoryPath();
    // The system's temporary folder ($TMPDIR or /tmp).
    static std::string temporaryDirectory();
};
