// The whole application, started offscreen as main starts it, over the simulated scanner: a
// person presses Scan and the straightened page arrives in Edit; a person chooses "Custom scan
// area" over a bed with two photos and the area is drawn around both.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "AppKit/NSApplication.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/RunLoop.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRCropUtilityView.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ApplicationTestSupport.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

// At 300 dpi this is a bed of 8.5 by 11.75 inches.
constexpr int kBedWidth = 2550, kBedHeight = 3525;   // the simulated bed at 300 dpi
// Used both to draw the page and to work out how large the straightened canvas may be, so the two
// stay in step.
constexpr double kSkewDegrees = 3.0;

// Writes through the program's own image buffer, so the file carries the 300 dpi the scan is later
// expected to report. Returns false if the buffer cannot be made or saved.
bool writeImage(const QImage& image, const std::string& path) {
  // Three bytes a pixel, to match the colour flag and the 24 bits passed below. Qt pads each line
  // to a multiple of four bytes, so 2550 pixels take 7652 bytes and not 7650, which is why the
  // line length is passed on its own.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          rgb.constBits(), rgb.bytesPerLine(), rgb.width(), rgb.height(), 300, true, false, 24);
  if (!buffer) return false;
  const bool written = images.saveImageBufferToPath(buffer, path);
  // Released after a failed save as well, since the result is kept in a variable first.
  images.deleteImageBuffer(buffer);
  return written;
}

// A typed letter lying skewed on the bed: a heading and lines of text, turned by the angle.
bool writeSkewedTextPage(const std::string& path, double degrees) {
  QImage bed(kBedWidth, kBedHeight, QImage::Format_RGB888);
  bed.fill(Qt::white);
  QPainter p(&bed);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Moving the origin to the centre, turning, and moving it back turns the page about the middle
  // of the bed; a bare rotation would turn it about the top left corner and push text off the
  // sheet.
  p.translate(kBedWidth / 2.0, kBedHeight / 2.0);
  p.rotate(degrees);
  p.translate(-kBedWidth / 2.0, -kBedHeight / 2.0);
  p.setPen(QColor(20, 20, 24));
  QFont heading("DejaVu Serif", 1);
  // Sized in pixels, so the letters come out equally large whatever resolution Qt assumes for the
  // image.
  heading.setPixelSize(90);
  heading.setBold(true);
  p.setFont(heading);
  p.drawText(QPointF(300, 420), "Minutes of the Pier Committee");
  QFont body("DejaVu Serif", 1);
  body.setPixelSize(48);
  p.setFont(body);
  const char* lines[] = {
      "The committee met on the ninth in the harbour office; all members came.",
      "The new gangway was approved, to be fitted before the summer boats arrive.",
      "Mooring fees stay as they are for the coming year, as agreed last spring.",
      "The lamp at the end of the east arm is to be repaired by the lighthouse men.",
      "A letter from the sailing club asked for a second slipway near the sheds.",
  };
  // Each paragraph takes five lines of 74 pixels and one blank, 444 in all. The sixth starts at
  // 640 + 5 * 444 = 2860 and its last line stands at 3156, inside the bed's 3525.
  double y = 640;
  for (int paragraph = 0; paragraph < 6; ++paragraph) {
    for (const char* line : lines) {
      p.drawText(QPointF(300, y), line);
      y += 74;
    }
    y += 74;
  }
  // The painter has to be finished before the image is read for saving.
  p.end();
  return writeImage(bed, path);
}

// A light bed with two photographs on it, at the given rectangles (pixels, top-left origin).
bool writeBedWithTwoPhotos(const std::string& path, const QRect& first, const QRect& second) {
  QImage bed(kBedWidth, kBedHeight, QImage::Format_RGB888);
  bed.fill(QColor(250, 250, 248));
  QPainter p(&bed);
  // Paints a gradient from top to bottom with an ellipse in the middle. The ellipse reaches a
  // fifth of the width and a quarter of the height from the centre, so it never leaves the
  // photograph's rectangle.
  auto photo = [&](const QRect& r, QColor top, QColor bottom, QColor subject) {
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, top);
    sky.setColorAt(1, bottom);
    p.fillRect(r, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(subject);
    p.drawEllipse(r.center(), r.width() / 5, r.height() / 4);
  };
  photo(first, QColor(40, 90, 170), QColor(220, 160, 90), QColor(250, 220, 140));
  photo(second, QColor(30, 110, 60), QColor(90, 60, 40), QColor(200, 40, 40));
  p.end();
  return writeImage(bed, path);
}

