/*
 * Joins several images into one, either as a merge of two (side by side, stacked, or on an A4
 * page) or as a collage of up to nine equal cells. The pictures are first brought to 8 bits and to
 * one common channel count, then scaled, and then pasted onto a canvas filled with the chosen
 * colour. Settings use -1 for not set, and each is given its default where it is read. Canvas
 * sizes are checked against the limits before memory is taken, and the finished buffer belongs to
 * the caller.
 */
#include "KTRMorvaneUtility/KTRCollageEffect.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "KTRImageBuffer.h"

namespace {

// A4 is 210 by 297 mm, divided by 25.4 to give inches. At 300 pixels per inch the page is 2480 by
// 3508 pixels, with a margin of 150 and a gap of 75.
constexpr double kA4WidthInches = 210.0 / 25.4;
constexpr double kA4HeightInches = 297.0 / 25.4;
constexpr double kPageMarginInches = 0.5;
constexpr double kPageGapInches = 0.25;

// The image as 8 bits a sample, grey or colour as asked.
cv::Mat eightBit(const cv::Mat& pixels, bool colour) {
  cv::Mat out;
  // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit range. An 8-bit
  // image that needs no conversion is returned sharing the source's memory, so callers must not
  // draw into the result.
  if (pixels.depth() == CV_16U) pixels.convertTo(out, CV_8U, 1.0 / 257.0);
  else out = pixels;
  if (colour && out.channels() == 1) cv::cvtColor(out, out, cv::COLOR_GRAY2BGR);
  else if (!colour && out.channels() == 3) cv::cvtColor(out, out, cv::COLOR_BGR2GRAY);
  return out;
}

// The colour parts run from 0 to 1 and are clamped after scaling: 0.5 becomes 128. The order is B,
// G, R as in the pixels. The grey case may take red alone, since the canvas is grey only if all
// three parts are equal.
cv::Scalar fillOf(const KTRCollageColor& c, bool colour) {
  auto sample = [](double v) { return std::clamp(std::round(v * 255.0), 0.0, 255.0); };
  if (!colour) return cv::Scalar(sample(c.red));
  return cv::Scalar(sample(c.blue), sample(c.green), sample(c.red));
}

cv::Mat resized(const cv::Mat& image, int width, int height) {
  // Scaling a very thin image can round a side down to 0, which cv::resize does not accept, so
  // each side is at least 1.
  width = std::max(1, width);
  height = std::max(1, height);
  if (image.cols == width && image.rows == height) return image;
  cv::Mat out;
  // Area averaging is used only when both sides shrink; if either grows or stays, the linear
  // filter is used.
  const bool reducing = width < image.cols && height < image.rows;
  cv::resize(image, out, cv::Size(width, height), 0, 0, reducing ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

// Where a length of size sits in room: 0 centred, 1 at the start, 2 at the end.
int placed(int room, int size, int64_t align) {
  // In a room of 100 a length of 40 starts at 0, 60 or 30. Any other value, including the -1 for
  // not set, centres.
  if (align == 1) return 0;
  if (align == 2) return room - size;
  return (room - size) / 2;
}

// The image cut to the proportions width : height about its centre, then brought to that size.
cv::Mat filled(const cv::Mat& image, int width, int height) {
  // A picture wider than wanted loses its sides, a taller one its top and bottom. For a 400 x 300
  // image and a square cell the cut is 300 wide and starts at x 50, so nothing is stretched out of
  // proportion beyond rounding.
  const double want = double(width) / height, have = double(image.cols) / image.rows;
  cv::Rect cut(0, 0, image.cols, image.rows);
  if (have > want) {
    cut.width = std::max(1, int(std::lround(image.rows * want)));
    cut.x = (image.cols - cut.width) / 2;
  } else if (have < want) {
    cut.height = std::max(1, int(std::lround(image.cols / want)));
    cut.y = (image.rows - cut.height) / 2;
  }
  return resized(image(cut), width, height);
}

// Copies image into canvas at cell, its corners rounded by radius (outside them the canvas stays).
void drawCell(cv::Mat& canvas, const cv::Mat& image, const cv::Rect& cell, int radius) {
  // This is a view into the canvas, not a copy, so writing to it changes the canvas. The image
  // must have exactly the cell's size and the canvas's type, or copyTo would allocate a new matrix
  // and leave the canvas untouched.
  cv::Mat target = canvas(cell);
  radius = std::min({radius, cell.width / 2, cell.height / 2});
  if (radius <= 0) {
    image.copyTo(target);
    return;
  }
  cv::Mat mask(cell.size(), CV_8U, cv::Scalar(255));
  const cv::Point corners[] = {{radius, radius},
                               {cell.width - 1 - radius, radius},
                               {radius, cell.height - 1 - radius},
                               {cell.width - 1 - radius, cell.height - 1 - radius}};
  // Clear the corner squares, then give back the quarter discs.
  for (const cv::Point& c : corners) {
    const int x = c.x < cell.width / 2 ? 0 : cell.width - radius;
    const int y = c.y < cell.height / 2 ? 0 : cell.height - radius;
    mask(cv::Rect(x, y, radius, radius)).setTo(0);
  }
  for (const cv::Point& c : corners) cv::circle(mask, c, radius, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
  image.copyTo(target, mask);
}

bool allowed(int64_t width, int64_t height) {
  // The sign is tested before the casts, as a negative length would turn into a huge unsigned one.
  return width > 0 && height > 0 && ktr::imageSizeAllowed(uint64_t(width), uint64_t(height));
}

}  // namespace

KTRCollageEffect::KTRCollageEffect() : KTRImageEffect(EffectTypeCollage) {}

std::shared_ptr<KTRCollageEffect> KTRCollageEffect::effect() { return std::make_shared<KTRCollageEffect>(); }

void KTRCollageEffect::setType(int64_t type) {
  // Any other code is ignored and the current type stays.
  if (type == EffectTypeCollage || type == EffectTypeMerge) setTypeCode(type);
}

// Lays a partial change over the current settings: a field at -1 in change keeps its value here.
// The colour has no such marker, so bColor_ tells whether it was set. The type is not taken over.
void KTRCollageEffect::takeSettingsFrom(const KTRCollageEffect& change) {
  auto take = [](int64_t& field, int64_t value) {
    if (value != -1) field = value;
  };
  take(items_, change.items_);
  take(style_, change.style_);
  take(scale_, change.scale_);
  take(thickness_, change.thickness_);
  take(roundCorner_, change.roundCorner_);
  take(fit_, change.fit_);
  take(align_, change.align_);
  if (change.bColor_ == 1) {
    colour_ = change.colour_;
    bColor_ = 1;
  }
}

size_t KTRCollageEffect::imagesUsed() const {
  // A merge always takes two. A collage takes 2 to 9, and 2 when the number is not set; a stored
  // 12 counts as 9.
  if (isMerge()) return 2;
  return size_t(std::clamp<int64_t>(items_ < 0 ? 2 : items_, 2, 9));
}

KTRImageEffectRef KTRCollageEffect::copyEffect() const { return std::make_shared<KTRCollageEffect>(*this); }

// Returns null when no usable image is given or the result would exceed the size limits. Lengths
// measured in full-size pixels are divided by pixelScale, so a reduced preview with a scale of 2
// gets half the border and corner radius.
KTRImageBuffer* KTRCollageEffect::createCollageImageFromImages(const std::vector<const KTRImageBuffer*>& images,
                                                               double pixelScale) const {
  std::vector<const KTRImageBuffer*> used;
  for (const KTRImageBuffer* image : images) {
    // Null and empty images are skipped before counting, so they do not use up a place: with three
    // wanted, a list of null, A, B, C, D yields A, B and C.
    if (!image || image->pixels.empty()) continue;
    if (used.size() == imagesUsed()) break;
    used.push_back(image);
  }
  if (used.empty()) return nullptr;
  // Written as a negation so that NaN is caught along with zero and negative values.
  if (!(pixelScale > 0) || !std::isfinite(pixelScale)) pixelScale = 1;
  const uint64_t resolution = used.front()->resolution ? used.front()->resolution : 72;

  const bool greyFill = colour_.red == colour_.green && colour_.green == colour_.blue;
  // One coloured picture or a coloured fill makes the whole result colour. All pictures and the
  // canvas need the same type, because copyTo does not convert between them.
  bool colour = !greyFill;
  for (const KTRImageBuffer* image : used) colour = colour || image->pixels.channels() == 3;
  std::vector<cv::Mat> pictures;
  for (const KTRImageBuffer* image : used) pictures.push_back(eightBit(image->pixels, colour));
  const cv::Scalar fill = fillOf(colour_, colour);
  const int type = colour ? CV_8UC3 : CV_8UC1;
  auto made = [&](cv::Mat pixels) {
    auto* buffer = new KTRImageBuffer;
    buffer->pixels = std::move(pixels);
    buffer->resolution = resolution;
    return buffer;
  };

  if (isMerge()) {
    // Cloned because the picture may still share its memory with the caller's image.
    if (pictures.size() == 1) return made(pictures[0].clone());
    cv::Mat a = pictures[0], b = pictures[1];
    const int64_t style = style_ == KTRMergeStyleStacked || style_ == KTRMergeStyleCardPage ? style_
                                                                                             : KTRMergeStyleSideBySide;
    int64_t fit = fit_;
    // Without a valid setting, side by side evens out the heights (3), stacked evens out the
    // widths (2), and the page keeps both sizes. The smaller image is brought up to the larger
    // one: for heights of 300 and 1000, a 400 x 300 image becomes 1333 x 1000.
    if (fit != 2 && fit != 3) fit = style == KTRMergeStyleSideBySide ? 3 : style == KTRMergeStyleStacked ? 2 : -1;
    if (fit == 2) {
      const int width = std::max(a.cols, b.cols);
      a = resized(a, width, int(std::lround(double(a.rows) * width / a.cols)));
      b = resized(b, width, int(std::lround(double(b.rows) * width / b.cols)));
    } else if (fit == 3) {
      const int height = std::max(a.rows, b.rows);
      a = resized(a, int(std::lround(double(a.cols) * height / a.rows)), height);
      b = resized(b, int(std::lround(double(b.cols) * height / b.rows)), height);
    }
    if (style == KTRMergeStyleSideBySide) {
      // Summed in 64 bits, so two very wide images cannot overflow before the size check.
      const int64_t width = int64_t(a.cols) + b.cols, height = std::max(a.rows, b.rows);
      if (!allowed(width, height)) return nullptr;
      cv::Mat canvas(int(height), int(width), type, fill);
      a.copyTo(canvas(cv::Rect(0, placed(int(height), a.rows, align_), a.cols, a.rows)));
      b.copyTo(canvas(cv::Rect(a.cols, placed(int(height), b.rows, align_), b.cols, b.rows)));
      return made(std::move(canvas));
    }
    if (style == KTRMergeStyleStacked) {
      const int64_t width = std::max(a.cols, b.cols), height = int64_t(a.rows) + b.rows;
      if (!allowed(width, height)) return nullptr;
      cv::Mat canvas(int(height), int(width), type, fill);
      a.copyTo(canvas(cv::Rect(placed(int(width), a.cols, align_), 0, a.cols, a.rows)));
      b.copyTo(canvas(cv::Rect(placed(int(width), b.cols, align_), a.rows, b.cols, b.rows)));
      return made(std::move(canvas));
    }
    // Both on one A4 page, one above the other, from the top margin down.
    const double perInch = double(resolution) / pixelScale;
    const int pageW = std::max(1, int(std::lround(kA4WidthInches * perInch)));
    const int pageH = std::max(1, int(std::lround(kA4HeightInches * perInch)));
    const int margin = int(std::lround(kPageMarginInches * perInch));
    const int gap = int(std::lround(kPageGapInches * perInch));
    if (!allowed(pageW, pageH)) return nullptr;
    const double roomW = std::max(1, pageW - 2 * margin), roomH = std::max(1, pageH - 2 * margin - gap);
    // The 1.0 means images are only ever reduced, and a single factor for both keeps their
    // relative size. The sizes are rounded down so that both heights together stay within the
    // room.
    const double reduce = std::min({1.0, roomW / std::max(a.cols, b.cols), roomH / (double(a.rows) + b.rows)});
    if (reduce < 1) {
      a = resized(a, int(a.cols * reduce), int(a.rows * reduce));
      b = resized(b, int(b.cols * reduce), int(b.rows * reduce));
    }
    cv::Mat canvas(pageH, pageW, type, fill);
    const int inner = pageW - 2 * margin;
    a.copyTo(canvas(cv::Rect(margin + placed(inner, a.cols, align_), margin, a.cols, a.rows)));
    b.copyTo(canvas(cv::Rect(margin + placed(inner, b.cols, align_), margin + a.rows + gap, b.cols, b.rows)));
    return made(std::move(canvas));
  }

  // A collage: cells of one shape, as large as the first image's area.
  const size_t n = pictures.size();
  // Scale 0 to 20 maps to a cell proportion of 2 down to 0.5, with 10 as the square and the
  // default. The area stays that of the first image: 400 x 200 at scale 10 gives cells of 283 x
  // 283, and at scale 0 cells of 400 x 200.
  const double aspect = std::pow(2.0, (10.0 - double(std::clamp<int64_t>(scale_ < 0 ? 10 : scale_, 0, 20))) / 10.0);
  const double area = double(pictures[0].cols) * pictures[0].rows;
  const int cellW = std::max(1, int(std::lround(std::sqrt(area * aspect))));
  const int cellH = std::max(1, int(std::lround(std::sqrt(area / aspect))));
  const int t = int(std::lround(double(std::max<int64_t>(0, thickness_)) / pixelScale));
  const int radius = int(std::lround(double(std::max<int64_t>(0, roundCorner_)) / pixelScale));
  const int64_t style = style_ >= 1 && style_ <= 4 ? style_ : 1;
  std::vector<cv::Rect> cells;
  int64_t width = 0, height = 0;
  // One wide cell on top and the rest in a row below. With four images, cells 100 wide and a
  // border of 10, the top cell is 3 * 100 + 2 * 10 = 320 wide and the canvas 340. A single image
  // would leave that row empty, so it takes the grid branch.
  if (style == 4 && n > 1) {
    const int row = int(n - 1);
    const int topW = row * cellW + (row - 1) * t;
    cells.emplace_back(t, t, topW, cellH);
    for (int i = 0; i < row; ++i) cells.emplace_back(t + i * (cellW + t), 2 * t + cellH, cellW, cellH);
    width = int64_t(topW) + 2 * t;
    height = 2 * int64_t(cellH) + 3 * t;
  } else {
    // Style 2 is one row and style 3 one column. The others form a grid that is as square as
    // possible: five images give 3 columns and (5 + 2) / 3 = 2 rows, and the sixth place shows the
    // fill.
    int cols = int(n), rows = 1;
    if (style == 3) std::swap(cols, rows);
    else if (style != 2) {
      cols = int(std::ceil(std::sqrt(double(n))));
      rows = int((n + size_t(cols) - 1) / size_t(cols));
    }
    for (size_t i = 0; i < n; ++i) {
      const int col = int(i) % cols, row = int(i) / cols;
      // The border t runs round the outside as well as between the cells, which is why the totals
      // below count one border more than there are columns or rows.
      cells.emplace_back(t + col * (cellW + t), t + row * (cellH + t), cellW, cellH);
    }
    width = int64_t(cols) * cellW + int64_t(cols + 1) * t;
    height = int64_t(rows) * cellH + int64_t(rows + 1) * t;
  }
  if (!allowed(width, height)) return nullptr;
  cv::Mat canvas(int(height), int(width), type, fill);
  // Cell i belongs to picture i, so the order of the given images decides the layout; in style 4
  // the first one gets the wide cell.
  for (size_t i = 0; i < n; ++i) {
    const cv::Rect& cell = cells[i];
    drawCell(canvas, filled(pictures[i], cell.width, cell.height), cell, radius);
  }
  return made(std::move(canvas));
}
