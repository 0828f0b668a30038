/*
 * Cuts an image to an area given in points, which it first turns into whole pixels at the image's
 * resolution. The pixel rectangle is worked out in one place, and both the cropping and the test
 * for whether a size would change use it, so the two agree. An empty rectangle means no crop, and
 * the caller then gets a plain copy.
 */
#include "KTRMorvaneUtility/KTRCropEffect.h"

#include <algorithm>
#include <cmath>

#include "KTRImageBuffer.h"

KTRCropEffect::KTRCropEffect() : KTRImageEffect(EffectTypeCrop) {}

std::shared_ptr<KTRCropEffect> KTRCropEffect::effect() { return std::make_shared<KTRCropEffect>(); }

KTRPixelRect KTRCropEffect::pixelCropRectForImage(uint64_t width, uint64_t height, uint64_t resolution) const {
  const double scale = double(resolution ? resolution : 72) / 72.0;
  const NSRect& a = cropArea_;
  if (!(a.size.width > 0) || !(a.size.height > 0)) return {};
  // Rounds each edge instead of the width, then keeps it inside the image. At 144 dpi the scale is
  // 2, so x 10.3 with width 5 gives edges 21 and 31. An infinite edge becomes the limit or 0, and
  // NaN becomes 0.
  auto edge = [scale](double points, uint64_t limit) {
    const double pixels = std::round(points * scale);
    if (!std::isfinite(pixels)) return pixels > 0 ? int64_t(limit) : int64_t(0);
    return int64_t(std::clamp(pixels, 0.0, double(limit)));
  };
  const int64_t left = edge(NSMinX(a), width), right = edge(NSMaxX(a), width);
  const int64_t bottom = edge(NSMinY(a), height), top = edge(NSMaxY(a), height);
  if (right <= left || top <= bottom) return {};
  return {left, bottom, right - left, top - bottom};
}

KTRImageEffectRef KTRCropEffect::copyEffect() const { return std::make_shared<KTRCropEffect>(*this); }

KTRImageBuffer* KTRCropEffect::createImageByApplyingEffectToImageData(const KTRImageBuffer* source) const {
  if (!source || source->pixels.empty()) return nullptr;
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  const KTRPixelRect rect =
      pixelCropRectForImage(uint64_t(source->pixels.cols), uint64_t(source->pixels.rows), source->resolution);
  if (rect.width <= 0 || rect.height <= 0) return images.copyImageBuffer(source);
  // The crop reads the source's pixels where they are: only the area is copied.
  auto* cropped = new KTRImageBuffer;
  cropped->pixels = source->pixels;
  cropped->resolution = source->resolution;
  cropped->blackWhite = source->blackWhite;
  if (!images.cropImageDataWithPixelCropRect(cropped, rect)) {
    delete cropped;
    return nullptr;
  }
  return cropped;
}

// False both for an area that covers the whole image and for one that misses it.
bool KTRCropEffect::changesImageOfSize(uint64_t width, uint64_t height, uint64_t resolution) const {
  const KTRPixelRect rect = pixelCropRectForImage(width, height, resolution);
  return rect.width > 0 && rect.height > 0 && (uint64_t(rect.width) < width || uint64_t(rect.height) < height);
}
