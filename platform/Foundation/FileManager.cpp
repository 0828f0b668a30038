/*
 * Wraps POSIX calls for checking, listing, copying, moving, deleting, reading and writing files. A
 * failure shows in the return value and, where the caller passes a FileError, in its code and
 * message; errno values go through failErrno, which picks the code. Copying and deleting walk
 * folders recursively and treat symbolic links as items in themselves. An atomic write first
 * clears out what interrupted writes left behind, then fills a locked temporary file beside the
 * target, syncs it and renames it into place. The methods share no state but the file system
 * itself.
 */
#include "Foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Foundation/Path.h"

namespace {

// Returns false in every case, so a caller can report and leave in one statement. A null error
// just drops the details.
bool fail(FileError* error, int code, const std::string& message) {
    if (error) {
        error->code = code;
        error->message = message;
    }
    return false;
}

// The writing flag decides only between the read and write variants of a code: EACCES becomes
// WriteNoPermission when writing and ReadNoPermission otherwise. Pass a saved errno if another
// call, such as close, came after the failure.
bool failErrno(FileError* error, int err, const std::string& what, const std::string& path, bool writing) {
    int code;
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        code = FileError::NoSuchFile;
        break;
    case EEXIST:
    case ENOTEMPTY:
        code = FileError::WriteFileExists;
        break;
    case EACCES:
    case EPERM:
        code = writing ? FileError::WriteNoPermission : FileError::ReadNoPermission;
        break;
    case EROFS:
        code = FileError::WriteVolumeReadOnly;
        break;
    default:
        code = writing ? FileError::WriteUnknown : FileError::ReadUnknown;
    }
    return fail(error, code, what + " \"" + path + "\": " + std::strerror(err));
}

// Uses lstat, so a link whose target is missing still counts as existing. That matters before
// creating something under the name, which the link already occupies.
bool lexists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// write may accept only part of the data: if it takes 4096 of 65536 bytes, the loop goes on with
// the remaining 61440. On false, errno still holds the reason, so callers must read it before
// doing anything else.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool copyFileContents(const std::string& src, const std::string& dst, mode_t mode, FileError* error) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failErrno(error, errno, "Cannot read", src, false);
    // O_EXCL makes this fail if dst exists, even as a link. It also means that the unlink on
    // failure below removes only a file created here. The process's umask still applies to the
    // mode.
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(in);
        return failErrno(error, err, "Cannot create", dst, true);
    }
    char buf[1 << 16];
    bool ok = true;
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            err = errno;
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            err = errno;
            break;
        }
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier error is already recorded.
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(dst.c_str());
        return failErrno(error, err, "Cannot copy to", dst, true);
    }
    return true;
}

