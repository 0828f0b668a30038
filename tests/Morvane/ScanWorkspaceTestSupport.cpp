/*
 * Builds what the scan tests run on: picture files, settings, profiles, job files, and a woken
 * workspace over a simulated driver. The base fixture creates the temporary root, then the default
 * files in it; the helpers that change those files read, modify and write them back, keeping no
 * copy in memory. The run fixture adds state that outlives a single test (the driver, the clock,
 * the round of scanned files, the scanning flag), so its tear-down puts that back before the base
 * one destroys the workspace. Pictures pass through the shared image utility as buffers that are
 * created from raw pixels, used, and deleted here.
 */
#include "ScanWorkspaceTestSupport.h"

#include <algorithm>
#include <vector>

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "AppKit/NSApplication.h"
#include "Foundation/Bundle.h"
#include "Foundation/Date.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRTabViewItem.h"
#include "KTRMorvaneUtility/writeLog.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Morvane/KTRScanFileManager.h"
#include "Foundation/Localization.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/KTRMainInterface.h"
#include "Morvane/KTRScanJobDirectory.h"

void writePhoto(const std::string& path, int seed) {
  const int width = 600, height = 400;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      // Each band is 80 rows high, and the seed moves the colours along, so seeds five apart give
      // the same picture. With seed 1, row 170 gives 170 * 5 / 400 = 2, plus 1 = band 3; at x =
      // 200 the pixel is then (175, 110, 140). Seeds of zero or more keep the band within 0 to 4,
      // where every channel fits in a byte.
      const int band = (y * 5 / height + seed) % 5;
      p[0] = uint8_t(40 + band * 45);
      p[1] = uint8_t(std::min(255, 180 - band * 30 + x / 10));
      p[2] = uint8_t(90 + (x * 150) / width);
    }
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          rgb.data(), width * 3, width, height, 150, true, false, 24);
  ASSERT_TRUE(buffer);
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true));
  ASSERT_TRUE(images.saveImageBufferToPath(buffer, path)) << path;
  images.deleteImageBuffer(buffer);
}

bool writeDrawnPreviewPage(const std::string& path) {
  const int width = 2550, height = 3525;
  QImage bed(width, height, QImage::Format_RGB888);
  bed.fill(QColor(246, 246, 244));
  QPainter p(&bed);
  p.setRenderHint(QPainter::Antialiasing);
  // The sheet, with the faint shadow the lid leaves along its edges.
  const QRectF sheet(90, 80, 2280, 3100);
  // The shadow goes down first, so the white sheet covers all of it but a strip 10 pixels wide on
  // the right and 12 high at the bottom.
  p.fillRect(sheet.translated(10, 12), QColor(222, 222, 220));
  p.fillRect(sheet, Qt::white);

  QFont heading("DejaVu Serif", 1);
  // The pixel size replaces the point size given to the constructor, so the text has the same
  // height whatever resolution the paint device reports.
  heading.setPixelSize(110);
  heading.setBold(true);
  p.setFont(heading);
  p.setPen(QColor(28, 32, 40));
  p.drawText(QPointF(sheet.left() + 200, sheet.top() + 330), "Harbour Survey, Spring");
  p.fillRect(QRectF(sheet.left() + 200, sheet.top() + 390, 1880, 8), QColor(40, 90, 160));

  QFont body("DejaVu Serif", 1);
  body.setPixelSize(46);
  p.setFont(body);
  const char* lines[] = {
      "The tide gauges on the north pier were read every morning for six weeks.",
      "Readings agree with last year's within a few centimetres, except after the",
      "storm of the ninth, when the inner basin stood higher for two full days.",
      "",
      "The boat sheds need new gutters before the autumn rains; the slipway is",
      "sound. Moorings three to eleven were lifted, cleaned and laid again.",
  };
  // This is the baseline of the first line. The six entries, the empty one included, each move it
  // 78 down, so y goes from 640 to 1108 and the table starts at 1168.
  double y = sheet.top() + 560;
  for (const char* line : lines) {
    p.drawText(QPointF(sheet.left() + 200, y), line);
    y += 78;
  }

  // A small table of readings.
  y += 60;
  // Four columns of 470 make 1880, the width of the rule under the heading and of the photograph,
  // so all three share their left and right edges.
  const double left = sheet.left() + 200, column = 470;
  p.setPen(QPen(QColor(120, 126, 134), 3));
  for (int row = 0; row <= 4; ++row) p.drawLine(QPointF(left, y + row * 80), QPointF(left + 4 * column, y + row * 80));
  const char* cells[4][4] = {{"Week", "Low (m)", "High (m)", "Wind"},
                             {"1", "0.42", "3.91", "SW 3"},
                             {"2", "0.38", "4.02", "W 4"},
                             {"3", "0.45", "4.37", "NW 6"}};
  p.setPen(QColor(28, 32, 40));
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) p.drawText(QPointF(left + c * column + 12, y + row * 80 + 58), cells[row][c]);

  // A photograph of the basin at dusk.
  const QRectF photo(sheet.left() + 200, y + 440, 1880, 1150);
  QLinearGradient sky(photo.topLeft(), photo.bottomLeft());
  sky.setColorAt(0, QColor(44, 78, 140));
  sky.setColorAt(0.55, QColor(236, 164, 96));
  sky.setColorAt(1, QColor(60, 70, 96));
  p.fillRect(photo, sky);
  // Without this the sun and the hills would be outlined in the pen left over from the table's
  // text.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 226, 150));
  p.drawEllipse(QPointF(photo.left() + 1320, photo.top() + 560), 120, 120);
  QPainterPath hills;
  hills.moveTo(photo.left(), photo.top() + 760);
  hills.cubicTo(photo.left() + 500, photo.top() + 560, photo.left() + 900, photo.top() + 860, photo.right(),
                photo.top() + 700);
  // The curve is only the skyline; going on through the two bottom corners closes it into an area
  // that can be filled.
  hills.lineTo(photo.bottomRight());
  hills.lineTo(photo.bottomLeft());
  hills.closeSubpath();
  p.setBrush(QColor(38, 70, 60));
  p.drawPath(hills);
  // Painted last, this covers the foot of the hills: 900 + 250 reaches exactly the photograph's
  // bottom edge.
  p.fillRect(QRectF(photo.left(), photo.top() + 900, photo.width(), 250), QColor(40, 58, 92));
  // Painting has to be finished before the image's pixels are read below.
  p.end();

  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  // The image's own line length is passed because QImage pads each line to a multiple of four
  // bytes: 2550 * 3 = 7650 becomes 7652. Using width * 3 would shift every line a little further
  // and slant the picture.
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          bed.constBits(), bed.bytesPerLine(), width, height, 300, true, false, 24);
  if (!buffer) return false;
  const bool written = images.saveImageBufferToPath(buffer, path);
  images.deleteImageBuffer(buffer);
  return written;
}

