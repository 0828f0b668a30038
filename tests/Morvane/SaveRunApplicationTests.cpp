// The whole application, started offscreen as main starts it, over the simulated scanner, and
// driven from outside: a person scans a printed page, loads a picture from a file, presses
// Save in Edit, chooses a format on the Save page and presses "Save & Open save folder"; the
// files are in the folder, the folder opens and the window is back on Scan with the round
// emptied. Once for each of the eight formats, the searchable ones recognised by tesseract;
// then a 48-bit scan that goes straight to Save, and a one-click completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "AppKit/NSApplication.h"
#include "Foundation/FileManager.h"
#include "Foundation/Localization.h"
#include "Foundation/Path.h"
#include "Foundation/RunLoop.h"
#include "Foundation/Task.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRComboBox.h"
#include "KTRMorvaneUIKit/KTRPreferencePanel.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUIKit/KTRThumbListView.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "Morvane/KTRAppDelegate.h"
#include "Morvane/KTREditUtilityViewController.h"
#include "Morvane/KTRSaveUtilityTabViewController.h"
#include "Morvane/KTRScanFileManager.h"
#include "Morvane/KTRToolbarTabViewController.h"
#include "ApplicationTestSupport.h"
#include "ScanWorkspaceTestSupport.h"
#include "ShellTestSupport.h"
#include "support/Screenshot.h"
#include "support/UserInput.h"

namespace {

constexpr const char kPrintedWord[] = "LIGHTHOUSE";
constexpr int kScanDpi = 100;   // enough for the engine to read the page's large print, quickly

std::string localized(const std::string& key) { return NSLocalizedStringFromTable(key, "MorvaneLocalized"); }

// A printed page covering the bed from its top-left corner at kScanDpi: a heading holding the
// word, and a few lines of text.
bool writePrintedPage(const std::string& path) {
  QImage page(int(8.5 * kScanDpi), int(11.75 * kScanDpi), QImage::Format_RGB888);
  page.fill(Qt::white);
  QPainter p(&page);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(QColor(15, 15, 20));
  QFont heading("DejaVu Sans", 1);
  heading.setPixelSize(56);
  heading.setBold(true);
  p.setFont(heading);
  p.drawText(QPointF(70, 140), kPrintedWord);
  QFont body("DejaVu Sans", 1);
  body.setPixelSize(26);
  p.setFont(body);
  double y = 230;
  for (const char* line : {"The keeper lit the lamp at dusk.", "Ships passed the rocks in safety.",
                           "The log was written every night."}) {
    p.drawText(QPointF(70, y), line);
    y += 50;
  }
  p.end();
  const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          rgb.constBits(), rgb.bytesPerLine(), rgb.width(), rgb.height(), kScanDpi, true, false, 24);
  if (!buffer) return false;
  const bool written = images.saveImageBufferToPath(buffer, path);
  images.deleteImageBuffer(buffer);
  return written;
}

// A picture of coloured bands, as a photo file on the user's disk.
bool writePicture(const std::string& path) {
  const int width = 320, height = 200;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &rgb[(size_t(y) * width + x) * 3];
      const int band = y * 4 / height;
      px[0] = uint8_t(50 + band * 50);
      px[1] = uint8_t(200 - band * 40);
      px[2] = uint8_t(80 + x * 150 / width);
    }
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* buffer =
      images.createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
          rgb.data(), width * 3, width, height, 150, true, false, 24);
  if (!buffer) return false;
  NSFileManager::createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
  const bool written = images.saveImageBufferToPath(buffer, path);
  images.deleteImageBuffer(buffer);
  return written;
}

// The text of a PDF as pdftotext reads it ("" when it cannot).
std::string pdfText(const std::string& path) {
  std::string text;
  if (NSTask::runAndWait("pdftotext", {path, "-"}, &text) != 0) return "";
  return text;
}

