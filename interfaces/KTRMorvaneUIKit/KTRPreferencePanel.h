#pragma once
// The preference panel: automatic update checks (on/off, every how many days, "Check Now"),
// saving scans directly, scanner power saving and, when asked for, its OCR part (the text
// recognition used for searchable PDF). It shows the preference centre's values; OK stores them
// through KTRPreferenceCenter, which posts KTRPreferenceDidChangeSettingsNotification when
// anything changed; "Check Now" asks the centre for an update check, which posts
// KTRPreferenceCheckUpdateNotification. Main thread only.
#include <memory>

#include "AppKit/NSTextField.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRPreferencePanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRPreferencePanel> sharedPreferencePanel();
  KTRPreferencePanel();
  ~KTRPreferencePanel() override;

  bool showOCR() const;
  void setShowOCR(bool show);
  // Runs the panel modally with the current preferences. Answers 1 after OK (the values were
  // stored), 0 after Cancel or when the run ended otherwise.
  long showPanel();

  // The controls, for the panel's own actions and for tests.
  std::shared_ptr<KTRButton> autoUpdateCheckBox() const;
  std::shared_ptr<NSTextField> autoUpdateDaysField() const;
  std::shared_ptr<KTRButton> checkNowButton() const;
  std::shared_ptr<KTRButton> saveDirectlyCheckBox() const;
  std::shared_ptr<KTRButton> powerSavingCheckBox() const;
  std::shared_ptr<NSTextField> powerSavingMinutesField() const;
  std::shared_ptr<NSTextField> ocrLabel() const;      // shown with the OCR part only
  std::shared_ptr<KTRButton> okButton() const;
  std::shared_ptr<KTRButton> cancelButton() const;

 private:
  void layout();
  void loadSettings();
  void storeSettings();
  struct Data;
  std::unique_ptr<Data> d_;
};
