// Controls with AppKit behaviour where Qt's defaults differ.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSBeep.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSMatrix.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSPopUpButton.h"
#include "AppKit/NSTabView.h"
#include "AppKit/NSTextField.h"
#include "Foundation/Formatter.h"
#include "support/ModalScript.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "../../platform/AppKit/QtBridge.h"

// Clicks on and selects the cells of a three-row radio matrix, counting the actions it sends, then
// sets a switch button beside it for contrast.
TEST(Controls, RadioMatrixKeepsExactlyOneOnAndClicksNeverTurnOff) {
  NSMatrix matrix(NSMakeRect(0, 0, 100, 60), NSRadioModeMatrix, 3, 1);
  int actions = 0;
  matrix.setAction([&](NSControl&) { ++actions; });
  EXPECT_EQ(matrix.selectedTag(), 0);
  matrix.cellWithTag(2)->performClick();
  EXPECT_EQ(matrix.selectedTag(), 2);
  EXPECT_EQ(matrix.cellWithTag(0)->state(), NSControlStateValueOff);
  matrix.cellWithTag(2)->performClick();  // clicking the on cell leaves it on
  EXPECT_EQ(matrix.selectedTag(), 2);
  // The second click on cell 2 changed nothing but still sent its action, hence two.
  EXPECT_EQ(actions, 2);
  matrix.cellWithTag(1)->setEnabled(false);
  matrix.cellWithTag(1)->performClick();
  EXPECT_EQ(matrix.selectedTag(), 2);
  EXPECT_TRUE(matrix.selectCellWithTag(0));  // the program's selection sends no action
  EXPECT_EQ(matrix.selectedTag(), 0);
  EXPECT_EQ(actions, 2);

  // Unlike a radio cell, a switch goes off again when clicked a second time.
  NSButton check;
  check.setButtonType(NSButtonTypeSwitch);
  check.performClick();
  EXPECT_EQ(check.state(), NSControlStateValueOn);
  check.performClick();
  EXPECT_EQ(check.state(), NSControlStateValueOff);
}

namespace {
// Logs the three delegate calls in the order they arrive; the item whose identifier equals refuse
// is turned down at the first of them.
struct OrderDelegate : NSTabViewDelegate {
  std::vector<std::string> calls;
  std::string refuse;
  bool tabViewShouldSelectTabViewItem(NSTabView&, NSTabViewItem& item) override {
    calls.push_back("should " + item.identifier());
    return item.identifier() != refuse;
  }
  void tabViewWillSelectTabViewItem(NSTabView&, NSTabViewItem& item) override { calls.push_back("will " + item.identifier()); }
  void tabViewDidSelectTabViewItem(NSTabView&, NSTabViewItem& item) override { calls.push_back("did " + item.identifier()); }
};
}  // namespace

// Moves from a to b, which is allowed, then tries c, which is refused. The list shows the full
// should, will, did sequence for b and a lone "should c".
TEST(Controls, TabViewAsksShouldWillDidInOrderAndNoStopsIt) {
  auto tabs = std::make_shared<NSTabView>(NSMakeRect(0, 0, 300, 200));
  for (const char* id : {"a", "b", "c"}) {
    auto item = std::make_shared<NSTabViewItem>(id);
    item->setView(std::make_shared<NSView>());
    tabs->addTabViewItem(item);
  }
  OrderDelegate delegate;
  delegate.refuse = "c";
  // Set once the items are in, so the first item's selection is not in the list.
  tabs->setDelegate(&delegate);
  tabs->selectNextTabViewItem();
  tabs->selectTabViewItemWithIdentifier("c");
  EXPECT_EQ(delegate.calls, std::vector<std::string>({"should b", "will b", "did b", "should c"}));
  EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "b");
  EXPECT_EQ(tabs->tabViewItemAtIndex(1)->tabState(), NSSelectedTab);
  EXPECT_EQ(tabs->tabViewItemAtIndex(0)->tabState(), NSBackgroundTab);
  // Beyond the states, the views must follow: the old tab's view is hidden and the new one's is
  // fitted to the content area, though it was created without a frame.
  EXPECT_TRUE(tabs->tabViewItemAtIndex(0)->view()->isHidden());
  EXPECT_EQ(tabs->selectedTabViewItem()->view()->frame(), tabs->contentRect());
  // The delegate is declared after the tab view and so is destroyed first; clearing it leaves no
  // pointer to a dead object.
  tabs->setDelegate(nullptr);
}

