#pragma once
// The about panel: the product's name and version and a line on what it does, with an OK
// button. Main thread only.
#include <memory>
#include <string>

#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRAboutPanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRAboutPanel> sharedAboutPanel();
  KTRAboutPanel();
  ~KTRAboutPanel() override;

  // Runs the panel modally until OK or its close box; answers the run's response.
  long showPanel();

  std::string productName() const;     // "CFBundleName" of the table "InfoPlist"
  std::string versionText() const;     // "Version <CFBundleShortVersionString>"
  std::shared_ptr<KTRButton> okButton() const;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};