// Copies src to dst (dst must not exist); links are copied as links.
bool copyTree(const std::string& src, const std::string& dst, FileError* error) {
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) return failErrno(error, errno, "Cannot read", src, false);
    if (S_ISLNK(st.st_mode)) {
        // For a link st_size is the length of its target. readlink adds no terminating zero, so
        // the string is cut to the length it returns.
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
        if (n < 0) return failErrno(error, errno, "Cannot read link", src, false);
        target.resize(static_cast<size_t>(n));
        if (::symlink(target.c_str(), dst.c_str()) != 0) return failErrno(error, errno, "Cannot create", dst, true);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // The owner gets full access while the folder is being filled, or a read-only source
        // folder could not receive its children. A source of 0555 is created as 0755, and the
        // chmod after the loop sets 0555 again.
        if (::mkdir(dst.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
            return failErrno(error, errno, "Cannot create", dst, true);
        // An empty list can mean an empty folder or a failed listing, so the code in a local error
        // tells them apart even when the caller passed none.
        FileError listError;
        auto names = NSFileManager::contentsOfDirectoryAtPath(src, false, &listError);
        if (listError.code != FileError::None) {
            if (error) *error = listError;
            return false;
        }
        for (const auto& name : names) {
            if (!copyTree(stringByAppendingPathComponent(src, name), stringByAppendingPathComponent(dst, name), error))
                return false;
        }
        ::chmod(dst.c_str(), st.st_mode & 07777);
        return true;
    }
    if (S_ISREG(st.st_mode)) return copyFileContents(src, dst, st.st_mode, error);
    // FIFOs, sockets and devices end up here; opening them like files could block or have side
    // effects.
    return fail(error, FileError::ReadUnknown, "Cannot copy special file \"" + src + "\"");
}

// Removes path and, for a real folder, everything inside it; links are removed, not followed.
bool removeTree(const std::string& path, FileError* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return failErrno(error, errno, "Cannot remove", path, true);
    if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the folder was replaced by a link since
        // the lstat, so the walk does not enter the link's target.
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return failErrno(error, errno, "Cannot open", path, true);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            int err = errno;
            ::close(fd);
            return failErrno(error, err, "Cannot open", path, true);
        }
        // All names are read and the folder is closed before going deeper, so only one folder is
        // open at a time however deep the tree is, and nothing is deleted in the middle of a
        // listing.
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.emplace_back(e->d_name);
        }
        ::closedir(dir);
        // A child that fails does not stop the others, so as much as possible is removed. The
        // error then describes the last failure, and rmdir is skipped so that it does not replace
        // it with a less useful one.
        bool ok = true;
        for (const auto& name : names)
            if (!removeTree(stringByAppendingPathComponent(path, name), error)) ok = false;
        if (!ok) return false;
        if (::rmdir(path.c_str()) != 0) return failErrno(error, errno, "Cannot remove", path, true);
        return true;
    }
    if (::unlink(path.c_str()) != 0) return failErrno(error, errno, "Cannot remove", path, true);
    return true;
}