TEST(Controls, MenuItemInsertedAgainMovesWithinItsMenu) {
  auto menu = std::make_shared<NSMenu>("Order");
  auto a = menu->addItemWithTitle("A", nullptr);
  auto b = menu->addItemWithTitle("B", nullptr);
  auto c = menu->addItemWithTitle("C", nullptr);
  // Joins the titles afresh at each call, so one short string shows the current order.
  auto titles = [&] {
    std::string s;
    for (const auto& item : menu->itemArray()) s += item->title();
    return s;
  };
  // The index is counted with the item still in place: the menu has three items, so 3 means behind
  // the last, and "ABC" becomes "BCA".
  menu->insertItemAtIndex(a, menu->numberOfItems());  // to the end
  EXPECT_EQ(titles(), "BCA");
  menu->insertItemAtIndex(a, 0);
  EXPECT_EQ(titles(), "ABC");
  menu->insertItemAtIndex(c, 1);
  EXPECT_EQ(titles(), "ACB");
  EXPECT_EQ(a->menu(), menu.get());
  auto other = std::make_shared<NSMenu>("Other");
  // An item belongs to one menu at a time, so inserting it elsewhere takes it out of the first and
  // changes what menu() returns.
  other->insertItemAtIndex(b, 0);  // leaves its first menu
  EXPECT_EQ(titles(), "AC");
  EXPECT_EQ(b->menu(), other.get());
}

namespace {
// Accepts texts without an "x"; counts what it was asked.
struct NoXFormatter : NSFormatter {
  // Mutable because the formatter's check is a const method, yet has to record its question.
  mutable std::vector<std::string> asked;
  bool isPartialStringValidNewEditingStringErrorDescription(const std::string& text, std::string*,
                                                            std::string*) const override {
    asked.push_back(text);
    return text.find('x') == std::string::npos;
  }
};
// Refuses exactly "12". The change is logged with the field's own text, which shows that the new
// text is already in place when the delegate hears of it.
struct TypingDelegate : NSTextFieldDelegate {
  std::vector<std::string> calls;
  bool controlTextShouldChangeTo(NSTextField&, const std::string& proposed) override {
    calls.push_back("should " + proposed);
    return proposed != "12";
  }
  void controlTextDidChange(NSTextField& field) override { calls.push_back("changed " + field.stringValue()); }
};
}  // namespace

TEST(Controls, TextFieldAsksItsFormatterBeforeItsDelegateAndARefusalKeepsTheText) {
  NSApplication::sharedApplication();
  auto field = NSTextField::textFieldWithString("1");
  auto formatter = std::make_shared<NoXFormatter>();
  TypingDelegate delegate;
  field->setFormatter(formatter);
  field->setDelegate(&delegate);
  EXPECT_EQ(field->formatter(), formatter);

  EXPECT_FALSE(field->userTypedText("1x"));   // the formatter refuses: the delegate is not asked
  EXPECT_EQ(field->stringValue(), "1");
  EXPECT_FALSE(field->userTypedText("12"));   // the formatter accepts, the delegate refuses
  EXPECT_EQ(field->stringValue(), "1");
  EXPECT_TRUE(field->userTypedText("13"));
  EXPECT_EQ(field->stringValue(), "13");
  EXPECT_EQ(formatter->asked, (std::vector<std::string>{"1x", "12", "13"}));
  // "1x" is missing because the formatter stopped it; "12" has no change because the delegate did;
  // "13" passed both.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"should 12", "should 13", "changed 13"}));

  field->setStringValue("x by the program");  // the program's own text is not checked
  EXPECT_EQ(field->stringValue(), "x by the program");
  EXPECT_EQ(formatter->asked.size(), 3u);
  // The delegate is declared after the field and goes first, so the field must let go of it.
  field->setDelegate(nullptr);
}

// A caption being renamed: its whole text selected, then the insertion point at its start; Return
// ends the rename whether or not anything was typed.
TEST(Controls, TextFieldSelectionAndReturn) {
  NSApplication::sharedApplication();
  auto field = NSTextField::textFieldWithString("Receipts");
  int actions = 0;
  field->setAction([&](NSControl&) { ++actions; });
  field->selectText();
  EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 8));
  field->setSelectedRange(NSMakeRange(0, 0));
  EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 0));
  field->setSelectedRange(NSMakeRange(3, 100));  // cut to the text
  // Of the 100 characters asked for, 8 - 3 = 5 remain after position 3.
  EXPECT_EQ(field->selectedRange(), NSMakeRange(3, 5));
  field->setSelectedRange(NSMakeRange(20, 0));
  // A start past the end moves back to the end of the eight characters.
  EXPECT_EQ(field->selectedRange(), NSMakeRange(8, 0));

  // Return typed into the field itself, with nothing typed before: the action alone.
  auto* edit = qobject_cast<QLineEdit*>(qtbridge::contentWidget(*field));
  ASSERT_NE(edit, nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(edit, &press);
  EXPECT_EQ(actions, 1);
  // After an edit: the edit ends and the action runs once; the focus leaving later sends nothing.
  EXPECT_TRUE(field->userTypedText("Invoices"));
  // Ends the edit and runs the action once, making two. The edit is then over, so the later end of
  // editing finds nothing to send.
  field->userPressedReturn();
  EXPECT_EQ(actions, 2);
  field->userEndedEditing();
  EXPECT_EQ(actions, 2);

  auto label = NSTextField::labelWithString("Caption");
  label->setAction([&](NSControl&) { ++actions; });
  label->selectText();
  label->setSelectedRange(NSMakeRange(1, 2));
  EXPECT_EQ(label->selectedRange(), NSMakeRange(0, 0)) << "a label has no selection";
  // A label ignores Return as well: the count stays at two although it has an action.
  label->userPressedReturn();
  EXPECT_EQ(actions, 2);
}