// The angle (degrees) of the text lines in an image, found independently of the program: the
// tilt at which the dark pixels fall into the sharpest rows (projection profile).
double textLineAngle(const KTRImageBuffer* buffer) {
  const KTRImagePixels pixels = KTRImageUtility::sharedImageUtility().getPixelsOfImageData(buffer);
  std::vector<std::pair<double, double>> ink;
  // Every second row and column is enough for the measure and leaves a quarter of the pixels to go
  // through.
  for (uint64_t y = 0; y < pixels.height; y += 2)
    for (uint64_t x = 0; x < pixels.width; x += 2) {
      // Steps by bytesPerRow and the channel count, so the same code reads colour pages and the
      // grey page with its single channel.
      const uint8_t* sample = pixels.data + y * pixels.bytesPerRow + x * uint64_t(pixels.channels);
      // Only the first channel is looked at: the text is drawn with 20 there and the paper is
      // white, so 100 parts them clearly.
      if (sample[0] < 100) ink.emplace_back(double(x), double(y));
    }
  double best = 0, bestScore = -1;
  // Tries 121 tilts from -6 to 6 degrees in steps of a tenth; a steeper skew is outside what this
  // can measure.
  for (int tenth = -60; tenth <= 60; ++tenth) {
    const double radians = tenth / 10.0 * M_PI / 180.0;
    std::vector<double> rows(size_t(pixels.height + pixels.width) * 2 + 8, 0);
    // At positive tilts x * sin can exceed y * cos and make the row negative. Adding the width
    // keeps the index at zero or above, and the doubled array has room for the largest row.
    const double offset = double(pixels.width);
    for (const auto& [x, y] : ink) {
      const double row = y * std::cos(radians) - x * std::sin(radians) + offset;
      rows[size_t(std::max(0.0, row))] += 1;
    }
    // Squaring rewards ink gathered in few rows: 20 points in one row score 400, but split evenly
    // over two rows only 200. The score peaks when the tilt matches the lines.
    double score = 0;
    for (double n : rows) score += n * n;
    // The first of equal scores wins. A page without ink scores 0 at every tilt and so answers -6,
    // which no check here takes for level.
    if (score > bestScore) bestScore = score, best = tenth / 10.0;
  }
  return best;
}

class ScanApplicationTest : public ApplicationTest {};

// What the round holds after the scan, read inside the running application (quitting empties
// the temporary directory).
struct ScannedPage {
  // The start values of the workspace, the resolution and the angle all fail the expectations, so
  // a page that was never looked at cannot pass for a good one.
  long workspace = -1;
  size_t roundSize = 0;
  std::string workingCopy;
  bool workingCopyInTemp = false;
  uint64_t width = 0, height = 0, resolution = 0;
  int channels = 0;
  double angle = 99;
};

// Collects plain values only, so they can be checked after the application has ended. With an
// empty round or an unreadable working copy it returns early and the remaining fields keep their
// start values.
ScannedPage lookAtTheRound(KTRMainInterface& ui) {
  ScannedPage page;
  page.workspace = ui.toolbarTabView->indexOfSelectedTabViewItem();
  const auto cells = KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles();
  page.roundSize = cells.size();
  if (cells.empty()) return page;
  page.workingCopy = cells[0]->tempImagePath();
  const std::string temp = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  // The copy has to lie directly in the temporary directory, not in a folder below it, and has to
  // exist.
  page.workingCopyInTemp = stringByDeletingLastPathComponent(page.workingCopy) == temp &&
                           NSFileManager::fileExistsAtPath(page.workingCopy);
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* copy = images.createImageBufferAtPath(page.workingCopy);
  if (!copy) return page;
  page.width = images.getWidthOfImageData(copy);
  page.height = images.getHeightOfImageData(copy);
  page.resolution = images.getResolutionOfImageBuffer(copy);
  page.channels = images.getChannelsOfImageData(copy);
  page.angle = textLineAngle(copy);
  images.deleteImageBuffer(copy);
  return page;
}