int pdfPageCount(const std::string& path) {
  std::string info;
  if (NSTask::runAndWait("pdfinfo", {path}, &info) != 0) return -1;
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

struct PixelSize {
  uint64_t width = 0, height = 0;
  int bits = 0;
  bool operator==(const PixelSize&) const = default;
};

PixelSize pixelSizeOf(const std::string& path) {
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* buffer = images.createImageBufferAtPath(path);
  if (!buffer) return {};
  const KTRImagePixels pixels = images.getPixelsOfImageData(buffer);
  const PixelSize size{pixels.width, pixels.height, pixels.bitsPerSample};
  images.deleteImageBuffer(buffer);
  return size;
}

// The first button titled title in the view's tree, or null.
KTRButton* buttonTitled(NSView& view, const std::string& title) {
  for (const auto& sub : view.subviews()) {
    if (auto* button = dynamic_cast<KTRButton*>(sub.get()); button && button->title() == title) return button;
    if (KTRButton* found = buttonTitled(*sub, title)) return found;
  }
  return nullptr;
}

class SaveRunApplicationTest : public ApplicationTest {
 protected:
  void SetUp() override {
    ApplicationTest::SetUp();
    ASSERT_TRUE(KTRMainInterface::installDefaultProfileIfMissing());
    ASSERT_TRUE(KTRMainInterface::installDefaultSettingsIfMissing());
    // A4 at a modest custom resolution.
    ScanWorkspaceTest::setCurrentProfile(
        {{"ScanArea", PropertyList(4)}, {"Resolution", PropertyList(-1)}, {"Resolution_Custom", PropertyList(kScanDpi)}});
    ASSERT_TRUE(writePrintedPage(root->file("Bed/page.png")));
    ASSERT_EQ(simulatedScanner().SetImage(0, root->file("Bed/page.png").c_str()), 0);
    ASSERT_TRUE(writePicture(root->file("Pictures/garden.png")));
    folder = root->file("Saved");
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(folder, true));
    NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
        this, [this](const NSNotification&) { ++ocrHandOffsEnded; }, KTRImageUtilityDidSaveSupportFormatbyOCRApp,
        nullptr);
  }
  void TearDown() override {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    ApplicationTest::TearDown();
  }

  // The steps in the running application, each within 60 s.
  int run(std::vector<Step> steps) { return runSteps(std::move(steps), std::chrono::seconds(60)); }
  static bool backOnScanEmpty(KTRMainInterface& ui) { return shown(ui) == WorkspaceTabIndexScan && roundCount() == 0; }
  static KTRButton* formatRadio(KTRMainInterface& ui, long tag) {
    for (const auto& radio : ui.saveUtilityController->saveFormatItems)
      if (radio->tag() == tag) return radio.get();
    return nullptr;
  }
  // The working copies' pixel sizes of the round's images, in round order.
  static std::vector<PixelSize> roundSizes() {
    std::vector<PixelSize> sizes;
    for (const auto& cell : KTRScanFileManager::sharedScanFileManager()->getThumbCellsForCurrentRoundScannedFiles())
      sizes.push_back(pixelSizeOf(cell->tempImagePath()));
    return sizes;
  }
  std::set<std::string> savedFiles() const {
    const auto names = NSFileManager::contentsOfDirectoryAtPath(folder);
    return {names.begin(), names.end()};
  }
  size_t foldersOpened() const {
    size_t n = 0;
    for (const auto& call : launcher->calls()) n += call.operation == "openFile" && call.arguments == std::vector<std::string>{folder};
    return n;
  }
  // The scan options as the profile gave them, then Scan: the page arrives (in Edit unless the
  // scan goes on by itself).
  Step scanThePage(std::function<bool(KTRMainInterface&)> until) {
    return {"the page scanned",
            [](KTRMainInterface& ui) {
              KTRScanUtilityTabViewController& scan = *ui.scanUtilityController;
              click(scan.getScanAreaBtn(4));
              click(scan.getResolutionBtn(-1));
              EXPECT_EQ(scan.scanResolution_Custom(), kScanDpi);
              click(scan.scanButton());
            },
            std::move(until)};
  }

  std::string folder;
  int ocrHandOffsEnded = 0;
};

