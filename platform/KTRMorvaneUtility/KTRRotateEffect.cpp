#include "KTRMorvaneUtility/KTRRotateEffect.h"

KTRRotateEffect::KTRRotateEffect() : KTRImageEffect(EffectTypeRotate) {}

std::shared_ptr<KTRRotateEffect> KTRRotateEffect::effect() { return std::make_shared<KTRRotateEffect>(); }

void KTRRotateEffect::appendRotateMode(int64_t mode) { applied_.push_back(mode); }
