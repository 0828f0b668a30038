/*
 * Tests that start child processes, hand files and addresses to the desktop or to a named
 * application, and capture console output. The process tests run real programs and check exit
 * status, output and environment. The launcher tests either let the shared launcher start small
 * scripts and poll for the file each script writes, or put a logging launcher in its place. PATH,
 * the working folder and the shared launcher belong to the whole process, so guard objects restore
 * them when a scope ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "Foundation/Log.h"
#include "Foundation/Task.h"
#include "TempDir.h"

namespace {

// Puts fake xdg-open / xdg-email first in PATH; each writes its arguments, one a line, to a file.
class FakeDesktopTools {
public:
    FakeDesktopTools() {
        saved_ = getenv("PATH") ? getenv("PATH") : "";
        for (const char* tool : {"xdg-open", "xdg-email"}) {
            // printf repeats its format for each argument, so two arguments give two lines, and
            // the quoted "$@" keeps an argument with spaces on one line.
            std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir_ / tool + ".args\"\n";
            writeText(dir_ / tool, script);
            chmod((dir_ / tool).c_str(), 0755);
        }
        // The folder goes first so the fakes win over installed tools; the old PATH stays behind
        // it so other programs are still found by name.
        setenv("PATH", (dir_.path() + ":" + saved_).c_str(), 1);
    }
    ~FakeDesktopTools() { setenv("PATH", saved_.c_str(), 1); }
    // Waits (with a deadline) for the tool to have written its arguments.
    std::string argumentsOf(const std::string& tool) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            auto text = NSFileManager::contentsAtPath(dir_ / (tool + ".args"));
            // The shell creates the file empty before printf fills it, so its existence is not
            // enough; a final newline is taken as the end of the write.
            if (text && !text->empty() && text->back() == '\n') return *text;
            NSTask::runAndWait("/bin/true", {});   // yields to the child without a sleep
        }
        return "<none>";
    }
    const TempDir& dir() const { return dir_; }

private:
    // The destructor's body restores PATH before this member removes the folder, so PATH does not
    // name a deleted folder.
    TempDir dir_;
    std::string saved_;
};

}  // namespace

TEST(Task, RunsAnArgumentVectorWithoutAShell) {
    std::string output;
    // A shell would split at the semicolon, run $(id) and expand the star; here echo receives
    // three arguments and joins them with spaces.
    EXPECT_EQ(NSTask::runAndWait("/bin/echo", {"a b;c", "$(id)", "*"}, &output), 0);
    EXPECT_EQ(output, "a b;c $(id) *\n");
    EXPECT_EQ(NSTask::runAndWait("false", {}), 1);
    // A program that cannot be started gives -1, which no exit status (0 to 255) can equal.
    EXPECT_EQ(NSTask::runAndWait("/no/such/program", {}), -1);

    NSTask refused;
    refused.setLaunchPath("/usr/bin/open");
    std::string error;
    EXPECT_FALSE(refused.launch(&error));
    EXPECT_FALSE(error.empty());
}

TEST(Task, ChildEnvironmentAddsAndReplacesVariables) {
    setenv("QUILLORY_TASK_KEPT", "kept", 1);
    setenv("QUILLORY_TASK_REPLACED", "old", 1);
    NSTask task;
    task.setLaunchPath("/usr/bin/env");
    task.setCaptureStandardOutput(true);
    task.setEnvironmentVariable("QUILLORY_TASK_REPLACED", "first");
    task.setEnvironmentVariable("QUILLORY_TASK_ADDED", "a=b");
    task.setEnvironmentVariable("QUILLORY_TASK_REPLACED", "new");
    ASSERT_TRUE(task.launch());
    task.waitUntilExit();
    // The leading newline lets the first variable match too, so a search for "\nNAME=" finds names
    // only at the start of a line.
    const std::string environment = "\n" + task.standardOutput();
    EXPECT_NE(environment.find("\nQUILLORY_TASK_KEPT=kept\n"), std::string::npos);
    EXPECT_NE(environment.find("\nQUILLORY_TASK_ADDED=a=b\n"), std::string::npos);
    EXPECT_NE(environment.find("QUILLORY_TASK_REPLACED=new\n"), std::string::npos);
    EXPECT_EQ(environment.find("QUILLORY_TASK_REPLACED=old"), std::string::npos);
    EXPECT_EQ(environment.find("QUILLORY_TASK_REPLACED=first"), std::string::npos);
    EXPECT_STREQ(getenv("QUILLORY_TASK_REPLACED"), "old") << "this process keeps its own";
    unsetenv("QUILLORY_TASK_KEPT");
    unsetenv("QUILLORY_TASK_REPLACED");
}

TEST(Task, WaitStatusAndTerminationHandler) {
    NSTask task;
    task.setLaunchPath("/bin/sh");
    task.setArguments({"-c", "exit 7"});
    std::mutex m;
    std::condition_variable cv;
    // Neither -1 nor an exit status can be -100, so this value means the handler has not run yet.
    int handled = -100;
    task.setTerminationHandler([&](int status) {
        std::lock_guard<std::mutex> lock(m);
        handled = status;
        cv.notify_all();
    });
    EXPECT_EQ(task.terminationStatus(), -1);
    ASSERT_TRUE(task.launch());
    EXPECT_FALSE(task.launch());   // once only
    task.waitUntilExit();
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(task.terminationStatus(), 7);
    std::unique_lock<std::mutex> lock(m);
    // The wait for the exit does not prove that the handler has run, so the test waits for it
    // separately; the predicate also covers a handler that finished before this line.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return handled != -100; }));
    EXPECT_EQ(handled, 7);
    int late = -1;
    // The test still holds m here, so this handler must not lock it.
    task.setTerminationHandler([&](int status) { late = status; });   // already exited: at once
    EXPECT_EQ(late, 7);
}

TEST(Launcher, SystemLauncherUsesXdgToolsWithArguments) {
    FakeDesktopTools tools;
    std::string file = tools.dir() / "My Scan.jpg";
    writeText(file, "x");
    // The same file is given once as a file URL and once as a path; both must reach the tool as
    // the plain path, with the space decoded.
    EXPECT_TRUE(Launcher::shared().mailFiles({NSURL::fileURLWithPath(file).absoluteString(), file}, true).launched);
    EXPECT_EQ(tools.argumentsOf("xdg-email"), "--attach\n" + file + "\n--attach\n" + file + "\n");
    EXPECT_TRUE(Launcher::shared().openFile(file));
    EXPECT_EQ(tools.argumentsOf("xdg-open"), file + "\n");
    EXPECT_FALSE(Launcher::shared().openFile(tools.dir() / "missing"));
    // An exit status of 3 still counts as launched, which tells only whether the program started.
    LaunchResult r = Launcher::shared().launchApplication("/bin/sh", {"-c", "exit 3"}, true);
    EXPECT_TRUE(r.launched);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_FALSE(Launcher::shared().launchApplication("/no/such/app", {}, true).launched);
}

TEST(Launcher, NamesStartingWithADashAreNotTakenAsOptions) {
    FakeDesktopTools tools;
    // The initialiser of saved runs before the constructor changes folder. Declared after tools,
    // the object is destroyed first, so the process leaves the folder before it is removed.
    struct WorkingFolder {
        std::string saved = NSFileManager::currentDirectoryPath();
        explicit WorkingFolder(const std::string& path) { EXPECT_EQ(::chdir(path.c_str()), 0); }
        ~WorkingFolder() { EXPECT_EQ(::chdir(saved.c_str()), 0); }
    } inside(tools.dir().path());
    writeText(tools.dir() / "--help", "x");
    EXPECT_TRUE(Launcher::shared().openFile("--help"));
    // The "./" prefix names the same file but no longer looks like an option; an address has no
    // such form and is refused.
    EXPECT_EQ(tools.argumentsOf("xdg-open"), "./--help\n");
    EXPECT_FALSE(Launcher::shared().openURL("--version"));
}

TEST(Launcher, OpenCommandLinesAreTranslated) {
    // The inherited open() does the parsing and calls these overrides, which only log what it
    // chose.
    struct Translating : Launcher {
        std::vector<std::string> log;
        bool openFile(const std::string& p) override { return log.push_back("file " + p), true; }
        bool openURL(const std::string& u) override { return log.push_back("url " + u), true; }
        LaunchResult openFilesWithApplication(const std::string& app, const std::vector<std::string>& files, bool wait,
                                              TerminationHandler) override {
            log.push_back("app " + app + " " + componentsJoinedByString(files, ",") + (wait ? " wait" : ""));
            return {true, wait ? 0 : -1};
        }
        LaunchResult mailFiles(const std::vector<std::string>& files, bool) override {
            log.push_back("mail " + componentsJoinedByString(files, ","));
            return {true, 0};
        }
    } launcher;
    launcher.open({"-a/System/Applications/Mail.app", "file:///tmp/a%20b.jpg"}, true);
    launcher.open({"-a", "/opt/Editor.app", "/tmp/x.png", "/tmp/y.png"}, true);
    launcher.open({"/tmp/help.html", "https://example.com/"});
    // What follows the application is the application's own, an option-like command too.
    launcher.open({"-W", "-a/opt/editor", "--batch mode", "/tmp/z.tiff"});
    // Four calls give five entries, because without an application each argument is sent on by its
    // own kind.
    EXPECT_EQ(launcher.log, (std::vector<std::string>{"mail file:///tmp/a%20b.jpg", "app /opt/Editor.app /tmp/x.png,/tmp/y.png wait",
                                                      "file /tmp/help.html", "url https://example.com/",
                                                      "app /opt/editor --batch mode,/tmp/z.tiff"}));
}

// An editor named by "-a" gets its command and the file as two arguments, never a shell line.
TEST(Launcher, AnApplicationGetsItsArgumentsAsTheyStand) {
    TempDir dir;
    const std::string editor = dir / "editor";
    // The rename makes the finished file appear in one step, so the loop below need only check
    // that it exists.
    writeText(editor, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    chmod(editor.c_str(), 0755);
    const std::string file = dir / "My Scan; $(id).tiff";
    writeText(file, "x");
    EXPECT_TRUE(Launcher::shared().open({"-a" + editor, "--layer 'a b' | cat", file}).launched);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<std::string> args;
    while (!(args = NSFileManager::contentsAtPath(editor + ".args")) && std::chrono::steady_clock::now() < deadline)
        NSTask::runAndWait("/bin/true", {});   // yields to the child without a sleep
    EXPECT_EQ(args.value_or("<none>"), "--layer 'a b' | cat\n" + file + "\n");
}

TEST(Launcher, RecordingLauncherReplacesTheSharedOne) {
    int termination = -1;
    {
        RecordingLauncher recorder;
        recorder.setResult(true, 5);
        LaunchResult r = Launcher::shared().open({"-a/Applications/Mail.app", "file:///x.jpg"}, true);
        EXPECT_EQ(r.exitStatus, 5);
        // Nothing is waited for here, so the handler stays pending until finish(1, 0) ends the
        // call at index 1 with status 0.
        Launcher::shared().launchApplication("/opt/slideshow.app", {"-x"}, false, [&](int s) { termination = s; });
        auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].operation, "open");
        EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"-a/Applications/Mail.app", "file:///x.jpg"}));
        EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"/opt/slideshow.app", "-x"}));
        EXPECT_TRUE(recorder.finish(1, 0));
    }
    EXPECT_EQ(termination, 0);
    // The pointer form of the cast gives null for another type instead of throwing.
    EXPECT_EQ(dynamic_cast<RecordingLauncher*>(&Launcher::shared()), nullptr);   // system one again
}

TEST(Console, CapturesExactLines) {
    ConsoleCapture capture;
    NSLog("***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_DRIVER_BUSY\n");
    NSLog("X= %d Y= %d", 10, -2);
    consolePrint("Framework Path = %s\n", "/opt/Sim.bundle");
    // Messages are kept exactly as formatted: the first keeps its own newline and the second gains
    // none.
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"***[ScannerAsC]ScanAPI ERROR: SCANAPI_RET_DRIVER_BUSY\n", "X= 10 Y= -2"}));
    EXPECT_EQ(capture.text(ConsoleStream::Output), "Framework Path = /opt/Sim.bundle\n");
}
