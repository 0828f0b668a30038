/*
 * Passes modal requests and their progress to one replaceable handler, so that a dialog or menu
 * can be answered without being shown.
 */
#include "AppKit/NSModalAutomation.h"

#include <atomic>

namespace {
std::atomic<NSModalAutomationHandler*> gHandler{nullptr};
std::atomic<std::uint64_t> gNextRun{1};
}  // namespace

// Only the pointer is stored: the handler must outlive its use here, and null switches automation
// off.
void NSModalAutomation::setHandler(NSModalAutomationHandler* handler) { gHandler = handler; }
NSModalAutomationHandler* NSModalAutomation::handler() { return gHandler.load(); }
bool NSModalAutomation::isAutomated() { return gHandler.load() != nullptr; }

std::optional<NSModalAnswer> NSModalAutomation::answer(NSModalRequest& request) {
  // The run id is written to the caller's request even without a handler; the same id later goes
  // to finished.
  request.runId = gNextRun++;
  NSModalAutomationHandler* h = gHandler.load();
  if (!h) return std::nullopt;
  return h->answer(request);
}

void NSModalAutomation::progress(std::uint64_t runId, int percentage) {
  if (NSModalAutomationHandler* h = gHandler.load()) h->progress(runId, percentage);
}

void NSModalAutomation::finished(std::uint64_t runId, long response) {
  if (NSModalAutomationHandler* h = gHandler.load()) h->finished(runId, response);
}

void NSModalAutomation::deadlineExpired(const NSModalRequest& request) {
  if (NSModalAutomationHandler* h = gHandler.load()) h->deadlineExpired(request);
}

bool NSModalAutomation::beep() {
  NSModalAutomationHandler* h = gHandler.load();
  if (!h) return false;
  h->beep();
  return true;
}
