// What assistive technology sees of the kit's controls and panels, what its actions do, and
// full keyboard access (Tab, Space, the arrow keys, Return).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "../../platform/AppKit/QtBridge.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSWindow.h"
#include "KTRMorvaneUIKit/KTRAlertPanel.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRLabel.h"
#include "KTRMorvaneUIKit/KTRProgressPanel.h"
#include "KTRMorvaneUIKit/KTRSlider.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "support/AccessibleTree.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"

namespace {

// The default frame puts every button at the same origin, which does no harm while a button stands
// in no window. The keyboard test, which adds two buttons to one window, passes frames of its own.
std::shared_ptr<KTRButton> kitButton(long style, const std::string& title, NSRect frame = NSMakeRect(0, 0, 120, 24)) {
  auto b = KTRButton::initWithFrameKtrButtonStyle(frame, style);
  b->setTitle(title);
  return b;
}

// A sprite button as the title bar makes them: an image, no title.
std::shared_ptr<KTRButton> spriteButton(const std::string& sheet, NSRect frame = NSMakeRect(0, 0, 36, 35)) {
  // With no title set and only the image shown, the accessible name has to come from a label, the
  // tool tip or the sheet's name. The enable rectangle picks one 36 by 35 cell of the sheet, the
  // same size as the default frame.
  auto b = KTRButton::initWithFrameKtrButtonStyle(frame, KTRButtonStyleFlat);
  b->setButtonType(NSButtonTypeMomentaryPushIn);
  b->setImagePosition(NSImageOnly);
  b->setImage(NSImage::imageNamed(sheet));
  b->setEnableImageRect(NSMakeRect(0, 105, 36, 35));
  return b;
}

// Shows the window and makes it the active one, as a person's click on it does.
void activate(NSWindow& window) {
  // The window is shown before its Qt window is asked to become active. Activation can arrive
  // through the event loop, so the loop is pumped until Qt reports it; going on earlier would let
  // a late activation move the focus that a test has just set.
  window.makeKeyAndOrderFront();
  QWidget* top = qtbridge::qtWindow(window);
  QApplication::setActiveWindow(top);
  EXPECT_TRUE(pumpUntil([&] { return top->isActiveWindow(); }));
}

// Gives the view the focus as Tab does (the window's activation may have focused it already).
void tabTo(const NSView& view) {
  // The focus is cleared first because Qt sends no new focus-in event to a widget that has the
  // focus already, and the Tab reason would then be lost. That reason is what tells keyboard focus
  // from the focus that activation gives.
  QWidget* widget = qtbridge::qtWidget(view);
  widget->clearFocus();
  widget->setFocus(Qt::TabFocusReason);
}

// Both events go straight to the widget, past the event queue, so what the key does at once can be
// checked as soon as this returns. The release goes to the same widget even when the press moved
// the focus, as Tab does. Of the keys, Space alone carries text.
void press(QWidget* widget, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
  QApplication::sendEvent(widget, &up);
}

// The buttons are built outside the table where they need more than a style and a title. Each row
// is then read back as assistive technology would see it, without a window.
TEST(KTRAccessibility, ButtonsHaveTheRoleOfTheirStyleAndTheNameAPersonReads) {
  struct Case {
    std::shared_ptr<KTRButton> button;
    const char* role;
    const char* name;
  };
  // This button has the same sheet as the row expecting "Help Settings Btns", so only the tool tip
  // can account for its different name.
  auto tipped = spriteButton("HelpSettingsBtns.png");
  tipped->setToolTip("Settings");
  auto labelled = spriteButton("WindowsFrameBtns");
  labelled->setAccessibilityLabel("Close");
  // A button type that keeps its state does not change the role: the flat style still reads as
  // Button, and the state shows in the checked flag and the extra Toggle action below.
  auto toggle = kitButton(KTRButtonStyleFlat, "Crop");
  toggle->setButtonType(NSButtonTypePushOnPushOff);
  // The name: the title, else the tool tip, else the image's name in plain words; a label set
  // by the owner wins.
  const Case cases[] = {
      {kitButton(KTRButtonStyleCommand, "Check Now"), "Button", "Check Now"},
      {kitButton(KTRButtonStyleCheckBox, "Save scanned images directly"), "CheckBox", "Save scanned images directly"},
      {kitButton(KTRButtonStyleRadio, "Colour"), "RadioButton", "Colour"},
      {kitButton(KTRButtonStyleImageRadio, "Saturation1"), "RadioButton", "Saturation1"},
      {toggle, "Button", "Crop"},
      {tipped, "Button", "Settings"},
      {spriteButton("HelpSettingsBtns.png"), "Button", "Help Settings Btns"},
      {labelled, "Button", "Close"},
  };
  for (const Case& c : cases) {
    const AccessibleElement e = accessibleElementOf(*c.button);
    EXPECT_EQ(e.role, c.role) << c.name;
    EXPECT_EQ(e.name, c.name) << c.role;
  }
  // On/off buttons show their state; momentary push buttons have none.
  toggle->setState(NSControlStateValueOn);
  // The table holds a shared pointer to this same button, so the state is set only after the loop
  // has read its role and name.
  EXPECT_TRUE(accessibleElementOf(*toggle).checked);
  EXPECT_EQ(accessibleElementOf(*toggle).actions, (std::vector<std::string>{"Press", "Toggle"}));
  EXPECT_EQ(accessibleElementOf(*cases[0].button).actions, std::vector<std::string>{"Press"});
}

// The extension goes, underscores become spaces, and a space is put where a small letter meets a
// capital or a digit. "AdjustBtn_RemovePunchHoles.png" thus gives "Adjust Btn Remove Punch Holes",
// while the capitals of "AP_bg" stay together. An empty name gives no words.
TEST(KTRAccessibility, ImageNamesReadAsPlainWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"HelpSettingsBtns.png", "Help Settings Btns"},
      {"AdjustBtn_Old_Photo_Repair.png", "Adjust Btn Old Photo Repair"},
      {"Edit_RotateIcons", "Edit Rotate Icons"},
      {"AdjustBtn_RemovePunchHoles.png", "Adjust Btn Remove Punch Holes"},
      {"AP_bg", "AP bg"},
      {"Saturation1", "Saturation 1"},
      {"", ""},
  };
  for (auto [name, words] : cases) EXPECT_EQ(NSAccessibilityWordsFromName(name), words) << name;
}

