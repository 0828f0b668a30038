#pragma once
// What every benchmark here is built on: legs timed pair by pair after a warm-up, ratios
// against a baseline with their aims (the last line printed holds them all), and a leg's peak
// memory measured in a process of its own.
//
//   int main(int argc, char** argv) {
//       bench::Runner runner(argc, argv, "scan_loop");   // first: it makes the run's folders
//       const std::string work = runner.folder("work");
//       ... build the fixtures ...
//       runner.leg("scan loop", [&] { ... one run ... });
//       runner.leg("plain copy", [&] { ... }, [&] { ... untimed preparation before each run ... });
//       const bench::Timings timings = runner.interleave();
//       runner.aim("scan loop / plain copy", timings.ratio("scan loop", "plain copy"), 1.2);
//       runner.aim("peak / image", runner.peakGrowth("scan loop") / imageBytes, 1.1);
//       return runner.finish();
//   }
//
// Timing: every leg runs `--warmup=N` times (default 1), then `--rounds=N` rounds (default 7)
// run every leg once each, forward in even rounds and backward in odd ones (A B C, C B A, ...),
// so that drift and order effects fall on all legs alike. A ratio is the median of the ratios
// of each round, so each pair compared was measured side by side.
//
// Memory: peakGrowth(leg) starts this program again with --memory-leg=<leg> (same arguments,
// same environment). In that process the fixtures are built as usual and interleave() then
// runs only that leg, once, cold, and reports how far the peak resident memory rose above what
// the process held right before the leg; the process then ends. Nothing else of the parent's
// history (earlier legs, freed buffers) is counted.
//
// Files: every file a benchmark writes goes into folder(name) (this process's own) or
// sharedFolder(name) (the same for the benchmark and the processes it starts to measure memory,
// for fixtures made once). Both lie in one root made for the run, which is also TMPDIR for the
// run and everything it starts. The root is removed when the Runner is destroyed, and, should
// the benchmark fail, crash, be killed or leave through exit(), by a watcher process that waits
// for the benchmark's end. useTemporaryHome() points HOME and the XDG folders there too.
//
// A setup failure is reported with fail(), which prints the reason and makes finish() return 2.
// Missed aims are reported on the last line and do not change the exit status (benchmarks are
// measurements, never tests).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One kB figure of /proc/self/status ("VmRSS", "VmHWM"), in bytes; -1 when it cannot be read.
inline int64_t processStatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
    }
    return -1;
}

// Lets the kernel start the peak resident memory afresh at the current resident memory.
inline bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// The root of a run's files (see above): made by the benchmark's own process, inherited by the
// processes it starts through the environment.
inline constexpr const char* kRootVariable = "QUILLORY_BENCH_ROOT";

// Starts the process that removes root once this process has ended, however it ends: it waits
// for the end of a pipe only this process holds (not passed on to programs it starts), in a
// process group of its own and deaf to the signals that end a run. false when it could not start.
inline bool watchOverRoot(const std::string& root) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string script = "trap '' HUP INT TERM QUIT PIPE; while read -r _; do :; done; exec rm -rf -- \"$1\"";
    std::string name = "quillory-bench-watcher", sh = "/bin/sh", dashC = "-c", target = root;
    char* argv[] = {sh.data(), dashC.data(), script.data(), name.data(), target.data(), nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (!started) {
        ::close(fds[1]);
        return false;
    }
    // fds[1] stays open, unused, until this process ends. The watcher is left to init.
    return true;
}

// Seconds of every leg in every round.
class Timings {
public:
    // One run's seconds of a leg in round r.
    double seconds(const std::string& leg, size_t round) const { return samples_.at(leg).at(round); }
    size_t rounds() const { return rounds_; }
    double medianSeconds(const std::string& leg) const { return median(samples_.at(leg)); }
    // The median over the rounds of f(round).
    double medianOf(const std::function<double(size_t round)>& f) const {
        std::vector<double> values;
        for (size_t r = 0; r < rounds_; ++r) values.push_back(f(r));
        return median(values);
    }
    // The median of leg / baseline, each round's pair taken together.
    double ratio(const std::string& leg, const std::string& baseline) const {
        return medianOf([&](size_t r) { return seconds(leg, r) / seconds(baseline, r); });
    }

private:
    friend class Runner;
    std::map<std::string, std::vector<double>> samples_;
    size_t rounds_ = 0;
};

