// What assistive technology sees of the AppKit controls and what its actions do.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "../../platform/AppKit/QtBridge.h"
#include "AppKit/NSBox.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSMatrix.h"
#include "AppKit/NSPopUpButton.h"
#include "AppKit/NSStepper.h"
#include "AppKit/NSTabView.h"
#include "AppKit/NSTabViewItem.h"
#include "AppKit/NSTextField.h"
#include "AppKit/NSWindow.h"
#include "support/AccessibleTree.h"
#include "support/EventLoop.h"

namespace {

// The frame counts as much as the text: the tests expect a control to take its name from the label
// placed beside or above it.
std::shared_ptr<NSTextField> label(const std::string& text, NSRect frame) {
  auto field = NSTextField::labelWithString(text);
  field->setFrame(frame);
  return field;
}

// The type decides the role expected later: the default gives a "Button", NSButtonTypeSwitch a
// "CheckBox".
std::shared_ptr<NSButton> button(const std::string& title, NSRect frame, NSButtonType type = NSButtonTypeMomentaryPushIn) {
  auto b = std::make_shared<NSButton>(frame);
  b->setButtonType(type);
  b->setTitle(title);
  return b;
}

// A dialog laid out as the program's dialogs are: labels before their fields, a titled box.
struct Dialog {
  std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 480, 320));
  std::shared_ptr<NSButton> ok = button("OK", NSMakeRect(380, 16, 80, 28));
  // Has no title, so its tool tip has to supply the name.
  std::shared_ptr<NSButton> untitled = button("", NSMakeRect(290, 16, 80, 28));
  std::shared_ptr<NSButton> check = button("Keep the lamp on", NSMakeRect(20, 270, 200, 22), NSButtonTypeSwitch);
  std::shared_ptr<NSPopUpButton> source = std::make_shared<NSPopUpButton>(NSMakeRect(90, 230, 160, 26));
  std::shared_ptr<NSTextField> every = NSTextField::textFieldWithString("7");
  std::shared_ptr<NSBox> box = std::make_shared<NSBox>(NSMakeRect(260, 150, 200, 70));
  std::shared_ptr<NSTextField> minutes = NSTextField::textFieldWithString("15");
  std::shared_ptr<NSStepper> stepper = std::make_shared<NSStepper>(NSMakeRect(80, 10, 20, 26));
  std::shared_ptr<NSMatrix> modes = std::make_shared<NSMatrix>(NSMakeRect(20, 60, 200, 60), NSRadioModeMatrix, 2, 1);

  // Places the controls so that the ways to find a name each have a case. The source pop-up and
  // the "Every" field have a label to their left on the same row. The mode matrix spans y 60 to
  // 120 and its label starts at 124, just above it, as y grows upwards. The minutes field has no
  // label inside the box and falls back to the box's title.
  Dialog() {
    window->setTitle("Scanner Utility");
    auto content = window->contentView();
    untitled->setToolTip("Rotate left");
    source->addItemsWithTitles({"Flatbed", "Feeder"});
    every->setFrame(NSMakeRect(90, 190, 50, 22));
    box->setTitle("Wait time");
    minutes->setFrame(NSMakeRect(16, 10, 56, 26));
    box->addSubview(minutes);
    box->addSubview(stepper);
    // The same title as the check box, so the tests reach these two by object and not by name.
    modes->cells()[0]->setTitle("Keep the lamp on");
    modes->cells()[1]->setTitle("Hibernate after the wait time");
    // The list's type is spelled out because its elements are pointers to different classes, from
    // which a bare braced list could not deduce one type. The three labels have no member in
    // Dialog, so it keeps no pointer to them after the loop.
    for (const std::shared_ptr<NSView>& v :
         std::initializer_list<std::shared_ptr<NSView>>{ok, untitled, check, label("Source:", NSMakeRect(20, 232, 62, 22)),
                                                        source, label("Every", NSMakeRect(20, 190, 60, 22)), every, box,
                                                        label("When the scanner is idle:", NSMakeRect(20, 124, 240, 20)),
                                                        modes})
      content->addSubview(v);
    window->makeKeyAndOrderFront();
  }
};

