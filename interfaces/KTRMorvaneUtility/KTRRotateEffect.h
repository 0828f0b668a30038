#pragma once
// Quarter and half turns of an image (type 6): the steps in the order they were given.
#include <cstdint>
#include <memory>
#include <vector>

#include "KTRMorvaneUtility/KTRImageEffect.h"

// One step of a rotate effect.
enum RotateModeCode : int64_t {
  RotateModeRight = 1,   // a quarter turn clockwise
  RotateModeLeft = 2,    // a quarter turn counter-clockwise
  RotateModeHalf = 3,    // a half turn
};

class KTRRotateEffect : public KTRImageEffect {
 public:
  KTRRotateEffect();
  static std::shared_ptr<KTRRotateEffect> effect();

  // The steps as numbers, which a caller appends to (each also given to appendRotateMode).
  std::vector<int64_t>& rotateModes() { return rotateModes_; }
  const std::vector<int64_t>& rotateModes() const { return rotateModes_; }
  // The steps the effect turns the image by, in order.
  void appendRotateMode(int64_t mode);
  const std::vector<int64_t>& appliedRotateModes() const { return applied_; }

 private:
  std::vector<int64_t> rotateModes_;
  std::vector<int64_t> applied_;
};
