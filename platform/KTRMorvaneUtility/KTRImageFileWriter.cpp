/*
 * Builds a file under a temporary name and gives it the final name once it is complete. A caller
 * creates the temporary file, fills it through its descriptor or by name, then moves it into
 * place, either over the target or only if the name is free. The temporary file lies in the
 * target's folder because rename and link work only within one file system. No state is kept
 * between calls.
 */
#include "KTRImageFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setError(int* error, int value) {
    if (error) *error = value;
}

// "a.png" gives ".", "/a.png" gives "/" and "/x/a.png" gives "/x". The root needs its own case, as
// cutting at position 0 would leave an empty name.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The target keeps the permissions of the file it replaces; a new file gets 0644.
void setFinalMode(const std::string& temporary, const std::string& path) {
    struct stat old {};
    ::chmod(temporary.c_str(), ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
}

// Renames without ever replacing: the kernel's no-replace rename, else a hard link (which fails
// on an existing name) and unlink, else a name reserved with O_EXCL and renamed over.
KTRImageFileWriter::Result renameNoReplace(const std::string& temporary, const std::string& path, int* error) {
    using Result = KTRImageFileWriter::Result;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return Result::Done;
    int e = errno;
    if (e == EEXIST) return Result::NameTaken;
    // These errors say that the kernel or the file system does not know the no-replace flag. With
    // another error the next ways are not tried.
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP) {
        setError(error, e);
        return Result::Failed;
    }
    if (::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return Result::Done;
    }
    e = errno;
    if (e == EEXIST) return Result::NameTaken;
    // EPERM is the answer of a file system without hard links, EMLINK that of a file with too
    // many.
    if (e != EPERM && e != ENOTSUP && e != EOPNOTSUPP && e != EMLINK) {
        setError(error, e);
        return Result::Failed;
    }
    // O_EXCL lets only one creator win the name, so the rename below replaces our own empty file
    // and not somebody else's.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        e = errno;
        if (e == EEXIST) return Result::NameTaken;
        setError(error, e);
        return Result::Failed;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved before unlink can change errno. The reserved empty file must go too, or it would
        // keep the name taken.
        e = errno;
        ::unlink(path.c_str());
        setError(error, e);
        return Result::Failed;
    }
    return Result::Done;
}

}  // namespace

std::string KTRImageFileWriter::createTemporaryBeside(const std::string& path, int* error, int* fd) {
    const std::string pattern = folderOf(path) + "/.qy-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkostemp needs a writable, zero-terminated name, because it puts the random characters in
    // place of the six X.
    name.push_back(0);
    const int created = ::mkostemp(name.data(), O_CLOEXEC);
    if (created < 0) {
        setError(error, errno);
        return "";
    }
    if (fd) *fd = created;
    else ::close(created);
    return std::string(name.data());
}

bool KTRImageFileWriter::writeBytes(int fd, const void* data, size_t size, int* error) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // One call gets at most 1 GiB, as Linux moves no more than about 2 GiB per write; 2.5 GiB
        // takes at least three rounds.
        const ssize_t n = ::write(fd, bytes, std::min<size_t>(size, size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, errno);
            return false;
        }
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool KTRImageFileWriter::writeBytes(const std::string& file, const void* data, size_t size, int* error) {
    // Not opened with O_TRUNC (see createTemporaryBeside); only a longer file is cut.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    struct stat before {};
    // The comma expression stores errno and then yields false.
    bool ok = ::fstat(fd, &before) == 0 || (setError(error, errno), false);
    ok = ok && writeBytes(fd, data, size, error);
    // Writing 300 bytes into a file of 500 would leave the last 200 old ones, so they are cut off.
    if (ok && uint64_t(before.st_size) > size && ::ftruncate(fd, off_t(size)) != 0) {
        setError(error, errno);
        ok = false;
    }
    // close can be the first call to report a failed write. An earlier error keeps its own number.
    if (::close(fd) != 0 && ok) {
        setError(error, errno);
        ok = false;
    }
    return ok;
}

KTRImageFileWriter::Result KTRImageFileWriter::moveIntoPlace(const std::string& temporary, const std::string& path,
                                                            bool replace, int* error) {
    // Done before the rename, so the file does not first appear at path with the temporary file's
    // mode 0600.
    setFinalMode(temporary, path);
    if (replace) {
        if (::rename(temporary.c_str(), path.c_str()) == 0) return Result::Done;
        setError(error, errno);
        ::unlink(temporary.c_str());
        return Result::Failed;
    }
    const Result result = renameNoReplace(temporary, path, error);
    if (result == Result::Failed) ::unlink(temporary.c_str());
    return result;
}

std::string KTRImageFileWriter::plainReason(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "the folder does not exist";
    case EROFS:
        return "the folder is read-only";
    case EACCES:
    case EPERM:
        return "the folder may not be written";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file is larger than the disk allows";
    case ENAMETOOLONG:
        return "the file name is too long";
    case EEXIST:
        return "another file took its name";
    // No system call failed, for example when the image could not be encoded.
    case 0:
        return "it could not be written";
    default:
        return std::string("it could not be written (") + std::strerror(error) + ")";
    }
}