// Shared by the colour and the grey scan; the number of channels is left to each test.
void expectStraightenedPage(const ScannedPage& page) {
  EXPECT_EQ(page.workspace, WorkspaceTabIndexEdit);
  EXPECT_EQ(page.roundSize, 1u);
  EXPECT_TRUE(page.workingCopyInTemp) << page.workingCopy;
  EXPECT_EQ(page.resolution, 300u);
  // The whole bed, on a canvas just large enough to hold it turned straight.
  const double radians = kSkewDegrees * M_PI / 180.0;
  // The bounding box of the bed turned by 3 degrees: 2550 * 0.9986 + 3525 * 0.0523 gives about
  // 2731 wide, and the height comes to about 3654. The page may be at most 4 pixels larger and
  // never smaller than the bed.
  const double width = kBedWidth * std::cos(radians) + kBedHeight * std::sin(radians);
  const double height = kBedWidth * std::sin(radians) + kBedHeight * std::cos(radians);
  EXPECT_GE(page.width, uint64_t(kBedWidth));
  EXPECT_LE(double(page.width), width + 4);
  EXPECT_GE(page.height, uint64_t(kBedHeight));
  EXPECT_LE(double(page.height), height + 4);
  // The tolerance is two steps of the measure, which works in tenths of a degree.
  EXPECT_LE(std::abs(page.angle), 0.2) << "the text lines run level";
}

TEST_F(ScanApplicationTest, TheScanButtonBringsTheStraightenedPageToEdit) {
  const std::string page = root->file("letter.png");
  ASSERT_TRUE(writeSkewedTextPage(page, kSkewDegrees));
  {
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    KTRImageBuffer* drawn = images.createImageBufferAtPath(page);
    ASSERT_TRUE(drawn);
    // Checks the measure on the page as drawn, before any scan. Without this, a measure that
    // always answered 0 would make the straightening look right.
    EXPECT_NEAR(std::abs(textLineAngle(drawn)), kSkewDegrees, 0.2) << "the measure sees the skew it is to judge";
    images.deleteImageBuffer(drawn);
  }
  // The page is laid on the scanner before the application starts, and 0 is the answer for
  // success.
  ASSERT_EQ(simulatedScanner().SetImage(0, page.c_str()), 0);

  ScannedPage scanned;
  std::string screenshot;
  std::vector<ModalScript::Run> runs;
  const int code = runApplication(
      [&](KTRMainInterface& ui) {
        EXPECT_EQ(ui.toolbarTabView->indexOfSelectedTabViewItem(), WorkspaceTabIndexScan);
        click(ui.scanUtilityController->scanButton());
        // Read straight after the click, which returns once the scan is done and the page has been
        // handed to Edit.
        scanned = lookAtTheRound(ui);
      },
      [](KTRMainInterface& ui) {
        auto list = ui.editUtilityController->thumbListView();
        // The screenshot waits for this, so that it shows the page's thumbnail and not a list
        // still being drawn.
        return list && list->numberOfImages() == 1 && list->isDrawingComplete();
      },
      [&](KTRMainInterface& ui) {
        screenshot = saveScreenshot(*ui.window, "scan-page-arrives-in-edit");
        runs = modal.runs();
      });

  EXPECT_EQ(code, 0);
  expectStraightenedPage(scanned);
  EXPECT_EQ(scanned.channels, 3);
  EXPECT_FALSE(screenshot.empty());
  // Fatal, because both entries are read below.
  ASSERT_EQ(runs.size(), 2u) << "the scan's progress panel, and nothing else";
  EXPECT_EQ(runs[0].kind, NSModalKind::Window);
  EXPECT_EQ(runs[1].kind, NSModalKind::ProgressPanel);
  EXPECT_EQ(runs[1].message, "Scanning...");
}

