#pragma once
// The base of every effect object: one edit of an image, made by a tool panel with its
// parameters and handed to the thumbnail list, which previews, applies and keeps it in the
// image's history. Each effect reports its EffectTypeCode as its type, which the panels and the
// Edit workspace compare. Plain objects, held by shared pointer; one thread at a time.
#include <cstdint>
#include <memory>

// The type of an effect (KTRImageEffect::type).
enum EffectTypeCode : int64_t {
  EffectTypeBlur = 1,
  EffectTypeSharpen = 2,
  EffectTypeCrop = 5,
  EffectTypeRotate = 6,
  EffectTypeArbitrary = 7,
  EffectTypeVignetting = 8,
  EffectTypeAdvanced = 9,
  EffectTypeBackground = 10,
  EffectTypeAutoDescreen = 11,
  EffectTypeAntiRedEye = 12,
  EffectTypeResize = 13,
  EffectTypeCollage = 14,
  EffectTypeForegroundBoldness = 15,
  EffectTypeRemoveDots = 16,
  EffectTypeRemovePunchHole = 17,
  EffectTypeBorder = 19,
  EffectTypeDensity = 20,
  EffectTypeBlackAndWhite = 21,
  EffectTypeLomo = 22,
  EffectTypeNight = 23,
  EffectTypePortrait = 24,
  EffectTypeColorRecovery = 25,
  EffectTypeMerge = 31,
};

class KTRImageEffect {
 public:
  virtual ~KTRImageEffect() = default;
  KTRImageEffect(const KTRImageEffect&) = delete;
  KTRImageEffect& operator=(const KTRImageEffect&) = delete;

  // The EffectTypeCode of this effect.
  int64_t type() const { return type_; }

 protected:
  explicit KTRImageEffect(int64_t type) : type_(type) {}
  void setTypeCode(int64_t type) { type_ = type; }

 private:
  int64_t type_;
};

using KTRImageEffectRef = std::shared_ptr<KTRImageEffect>;
