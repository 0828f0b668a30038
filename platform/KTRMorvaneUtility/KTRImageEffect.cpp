/*
 * Supplies the do-nothing effect: the create method returns a plain copy of a source that has
 * pixels, and the in-place method puts that result where the caller's buffer was.
 */
#include "KTRMorvaneUtility/KTRImageEffect.h"

#include "KTRMorvaneUtility/KTRImageUtility.h"

bool KTRImageEffect::applyEffectToImageData(KTRImageBuffer*& buffer) const {
    KTRImageBuffer* made = createImageByApplyingEffectToImageData(buffer);
    if (!made) return false;
    // Freed only once the new image exists, so a failure leaves the caller's buffer as it was.
    KTRImageUtility::sharedImageUtility().deleteImageBuffer(buffer);
    buffer = made;
    return true;
}

KTRImageBuffer* KTRImageEffect::createImageByApplyingEffectToImageData(const KTRImageBuffer* source) const {
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    if (images.getWidthOfImageData(source) == 0 || images.getHeightOfImageData(source) == 0) return nullptr;
    return images.copyImageBuffer(source);
}

bool KTRImageEffect::changesImageOfSize(uint64_t, uint64_t, uint64_t) const { return false; }