// Both buttons write to one list, so the list shows the order of the actions as well as their
// number. That order is what proves, further down, that the disabled button stayed silent.
TEST(KTRAccessibility, PressIsAClickThroughTheTargetAndActionAndADisabledButtonRefuses) {
  auto check = kitButton(KTRButtonStyleCheckBox, "Turn the lamp off after");
  auto ok = kitButton(KTRButtonStyleCommand, "OK");
  std::vector<std::string> sent;
  int target = 0;
  check->setTarget(&target);
  // The state is read when the action runs, so "check 1" also shows that the box was switched on
  // before its action was sent.
  check->setAction([&](NSControl& sender) {
    sent.push_back("check " + std::to_string(static_cast<KTRButton&>(sender).state()));
  });
  ok->setAction([&](NSControl&) { sent.push_back("ok"); });

  ASSERT_TRUE(requestAccessibleAction(*check, "Toggle"));
  EXPECT_TRUE(sent.empty()) << "the action runs on a later turn of the event loop";
  ASSERT_TRUE(pumpUntil([&] { return sent.size() == 1; }));
  EXPECT_EQ(sent[0], "check 1");
  // The target is only an address to the button here: an action that runs leaves it as it was set.
  EXPECT_EQ(check->target(), &target);
  EXPECT_TRUE(accessibleElementOf(*check).checked);

  // A refused press leaves nothing to wait for. The press on the enabled button is therefore
  // requested after it and serves as a marker: once "ok" is in the list, an action from the
  // earlier request would have been there before it. The state stays on from the toggle above.
  check->setEnabled(false);
  EXPECT_FALSE(accessibleElementOf(*check).enabled);
  requestAccessibleAction(*check, "Press");
  ASSERT_TRUE(requestAccessibleAction(*ok, "Press"));
  ASSERT_TRUE(pumpUntil([&] { return sent.size() == 2; }));
  EXPECT_EQ(sent[1], "ok") << "the disabled check box did nothing";
  EXPECT_EQ(check->state(), NSControlStateValueOn);
}

