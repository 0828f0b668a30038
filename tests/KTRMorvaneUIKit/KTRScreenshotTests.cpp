// What a person sees: the title-bar sprite buttons in their looks, on the window background.
#include <gtest/gtest.h>

#include <QImage>

#include "AppKit/NSImage.h"
#include "AppKit/NSWindow.h"
#include "KTRMorvaneUIKit/KTR9CellsImageView.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRTabView.h"
#include "support/EventLoop.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

TEST(KTRScreenshot, SpriteButtonInItsEnableHoverAndAlternateLooks) {
  auto sheet = NSImage::imageNamed("WindowsFrameBtns");
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->size(), NSMakeSize(144, 140));
  auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 360, 140), NSWindowStyleMaskBorderless);
  auto content = window->contentView();
  auto background = KTR9CellsImageView::initWithFrame(content->bounds());
  background->setImage(NSImage::imageNamed("AP_bg"));
  content->addSubview(background);

  // In the title band: the close and the maximise button, each in its three looks.
  std::vector<std::shared_ptr<KTRButton>> buttons;
  for (int row = 0; row < 2; ++row) {
    double column = row == 0 ? 108 : 36;
    for (int look = 0; look < 3; ++look) {
      auto b = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(20 + row * 170 + look * 50, 140 - 37, 36, 35),
                                                      KTRButtonStyleFlat);
      b->setButtonType(NSButtonTypeMomentaryPushIn);
      b->setImagePosition(NSImageOnly);
      b->setImage(sheet);
      b->setEnableImageRect(NSMakeRect(column, 105, 36, 35));
      b->setAlternateImageRect(NSMakeRect(column, 70, 36, 35));
      b->setHoverImageRect(NSMakeRect(column, 0, 36, 35));
      content->addSubview(b);
      buttons.push_back(b);
    }
  }
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
  for (int row = 0; row < 2; ++row) {
    mouseEnter(*buttons[row * 3 + 1]);                          // hover, through the pointer
    buttons[row * 3 + 2]->setState(NSControlStateValueOn);      // alternate
  }
  EXPECT_TRUE(buttons[1]->isHover());
  EXPECT_EQ(buttons[1]->currentImageRect(), NSMakeRect(108, 0, 36, 35));
  EXPECT_EQ(buttons[2]->currentImageRect(), NSMakeRect(108, 70, 36, 35));

  std::string path = saveScreenshot(*window, "KTRButton_looks");
  ASSERT_FALSE(path.empty());
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull());
  // The hovered close button shows its red plate; the plain one shows the dark title band.
  auto red = [&](const std::shared_ptr<KTRButton>& b) {
    NSRect f = b->frame();
    QColor c = shot.pixelColor(static_cast<int>(f.origin.x + 8), static_cast<int>(140 - NSMaxY(f) + 17));
    return c.red() > 150 && c.green() < 110;
  };
  EXPECT_FALSE(red(buttons[0]));
  EXPECT_TRUE(red(buttons[1]));
  EXPECT_TRUE(red(buttons[2]));
  window->close();
}

}  // namespace

