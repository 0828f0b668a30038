// The system launcher (xdg-open, xdg-email, direct starts) and the recording one for tests.
#include <atomic>

#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/Task.h"

namespace {

// Holds the launcher set by setShared, or null while the system one is in use. It is atomic
// because shared() may read it while another thread installs or removes one. The pointer is not
// owned.
std::atomic<Launcher*>& installedLauncher() {
    static std::atomic<Launcher*> launcher{nullptr};
    return launcher;
}

// An "X.app" folder starts its Contents/MacOS/<CFBundleExecutable>; a path with "/" is taken as
// is; a bare name is looked up in PATH.
std::string resolveApplication(const std::string& app) {
    std::string trimmed = stringByStandardizingPath(app);
    // Any folder is treated as a bundle, whatever its extension. One that cannot be opened as a
    // bundle gives an empty string, which start reports as not launched.
    if (NSFileManager::isDirectoryAtPath(trimmed)) {
        auto bundle = NSBundle::bundleWithPath(trimmed);
        return bundle ? bundle->executablePath() : std::string();
    }
    return NSTask::findExecutable(trimmed);
}

// The common end of the launching methods: it builds a task, starts it and reports the outcome. An
// empty program returns the default result without starting anything.
LaunchResult start(const std::string& program, const std::vector<std::string>& arguments, bool wait,
                   Launcher::TerminationHandler handler) {
    LaunchResult result;
    if (program.empty()) return result;
    auto task = std::make_shared<NSTask>();
    task->setLaunchPath(program);
    task->setArguments(arguments);
    // The handler has to be in place before launch, since a short program may exit right away.
    if (handler) task->setTerminationHandler(std::move(handler));
    if (!task->launch()) return result;
    result.launched = true;
    // Without wait the program may still be running, so exitStatus keeps its default.
    if (wait) {
        task->waitUntilExit();
        result.exitStatus = task->terminationStatus();
    }
    return result;
}

// A valid URL alone is not enough: a file name such as "notes:old" also parses as a scheme and a
// path. Hence the extra demand for "://" or mailto.
bool hasScheme(const std::string& item) {
    NSURL url = NSURL::URLWithString(item);
    return url.isValid() && (item.find("://") != std::string::npos || url.scheme() == "mailto");
}

std::string asPath(const std::string& item) {
    NSURL url = NSURL::URLWithString(item);
    return url.isFileURL() ? url.path() : item;
}

// Looks only at the last component without its extension and ignores case, so
// "/Applications/Mail.app" and "mail" both match.
bool isMailApplication(const std::string& app) {
    std::string name = stringByDeletingPathExtension(lastPathComponent(app));
    return caseInsensitiveCompare(name, "Mail") == 0;
}

}  // namespace

bool Launcher::openFile(const std::string& path) {
    if (!NSFileManager::fileExistsAtPath(path)) return false;
    // xdg-open takes an argument starting with "-" as its own option: name such a file from
    // the current folder instead.
    const std::string argument = hasPrefix(path, "-") ? "./" + path : path;
    // True means that xdg-open was started, not that the file was shown; nothing waits for its
    // exit status.
    return start(NSTask::findExecutable("xdg-open"), {argument}, false, {}).launched;
}

bool Launcher::openURL(const std::string& url) {
    // No URL starts with "-"; xdg-open would read one as an option.
    if (url.empty() || hasPrefix(url, "-")) return false;
    return start(NSTask::findExecutable("xdg-open"), {url}, false, {}).launched;
}

LaunchResult Launcher::openFilesWithApplication(const std::string& app, const std::vector<std::string>& files, bool wait,
                                                TerminationHandler terminationHandler) {
    return start(resolveApplication(app), files, wait, std::move(terminationHandler));
}

LaunchResult Launcher::mailFiles(const std::vector<std::string>& files, bool wait) {
    std::vector<std::string> args;
    // The flag is repeated for each file, and file URLs are turned into plain paths first.
    for (const auto& f : files) {
        args.push_back("--attach");
        args.push_back(asPath(f));
    }
    return start(NSTask::findExecutable("xdg-email"), args, wait, {});
}

LaunchResult Launcher::launchApplication(const std::string& path, const std::vector<std::string>& arguments, bool wait,
                                         TerminationHandler terminationHandler) {
    return start(resolveApplication(path), arguments, wait, std::move(terminationHandler));
}

