/*
 * Shows a reduced preview of an image file with crop areas over it and lets the user drag the
 * editable one. The file is read on a worker queue and the result handed to the main queue, where
 * it is dropped if another file has been set since. Areas are kept in pixels of the full-size
 * file, with y growing downwards, while drawing and mouse handling work in view points with y
 * growing upwards; imageFrame and viewRectForImageRect connect the two. A drag runs from
 * mouseDown, which records the grabbed edges and the starting rectangle, through mouseDragged to
 * mouseUp.
 */
#include "KTRMorvaneUIKit/KTRCropUtilityView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QCursor>
#include <QPainterPath>

#include "Foundation/Dispatch.h"
#include "KTRDraw.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "../AppKit/QtBridge.h"

namespace {
// Space between the view's edges and the image.
constexpr double kImageMargin = 10;
// How far from an edge of the editable area (in points) a press still takes that edge.
constexpr double kEdgeGrip = 6;
// The longest side of the image kept for display.
constexpr uint64_t kDisplaySide = 2048;

const QColor kBed(58, 64, 73);
const QColor kAccent(47, 127, 216);

// Edges of the editable area being dragged.
enum Edge : unsigned { kNone = 0, kLeft = 1, kRight = 2, kTop = 4, kBottom = 8, kMove = 16 };

struct Loaded {
  QImage display;           // reduced for display
  NSSize pixelSize{};       // the file's own size
};

// Reads the file and reduces it for display; an empty result for no readable image. Any thread.
Loaded readPreview(const std::string& path) {
  Loaded loaded;
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  KTRImageBuffer* buffer = images.createImageBufferAtPath(path);
  if (!buffer) return loaded;
  // The full size is taken before the buffer is deleted, because crop rectangles refer to it and
  // not to the reduced picture.
  loaded.pixelSize = NSMakeSize(double(images.getWidthOfImageData(buffer)), double(images.getHeightOfImageData(buffer)));
  KTRImageBuffer* display = images.createDisplayImageFromImageData(buffer, kDisplaySide, kDisplaySide);
  images.deleteImageBuffer(buffer);
  const KTRImagePixels pixels = images.getPixelsOfImageData(display);
  if (pixels.data && pixels.bitsPerSample == 8 && (pixels.channels == 1 || pixels.channels == 3)) {
    const QImage::Format format = pixels.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888;
    // QImage only wraps the buffer's memory here. Converting to another format makes a copy that
    // owns its pixels, so this must come before the buffer is deleted.
    loaded.display = QImage(pixels.data, int(pixels.width), int(pixels.height), qsizetype(pixels.bytesPerRow), format)
                         .convertToFormat(QImage::Format_RGB32);
  }
  images.deleteImageBuffer(display);
  // Without a picture the size is cleared too, which makes imageFrame empty and so turns off both
  // drawing and dragging.
  if (loaded.display.isNull()) loaded.pixelSize = NSSize{};
  return loaded;
}
}  // namespace

struct KTRCropUtilityView::Data {
  std::string path;
  // Raised by each call of setPreviewImageWithFile; a load that comes back with an older number is
  // ignored.
  uint64_t generation = 0;
  bool loading = false;
  QImage display;
  NSSize pixelSize{};
  QImage scaled;            // display scaled to the last frame it was drawn in
  std::vector<Area> areas;
  // Dragging.
  unsigned edges = kNone;
  NSPoint start{};
  // The area as it was at the press. Drags are computed from here and not from the previous event,
  // so rounding does not add up.
  NSRect startRect{};
};

std::shared_ptr<KTRCropUtilityView> KTRCropUtilityView::initWithFrame(NSRect frame) {
  return std::make_shared<KTRCropUtilityView>(frame);
}

KTRCropUtilityView::KTRCropUtilityView(NSRect frame) : NSView(frame), d_(std::make_unique<Data>()) {}
KTRCropUtilityView::~KTRCropUtilityView() = default;