namespace {

// The workspace tab bar's sprite with its items shown (the application hides them): a click
// on an enabled item selects it through the delegate, a click on a disabled one does nothing.
TEST(KTRScreenshot, TabBarItemsFromTheHeaderSpriteAndTheirClicks) {
  struct Counter : KTRTabViewDelegate {
    int did = 0;
    void KTRTabViewDidSelectTabViewItem(KTRTabView&, KTRTabViewItem&) override { ++did; }
  } counter;
  auto sheet = NSImage::imageNamed("HeaderNaviBtns");
  ASSERT_TRUE(sheet);
  auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 240, 120), NSWindowStyleMaskBorderless);
  auto content = window->contentView();
  auto background = KTR9CellsImageView::initWithFrame(content->bounds());
  background->setImage(NSImage::imageNamed("AP_bg"));
  content->addSubview(background);
  auto tab = KTRTabView::initWithFrame(content->bounds());
  tab->setTabViewHeight(56);
  tab->setType(0);
  tab->setDelegate(&counter);
  struct Look { const char* title; double x, y, w, h; bool enabled; };
  for (const Look& l : {Look{"Scan", 2, 250, 46, 24, true}, Look{"Edit", 109, 251, 32, 23, true},
                        Look{"Save", 109, 251, 32, 23, false}}) {
    auto item = KTRTabViewItem::initWithItemType(0);
    item->setTitle(l.title);
    item->setImage(sheet);
    item->setEnableImageRect(NSMakeRect(l.x, l.y, l.w, l.h));
    item->setDisableImageRect(NSMakeRect(l.x, l.y - 144, l.w, l.h));
    item->setAlternateImageRect(NSMakeRect(l.x, l.y - 72, l.w, l.h));
    item->setHoverImageRect(NSMakeRect(l.x, l.y - 216, l.w, l.h));
    item->setView(std::make_shared<NSView>(NSMakeRect(0, 0, 240, 65)));
    item->setViewToTabSpace(-1);
    item->setEnabled(l.enabled);
    tab->addTabViewItem(item);
  }
  tab->setItemWidth(50);
  tab->setItemHeight(56);
  tab->setHorizontalSpace(24);
  content->addSubview(tab);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
  ASSERT_TRUE(tab->selectFirstTabViewItem());

  auto centre = [&](long index) {
    NSRect r = tab->tabButtonRect(tab->tabViewItemAtIndex(index).get());
    return NSMakePoint(NSMidX(r), NSMidY(r));
  };
  mouseClick(*tab, centre(2));  // disabled: nothing
  EXPECT_EQ(tab->indexOfSelectedTabViewItem(), 0);
  mouseClick(*tab, centre(1));
  EXPECT_EQ(tab->indexOfSelectedTabViewItem(), 1);
  EXPECT_EQ(counter.did, 2);
  mouseMove(*tab, centre(0));  // the Scan item in its hover look
  EXPECT_FALSE(saveScreenshot(*window, "KTRTabView_items").empty());
  window->close();
}

// A real click through the window system toggles a check box and sends its action once.
TEST(KTRScreenshot, MouseClickOnCheckBoxTogglesItAndSendsTheAction) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 300, 60), NSWindowStyleMaskBorderless);
  auto box = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(20, 20, 0, 0), KTRButtonStyleCheckBox);
  box->setTitle("Do not show the message again.");
  box->sizeToFit();
  int actions = 0;
  box->setAction([&](NSControl&) { ++actions; });
  window->contentView()->addSubview(box);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
  mouseClick(*box, NSMakePoint(7, box->frame().size.height / 2));
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(box->state(), NSControlStateValueOn);
  EXPECT_FALSE(saveScreenshot(*window, "KTRButton_checkbox").empty());
  window->close();
}

// A style-2 sprite button writes its title over its sprite (image position "image only"):
// the Save page's Back, white on its blue plate, and no text once the title is gone.
TEST(KTRScreenshot, ImageButtonWritesItsTitleOverItsSprite) {
  auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 120, 50), NSWindowStyleMaskBorderless);
  auto back = KTRButton::initWithFrameKtrButtonStyle(NSMakeRect(20, 9, 81, 32), KTRButtonStyleImage);
  back->setButtonType(NSButtonTypeMomentaryPushIn);
  back->setImagePosition(NSImageOnly);
  back->setImage(NSImage::imageNamed("backicoEx"));
  back->setEnableImageRect(NSMakeRect(0, 96, 81, 32));
  back->setTitle("Back");
  back->setFont(NSFont::systemFontOfSize(18));
  back->setTitleColor(NSColor::whiteColor());
  window->contentView()->addSubview(back);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
  auto whitePixels = [&](const std::string& name) {
    QImage shot(QString::fromStdString(saveScreenshot(*window, name)));
    int white = 0;  // inside the plate, clear of its point and corners
    for (int y = 14; y < 36; ++y)
      for (int x = 34; x < 94; ++x)
        if (shot.pixelColor(x, y).lightness() > 230) ++white;
    return white;
  };
  EXPECT_GT(whitePixels("KTRButton_image_title"), 40);
  back->setTitle("");
  EXPECT_EQ(whitePixels("KTRButton_image_untitled"), 0);
  window->close();
}

}  // namespace