// The list stays empty until Space reaches a button with keyboard focus. Because press delivers
// keys directly, the checks follow without pumping the loop, unlike those after an accessible
// request.
TEST(KTRAccessibility, TabFocusesTheKitsButtonsAndSpacePressesTheFocusedOne) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 300, 120));
  auto first = kitButton(KTRButtonStyleCommand, "Cancel", NSMakeRect(20, 20, 90, 26));
  auto second = kitButton(KTRButtonStyleCheckBox, "Keep", NSMakeRect(130, 20, 90, 26));
  std::vector<std::string> sent;
  first->setAction([&](NSControl&) { sent.push_back("cancel"); });
  second->setAction([&](NSControl&) { sent.push_back("keep"); });
  window->contentView()->addSubview(first);
  window->contentView()->addSubview(second);
  activate(*window);
  // The window's activation alone focuses its first control but gives no keyboard focus: Space
  // presses nothing there until Tab (or a request) moves the focus.
  ASSERT_EQ(QApplication::focusWidget(), qtbridge::qtWidget(*first));
  press(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(sent.empty());

  // The first button holds the focus already, from the activation. Giving it again with the Tab
  // reason turns it into keyboard focus, from which a real Tab key can move on.
  tabTo(*first);
  ASSERT_TRUE(accessibleElementOf(*first).focused);
  press(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(accessibleElementOf(*second).focused) << "Tab moves on to the check box";
  EXPECT_FALSE(saveScreenshot(*window, "KTRAccessibility-focus-ring").empty());
  // The focus widget is asked for again, since Tab has moved it. The single entry "keep" shows
  // that Space went to the check box and that "Cancel" was pressed neither now nor by the earlier
  // Space.
  press(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(sent, std::vector<std::string>{"keep"});
  EXPECT_EQ(second->state(), NSControlStateValueOn);
  // A click leaves the keyboard focus where it was, as on the desktop the program comes from.
  EXPECT_EQ(qtbridge::qtWidget(*first)->focusPolicy(), Qt::TabFocus);
}

// Three ways of moving the slider are tried in turn, each starting from the value the last one
// left: 100, then 110, 200 and 190. The list of sent values shows that each move also sent the
// action.
TEST(KTRAccessibility, SliderShowsItsValueAndMovesAsADragWouldOrNotAtAllWhenDisabled) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 300, 80));
  // The caption is added to the window before the slider and stands to its left. The slider's name
  // is its text without the colon.
  auto caption = KTRLabel::initWithFrame(NSMakeRect(10, 30, 80, 20));
  caption->setStringValue("Zoom:");
  auto slider = KTRSlider::initWithFrame(NSMakeRect(100, 30, 180, 21));
  slider->setMinValue(0);
  slider->setMaxValue(200);
  slider->setCurrentValue(100);
  std::vector<double> sent;
  slider->setAction([&](NSControl& sender) { sent.push_back(static_cast<KTRSlider&>(sender).currentValue()); });
  window->contentView()->addSubview(caption);
  window->contentView()->addSubview(slider);

  AccessibleElement e = accessibleElementOf(*slider);
  EXPECT_EQ(e.role, "Slider");
  EXPECT_EQ(e.name, "Zoom") << "named by the label before it";
  EXPECT_EQ(e.value, "100");

  // The range is 200 - 0, so one step is 10 and the value goes from 100 to 110.
  ASSERT_TRUE(requestAccessibleAction(*slider, "Increase"));
  ASSERT_TRUE(pumpUntil([&] { return sent.size() == 1; }));
  EXPECT_EQ(sent.back(), 110) << "a twentieth of the range";
  // A value beyond the maximum is not refused: 500 becomes 200, and the action is sent with the
  // value after the limit.
  ASSERT_TRUE(requestAccessibleValue(*slider, 500));
  ASSERT_TRUE(pumpUntil([&] { return sent.size() == 2; }));
  EXPECT_EQ(sent.back(), 200) << "kept inside the bounds";

  activate(*window);
  tabTo(*slider);
  // The arrow key takes the same step as the accessible action, 200 - 10 = 190. It is handled
  // within the call, so the third entry is there without pumping.
  press(qtbridge::qtWidget(*slider), Qt::Key_Left);
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(slider->currentValue(), 190);

  slider->setEnabled(false);
  requestAccessibleAction(*slider, "Decrease");
  // The marker's press is requested after the slider's. Waiting for it gives a wrongly accepted
  // Decrease the time to show; checked at once, the count would still be 3 whether or not the
  // slider had refused.
  auto marker = kitButton(KTRButtonStyleCommand, "OK");
  bool markerRan = false;
  marker->setAction([&](NSControl&) { markerRan = true; });
  requestAccessibleAction(*marker, "Press");
  ASSERT_TRUE(pumpUntil([&] { return markerRan; }));
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(slider->currentValue(), 190);
}

