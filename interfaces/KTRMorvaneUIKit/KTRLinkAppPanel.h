#pragma once
// The link-application panel: the external editors the Save workspace can hand images to.
// No editor can be set up in this build, so the panel says so and offers OK. Main thread only.
#include <memory>

#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRLinkAppPanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRLinkAppPanel> sharedLinkAppPanel();
  KTRLinkAppPanel();
  ~KTRLinkAppPanel() override;

  // Runs the panel modally. Answers whether the list of editors changed (not 0: the caller
  // reads the list again); here always 0.
  long showPanel();
  std::shared_ptr<KTRButton> okButton() const;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};
