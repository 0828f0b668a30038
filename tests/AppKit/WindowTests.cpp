// Windows and views keep AppKit coordinates; resize notifications; the title area; screenshots.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <vector>

#include "../../platform/AppKit/QtBridge.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSScreen.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "Foundation/NotificationCenter.h"
#include "support/EventLoop.h"
#include "support/ScreenFrame.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {
// Fills itself with one colour, so the pixels of a screenshot show where each view landed.
class ColorView : public NSView {
 public:
  ColorView(NSRect frame, NSColor color) : NSView(frame), color_(color) {}
  void drawRect(NSRect) override {
    color_.setFill();
    NSRectFill(bounds());
  }

 private:
  NSColor color_;
};

struct CountingDelegate : NSWindowDelegate {
  int resized = 0, moved = 0, titleDoubleClicks = 0;
  void windowDidResize(NSWindow&) override { ++resized; }
  void windowDidMove(NSWindow&) override { ++moved; }
  void doubleClickTitleBar(NSWindow&) override { ++titleDoubleClicks; }
};

// Allows a difference of up to 7 in each colour channel and ignores alpha: against a wanted red of
// 255, 248 passes and 247 does not.
bool near(QRgb pixel, QColor want) {
  QColor c(pixel);
  return std::abs(c.red() - want.red()) < 8 && std::abs(c.green() - want.green()) < 8 &&
         std::abs(c.blue() - want.blue()) < 8;
}
}  // namespace

// AppKit measures y upwards from the parent's bottom edge and Qt downwards from its top, so a Qt y
// is the parent's height minus the AppKit y minus the view's own height. The test checks this for
// a window, a child and a grandchild, then again after the window has grown.
TEST(Coordinates, FramesStayAppKitStyleAndChildAtZeroSitsAtBottom) {
  // Fixes the screen height at 800, which enters the window's Qt position: 800 - 100 - 300 = 400.
  ScopedScreenFrame screen(NSMakeRect(0, 0, 1000, 800), NSMakeRect(0, 40, 1000, 760));
  EXPECT_EQ(NSScreen::mainScreen()->visibleFrame(), NSMakeRect(0, 40, 1000, 760));
  auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 400, 300), NSWindowStyleMaskBorderless);
  auto content = window->contentView();
  auto background = std::make_shared<ColorView>(NSMakeRect(0, 0, 400, 300), NSColor::whiteColor());
  // Added first, so the other views draw over it, and sizable both ways, so it still fills the
  // window after it grows to 350.
  background->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  content->addSubview(background);
  auto bottom = std::make_shared<ColorView>(NSMakeRect(0, 0, 50, 20), NSColor::redColor());
  auto box = std::make_shared<ColorView>(NSMakeRect(200, 100, 100, 100), NSColor::colorWithSRGBRed(0, 0, 1, 1));
  auto inner = std::make_shared<ColorView>(NSMakeRect(10, 0, 30, 10), NSColor::colorWithSRGBRed(0, 1, 0, 1));
  content->addSubview(bottom);
  content->addSubview(box);
  box->addSubview(inner);
  window->makeKeyAndOrderFront();

  EXPECT_EQ(window->frame(), NSMakeRect(100, 100, 400, 300));
  EXPECT_EQ(qtbridge::qtWindow(*window)->geometry(), QRect(100, 800 - 100 - 300, 400, 300));
  // 300 - 0 - 20 = 280 in the content view; the grandchild's y below is taken within its 100-high
  // parent, 100 - 0 - 10 = 90.
  EXPECT_EQ(qtbridge::qtWidget(*bottom)->geometry(), QRect(0, 280, 50, 20));
  EXPECT_EQ(qtbridge::qtWidget(*inner)->geometry(), QRect(10, 90, 30, 10));
  // A null view stands for the window's own coordinates. The origins add up on the way out, (10,
  // 0) in box plus (200, 100) for box, and the next line makes the same conversion from the
  // receiving side.
  EXPECT_EQ(inner->convertPointToView(NSMakePoint(0, 0), nullptr), NSMakePoint(210, 100));
  EXPECT_EQ(content->convertPointFromView(NSMakePoint(0, 0), inner.get()), NSMakePoint(210, 100));

  // Growing the window keeps the bottom-anchored child at the bottom.
  window->setFrame(NSMakeRect(100, 50, 400, 350), true);
  // The content is now 350 high, so the Qt y has to move to 350 - 0 - 20 = 330 for the child to
  // stay at the bottom.
  EXPECT_EQ(qtbridge::qtWidget(*bottom)->geometry(), QRect(0, 330, 50, 20));

  std::string path = saveScreenshot(*window, "appkit-coordinates");
  ASSERT_FALSE(path.empty());
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(near(shot.pixel(5, shot.height() - 5), Qt::red));      // bottom left: the y = 0 child
  EXPECT_TRUE(near(shot.pixel(5, 5), Qt::white));                    // top left: background
  // The grandchild covers x 210 to 240 and y 100 to 110 from the bottom, so this point lies inside
  // it.
  EXPECT_TRUE(near(shot.pixel(215, shot.height() - 105), Qt::green));  // the grandchild at its parent's bottom
}