// Keeps the titles in the order the tab view reports them, so a test can tell both which tabs were
// selected and that no other selection came between.
struct Selections : KTRTabViewDelegate {
  std::vector<std::string> selected;
  void KTRTabViewDidSelectTabViewItem(KTRTabView&, KTRTabViewItem& item) override { selected.push_back(item.title()); }
};

// Hidden and disabled items are treated differently: a hidden one is missing from the accessible
// tabs, a disabled one is listed but cannot be selected.
TEST(KTRAccessibility, TabBarShowsItsVisibleItemsAsTabsAndPressingOneIsAClick) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 400, 200));
  auto tabs = KTRTabView::initWithFrame(window->contentView()->bounds());
  Selections delegate;
  tabs->setDelegate(&delegate);
  for (const char* title : {"Scan", "View", "Edit", "Save"}) {
    auto item = KTRTabViewItem::initWithItemType(KTRTabViewItemTypeIconAndTitle);
    item->setTitle(title);
    item->setView(std::make_shared<NSView>());
    tabs->addTabViewItem(item);
  }
  tabs->tabViewItemAtIndex(1)->setHidden(true);     // View is built but left off the bar
  tabs->tabViewItemAtIndex(3)->setEnabled(false);   // Save waits for a selection
  window->contentView()->addSubview(tabs);
  // The list is emptied after the first selection, so that it holds only what the presses and keys
  // below cause.
  tabs->selectFirstTabViewItem();
  delegate.selected.clear();

  std::vector<std::string> shown;
  for (const AccessibleElement& e : accessibleTree(*window))
    if (e.role == "PageTab") shown.push_back(e.name + (e.selected ? " (selected)" : "") + (e.enabled ? "" : " (disabled)"));
  EXPECT_EQ(shown, (std::vector<std::string>{"Scan (selected)", "Edit", "Save (disabled)"}));
  EXPECT_EQ(accessibleElementOf(*tabs).role, "PageTabList");

  // These indices count the tabs shown, not the items added: Scan 0, Edit 1, Save 2, although Save
  // is item 3 of the tab view. The request for Save returns true even though it selects nothing.
  // It comes first, so a wrong selection would stand before "Edit" in the list.
  ASSERT_TRUE(requestAccessibleChildAction(*tabs, 2, "Press"));   // Save: refused
  ASSERT_TRUE(requestAccessibleChildAction(*tabs, 1, "Press"));   // Edit
  ASSERT_TRUE(pumpUntil([&] { return !delegate.selected.empty(); }));
  EXPECT_EQ(delegate.selected, std::vector<std::string>{"Edit"});

  // With the focus, the arrow keys select the next enabled tab either way.
  activate(*window);
  // Edit is selected now. Right finds only the disabled Save and reports nothing; Left passes over
  // the hidden View and selects Scan, which makes two entries in all.
  tabTo(*tabs);
  press(qtbridge::qtWidget(*tabs), Qt::Key_Right);     // Save is disabled: nothing further
  press(qtbridge::qtWidget(*tabs), Qt::Key_Left);
  EXPECT_EQ(delegate.selected, (std::vector<std::string>{"Edit", "Scan"}));
}

