#pragma once
// Quarter and half turns and mirrors of an image (type 6): the steps in the order they were
// given, rendered together as one exact move of the pixels (nothing resampled).
#include <cstdint>
#include <memory>
#include <vector>

#include "KTRMorvaneUtility/KTRImageEffect.h"

// One step of a rotate effect.
enum RotateModeCode : int64_t {
  RotateModeRight = 1,             // a quarter turn clockwise
  RotateModeLeft = 2,              // a quarter turn counter-clockwise
  RotateModeHalf = 3,              // a half turn
  RotateModeMirrorLeftRight = 4,   // mirrored left to right (about the upright middle line)
  RotateModeMirrorTopBottom = 5,   // mirrored top to bottom (about the level middle line)
};

class KTRRotateEffect : public KTRImageEffect {
 public:
  KTRRotateEffect();
  static std::shared_ptr<KTRRotateEffect> effect();

  // The steps as numbers, which a caller appends to (each also given to appendRotateMode);
  // a record only: the image is turned by the steps of appendRotateMode.
  std::vector<int64_t>& rotateModes() { return rotateModes_; }
  const std::vector<int64_t>& rotateModes() const { return rotateModes_; }
  // Adds a step the effect turns the image by (a RotateModeCode; other numbers do nothing).
  void appendRotateMode(int64_t mode);
  const std::vector<int64_t>& appliedRotateModes() const { return applied_; }

  // What the steps add up to: the image mirrored left to right (or not), then turned by
  // clockwiseQuarterTurns (0 to 3).
  struct Orientation {
    int64_t clockwiseQuarterTurns = 0;
    bool mirrored = false;
    friend bool operator==(const Orientation&, const Orientation&) = default;
  };
  Orientation orientation() const;

  KTRImageEffectRef copyEffect() const override;
  KTRImageBuffer* createImageByApplyingEffectToImageData(const KTRImageBuffer* source) const override;
  bool changesImageOfSize(uint64_t width, uint64_t height, uint64_t resolution) const override;
  bool isSameAtAnySize() const override { return true; }

 private:
  std::vector<int64_t> rotateModes_;
  std::vector<int64_t> applied_;
};
