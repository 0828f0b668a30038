// The shared save/share panel: the choices it offers each way, a pressed choice told to the
// delegate with the panel then hidden, and a hidden panel telling nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KTRMorvaneUIKit/KTRSaveSharePanel.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"

namespace {

// Each report becomes one string, the number and then the way, such as "4 share", so a single
// comparison checks the choice, the forSave flag, the order and the number of calls.
class Recorder : public KTRSaveSharePanelDelegate {
 public:
  void KTRSaveSharePanelDidSelectForSave(long choice, bool forSave) override {
    choices.push_back(std::to_string(choice) + (forSave ? " save" : " share"));
  }
  std::vector<std::string> choices;
};

std::vector<std::string> titlesOf(const KTRSaveSharePanel& panel) {
  std::vector<std::string> titles;
  for (const auto& button : panel.choiceButtons()) titles.push_back(button->title());
  return titles;
}

TEST(KTRSaveSharePanelTest, OffersItsChoicesAndTellsTheOnePressed) {
  auto panel = KTRSaveSharePanel::sharedSaveSharePanel();
  EXPECT_EQ(panel, KTRSaveSharePanel::sharedSaveSharePanel());
  Recorder recorder;
  panel->setDelegate(&recorder);
  panel->setInfo("3 image");
  panel->popUpPanelForSave(false);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->info(), "3 image");
  EXPECT_EQ(titlesOf(*panel), (std::vector<std::string>{"Facebook", "Flickr", "Google Drive", "Twitter", "Printer",
                                                         "E-mail", "Dropbox", "Pinterest", "iCloud Photos",
                                                         "iCloud Drive"}));
  // A button's tag is its position in the list, so the fifth button, Printer, reports 4 when it is
  // clicked below.
  for (size_t i = 0; i < panel->choiceButtons().size(); ++i) EXPECT_EQ(panel->choiceButtons()[i]->tag(), long(i));
  saveScreenshot(*panel, "save-share-panel-share");

  panel->choiceButtons()[4]->performClick();
  EXPECT_EQ(recorder.choices, (std::vector<std::string>{"4 share"}));
  EXPECT_FALSE(panel->isVisible());

  panel->popUpPanelForSave(true);
  // The same panel object swaps its ten destinations for seven file formats when it pops up for
  // saving.
  EXPECT_EQ(titlesOf(*panel), (std::vector<std::string>{"JPEG", "TIFF", "PNG", "BMP", "PDF", "Searchable PDF",
                                                         "Multi-page PDF"}));
  // selectChoice does not check the number against the seven buttons: 12 goes to the delegate as
  // it is.
  panel->selectChoice(12);   // a number no button has
  EXPECT_EQ(recorder.choices, (std::vector<std::string>{"4 share", "12 save"}));

  // Hidden by its owner: no choice.
  panel->popUpPanelForSave(false);
  panel->setIsVisible(false);
  EXPECT_FALSE(panel->isVisible());
  // Still the two earlier entries, so hiding the panel added none.
  EXPECT_EQ(recorder.choices.size(), 2u);
  // The recorder lives on this test's stack and the panel is shared, so the pointer is taken out
  // before the recorder is gone.
  panel->setDelegate(nullptr);
}

}  // namespace