// The modal run blocks the test, so everything to be done while the alert is open is queued before
// it starts and runs from the alert's own event loop.
TEST(KTRAccessibility, AlertShowsItsMessageAndButtonsAndReturnPressesTheFirst) {
  auto alert = KTRAlertPanel::init();
  alert->setMessage("You could not edit again if exiting Edit page.");
  alert->addButtonWithTitle("Yes");
  alert->addButtonWithTitle("No");
  alert->addDoNotShowAgainCheckBox();

  std::vector<AccessibleElement> tree;
  // The tree is copied before Return is sent, as the key ends the run and closes the alert. The
  // key goes to the focused widget, or to the alert's window when nothing has the focus.
  QTimer::singleShot(0, [&] {
    tree = accessibleTree(*alert);
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : qtbridge::qtWindow(*alert);
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(focus, &ret);
  });
  // If Return does not end the run, this does after ten seconds, so that the test fails on the
  // returned value instead of hanging.
  QTimer::singleShot(10000, [] { NSApp().abortModal(); });
  EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn) << "Return pressed the first button";

  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "AlertMessage");
  EXPECT_EQ(tree[0].name, "Quillory");
  EXPECT_EQ(tree[0].description, "You could not edit again if exiting Edit page.");
  // Leaves out the alert itself, checked above, plain containers and invisible elements. The rest
  // is compared in order, which also fixes that "Yes" alone is the default button.
  std::vector<std::string> controls;
  for (const AccessibleElement& e : tree)
    if (e.visible && e.role != "AlertMessage" && e.role != "Client")
      controls.push_back(e.role + " " + e.name + (e.defaultButton ? " (default)" : ""));
  EXPECT_EQ(controls, (std::vector<std::string>{"StaticText You could not edit again if exiting Edit page.",
                                                "Button Yes (default)", "Button No",
                                                "CheckBox Do not show the message again."}))
      << describeTree(tree);
}

// This panel is shown without a modal run, so the test can read it and change it from its own
// code.
TEST(KTRAccessibility, ProgressPanelAnnouncesItsMessageAndEveryPercentage) {
  auto panel = KTRProgressPanel::init();
  panel->setMessage("Scanning...");
  panel->setShowCancelButton(true);
  panel->makeKeyAndOrderFront();

  const auto tree = accessibleTree(*panel);
  std::vector<std::string> seen;
  // A value is added only where there is one. The progress bar has the panel's message as its name
  // and starts at 0.
  for (const AccessibleElement& e : tree)
    if (e.visible && e.role != "Client") seen.push_back(e.role + " " + e.name + (e.value.empty() ? "" : " = " + e.value));
  EXPECT_EQ(seen, (std::vector<std::string>{"Dialog Quillory", "StaticText Scanning...", "ProgressBar Scanning... = 0",
                                            "Button Cancel"}))
      << describeTree(tree);

  // The recorder is made only after the panel is shown, so the events of its opening are not
  // counted. The percentage changes while the old message still stands, which is why the first
  // event names "Scanning..." and the second carries the new text.
  AccessibilityEventRecorder recorder;
  panel->setPercentage(40);
  panel->setMessage("Saving...");
  std::vector<std::string> events;
  for (const auto& e : recorder.events())
    events.push_back(e.type + " " + e.name + (e.type == "ValueChanged" ? " " + std::to_string(int(e.value)) : ""));
  EXPECT_EQ(events, (std::vector<std::string>{"ValueChanged Scanning... 40", "NameChanged Saving..."}));
  panel->close();
}

}  // namespace
