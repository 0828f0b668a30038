// Start-up: the program from its launch until its main window is mapped on the display, against
// a bare Qt Widgets window (bin/bare_window) measured the same way. All run as in a desktop
// session of their own: a private Xvfb display and a private session bus. This benchmark
// watches the root window and stops the clock at the first map of a top-level window
// (override-redirect windows such as tool tips do not count), then ends the process. The
// program runs over one temporary home folder for all its runs, so after the warm-up every
// start finds the settings of the start before. Aim: within 1.5 times the bare window.
//
// A third leg (bin/text_window) shows where the floor lies: the bare window with one line of
// text, loading the libraries the program loads at start; its ratios are printed beside the aim.
//
//   build/bin/bench_startup [--rounds=N] [--warmup=N]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts a process; its output goes to /dev/null unless actions say otherwise.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv, envp;
    std::vector<std::string> a = arguments, e = environment;
    for (std::string& s : a) argv.push_back(s.data());
    for (std::string& s : e) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    if (!actions) {
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], actions ? actions : &quiet, nullptr, argv.data(), envp.data());
    if (!actions) posix_spawn_file_actions_destroy(&quiet);
    return failed ? -1 : pid;
}

// Ends a process: SIGTERM, then SIGKILL when it is still there after five seconds.
void end(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        ::usleep(2000);
    }
}

// The environment of this process with some variables replaced.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : changes) replaced = replaced || key == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [key, value] : changes) out.push_back(key + "=" + value);
    return out;
}

// A private X display and a connection that sees every window mapped on its root.
class Display {
public:
    bool start(std::string& reason) {
        int fds[2];
        if (::pipe(fds) != 0) return (reason = "no pipe", false);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                       "-noreset"},
                      environmentWith({}), &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (xvfb_ <= 0) {
            ::close(fds[0]);
            return (reason = "Xvfb could not be started (scripts/setup.sh installs it)", false);
        }
        std::string number;
        if (!readLine(fds[0], number)) return (reason = "Xvfb gave no display number", false);
        name_ = ":" + number;
        int screen = 0;
        connection_ = xcb_connect(name_.c_str(), &screen);
        if (!connection_ || xcb_connection_has_error(connection_)) return (reason = "no connection to " + name_, false);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        return true;
    }

    ~Display() {
        if (connection_) xcb_disconnect(connection_);
        end(xvfb_);
        end(bus_);
    }

    // A session bus of its own, as a desktop session has one (without it, every Qt program
    // would first try to launch one on its accessibility bridge's first use).
    bool startBus(std::string& reason) {
        int fds[2];
        if (::pipe(fds) != 0) return (reason = "no pipe", false);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1])},
                     environmentWith({}), &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (bus_ <= 0) {
            ::close(fds[0]);
            return (reason = "dbus-daemon could not be started (scripts/setup.sh installs it)", false);
        }
        if (!readLine(fds[0], busAddress_)) return (reason = "dbus-daemon gave no address", false);
        return true;
    }
    const std::string& busAddress() const { return busAddress_; }

    const std::string& name() const { return name_; }

    // Starts the command and answers the seconds until its first top-level window is mapped
    // (negative when none is mapped within 30 seconds); the process is ended afterwards.
    double secondsToFirstMap(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
        drain();
        const auto start = Clock::now();
        const pid_t pid = spawn(command, environment);
        if (pid <= 0) return -1;
        double seconds = -1;
        const auto deadline = start + std::chrono::seconds(30);
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (seconds < 0 && Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & ~0x80) == XCB_MAP_NOTIFY && seconds < 0) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (map->event == root_ && !map->override_redirect)
                        seconds = std::chrono::duration<double>(Clock::now() - start).count();
                }
                std::free(event);
            }
            if (seconds < 0) ::poll(&p, 1, 100);
        }
        end(pid);
        return seconds;
    }

private:
    // The first line a child writes to the pipe (closed afterwards); false after 10 s without.
    static bool readLine(int fd, std::string& line) {
        std::string text;
        pollfd p{fd, POLLIN, 0};
        while (text.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
            char c[256];
            const ssize_t n = ::read(fd, c, sizeof c);
            if (n <= 0) break;
            text.append(c, size_t(n));
        }
        ::close(fd);
        if (text.find('\n') == std::string::npos) return false;
        line = text.substr(0, text.find('\n'));
        return true;
    }

    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    }

    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    std::string busAddress_;
    std::string name_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "startup");
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const std::string program = (bin / "quillory").string();
    const std::string bare = (bin / "bare_window").string();
    const std::string text = (bin / "text_window").string();
    for (const std::string& file : {program, bare, text}) {
        if (!fs::exists(file)) {
            runner.fail(file + " is not built");
            return runner.finish();
        }
    }
    Display display;
    std::string reason;
    if (!display.start(reason) || !display.startBus(reason)) {
        runner.fail(reason);
        return runner.finish();
    }
    const std::string root = runner.folder("home");
    if (root.empty()) return runner.finish();
    const std::vector<std::string> environment = environmentWith({{"DISPLAY", display.name()},
                                                                  {"DBUS_SESSION_BUS_ADDRESS", display.busAddress()},
                                                                  {"QT_QPA_PLATFORM", "xcb"},
                                                                  {"HOME", root},
                                                                  {"XDG_DATA_HOME", root + "/data"},
                                                                  {"XDG_CONFIG_HOME", root + "/config"},
                                                                  {"XDG_CACHE_HOME", root + "/cache"},
                                                                  {"XDG_STATE_HOME", root + "/state"}});
    std::printf("display %s, session bus %s, home %s\n", display.name().c_str(), display.busAddress().c_str(),
                root.c_str());

    auto leg = [&](const std::string& name, const std::string& command) {
        runner.timedLeg(name, [&, name, command] {
            const double seconds = display.secondsToFirstMap({command}, environment);
            if (seconds < 0) runner.fail(name + ": no window was mapped within 30 s");
            return seconds < 0 ? 1.0 : seconds;
        });
    };
    leg("program until its main window is mapped", program);
    leg("bare Qt Widgets window until mapped", bare);
    leg("one line of text and the libraries, until mapped", text);
    const bench::Timings t = runner.interleave();
    // Not an aim, the floor under it: what showing text and loading the libraries cost alone.
    std::printf("startup: text window / bare window %.3f, program / text window %.3f\n",
                t.ratio("one line of text and the libraries, until mapped", "bare Qt Widgets window until mapped"),
                t.ratio("program until its main window is mapped", "one line of text and the libraries, until mapped"));
    runner.aim("program / bare window",
               t.ratio("program until its main window is mapped", "bare Qt Widgets window until mapped"), 1.5);
    return runner.finish();
}
