#pragma once
// Processes and the launcher. A program is started with an argument vector (posix_spawn),
// never through a shell, and "/usr/bin/open" is never run (on this system it may be some other
// program): opening files, URLs and mail goes through the Launcher, which uses xdg-open and
// xdg-email. Tests install a RecordingLauncher instead.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One child process (NSTask). Configure, launch once, then wait or watch. Any thread.
class NSTask {
public:
    NSTask();
    ~NSTask();   // does not stop the process; it is still reaped when it exits
    NSTask(const NSTask&) = delete;
    NSTask& operator=(const NSTask&) = delete;

    void setLaunchPath(const std::string& path);          // absolute path, or a name looked up in PATH
    void setArguments(const std::vector<std::string>& arguments);   // argv[1...]
    void setCurrentDirectoryPath(const std::string& path);
    // Redirections; "" keeps the parent's descriptor. Output files are created or truncated.
    void setStandardInputPath(const std::string& path);
    void setStandardOutputPath(const std::string& path);
    void setStandardErrorPath(const std::string& path);
    // Collects standard output in memory (readable after exit with standardOutput()).
    void setCaptureStandardOutput(bool capture);
    // The child's environment is this process's, with name set to value (added or replaced).
    void setEnvironmentVariable(const std::string& name, const std::string& value);

    // Starts the process. False when it is already launched, the program is missing or not
    // executable, it is "/usr/bin/open", or spawning fails (error gets the reason).
    bool launch(std::string* error = nullptr);
    void waitUntilExit();                                  // returns at once if never launched
    bool isRunning() const;
    // Exit code; 128 + signal number when killed by a signal; -1 before it has exited.
    int terminationStatus() const;
    int processIdentifier() const;                         // 0 before launch
    void terminate();                                      // SIGTERM, if running
    std::string standardOutput() const;                    // captured output ("" unless captured)
    // Called once, on a background thread, when the process has exited (at once, on the
    // calling thread, when it already has).
    void setTerminationHandler(std::function<void(int status)> handler);

    // Launches and returns the task, or null when it could not start.
    static std::shared_ptr<NSTask> launchedTaskWithLaunchPathArguments(const std::string& path,
                                                                       const std::vector<std::string>& arguments);
    // Runs to the end; the exit status, or -1 when it could not start. output gets stdout.
    static int runAndWait(const std::string& path, const std::vector<std::string>& arguments,
                          std::string* output = nullptr);
    // The full path of an executable found in PATH (or the path itself when it has a "/"); "" if none.
    static std::string findExecutable(const std::string& name);

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct LaunchResult {
    bool launched = false;   // the program was started
    int exitStatus = -1;     // its exit status when waited for; -1 otherwise
};

// Opens things the way the desktop does. Every operation is safe from any thread and reports
// failure in its result. The shared launcher is the system one unless a test installed another.
class Launcher {
public:
    using TerminationHandler = std::function<void(int status)>;
    virtual ~Launcher() = default;

    // A file or folder in its default application: xdg-open <path>, not waited for.
    // False when the path does not exist or xdg-open cannot start. A relative path starting
    // with "-" is handed over as "./-...".
    virtual bool openFile(const std::string& path);
    // A URL (http, https, file, mailto) in its default application: xdg-open <url>, not waited for.
    // False for an empty string or one starting with "-" (xdg-open would take it as an option).
    virtual bool openURL(const std::string& url);
    // Starts app with the files (paths or URLs) as its arguments. app is an executable path, a
    // bundle folder "X.app" (its Contents/MacOS/<CFBundleExecutable>) or a command in PATH.
    // With wait, blocks and reports the exit status; terminationHandler is called when it exits.
    virtual LaunchResult openFilesWithApplication(const std::string& app, const std::vector<std::string>& files,
                                                  bool wait = false, TerminationHandler terminationHandler = {});
    // A new mail with the files attached: xdg-email --attach <file> ... (file URLs are turned
    // into paths).
    virtual LaunchResult mailFiles(const std::vector<std::string>& files, bool wait = false);
    // Starts a program by its path (or an "X.app" bundle, as above) with arguments.
    virtual LaunchResult launchApplication(const std::string& path, const std::vector<std::string>& arguments = {},
                                           bool wait = false, TerminationHandler terminationHandler = {});
    // The argument vector of the macOS open command, carried out here: "-a <app>" or "-a<app>"
    // then items -> openFilesWithApplication(app, items) (a Mail application -> mailFiles(items)),
    // every argument after the application handed on as it stands, one starting with "-" too;
    // without "-a", each item -> openURL when it has a scheme, else openFile (other options of
    // the open command are dropped). launched is true when everything started.
    virtual LaunchResult open(const std::vector<std::string>& openArguments, bool wait = false);

    static Launcher& shared();
    // Installs a launcher (not owned); null restores the system launcher.
    static void setShared(Launcher* launcher);
};

// A launcher that starts nothing and records every request, for tests.
class RecordingLauncher : public Launcher {
public:
    struct Call {
        // "openFile", "openURL", "openFilesWithApplication", "mailFiles", "launchApplication", "open"
        std::string operation;
        // openFile/openURL: {item}; openFilesWithApplication: {app, files...};
        // mailFiles: files; launchApplication: {path, arguments...}; open: the open arguments.
        std::vector<std::string> arguments;
        bool wait = false;
        TerminationHandler terminationHandler;
    };

    // With install, becomes the shared launcher until destroyed.
    explicit RecordingLauncher(bool install = true);
    ~RecordingLauncher() override;

    bool openFile(const std::string& path) override;
    bool openURL(const std::string& url) override;
    LaunchResult openFilesWithApplication(const std::string& app, const std::vector<std::string>& files,
                                          bool wait = false, TerminationHandler terminationHandler = {}) override;
    LaunchResult mailFiles(const std::vector<std::string>& files, bool wait = false) override;
    LaunchResult launchApplication(const std::string& path, const std::vector<std::string>& arguments = {},
                                   bool wait = false, TerminationHandler terminationHandler = {}) override;
    // Recorded as one "open" call with the arguments unchanged (not translated).
    LaunchResult open(const std::vector<std::string>& openArguments, bool wait = false) override;

    // What later calls answer (default: launched, exit status 0 when waited).
    void setResult(bool launched, int exitStatus = 0);
    std::vector<Call> calls() const;
    void clear();
    // Calls the termination handler of the index-th recorded call, as if it exited with status.
    bool finish(size_t index, int status = 0);

private:
    LaunchResult record(std::string operation, std::vector<std::string> arguments, bool wait,
                        TerminationHandler handler);
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    bool launched_ = true;
    int exitStatus_ = 0;
    bool installed_ = false;
};
