#pragma once
// How the framework's writers put a file in place (private to the framework): a temporary file
// beside the target under a short name (so a target name near the file system's limit still
// leaves room for it), its final rename, which may replace the target or never does, and why a
// write failed, in plain words. Every function is safe from any thread; errors are errno values.
#include <cstddef>
#include <string>

class KTRImageFileWriter {
public:
    // A new, empty temporary file (mode 0600) in the folder of path, named ".qy-" and six
    // random characters; "" on failure (*error set). With fd, the file is left open for
    // writing and its descriptor stored there (the caller closes it).
    // Writers fill the new file as it is: truncating even an empty file makes ext4 push the
    // whole file to the disk when it is closed, which costs a large image a fifth of its save.
    static std::string createTemporaryBeside(const std::string& path, int* error, int* fd = nullptr);
    // Writes all bytes into an existing file from its start (a longer file is cut to them);
    // false on failure (*error set).
    static bool writeBytes(const std::string& file, const void* data, size_t size, int* error);
    // Writes all bytes at fd's offset; false on failure (*error set). fd stays open.
    static bool writeBytes(int fd, const void* data, size_t size, int* error);

    enum class Result { Done, NameTaken, Failed };
    // Gives temporary its final name path (permissions: the replaced file's, else 0644).
    // replace: over whatever file is at path. Otherwise path is never replaced: NameTaken when
    // anything stands there, and the temporary file is kept for another name. Failed (*error
    // set) removes the temporary file.
    static Result moveIntoPlace(const std::string& temporary, const std::string& path, bool replace, int* error);

    // Why a file could not be written at path, for the user: "the folder does not exist",
    // "the folder is read-only", "the disk is full", "the file name is too long", ...
    static std::string plainReason(int error);
};
