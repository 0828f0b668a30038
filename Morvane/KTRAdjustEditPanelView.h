#pragma once
// The Edit workspace's tool panel, as far as the workspace relies on it today: the column of
// the nine tools' drop-downs (closed, without their contents yet), the quarter turns that the
// workspace's rotate items apply at once, the colour mode, the image figures of the selected
// image and the relayout when the panel grows. Every operation is virtual so that tests can
// put a recording panel in its place. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AppKit/NSColor.h"
#include "KTRMorvaneUIKit/KTRDropdownButton.h"
#include "KTRMorvaneUIKit/KTREffectPanelView.h"
#include "KTRMorvaneUtility/KTRImageBufferCache.h"

struct KTRImageBuffer;
class KTRAdjustEditPanelView;

// How the Edit workspace gets its panel (frame given); the program uses
// KTRAdjustEditPanelView::initWithFrame.
using KTRAdjustEditPanelMaker = std::function<std::shared_ptr<KTRAdjustEditPanelView>(NSRect frame)>;

class KTRAdjustEditPanelView : public KTREffectPanelView {
 public:
  // A panel with its tools built.
  static std::shared_ptr<KTRAdjustEditPanelView> initWithFrame(NSRect frame);
  explicit KTRAdjustEditPanelView(NSRect frame);
  ~KTRAdjustEditPanelView() override;

  // The tool buttons the workspace enables and opens; the two tools this panel never builds
  // answer null.
  std::shared_ptr<KTRDropdownButton> oldPhotoRepairButton() const { return oldPhotoRepairButton_; }
  std::shared_ptr<KTRDropdownButton> cropButton() const { return cropButton_; }
  std::shared_ptr<KTRDropdownButton> rotateButton() const { return rotateButton_; }
  std::shared_ptr<KTRDropdownButton> arbitraryButton() const { return arbitraryButton_; }
  std::shared_ptr<KTRDropdownButton> mergeButton() const { return mergeButton_; }
  std::shared_ptr<KTRDropdownButton> antiRedEyeButton() const { return nullptr; }
  std::shared_ptr<KTRDropdownButton> borderButton() const { return nullptr; }

  // A quarter turn right (left) of the selected image, applied at once: every tool but the
  // sender's closes (all without a sender), the rotate effect is offered to the delegate and,
  // when it agrees, made current and applied (the delegate hears effectPanelDidApplyEffect).
  virtual void clickRightRotate(const KTRDropdownButton* sender);
  virtual void clickLeftRotate(const KTRDropdownButton* sender);
  // After the workspace gave the panel a new height: the panel remembers the smallest height
  // it had (one value for the whole run), lays its tools out and gives the old-photo repair
  // content 230 points plus the panel's growth over that smallest height.
  virtual void doRelayout();
  double oldPhotoRepairContentHeight() const { return oldPhotoRepairContentHeight_; }
  // The colour mode of the fill and gamma tools: YES colour, NO grey.
  virtual void setColorMode(bool colour);
  bool isColorMode() const { return colorMode_; }
  // The same flag for the border tool; in grey its colour turns into the grey of the mean of
  // its red, green and blue.
  virtual void setBorderColorMode(bool colour);
  NSColor borderColor() const { return borderColor_; }
  void setBorderColor(const NSColor& color) { borderColor_ = color; }
  // The selected image's thumbnail data for the previews of the old-photo repair modes: a
  // centred square of a copy, at the thumbnail resolution. Null changes nothing; the flag is
  // not read.
  virtual void changeThumbImageAndCloseDropdownButton(const KTRImageBuffer* thumbData, bool close);
  KTRImageBufferRef oldPhotoRepairPreviewSource() const { return previewSource_; }
  // The selected image's figures, kept for the resize tool, whose fields show width, height
  // and resize resolution as decimal text.
  virtual void getWidthOfThumbImageAndHightAndResolutionAndRatioAndResizeResolution(int64_t width, int64_t height,
                                                                                     int64_t resolution,
                                                                                     int64_t ratio,
                                                                                     int64_t resizeResolution);
  int64_t imageWidth() const { return imageWidth_; }
  int64_t imageHeight() const { return imageHeight_; }
  int64_t imageResolution() const { return imageResolution_; }
  int64_t imageRatio() const { return imageRatio_; }
  std::string resizeWidthText() const { return resizeWidthText_; }
  std::string resizeHeightText() const { return resizeHeightText_; }
  std::string resizeResolutionText() const { return resizeResolutionText_; }

  void drawRect(NSRect dirtyRect) override;

 protected:
  // Builds the nine tools (initWithFrame runs it once).
  void setupAdjustView();

 private:
  void rotate(const KTRDropdownButton* sender, int64_t mode);

  std::shared_ptr<KTRDropdownButton> oldPhotoRepairButton_, cropButton_, rotateButton_, arbitraryButton_,
      backgroundButton_, removeDotsButton_, removePunchHoleButton_, mergeButton_, advancedButton_;
  double oldPhotoRepairContentHeight_ = 230;
  bool colorMode_ = false;
  NSColor borderColor_ = NSColor::whiteColor();
  KTRImageBufferRef previewSource_;
  int64_t imageWidth_ = 0, imageHeight_ = 0, imageResolution_ = 0, imageRatio_ = 0;
  std::string resizeWidthText_, resizeHeightText_, resizeResolutionText_;
};