TEST_F(ScanApplicationTest, WithGrayChosenTheWorkingCopyIsGrey) {
  const std::string page = root->file("letter.png");
  ASSERT_TRUE(writeSkewedTextPage(page, kSkewDegrees));
  ASSERT_EQ(simulatedScanner().SetImage(0, page.c_str()), 0);

  ScannedPage scanned;
  const int code = runApplication(
      [&](KTRMainInterface& ui) {
        KTRScanUtilityTabViewController& scan = *ui.scanUtilityController;
        click(scan.scanColorItems()[1]);
        // In a callback a fatal assertion leaves only the callback. No scan is made then, and the
        // page's start values fail the checks that follow.
        ASSERT_EQ(scan.scanColor(), 2u);
        click(scan.scanButton());
        scanned = lookAtTheRound(ui);
      },
      [](KTRMainInterface&) { return true; }, [](KTRMainInterface&) {});

  EXPECT_EQ(code, 0);
  expectStraightenedPage(scanned);
  // Straightening is checked exactly as for colour, so this one channel is the only difference
  // expected of a grey scan.
  EXPECT_EQ(scanned.channels, 1);
}

TEST_F(ScanApplicationTest, APreviewOfTwoPhotosDrawsTheCustomAreaAroundBoth) {
  // The two photos lie apart, one at the upper left and one at the lower right, so neither alone
  // spans the area expected around both.
  const QRect first(300, 400, 800, 600), second(1400, 1800, 800, 1100);
  const std::string bed = root->file("bed.png");
  ASSERT_TRUE(writeBedWithTwoPhotos(bed, first, second));
  ASSERT_EQ(simulatedScanner().SetImage(0, bed.c_str()), 0);

  // Filled in by the last callback while the window still exists, and compared only after the
  // application has ended.
  NSRect area = NSZeroRect, drawn = NSZeroRect;
  NSSize shown = NSZeroSize;
  int32_t chosen = -1;
  std::string screenshot;
  const int code = runApplication(
      [&](KTRMainInterface& ui) { click(ui.scanUtilityController->selectScanAreaButton()); },
      [](KTRMainInterface& ui) { return !ui.scanUtilityController->cropUtilityView()->isLoadingPreview(); },
      [&](KTRMainInterface& ui) {
        KTRScanUtilityTabViewController& scan = *ui.scanUtilityController;
        chosen = scan.scanArea();
        area = scan.scanAreaCustom();
        drawn = scan.cropUtilityView()->getCropRect();
        shown = scan.cropUtilityView()->previewImageSize();
        screenshot = saveScreenshot(*ui.window, "scan-preview-custom-area-around-two-photos");
      });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(chosen, 1) << "the custom area";
  EXPECT_EQ(drawn, area) << "drawn, and the one to drag";
  EXPECT_EQ(shown, NSMakeSize(kBedWidth, kBedHeight)) << "over the scanned preview";
  // The union runs from 300 to 2200 across and from 400 to 2900 down. QRect::right() and bottom()
  // give the last pixel inside, 2199 and 2899, which is why 1 is added below.
  const QRect both = first.united(second);
  EXPECT_LE(NSMinX(area), both.left());
  EXPECT_LE(NSMinY(area), both.top());
  EXPECT_GE(NSMaxX(area), both.right() + 1);
  EXPECT_GE(NSMaxY(area), both.bottom() + 1);
  // The area may reach at most 40 pixels beyond the photos on each side: its left edge lies
  // between 260 and 300 and its right edge between 2200 and 2240, where the 41 is the 40 plus that
  // same 1.
  EXPECT_GE(NSMinX(area), both.left() - 40);
  EXPECT_GE(NSMinY(area), both.top() - 40);
  EXPECT_LE(NSMaxX(area), both.right() + 41);
  EXPECT_LE(NSMaxY(area), both.bottom() + 41);
  EXPECT_FALSE(screenshot.empty());
}

}  // namespace