// An empty path clears the preview, and since the generation has already gone up, a load still
// under way is dropped as well. The areas stay, so a caller who wants none for the new file calls
// deleteAllAreas.
void KTRCropUtilityView::setPreviewImageWithFile(const std::string& path) {
  const uint64_t generation = ++d_->generation;
  d_->path = path;
  d_->display = QImage();
  d_->scaled = QImage();
  d_->pixelSize = NSSize{};
  d_->edges = kNone;
  d_->loading = !path.empty();
  setNeedsDisplay();
  if (path.empty()) return;
  // The file is held open from now on, so the worker reads it as it is at this call even when
  // it is replaced or removed meanwhile (the worker reads it through the descriptor's name).
  const int held = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::weak_ptr<NSView> weak = weak_from_this();
  DispatchQueue::global().async([weak, path, generation, held] {
    if (DispatchQueue::isProcessEnding()) {   // nobody will see it
      if (held >= 0) ::close(held);
      return;
    }
    const std::string heldName = "/proc/self/fd/" + std::to_string(held);
    // Falls back to the plain path when the open failed or the descriptor's name cannot be read.
    auto loaded = std::make_shared<Loaded>(readPreview(held >= 0 && ::access(heldName.c_str(), R_OK) == 0 ? heldName : path));
    if (held >= 0) ::close(held);
    DispatchQueue::main().async([weak, loaded, generation] {
      auto self = std::static_pointer_cast<KTRCropUtilityView>(weak.lock());
      // The view may be gone or showing another file by now. The fields are written here, on the
      // main queue, and not in the worker.
      if (!self || self->d_->generation != generation) return;
      self->d_->loading = false;
      self->d_->display = std::move(loaded->display);
      self->d_->pixelSize = loaded->pixelSize;
      self->setNeedsDisplay();
    });
  });
}

std::string KTRCropUtilityView::previewImagePath() const { return d_->path; }
bool KTRCropUtilityView::isLoadingPreview() const { return d_->loading; }
NSSize KTRCropUtilityView::previewImageSize() const { return d_->pixelSize; }

void KTRCropUtilityView::deleteAllAreas() {
  d_->areas.clear();
  d_->edges = kNone;
  setNeedsDisplay();
}

// Keeps at most one editable area: a new editable one turns the others into fixed ones. A drag in
// progress is dropped, as its starting rectangle may belong to another area.
void KTRCropUtilityView::addArea(NSRect rect, bool editable) {
  if (editable)
    for (Area& area : d_->areas) area.editable = false;
  d_->areas.push_back({rect, editable});
  d_->edges = kNone;
  setNeedsDisplay();
}

std::vector<KTRCropUtilityView::Area> KTRCropUtilityView::areas() const { return d_->areas; }

// In pixels of the full-size file; an empty rectangle means there is no editable area.
NSRect KTRCropUtilityView::getCropRect() const {
  for (const Area& area : d_->areas)
    if (area.editable) return area.rect;
  return NSZeroRect;
}

// The largest centred rectangle with the image's proportions inside the margins; small images are
// enlarged. A view of 420 x 220 leaves room for 400 x 200, so an image of 1000 x 1000 gets the
// scale 0.2 and the frame (110, 10, 200, 200).
NSRect KTRCropUtilityView::imageFrame() const {
  const NSSize image = d_->pixelSize;
  if (image.width <= 0 || image.height <= 0) return NSZeroRect;
  const NSRect room = NSInsetRect(bounds(), kImageMargin, kImageMargin);
  if (room.size.width <= 0 || room.size.height <= 0) return NSZeroRect;
  const double scale = std::min(room.size.width / image.width, room.size.height / image.height);
  const double w = image.width * scale, h = image.height * scale;
  return NSMakeRect(room.origin.x + (room.size.width - w) / 2, room.origin.y + (room.size.height - h) / 2, w, h);
}

// Scales and turns y over. In a frame (110, 10, 200, 200) for 1000 x 1000 pixels, the area (100,
// 200, 300, 400) starts at x = 110 + 20 = 130 and y = 10 + (1000 - 200 - 400) * 0.2 = 90, and
// measures 60 x 80.
NSRect KTRCropUtilityView::viewRectForImageRect(NSRect r) const {
  const NSRect frame = imageFrame();
  if (NSIsEmptyRect(frame)) return NSZeroRect;
  const double scale = frame.size.width / d_->pixelSize.width;
  return NSMakeRect(frame.origin.x + r.origin.x * scale,
                    frame.origin.y + (d_->pixelSize.height - r.origin.y - r.size.height) * scale, r.size.width * scale,
                    r.size.height * scale);
}

void KTRCropUtilityView::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  setNeedsDisplay();
}