// True when path names the very file open at fd.
bool sameFile(int fd, const std::string& path) {
    // Device and inode number together identify a file. lstat keeps a link placed at path from
    // passing for the file it points to.
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// An atomic write's temporary name for `name`: "." + name + "." + six letters or digits.
bool isTemporaryNameFor(const char* entry, const std::string& name) {
    const size_t length = std::strlen(entry);
    // The 8 extra characters are two dots and the six at the end. For a.txt, with 5 characters, an
    // entry such as .a.txt.Ab12Cd has 13, its second dot at index 6 and its suffix from index 7.
    if (length != name.size() + 8 || entry[0] != '.' || entry[name.size() + 1] != '.') return false;
    if (std::memcmp(entry + 1, name.data(), name.size()) != 0) return false;
    for (size_t i = name.size() + 2; i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

// Removes the temporary files that killed atomic writes of `name` left in dir. A writer holds
// its temporary file locked, so one that can be locked here is nobody's any more.
void removeLeftoverTemporaryFiles(const std::string& dir, const std::string& name) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    const int dirFd = ::dirfd(listing);
    while (dirent* e = ::readdir(listing)) {
        if (!isTemporaryNameFor(e->d_name, name)) continue;
        // O_NONBLOCK keeps a FIFO with a matching name from blocking the open, and O_NOFOLLOW
        // refuses links. What cannot be opened is skipped, since this clean-up reports no errors.
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat open, named;
        // The lock is tried without waiting, so a file that a live writer holds is passed over.
        // After locking, the name is checked again, because the writer may have renamed its file
        // into place in between, leaving the name gone or in use by another file.
        if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == open.st_dev &&
            named.st_ino == open.st_ino)
            ::unlinkat(dirFd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

// A rename is recorded in the folder, not in the file, so the folder needs its own fsync for the
// new name to survive a crash. Failures are ignored: the file is already in place by then.
void syncDirectoryOf(const std::string& path) {
    std::string dir = stringByDeletingLastPathComponent(path);
    // A bare file name has no folder part and lies in the current directory.
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

NSFileManager& NSFileManager::defaultManager() {
    // Never destroyed, so destructors of static objects can still use it while the program exits.
    static NSFileManager* manager = new NSFileManager;
    return *manager;
}

// Follows links, so a link with a missing target does not exist here. isDirectory, when given, is
// set on failure too.
bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (isDirectory) *isDirectory = false;
        return false;
    }
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool NSFileManager::isDirectoryAtPath(const std::string& path) {
    bool dir = false;
    return fileExistsAtPath(path, &dir) && dir;
}

bool NSFileManager::isReadableFileAtPath(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }
bool NSFileManager::isWritableFileAtPath(const std::string& path) { return !path.empty() && ::access(path.c_str(), W_OK) == 0; }

bool NSFileManager::isExecutableFileAtPath(const std::string& path) {
    struct stat st;
    // Folders are ruled out because their execute bit means permission to enter, and access would
    // report them as executable.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, FileError* error) {
    if (path.empty()) return fail(error, FileError::NoSuchFile, "Empty path");
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        // An existing folder is a success only when parents are to be created too. Without that
        // flag, or when something other than a folder is there, it is an error.
        if (S_ISDIR(st.st_mode) && withIntermediateDirectories) return true;
        return fail(error, FileError::WriteFileExists, "\"" + path + "\" already exists");
    }
    if (withIntermediateDirectories) {
        std::string parent = stringByDeletingLastPathComponent(path);
        // Creates the missing ancestors from the top down by recursion. The test against path
        // stops it where a path is its own parent, as a root can be.
        if (!parent.empty() && parent != path && !isDirectoryAtPath(parent)) {
            if (!createDirectoryAtPath(parent, true, error)) return false;
        }
    }
    if (::mkdir(path.c_str(), 0777) != 0) {
        // Another thread or process may have created the folder after the check above, which is as
        // good as creating it here.
        if (errno == EEXIST && withIntermediateDirectories && isDirectoryAtPath(path)) return true;
        return failErrno(error, errno, "Cannot create folder", path, true);
    }
    return true;
}

bool NSFileManager::copyItemAtPath(const std::string& src, const std::string& dst, FileError* error) {
    if (src.empty() || dst.empty()) return fail(error, FileError::NoSuchFile, "Empty path");
    if (!lexists(src)) return fail(error, FileError::NoSuchFile, "\"" + src + "\" does not exist");
    if (lexists(dst)) return fail(error, FileError::WriteFileExists, "\"" + dst + "\" already exists");
    std::string s = stringByStandardizingPath(src), d = stringByStandardizingPath(dst);
    // Copying a folder into itself would keep finding its own output. The added slash limits the
    // test to real descendants: /a/b/c is inside /a/b, but /a/bc is not.
    if (hasPrefix(d, s + "/")) return fail(error, FileError::WriteUnknown, "Cannot copy \"" + src + "\" into itself");
    if (!copyTree(src, dst, error)) {
        // dst did not exist at the check above, so what is there now is treated as the partial
        // copy. The null error keeps the clean-up from overwriting the reason for the failure.
        if (lexists(dst)) removeTree(dst, nullptr);
        return false;
    }
    return true;
}

bool NSFileManager::moveItemAtPath(const std::string& src, const std::string& dst, FileError* error) {
    if (src.empty() || dst.empty()) return fail(error, FileError::NoSuchFile, "Empty path");
    if (!lexists(src)) return fail(error, FileError::NoSuchFile, "\"" + src + "\" does not exist");
    if (lexists(dst)) return fail(error, FileError::WriteFileExists, "\"" + dst + "\" already exists");
    // renameat2(RENAME_NOREPLACE) closes the gap between the check and the rename.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    // The kernel or file system may not support the flag, so the check is repeated and a plain
    // rename tried. EINVAL also comes from moving a folder into itself; the plain rename then
    // fails too and its error is reported.
    if (err == EINVAL || err == ENOSYS) {
        if (lexists(dst)) return fail(error, FileError::WriteFileExists, "\"" + dst + "\" already exists");
        if (::rename(src.c_str(), dst.c_str()) == 0) return true;
        err = errno;
    }
    // rename cannot cross file systems, so the item is copied instead. The source is removed only
    // after the whole copy has succeeded, so a failed copy leaves it untouched.
    if (err == EXDEV) {
        if (!copyItemAtPath(src, dst, error)) return false;
        if (!removeTree(src, error)) return false;
        return true;
    }
    return failErrno(error, err, "Cannot move to", dst, true);
}

bool NSFileManager::removeItemAtPath(const std::string& path, FileError* error) {
    if (path.empty()) return fail(error, FileError::NoSuchFile, "Empty path");
    // Checked without following links, so a link with a missing target can still be removed.
    if (!lexists(path)) return fail(error, FileError::NoSuchFile, "\"" + path + "\" does not exist");
    return removeTree(path, error);
}

std::vector<std::string> NSFileManager::contentsOfDirectoryAtPath(const std::string& path, bool skipHiddenFiles,
                                                                  FileError* error) {
    std::vector<std::string> names;
    // Cleared first, because the returned list alone cannot show a failure: callers test whether
    // the code is still None.
    if (error) *error = FileError{};
    DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
    if (!dir) {
        failErrno(error, path.empty() ? ENOENT : errno, "Cannot list", path, false);
        return names;
    }
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (skipHiddenFiles && e->d_name[0] == '.') continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());  // std::string compares bytes (as unsigned char)
    return names;
}

std::vector<std::string> NSFileManager::contentsOfDirectoryWithExtension(const std::string& path,
                                                                         const std::string& extension,
                                                                         bool ignoreCase, bool skipHiddenFiles) {
    std::vector<std::string> out;
    // No error is passed on, so a folder that cannot be read gives an empty list. The results keep
    // the sorted order of the listing.
    for (auto& name : contentsOfDirectoryAtPath(path, skipHiddenFiles)) {
        std::string ext = pathExtension(name);
        // The extension was already extracted into its own string, so the name can be moved out of
        // the temporary list.
        if (ignoreCase ? caseInsensitiveCompare(ext, extension) == 0 : ext == extension) out.push_back(std::move(name));
    }
    return out;
}

std::optional<FileAttributes> NSFileManager::attributesOfItemAtPath(const std::string& path, FileError* error) {
    struct stat st;
    // lstat describes a link itself, not its target; otherwise isSymbolicLink could never be true.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        failErrno(error, path.empty() ? ENOENT : errno, "Cannot read attributes of", path, false);
        return std::nullopt;
    }
    FileAttributes a;
    a.isDirectory = S_ISDIR(st.st_mode);
    a.isSymbolicLink = S_ISLNK(st.st_mode);
    a.isRegularFile = S_ISREG(st.st_mode);
    a.size = static_cast<uint64_t>(st.st_size);
    // Seconds and nanoseconds are joined into one number: 5 s and 500000000 ns give 5.5. A double
    // cannot hold every nanosecond of a present-day date, so the last digits may be lost.
    a.modificationDate = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    a.permissions = st.st_mode & 07777;
    return a;
}

bool NSFileManager::setModificationDate(const std::string& path, double secondsSince1970, FileError* error) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    // Whole seconds rounded down, so the nanoseconds stay within 0...999999999 also before 1970.
    double whole = std::floor(secondsSince1970);
    // For -1.25 the floor is -2 and the remaining 0.75 becomes 750000000 nanoseconds, which
    // together give -1.25 again.
    long nanoseconds = static_cast<long>(std::llround((secondsSince1970 - whole) * 1e9));
    // Rounding can reach a full second, which utimensat would reject: 0.9999999999 gives
    // 1000000000 nanoseconds and is carried over to 1 second and 0.
    if (nanoseconds >= 1000000000L) {
        whole += 1;
        nanoseconds = 0;
    }
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = nanoseconds;
    // A link gets the date itself; its target is not touched.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return failErrno(error, errno, "Cannot set the date of", path, true);
    return true;
}

