#pragma once
// The one door through which images of the round leave the application for a share target:
// one operation per target. The Edit, Save and View workspaces call them on the main thread,
// each time through shareTool.
//
// No target can be reached yet: every operation writes "<operation>: sharing to <target> is
// not available yet." to the log and does nothing else; the operations with an answer answer
// NO, and canShareToTarget answers NO for every target, so the Save workspace tells the user
// and keeps the round instead of sharing. A test puts in a
// dispatcher of its own (tests/support/RecordingSharingTool.h) with setShareToolForTesting.
//
// Lists: file URLs of the images to share (copies the caller made), or, for Dropbox and
// iCloud Drive, the save format's extension and the thumbnail cells the target is to name
// into its folder and save through the round's store.
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Path.h"

class KTRThumbItemCell;

class KTRFileSharingTool {
 public:
  using CellList = std::vector<std::shared_ptr<KTRThumbItemCell>>;

  // The dispatcher installed by setShareToolForTesting, else the shared one, created on the
  // first call (also when first calls race) and never destroyed. Any thread.
  static KTRFileSharingTool* shareTool();
  // Makes shareTool answer tool (not owned) until it is called again; null goes back to the
  // shared dispatcher. Main thread.
  static void setShareToolForTesting(KTRFileSharingTool* tool);

  KTRFileSharingTool() = default;
  virtual ~KTRFileSharingTool() = default;
  KTRFileSharingTool(const KTRFileSharingTool&) = delete;
  KTRFileSharingTool& operator=(const KTRFileSharingTool&) = delete;

  // Whether the target of a share choice (the numbers below) can be reached here at all; when
  // it cannot, its operation would only decline, and a caller tells the user so instead of
  // calling it. None can yet. Main thread.
  virtual bool canShareToTarget(long choice) const;

  // Targets, by share choice. Main thread; each returns once its target has finished with the
  // list (the uploads may go on afterwards). The answers: YES when the target took the images.
  virtual void shareFilesToFacebook(const std::vector<NSURL>& files);     // 0 a folder for Facebook
  virtual void shareFilesToFlickr(const std::vector<NSURL>& files);       // 1 Flickr
  virtual bool shareFilesToPicasa(const std::vector<NSURL>& files);       // 2 Google Drive
  virtual void shareFilesToTwitter(const std::vector<NSURL>& files);      // 3 Twitter
  // 4 the default printer: each image fitted to the page (ratio 0), or its own size scaled by
  // ratio.
  virtual bool shareFilesToPrinter(const std::vector<NSURL>& files);
  virtual bool shareFilesToPrinterAndRatio(const std::vector<NSURL>& files, double ratio);
  virtual bool shareFilesToEMAIL(const std::vector<NSURL>& files);        // 5 a new mail
  // 6 the Dropbox folder: the cells are named there and saved in saveFormat.
  virtual bool shareFilesToDropbox(const std::string& saveFormat, const CellList& cells);
  virtual void shareFilesToPinterest(const std::vector<NSURL>& files);    // 7 Pinterest
  virtual void shareFilesToCloudPhoto(const std::vector<NSURL>& files);   // 8 iCloud Photos
  // 9 the iCloud Drive folder, as Dropbox.
  virtual void shareFilesToCloudDrive(const std::string& saveFormat, const CellList& cells);
};
