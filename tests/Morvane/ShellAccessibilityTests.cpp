// The program as assistive technology sees it: the main window's controls and the preference
// panel named as a person reads them, and their presses doing what clicks do.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KTRMorvaneUIKit/KTRPreferencePanel.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTRCommonOperations.h"
#include "ShellTestSupport.h"
#include "support/AccessibleTree.h"
#include "support/EventLoop.h"
#include "support/UserInput.h"

namespace {

class ShellAccessibilityTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ui = &loadInterface();
  }
  KTRMainInterface* ui = nullptr;
};

std::vector<std::pair<std::string, std::string>> rolesAndNames(const std::vector<AccessibleElement>& controls) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const AccessibleElement& e : controls) out.emplace_back(e.role, e.name);
  return out;
}

TEST_F(ShellAccessibilityTest, MainWindowControlsAreNamedAndPressingSettingsIsTheClicksMenu) {
  const auto tree = accessibleTree(*ui->window);
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "Window");
  EXPECT_EQ(tree[0].name, "Quillory");
  // The window opens maximised: its maximise button restores. Under the title bar, the Scan
  // workspace's options, each named as a person reads it.
  const std::set<std::pair<std::string, std::string>> expected = {
      {"Button", "Minimise"}, {"Button", "Restore"}, {"Button", "Close"}, {"Button", "Settings"},
      {"StaticText", "Scan Area"}, {"RadioButton", "Auto size"}, {"RadioButton", "A4"},
      {"RadioButton", "Custom scan area"}, {"RadioButton", "Other paper size"}, {"ComboBox", "Other paper size"},
      {"StaticText", "Resolution"}, {"RadioButton", "200"}, {"RadioButton", "300"}, {"RadioButton", "600"},
      {"RadioButton", "Custom"}, {"EditableText", "Custom resolution"}, {"StaticText", "Scan Type"},
      {"RadioButton", "Color"}, {"RadioButton", "Gray"}, {"CheckBox", "Color Restoration"},
      {"CheckBox", "Auto Rotate"}, {"CheckBox", "Scan continuously"}, {"Button", "Scan"}, {"Button", "Load image"},
      {"StaticText", "Button Setting"}, {"Button", "Show Scan Jobs"}};
  const auto controls = rolesAndNames(visibleControls(*ui->window));
  const std::set<std::pair<std::string, std::string>> seen(controls.begin(), controls.end());
  EXPECT_EQ(seen, expected) << describeTree(tree);
  for (const auto& [role, name] : controls) EXPECT_FALSE(name.empty()) << "an unnamed " << role;

  // The settings button pressed by assistive technology opens the menu a click opens.
  modal.menuDismiss();
  ASSERT_TRUE(requestAccessibleAction(*ui->appDelegate->helpButton, "Press"));
  ASSERT_TRUE(pumpUntil([&] { return modal.runsOf(NSModalKind::Menu).size() == 1; }));
  modal.menuDismiss();
  const NSRect frame = ui->appDelegate->helpButton->bounds();
  mouseClick(*ui->appDelegate->helpButton, NSMakePoint(NSMidX(frame), NSMidY(frame)));
  const auto menus = modal.runsOf(NSModalKind::Menu);
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].buttons, (std::vector<std::string>{"Preference", "Scanner Utility", "About", "Help"}));
  EXPECT_EQ(menus[0].buttons, menus[1].buttons);
  EXPECT_EQ(menus[0].enabled, menus[1].enabled);

  // Its look follows the window: restored, the maximise button is named for what it does then.
  ui->appDelegate->maximizeButton->performClick();
  EXPECT_EQ(accessibleElementOf(*ui->appDelegate->maximizeButton).name, "Maximise");
}

TEST_F(ShellAccessibilityTest, PreferencePanelIsNamedByItsLabelsAndItsOkPressedByAssistiveTechnologyStores) {
  std::vector<AccessibleElement> tree;
  modal.menuItemTitled("Preference");
  modal.windowDuring([&] {
    auto panel = KTRPreferencePanel::sharedPreferencePanel();
    tree = accessibleTree(*panel);
    panel->autoUpdateDaysField()->userTypedText("3");
    requestAccessibleAction(*panel->okButton(), "Press");   // ends the panel's run when it acts
  });
  KTRCommonOperations::commonOperations().showPrefMenu();
  EXPECT_EQ(KTRPreferenceCenter::sharedPreferenceCenter().getDaysForAutoUpdate(), 3) << "OK stored the values";
  EXPECT_FALSE(KTRPreferencePanel::sharedPreferencePanel()->isVisible());

  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "Dialog");
  EXPECT_EQ(tree[0].name, "Preference");
  // Each field is named by the label before it on its row.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"StaticText", "Software update"},
      {"CheckBox", "Check for updates automatically"},
      {"StaticText", "Every"},
      {"EditableText", "Every"},
      {"StaticText", "days"},
      {"Button", "Check Now"},
      {"StaticText", "Saving"},
      {"CheckBox", "Save scanned images directly"},
      {"StaticText", "Power saving"},
      {"CheckBox", "Turn the lamp off after"},
      {"EditableText", "Turn the lamp off after"},
      {"StaticText", "minutes"},
      {"StaticText", "Searchable PDF"},
      {"StaticText", "Text is recognised by the tesseract OCR engine."},
      {"Button", "OK"},
      {"Button", "Cancel"},
  };
  std::vector<std::pair<std::string, std::string>> controls;
  for (const AccessibleElement& e : tree)
    if (e.visible && e.depth > 0 && e.role != "Client") controls.emplace_back(e.role, e.name);
  EXPECT_EQ(controls, expected) << describeTree(tree);
}

}  // namespace