TEST_F(SaveRunApplicationTest, EachFormatSavesTheScannedAndTheLoadedImageIntoTheFolder) {
  if (NSTask::findExecutable("tesseract").empty()) GTEST_SKIP() << "the tesseract command is not installed";
  struct Format {
    const char* title;   // the radio's
    long tag;
    bool preferencePanel;   // choosing it opens the preference panel
    bool searchable;
    std::vector<std::string> files;   // added to the folder, in round order
    int pages;                        // of each PDF (0: image files)
  };
  // The name is typed once; each format numbers on from what the folder holds of it.
  const std::vector<Format> formats = {
      {"BMP", 3, false, false, {"Minutes-0001.bmp", "Minutes-0002.bmp"}, 0},
      {"JPEG", 0, true, false, {"Minutes-0001.jpg", "Minutes-0002.jpg"}, 0},
      {"TIFF", 1, false, false, {"Minutes-0001.tiff", "Minutes-0002.tiff"}, 0},
      {"PNG", 2, false, false, {"Minutes-0001.png", "Minutes-0002.png"}, 0},
      {"PDF", 4, true, false, {"Minutes-0001.pdf", "Minutes-0002.pdf"}, 1},
      {"Multi-Page PDF", 6, true, false, {"Minutes-0003.pdf"}, 2},
      {"Searchable PDF", 5, true, true, {"Minutes-0004.pdf", "Minutes-0005.pdf"}, 1},
      {"Searchable Multi-Page PDF", 10, true, true, {"Minutes-0006.pdf"}, 2},
  };
  struct Seen {
    std::vector<PixelSize> round;
    std::set<std::string> before;
    int ocrBefore = 0;
    std::string screenshot;
  };
  std::vector<Seen> seen(formats.size());
  std::vector<Step> steps;
  for (size_t i = 0; i < formats.size(); ++i) {
    const Format& f = formats[i];
    Seen& s = seen[i];
    steps.push_back(scanThePage([](KTRMainInterface& ui) { return editShows(ui, 1); }));
    steps.push_back({std::string("a picture loaded for ") + f.title,
                     [&](KTRMainInterface& ui) {
                       modal.openPanelChoose({root->file("Pictures/garden.png")});
                       click(buttonTitled(*ui.editUtilityController->view(), localized("Load next image")));
                     },
                     [](KTRMainInterface& ui) { return editShows(ui, 2); }});
    steps.push_back({std::string("Save in Edit, then ") + f.title,
                     [&, i](KTRMainInterface& ui) {
                       click(buttonTitled(*ui.editUtilityController->view(), localized("Save")));
                       ASSERT_EQ(shown(ui), WorkspaceTabIndexSave);
                       KTRSaveUtilityTabViewController& save = *ui.saveUtilityController;
                       if (i == 0) {
                         // The first time: the folder, and the name typed by the custom radio.
                         modal.openPanelChoose({folder});
                         click(save.savePathButton);
                         click(save.fileNameItems[0].get());
                         save.fileNameTextfield->selectText();
                         EXPECT_TRUE(save.fileNameTextfield->userTypedText("Minutes"));
                         save.fileNameTextfield->userEndedEditing();
                       }
                       if (f.preferencePanel)
                         modal.windowDuring([] { KTRPreferencePanel::sharedPreferencePanel()->okButton()->performClick(); });
                       click(formatRadio(ui, f.tag));
                       EXPECT_EQ(save.saveFormat, f.tag);
                       EXPECT_EQ(save.fileName, "Minutes");
                       EXPECT_EQ(save.savePath, folder);
                       s.screenshot = saveScreenshot(*ui.window, std::string("save-run-page-") + f.title);
                     },
                     nullptr});
    steps.push_back({std::string("saved as ") + f.title,
                     [&, i](KTRMainInterface& ui) {
                       s.round = roundSizes();
                       s.before = savedFiles();
                       s.ocrBefore = ocrHandOffsEnded;
                       // The save warning, once: its box ticked.
                       if (i == 0) modal.alertButton(0, true);
                       click(ui.saveUtilityController->saveButton);
                     },
                     [&](KTRMainInterface& ui) {
                       return backOnScanEmpty(ui) && (!f.searchable || ocrHandOffsEnded > s.ocrBefore);
                     }});
  }

  const int code = run(steps);

  EXPECT_EQ(code, 0);
  for (size_t i = 0; i < formats.size(); ++i) {
    const Format& f = formats[i];
    const Seen& s = seen[i];
    SCOPED_TRACE(f.title);
    EXPECT_FALSE(s.screenshot.empty());
    ASSERT_EQ(s.round.size(), 2u);
    std::set<std::string> expected = s.before;
    expected.insert(f.files.begin(), f.files.end());
    const std::set<std::string> after = i + 1 < formats.size() ? seen[i + 1].before : savedFiles();
    EXPECT_EQ(after, expected);
    for (size_t n = 0; n < f.files.size(); ++n) {
      const std::string path = folder + "/" + f.files[n];
      if (f.pages == 0) {
        const PixelSize read = pixelSizeOf(path);
        EXPECT_EQ(read.width, s.round[n].width) << f.files[n];
        EXPECT_EQ(read.height, s.round[n].height) << f.files[n];
        continue;
      }
      EXPECT_EQ(pdfPageCount(path), f.pages) << f.files[n];
      // Only the engine's PDFs carry the printed word as text; the first file holds the scan.
      if (n == 0) {
        EXPECT_EQ(pdfText(path).find(kPrintedWord) != std::string::npos, f.searchable) << pdfText(path);
      }
    }
  }
  EXPECT_EQ(foldersOpened(), formats.size());
  EXPECT_EQ(ocrHandOffsEnded, 2);
  EXPECT_EQ(alertMessages(), std::vector<std::string>{localized("IDS_WARN_SAVE_FILE")});
}