void KTRCropUtilityView::drawRect(NSRect) {
  ktrdraw::fillRoundedRect(bounds(), 4, kBed);
  const NSRect frame = imageFrame();
  QPainter* painter = ktrdraw::painter();
  if (!painter || NSIsEmptyRect(frame) || d_->display.isNull()) return;

  const QRectF target = qtbridge::contextRect(frame);
  const QSize size(std::max(1, int(std::lround(target.width()))), std::max(1, int(std::lround(target.height()))));
  // Smooth scaling is slow, so the result is reused until the target size changes. A new file
  // clears it in setPreviewImageWithFile, or the old picture would remain at an equal size.
  if (d_->scaled.size() != size) d_->scaled = d_->display.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillRect(target.adjusted(-1, -1, 1, 1), QColor(30, 34, 40));
  painter->drawImage(target.topLeft(), d_->scaled);
  painter->setClipRect(target);

  for (const Area& area : d_->areas) {
    const QRectF r = qtbridge::contextRect(viewRectForImageRect(area.rect));
    if (area.editable) {
      // The rest of the page is dimmed so the area stands out.
      QPainterPath outside;
      outside.addRect(target);
      outside.addRect(r);
      // With the odd-even rule the part covered by both rectangles counts as outside, so the fill
      // darkens the page around the area but not the area.
      outside.setFillRule(Qt::OddEvenFill);
      painter->fillPath(outside, QColor(0, 0, 0, 80));
      painter->setPen(QPen(kAccent, 2));
      painter->setBrush(Qt::NoBrush);
      // Half the pen's width lies on either side of the path, so moving in by 1 keeps the 2-wide
      // line within the area.
      painter->drawRect(r.adjusted(1, 1, -1, -1));
      painter->setPen(QPen(kAccent, 1));
      painter->setBrush(Qt::white);
      for (double fx : {0.0, 0.5, 1.0})
        for (double fy : {0.0, 0.5, 1.0}) {
          // Skipping the centre leaves eight handles, on the corners and the middles of the sides.
          if (fx == 0.5 && fy == 0.5) continue;
          const QPointF c(r.left() + r.width() * fx, r.top() + r.height() * fy);
          painter->drawRect(QRectF(c.x() - 3.5, c.y() - 3.5, 7, 7));
        }
    } else {
      QPen pen(kAccent, 1.5, Qt::DashLine);
      painter->setPen(pen);
      painter->setBrush(QColor(47, 127, 216, 28));
      painter->drawRect(r.adjusted(0.75, 0.75, -0.75, -0.75));
    }
  }
  painter->restore();
}

namespace {
// The area kept inside an image of size w x h, at least `minimum` a side where the image allows.
NSRect insideImage(NSRect r, double w, double h, double minimum) {
  // The minimum is cut to the image's size, since std::clamp needs its lower bound not to exceed
  // the upper. The size is settled before the origin for the same reason. With a minimum of 10 in
  // an image of 100 x 80, (90, 70, 50, 5) becomes (50, 70, 50, 10).
  const double minW = std::min(minimum, w), minH = std::min(minimum, h);
  double width = std::clamp(r.size.width, minW, w), height = std::clamp(r.size.height, minH, h);
  double x = std::clamp(r.origin.x, 0.0, w - width), y = std::clamp(r.origin.y, 0.0, h - height);
  return NSMakeRect(x, y, width, height);
}
}  // namespace

namespace {
// The editable area's index, or -1.
long editableIndex(const std::vector<KTRCropUtilityView::Area>& areas) {
  for (size_t i = 0; i < areas.size(); ++i)
    if (areas[i].editable) return long(i);
  return -1;
}

// What a press at p takes of the area drawn at r (view coordinates).
unsigned edgesAt(NSPoint p, NSRect r) {
  // Without this test a press far above the area but in line with its left side would count as a
  // grip on that side.
  const NSRect grip = NSInsetRect(r, -kEdgeGrip, -kEdgeGrip);
  if (!NSPointInRect(p, grip)) return kNone;
  unsigned edges = kNone;
  const double left = std::abs(p.x - NSMinX(r)), right = std::abs(p.x - NSMaxX(r));
  const double bottom = std::abs(p.y - NSMinY(r)), top = std::abs(p.y - NSMaxY(r));
  // In a narrow area both sides may be in reach; the nearer one wins, and a tie goes to the left
  // or the top. For x from 100 to 200 and y from 50 to 150, a press at (103, 148) is 3 from the
  // left and 2 from the top and takes both.
  if (std::min(left, right) <= kEdgeGrip) edges |= left <= right ? kLeft : kRight;
  if (std::min(top, bottom) <= kEdgeGrip) edges |= top <= bottom ? kTop : kBottom;
  if (edges == kNone && NSPointInRect(p, r)) edges = kMove;
  return edges;
}

Qt::CursorShape cursorFor(unsigned edges) {
  if (edges == kMove) return Qt::SizeAllCursor;
  const bool horizontal = edges & (kLeft | kRight), vertical = edges & (kTop | kBottom);
  if (horizontal && vertical)
    return ((edges & kLeft) && (edges & kTop)) || ((edges & kRight) && (edges & kBottom)) ? Qt::SizeFDiagCursor
                                                                                          : Qt::SizeBDiagCursor;
  if (horizontal) return Qt::SizeHorCursor;
  if (vertical) return Qt::SizeVerCursor;
  return Qt::ArrowCursor;
}
}  // namespace

