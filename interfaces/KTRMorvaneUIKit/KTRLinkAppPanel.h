#pragma once
// The link-application panel: the external editors the Save workspace can hand saved images to
// (KTRLinkAppCenter's list) and the chosen one. Main thread only.
//
// The editor box lists the editors by name; choosing one makes it the chosen editor, and the
// Name and Command fields and the program's path below show it (the fields edit it). "Add..."
// asks for a program in the open panel: an executable file becomes a new editor named after
// it, with no command, and is chosen; any other file is refused with a message. "Remove" takes
// the chosen editor out of the list, leaving none chosen. Nothing reaches the centre before OK.
//
// Under the test automation the panel runs as a modal window titled "Link Application" that a
// script drives through the controls below (ModalScript::linkAppPanelDuring).
#include <memory>

#include "AppKit/NSTextField.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRLinkAppPanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRLinkAppPanel> sharedLinkAppPanel();
  KTRLinkAppPanel();
  ~KTRLinkAppPanel() override;

  // Runs the panel modally over the centre's list as it is now. OK stores the list and the
  // chosen editor in KTRLinkAppCenter and answers 1 when either changed, 0 when nothing did;
  // Cancel, the close box or any other end answers 0 and stores nothing.
  long showPanel();
  // YES while its run is on and neither OK nor Cancel has ended it.
  bool isRunning() const;

  // The controls, for the panel's own actions and for tests.
  std::shared_ptr<KTRComboBox> editorBox() const;
  std::shared_ptr<NSTextField> nameField() const;
  std::shared_ptr<NSTextField> commandField() const;
  std::shared_ptr<NSTextField> pathLabel() const;     // the chosen editor's program
  std::shared_ptr<NSTextField> messageLabel() const;  // shown while the list is empty
  std::shared_ptr<KTRButton> addButton() const;
  std::shared_ptr<KTRButton> removeButton() const;
  std::shared_ptr<KTRButton> okButton() const;
  std::shared_ptr<KTRButton> cancelButton() const;

 protected:
  void panelWillClose() override;

 private:
  void addEditor();
  void removeEditor();
  void chooseEditor(long index);
  void refresh();
  struct Data;
  std::unique_ptr<Data> d_;
};
