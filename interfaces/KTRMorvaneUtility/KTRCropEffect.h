#pragma once
// Cutting an image to a rectangle (type 5). The crop area is in points (1/72 inch) with its
// origin at the image's bottom-left corner, y up, and is converted at the image's own
// resolution; the ratio code only tells the one who frames the area how to shape it.
#include <cstdint>
#include <memory>

#include "Foundation/Geometry.h"
#include "KTRMorvaneUtility/KTRImageEffect.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"

// The crop effect's ratio (KTRCropEffect::cropRatio).
enum CropRatioCode : int64_t {
  CropRatioFree = 0,
  CropRatio1x1 = 1,
  CropRatio4x3 = 2,
  CropRatio3x4 = 3,
  CropRatio3x2 = 4,
  CropRatio2x3 = 5,
  CropRatio16x10 = 6,
  CropRatio16x9 = 7,
  CropRatio5x3 = 8,
};

class KTRCropEffect : public KTRImageEffect {
 public:
  KTRCropEffect();
  static std::shared_ptr<KTRCropEffect> effect();

  int64_t cropRatio() const { return cropRatio_; }       // CropRatioCode; 0 at first
  void setCropRatio(int64_t ratio) { cropRatio_ = ratio; }
  NSRect cropArea() const { return cropArea_; }           // points; empty at first (nothing is cut)
  void setCropArea(const NSRect& area) { cropArea_ = area; }

  // The crop area in the pixels of an image of width x height pixels at resolution dpi (72
  // when 0): each edge at its position times resolution / 72, rounded to the nearest pixel,
  // then clamped to the image. Empty (width or height 0) when no pixel of the image is in it.
  KTRPixelRect pixelCropRectForImage(uint64_t width, uint64_t height, uint64_t resolution) const;

  KTRImageEffectRef copyEffect() const override;
  // The pixels inside the area (the image itself, copied, when the area holds all of it or
  // none of it).
  KTRImageBuffer* createImageByApplyingEffectToImageData(const KTRImageBuffer* source) const override;
  // YES when the area holds some but not all of the image.
  bool changesImageOfSize(uint64_t width, uint64_t height, uint64_t resolution) const override;

 private:
  int64_t cropRatio_ = CropRatioFree;
  NSRect cropArea_ = NSZeroRect;
};
