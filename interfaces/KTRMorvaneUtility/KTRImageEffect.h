#pragma once
// The base of every effect object: one edit of an image, made by a tool panel with its
// parameters and handed to the thumbnail list, which previews, applies and keeps it in the
// image's history. Each effect reports its EffectTypeCode as its type, which the panels and the
// Edit workspace compare. Plain objects, held by shared pointer; one thread at a time (a copy
// made with copyEffect can be used on another thread meanwhile).
//
// Every class renders its edit on image buffers (KTRMorvaneUtility/KTRImageUtility.h). A fresh
// effect, made with no parameter set, changes nothing.
#include <cstdint>
#include <memory>

struct KTRImageBuffer;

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

class KTRImageEffect;
using KTRImageEffectRef = std::shared_ptr<KTRImageEffect>;

class KTRImageEffect {
 public:
  virtual ~KTRImageEffect() = default;
  KTRImageEffect& operator=(const KTRImageEffect&) = delete;

  // The EffectTypeCode of this effect.
  int64_t type() const { return type_; }

  // A new effect of the same class and type with the same parameters.
  virtual KTRImageEffectRef copyEffect() const = 0;

  // Renders the effect into the image behind the handle, replacing the buffer (the old one is
  // freed). false when it cannot be applied (null or empty buffer, out of memory): the buffer
  // is then as it was.
  bool applyEffectToImageData(KTRImageBuffer*& buffer) const;
  // The image the effect makes of source, as a new buffer that the caller owns (source is
  // untouched); null for null or an empty source, or when it cannot be made.
  virtual KTRImageBuffer* createImageByApplyingEffectToImageData(const KTRImageBuffer* source) const;
  // NO when the effect would leave every pixel of an image of this size (pixels) and
  // resolution (dpi) as it is: a fresh effect, an empty crop area, turns that add up to none.
  virtual bool changesImageOfSize(uint64_t width, uint64_t height, uint64_t resolution) const;
  // YES when the effect is the same at any size: applied to a reduced copy of an image it
  // gives the reduced copy of what it makes of the image (turns and mirrors do); NO here.
  virtual bool isSameAtAnySize() const { return false; }

 protected:
  explicit KTRImageEffect(int64_t type) : type_(type) {}
  KTRImageEffect(const KTRImageEffect&) = default;   // for copyEffect
  void setTypeCode(int64_t type) { type_ = type; }

 private:
  int64_t type_;
};
