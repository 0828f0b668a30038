/*
 * Appends time-stamped text lines to one log file per day and saves images into the same
 * directory. writeLog formats its message before taking gLogMutex, then opens, writes and closes
 * the file under it, so lines from different threads do not mix. saveLogImage does not use that
 * mutex; it depends on an atomic switch that can be flipped at run time.
 */
#include "KTRMorvaneUtility/writeLog.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Foundation/Date.h"
#include "Foundation/Log.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"

namespace {
std::mutex gLogMutex;
std::atomic<bool> gLogImagesEnabled{true};
// Guarded by gLogMutex; once set it stays set, so a lasting failure is reported a single time.
bool gReportedFailure = false;

// The log file of the day "yyyy-MM-dd".
std::string logFileForDay(const std::string& day) {
    return KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneLogDirectory() + "/Quillory-" + day + ".log";
}
}  // namespace

std::string currentLogFilePath() { return logFileForDay(NSDateFormatter::stringFromDate(NSDate::date(), "yyyy-MM-dd")); }

void writeLog(const char* sourceFile, int line, const char* format, ...) {
    if (!format) return;
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // Measuring uses up an argument list, so it runs on the copy and leaves the original for the
    // real formatting.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    if (length > 0) {
        std::vector<char> text(size_t(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, arguments);
        message.assign(text.data(), size_t(length));
    }
    va_end(arguments);

    // The line's time stamp begins with its day, which names the file.
    const std::string stamp = NSDateFormatter::stringFromDate(NSDate::date(), "yyyy-MM-dd HH:mm:ss.SSS");
    std::string entry =
        stamp + " [" + lastPathComponent(sourceFile ? sourceFile : "") + ":" + std::to_string(line) + "] " + message;
    if (entry.empty() || entry.back() != '\n') entry += '\n';

    std::lock_guard lock(gLogMutex);
    const std::string path = logFileForDay(stamp.substr(0, 10));
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        size_t done = 0;
        while (ok && done < entry.size()) {
            // A short write is continued from done, and an interrupted one is retried; a result of
            // 0 ends the loop as a failure.
            const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += size_t(n);
        }
        ok = (::close(fd) == 0) && ok;
    }
    if (!ok && !gReportedFailure) {
        gReportedFailure = true;
        NSLog("log file %@ cannot be written: %@", path, std::strerror(errno));
    }
}

bool saveLogImage(const KTRImageBuffer* buffer, const char* fileName) {
    KTRImageUtility::sharedImageUtility().operationHookHears("saveLogImage", fileName ? fileName : "");
    if (!gLogImagesEnabled || !buffer || !fileName || !*fileName) return false;
    // Keeping just the last component holds the image inside the log directory: "a/b.png" is saved
    // as "b.png".
    const std::string name = lastPathComponent(fileName);
    if (name.empty() || name == "." || name == "..") return false;
    const std::string path =
        stringByAppendingPathComponent(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneLogDirectory(), name);
    return KTRImageUtility::sharedImageUtility().saveImageBufferToPath(buffer, path);
}

void setSaveLogImageEnabled(bool enabled) { gLogImagesEnabled = enabled; }

bool isSaveLogImageEnabled() { return gLogImagesEnabled; }
