#include "KTRMorvaneUtility/KTRRotateEffect.h"

#include "KTRMorvaneUtility/KTRImageUtility.h"

KTRRotateEffect::KTRRotateEffect() : KTRImageEffect(EffectTypeRotate) {}

std::shared_ptr<KTRRotateEffect> KTRRotateEffect::effect() { return std::make_shared<KTRRotateEffect>(); }

void KTRRotateEffect::appendRotateMode(int64_t mode) { applied_.push_back(mode); }

// Each step acts on what the steps before it made. With the image mirrored first (m) and then
// turned by k: a turn adds to k; a mirror after the turn equals mirroring first and turning the
// other way, so k changes sign and m flips; top to bottom is left to right and a half turn.
KTRRotateEffect::Orientation KTRRotateEffect::orientation() const {
  int64_t k = 0;
  bool m = false;
  for (int64_t step : applied_) {
    switch (step) {
      case RotateModeRight: k += 1; break;
      case RotateModeLeft: k += 3; break;
      case RotateModeHalf: k += 2; break;
      case RotateModeMirrorLeftRight: k = 4 - k; m = !m; break;
      case RotateModeMirrorTopBottom: k = 6 - k; m = !m; break;
      default: break;
    }
    k %= 4;
  }
  return {k, m};
}

KTRImageEffectRef KTRRotateEffect::copyEffect() const { return std::make_shared<KTRRotateEffect>(*this); }

KTRImageBuffer* KTRRotateEffect::createImageByApplyingEffectToImageData(const KTRImageBuffer* source) const {
  const Orientation o = orientation();
  return KTRImageUtility::sharedImageUtility().createRotatedImageFromImageData(source, o.clockwiseQuarterTurns,
                                                                              o.mirrored);
}

bool KTRRotateEffect::changesImageOfSize(uint64_t width, uint64_t height, uint64_t) const {
  return width > 0 && height > 0 && !(orientation() == Orientation{});
}