SimScannerControl& simulatedScanner() {
  static SimScannerControl sim;
  // Kept for the life of the process, as the functions resolved into sim belong to this bundle.
  // Once it is set, later calls skip the loading and return the same sim, along with any state a
  // test left in the driver.
  static std::shared_ptr<NSBundle> bundle;
  if (!bundle) {
    bundle = NSBundle::bundleWithPath(NSBundle::mainBundle().bundlePath() + "/lib/quillory/SimScanner.bundle");
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(bundle && bundle->load()) << "the simulated driver";
    if (bundle) EXPECT_TRUE(sim.resolve([](const char* name) { return bundle->functionPointerForName(name); }));
  }
  return sim;
}

void ScanWorkspaceTest::SetUp() {
  NSApplication::sharedApplication();
  // The root must exist before the two installs, which put their files under it. It is released
  // with the fixture object, after TearDown, so it is still there while the workspace is being
  // destroyed.
  root = std::make_unique<TempRoot>();
  ASSERT_TRUE(KTRMainInterface::installDefaultSettingsIfMissing());
  ASSERT_TRUE(KTRMainInterface::installDefaultProfileIfMissing());
}

void ScanWorkspaceTest::TearDown() {
  destroy();
  Localization::resetForTesting();
  KTRImageUtility::sharedImageUtility().setColorProfileDirectoryForTesting("");
}

KTRScanUtilityTabViewController& ScanWorkspaceTest::wake(NSSize size) {
  // A test may wake a workspace more than once; the earlier one goes first, so references returned
  // by earlier calls are no longer valid.
  destroy();
  window = std::make_shared<NSWindow>(NSMakeRect(0, 0, size.width, size.height), NSWindowStyleMaskBorderless);
  controller = std::make_unique<KTRScanUtilityTabViewController>(NSMakeRect(0, 0, size.width, size.height));
  window->contentView()->addSubview(controller->view());
  KTRMainInterface::connectScanWorkspace(*controller, window, nullptr);
  // Comes last, so the workspace wakes with its view already in the window and its connections
  // made.
  controller->awakeFromNib();
  return *controller;
}

void ScanWorkspaceTest::destroy() {
  // The controller goes before the window that holds its view. Resetting empty pointers does
  // nothing, so this may run when nothing was woken or twice in a row.
  controller.reset();
  window.reset();
}

PropertyList ScanWorkspaceTest::settings() {
  return PropertyList::dictionaryWithContentsOfFile(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist())
      .value_or(PropertyList::dictionary());
}

PropertyList ScanWorkspaceTest::profile() {
  return PropertyList::dictionaryWithContentsOfFile(KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist())
      .value_or(PropertyList::dictionary());
}

void ScanWorkspaceTest::setSetting(const PropertyList::KeyPath& path, const PropertyList& value) {
  PropertyList s = settings();
  // A failed ASSERT here leaves only this helper; the calling test is marked as failed but goes
  // on.
  ASSERT_TRUE(s.setValueForKeyPath(value, path));
  ASSERT_TRUE(
      PropertyList::writeFileAtomically(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist(), s));
}