// The one-click completion belongs to a scan job: the scanner's button scans with it and the
// round is saved at once, without the save warning.
TEST_F(SaveRunApplicationTest, A48BitScanGoesStraightToSaveAndAOneClickCompletionSavesWithoutTheWarning) {
  ScanWorkspaceTest::writeScanJob(0, "One click",
                                  {{"ApplyOneClickCompletion", PropertyList(true)}, {"SavePath", PropertyList(folder)}});
  std::set<std::string> before48, after48, afterOneClick;
  std::vector<PixelSize> round48;
  std::string screenshot;
  const int code = run({
      {"48 bits chosen",
       [](KTRMainInterface& ui) { ui.scanUtilityController->bitCombobox()->userSelectedItemAtIndex(1); },
       [](KTRMainInterface& ui) { return ui.scanUtilityController->scanBit() == 48; }},
      scanThePage([](KTRMainInterface& ui) { return shown(ui) == WorkspaceTabIndexSave && roundCount() == 1; }),
      {"the folder chosen on the Save page",
       [&](KTRMainInterface& ui) {
         KTRSaveUtilityTabViewController& save = *ui.saveUtilityController;
         EXPECT_EQ(save.saveFormat, 1) << "a 48-bit scan is saved as TIFF";
         modal.openPanelChoose({folder});
         click(save.savePathButton);
         screenshot = saveScreenshot(*ui.window, "save-run-page-48-bit");
       },
       nullptr},
      {"saved after the warning",
       [&](KTRMainInterface& ui) {
         round48 = roundSizes();
         before48 = savedFiles();
         modal.alertButton(0);
         click(ui.saveUtilityController->saveButton);
       },
       backOnScanEmpty},
      {"the scanner polled", [&](KTRMainInterface&) { after48 = savedFiles(); },
       [](KTRMainInterface& ui) {
         auto timer = ui.scanUtilityController->scannerCheckTimer();
         return timer && timer->isValid() && timer->repeats();
       }},
      {"the scanner's button scans with the job and the round is saved",
       [](KTRMainInterface&) { simulatedScanner().PressButton(1); },
       [&](KTRMainInterface& ui) { return backOnScanEmpty(ui) && savedFiles().size() > after48.size(); }},
      {"after the one-click completion", [&](KTRMainInterface&) { afterOneClick = savedFiles(); }, nullptr},
  });

  EXPECT_EQ(code, 0);
  EXPECT_FALSE(screenshot.empty());
  ASSERT_EQ(round48.size(), 1u);
  std::vector<std::string> added48;
  std::set_difference(after48.begin(), after48.end(), before48.begin(), before48.end(), std::back_inserter(added48));
  ASSERT_EQ(added48.size(), 1u);
  EXPECT_TRUE(hasSuffix(added48[0], "-0001.tiff")) << added48[0];
  const PixelSize read = pixelSizeOf(folder + "/" + added48[0]);
  EXPECT_EQ(read, (PixelSize{round48[0].width, round48[0].height, 16})) << "a 16-bit TIFF of the scan";
  std::vector<std::string> addedOneClick;
  std::set_difference(afterOneClick.begin(), afterOneClick.end(), after48.begin(), after48.end(),
                      std::back_inserter(addedOneClick));
  ASSERT_EQ(addedOneClick.size(), 1u);
  EXPECT_EQ(pixelSizeOf(folder + "/" + addedOneClick[0]).bits, 8) << addedOneClick[0];
  EXPECT_EQ(foldersOpened(), 2u);
  EXPECT_EQ(alertMessages(), std::vector<std::string>{localized("IDS_WARN_SAVE_FILE")})
      << "the 48-bit save's warning only";
}

}  // namespace
