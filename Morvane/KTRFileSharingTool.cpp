/*
 * Hands out the dispatcher that sharing goes through and answers for every target that it cannot
 * be reached. shareTool gives the installed tool if there is one, else a shared instance made on
 * demand. The share operations all end in notAvailable, which logs and returns false, and they
 * leave their files and cells untouched.
 */
#include "Morvane/KTRFileSharingTool.h"

#include <atomic>

#include "KTRMorvaneUtility/writeLog.h"

namespace {
std::atomic<KTRFileSharingTool*> installed{nullptr};

// The result is false so that operations with an answer can pass it straight on; the others drop
// it.
bool notAvailable(const char* operation, const char* target) {
  writeLog(__FILE__, __LINE__, "%s: sharing to %s is not available yet.", operation, target);
  return false;
}
}  // namespace

KTRFileSharingTool* KTRFileSharingTool::shareTool() {
  // While a tool is installed, the shared one is not even created here.
  if (KTRFileSharingTool* tool = installed.load()) return tool;
  static KTRFileSharingTool* const shared = new KTRFileSharingTool();
  return shared;
}

void KTRFileSharingTool::setShareToolForTesting(KTRFileSharingTool* tool) { installed.store(tool); }

bool KTRFileSharingTool::canShareToTarget(long) const { return false; }

void KTRFileSharingTool::shareFilesToFacebook(const std::vector<NSURL>&) {
  notAvailable("shareFilesToFacebook", "Facebook");
}

void KTRFileSharingTool::shareFilesToFlickr(const std::vector<NSURL>&) { notAvailable("shareFilesToFlickr", "Flickr"); }

bool KTRFileSharingTool::shareFilesToPicasa(const std::vector<NSURL>&) {
  return notAvailable("shareFilesToPicasa", "Google Drive");
}

void KTRFileSharingTool::shareFilesToTwitter(const std::vector<NSURL>&) {
  notAvailable("shareFilesToTwitter", "Twitter");
}

// Goes through the virtual call with ratio 0, so an override of shareFilesToPrinterAndRatio also
// receives plain print jobs, and the log names that operation.
bool KTRFileSharingTool::shareFilesToPrinter(const std::vector<NSURL>& files) {
  return shareFilesToPrinterAndRatio(files, 0);
}

bool KTRFileSharingTool::shareFilesToPrinterAndRatio(const std::vector<NSURL>&, double) {
  return notAvailable("shareFilesToPrinterAndRatio", "the printer");
}

bool KTRFileSharingTool::shareFilesToEMAIL(const std::vector<NSURL>&) {
  return notAvailable("shareFilesToEMAIL", "e-mail");
}

bool KTRFileSharingTool::shareFilesToDropbox(const std::string&, const CellList&) {
  return notAvailable("shareFilesToDropbox", "Dropbox");
}

void KTRFileSharingTool::shareFilesToPinterest(const std::vector<NSURL>&) {
  notAvailable("shareFilesToPinterest", "Pinterest");
}

void KTRFileSharingTool::shareFilesToCloudPhoto(const std::vector<NSURL>&) {
  notAvailable("shareFilesToCloudPhoto", "iCloud Photos");
}

void KTRFileSharingTool::shareFilesToCloudDrive(const std::string&, const CellList&) {
  notAvailable("shareFilesToCloudDrive", "iCloud Drive");
}
