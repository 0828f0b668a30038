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