bool NSFileManager::isRegularFileAtPath(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns a descriptor that the caller must close, or -1 with the error filled in.
int NSFileManager::openRegularFileForReading(const std::string& path, FileError* error) {
    if (path.empty()) {
        fail(error, FileError::NoSuchFile, "Empty path");
        return -1;
    }
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        failErrno(error, errno, "Cannot read", path, false);
        return -1;
    }
    struct stat st;
    // Checking the open descriptor rather than the path means the test applies to the very file
    // that will be read, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, FileError::ReadUnknown, "\"" + path + "\" is not a regular file");
        return -1;
    }
    // Non-blocking mode was needed only for the open, so the caller gets an ordinary blocking
    // descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Returns the whole file or nothing: one larger than maxBytes is refused, not cut short. An empty
// file gives an empty string, which is different from no value.
std::optional<std::string> NSFileManager::contentsAtPath(const std::string& path, uint64_t maxBytes) {
    int fd = openRegularFileForReading(path);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    // Reads to the end instead of trusting st_size, which only reserves memory, since some files,
    // such as those in /proc, report a size of 0. With a limit of 100, a file that grows from 80
    // to 120 bytes is refused by the check in the loop.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) {   // grew while being read
            ::close(fd);
            return std::nullopt;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Atomic mode leaves the old file whole until the new one is complete. Plain mode empties the
// target as it opens it, so a failure there can leave it empty or partly written.
bool NSFileManager::createFileAtPath(const std::string& path, const std::string& bytes, bool atomically,
                                     FileError* error) {
    if (path.empty()) return fail(error, FileError::NoSuchFile, "Empty path");
    if (!atomically) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return failErrno(error, errno, "Cannot write", path, true);
        bool ok = writeAll(fd, bytes.data(), bytes.size());
        int err = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        return ok ? true : failErrno(error, err, "Cannot write", path, true);
    }
    // Temporary file beside the target, so the rename stays on one file system.
    std::string dir = stringByDeletingLastPathComponent(path);
    if (dir.empty()) dir = ".";
    const std::string name = lastPathComponent(path);
    removeLeftoverTemporaryFiles(dir, name);
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        std::string tmpl = stringByAppendingPathComponent(dir, "." + name + ".XXXXXX");
        // mkostemp replaces the six X characters in place, so it needs a writable, zero-terminated
        // buffer; the chosen name is read back from it.
        std::vector<char> buffer(tmpl.begin(), tmpl.end());
        buffer.push_back('\0');
        fd = ::mkostemp(buffer.data(), O_CLOEXEC);
        // Failing to create the file ends the attempts at once. Only a temporary file that lost
        // its name before it was locked leads to another try, up to 8 in all.
        if (fd < 0) return failErrno(error, errno, "Cannot write beside", path, true);
        tmp = buffer.data();
        // Held until the rename, so that another writer's clean-up never takes it for a leftover;
        // one that got in first has removed it, and a new name is taken.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (!sameFile(fd, tmp)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return fail(error, FileError::WriteUnknown, "Cannot write beside \"" + path + "\"");
    struct stat st;
    // mkostemp creates files that only their owner can use, so the mode must be set: that of the
    // regular file being replaced, or 0644 for a new one. fchmod is not subject to the umask.
    mode_t mode = 0644;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    ::fchmod(fd, mode);
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    int err = errno;
    // The data must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at an empty or incomplete file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    // rename replaces the target in one step, so a reader opening path gets either the whole old
    // file or the whole new one.
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // Removed before the descriptor is closed, while the lock is still held, so no other writer's
    // clean-up handles the name at the same time.
    if (!ok) ::unlink(tmp.c_str());
    ::close(fd);
    if (!ok) return failErrno(error, err, "Cannot write", path, true);
    syncDirectoryOf(path);
    return true;
}

// HOME counts only when it is an absolute path. Otherwise the user database is asked, and the root
// folder is the last resort, so the result is usable as a path in each case.
std::string NSFileManager::homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit, and 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and only the null result shows it. The
    // folder name lies in buf, so it is copied into the returned string before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

// An empty string means the folder could not be determined, for example because it has been
// deleted.
std::string NSFileManager::currentDirectoryPath() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// An unset or empty TMPDIR gives /tmp. The folder is not checked for existence.
std::string NSFileManager::temporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp && *tmp) ? std::string(tmp) : std::string("/tmp");
}
