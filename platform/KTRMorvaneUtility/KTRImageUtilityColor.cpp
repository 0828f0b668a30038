// Colour: ICC profile conversion (lcms2), grey, profile descriptions and the profile folder.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <lcms2.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRFileIdentity.h"
#include "KTRImageBuffer.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

// An image counts only if it holds pixels, so a null pointer and an empty matrix are refused
// alike.
bool usable(const KTRImageBuffer* buffer) { return buffer && !buffer->pixels.empty(); }

void logRefusal(const std::string& path, const std::string& reason) {
    writeLog(__FILE__, __LINE__, "colour profile %s not applied: %s", path.c_str(), reason.c_str());
}

// A private lcms2 context whose error messages are kept for the log.
class ColourContext {
public:
    // The object's own address is handed to lcms2 as user data, which is how the static handler
    // finds its way back to message_. That is also why copying is deleted: a copy would share the
    // handle, and errors would still go to the first object.
    ColourContext() : context_(cmsCreateContext(nullptr, this)) {
        if (context_) cmsSetLogErrorHandlerTHR(context_, &ColourContext::keep);
    }
    ~ColourContext() {
        if (context_) cmsDeleteContext(context_);
    }
    ColourContext(const ColourContext&) = delete;
    ColourContext& operator=(const ColourContext&) = delete;

    cmsContext get() const { return context_; }
    // Returns the last message lcms2 reported, or the caller's wording if it reported none.
    std::string lastError(const std::string& otherwise) const { return message_.empty() ? otherwise : message_; }

private:
    // Each new error overwrites the one before, so only the latest survives. The text is copied
    // into message_ and can be read after the handler returns.
    static void keep(cmsContext context, cmsUInt32Number, const char* text) {
        auto* self = static_cast<ColourContext*>(cmsGetContextUserData(context));
        if (self && text) self->message_ = text;
    }
    cmsContext context_;
    std::string message_;
};

struct ProfileCloser {
    void operator()(void* profile) const {
        if (profile) cmsCloseProfile(profile);
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const {
        if (transform) cmsDeleteTransform(transform);
    }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The error_code overload keeps a failed lookup from throwing; it simply gives false.
bool isRegularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The grey space the converted grey images are in: D65 white, the sRGB tone curve.
Profile greyOutputProfile(cmsContext context) {
    // Parameters g, a, b, c, d of lcms2's parametric type 4: (a x + b)^g from d upwards and c x
    // below it. An input of 0.04045 therefore sits where the straight part meets the curve, at
    // about 0.0031.
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(context, 4, srgb);
    if (!curve) return Profile();
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    Profile profile(cmsCreateGrayProfileTHR(context, &white, curve));
    // The profile keeps its own copy of the curve, so this one is freed whether or not the profile
    // was made.
    cmsFreeToneCurve(curve);
    return profile;
}

// Shapes every sample by the master gamma: s -> round(M (s / M)^(1 / g)).
void applyMasterGamma(cv::Mat& pixels, double gamma) {
    if (pixels.depth() == CV_8U) {
        cv::Mat table(1, 256, CV_8U);
        for (int s = 0; s < 256; ++s)
            table.at<uint8_t>(s) = cv::saturate_cast<uint8_t>(std::round(255.0 * std::pow(s / 255.0, 1.0 / gamma)));
        cv::LUT(pixels, table, pixels);
        return;
    }
    // cv::LUT is used for the 8-bit case only; 16-bit samples go through this 65536-entry table by
    // hand, with rows shared among threads that only read it.
    std::vector<uint16_t> table(65536);
    for (int s = 0; s < 65536; ++s)
        table[size_t(s)] = cv::saturate_cast<uint16_t>(std::round(65535.0 * std::pow(s / 65535.0, 1.0 / gamma)));
    const int samplesPerRow = pixels.cols * pixels.channels();
    cv::parallel_for_(cv::Range(0, pixels.rows), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            uint16_t* row = pixels.ptr<uint16_t>(y);
            for (int i = 0; i < samplesPerRow; ++i) row[i] = table[row[i]];
        }
    });
}

// Takes each wchar_t as one whole code point and writes one to four bytes for it. U+00E9, for
// instance, gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. Values from 0x110000 up match no
// branch and are dropped.
std::string utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        const auto c = uint32_t(wc);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c < 0xE000) continue;   // no lone surrogates
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}
// Read or write this only while holding folderMutex().
std::string& folderForTesting() {
    static std::string folder;
    return folder;
}

}  // namespace

