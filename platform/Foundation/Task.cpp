/*
 * Starts a child program with posix_spawn and follows it to its exit. The setters fill a State
 * guarded by one mutex; launch reads it, spawns the child and hands a share of the State to a
 * detached thread. That thread drains the captured output, reaps the child and publishes output,
 * status and the exit flag together, then wakes the waiters and calls the handler. Settings count
 * only if made before launch, except the termination handler, which may be set at any time, and a
 * task can be launched successfully only once.
 */
#include "Foundation/Task.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"

extern char** environ;

// Held by shared_ptr so that the reaper thread can finish its work after the NSTask is gone.
// Destroying a task neither stops the child nor waits for it.
struct NSTask::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::string launchPath;
    std::vector<std::string> arguments;
    std::string currentDirectory, stdinPath, stdoutPath, stderrPath;
    bool capture = false;
    std::vector<std::pair<std::string, std::string>> environment;   // set in the child
    std::string output;
    pid_t pid = 0;
    bool launched = false;
    bool exited = false;
    int status = -1;
    std::function<void(int)> handler;
};

namespace {

bool isRefusedProgram(const std::string& path) {
    // launch passes in the path found by findExecutable, so a bare name is compared after the PATH
    // lookup.
    std::string p = stringByStandardizingPath(path);
    return p == "/usr/bin/open" || p == "/bin/open";
}

}  // namespace

NSTask::NSTask() : state_(std::make_shared<State>()) {}
NSTask::~NSTask() = default;

void NSTask::setLaunchPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->launchPath = path;
}

void NSTask::setArguments(const std::vector<std::string>& arguments) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->arguments = arguments;
}

void NSTask::setCurrentDirectoryPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->currentDirectory = path;
}

void NSTask::setStandardInputPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stdinPath = path;
}

void NSTask::setStandardOutputPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stdoutPath = path;
}

void NSTask::setStandardErrorPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stderrPath = path;
}

void NSTask::setCaptureStandardOutput(bool capture) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->capture = capture;
}

void NSTask::setEnvironmentVariable(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replacing in place keeps each name in the list once, and launch then passes it to the child
    // once.
    for (auto& [key, existing] : state_->environment) {
        if (key == name) {
            existing = value;
            return;
        }
    }
    state_->environment.emplace_back(name, value);
}

std::string NSTask::findExecutable(const std::string& name) {
    if (name.empty()) return {};
    // A name with a slash is taken as a path and PATH is not searched.
    if (name.find('/') != std::string::npos) return NSFileManager::isExecutableFileAtPath(name) ? name : std::string();
    const char* pathEnv = std::getenv("PATH");
    std::string paths = pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
    for (const auto& dir : componentsSeparatedByString(paths, ":")) {
        if (dir.empty()) continue;
        std::string candidate = stringByAppendingPathComponent(dir, name);
        if (NSFileManager::isExecutableFileAtPath(candidate)) return candidate;
    }
    return {};
}