class Runner {
public:
    Runner(int argc, char** argv, std::string title) : title_(std::move(title)) {
        for (int i = 0; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument.rfind("--memory-leg=", 0) == 0) {
                memoryLeg_ = argument.substr(13);
                continue;
            }
            if (argument.rfind("--rounds=", 0) == 0) rounds_ = std::max(1, std::atoi(argument.c_str() + 9));
            else if (argument.rfind("--warmup=", 0) == 0) warmups_ = std::max(0, std::atoi(argument.c_str() + 9));
            arguments_.push_back(argument);
        }
        makeRoot();
    }
    // Removes every file of the run (in the benchmark's own process).
    ~Runner() {
        if (ownsRoot_) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // A folder of this process's own, made if needed ("" after a failure to make it); the
    // processes that measure memory get others under the same name.
    std::string folder(const std::string& name) { return makeFolder(root_ + "/" + processFolder_ + "/" + name); }
    // A folder shared by this benchmark and the processes it starts, for fixtures made once.
    std::string sharedFolder(const std::string& name) { return makeFolder(root_ + "/shared/" + name); }
    // Points HOME and the XDG data, config, cache and state folders at folder("home"), so that
    // the program's settings and logs stay out of the user's; answers that folder.
    std::string useTemporaryHome() {
        const std::string home = folder("home");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        return home;
    }

    // True in the process started to measure one leg's memory.
    bool measuringMemory() const { return !memoryLeg_.empty(); }
    int rounds() const { return rounds_; }

    // Registers a leg: body is one timed run; prepare (optional) runs untimed before each run.
    void leg(const std::string& name, std::function<void()> body, std::function<void()> prepare = {}) {
        legs_.push_back({name, std::move(body), std::move(prepare), {}});
    }
    // Registers a leg that times itself: body runs once and answers the seconds that count
    // (for work whose end is an event seen outside, such as a window appearing).
    void timedLeg(const std::string& name, std::function<double()> body) {
        legs_.push_back({name, {}, {}, std::move(body)});
    }

    // Warm-up, then the rounds (see above); prints each leg's median, fastest and slowest run.
    // In a memory process: runs the one leg and ends the process.
    Timings interleave() {
        if (measuringMemory()) runMemoryLegAndExit();
        Timings timings;
        timings.rounds_ = size_t(rounds_);
        for (int w = 0; w < warmups_ && !failed_; ++w) {
            for (Leg& l : legs_) run(l);
        }
        for (int r = 0; r < rounds_ && !failed_; ++r) {
            for (size_t i = 0; i < legs_.size(); ++i) {
                Leg& l = legs_[r % 2 == 0 ? i : legs_.size() - 1 - i];
                timings.samples_[l.name].push_back(run(l));
            }
        }
        if (failed_) {
            timings.rounds_ = 0;
            for (Leg& l : legs_) timings.samples_[l.name].assign(size_t(rounds_), 1.0);
            return timings;
        }
        std::printf("%s: %d rounds after %d warm-up run(s) of each leg\n", title_.c_str(), rounds_, warmups_);
        for (const Leg& l : legs_) {
            const auto& s = timings.samples_[l.name];
            std::printf("  %-40s median %9.2f ms  (fastest %.2f, slowest %.2f)\n", l.name.c_str(),
                        median(s) * 1e3, *std::min_element(s.begin(), s.end()) * 1e3,
                        *std::max_element(s.begin(), s.end()) * 1e3);
        }
        std::fflush(stdout);
        return timings;
    }

    // The peak memory one cold run of the leg adds to its process, in bytes (see above); -1
    // (and a failure) when it could not be measured.
    double peakGrowth(const std::string& legName) {
        if (measuringMemory()) return -1;
        int out[2];
        if (::pipe(out) != 0) return memoryFailure(legName, "no pipe");
        std::vector<std::string> arguments = arguments_;
        arguments.push_back("--memory-leg=" + legName);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            return memoryFailure(legName, "could not start a process for it");
        }
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            text.append(chunk, size_t(n));
        }
        ::close(out[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        const std::string key = "memory-leg-growth: ";
        const size_t at = text.find(key);
        if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return memoryFailure(legName, "its process gave no figure");
        const double growth = std::atof(text.c_str() + at + key.size());
        std::printf("  %-40s peak memory growth %9.1f MB (own process)\n", legName.c_str(), growth / 1e6);
        std::fflush(stdout);
        return growth;
    }

    // A measured ratio and its aim: met when ratio <= aim (or >= aim when lowerIsBetter is false).
    void aim(const std::string& what, double ratio, double aim, bool lowerIsBetter = true) {
        aims_.push_back({what, ratio, aim, lowerIsBetter});
    }

    // Stops the benchmark with a reason (a fixture could not be built, a leg failed).
    void fail(const std::string& reason) {
        if (!failed_) std::fprintf(stderr, "%s: %s\n", title_.c_str(), reason.c_str());
        failed_ = true;
        if (measuringMemory()) std::_Exit(2);
    }
    bool failed() const { return failed_; }

    // Prints every aim, the last line holding them all; 2 after a failure, otherwise 0.
    int finish() {
        std::ostringstream last;
        last << title_ << ":";
        if (failed_) {
            last << " not measured (failed)";
        } else {
            const char* separator = " ";
            for (const Aim& a : aims_) {
                const bool met = a.lowerIsBetter ? a.ratio <= a.aim : a.ratio >= a.aim;
                char line[512];
                std::snprintf(line, sizeof line, "%s %.3f (aim %s %.2f, %s)", a.what.c_str(), a.ratio,
                              a.lowerIsBetter ? "<=" : ">=", a.aim, met ? "met" : "MISSED");
                last << separator << line;
                separator = "; ";
            }
        }
        std::printf("%s\n", last.str().c_str());
        std::fflush(stdout);
        return failed_ ? 2 : 0;
    }

private:
    struct Leg {
        std::string name;
        std::function<void()> body;
        std::function<void()> prepare;
        std::function<double()> timed;
    };
    struct Aim {
        std::string what;
        double ratio;
        double aim;
        bool lowerIsBetter;
    };

    double run(Leg& l) {
        if (l.timed) return l.timed();
        if (l.prepare) l.prepare();
        const auto start = Clock::now();
        l.body();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The run's root: made here in the benchmark's own process (and watched over), inherited in
    // a process that measures memory, which works in a folder of its own below it.
    void makeRoot() {
        const char* inherited = std::getenv(kRootVariable);
        if (measuringMemory() && inherited && *inherited) {
            root_ = inherited;
            processFolder_ = "memory-" + std::to_string(::getpid());
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);   // never outlives the benchmark
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillory-bench-" + title_ + "-XXXXXX";
        for (char& c : pattern) if (c == ' ') c = '-';
        if (!::mkdtemp(pattern.data())) {
            fail("no temporary folder could be made for the run (" + std::string(std::strerror(errno)) + ")");
            return;
        }
        root_ = pattern;
        ownsRoot_ = true;
        processFolder_ = "main";
        if (!watchOverRoot(root_)) std::fprintf(stderr, "%s: %s is removed only at a regular end\n", title_.c_str(), root_.c_str());
        ::setenv(kRootVariable, root_.c_str(), 1);
        ::setenv("TMPDIR", root_.c_str(), 1);
    }

    std::string makeFolder(const std::string& path) {
        if (root_.empty()) return "";
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) {
            fail("the folder " + path + " could not be made: " + error.message());
            return "";
        }
        return path;
    }

    double memoryFailure(const std::string& legName, const std::string& why) {
        fail("the memory of \"" + legName + "\" was not measured: " + why);
        return -1;
    }

    [[noreturn]] void runMemoryLegAndExit() {
        auto found = std::find_if(legs_.begin(), legs_.end(), [&](const Leg& l) { return l.name == memoryLeg_; });
        if (found == legs_.end()) fail("no leg \"" + memoryLeg_ + "\"");
        if (found->prepare) found->prepare();
        if (!found->body) fail("\"" + memoryLeg_ + "\" times itself; its memory is not measured here");
        const bool reset = resetPeakMemory();
        const int64_t before = processStatusBytes("VmRSS");
        const int64_t peakBefore = processStatusBytes("VmHWM");
        if (before < 0 || (!reset && peakBefore > before)) fail("the peak memory cannot be measured here");
        found->body();
        const int64_t peak = processStatusBytes("VmHWM");
        std::printf("memory-leg-growth: %lld\n", static_cast<long long>(std::max<int64_t>(0, peak - before)));
        std::fflush(stdout);
        std::_Exit(failed_ ? 2 : 0);
    }

    std::string title_;
    std::string root_;
    std::string processFolder_;
    bool ownsRoot_ = false;
    std::vector<std::string> arguments_;
    std::string memoryLeg_;
    int rounds_ = 7;
    int warmups_ = 1;
    std::vector<Leg> legs_;
    std::vector<Aim> aims_;
    bool failed_ = false;
};

}  // namespace bench
