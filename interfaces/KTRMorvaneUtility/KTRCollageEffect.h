#pragma once
// Several images on one picture: a collage (type 14), or, once setType(31) made it a merge, two
// images of the round joined into one. The tools set its fields; the thumbnail list keeps the
// settings of the collage it shows (takeSettingsFrom) and makes the picture from the images'
// files (createCollageImageFromImages). A collage changes no single image: applied to one, it
// gives a copy.
//
// Fields are whole numbers. In a change a tool reports, -1 means "not set": the field keeps
// what it held. The colour is the fill around and between the images; a change carries a new
// colour only with bColorValue 1.
//
// The picture (oldest image first):
//   merge (31): the first two images (one alone is given back as it is). Style 1 puts them
//     side by side, 2 one above the other, 5 both at their own size one above the other on an
//     A4 page at the first image's resolution (both reduced together when they do not fit
//     between its margins). Fit 2 gives both the width of the wider, 3 both the height of the
//     higher; -1 is the style's own fit: the same height side by side, the same width one
//     above the other, their own sizes on the page. The smaller one is placed across by the
//     alignment: 0 centred, 1 left (top), 2 right (bottom). Gaps take the colour.
//   collage (14): the first itemsValue images (2 to 9), each filling a cell of one shape
//     (scale 0 is twice as wide as high, 10 square, 20 twice as high as wide; the image cut
//     to the cell's shape about its centre), thickness pixels of the colour around and between
//     the cells, each cell's corners rounded by roundCorner pixels. Style 1 a grid as near
//     square as may be, 2 one row, 3 one column, 4 the first image across the top over a row
//     of the others.
// The picture is 8 bits a sample: grey when every image is grey and the colour is a grey,
// colour otherwise; its resolution is the first image's.
#include <cstdint>
#include <memory>
#include <vector>

#include "KTRMorvaneUtility/KTRImageEffect.h"

// A colour in the generic RGB space, each component 0 to 1.
struct KTRCollageColor {
  double red = 1, green = 1, blue = 1;
  friend bool operator==(const KTRCollageColor&, const KTRCollageColor&) = default;
};

// The merge styles the Edit workspace tells apart.
enum KTRMergeStyle : int64_t {
  KTRMergeStyleSideBySide = 1,
  KTRMergeStyleStacked = 2,
  KTRMergeStyleCardPage = 5,
};

class KTRCollageEffect : public KTRImageEffect {
 public:
  // A collage (type 14) with every field -1 and a white colour.
  KTRCollageEffect();
  static std::shared_ptr<KTRCollageEffect> effect();

  // 14 (collage) or 31 (merge); other values are ignored.
  void setType(int64_t type);
  bool isMerge() const { return type() == EffectTypeMerge; }

  int64_t itemsValue() const { return items_; }
  void setItemsValue(int64_t value) { items_ = value; }
  int64_t styleValue() const { return style_; }
  void setStyleValue(int64_t value) { style_ = value; }
  int64_t scaleValue() const { return scale_; }
  void setScaleValue(int64_t value) { scale_ = value; }
  int64_t thicknessValue() const { return thickness_; }
  void setThicknessValue(int64_t value) { thickness_ = value; }
  int64_t roundCornerValue() const { return roundCorner_; }
  void setRoundCornerValue(int64_t value) { roundCorner_ = value; }
  KTRCollageColor cfColorValue() const { return colour_; }
  void setCfColorValue(const KTRCollageColor& colour) { colour_ = colour; }
  int64_t bColorValue() const { return bColor_; }
  void setBColorValue(int64_t value) { bColor_ = value; }
  int64_t nFit() const { return fit_; }
  void setNFit(int64_t value) { fit_ = value; }
  int64_t nAlign() const { return align_; }
  void setNAlign(int64_t value) { align_ = value; }

  // Takes over every field change sets (not -1), and its colour when its bColorValue is 1.
  void takeSettingsFrom(const KTRCollageEffect& change);

  // The picture these settings make of images (see the file comment); null entries are
  // skipped. pixelScale: the images are copies reduced by that factor (a preview), so the
  // settings' lengths in pixels and the page shrink with them. A new buffer the caller owns;
  // null without an image, or when the picture would be larger than an image may be. Any
  // thread.
  KTRImageBuffer* createCollageImageFromImages(const std::vector<const KTRImageBuffer*>& images,
                                               double pixelScale = 1) const;
  // How many of the given images the picture uses (a merge 2, a collage its items, 2 to 9).
  size_t imagesUsed() const;

  KTRImageEffectRef copyEffect() const override;

 private:
  int64_t items_ = -1, style_ = -1, scale_ = -1, thickness_ = -1, roundCorner_ = -1, bColor_ = -1, fit_ = -1,
          align_ = -1;
  KTRCollageColor colour_;
};