// The delegate is told of a resize before setFrame returns, and only if the size differs. The pure
// move and the repeated frame add nothing; the last call changes origin and height together and
// counts once, which makes 2.
TEST(Windows, SetFrameSendsResizeOnSizeChangeOnly) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(10, 10, 300, 200));
  CountingDelegate delegate;
  window->setDelegate(&delegate);
  window->setFrame(NSMakeRect(50, 60, 300, 200), true);  // a pure move
  EXPECT_EQ(delegate.resized, 0);
  EXPECT_EQ(delegate.moved, 1);
  window->setFrame(NSMakeRect(50, 60, 320, 200), true);
  EXPECT_EQ(delegate.resized, 1);  // synchronously
  EXPECT_EQ(window->contentView()->frame(), NSMakeRect(0, 0, 320, 200));
  window->setFrame(NSMakeRect(50, 60, 320, 200), true);  // unchanged
  window->setFrame(NSMakeRect(0, 0, 320, 210), true);
  EXPECT_EQ(delegate.resized, 2);
  // The delegate is declared after the window and so is destroyed before it; the window must not
  // be left pointing at it.
  window->setDelegate(nullptr);
}

// The child covers the whole window, so the double click gets to the delegate only because the
// child passes it on.
TEST(Windows, DoubleClickInTitleAreaReachesDelegate) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 200), NSWindowStyleMaskBorderless);
  CountingDelegate delegate;
  window->setDelegate(&delegate);
  auto child = std::make_shared<NSView>(NSMakeRect(0, 0, 300, 200));  // a plain view passes clicks on
  window->contentView()->addSubview(child);
  window->makeKeyAndOrderFront();
  EXPECT_EQ(window->titleAreaHeight(), 37);
  doubleClickTitleArea(*window);
  EXPECT_EQ(delegate.titleDoubleClicks, 1);
  // Here y counts up from the bottom, so 20 is 180 points below the top of the view, outside the
  // 37 of the title area.
  mouseDoubleClick(*child, NSMakePoint(150, 20));  // far below the title area
  EXPECT_EQ(delegate.titleDoubleClicks, 1);
  window->setDelegate(nullptr);
}

