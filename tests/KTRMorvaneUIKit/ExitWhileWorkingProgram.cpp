// A program that ends while the global queue still has work, as the application does when it
// quits in the middle of a preview load or a round of thumbnails. ExitWhileWorkingTests runs it
// once per case, named by the first argument:
//   opencv      a global block is resizing images with OpenCV when main returns; it prints
//               "job ended" when it has finished
//   crop-view   a scan preview (a large page) is being read and reduced when main returns
//   thumbs      the thumbnail lists' queue holds many OpenCV conversions when main returns;
//               each prints "converted"
//   stuck       a global block waits for ever when main returns
// The exit status is main's; a crash at exit shows as a signal.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../../platform/KTRMorvaneUIKit/KTRThumbRenderQueue.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Dispatch.h"
#include "KTRMorvaneUIKit/KTRCropUtilityView.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

namespace {

// Raw writes: they work at any point of the exit.
void say(const char* line) {
  const std::string text = std::string(line) + "\n";
  ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
  (void)ignored;
}

// What the jobs have done; lives for the whole process (jobs may outlast main).
struct Jobs {
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  int ended = 0;
  void start() { count(started); }
  void end() { count(ended); }
  void waitForAStart() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return started > 0; });
  }
  // Until every job begun has ended, at most seconds.
  void waitForTheEnds(std::chrono::seconds deadline) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, deadline, [this] { return ended == started; });
  }

 private:
  void count(int& what) {
    std::lock_guard lock(mutex);
    ++what;
    cv.notify_all();
  }
};
Jobs& jobs() {
  static Jobs* state = new Jobs;
  return *state;
}

// The last steps of an exit come after the libraries' own finalisation, where OpenCV releases
// its thread-local containers (any OpenCV call after that aborts); the sanitizer's leak check
// runs there, for a second or so. This handler stands for such a step: registered for no library
// before any library starts, it runs after every library is finalised, and it gives the jobs
// still running a few seconds to end (the preview load, whose end it cannot see, two seconds).
enum class TheVeryEnd { Quick, WaitsForTheJobs, TakesTwoSeconds };
TheVeryEnd gTheVeryEnd = TheVeryEnd::Quick;

extern "C" int __cxa_atexit(void (*)(void*), void*, void*);
void waitAtTheVeryEnd(void*) {
  if (gTheVeryEnd == TheVeryEnd::WaitsForTheJobs) jobs().waitForTheEnds(std::chrono::seconds(5));
  if (gTheVeryEnd == TheVeryEnd::TakesTwoSeconds) {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, std::chrono::seconds(2), [] { return false; });
  }
}
void registerTheVeryEnd(int, char**, char**) { __cxa_atexit(waitAtTheVeryEnd, nullptr, nullptr); }
__attribute__((section(".preinit_array"), used)) void (*const gRegisterTheVeryEnd)(int, char**, char**) =
    registerTheVeryEnd;

// OpenCV work of a few dozen milliseconds, through its thread-local state as every call is.
void resizeForAWhile(int rounds) {
  cv::Mat page(1600, 1200, CV_8UC3, cv::Scalar(200, 180, 160));
  cv::Mat small;
  for (int i = 0; i < rounds; ++i) cv::resize(page, small, cv::Size(600 + i, 800), 0, 0, cv::INTER_AREA);
}

int openCVJob() {
  gTheVeryEnd = TheVeryEnd::WaitsForTheJobs;
  DispatchQueue::global().async([] {
    jobs().start();
    resizeForAWhile(40);
    say("job ended");
    jobs().end();
  });
  jobs().waitForAStart();
  return 0;
}

int cropViewJob(const std::string& folder) {
  // A page large enough that reading and reducing it takes a while.
  const int width = 2480, height = 3508;
  std::vector<uint8_t> rows(size_t(width) * 3 * size_t(height), 220);
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          rows.data(), width * 3, width, height, 300, true, false, 24);
  const std::string path = folder + "/page.tif";
  if (!buffer || !images.saveImageBufferToPath(buffer, path)) return 2;
  images.deleteImageBuffer(buffer);

  NSApplication::sharedApplication();
  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 560), NSWindowStyleMaskBorderless);
  auto view = KTRCropUtilityView::initWithFrame(window->contentView()->bounds());
  window->contentView()->addSubview(view);
  gTheVeryEnd = TheVeryEnd::TakesTwoSeconds;
  view->setPreviewImageWithFile(path);
  return view->isLoadingPreview() ? 0 : 3;
}

int thumbsJob() {
  gTheVeryEnd = TheVeryEnd::WaitsForTheJobs;
  for (int i = 0; i < 400; ++i) {
    ktrthumbs::KTRThumbRenderQueue::shared().submit(0, [] {
      jobs().start();
      resizeForAWhile(4);
      say("converted");
      jobs().end();
    });
  }
  jobs().waitForAStart();
  return 0;
}

int stuckJob() {
  DispatchQueue::global().async([] {
    jobs().start();
    std::mutex never;
    std::condition_variable cv;
    std::unique_lock lock(never);
    cv.wait(lock, [] { return false; });
  });
  jobs().waitForAStart();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "";
  if (which == "opencv") return openCVJob();
  if (which == "crop-view" && argc > 2) return cropViewJob(argv[2]);
  if (which == "thumbs") return thumbsJob();
  if (which == "stuck") return stuckJob();
  std::fprintf(stderr, "usage: %s opencv | crop-view FOLDER | thumbs | stuck\n", argv[0]);
  return 64;
}