// Compares role and name for one control per naming rule, then looks at the values, the window's
// tree and an explicit label. The expected names lack the colon of their labels: "Source:" names
// the pop-up "Source".
TEST(Accessibility, EveryControlHasItsRoleAndTheNameAPersonReads) {
  Dialog d;
  struct Case {
    std::shared_ptr<NSView> view;
    const char* role;
    const char* name;
  };
  // The name: the title, else the tool tip, else the label before the control (left on its row,
  // else above it, else the title of its box).
  const Case cases[] = {
      {d.ok, "Button", "OK"},
      {d.untitled, "Button", "Rotate left"},
      {d.check, "CheckBox", "Keep the lamp on"},
      {d.source, "ComboBox", "Source"},
      {d.every, "EditableText", "Every"},
      {d.minutes, "EditableText", "Wait time"},
      {d.modes->cells()[1], "RadioButton", "Hibernate after the wait time"},
      {d.box, "Grouping", "Wait time"},
      {d.modes, "Grouping", "When the scanner is idle"},
  };
  for (const Case& c : cases) {
    const AccessibleElement e = accessibleElementOf(*c.view);
    // Each message prints the other column of the table, which tells the failing row.
    EXPECT_EQ(e.role, c.role) << c.name;
    EXPECT_EQ(e.name, c.name) << c.role;
  }
  EXPECT_EQ(accessibleElementOf(*d.every).value, "7");
  // The dialog selects no item itself: the first title added is the current one.
  EXPECT_EQ(accessibleElementOf(*d.source).value, "Flatbed");

  // The window carries its title; every control shown has a name.
  const auto tree = accessibleTree(*d.window);
  // An assertion that stops the test, since tree[0] is read next.
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "Window");
  EXPECT_EQ(tree[0].name, "Scanner Utility");
  for (const AccessibleElement& control : visibleControls(*d.window))
    EXPECT_FALSE(control.name.empty()) << "an unnamed " << control.role << " in\n" << describeTree(tree);

  // An explicit label wins over everything else.
  d.ok->setAccessibilityLabel("Save the settings");
  EXPECT_EQ(accessibleElementOf(*d.ok).name, "Save the settings");
}

// Covers the order in which the widget's accessible element is asked for first and the widget is
// joined to its view afterwards. The view is labelled "Resolution" and the button reads "300 dpi",
// so the name found at the end tells which of the two answered.
TEST(Accessibility, AControlAskedAboutBeforeItIsEmbeddedIsThenItsViewsElement) {
  NSWindow window(NSMakeRect(0, 0, 300, 200));
  auto view = std::make_shared<NSView>(NSMakeRect(20, 20, 120, 30));
  view->setAccessibilityLabel("Resolution");
  window.contentView()->addSubview(view);
  window.makeKeyAndOrderFront();
  auto* control = new QPushButton("300 dpi");
  // Qt caches the interface it makes for an object, so this query leaves one behind that was made
  // before the view was joined.
  ASSERT_NE(QAccessible::queryAccessibleInterface(control), nullptr);  // Qt's own, knowing no view
  qtbridge::setContentWidget(*view, control);
  EXPECT_EQ(accessibleElementOf(*view).name, "Resolution");
}

// Sends accessible requests and watches the controls' own actions, which append to one log. After
// a request the test pumps events until the log has the expected length, so it does not depend on
// the action running before the request returns.
TEST(Accessibility, PressAndToggleDoWhatAClickDoesAndADisabledControlRefuses) {
  Dialog d;
  std::vector<std::string> sent;
  d.ok->setAction([&](NSControl&) { sent.push_back("ok"); });
  // The state is read inside the action, so "check 1" shows that the box was switched before the
  // action was sent.
  d.check->setAction([&](NSControl& sender) {
    sent.push_back("check " + std::to_string(static_cast<NSButton&>(sender).state()));
  });
  d.untitled->setAction([&](NSControl&) { sent.push_back("untitled"); });
  // The request goes to a cell, but the matrix sends the action, and its selected tag is already
  // the new one by then.
  d.modes->setAction([&](NSControl& sender) {
    sent.push_back("mode " + std::to_string(static_cast<NSMatrix&>(sender).selectedTag()));
  });

  ASSERT_TRUE(requestAccessibleAction(*d.check, "Toggle"));
  ASSERT_TRUE(pumpUntil([&] { return sent.size() == 1; }, 10));
  EXPECT_EQ(sent.back(), "check 1");
  EXPECT_TRUE(accessibleElementOf(*d.check).checked);

  ASSERT_TRUE(requestAccessibleAction(*d.modes->cells()[1], "Toggle"));
  ASSERT_TRUE(pumpUntil([&] { return sent.size() == 2; }, 10));
  EXPECT_EQ(sent.back(), "mode 1");
  // Switching one radio cell on has switched the other off.
  EXPECT_EQ(d.modes->cells()[0]->state(), NSControlStateValueOff);

  // A disabled button does nothing; the press asked for after it is the next thing that happens.
  d.untitled->setEnabled(false);
  EXPECT_FALSE(accessibleElementOf(*d.untitled).enabled);
  // The result is not checked; what counts is the log. Had this press acted, its "untitled" would
  // have come before "ok" and been the third entry, so no waiting for something that must not
  // happen is needed.
  requestAccessibleAction(*d.untitled, "Press");
  ASSERT_TRUE(requestAccessibleAction(*d.ok, "Press"));
  ASSERT_TRUE(pumpUntil([&] { return sent.size() == 3; }, 10));
  EXPECT_EQ(sent.back(), "ok");
}

