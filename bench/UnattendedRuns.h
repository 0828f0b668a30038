#pragma once
// Modal things of a benchmark run unattended: windows and progress panels run as they do for a
// user; an alert is answered with its first button and its message kept, since a benchmark
// that shows one has met a failure (a save that did not complete, say). Install one for the
// life of the benchmark, on the main thread.
#include <string>
#include <vector>

#include "AppKit/NSModalAutomation.h"

namespace bench {

class UnattendedRuns : public NSModalAutomationHandler {
public:
    UnattendedRuns() { NSModalAutomation::setHandler(this); }
    ~UnattendedRuns() override { NSModalAutomation::setHandler(nullptr); }
    UnattendedRuns(const UnattendedRuns&) = delete;
    UnattendedRuns& operator=(const UnattendedRuns&) = delete;

    NSModalAnswer answer(const NSModalRequest& request) override {
        NSModalAnswer answer;
        if (request.kind == NSModalKind::Alert) {
            alerts_.push_back(request.message);
            answer.action = NSModalAnswer::Action::Choose;
            answer.index = 0;
        } else {
            answer.action = NSModalAnswer::Action::Run;
            answer.deadlineSeconds = 3600;
        }
        return answer;
    }
    // The messages of the alerts shown so far, and forgets them.
    std::vector<std::string> takeAlerts() {
        std::vector<std::string> taken;
        taken.swap(alerts_);
        return taken;
    }

private:
    std::vector<std::string> alerts_;
};

}  // namespace bench
