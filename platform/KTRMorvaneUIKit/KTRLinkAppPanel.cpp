/*
 * Runs a modal panel in which the user edits the list of external editors and chooses the current
 * one. showPanel copies list and choice from KTRLinkAppCenter into Data, and the controls work on
 * that copy alone. Choosing, adding and removing change the copy and then call refresh to bring
 * the controls into line, while typing reaches it through the text delegate. The centre is written
 * only after OK, and only if something differs. One shared panel serves every run, so each run
 * loads the copy afresh.
 */
#include "KTRMorvaneUIKit/KTRLinkAppPanel.h"

#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSOpenPanel.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"

namespace {
constexpr double kWidth = 500;
constexpr double kHeight = 270;
constexpr double kLabelX = 20, kLabelWidth = 90, kFieldX = 116;

std::string localized(const char* key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

std::shared_ptr<NSTextField> makeLabel(const std::string& text, NSRect frame, bool bold = false) {
  auto label = NSTextField::labelWithString(text);
  label->setFrame(frame);
  if (bold) label->setFont(NSFont::boldSystemFontOfSize(13));
  return label;
}

std::shared_ptr<KTRButton> makeCommand(const std::string& title, NSRect frame) {
  auto button = KTRButton::initWithFrameKtrButtonStyle(frame, KTRButtonStyleCommand);
  button->setTitle(title);
  return button;
}

// What the list shows for an editor: its name, or its program's file name when it has none.
std::string shownName(const KTRLinkApp& app) { return app.name.empty() ? lastPathComponent(app.path) : app.name; }
}  // namespace

// Also the delegate of the name and command fields, which is how typed text reaches the list.
struct KTRLinkAppPanel::Data : NSTextFieldDelegate {
  KTRLinkAppPanel* panel = nullptr;
  std::shared_ptr<NSTextField> heading, message, editorLabel, nameLabel, commandLabel, programLabel, path;
  std::shared_ptr<NSTextField> name, command;
  std::shared_ptr<KTRComboBox> editors;
  std::shared_ptr<KTRButton> add, remove, ok, cancel;
  // The list being edited and the chosen editor (1-based, 0 none), and what the centre held.
  std::vector<KTRLinkApp> list, shownList;
  // A chosen of 2 means list[1] and row 1 of the box. The shown pair keeps the values loaded at
  // the start, for showPanel to compare with after OK.
  long chosen = 0, shownChosen = 0;
  bool running = false;  // its modal run is on and no button has ended it

  bool hasChosenIn(long number) const { return number >= 1 && number <= static_cast<long>(list.size()); }
  bool hasChosen() const { return hasChosenIn(chosen); }
  // Points into the vector, so it must not be kept across an addition or removal.
  KTRLinkApp* chosenApp() { return hasChosen() ? &list[static_cast<size_t>(chosen - 1)] : nullptr; }