bool KTRImageUtility::applyICCToImageDataWithProfileWithMasterGamma(KTRImageBuffer*& buffer,
                                                                    const std::string& profilePath, double gamma) {
    char gammaText[32];
    std::snprintf(gammaText, sizeof gammaText, "%g", gamma);
    // Reported before any check, so refused calls are heard as well.
    operationHookHears("applyICCToImageDataWithProfileWithMasterGamma", profilePath + ", gamma " + gammaText);
    if (!usable(buffer)) {
        logRefusal(profilePath, "no image");
        return false;
    }
    // The finite test is needed for NaN, which would pass the comparison with 0.
    if (!std::isfinite(gamma) || gamma <= 0) {
        logRefusal(profilePath, "master gamma " + std::to_string(gamma) + " is not above 0");
        return false;
    }
    if (!isRegularFile(profilePath)) {
        logRefusal(profilePath, "no profile file there");
        return false;
    }
    // Declared before the profiles and the transform so that it is destroyed after them; they
    // belong to this context and must be released while it still exists.
    ColourContext context;
    if (!context.get()) {
        logRefusal(profilePath, "out of memory");
        return false;
    }
    Profile source(cmsOpenProfileFromFileTHR(context.get(), profilePath.c_str(), "r"));
    if (!source) {
        logRefusal(profilePath, "no readable ICC profile (" + context.lastError("unreadable") + ")");
        return false;
    }
    const bool colour = buffer->pixels.channels() == 3;
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    const cmsColorSpaceSignature wanted = colour ? cmsSigRgbData : cmsSigGrayData;
    // The pixel formats chosen below follow the image's channel count, so a profile of another
    // colour space, such as CMYK for a three-channel image, is turned away here.
    if (space != wanted) {
        logRefusal(profilePath, std::string("its colour space does not fit a ") + (colour ? "colour" : "grey") +
                                    " image");
        return false;
    }
    // Both branches must yield a raw handle, so the grey profile is released from its temporary
    // owner and taken over by target.
    Profile target(colour ? cmsCreate_sRGBProfileTHR(context.get()) : greyOutputProfile(context.get()).release());
    if (!target) {
        logRefusal(profilePath, "out of memory");
        return false;
    }
    const bool sixteen = buffer->pixels.depth() == CV_16U;
    // OpenCV keeps colour samples in blue, green, red order, hence BGR. Input and output share one
    // format, so a converted row takes exactly the space of the old one.
    const cmsUInt32Number format =
        colour ? (sixteen ? TYPE_BGR_16 : TYPE_BGR_8) : (sixteen ? TYPE_GRAY_16 : TYPE_GRAY_8);
    Transform transform(cmsCreateTransformTHR(context.get(), source.get(), format, target.get(), format,
                                              INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!transform) {
        logRefusal(profilePath, "it cannot describe the image's colours (" + context.lastError("no transform") + ")");
        return false;
    }
    // Nothing before this point touches the pixels, so every earlier refusal leaves the image as
    // it was.
    try {
        cv::Mat& pixels = buffer->pixels;
        // The gamma acts on the image's own values, before the profile interprets them; swapping
        // the two steps would give other colours. At exactly 1 the table would change nothing, so
        // the pass is skipped.
        if (gamma != 1.0) applyMasterGamma(pixels, gamma);
        // Rows are independent: the transform, made without its one-pixel cache, converts
        // bands of them side by side, in place.
        void* shared = transform.get();
        cv::parallel_for_(cv::Range(0, pixels.rows), [&](const cv::Range& range) {
            for (int y = range.start; y < range.end; ++y) {
                void* row = pixels.ptr(y);
                // The size is counted in pixels, not bytes or samples. Going row by row also steps
                // over any padding between matrix rows.
                cmsDoTransform(shared, row, row, cmsUInt32Number(pixels.cols));
            }
        });
    } catch (const std::exception& e) {
        logRefusal(profilePath, e.what());
        return false;
    }
    buffer->blackWhite = false;
    return true;
}

bool KTRImageUtility::convertImageDataToGrayscaleImage(KTRImageBuffer*& buffer) {
    operationHookHears("convertImageDataToGrayscaleImage");
    if (!usable(buffer)) return false;
    // A single-channel image is already grey and counts as success, untouched.
    if (buffer->pixels.channels() == 1) return true;
    try {
        // Converted into a separate matrix and moved in only when complete, so an exception leaves
        // the buffer with its colour pixels.
        cv::Mat grey;
        cv::cvtColor(buffer->pixels, grey, cv::COLOR_BGR2GRAY);
        buffer->pixels = std::move(grey);
    } catch (const std::exception& e) {
        writeLog(__FILE__, __LINE__, "grey conversion failed: %s", e.what());
        return false;
    }
    return true;
}

namespace {

std::string readICCDescription(const std::string& path) {
    ColourContext context;
    if (!context.get()) return "";
    Profile profile(cmsOpenProfileFromFileTHR(context.get(), path.c_str(), "r"));
    if (!profile) return "";
    // First call of two: without a destination lcms2 only returns the size needed, in bytes and
    // including the terminator. With 4-byte wchar_t, a four-letter description needs 20 bytes, so
    // the string below gets 5 characters and the trailing null is then stripped.
    const cmsUInt32Number bytes = cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", nullptr, 0);
    if (bytes < sizeof(wchar_t)) return "";
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    cmsGetProfileInfo(profile.get(), cmsInfoDescription, "en", "US", text.data(), bytes);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return utf8(text);
}

// The descriptions read ahead, by path; made once and never destroyed.
struct DescriptionCache {
    // Guards both reading and entries.
    std::mutex mutex;
    std::condition_variable finished;
    bool reading = false;
    // The identity stored beside each description tells whether the file is still the one that was
    // read.
    std::map<std::string, std::pair<KTRFileIdentity, std::string>> entries;
};

DescriptionCache& descriptionCache() {
    // Left undestroyed so that a background worker still running during static destruction does
    // not touch a dead object.
    static auto* cache = new DescriptionCache;
    return *cache;
}

}  // namespace

void KTRImageUtility::prefetchColorProfileDescriptions() {
    DescriptionCache& cache = descriptionCache();
    {
        std::lock_guard lock(cache.mutex);
        // The flag is tested and set under one lock, so two callers cannot both start a worker.
        if (cache.reading || DispatchQueue::isProcessEnding()) return;
        cache.reading = true;
    }
    // The folder is worked out here, on the caller's thread, and copied in; the worker does not
    // use this object.
    DispatchQueue::global().async([folder = getColorProfileDirectory(), &cache] {
        for (const std::string& name : NSFileManager::contentsOfDirectoryAtPath(folder, true)) {
            const std::string extension = pathExtension(name);
            if (extension != "icc" && extension != "icm") continue;
            const std::string path = stringByAppendingPathComponent(folder, name);
            // Taken before the description is read. If the file is replaced in between, the stored
            // identity is the old one, and a later lookup will not match it.
            const auto identity = regularFileIdentity(path, true);
            if (!identity) continue;
            std::string description = readICCDescription(path);
            // Locked only to store the result, so slow file reading does not hold up other users
            // of the cache.
            std::lock_guard lock(cache.mutex);
            cache.entries[path] = {*identity, std::move(description)};
        }
        std::lock_guard lock(cache.mutex);
        cache.reading = false;
        cache.finished.notify_all();
    });
}

std::string KTRImageUtility::getICCFileDesc(const std::string& path) {
    const auto identity = regularFileIdentity(path, true);
    if (!identity) return "";
    DescriptionCache& cache = descriptionCache();
    {
        // A read-ahead under way ends first (a worker that never came, as when the process
        // ends, is not waited for long); what it read holds while the file is unchanged.
        std::unique_lock lock(cache.mutex);
        // Waiting gives up the mutex, which the worker needs to store entries. With no read-ahead
        // under way it returns at once; after a timeout the lookup goes on with whatever has been
        // stored so far.
        cache.finished.wait_for(lock, std::chrono::duration<double>(kGlobalQueueExitDeadline),
                                [&] { return !cache.reading; });
        auto it = cache.entries.find(path);
        if (it != cache.entries.end() && it->second.first == *identity) return it->second.second;
    }
    // Reached for a file that was not read ahead or has changed since. The result is not added to
    // the cache.
    return readICCDescription(path);
}

// The result ends in a slash on every path. A folder set for testing wins, then the first
// color/icc directory that exists under XDG_DATA_DIRS.
std::string KTRImageUtility::getColorProfileDirectory() const {
    {
        std::lock_guard lock(folderMutex());
        const std::string& folder = folderForTesting();
        if (!folder.empty()) return folder.back() == '/' ? folder : folder + "/";
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = (dirs && *dirs) ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= list.size()) {
        // Without a further colon, find gives npos and min cuts it to the list's length. For
        // "/a:/b" the entries end at 2 and 5; start then becomes 6, past the length of 5, and the
        // loop stops.
        const size_t end = std::min(list.find(':', start), list.size());
        std::string dir = list.substr(start, end - start);
        start = end + 1;
        // Relative entries are not honoured, as the base-directory rules say.
        if (dir.empty() || dir.front() != '/') continue;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        // The root is turned into an empty prefix so that the path does not begin with two
        // slashes.
        const std::string folder = (dir == "/" ? "" : dir) + "/color/icc";
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) return folder + "/";
    }
    // The fallback is returned without checking that it exists.
    return "/usr/share/color/icc/";
}

// An empty folder brings back the search through the environment.
void KTRImageUtility::setColorProfileDirectoryForTesting(const std::string& folder) {
    std::lock_guard lock(folderMutex());
    folderForTesting() = folder;
}