void KTRCropUtilityView::mouseDown(const NSEvent& event) {
  d_->edges = kNone;
  const long index = editableIndex(d_->areas);
  if (index < 0 || NSIsEmptyRect(imageFrame())) return;
  const NSSize image = d_->pixelSize;
  // Areas are stored as given and may reach past the image, so the drag starts from a rectangle
  // brought inside it. The clamps in mouseDragged rely on that.
  const NSRect rect = insideImage(d_->areas[size_t(index)].rect, image.width, image.height, kMinimumAreaSide);
  const NSPoint p = convertPointFromView(event.locationInWindow, nullptr);
  d_->edges = edgesAt(p, viewRectForImageRect(rect));
  d_->start = p;
  d_->startRect = rect;
}

void KTRCropUtilityView::mouseDragged(const NSEvent& event) {
  const long index = editableIndex(d_->areas);
  const NSRect frame = imageFrame();
  if (d_->edges == kNone || index < 0 || NSIsEmptyRect(frame)) return;
  const NSSize image = d_->pixelSize;
  const double scale = frame.size.width / image.width;
  const NSPoint p = convertPointFromView(event.locationInWindow, nullptr);
  // In image pixels, y growing downwards.
  const double dx = (p.x - d_->start.x) / scale, dy = -(p.y - d_->start.y) / scale;
  const NSRect s = d_->startRect;
  const double minW = std::min(kMinimumAreaSide, image.width), minH = std::min(kMinimumAreaSide, image.height);
  double left = s.origin.x, top = s.origin.y, right = NSMaxX(s), bottom = NSMaxY(s);
  if (d_->edges == kMove) {
    // Both limits use the area's size, so a move stops at the image's border without shrinking the
    // area.
    left = std::clamp(s.origin.x + dx, 0.0, image.width - s.size.width);
    top = std::clamp(s.origin.y + dy, 0.0, image.height - s.size.height);
    right = left + s.size.width;
    bottom = top + s.size.height;
  } else {
    // Each dragged side is limited by the image on one hand and by the opposite side less the
    // minimum on the other, so sides cannot cross.
    if (d_->edges & kLeft) left = std::clamp(left + dx, 0.0, right - minW);
    if (d_->edges & kRight) right = std::clamp(right + dx, left + minW, image.width);
    if (d_->edges & kTop) top = std::clamp(top + dy, 0.0, bottom - minH);
    if (d_->edges & kBottom) bottom = std::clamp(bottom + dy, top + minH, image.height);
  }
  left = std::round(left), top = std::round(top), right = std::round(right), bottom = std::round(bottom);
  d_->areas[size_t(index)].rect = NSMakeRect(left, top, right - left, bottom - top);
  setNeedsDisplay();
}

void KTRCropUtilityView::mouseUp(const NSEvent& event) {
  // Applies the release point while the edges are still set, as mouseDragged ignores events
  // without them. Even a click without movement therefore stores the area brought inside the image
  // and rounded to whole pixels.
  if (d_->edges != kNone) mouseDragged(event);
  d_->edges = kNone;
}

void KTRCropUtilityView::mouseMoved(const NSEvent& event) {
  QWidget* widget = qtbridge::qtWidget(*this);
  if (!widget) return;
  unsigned edges = kNone;
  const long index = editableIndex(d_->areas);
  if (index >= 0 && !NSIsEmptyRect(imageFrame())) {
    const NSSize image = d_->pixelSize;
    // The same rectangle as in mouseDown, so the cursor shows what a press here would take.
    const NSRect rect = insideImage(d_->areas[size_t(index)].rect, image.width, image.height, kMinimumAreaSide);
    edges = edgesAt(convertPointFromView(event.locationInWindow, nullptr), viewRectForImageRect(rect));
  }
  widget->setCursor(cursorFor(edges));
}