bool NSTask::launch(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::shared_ptr<State> st = state_;
    // The lock is held until the child has been spawned and launched is set, so two concurrent
    // calls cannot both start it. A failed launch leaves launched false and can be repeated.
    std::unique_lock<std::mutex> lock(st->mutex);
    if (st->launched) return fail("The task was already launched");
    std::string program = findExecutable(st->launchPath);
    if (program.empty()) return fail("\"" + st->launchPath + "\" is not an executable program");
    if (isRefusedProgram(program)) return fail("\"" + program + "\" is not run on this system");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!st->stdinPath.empty()) posix_spawn_file_actions_addopen(&actions, 0, st->stdinPath.c_str(), O_RDONLY, 0);
    int pipeFds[2] = {-1, -1};
    if (st->capture) {
        // O_CLOEXEC closes the original pipe ends in the child when the program starts; the
        // duplicate on descriptor 1 does not carry the flag. A child that kept the write end
        // elsewhere could hold off the end of the output.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return fail(std::string("pipe: ") + std::strerror(errno));
        }
        // Capturing takes precedence, and a standard output path set as well is ignored.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else if (!st->stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, st->stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!st->stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, st->stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so relative redirection paths are opened from
    // this process's directory, before the change.
    if (!st->currentDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, st->currentDirectory.c_str());

    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), st->arguments.begin(), st->arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once argvStrings is complete, since a later push_back could move the
    // strings. The environment below is built in the same two steps.
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    // This process's environment, with the task's own variables in place of the same names.
    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : st->environment) replaced = replaced || key == name;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& [key, value] : st->environment) envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the reaper's read would never see the end of the
    // output.
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (rc != 0) {
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
        // posix_spawn returns the error number itself, so rc is used and not errno.
        return fail("Cannot start \"" + program + "\": " + std::strerror(rc));
    }
    st->pid = pid;
    st->launched = true;
    int readFd = pipeFds[0];
    lock.unlock();

    // The reaper: collects output, waits for the exit, then tells the waiters and the handler.
    std::thread([st, pid, readFd] {
        std::string out;
        // The pipe is drained before the wait because a child blocked on a full pipe would never
        // exit. Reading ends when the last write end closes, so a descendant that inherited it can
        // delay the reported exit.
        if (readFd >= 0) {
            char buf[8192];
            for (;;) {
                ssize_t n = ::read(readFd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                out.append(buf, static_cast<size_t>(n));
            }
            ::close(readFd);
        }
        int wstatus = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &wstatus, 0);
        } while (r < 0 && errno == EINTR);
        int status = -1;
        if (r == pid) {
            // An ordinary exit gives 0 to 255 and a signal 128 plus its number, so SIGTERM gives
            // 143. If waitpid fails, the status stays -1.
            if (WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
            else if (WIFSIGNALED(wstatus)) status = 128 + WTERMSIG(wstatus);
        }
        std::function<void(int)> handler;
        {
            std::lock_guard<std::mutex> g(st->mutex);
            st->output = std::move(out);
            st->status = status;
            st->exited = true;
            // Taken out under the lock and called after it is released, because the handler may
            // call methods of the task that lock the same mutex. It runs on the reaper thread, and
            // waiters may return before it has finished.
            handler = std::move(st->handler);
            st->handler = nullptr;
            st->cv.notify_all();
        }
        if (handler) handler(status);
    }).detach();
    return true;
}

void NSTask::waitUntilExit() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->launched) return;
    // The condition is tested before sleeping, so a child that has already exited causes no wait.
    state_->cv.wait(lock, [this] { return state_->exited; });
}

bool NSTask::isRunning() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->launched && !state_->exited;
}

int NSTask::terminationStatus() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->exited ? state_->status : -1;
}

int NSTask::processIdentifier() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pid;
}

void NSTask::terminate() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Once the child has been reaped its number may be given to another process, so no signal is
    // sent after exited is set.
    if (state_->launched && !state_->exited && state_->pid > 0) ::kill(state_->pid, SIGTERM);
}

std::string NSTask::standardOutput() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Empty until the exit, because the reaper stores the captured text in one piece at the end.
    return state_->output;
}

void NSTask::setTerminationHandler(std::function<void(int status)> handler) {
    int status;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Testing and storing under one lock means that an exit cannot slip in between and leave
        // the handler uncalled. After the exit the handler runs at once, on the caller's thread.
        if (!state_->exited) {
            state_->handler = std::move(handler);
            return;
        }
        status = state_->status;
    }
    if (handler) handler(status);
}

std::shared_ptr<NSTask> NSTask::launchedTaskWithLaunchPathArguments(const std::string& path,
                                                                    const std::vector<std::string>& arguments) {
    auto task = std::make_shared<NSTask>();
    task->setLaunchPath(path);
    task->setArguments(arguments);
    if (!task->launch()) return nullptr;
    return task;
}

int NSTask::runAndWait(const std::string& path, const std::vector<std::string>& arguments, std::string* output) {
    NSTask task;
    task.setLaunchPath(path);
    task.setArguments(arguments);
    // Without an output string nothing is captured, and the child writes to this process's
    // standard output.
    task.setCaptureStandardOutput(output != nullptr);
    // A failed launch gives -1 and leaves output untouched.
    if (!task.launch()) return -1;
    task.waitUntilExit();
    if (output) *output = task.standardOutput();
    return task.terminationStatus();
}