  void controlTextDidChange(NSTextField& field) override {
    KTRLinkApp* app = chosenApp();
    if (!app) return;
    if (&field == name.get()) {
      app->name = field.stringValue();
      // The box shows the new name at once.
      const long selected = editors->indexOfSelectedItem();
      // Only this row is replaced; a full refresh would also reset the text of the field being
      // typed in. The selection was read beforehand because removing the row can disturb it. A
      // name cleared to nothing shows the program's file name.
      editors->removeItemAtIndex(chosen - 1);
      editors->insertItemWithTitleAtIndex(shownName(*app), chosen - 1);
      editors->selectItemAtIndex(selected);
    } else if (&field == command.get()) {
      app->command = field.stringValue();
    }
  }
};

std::shared_ptr<KTRLinkAppPanel> KTRLinkAppPanel::sharedLinkAppPanel() {
  // The pointer is allocated and never deleted, so the panel is not destroyed along with other
  // static objects at exit.
  static const std::shared_ptr<KTRLinkAppPanel>* const panel =
      new std::shared_ptr<KTRLinkAppPanel>(std::make_shared<KTRLinkAppPanel>());
  return *panel;
}

KTRLinkAppPanel::KTRLinkAppPanel()
    : KTRPanel(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable),
      d_(std::make_unique<Data>()) {
  setTitle(localized("Link Application"));
  Data& d = *d_;
  d.panel = this;
  // From the top down (AppKit coordinates: y counts from the bottom).
  d.heading = makeLabel(localized("External editors"), NSMakeRect(20, kHeight - 40, kWidth - 40, 20), true);
  d.editorLabel = makeLabel(localized("Editor"), NSMakeRect(kLabelX, kHeight - 76, kLabelWidth, 22));
  d.editors = KTRComboBox::initWithFrame(NSMakeRect(kFieldX, kHeight - 78, 250, 26));
  d.remove = makeCommand(localized("Remove"), NSMakeRect(kWidth - 120, kHeight - 78, 100, 26));
  d.message = makeLabel(localized("No external editor is set up."), NSMakeRect(kFieldX, kHeight - 102, 360, 20));
  d.nameLabel = makeLabel(localized("Name"), NSMakeRect(kLabelX, kHeight - 134, kLabelWidth, 22));
  d.name = NSTextField::textFieldWithString("");
  // The width of 500 - 116 - 20 = 364 ends the field at 480, in line with the Remove button above.
  d.name->setFrame(NSMakeRect(kFieldX, kHeight - 136, kWidth - kFieldX - 20, 24));
  d.programLabel = makeLabel(localized("Program"), NSMakeRect(kLabelX, kHeight - 166, kLabelWidth, 22));
  d.path = makeLabel("", NSMakeRect(kFieldX, kHeight - 166, kWidth - kFieldX - 20, 22));
  d.commandLabel = makeLabel(localized("Command"), NSMakeRect(kLabelX, kHeight - 198, kLabelWidth, 22));
  d.command = NSTextField::textFieldWithString("");
  d.command->setFrame(NSMakeRect(kFieldX, kHeight - 200, kWidth - kFieldX - 20, 24));
  d.add = makeCommand(localized("Add..."), NSMakeRect(20, 16, 100, 28));
  d.cancel = makeCommand(localized("Cancel"), NSMakeRect(kWidth - 210, 16, 90, 28));
  d.ok = makeCommand(localized("OK"), NSMakeRect(kWidth - 110, 16, 90, 28));
  d.ok->setKeyEquivalent("\r");
  d.name->setDelegate(&d);
  d.command->setDelegate(&d);

  // The handlers capture the bare pointer: the panel owns these controls through Data, so a shared
  // pointer in them would keep the panel alive for good.
  d.editors->setAction([this](NSControl&) { chooseEditor(d_->editors->indexOfSelectedItem()); });
  d.add->setAction([this](NSControl&) { addEditor(); });
  d.remove->setAction([this](NSControl&) { removeEditor(); });
  d.ok->setAction([this](NSControl&) {
    // Cleared before the loop is stopped, so isRunning is already false while the window is still
    // on screen.
    d_->running = false;
    NSApplication::sharedApplication().stopModalWithCode(NSModalResponseOK);
  });
  d.cancel->setAction([this](NSControl&) {
    d_->running = false;
    NSApplication::sharedApplication().stopModalWithCode(NSModalResponseCancel);
  });
  for (const std::shared_ptr<NSView>& view : std::initializer_list<std::shared_ptr<NSView>>{
           d.heading, d.editorLabel, d.editors, d.remove, d.message, d.nameLabel, d.name, d.programLabel, d.path,
           d.commandLabel, d.command, d.add, d.cancel, d.ok})
    contentView()->addSubview(view);
}

KTRLinkAppPanel::~KTRLinkAppPanel() {
  // The accessors hand out shared pointers, so a field can outlive the panel; it must not keep a
  // delegate that is destroyed with Data.
  d_->name->setDelegate(nullptr);
  d_->command->setDelegate(nullptr);
}

// Rebuilds every control from list and chosen, so it has to follow any change to either. With no
// editor chosen the fields are blank and disabled, and so is Remove.
void KTRLinkAppPanel::refresh() {
  Data& d = *d_;
  d.editors->removeAllItems();
  for (const KTRLinkApp& app : d.list) d.editors->addItemWithTitle(shownName(app));
  d.editors->selectItemAtIndex(d.hasChosen() ? d.chosen - 1 : -1);
  d.editors->setEnabled(!d.list.empty());
  d.message->setHidden(!d.list.empty());
  const KTRLinkApp* app = d.chosenApp();
  d.name->setStringValue(app ? app->name : std::string());
  d.command->setStringValue(app ? app->command : std::string());
  d.path->setStringValue(app ? app->path : std::string());
  d.name->setEnabled(app != nullptr);
  d.command->setEnabled(app != nullptr);
  d.remove->setEnabled(app != nullptr);
}

void KTRLinkAppPanel::chooseEditor(long index) {
  Data& d = *d_;
  // Turns the box's row, counted from 0, into a number counted from 1: row 0 becomes 1, and -1 or
  // a row past the end becomes 0, none.
  d.chosen = index >= 0 && index < static_cast<long>(d.list.size()) ? index + 1 : 0;
  refresh();
}

void KTRLinkAppPanel::addEditor() {
  auto open = NSOpenPanel::openPanel();
  open->setCanChooseFiles(true);
  open->setCanChooseDirectories(false);
  open->setAllowsMultipleSelection(false);
  open->setTitle(localized("Choose an editor"));
  open->setPrompt(localized("Add"));
  if (open->runModal() != NSModalResponseOK || open->paths().empty()) return;
  const std::string program = open->paths().front();
  bool isDirectory = false;
  // Folders are refused separately, since execute permission on a folder only means that it can be
  // entered.
  if (!NSFileManager::fileExistsAtPath(program, &isDirectory) || isDirectory ||
      !NSFileManager::isExecutableFileAtPath(program)) {
    auto alert = KTRAlertPanel::init();
    alert->setMessage(localized("This file is not a program that can be started."));
    alert->addButtonWithTitle(localized("OK"));
    alert->runModal();
    return;
  }
  Data& d = *d_;
  // The name starts as the file name, so /usr/bin/vim is listed as vim, with an empty command. The
  // new entry is last, so the list's size is its number.
  d.list.push_back({lastPathComponent(program), program, ""});
  d.chosen = static_cast<long>(d.list.size());
  refresh();
}

void KTRLinkAppPanel::removeEditor() {
  Data& d = *d_;
  // With chosen at 0 the erase below would point before the start of the list.
  if (!d.hasChosen()) return;
  d.list.erase(d.list.begin() + (d.chosen - 1));
  // Otherwise the same number would now mean the editor that moved up into the gap.
  d.chosen = 0;
  refresh();
}

long KTRLinkAppPanel::showPanel() {
  Data& d = *d_;
  KTRLinkAppCenter& linkApps = KTRLinkAppCenter::sharedLinkAppCenter();
  // The list is loaded first because hasChosenIn checks the number against it. If the centre says
  // 5 and there are 3 editors, both choices become 0, so that correction alone does not count as a
  // change.
  d.shownList = d.list = linkApps.linkAppList();
  // A number outside the list chooses none.
  d.shownChosen = d.chosen = d.hasChosenIn(linkApps.curLinkApp()) ? linkApps.curLinkApp() : 0;
  refresh();
  center();
  d.running = true;
  const NSModalResponse response =
      NSApplication::sharedApplication().runModalForWindow(std::static_pointer_cast<NSWindow>(shared_from_this()));
  d.running = false;
  // The buttons only stop the modal loop; the window is closed here.
  if (isVisible()) close();
  // Any other response drops the edited copy, and the next run loads a new one.
  if (response != NSModalResponseOK) return 0;
  // An editor left without a name is named after its program.
  for (KTRLinkApp& app : d.list) app.name = shownName(app);
  // Compared after the naming step, so giving a nameless editor its program's name counts as a
  // change too. A result of 1 means the centre was written.
  if (d.list == d.shownList && d.chosen == d.shownChosen) return 0;
  // The list goes in before the number, which counts within the new list: after a third editor is
  // added, 3 has no meaning in the old one.
  if (d.list != d.shownList) linkApps.setLinkAppList(d.list);
  linkApps.setCurLinkApp(d.chosen);
  return 1;
}

bool KTRLinkAppPanel::isRunning() const { return d_->running && isVisible(); }
void KTRLinkAppPanel::panelWillClose() { d_->running = false; }

std::shared_ptr<KTRComboBox> KTRLinkAppPanel::editorBox() const { return d_->editors; }
std::shared_ptr<NSTextField> KTRLinkAppPanel::nameField() const { return d_->name; }
std::shared_ptr<NSTextField> KTRLinkAppPanel::commandField() const { return d_->command; }
std::shared_ptr<NSTextField> KTRLinkAppPanel::pathLabel() const { return d_->path; }
std::shared_ptr<NSTextField> KTRLinkAppPanel::messageLabel() const { return d_->message; }
std::shared_ptr<KTRButton> KTRLinkAppPanel::addButton() const { return d_->add; }
std::shared_ptr<KTRButton> KTRLinkAppPanel::removeButton() const { return d_->remove; }
std::shared_ptr<KTRButton> KTRLinkAppPanel::okButton() const { return d_->ok; }
std::shared_ptr<KTRButton> KTRLinkAppPanel::cancelButton() const { return d_->cancel; }
