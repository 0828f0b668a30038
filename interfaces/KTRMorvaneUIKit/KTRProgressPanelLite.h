#pragma once
// A light progress panel: a message, a busy indicator and an optional Cancel button, for work
// whose length is unknown. The caller runs it in the application's modal loop (or a modal
// session) and closes it itself; Cancel reaches the delegate on the main thread.
// Test automation: asks the handler when first shown (kind ProgressPanel, source
// "KTRProgressPanelLite"); an answer with cancelAfterStep >= 0 presses Cancel once the panel
// runs (a light panel has no percentage steps).
#include <memory>
#include <string>

#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRProgressPanelLite;

class KTRProgressPanelLiteDelegate {
 public:
  virtual ~KTRProgressPanelLiteDelegate() = default;
  // The user pressed Cancel. Main thread.
  virtual void KTRProgressPanelLiteDidCancel(KTRProgressPanelLite& /*panel*/) {}
};

class KTRProgressPanelLite : public KTRPanel {
 public:
  // showsIndicator: the busy indicator runs; showsCancel: a Cancel button is shown.
  static std::shared_ptr<KTRProgressPanelLite> initWithIndicator(bool showsIndicator);  // no Cancel
  static std::shared_ptr<KTRProgressPanelLite> initWithIndicatorShowCancel(bool showsIndicator,
                                                                            bool showsCancel);
  KTRProgressPanelLite(bool showsIndicator, bool showsCancel);
  ~KTRProgressPanelLite() override;

  std::string message() const;
  void setMessage(const std::string& message);  // any thread (moved to the main thread)
  bool showsIndicator() const;
  bool showsCancelButton() const;

  KTRProgressPanelLiteDelegate* delegate() const;
  void setDelegate(KTRProgressPanelLiteDelegate* delegate);  // not owned; null clears

  // What the Cancel button does: when it is shown, tells the delegate. YES when told.
  bool performCancel();

  struct Data;
 protected:
  void panelWillClose() override;

 private:
  std::unique_ptr<Data> d_;
};
