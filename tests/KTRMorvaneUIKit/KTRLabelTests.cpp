// Labels size themselves to their text, line by line.
#include <gtest/gtest.h>

#include "AppKit/NSApplication.h"
#include "AppKit/NSFont.h"
#include "KTRMorvaneUIKit/KTRLabel.h"

namespace {

// Fits a one-line label and a two-line label that begins with the same line in the same font, then
// compares their sizes.
TEST(KTRLabel, SizeToFitTakesTheWidestLineAndEveryLine) {
  NSApplication::sharedApplication();
  auto one = KTRLabel::initWithFrame(NSMakeRect(30, 59, 340, 52));
  one->setFont(NSFont::systemFontOfSize(18));
  one->setStringValue("*Continuous scan and One-click Completion");
  one->sizeToFit();
  auto two = KTRLabel::initWithFrame(NSMakeRect(30, 59, 340, 52));
  two->setFont(NSFont::systemFontOfSize(18));
  two->setStringValue("*Continuous scan and One-click Completion\n  can only be enabled by one.");
  two->sizeToFit();
  EXPECT_EQ(two->frame().origin, NSMakePoint(30, 59));
  EXPECT_EQ(two->frame().size.width, one->frame().size.width) << "the first line is the wider one";
  const double line = one->frame().size.height - 2;
  // The 2 is a margin counted once for the label, not once for each line: a one-line height of 24
  // would give 22 a line and 46 for two.
  EXPECT_NEAR(two->frame().size.height, 2 * line + 2, 1);
}

}  // namespace