// What the hiding closes can tell itself apart from a close by the user.
TEST(Windows, TheApplicationIsHidingWhileItsWillHideClosesAWindow) {
  // Closes the window from inside hide(), so the observer below sees that close while the hiding
  // is going on.
  struct ClosingDelegate : NSApplicationDelegate {
    std::shared_ptr<NSWindow> window;
    void applicationWillHide() override { window->close(); }
  } delegate;
  auto& app = NSApplication::sharedApplication();
  delegate.window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
  delegate.window->makeKeyAndOrderFront();
  std::vector<bool> hidingAtClose;
  // Naming the window as the object limits the observer to closes of this one; the vector's
  // address is the identity that removeObserver uses.
  NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
      &hidingAtClose, [&](const NSNotification&) { hidingAtClose.push_back(app.isHiding()); },
      NSWindowWillCloseNotification, delegate.window.get());
  app.setDelegate(&delegate);
  EXPECT_FALSE(app.isHiding());
  app.hide();
  // isHiding() holds just for the length of the hide() call, while isHidden() stays true after it.
  EXPECT_FALSE(app.isHiding());
  EXPECT_TRUE(app.isHidden());
  app.unhide();
  app.setDelegate(nullptr);
  // The same window closed again with no hiding under way: the observer now records false, the
  // second entry expected below.
  delegate.window->makeKeyAndOrderFront();
  delegate.window->close();
  EXPECT_EQ(hidingAtClose, (std::vector<bool>{true, false}));
  NSNotificationCenter::defaultCenter().removeObserver(&hidingAtClose);
}

TEST(Windows, CloseHidesAndKeepsTheWindow) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  window->miniaturize();
  EXPECT_FALSE(window->isVisible());
  window->deminiaturize();
  EXPECT_TRUE(window->isVisible());
  window->close();
  EXPECT_FALSE(window->isVisible());
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(window->isVisible());
}

// Blocks wait until the window has been drawn and then run from the event loop. The test takes a
// window through its stages: not yet shown, first shown, already drawn, shown again, and destroyed
// before its first drawing.
TEST(Windows, WorkAfterTheFirstDisplayRunsOnceTheWindowHasBeenDrawn) {
  struct CountingView : NSView {
    using NSView::NSView;
    int draws = 0;
    void drawRect(NSRect) override { ++draws; }
  };
  auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 200, 120));
  auto view = std::make_shared<CountingView>(NSMakeRect(10, 10, 50, 50));
  window->contentView()->addSubview(view);
  std::vector<int> drawsSeen;  // the view's draws when each block ran
  // Two blocks are queued to show that a later one does not replace an earlier one. Each notes the
  // draw count at the moment it runs, so a value of at least 1 proves that the drawing came first.
  window->performAfterFirstDisplay([&] { drawsSeen.push_back(view->draws); });
  window->performAfterFirstDisplay([&] { drawsSeen.push_back(view->draws); });
  pumpEvents();
  EXPECT_TRUE(drawsSeen.empty()) << "a window not yet on screen has not been drawn";

  window->makeKeyAndOrderFront();
  ASSERT_TRUE(pumpUntil([&] { return drawsSeen.size() == 2; }));
  EXPECT_GE(drawsSeen[0], 1);
  EXPECT_GE(drawsSeen[1], 1);

  // Once drawn, a block runs soon; and each block runs once, even when the window shows again.
  window->performAfterFirstDisplay([&] { drawsSeen.push_back(-1); });
  EXPECT_EQ(drawsSeen.size(), 2u) << "from the event loop, not at once";
  ASSERT_TRUE(pumpUntil([&] { return drawsSeen.size() == 3; }));
  // Hiding and showing would run the blocks a second time if the window kept them; the count has
  // to stay at 3.
  window->orderOut();
  window->makeKeyAndOrderFront();
  pumpEvents();
  EXPECT_EQ(drawsSeen.size(), 3u);

  // A block of a window gone with it never runs.
  auto other = std::make_shared<NSWindow>(NSMakeRect(0, 0, 80, 80));
  bool ran = false;
  other->performAfterFirstDisplay([&] { ran = true; });
  other->makeKeyAndOrderFront();
  // Drops the test's reference before any events are pumped. With a pump in between, the window
  // could be drawn and the block could rightly run.
  other.reset();
  pumpEvents();
  EXPECT_FALSE(ran);
}