// Reads the arguments of an "open" command. Items named before the application are kept as well:
// {"x.txt", "-a", "Edit", "-n"} starts Edit with "x.txt" and "-n". Without an application each
// item is opened by itself, as a URL or as a file.
LaunchResult Launcher::open(const std::vector<std::string>& openArguments, bool wait) {
    std::string app;
    std::vector<std::string> items;
    for (size_t i = 0; i < openArguments.size(); ++i) {
        const std::string& a = openArguments[i];
        if (!app.empty()) {
            // Everything after the application is its own, as it stands (an editor's command
            // "--batch" included).
            items.push_back(a);
        } else if (a == "-a") {
            // A final "-a" with no name after it is ignored, and app stays empty.
            if (i + 1 < openArguments.size()) app = openArguments[++i];
        } else if (hasPrefix(a, "-a")) {
            // The joined form, "-aEdit". The exact "-a" has to be tested before this, as it would
            // give an empty name here.
            app = a.substr(2);
        } else if (!a.empty() && a[0] == '-') {
            // Other options of the open command (-W, -n, -g, ...) have no meaning here.
        } else {
            items.push_back(a);
        }
    }
    if (!app.empty()) {
        // Mail is not started as a program; its items become attachments of a new message.
        if (isMailApplication(app)) return mailFiles(items, wait);
        return openFilesWithApplication(app, items, wait);
    }
    LaunchResult result;
    // Having no items counts as not launched. After that, one failure makes the whole result
    // false, yet the loop goes on so that later items are still opened.
    result.launched = !items.empty();
    for (const auto& item : items) {
        bool ok = hasScheme(item) ? openURL(item) : openFile(item);
        result.launched = result.launched && ok;
    }
    // The openers do not wait for xdg-open, so there is no real status to report; a caller that
    // asked to wait gets 0 once all items were started.
    if (wait && result.launched) result.exitStatus = 0;
    return result;
}

// An installed launcher takes precedence. The system one is made on first use and never deleted,
// so it stays usable during static destruction.
Launcher& Launcher::shared() {
    static Launcher* system = new Launcher;
    Launcher* installed = installedLauncher().load();
    return installed ? *installed : *system;
}

void Launcher::setShared(Launcher* launcher) { installedLauncher().store(launcher); }

// ---- RecordingLauncher ----

RecordingLauncher::RecordingLauncher(bool install) : installed_(install) {
    if (install) Launcher::setShared(this);
}

RecordingLauncher::~RecordingLauncher() {
    if (installed_) {
        // Empties the slot only if it still holds this object, so a launcher installed later stays
        // in place. The copy is needed because a failed exchange overwrites its first argument.
        Launcher* self = this;
        installedLauncher().compare_exchange_strong(self, nullptr);
    }
}

// Stores the call and answers with the values given to setResult; nothing is started. The handler
// is kept without being run until finish is called for it. The status is -1 unless the call both
// launched and waited.
LaunchResult RecordingLauncher::record(std::string operation, std::vector<std::string> arguments, bool wait,
                                       TerminationHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{std::move(operation), std::move(arguments), wait, std::move(handler)});
    LaunchResult r;
    r.launched = launched_;
    r.exitStatus = (launched_ && wait) ? exitStatus_ : -1;
    return r;
}

bool RecordingLauncher::openFile(const std::string& path) { return record("openFile", {path}, false, {}).launched; }

bool RecordingLauncher::openURL(const std::string& url) { return record("openURL", {url}, false, {}).launched; }

LaunchResult RecordingLauncher::openFilesWithApplication(const std::string& app, const std::vector<std::string>& files,
                                                         bool wait, TerminationHandler terminationHandler) {
    // The application comes first in the recorded arguments and the files follow it;
    // launchApplication records its path the same way.
    std::vector<std::string> args{app};
    args.insert(args.end(), files.begin(), files.end());
    return record("openFilesWithApplication", std::move(args), wait, std::move(terminationHandler));
}

LaunchResult RecordingLauncher::mailFiles(const std::vector<std::string>& files, bool wait) {
    return record("mailFiles", files, wait, {});
}

LaunchResult RecordingLauncher::launchApplication(const std::string& path, const std::vector<std::string>& arguments,
                                                  bool wait, TerminationHandler terminationHandler) {
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return record("launchApplication", std::move(args), wait, std::move(terminationHandler));
}

// Recorded as one "open" call with its raw arguments. It is not broken down into openURL, openFile
// or mailFiles calls as in the system launcher.
LaunchResult RecordingLauncher::open(const std::vector<std::string>& openArguments, bool wait) {
    return record("open", openArguments, wait, {});
}

void RecordingLauncher::setResult(bool launched, int exitStatus) {
    std::lock_guard<std::mutex> lock(mutex_);
    launched_ = launched;
    exitStatus_ = exitStatus;
}

// The copy is made under the lock, so the caller can walk it while other threads go on recording.
std::vector<RecordingLauncher::Call> RecordingLauncher::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void RecordingLauncher::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// Plays the exit of a recorded program by running its handler with status. Returns false for an
// index out of range and for a call that has no handler or was already finished.
bool RecordingLauncher::finish(size_t index, int status) {
    TerminationHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= calls_.size() || !calls_[index].terminationHandler) return false;
        handler = std::move(calls_[index].terminationHandler);
        // A moved-from handler need not test as empty; clearing it makes a second finish return
        // false.
        calls_[index].terminationHandler = nullptr;
    }
    // Runs outside the lock because the handler may call this launcher again, and the mutex is not
    // recursive.
    handler(status);
    return true;
}