// A label that wraps puts the words that pass its width on the next line, also after a change of
// its look.
TEST(Controls, AWrappingLabelWrapsItsWords) {
  NSApplication::sharedApplication();
  auto label = NSTextField::labelWithString("Searchable Multi-Page PDF, 600 DPI");
  label->setFrameSize(NSMakeSize(90, 40));
  EXPECT_FALSE(label->wraps());
  label->setWraps(true);
  // Comes after setWraps, so the checks below also show that a new colour does not undo the
  // wrapping.
  label->setTextColor(NSColor::whiteColor());
  auto* shown = qobject_cast<QLabel*>(qtbridge::contentWidget(*label));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->wordWrap());
  // The flag alone does not prove a second line, so this asks how tall the text is at 90 wide and
  // compares that with one line of its font.
  EXPECT_GT(shown->heightForWidth(90), shown->fontMetrics().height()) << "more than one line in 90 points";
}

// The script must exist before the beeps to count them. They are kept apart from the modal runs,
// whose list stays empty.
TEST(Controls, TheBeepIsHeardByTheAutomationAndSoundsNothing) {
  NSApplication::sharedApplication();
  ModalScript script;
  NSBeep();
  NSBeep();
  EXPECT_EQ(script.beeps(), 2);
  EXPECT_TRUE(script.runs().empty());
}

// The list a pop-up button shows stays in step with its items, whichever way they change.
TEST(Controls, PopUpListShowsItsItemsAndSelectionAfterEveryChange) {
  NSPopUpButton popUp(NSMakeRect(0, 0, 120, 24), false);
  auto* combo = qobject_cast<QComboBox*>(qtbridge::contentWidget(popUp));
  ASSERT_TRUE(combo);
  // Reads the titles from Qt's combo box, not from the pop-up button, so the two sides can be
  // compared.
  auto shown = [&] {
    std::vector<std::string> titles;
    for (int i = 0; i < combo->count(); ++i) titles.push_back(combo->itemText(i).toStdString());
    return titles;
  };
  auto expectInStep = [&](const char* step) {
    // The checks below share their lines among all steps; the trace adds the step's name to a
    // failure.
    SCOPED_TRACE(step);
    EXPECT_EQ(shown(), popUp.itemTitles());
    // Holds for the empty list too, where the combo box's current index is -1.
    EXPECT_EQ(combo->currentIndex(), popUp.indexOfSelectedItem());
  };
  popUp.addItemsWithTitles({"A4", "A5", "Letter"});
  expectInStep("added");
  popUp.selectItemAtIndex(2);
  // "Letter" moves from index 2 to 3; the selection must follow the item, not the number.
  popUp.insertItemWithTitleAtIndex("B5", 0);
  expectInStep("inserted before the selection");
  EXPECT_EQ(popUp.titleOfSelectedItem(), "Letter");
  // The list is B5, A4, A5, Letter; the old A4 is taken out before the new one is added, so the
  // titles stay unique.
  popUp.addItemWithTitle("A4");   // a title given again moves to the end
  expectInStep("moved");
  EXPECT_EQ(popUp.itemTitles(), (std::vector<std::string>{"B5", "A5", "Letter", "A4"}));
  // Takes out "A5", which stands before the selected "Letter", so the index has to drop by one.
  popUp.removeItemAtIndex(1);
  expectInStep("removed");
  // The title is changed on the item itself, past the pop-up button's own methods, and the combo
  // box still has to show it.
  popUp.itemAtIndex(0)->setTitle("B4");
  popUp.selectItemWithTitle("A4");
  expectInStep("renamed, then selected");
  popUp.removeAllItems();
  expectInStep("emptied");
  // A combo box makes the first item added to an empty list current by itself, so the button's
  // selection has to agree with that.
  popUp.addItemWithTitle("Auto");
  expectInStep("refilled");
}
