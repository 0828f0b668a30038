#pragma once
// The calibration panel: a title, a description of what to do, a message line and a Start
// button that the owner shows or hides. The owner runs it in the application's modal loop
// (runModalForWindow); the panel ends that loop itself when the user closes it (its close box).
// Main thread only.
//
// Start: pressing it hides it (so it cannot be pressed twice) and then tells the delegate; the
// owner shows it again when the user may retry. A hidden Start does nothing.
//
// Accessibility: a dialog named by its title; the description and the message are read as
// static text; Start is the default button (Return) while it is shown.
//
// Test automation: its run is a modal window (tests/support/ModalScript.h: calibratePanelDuring
// acts inside the real run, calibratePanelStart presses Start and waits for a message).
#include <memory>
#include <string>

#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRCalibratePanel;

class KTRCalibratePanelDelegate {
 public:
  virtual ~KTRCalibratePanelDelegate() = default;
  // The user pressed Start (already hidden again). Main thread.
  virtual void KTRCalibratePanelDidStart(KTRCalibratePanel& /*panel*/) {}
};

class KTRCalibratePanel : public KTRPanel {
 public:
  static std::shared_ptr<KTRCalibratePanel> init();
  KTRCalibratePanel();
  ~KTRCalibratePanel() override;

  KTRCalibratePanelDelegate* delegate() const;
  void setDelegate(KTRCalibratePanelDelegate* delegate);   // not owned; null clears

  // The text above the message line, wrapped to the panel's width.
  std::string description() const;
  void setDescription(const std::string& text);
  // The message line under the description ("" at first).
  std::string message() const;
  void setMessage(const std::string& text);

  // Start shown (YES) or hidden (NO); it starts hidden.
  void showStartButton(bool show);
  bool isStartButtonShown() const;
  std::shared_ptr<KTRButton> startButton() const;

 protected:
  void panelWillClose() override;

 private:
  void start();
  struct Data;
  std::unique_ptr<Data> d_;
};
