/*
 * Collects the options of a file chooser and runs it modally. runModal first offers the options to
 * NSModalAutomation and opens a QFileDialog only if no answer comes back. Both routes fill the
 * chosen paths, which URL, URLs and paths then expose until the next run.
 */
#include "AppKit/NSOpenPanel.h"

#include <QFileDialog>
#include <QStringList>

#include "AppKit/NSModalAutomation.h"
#include "AppKitPrivate.h"
#include "QtBridge.h"

std::shared_ptr<NSOpenPanel> NSOpenPanel::openPanel() { return std::make_shared<NSOpenPanel>(); }
NSOpenPanel::NSOpenPanel() = default;
NSOpenPanel::~NSOpenPanel() = default;

bool NSOpenPanel::canChooseFiles() const { return files_; }
void NSOpenPanel::setCanChooseFiles(bool flag) { files_ = flag; }
bool NSOpenPanel::canChooseDirectories() const { return directories_; }
void NSOpenPanel::setCanChooseDirectories(bool flag) { directories_ = flag; }
bool NSOpenPanel::allowsMultipleSelection() const { return multiple_; }
void NSOpenPanel::setAllowsMultipleSelection(bool flag) { multiple_ = flag; }
bool NSOpenPanel::canCreateDirectories() const { return create_; }
void NSOpenPanel::setCanCreateDirectories(bool flag) { create_ = flag; }
std::vector<std::string> NSOpenPanel::allowedFileTypes() const { return types_; }
void NSOpenPanel::setAllowedFileTypes(const std::vector<std::string>& extensions) { types_ = extensions; }
NSURL NSOpenPanel::directoryURL() const { return directory_; }
void NSOpenPanel::setDirectoryURL(const NSURL& folder) { directory_ = folder; }
std::string NSOpenPanel::prompt() const { return prompt_; }
void NSOpenPanel::setPrompt(const std::string& text) { prompt_ = text; }
std::string NSOpenPanel::message() const { return message_; }
void NSOpenPanel::setMessage(const std::string& text) { message_ = text; }
std::string NSOpenPanel::title() const { return title_; }
void NSOpenPanel::setTitle(const std::string& text) { title_ = text; }

std::vector<NSURL> NSOpenPanel::URLs() const {
  std::vector<NSURL> urls;
  for (auto& p : chosen_) urls.push_back(NSURL::fileURLWithPath(p));
  return urls;
}
// With several paths chosen this is the first; with none it is a default NSURL.
NSURL NSOpenPanel::URL() const { return chosen_.empty() ? NSURL() : NSURL::fileURLWithPath(chosen_.front()); }
std::vector<std::string> NSOpenPanel::paths() const { return chosen_; }

NSModalResponse NSOpenPanel::runModal() {
  appkit::ensureApplication();
  // Cleared first, so a cancelled run does not leave the paths of an earlier one behind.
  chosen_.clear();
  NSModalRequest request;
  request.kind = NSModalKind::OpenPanel;
  request.source = "NSOpenPanel";
  request.title = title_;
  request.message = message_;
  request.buttons = {prompt_.empty() ? "Open" : prompt_, "Cancel"};
  request.canChooseFiles = files_;
  request.canChooseDirectories = directories_;
  request.allowsMultipleSelection = multiple_;
  request.canCreateDirectories = create_;
  request.allowedFileTypes = types_;
  request.directory = directory_.path();
  if (auto answer = NSModalAutomation::answer(request)) {
    NSModalResponse code = NSModalResponseCancel;
    // Choosing without a path counts as Cancel, so OK guarantees at least one path on this route.
    if (answer->action == NSModalAnswer::Action::Choose && !answer->paths.empty()) {
      chosen_ = answer->paths;
      // Single selection keeps the first path only: an answer with three paths is cut to one. The
      // check above matters here, as resizing an empty list would add an empty path.
      if (!multiple_) chosen_.resize(1);
      code = NSModalResponseOK;
    } else if (answer->action == NSModalAnswer::Action::Abort) {
      code = NSModalResponseAbort;
    }
    NSModalAutomation::finished(request.runId, code);
    return code;
  }

  QFileDialog dialog(nullptr, appkit::qs(title_), appkit::qs(directory_.path()));
  // Folder mode applies only when files are excluded; other combinations use a mode for existing
  // files.
  if (directories_ && !files_) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog.setFileMode(multiple_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  // ReadOnly is the Qt option that stops the dialog from changing the file system, including
  // making folders.
  if (!create_) dialog.setOption(QFileDialog::ReadOnly);
  if (!types_.empty() && files_) {
    QStringList patterns;
    // Each extension is listed in lower and upper case: "png" gives "*.png *.PNG". Extensions are
    // therefore expected without a leading dot.
    for (auto& t : types_) patterns << "*." + appkit::qs(t).toLower() << "*." + appkit::qs(t).toUpper();
    dialog.setNameFilter(patterns.join(' '));
  }
  if (!prompt_.empty()) dialog.setLabelText(QFileDialog::Accept, appkit::qs(prompt_));
  int result;
  {
    // The guard covers just the time the dialog is running.
    qtbridge::ModalDepthGuard modal;
    result = dialog.exec();
  }
  if (result != QDialog::Accepted) return NSModalResponseCancel;
  for (const QString& f : dialog.selectedFiles()) chosen_.push_back(appkit::ss(f));
  // An accepted dialog without files is reported as Cancel, matching the automated route.
  return chosen_.empty() ? NSModalResponseCancel : NSModalResponseOK;
}
