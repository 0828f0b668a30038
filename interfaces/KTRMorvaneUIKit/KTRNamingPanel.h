#pragma once
// The one shared naming panel: a name field with OK (the default button, Return) and Cancel,
// run modally. The field keeps its text after the run until it is set again, so a caller may
// read the name at any later time. Main thread only.
//
// Under the test automation the panel's run is a modal window titled as the panel
// (tests/support/ModalScript.h: namingPanelType types into the field and presses a button).
#include <memory>
#include <string>

#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRPanel.h"
#include "KTRMorvaneUIKit/KTRTextField.h"

class KTRNamingPanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRNamingPanel> namingPanel();
  KTRNamingPanel();
  ~KTRNamingPanel() override;

  // The name field's text, as typed or as last set.
  std::string nameFieldStringValue() const;
  void setNameFieldStringValue(const std::string& value);

  // Shows the panel modally, the whole name selected for typing over. Answers 1 after OK, 0
  // after Cancel or when the run ended otherwise (the panel closed, the loop aborted).
  long showPanel();

  // The controls, for the panel's own actions and for tests.
  std::shared_ptr<KTRTextField> nameField() const;
  std::shared_ptr<KTRButton> okButton() const;
  std::shared_ptr<KTRButton> cancelButton() const;

 protected:
  void panelWillClose() override;

 private:
  void end(long response);
  struct Data;
  std::unique_ptr<Data> d_;
};