// Records the questions and results in one list and refuses item "c". ControlTests.cpp has a
// different struct of the same name; both stay in unnamed namespaces so that the two definitions
// do not clash.
struct OrderDelegate : NSTabViewDelegate {
  std::vector<std::string> calls;
  bool tabViewShouldSelectTabViewItem(NSTabView&, NSTabViewItem& item) override {
    calls.push_back("should " + item.identifier());
    return item.identifier() != "c";
  }
  void tabViewDidSelectTabViewItem(NSTabView&, NSTabViewItem& item) override { calls.push_back("did " + item.identifier()); }
};

// Presses tabs on the bar through accessibility and checks that the tab view still asks its
// delegate, so a refusal holds there too.
TEST(Accessibility, TabPressedOnTheBarSelectsThroughTheTabViewAndItsDelegate) {
  NSWindow window(NSMakeRect(0, 0, 400, 300));
  auto tabs = std::make_shared<NSTabView>(NSMakeRect(0, 0, 400, 300));
  for (const char* id : {"a", "b", "c"}) {
    auto item = std::make_shared<NSTabViewItem>(id);
    item->setLabel(std::string("Tab ") + id);
    item->setView(std::make_shared<NSView>());
    tabs->addTabViewItem(item);
  }
  window.contentView()->addSubview(tabs);
  window.makeKeyAndOrderFront();
  OrderDelegate delegate;
  // Set after the items are added, so selecting the first tab leaves no entry and the list starts
  // empty.
  tabs->setDelegate(&delegate);

  ASSERT_TRUE(requestAccessibleActionNamed(window, "PageTab", "Tab b", "Press"));
  pumpUntil([&] { return !delegate.calls.empty(); }, 10);
  EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "b");
  // The delegate refuses c: the bar keeps showing b.
  ASSERT_TRUE(requestAccessibleActionNamed(window, "PageTab", "Tab c", "Press"));
  // Two entries come from b and the third is "should c"; after the refusal no "did c" follows.
  pumpUntil([&] { return delegate.calls.size() == 3; }, 10);
  EXPECT_EQ(delegate.calls, std::vector<std::string>({"should b", "did b", "should c"}));
  EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "b");
  // The tab view's own selection was checked above; this reads what the bar shows, which must not
  // have moved to c although c was pressed.
  for (const AccessibleElement& e : accessibleTree(window))
    if (e.role == "PageTab") { EXPECT_EQ(e.focused, e.name == "Tab b") << e.name; }  // the bar's current tab
}

// Writes into the list that the button's action also uses, so the order between the two is
// visible. The test sets log before making this the field's delegate, because the callback writes
// through it.
struct EndRecorder : NSTextFieldDelegate {
  std::vector<std::string>* log = nullptr;
  void controlTextDidEndEditing(NSTextField&) override { log->push_back("end editing"); }
};

// A Return key in the field must first end the edit and then press the button whose key equivalent
// is "\r", so that the button's action sees the finished text.
TEST(Accessibility, ReturnPressesTheEnabledDefaultButtonAfterTheFieldEndsItsEditing) {
  Dialog d;
  std::vector<std::string> log;
  EndRecorder recorder;
  recorder.log = &log;
  d.every->setDelegate(&recorder);
  d.ok->setKeyEquivalent("\r");
  d.ok->setAction([&](NSControl&) { log.push_back("ok"); });
  auto* field = qobject_cast<QLineEdit*>(qtbridge::contentWidget(*d.every));
  ASSERT_TRUE(field);
  EXPECT_TRUE(accessibleElementOf(*d.ok).defaultButton);

  // sendEvent delivers the key before it returns, so the log can be read at once and the event can
  // live on the stack.
  auto pressReturn = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(field, &press);
  };
  // Gives the field an edit to end; without one, Return would log no "end editing", as the second
  // press shows.
  d.every->userTypedText("12");
  pressReturn();
  EXPECT_EQ(log, std::vector<std::string>({"end editing", "ok"}));

  d.ok->setEnabled(false);
  pressReturn();
  EXPECT_EQ(log.size(), 2u) << "a disabled default button is not pressed";
}

}  // namespace
