#pragma once
// What tells one version of a file from another while the program runs: the same file (device
// and inode), unchanged since (size and modification time).
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

struct KTRFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    friend bool operator==(const KTRFileIdentity&, const KTRFileIdentity&) = default;
};

// The identity of the regular file at path, or none. A symbolic link is followed only when
// followLinks is set; otherwise a link is no regular file.
inline std::optional<KTRFileIdentity> regularFileIdentity(const std::string& path, bool followLinks) {
    struct stat info {};
    if (path.empty()) return std::nullopt;
    const int failed = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (failed != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return KTRFileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino), uint64_t(info.st_size),
                           int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}
