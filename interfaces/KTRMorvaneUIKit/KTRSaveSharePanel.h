#pragma once
// The shared save/share panel: a floating panel with one button per choice under an
// information line. Opened for share targets it offers Facebook folder (0), Flickr (1), Google
// Drive (2), Twitter (3), printer (4), e-mail (5), Dropbox (6), Pinterest (7), iCloud Photos (8)
// and iCloud Drive (9); opened for saving it offers the save formats JPEG (0), TIFF (1), PNG
// (2), BMP (3), PDF (4), searchable PDF (5) and multi-page PDF (6). It is shown without a modal
// run: a pressed choice is told to the delegate, and the panel then hides (unless the delegate
// opened it again meanwhile). The close box hides it without a choice. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRSaveSharePanelDelegate {
 public:
  virtual ~KTRSaveSharePanelDelegate() = default;
  // choice: the number of the pressed choice (see the file comment); forSave: how the panel
  // was opened.
  virtual void KTRSaveSharePanelDidSelectForSave(long choice, bool forSave) = 0;
};

class KTRSaveSharePanel : public KTRPanel {
 public:
  // The shared panel, created on first use and kept for the run.
  static std::shared_ptr<KTRSaveSharePanel> sharedSaveSharePanel();
  // The localised title of a share target's choice (0-9) as its button shows it; "" for any
  // other number. Any thread.
  static std::string titleOfShareTarget(long choice);
  KTRSaveSharePanel();
  ~KTRSaveSharePanel() override;

  // The information line above the choices.
  std::string info() const;
  void setInfo(const std::string& text);
  // Not owned; null: a choice is told to nobody.
  KTRSaveSharePanelDelegate* delegate() const;
  void setDelegate(KTRSaveSharePanelDelegate* delegate);

  // Lays out the choices for saving (YES) or for sharing (NO), centres the panel and shows it
  // in front; returns at once.
  void popUpPanelForSave(bool forSave);
  bool isForSave() const;
  // Shows (in front) or hides the panel.
  void setIsVisible(bool visible);

  // The choice buttons as laid out now, in the order of their numbers (each button's tag).
  std::vector<std::shared_ptr<KTRButton>> choiceButtons() const;
  // What a press of a choice does, for any number (test automation may give one no button
  // has): the delegate is told, then the panel hides.
  void selectChoice(long choice);

 private:
  void layoutChoices();
  struct Data;
  std::unique_ptr<Data> d_;
};
