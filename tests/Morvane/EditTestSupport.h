#pragma once
// Shared by the Edit workspace's tests: images put into the current round, their pixels read
// back for comparison, and the whole application run from a timer of its run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "AppKit/NSWindow.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "Morvane/KTRMainInterface.h"

// A 24-bit RGB image of width x height at 75 dpi (rgb: its rows, top first, without padding)
// added to the current round at <save folder>/<name>.tiff and titled name; the store's refusal
// fails the test. Answers the round's last cell.
std::shared_ptr<KTRThumbItemCell> addRgbImageToRound(const std::string& name, const std::vector<uint8_t>& rgb,
                                                     int width, int height);

// The cell's image as shown, copied (empty when it has none).
cv::Mat pixelsOf(const std::shared_ptr<KTRThumbItemCell>& cell);
// The two are images of the same size and the very same pixels.
bool samePixels(const cv::Mat& a, const cv::Mat& b);

// Starts the application as main starts it and, every 0.05 s of its run loop once its main
// window shows maximised, calls tick with the main interface, that window and the timer (tick
// invalidates the timer and terminates the application when its scenario has ended). After
// deadlineSeconds of ticks the timer stops, the test fails with failure() and the application
// terminates. loaded, when given, runs right after the main interface loads. Answers the
// application's exit code.
int runApplicationTicks(double deadlineSeconds, const std::function<std::string()>& failure,
                        const std::function<void(KTRMainInterface* ui, const std::shared_ptr<NSWindow>& window,
                                                 NSTimer& timer)>& tick,
                        const std::function<void()>& loaded = {});
