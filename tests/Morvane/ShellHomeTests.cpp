// The program itself, started with HOME set to a fresh folder: every file it keeps lies inside
// that folder, and nothing of it appears in the user's own home.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempRoot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Every entry under the program's folders of a home, with its modification time.
std::map<std::string, int64_t> programFilesUnder(const std::string& home) {
  std::map<std::string, int64_t> found;
  for (const char* folder : {".config/Quillory", ".local/share/Quillory", ".local/state/Quillory", ".cache/Quillory",
                             "Documents/Quillory"}) {
    const fs::path top = fs::path(home) / folder;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(top, error))) continue;
    auto stamp = [&found](const fs::path& path) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) == 0)
        found[path.string()] = int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    };
    stamp(top);
    for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      stamp(it->path());
  }
  return found;
}

// Waits for one of the descriptors to become readable; false when the deadline passed first.
bool waitReadable(std::vector<pollfd>& fds, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    for (auto& fd : fds) fd.revents = 0;
    const int ready = ::poll(fds.data(), fds.size(), int(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

TEST(ShellHomeTest, ALaunchWithHomeSetKeepsEveryFileOfTheProgramInsideIt) {
  TempRoot root;
  const std::string home = root.file("home");
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_TRUE(user && user->pw_dir);
  const std::string userHome = user->pw_dir;
  ASSERT_NE(userHome, home);
  const auto before = programFilesUnder(userHome);

  // The configuration folder is watched for the launch's first save of the preferences.
  const std::string config = home + "/.config/Quillory";
  fs::create_directories(config);
  fs::create_directories(home + "/.run");
  fs::permissions(home + "/.run", fs::perms::owner_all);
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, config.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);

  // The user's environment without any XDG folder of its own: HOME alone decides.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + home);
  env.push_back("XDG_RUNTIME_DIR=" + home + "/.run");
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = QUILLORY_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  const int exited = int(::syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(exited, 0);

  // Up and saving: then the session ends it, as a logout does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool saved = false;
  std::vector<pollfd> fds = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
  while (!saved && waitReadable(fds, deadline) && !(fds[1].revents & POLLIN)) {
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len && std::strcmp(event->name, "Preferences.plist") == 0) saved = true;
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  EXPECT_TRUE(saved) << "the program did not start and save its preferences";
  ::kill(pid, SIGTERM);
  std::vector<pollfd> end = {{exited, POLLIN, 0}};
  const bool ended = waitReadable(end, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(exited);
  ::close(watch);
  ASSERT_TRUE(ended) << "SIGTERM did not end the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  // Its files are in the given home, and none of the user's own home was touched.
  for (const char* file : {".config/Quillory/Preferences.plist", ".config/Quillory/Settings.plist",
                           ".local/share/Quillory/Profile/Profile.plist", ".local/state/Quillory/Logs",
                           ".cache/Quillory/Temp"})
    EXPECT_TRUE(fs::exists(home + "/" + file)) << file;
  EXPECT_EQ(programFilesUnder(userHome), before);
}

}  // namespace