void ScanWorkspaceTest::setCurrentProfile(const std::vector<std::pair<std::string, PropertyList>>& keys) {
  PropertyList p = profile();
  const PropertyList* defaults = p.valueForKeyPath({"ScanUtility", "Default"});
  ASSERT_TRUE(defaults);
  // Starting from a copy of the defaults, not from the current values, means nothing carries over:
  // after a call that changes one key and a second that changes another, only the second key
  // differs from the defaults.
  PropertyList current = *defaults;
  for (const auto& [key, value] : keys) current.setObjectForKey(value, key);
  ASSERT_TRUE(p.setValueForKeyPath(current, {"ScanUtility", "Current"}));
  ASSERT_TRUE(PropertyList::writeFileAtomically(KTRMorvaneCommonUtility::sharedCommonUtility().getProfilePlist(), p));
}

void ScanRunTest::SetUp() {
  ScanWorkspaceTest::SetUp();
  setSaveLogImageEnabled(false);
  Clock::setNow(kNinthOfMarch);
  simulatedScanner().Reset();
}

void ScanRunTest::TearDown() {
  // The driver, the round, the scanning flag and the clock are shared by the whole process, so
  // whatever is not put back here would be seen by the next test.
  simulatedScanner().Reset();
  KTRScanFileManager::sharedScanFileManager()->cleanupCurrentRoundScannedFilesInfo();
  gIsScanning = false;
  Clock::useSystemClock();
  ScanWorkspaceTest::TearDown();
}

KTRScanUtilityTabViewController& ScanRunTest::wakeShowing(long shown) {
  KTRScanUtilityTabViewController& scan = wake();
  tabs = KTRTabView::initWithFrame(NSMakeRect(0, 0, 300, 200));
  // Three items with empty views make 0 to 2 the valid values of shown. The fixture keeps the tab
  // view in tabs, so a test can check afterwards which item is selected.
  for (int i = 0; i < 3; ++i) {
    auto item = KTRTabViewItem::initWithItemType(0);
    item->setView(std::make_shared<NSView>(NSMakeRect(0, 0, 300, 200)));
    tabs->addTabViewItem(item);
  }
  tabs->selectTabViewItemAtIndex(shown);
  scan.mainTabView = tabs;
  return scan;
}

void ScanRunTest::chooseSmallScan(KTRScanUtilityTabViewController& scan) {
  scan.getScanAreaBtn(4)->performClick();
  // The button for -1 is clicked first, and the custom value of 50 is set after it.
  scan.getResolutionBtn(-1)->performClick();
  scan.setScanResolution_Custom(50);
}

void ScanRunTest::addImagesToRound(int count) {
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  for (int i = 0; i < count; ++i) {
    // One byte a pixel and 64 a line, without padding, all of the same grey. File names start
    // again at in-0.tif on each call.
    std::vector<uint8_t> grey(64 * 48, 200);
    KTRImageBuffer* buffer =
        images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            grey.data(), 64, 64, 48, 100, false, false, 8);
    const NSURL url = NSURL::fileURLWithPath(KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory() +
                                             "/in-" + std::to_string(i) + ".tif");
    EXPECT_TRUE(KTRScanFileManager::sharedScanFileManager()->addCurrentRoundScannedFileAtURL_EXTWithImageBuffer(url, buffer));
    // The buffer is still this function's to delete after it has been added to the round.
    images.deleteImageBuffer(buffer);
  }
}

int64_t ScanRunTest::roundCount() { return KTRScanFileManager::sharedScanFileManager()->numberOfCUrrentRoundScannedFile(); }

std::shared_ptr<KTRProgressPanelLite> ScanRunTest::runningPanel() {
  // The cast also gives null when the modal window is of another kind, not only when there is
  // none.
  return std::dynamic_pointer_cast<KTRProgressPanelLite>(NSApplication::sharedApplication().modalWindow());
}

std::vector<std::string> ScanRunTest::alertMessages() const {
  std::vector<std::string> messages;
  for (const ModalScript::Run& run : modal.runsOf(NSModalKind::Alert)) messages.push_back(run.message);
  return messages;
}

std::string ScanWorkspaceTest::writeScanJob(long number, const std::string& name,
                                            const std::vector<std::pair<std::string, PropertyList>>& keys,
                                            const std::string& folder) {
  PropertyList job = profile();
  const PropertyList* defaults = job.valueForKeyPath({"ScanUtility", "Default"});
  // With no defaults the job starts from an empty dictionary, where setCurrentProfile would fail.
  // Only the copy in job is changed; the profile's own file stays as it was.
  PropertyList current = defaults ? *defaults : PropertyList::dictionary();
  for (const auto& [key, value] : keys) current.setObjectForKey(value, key);
  job.setValueForKeyPath(current, {"ScanUtility", "Current"});
  job.setObjectForKey(name, "Name");
  const KTRScanJobDirectory jobs(folder.empty() ? KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneProfileDirectory()
                                                : folder);
  EXPECT_TRUE(jobs.writeJob(number, job));
  return jobs.pathForNumber(number);
}
