/*
 * Collects an alert's texts, buttons and suppression checkbox, then shows them in runModal(). The
 * request goes to NSModalAutomation first; if that gives an answer, no box is opened. Otherwise a
 * QMessageBox runs its own modal loop. Both ways return the same codes, counted from
 * NSAlertFirstButtonReturn in the order the buttons were added, and both write the checkbox back
 * to suppressed_.
 */
#include "AppKit/NSAlert.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "AppKit/NSModalAutomation.h"
#include "AppKitPrivate.h"
#include "QtBridge.h"

NSAlert::NSAlert() = default;
NSAlert::~NSAlert() = default;

std::string NSAlert::messageText() const { return message_; }
void NSAlert::setMessageText(const std::string& text) { message_ = text; }
std::string NSAlert::informativeText() const { return informative_; }
void NSAlert::setInformativeText(const std::string& text) { informative_ = text; }
NSAlertStyle NSAlert::alertStyle() const { return style_; }
void NSAlert::setAlertStyle(NSAlertStyle style) { style_ = style; }
void NSAlert::addButtonWithTitle(const std::string& title) { buttons_.push_back(title); }
std::vector<std::string> NSAlert::buttonTitles() const { return buttons_; }
bool NSAlert::showsSuppressionButton() const { return showsSuppression_; }
void NSAlert::setShowsSuppressionButton(bool flag) { showsSuppression_ = flag; }
std::string NSAlert::suppressionButtonTitle() const { return suppressionTitle_; }
void NSAlert::setSuppressionButtonTitle(const std::string& title) { suppressionTitle_ = title; }
bool NSAlert::suppressionButtonState() const { return suppressed_; }
void NSAlert::setSuppressionButtonState(bool on) { suppressed_ = on; }

NSModalResponse NSAlert::runModal() {
  appkit::ensureApplication();
  // An alert without buttons gets "OK" in this copy alone, so buttonTitles() still returns an
  // empty list.
  std::vector<std::string> buttons = buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
  NSModalRequest request;
  request.kind = NSModalKind::Alert;
  request.source = "NSAlert";
  request.message = message_;
  request.informative = informative_;
  request.buttons = buttons;
  if (showsSuppression_) request.checkboxTitle = suppressionTitle_;
  if (auto answer = NSModalAutomation::answer(request)) {
    NSModalResponse code = NSModalResponseAbort;
    // Index 1 of two buttons gives NSAlertFirstButtonReturn + 1; an index outside the list leaves
    // the code at Abort.
    if (answer->action == NSModalAnswer::Action::Choose && answer->index >= 0 &&
        answer->index < static_cast<int>(buttons.size()))
      code = NSAlertFirstButtonReturn + answer->index;
    else if (answer->action == NSModalAnswer::Action::Cancel)
      code = NSModalResponseCancel;
    // An aborted alert keeps the earlier suppression state.
    if (showsSuppression_ && code != NSModalResponseAbort) suppressed_ = answer->checkbox;
    NSModalAutomation::finished(request.runId, code);
    return code;
  }

  QMessageBox box;
  box.setText(appkit::qs(message_));
  box.setInformativeText(appkit::qs(informative_));
  box.setIcon(style_ == NSAlertStyleCritical ? QMessageBox::Critical
              : style_ == NSAlertStyleInformational ? QMessageBox::Information
                                                    : QMessageBox::Warning);
  std::vector<QPushButton*> qbuttons;
  for (size_t i = 0; i < buttons.size(); ++i) {
    // The first button accepts and the others reject; the first is also the default below.
    qbuttons.push_back(box.addButton(appkit::qs(buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
  }
  if (!qbuttons.empty()) box.setDefaultButton(qbuttons.front());
  QCheckBox* check = nullptr;
  if (showsSuppression_) {
    check = new QCheckBox(appkit::qs(suppressionTitle_));
    check->setChecked(suppressed_);
    // The box takes ownership of the checkbox, so its state must be read before the box goes out
    // of scope.
    box.setCheckBox(check);
  }
  {
    // Counts the box in the modal depth, which holds back the end of the application on a signal
    // until exec() has returned.
    qtbridge::ModalDepthGuard modal;
    box.exec();
  }
  if (check) suppressed_ = check->isChecked();
  for (size_t i = 0; i < qbuttons.size(); ++i)
    if (box.clickedButton() == qbuttons[i]) return NSAlertFirstButtonReturn + static_cast<long>(i);
  // The box ended without a click on one of the buttons, for example when endForSignal() rejected
  // it.
  return NSModalResponseAbort;
}
