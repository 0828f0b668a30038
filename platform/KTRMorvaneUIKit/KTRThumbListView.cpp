#include "KTRMorvaneUIKit/KTRThumbListView.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStaticText>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "../AppKit/QtBridge.h"
#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/NotificationCenter.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRCollageEffect.h"
#include "KTRMorvaneUtility/KTRCropEffect.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRThumbRenderQueue.h"

namespace {

// Layout, in points.
constexpr double kCellInset = 6;        // around a grid cell's picture
constexpr double kTitleHeight = 26;     // below it
constexpr double kStripPad = 8;
constexpr double kStripGap = 6;
constexpr double kStripInset = 3;
constexpr double kScrollBar = 12;
constexpr double kImageMargin = 16;     // around the large image
constexpr double kCompareGap = 12;
constexpr double kDragDistance = 5;
constexpr double kWheelStep = 60;       // points per wheel notch
constexpr double kMaxZoom = 16;
constexpr double kMinZoom = 0.05;
// 384 MiB, that is 402,653,184 bytes of decoded pixels.
constexpr uint64_t kLargeCacheBytes = uint64_t(384) << 20;
constexpr double kCropGrip = 8;         // how near an edge or corner of the crop frame a press grips it
constexpr double kCropHandle = 7;       // the corner and edge marks
constexpr double kCropMinPixels = 4;    // the smallest frame, in image pixels

// Job priorities of the render queue.
constexpr int kPriorityLarge = 10;
constexpr int kPriorityVisible = 5;
constexpr int kPriorityLater = 1;

const QColor kGridBackground(236, 235, 233);
const QColor kLargeBackground(92, 94, 98);
const QColor kStripBackground(62, 64, 68);
const QColor kSelection(50, 177, 198);
const QColor kSelectionFill(50, 177, 198, 48);
const QColor kPlaceholder(204, 202, 199);
const QColor kPlaceholderDark(112, 114, 118);
const QColor kPictureBorder(170, 168, 165);
const QColor kTitle(40, 40, 40);
const QColor kDivider(255, 255, 255, 200);
const QColor kCropShade(0, 0, 0, 120);
const QColor kCropLine(255, 255, 255);

// The large image of a cell: its edited image or, in the compare views, its original.
enum class Which { Edited = 0, Original = 1 };

// Names one large picture exactly: a change of content, side or pixel size gives another key. The
// cell pointer is compared but not followed, so purge has to remove the keys of cells that left
// the list.
struct LargeKey {
  const KTRThumbItemCell* cell = nullptr;
  uint64_t version = 0;
  Which which = Which::Edited;
  int width = 0;
  int height = 0;
  friend bool operator==(const LargeKey&, const LargeKey&) = default;
};
struct LargeKeyHash {
  size_t operator()(const LargeKey& k) const {
    // Mixes the same five fields that the comparison uses, so equal keys hash alike.
    size_t h = std::hash<const void*>()(k.cell);
    h = h * 1000003u ^ std::hash<uint64_t>()(k.version);
    h = h * 1000003u ^ size_t(k.which);
    h = h * 1000003u ^ size_t(k.width) * 131u ^ size_t(k.height);
    return h;
  }
};

// Fits size into box keeping its proportions (never below one pixel).
QSizeF fitted(QSizeF size, QSizeF box) {
  // Also enlarges. 4000 x 3000 in a 200 x 200 box gives scale 0.05 and 200 x 150; 5000 x 10 in 100
  // x 100 gives 100 x 0.2, raised to 100 x 1. An empty size or box gives an empty result.
  if (size.width() <= 0 || size.height() <= 0 || box.width() <= 0 || box.height() <= 0) return {};
  const double scale = std::min(box.width() / size.width(), box.height() / size.height());
  return {std::max(1.0, size.width() * scale), std::max(1.0, size.height() * scale)};
}

QRectF centred(QSizeF size, const QRectF& box) {
  return {box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2, size.width(),
          size.height()};
}

// An image buffer as a drawable image of at most target pixels (keeping its proportions).
// Any thread. A full-size buffer is reduced by the framework (area averaging) before Qt sees it.
QImage drawableImage(const KTRImageBuffer* buffer, QSize target) {
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  if (!buffer || target.isEmpty()) return {};
  const uint64_t w = images.getWidthOfImageData(buffer), h = images.getHeightOfImageData(buffer);
  if (w == 0 || h == 0) return {};
  KTRImageBuffer* reduced = nullptr;
  const KTRImageBuffer* source = buffer;
  // Other sample depths are converted even when the image is small enough, since the two Qt
  // formats used below have 8 bits for a channel.
  if (images.getBitsPerSampleOfImageData(buffer) != 8 || w > uint64_t(target.width()) ||
      h > uint64_t(target.height())) {
    reduced = images.createDisplayImageFromImageData(buffer, uint64_t(target.width()), uint64_t(target.height()));
    if (!reduced) return {};
    source = reduced;
  }
  const KTRImagePixels pixels = images.getPixelsOfImageData(source);
  // The QImage only points at the buffer's pixels, so they must stay in place until the conversion
  // has copied them.
  QImage wrapped(pixels.data, int(pixels.width), int(pixels.height), qsizetype(pixels.bytesPerRow),
                 pixels.channels == 3 ? QImage::Format_BGR888 : QImage::Format_Grayscale8);
  QImage result = wrapped.convertToFormat(QImage::Format_RGB32);   // a deep copy
  // Releases just the copy made here, after the pixels were converted; the caller's buffer is left
  // alone.
  images.deleteImageBuffer(reduced);
  return result;
}

class ThumbCanvas;

}  // namespace

// The list's whole state. It is held by shared_ptr so that queued jobs can keep a weak reference:
// a job that ends after the list is gone finds nothing and stops. The canvas has a plain pointer
// back, which the destructor clears.
struct KTRThumbListView::Data : std::enable_shared_from_this<KTRThumbListView::Data> {
  KTRThumbListView* owner = nullptr;
  KTRThumbListViewDataSource* dataSource = nullptr;
  KTRThumbListViewDelegate* delegate = nullptr;

  long type = ThumbListTypeGrid;
  long compareMode = ThumbListCompareModeSeparate;
  bool selectable = true;
  double horizontalSpace = 10;
  double xMargin = 10;
  bool showCheckmark = false;
  bool canEmpty = true;
  bool multiple = true;
  bool changeOrder = false;

  // What the last reload gave.
  bool loaded = false;
  // A reload asked for while one is running just sets reloadAgain, and the running one then goes
  // round again.
  bool reloading = false;
  bool reloadAgain = false;
  // Entries may be null when the data source gives no cell for an index; the code that uses them
  // checks.
  std::vector<CellRef> cells;
  double cellWidth = 0;
  double cellHeight = 0;
  std::shared_ptr<NSView> header;
  std::shared_ptr<NSView> footer;
  // Kept by index and not by cell, so after a reload the same positions stay selected even if
  // other cells now sit there.
  NSIndexSet selection;
  // The cell from which a Shift click selects; empty until there has been a selection.
  std::optional<uint64_t> anchor;

  std::shared_ptr<NSView> body;          // holds the canvas, between the bars
  // Becomes null by itself when Qt deletes the widget, and the geometry below then works with a
  // canvas of size 0.
  QPointer<QWidget> canvas;
  double scrollY = 0;                    // grid, points
  double scrollX = 0;                    // strip

  // The large image.
  double zoom = 1;
  // Compared by address only, to notice that another image is shown and the zoom must start
  // afresh.
  const KTRThumbItemCell* largeCell = nullptr;   // the cell the zoom belongs to
  QPointF pan{0.5, 0.5};                 // where the view sits in a zoomed image (fractions)

  // Drawable thumbnails: one per cell, possibly of an older version until the new one is made.
  struct Thumb {
    // The map's key is a bare address, so this tells whether the cell it stood for still exists,
    // even if a new cell has the same address.
    std::weak_ptr<KTRThumbItemCell> cell;
    uint64_t version = 0;
    QSize size;                          // pixels asked for
    QImage image;
    bool pending = false;
    // With pendingSize it names the latest request, so repeated paints do not submit the same work
    // again.
    uint64_t pendingVersion = 0;
    QSize pendingSize;
    // The title laid out once for the width it was drawn at.
    std::string titleText;
    double titleWidth = -1;
    QStaticText title;
  };
  std::unordered_map<const KTRThumbItemCell*, Thumb> thumbs;

  // Large images, bounded by bytes, the least recently drawn leaving first.
  struct Large {
    QImage image;
    // A list iterator stays valid while entries move, which lets findLarge bring an entry to the
    // front without a search.
    std::list<LargeKey>::iterator position;
  };
  std::unordered_map<LargeKey, Large, LargeKeyHash> large;
  std::list<LargeKey> largeRecent;
  // Must equal the sum of the byte sizes in large; each insertion and removal adjusts it.
  uint64_t largeBytes = 0;
  // Pictures asked for and not yet back. A key erased from here means its result is to be thrown
  // away when it arrives.
  std::unordered_map<LargeKey, bool, LargeKeyHash> largePending;

  DrawingStatistics stats;
  QFont titleFont;   // the cells' titles (set at each grid paint)

  // ---- Edits ----
  // The one selected cell, or null with none or several selected.
  CellRef selectedCell() const {
    if (selection.count() != 1 || selection.firstIndex() >= cells.size()) return nullptr;
    return cells[selection.firstIndex()];
  }
  // Compared by pointer in prepareForDoingEffect, to tell the same effect object from another one.
  KTRImageEffectRef prepared;
  // A preview of an effect on one cell's image as it was at version.
  struct Preview {
    std::weak_ptr<KTRThumbItemCell> cell;
    uint64_t version = 0;
    KTRImageEffectRef effect;   // the effect as it was asked for (a copy)
    // Matches a finished job to the latest request; a result with an older serial is dropped.
    uint64_t serial = 0;
    bool ready = false;
    QImage image;
    QSizeF fullSize;            // the size the edited image would have, in its pixels
  };
  std::optional<Preview> preview;
  uint64_t previewSerial = 0;
  const Preview* previewFor(const KTRThumbItemCell* cell) const {
    // A preview counts only for its own cell and while the content version is unchanged, so an
    // edit or undo puts it out of use without an explicit reset.
    if (!preview || !cell) return nullptr;
    auto owner = preview->cell.lock();
    return owner.get() == cell && cell->contentVersion() == preview->version ? &*preview : nullptr;
  }
  void requestPreview(const CellRef& cell, const KTRImageEffectRef& effect);
  void dropPreview() {
    if (!preview) return;
    preview.reset();
    update();
  }

  // The crop frame, in pixels of its cell's edited image (origin top left, whole pixels).
  struct Crop {
    std::weak_ptr<KTRThumbItemCell> cell;
    QRectF pixels;
    bool keepAspect = false;
    double aspect = 1;          // width / height
  };
  std::optional<Crop> crop;
  enum class Grip { None, Move, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
  Grip cropGrip = Grip::None;
  QRectF cropStart;             // the frame when the grip began (pixels)
  QPointF cropFrom;             // where the grip began (canvas)
  CellRef cropCell() const {
    // Null unless the frame's cell is the one shown in the single view. The compare views, or
    // another selection, hide the frame.
    if (!crop) return nullptr;
    CellRef cell = crop->cell.lock();
    return cell && cell.get() == shownCell() && type == ThumbListTypeSingle ? cell : nullptr;
  }
  static QSizeF imagePixels(const KTRThumbItemCell& cell) {
    return {double(cell.displayImageWidth()), double(cell.displayImageHeight())};
  }
  static double pixelsPerPoint(const KTRThumbItemCell& cell) {
    // A missing resolution counts as 72, one pixel for a point; 300 dpi gives 4.1667 pixels for a
    // point.
    const int64_t dpi = cell.imageResolution();
    return double(dpi > 0 ? dpi : 72) / 72.0;
  }
  // The frame kept on an image of size: whole pixels, at least kCropMinPixels, inside.
  QRectF keptOnImage(QRectF r, QSizeF size) const;
  // The frame after the grip moved by delta (image pixels).
  QRectF gripped(QPointF delta, QSizeF size) const;
  // Where the crop frame is drawn (canvas), empty when not drawn.
  QRectF cropCanvasRect() const;
  Grip gripAt(QPointF point) const;

  // The collage mode: its files, its settings, the files it uses and the picture shown.
  struct CollageCache {
    // Guards copies, which jobs read and fill on their own threads.
    std::mutex mutex;
    // Reduced copies of the files read so far (null: unreadable), with their full sizes.
    struct Copy {
      std::shared_ptr<const KTRImageBuffer> reduced;
      double fullWidth = 0;
    };
    // Unreadable files get an entry too, so they are not tried again at each change of settings.
    std::map<std::string, Copy> copies;
  };
  struct Collage {
    std::vector<std::string> files;
    std::shared_ptr<KTRCollageEffect> effect;
    // The image a merge starts from; -1 means none was chosen and the first files are used.
    int64_t imageIndex = -1;
    uint64_t serial = 0;
    bool ready = false;
    QImage image;
    QSize target;   // the pixels the picture was last asked for
    // Shared with the running jobs, so a job can still use it after the collage has ended or been
    // replaced.
    std::shared_ptr<CollageCache> cache = std::make_shared<CollageCache>();
  };
  std::optional<Collage> collage;
  uint64_t collageSerial = 0;
  // The files the picture is made of, in order.
  std::vector<std::string> collageFilesUsed() const;
  void requestCollage();
  void paintCollage(QPainter& p);
  // The pixels the picture is made at: the large view's area.
  QSize collageTarget() const {
    const QRectF area = largeArea();
    return {std::max(1, int(std::ceil(area.width() * dpr()))), std::max(1, int(std::ceil(area.height() * dpr())))};
  }

  // Mouse.
  std::optional<uint64_t> pressIndex;
  QPointF pressPoint;
  bool pressDeferred = false;            // a click on one of several selected cells
  bool dragging = false;
  std::optional<uint64_t> dropTarget;
  bool panning = false;
  QPointF panFrom;
  QPointF panStart;

  ~Data();

  // ---- Geometry (canvas coordinates: top left, y down, points) ----
  double canvasWidth() const { return canvas ? canvas->width() : 0; }
  double canvasHeight() const { return canvas ? canvas->height() : 0; }
  bool showsLarge() const { return type == ThumbListTypeSingle || type == ThumbListTypeCompare; }
  double dpr() const { return canvas ? canvas->devicePixelRatioF() : 1.0; }

  int columns() const {
    // One space is added because n cells have n - 1 spaces between them. With a canvas of 500,
    // margins of 10, a space of 10 and cells of 150, this is 490 / 160 = 3.06, so three columns. A
    // canvas too narrow still gets one.
    const double available = canvasWidth() - 2 * xMargin + horizontalSpace;
    const double step = cellWidth + horizontalSpace;
    if (step <= 0) return 1;
    return std::max(1, int(std::floor(available / step)));
  }
  double gridDocumentHeight() const {
    if (cells.empty()) return 0;
    // Rounds up, so a part-filled last row counts: 7 cells in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = int((cells.size() + size_t(columns()) - 1) / size_t(columns()));
    // The horizontal spacing also serves between the rows, with one space above the first and one
    // below the last.
    return horizontalSpace + rows * (cellHeight + horizontalSpace);
  }
  double stripContentWidth() const {
    // The size is unsigned, so without this test an empty list would wrap round in the subtraction
    // below.
    if (cells.empty()) return 0;
    // Five cells 80 wide take 16 + 400 + 24 = 440 points.
    return 2 * kStripPad + cells.size() * cellWidth + (cells.size() - 1) * kStripGap;
  }
  bool stripScrolls() const { return stripContentWidth() > canvasWidth(); }
  // The strip grows by the scroller's height only when the cells do not fit, which makes the large
  // area above it smaller.
  double stripHeight() const { return cellHeight + 2 * kStripPad + (stripScrolls() ? kScrollBar : 0); }
  QRectF stripRect() const { return {0, canvasHeight() - stripHeight(), canvasWidth(), stripHeight()}; }
  QRectF largeArea() const {
    return {0, 0, canvasWidth(), std::max(0.0, canvasHeight() - stripHeight())};
  }
  double maxScrollY() const { return std::max(0.0, gridDocumentHeight() - canvasHeight()); }
  double maxScrollX() const { return std::max(0.0, stripContentWidth() - canvasWidth()); }

  QRectF cellRect(size_t index) const {
    // The scroll offset is already taken off, so the result is where the cell sits on the canvas
    // now and may lie outside it. The large views lay the cells out in one row, the grid in rows
    // and columns.
    if (showsLarge()) {
      const QRectF strip = stripRect();
      return {kStripPad + index * (cellWidth + kStripGap) - scrollX, strip.y() + kStripPad, cellWidth, cellHeight};
    }
    const int cols = columns();
    const size_t col = index % size_t(cols), row = index / size_t(cols);
    return {xMargin + col * (cellWidth + horizontalSpace), horizontalSpace + row * (cellHeight + horizontalSpace) - scrollY,
            cellWidth, cellHeight};
  }
  // The box the picture of a cell is fitted into.
  QRectF pictureBox(const QRectF& cell) const {
    if (showsLarge()) return cell.adjusted(kStripInset, kStripInset, -kStripInset, -kStripInset);
    // The title's height is kept free below the picture; at least one point of height is left for
    // very low cells.
    return {cell.x() + kCellInset, cell.y() + kCellInset, cell.width() - 2 * kCellInset,
            std::max(1.0, cell.height() - kTitleHeight - 2 * kCellInset)};
  }
  std::optional<uint64_t> indexAt(QPointF point) const {
    // In the large views a cell can be hit only inside the strip, not through the large image
    // above it. A point in a gap gives no index.
    if (showsLarge() && !stripRect().contains(point)) return std::nullopt;
    for (size_t i = 0; i < cells.size(); ++i)
      if (cellRect(i).contains(point)) return i;
    return std::nullopt;
  }
  // Where a drop at point lands: the cell under it, the nearest one of its row or column, or
  // the last cell beyond the end.
  uint64_t dropIndexAt(QPointF point) const {
    if (cells.empty()) return 0;
    double index;
    if (showsLarge()) {
      // Half a gap is added so that the change from one cell to the next falls in the middle of
      // the gap. With cells of 80, x = 91 gives (91 - 8 + 3) / 86 = 1, halfway between the first
      // cell's end at 88 and the second's start at 94.
      index = std::floor((point.x() + scrollX - kStripPad + kStripGap / 2) / (cellWidth + kStripGap));
    } else {
      const int cols = columns();
      const double row = std::floor((point.y() + scrollY - horizontalSpace / 2) / (cellHeight + horizontalSpace));
      double col = std::floor((point.x() - xMargin + horizontalSpace / 2) / (cellWidth + horizontalSpace));
      // Points left or right of the columns count for the nearest column of their row.
      col = std::clamp(col, 0.0, double(cols - 1));
      index = std::max(0.0, row) * cols + col;
    }
    index = std::max(0.0, index);
    // Below the last row, or in the free places of a part-filled one, the drop goes to the last
    // cell.
    return std::min<uint64_t>(uint64_t(index), cells.size() - 1);
  }

  const KTRThumbItemCell* shownCell() const {
    // The large views show the first selected cell, whichever was clicked last; null in the grid
    // or with nothing selected.
    if (!showsLarge() || selection.count() == 0) return nullptr;
    const NSUInteger first = selection.firstIndex();
    return first < cells.size() ? cells[first].get() : nullptr;
  }

  // The frame of an image of imagePixels drawn large into area, as zoomed and panned now.
  QRectF largeFrame(QSizeF imagePixels, const QRectF& area) const {
    const QRectF inner = area.adjusted(kImageMargin, kImageMargin, -kImageMargin, -kImageMargin);
    if (inner.width() <= 0 || inner.height() <= 0 || imagePixels.isEmpty()) return {};
    // Capped at 1, so an unzoomed image is not drawn larger than one point for a pixel. A 3000 x
    // 2000 image in 1000 x 800 gets min(1, 0.333, 0.4) and is drawn 1000 x 667; at zoom 2 it is
    // 2000 x 1333.
    const double fit = std::min({1.0, inner.width() / imagePixels.width(), inner.height() / imagePixels.height()});
    const QSizeF size(imagePixels.width() * fit * zoom, imagePixels.height() * fit * zoom);
    double x = inner.x() + (inner.width() - size.width()) / 2;
    double y = inner.y() + (inner.height() - size.height()) / 2;
    // Panning works just in the direction where the image is larger than the area; otherwise it
    // stays centred. At zoom 2 in the example above, pan 0 shows the left end, 0.5 the middle and
    // 1 the right end.
    if (size.width() > inner.width()) x = inner.x() - pan.x() * (size.width() - inner.width());
    if (size.height() > inner.height()) y = inner.y() - pan.y() * (size.height() - inner.height());
    return {x, y, size.width(), size.height()};
  }

  // ---- Selection ----
  void postCountIfChanged(size_t before) {
    // Callers take the count before their changes and call this once after them, so a click that
    // deselects many cells posts one notification. A selection that changes without changing its
    // count posts none.
    if (selection.count() == before) return;
    PropertyList info = PropertyList::dictionary();
    info.setObjectForKey(uint64_t(selection.count()), KTRThumbListNotificationSelectedItemCountKey);
    NSNotificationCenter::defaultCenter().postNotificationName(KTRThumbListNumberOfSelectedItemsDidChangeNotifaction,
                                                               owner, info);
  }
  void markCell(uint64_t index, bool selected) {
    if (index < cells.size() && cells[index]) cells[index]->setState(selected ? 1 : 0);
  }
  void reportSelect(uint64_t index) {
    if (delegate) delegate->thumbListViewDidSelectCellAtIndex(*owner, index);
  }
  void reportDeselect(uint64_t index) {
    if (delegate) delegate->thumbListViewDidDeselectCellAtIndex(*owner, index);
  }
  void deselectWhere(const std::function<bool(uint64_t)>& which) {
    for (NSUInteger index : selection.allIndexes()) {
      // The index is checked again because the delegate, called for an earlier one, may have
      // changed the selection itself.
      if (!which(index) || !selection.containsIndex(index)) continue;
      selection.removeIndex(index);
      markCell(index, false);
      reportDeselect(index);
    }
  }
  void select(uint64_t index) {
    // The set, the cell's state and the delegate are updated in this order, so the delegate sees
    // the new selection. An index that was already selected is reported again.
    selection.addIndex(index);
    markCell(index, true);
    reportSelect(index);
  }
  // A plain click: only this cell.
  void selectOnly(uint64_t index) {
    // The others go first, so the delegate hears of the deselections before the selection, and a
    // single-selection list does not hold two at once.
    deselectWhere([index](uint64_t i) { return i != index; });
    select(index);
    anchor = index;
  }
  void clickCell(uint64_t index, unsigned long modifiers) {
    const size_t before = selection.count();
    // Command and Control do the same here; without multiple selection both modifiers are ignored
    // and the click selects one cell.
    const bool toggle = modifiers & (NSEventModifierFlagCommand | NSEventModifierFlagControl);
    const bool range = modifiers & NSEventModifierFlagShift;
    if (multiple && toggle) {
      if (selection.containsIndex(index)) {
        selection.removeIndex(index);
        markCell(index, false);
        reportDeselect(index);
      } else {
        select(index);
      }
      // The toggled cell becomes the start of the next Shift range even if the click deselected
      // it.
      anchor = index;
    } else if (multiple && range && anchor && *anchor < cells.size()) {
      // Works in both directions and leaves the anchor where it is: with the anchor at 5, a Shift
      // click on 2 selects 2 to 5, and another on 7 then changes that to 5 to 7.
      const uint64_t from = std::min(*anchor, index), to = std::max(*anchor, index);
      deselectWhere([from, to](uint64_t i) { return i < from || i > to; });
      for (uint64_t i = from; i <= to; ++i) select(i);
    } else {
      selectOnly(index);
    }
    postCountIfChanged(before);
    selectionChanged(false);
  }
  // After a change of the selection: a new image shown large starts unzoomed; reveal brings
  // the first selected cell into view.
  void selectionChanged(bool reveal) {
    // Brings everything that depends on the selection into line, so it has to follow each change
    // of it. It is called once after a group of changes, not from select itself.
    const KTRThumbItemCell* shown = shownCell();
    if (shown != largeCell) {
      largeCell = shown;
      zoom = 1;
      pan = {0.5, 0.5};
    }
    // A preview or a crop frame belongs to the one image it was made on.
    const CellRef only = selectedCell();
    if (preview && preview->cell.lock() != only) preview.reset();
    if (crop && crop->cell.lock() != only) {
      crop.reset();
      cropGrip = Grip::None;
    }
    if (reveal) revealSelection();
    update();
    // The cells are drawn by the canvas, so the list tells assistive technology itself.
    NSAccessibilityPostNotification(*owner, NSAccessibilityPartsChangedNotification);
  }
  void revealSelection() {
    if (selection.count() == 0 || selection.firstIndex() >= cells.size()) return;
    // Scrolls just as far as needed to bring the cell in, plus one margin, and does nothing when
    // it is already in full view.
    const QRectF r = cellRect(selection.firstIndex());
    if (showsLarge()) {
      if (r.left() < 0) setScrollX(scrollX + r.left() - kStripPad);
      else if (r.right() > canvasWidth()) setScrollX(scrollX + r.right() - canvasWidth() + kStripPad);
    } else {
      if (r.top() < 0) setScrollY(scrollY + r.top() - horizontalSpace);
      else if (r.bottom() > canvasHeight()) setScrollY(scrollY + r.bottom() - canvasHeight() + horizontalSpace);
    }
  }

  // ---- Scrolling ----
  void setScrollY(double y) {
    // Limited to the content: a document of 1600 on a canvas of 400 scrolls from 0 to 1200, and a
    // shorter document stays at 0.
    scrollY = std::clamp(y, 0.0, maxScrollY());
    update();
  }
  void setScrollX(double x) {
    scrollX = std::clamp(x, 0.0, maxScrollX());
    update();
  }
  // The scroller drawn along the grid's right edge or under the strip: its track and its knob
  // (canvas coordinates); empty while everything fits.
  struct Scroller {
    QRectF track, knob;
    bool vertical = true;
  };
  Scroller scroller() const;
  void paintScroller(QPainter& p) const;
  bool draggingScroller = false;
  // Kept through the drag, so the knob does not jump to put its start under the pointer.
  double scrollerGrab = 0;   // where in the knob the press was
  void layoutBody();
  // Asks Qt for a repaint later; several calls in a row are usually met by one paint.
  void update() {
    if (canvas) canvas->update();
  }

  // ---- Drawing ----
  void requestThumb(const CellRef& cell, QSize size, int priority);
  void requestLarge(const CellRef& cell, Which which, QSize size);
  const QImage* findLarge(const LargeKey& key);
  const QImage* anyLarge(const KTRThumbItemCell* cell, Which which) const;
  void insertLarge(const LargeKey& key, QImage image);
  void purge();
  QSize thumbPixels(const KTRThumbItemCell& cell, const QRectF& box) const;
  void queueAllThumbs();
  // After the shown image changed: its large images and every thumbnail asked for at once,
  // before the next paint asks.
  void requestShown() {
    for (const LargePlan& plan : largePlans())
      if (!plan.preview) requestLarge(plan.cell, plan.which, plan.size);
    queueAllThumbs();
  }
  void paint(QPainter& p, const QRect& dirty);
  void paintCell(QPainter& p, size_t index, bool large);
  struct LargePlan {
    CellRef cell;
    Which which;
    QRectF frame;
    QSize size;
    LargeKey key;
    QRectF clip;
    bool preview = false;   // the preview of an effect is drawn, not the image
  };
  std::vector<LargePlan> largePlans() const;
  void paintLarge(QPainter& p);

  // ---- Events ----
  void mousePress(QPointF point, Qt::KeyboardModifiers modifiers);
  void mouseMove(QPointF point);
  void mouseRelease(QPointF point);
  void wheel(QPointF point, QPoint angle, Qt::KeyboardModifiers modifiers);
  bool key(QKeyEvent* event);
};

namespace {

// The widget that draws the list between its bars and takes its mouse and keys.
class ThumbCanvas : public QWidget {
 public:
  // Forwards painting and input to Data, which it does not own. Data may go first, for Qt can keep
  // the widget a little longer, so the handlers test the pointer.
  explicit ThumbCanvas(KTRThumbListView::Data* d) : data(d) {
    setFocusPolicy(Qt::StrongFocus);
    // Moves are wanted only while a button is down, for drags.
    setMouseTracking(false);
    // It paints every pixel: nothing beneath it is painted again for it (the list forwards its
    // own redraws here).
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  KTRThumbListView::Data* data;
  bool keyboardFocus = false;   // the focus came from Tab (or was asked for), not from a click

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!data) return;
    QPainter painter(this);
    data->paint(painter, event->rect());
    if (keyboardFocus && hasFocus()) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(QColor(47, 127, 216, 220), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
  }
  void focusInEvent(QFocusEvent* event) override {
    const Qt::FocusReason reason = event->reason();
    // Coming back from another window or a popup does not change how the focus was got, so the
    // ring shows again just when it did before.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      keyboardFocus = reason != Qt::MouseFocusReason;
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
      keyboardFocus = false;
    update();
  }
  void resizeEvent(QResizeEvent*) override {
    if (data) data->layoutBody();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !data) return;
    // Counts as mouse focus, so no focus ring appears after a click.
    setFocus(Qt::MouseFocusReason);
    // A click may reach the delegate, which could let go of the list; this keeps Data alive until
    // the handler has returned.
    auto keep = data->shared_from_this();
    data->mousePress(event->position(), event->modifiers());
  }
  // Qt sends this in place of the second press, so without it a quick second click would be lost.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!data || !(event->buttons() & Qt::LeftButton)) return;
    auto keep = data->shared_from_this();
    data->mouseMove(event->position());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !data) return;
    auto keep = data->shared_from_this();
    data->mouseRelease(event->position());
  }
  void wheelEvent(QWheelEvent* event) override {
    if (!data) return;
    // Accepted whether or not anything scrolled, so an enclosing view does not scroll at the end
    // of the list.
    data->wheel(event->position(), event->angleDelta(), event->modifiers());
    event->accept();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!data) return QWidget::keyPressEvent(event);
    auto keep = data->shared_from_this();
    // Keys the data source does not take go on to Qt's own handling.
    if (!data->key(event)) QWidget::keyPressEvent(event);
  }
};

}  // namespace

KTRThumbListView::Data::~Data() {
  // The widget can outlive this object, and its handlers do nothing once the pointer is null.
  if (auto* c = static_cast<ThumbCanvas*>(canvas.data())) c->data = nullptr;
}

// ---- Layout ----

KTRThumbListView::Data::Scroller KTRThumbListView::Data::scroller() const {
  Scroller sc;
  // An empty result means there is nothing to scroll, and both painting and mouse handling test
  // the knob for it.
  if (!showsLarge()) {
    const double max = maxScrollY(), height = canvasHeight();
    if (max <= 0 || height <= 0) return sc;
    sc.vertical = true;
    sc.track = QRectF(canvasWidth() - kScrollBar, 0, kScrollBar, height);
    // The knob shows the visible share of the document, at least 24 points. A canvas of 400 on a
    // document of 1600 has max 1200 and a knob of 160000 / 1600 = 100; scrolled to 600 it starts
    // at 300 * 600 / 1200 = 150.
    const double length = std::max(24.0, height * height / (height + max));
    sc.knob = QRectF(sc.track.x() + 3, (height - length) * scrollY / max, kScrollBar - 6, length);
  } else {
    const double max = maxScrollX(), width = canvasWidth();
    if (max <= 0 || width <= 0) return sc;
    sc.vertical = false;
    // Lies in the part of the strip that stripHeight adds when the cells do not fit, so it does
    // not cover them.
    sc.track = QRectF(0, canvasHeight() - kScrollBar, width, kScrollBar);
    const double length = std::max(24.0, width * width / (width + max));
    sc.knob = QRectF((width - length) * scrollX / max, sc.track.y() + 3, length, kScrollBar - 6);
  }
  return sc;
}

void KTRThumbListView::Data::paintScroller(QPainter& p) const {
  const Scroller sc = scroller();
  if (sc.knob.isEmpty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Light on the dark strip, dark on the light grid.
  p.setBrush(showsLarge() ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 80));
  const double radius = std::min(sc.knob.width(), sc.knob.height()) / 2;
  p.drawRoundedRect(sc.knob, radius, radius);
  p.restore();
}

void KTRThumbListView::Data::layoutBody() {
  // Stacks header, body and footer in view coordinates, which start at the bottom. With a height
  // of 600, a header of 40 and a footer of 30, the body runs from 30 to 560. Bars too high for the
  // frame are cut, the header having first claim.
  const NSRect frame = owner->frame();
  const double width = frame.size.width, height = frame.size.height;
  double top = height, bottom = 0;
  if (header) {
    const double h = std::min(header->frame().size.height, height);
    header->setFrame(NSMakeRect(0, height - h, width, h));
    top = height - h;
  }
  if (footer) {
    const double h = std::min(footer->frame().size.height, std::max(0.0, top));
    footer->setFrame(NSMakeRect(0, 0, width, h));
    bottom = h;
  }
  const NSRect bodyFrame = NSMakeRect(0, bottom, width, std::max(0.0, top - bottom));
  // Set just when it differs: a new body size resizes the canvas, whose resizeEvent calls this
  // method again, and the equal frame ends that.
  if (body && !(body->frame() == bodyFrame)) body->setFrame(bodyFrame);
  // The document may have become shorter or the canvas larger, so old offsets could lie past the
  // end.
  scrollY = std::clamp(scrollY, 0.0, maxScrollY());
  scrollX = std::clamp(scrollX, 0.0, maxScrollX());
  update();
}

// ---- Drawable images ----

QSize KTRThumbListView::Data::thumbPixels(const KTRThumbItemCell& cell, const QRectF& box) const {
  const KTRImageBufferRef thumb = cell.getThumbImage();
  // Without a thumbnail the size is empty, and requestThumb then does nothing.
  if (!thumb) return {};
  KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
  const QSizeF size = fitted(QSizeF(double(images.getWidthOfImageData(thumb.get())),
                                    double(images.getHeightOfImageData(thumb.get()))),
                             box.size() * dpr());
  return size.toSize();
}

void KTRThumbListView::Data::requestThumb(const CellRef& cell, QSize size, int priority) {
  // Called at each paint of a cell, so it must be cheap when there is nothing to do: a picture
  // that is current, or already asked for, ends it here. Otherwise the thumbnail buffer is taken
  // now and converted on the render queue.
  if (!cell || size.isEmpty()) return;
  Thumb& entry = thumbs[cell.get()];
  entry.cell = cell;
  const uint64_t version = cell->contentVersion();
  if (!entry.image.isNull() && entry.version == version && entry.size == size) return;
  if (entry.pending && entry.pendingVersion == version && entry.pendingSize == size) return;
  // A newer request writes over an older one that is still running; the older result then no
  // longer clears the pending mark.
  entry.pending = true;
  entry.pendingVersion = version;
  entry.pendingSize = size;
  KTRImageBufferRef thumb = cell->getThumbImage();   // in memory; the job only reads it
  std::weak_ptr<Data> weak = weak_from_this();
  const KTRThumbItemCell* key = cell.get();
  ktrthumbs::KTRThumbRenderQueue::shared().submit(priority, [weak, key, thumb, version, size] {
    // A job whose list has gone skips the conversion.
    if (weak.expired()) return;
    QImage image = drawableImage(thumb.get(), size);
    // The map is changed only on the main queue, where painting reads it, so it needs no lock.
    DispatchQueue::main().async([weak, key, version, size, image = std::move(image)]() mutable {
      auto d = weak.lock();
      if (!d) return;
      auto it = d->thumbs.find(key);
      if (it == d->thumbs.end()) return;   // the cell left the list
      Thumb& entry = it->second;
      if (entry.pending && entry.pendingVersion == version && entry.pendingSize == size) entry.pending = false;
      // A failed conversion leaves the earlier picture in place, which is better to look at than a
      // blank cell.
      if (image.isNull()) return;
      // Only the cell's images as they are now replace what is shown (an undo goes back to an
      // earlier version, so versions are not ordered in time).
      if (auto shown = entry.cell.lock(); !entry.image.isNull() && shown && shown->contentVersion() != version) return;
      entry.image = std::move(image);
      entry.version = version;
      entry.size = size;
      ++d->stats.thumbnailsConverted;
      d->update();
    });
  });
}

void KTRThumbListView::Data::queueAllThumbs() {
  if (!canvas) return;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i]) continue;
    const QRectF r = cellRect(i);
    // Cells on screen get the higher priority; the rest are made ahead so that scrolling finds
    // them ready.
    const bool visible = r.intersects(QRectF(0, 0, canvasWidth(), canvasHeight()));
    requestThumb(cells[i], thumbPixels(*cells[i], pictureBox(r)), visible ? kPriorityVisible : kPriorityLater);
  }
}

const QImage* KTRThumbListView::Data::findLarge(const LargeKey& key) {
  auto it = large.find(key);
  if (it == large.end()) return nullptr;
  // Marks the picture as just drawn, so insertLarge removes it last. The pointer returned is good
  // until the cache next changes.
  largeRecent.splice(largeRecent.begin(), largeRecent, it->second.position);
  return &it->second.image;
}

const QImage* KTRThumbListView::Data::anyLarge(const KTRThumbItemCell* cell, Which which) const {
  for (const LargeKey& key : largeRecent)
    if (key.cell == cell && key.which == which) return &large.at(key).image;
  return nullptr;
}

void KTRThumbListView::Data::insertLarge(const LargeKey& key, QImage image) {
  const uint64_t bytes = uint64_t(image.sizeInBytes());
  // An entry under the same key is taken out first, or its bytes would be counted twice.
  if (auto it = large.find(key); it != large.end()) {
    largeBytes -= uint64_t(it->second.image.sizeInBytes());
    largeRecent.erase(it->second.position);
    large.erase(it);
  }
  // Removes the longest unused until the new image fits. One larger than the whole limit still
  // goes in, alone.
  while (largeBytes + bytes > kLargeCacheBytes && !largeRecent.empty()) {
    auto last = large.find(largeRecent.back());
    largeBytes -= uint64_t(last->second.image.sizeInBytes());
    large.erase(last);
    largeRecent.pop_back();
  }
  // Put in the list before the map, because the map entry keeps the list position.
  largeRecent.push_front(key);
  large.emplace(key, Large{std::move(image), largeRecent.begin()});
  largeBytes += bytes;
}

void KTRThumbListView::Data::requestLarge(const CellRef& cell, Which which, QSize size) {
  if (!cell || size.isEmpty()) return;
  // The version is read when the picture is asked for and becomes part of the key under which it
  // is stored.
  const LargeKey key{cell.get(), cell->contentVersion(), which, size.width(), size.height()};
  // Paints repeat this call until the image arrives, and one job for a key is enough.
  if (large.count(key) || largePending.count(key)) return;
  largePending[key] = true;
  std::weak_ptr<Data> weak = weak_from_this();
  // The job holds the cell itself, not a weak reference, so the cell lives until its image has
  // been read.
  ktrthumbs::KTRThumbRenderQueue::shared().submit(kPriorityLarge, [weak, cell, key, which, size] {
    if (weak.expired()) return;
    // The full-size read happens on the queue's thread; done while painting, it could hold up the
    // window.
    const KTRImageBufferRef full =
        which == Which::Original ? cell->getOriginalImageData() : cell->getImageDataForDisplay();
    QImage image = drawableImage(full.get(), size);
    DispatchQueue::main().async([weak, key, image = std::move(image)]() mutable {
      auto d = weak.lock();
      if (!d) return;
      if (!d->largePending.erase(key)) return;   // dropped meanwhile
      if (image.isNull()) return;
      d->insertLarge(key, std::move(image));
      ++d->stats.largeImagesMade;
      d->update();
    });
  });
}

// Forgets what belongs to cells no longer in the list.
void KTRThumbListView::Data::purge() {
  std::unordered_map<const KTRThumbItemCell*, bool> present;
  for (const auto& cell : cells)
    if (cell) present[cell.get()] = true;
  // Presence by address is not enough: a new cell can get the address of one that was freed, and
  // then the weak reference shows the entry is old.
  for (auto it = thumbs.begin(); it != thumbs.end();)
    it = present.count(it->first) && !it->second.cell.expired() ? std::next(it) : thumbs.erase(it);
  for (auto it = large.begin(); it != large.end();) {
    if (present.count(it->first.cell)) {
      ++it;
      continue;
    }
    largeBytes -= uint64_t(it->second.image.sizeInBytes());
    largeRecent.erase(it->second.position);
    it = large.erase(it);
  }
  // Dropping the mark makes a result still under way be ignored when it comes back.
  for (auto it = largePending.begin(); it != largePending.end();)
    it = present.count(it->first.cell) ? std::next(it) : largePending.erase(it);
}

// ---- Painting ----

void KTRThumbListView::Data::paintCell(QPainter& p, size_t index, bool strip) {
  const CellRef& cell = cells[index];
  const QRectF r = cellRect(index);
  const bool selected = selection.containsIndex(index);
  const bool dropHere = dragging && dropTarget && *dropTarget == index;
  if (!strip && selected) {
    p.setPen(QPen(kSelection, 2));
    p.setBrush(kSelectionFill);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 6, 6);
  }
  const QRectF box = pictureBox(r);
  const Thumb* thumb = nullptr;
  if (cell) {
    auto it = thumbs.find(cell.get());
    // A picture of an older version or another size will do until the new one is made, so an edit
    // causes no flicker.
    if (it != thumbs.end() && !it->second.image.isNull()) thumb = &it->second;
    requestThumb(cell, thumbPixels(*cell, box), kPriorityVisible);
  }
  QRectF picture;
  if (thumb) {
    // At its own size when it fits (a plain copy), otherwise fitted.
    QSizeF size = QSizeF(thumb->image.size()) / dpr();
    if (size.width() > box.width() + 0.5 || size.height() > box.height() + 0.5) size = fitted(size, box.size());
    picture = centred(size, box);
    // Whole points keep a picture drawn at its own size from being blurred.
    picture.moveTopLeft(QPointF(std::round(picture.x()), std::round(picture.y())));
    p.drawImage(picture, thumb->image);
    ++stats.cellsDrawn;
  } else {
    QSizeF shape = box.size();
    // The placeholder has the shape of the image, so the cell does not change its outline when the
    // picture comes.
    if (cell && cell->displayImageWidth() > 0 && cell->displayImageHeight() > 0)
      shape = fitted(QSizeF(double(cell->displayImageWidth()), double(cell->displayImageHeight())), box.size());
    picture = centred(shape, box);
    p.fillRect(picture, strip ? kPlaceholderDark : kPlaceholder);
    ++stats.placeholdersDrawn;
  }
  if (!strip) {
    p.setPen(QPen(kPictureBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(picture.adjusted(-0.5, -0.5, 0.5, 0.5));
    if (cell) {
      const QFont& font = titleFont;
      p.setPen(kTitle);
      const QRectF title(r.x() + 4, r.bottom() - kTitleHeight, r.width() - 8, kTitleHeight - 4);
      // Makes an entry when the cell has no thumbnail yet, since the title is drawn in either
      // case.
      Thumb& entry = thumbs[cell.get()];
      const std::string text = cell->title();
      // Laying out text is slow, so it is repeated only when the title or the width changes.
      if (entry.titleText != text || entry.titleWidth != title.width()) {
        entry.titleText = text;
        entry.titleWidth = title.width();
        // Shortened in the middle, so the start of a file name and its extension stay readable.
        entry.title = QStaticText(QFontMetrics(font).elidedText(qtbridge::qs(text), Qt::ElideMiddle, int(title.width())));
        entry.title.setTextFormat(Qt::PlainText);
        entry.title.prepare(QTransform(), font);
      }
      const QSizeF size = entry.title.size();
      p.drawStaticText(QPointF(std::round(title.center().x() - size.width() / 2),
                               std::round(title.center().y() - size.height() / 2)),
                       entry.title);
    }
    if (selected && showCheckmark) {
      const QRectF mark(box.right() - 20, box.top() + 4, 18, 18);
      p.setPen(Qt::NoPen);
      p.setBrush(kSelection);
      p.drawEllipse(mark);
      QPen tick(Qt::white, 2);
      tick.setCapStyle(Qt::RoundCap);
      p.setPen(tick);
      p.drawLine(QPointF(mark.left() + 5, mark.center().y()), QPointF(mark.center().x() - 1, mark.bottom() - 5));
      p.drawLine(QPointF(mark.center().x() - 1, mark.bottom() - 5), QPointF(mark.right() - 4, mark.top() + 5));
    }
  } else if (selected) {
    p.setPen(QPen(kSelection, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, -1, -1));
  }
  if (dropHere) {
    QPen pen(kSelection, 2, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(-2, -2, 2, 2));
  }
}

// What the large view draws now: each image, where, at how many pixels, and clipped to what.
std::vector<KTRThumbListView::Data::LargePlan> KTRThumbListView::Data::largePlans() const {
  std::vector<LargePlan> plans;
  if (!shownCell()) return plans;
  const CellRef& cell = cells[selection.firstIndex()];
  const QRectF area = largeArea();
  const Preview* shownPreview = previewFor(cell.get());
  // While a preview is shown, the frame takes the size the edited image would have; otherwise a
  // crop or a turn would be drawn in the old proportions.
  const QSizeF edited = shownPreview && !shownPreview->image.isNull() ? shownPreview->fullSize : imagePixels(*cell);
  const QSizeF original(double(cell->originalImageWidth()), double(cell->originalImageHeight()));
  auto plan = [&](Which which, QSizeF imageSize, const QRectF& frame, const QRectF& clip) {
    if (frame.isEmpty() || imageSize.isEmpty()) return;
    // The pixels wanted: the frame's, never more than the image has.
    QSizeF wanted = frame.size() * dpr();
    // A frame of 1000 x 667 points at ratio 2 wants 2000 x 1334 pixels; if the image has 1500 x
    // 1000, that is what is asked for and Qt stretches it.
    if (wanted.width() > imageSize.width() || wanted.height() > imageSize.height()) wanted = imageSize;
    const QSize size = wanted.toSize().expandedTo(QSize(1, 1));
    plans.push_back({cell, which, frame, size, LargeKey{cell.get(), cell->contentVersion(), which, size.width(), size.height()},
                     clip.intersected(area), which == Which::Edited && shownPreview != nullptr});
  };
  if (type == ThumbListTypeSingle) {
    plan(Which::Edited, edited, largeFrame(edited, area), area);
  } else if (compareMode == ThumbListCompareModeSplit) {
    // One frame: the original left of its middle, the edited image right of it.
    const QRectF frame = largeFrame(edited, area);
    // Both images share the frame of the edited one and differ in their clips, so the same spot
    // lies at the same place on each side.
    const double middle = frame.center().x();
    plan(Which::Original, original, frame, QRectF(area.left(), area.top(), middle - area.left(), area.height()));
    plan(Which::Edited, edited, frame, QRectF(middle, area.top(), area.right() - middle, area.height()));
  } else {
    // An area 1012 wide gives two halves of 500. Zoom and pan are shared, so both sides move
    // together.
    const double half = (area.width() - kCompareGap) / 2;
    const QRectF left(area.left(), area.top(), half, area.height());
    const QRectF right(area.right() - half, area.top(), half, area.height());
    plan(Which::Original, original, largeFrame(original, left), left);
    plan(Which::Edited, edited, largeFrame(edited, right), right);
  }
  return plans;
}

void KTRThumbListView::Data::paintLarge(QPainter& p) {
  if (collage) {
    paintCollage(p);
    return;
  }
  const QRectF area = largeArea();
  p.fillRect(area, kLargeBackground);
  const std::vector<LargePlan> plans = largePlans();
  for (const LargePlan& plan : plans) {
    p.save();
    // Cuts off what a zoomed image or the other half of a comparison would draw beyond its part.
    p.setClipRect(plan.clip);
    if (plan.preview) {
      const Preview* shown = previewFor(plan.cell.get());
      if (shown && !shown->image.isNull()) {
        // (An earlier preview of the same image while the new one is made.)
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(plan.frame, shown->image);
        if (!shown->ready) ++stats.placeholdersDrawn;
      } else {
        // Until it is made: the image as it is.
        const QImage* stand = findLarge(plan.key);
        // No large image is asked for here; the preview job is already under way and a picture
        // made now would soon be replaced.
        if (!stand) stand = anyLarge(plan.cell.get(), plan.which);
        if (stand) {
          p.setRenderHint(QPainter::SmoothPixmapTransform, true);
          p.drawImage(plan.frame, *stand);
        } else {
          p.fillRect(plan.frame, kPlaceholder);
        }
        ++stats.placeholdersDrawn;
      }
    } else if (const QImage* image = findLarge(plan.key)) {
      // (The image made for a size may come out a pixel narrower or lower: its own rounding.)
      const bool ownSize = std::abs(image->width() - plan.size.width()) <= 1 &&
                           std::abs(image->height() - plan.size.height()) <= 1 &&
                           plan.frame.width() * dpr() <= plan.size.width() + 1;
      // Drawing without scaling keeps the picture sharp. When the zoom asks for more than the
      // image has, the last test fails and it is stretched into the frame.
      if (ownSize) {
        // Made at the frame's size: drawn pixel for pixel, centred where the frame is.
        const QSizeF size = QSizeF(image->size()) / dpr();
        const QPointF at(std::round(plan.frame.center().x() - size.width() / 2),
                         std::round(plan.frame.center().y() - size.height() / 2));
        p.drawImage(QRectF(at, size), *image);
      } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(plan.frame, *image);
      }
    } else {
      requestLarge(plan.cell, plan.which, plan.size);
      // Meanwhile: the same image at another size, or the thumbnail, stretched (both small).
      const QImage* stand = anyLarge(plan.cell.get(), plan.which);
      auto t = thumbs.find(plan.cell.get());
      if (!stand && t != thumbs.end() && !t->second.image.isNull()) stand = &t->second.image;
      if (stand) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(plan.frame, *stand);
      } else {
        p.fillRect(plan.frame, kPlaceholder);
      }
      ++stats.placeholdersDrawn;
    }
    p.restore();
  }
  // With one image missing there is a single plan and no middle to mark.
  if (plans.size() == 2 && type == ThumbListTypeCompare && compareMode == ThumbListCompareModeSplit) {
    const QRectF& frame = plans[0].frame;
    // The line stops at the ends of the image, or of the area when the image is zoomed beyond it.
    const double middle = frame.center().x();
    p.setPen(QPen(kDivider, 2));
    p.drawLine(QPointF(middle, std::max(area.top(), frame.top())), QPointF(middle, std::min(area.bottom(), frame.bottom())));
  }
  // The crop frame: the image outside it shaded, its border, marks at its corners and edges.
  const QRectF frame = cropCanvasRect();
  // The frame belongs to the single view, where there is one plan to place it on.
  if (!frame.isEmpty() && plans.size() == 1) {
    const QRectF image = plans[0].frame.intersected(area);
    p.save();
    p.setClipRect(image);
    p.setPen(Qt::NoPen);
    p.setBrush(kCropShade);
    QPainterPath outside;
    outside.addRect(image);
    QPainterPath inside;
    inside.addRect(frame);
    // Subtracting the frame leaves a path of just the part that will be cut away.
    p.drawPath(outside.subtracted(inside));
    // Widened from the image to the area, so marks on the image's edge are drawn whole.
    p.setClipRect(area);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kCropLine, 1));
    p.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    QPen thirds(QColor(255, 255, 255, 110), 1);
    p.setPen(thirds);
    for (int i = 1; i < 3; ++i) {
      // For i = 1 and 2: in a frame 300 wide the lines stand 100 and 200 from its left edge.
      const double x = frame.left() + frame.width() * i / 3, y = frame.top() + frame.height() * i / 3;
      p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
      p.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
    }
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(kCropLine);
    const QPointF marks[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight(),
                             QPointF(frame.center().x(), frame.top()), QPointF(frame.center().x(), frame.bottom()),
                             QPointF(frame.left(), frame.center().y()), QPointF(frame.right(), frame.center().y())};
    for (const QPointF& m : marks)
      p.drawRect(QRectF(m.x() - kCropHandle / 2, m.y() - kCropHandle / 2, kCropHandle, kCropHandle));
    p.restore();
  }
}

// ---- The crop frame ----

QRectF KTRThumbListView::Data::keptOnImage(QRectF r, QSizeF size) const {
  // An image smaller than the usual minimum lowers it, 3 for one 3 pixels wide; otherwise the
  // clamps below would have a lower bound above the upper one.
  const double minimum = std::min({kCropMinPixels, size.width(), size.height()});
  double w = std::clamp(std::round(r.width()), minimum, size.width());
  double h = std::clamp(std::round(r.height()), minimum, size.height());
  // With aspect 1.5, a frame of 600 x 600 has ratio 1 and becomes 600 x 400. If rounding or the
  // image's edge then leaves a side too long, that side is cut to the image and the other follows
  // from it.
  if (crop && crop->keepAspect && crop->aspect > 0) {
    // Both sides shrink together until the frame fits.
    if (w / h > crop->aspect) w = std::max(minimum, std::round(h * crop->aspect));
    else h = std::max(minimum, std::round(w / crop->aspect));
    if (w > size.width()) {
      w = size.width();
      h = std::max(minimum, std::round(w / crop->aspect));
    }
    if (h > size.height()) {
      h = size.height();
      w = std::max(minimum, std::round(h * crop->aspect));
    }
  }
  // The position comes last: the size now fits, so the frame is pushed back onto the image instead
  // of being cut.
  const double x = std::clamp(std::round(r.x()), 0.0, size.width() - w);
  const double y = std::clamp(std::round(r.y()), 0.0, size.height() - h);
  return {x, y, w, h};
}

QRectF KTRThumbListView::Data::gripped(QPointF delta, QSizeF size) const {
  // Starts from the frame as it was when the grip began and adds the whole movement, so the
  // rounding of earlier moves does not pile up.
  QRectF r = cropStart;
  if (cropGrip == Grip::Move) {
    r.translate(delta);
    // Moving stops at the image's edge with the size unchanged.
    r.moveLeft(std::clamp(r.left(), 0.0, size.width() - r.width()));
    r.moveTop(std::clamp(r.top(), 0.0, size.height() - r.height()));
    return keptOnImage(r, size);
  }
  const bool left = cropGrip == Grip::Left || cropGrip == Grip::TopLeft || cropGrip == Grip::BottomLeft;
  const bool right = cropGrip == Grip::Right || cropGrip == Grip::TopRight || cropGrip == Grip::BottomRight;
  const bool top = cropGrip == Grip::Top || cropGrip == Grip::TopLeft || cropGrip == Grip::TopRight;
  const bool bottom = cropGrip == Grip::Bottom || cropGrip == Grip::BottomLeft || cropGrip == Grip::BottomRight;
  const double minimum = std::min({kCropMinPixels, size.width(), size.height()});
  // The edges that do not move stay; the moving ones follow the pointer, kept on the image.
  double x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
  // An edge stops the minimum size short of the opposite one, so the frame cannot be turned inside
  // out.
  if (left) x0 = std::clamp(x0 + delta.x(), 0.0, x1 - minimum);
  if (right) x1 = std::clamp(x1 + delta.x(), x0 + minimum, size.width());
  if (top) y0 = std::clamp(y0 + delta.y(), 0.0, y1 - minimum);
  if (bottom) y1 = std::clamp(y1 + delta.y(), y0 + minimum, size.height());
  if (crop && crop->keepAspect && crop->aspect > 0) {
    const double aspect = crop->aspect;
    double w = x1 - x0, h = y1 - y0;
    const bool horizontal = left || right, vertical = top || bottom;
    // At a corner the larger of the two wishes wins: with aspect 1.5, a drag to 300 x 100 wants
    // 200 of height for its width, so it becomes 300 x 200. A side grip sets the height from the
    // width, a top or bottom grip the width from the height.
    if (horizontal && (!vertical || w / aspect >= h)) h = w / aspect;
    else w = h * aspect;
    // Within the room the fixed edges leave.
    const double roomW = left ? r.right() : right ? size.width() - r.left() : size.width();
    const double roomH = top ? r.bottom() : bottom ? size.height() - r.top() : size.height();
    // One factor for both sides keeps the aspect: 300 x 200 with room for 150 of height is scaled
    // by 0.75 to 225 x 150.
    const double scale = std::min({1.0, roomW / w, roomH / h});
    w *= scale;
    h *= scale;
    if (left) x0 = r.right() - w;
    else if (right) x1 = r.left() + w;
    else {   // a top or bottom edge: the width grows about the middle
      x0 = r.center().x() - w / 2;
      x1 = x0 + w;
    }
    if (top) y0 = r.bottom() - h;
    else if (bottom) y1 = r.top() + h;
    else {
      // With a side grip the height grows about the middle; keptOnImage then pushes the frame back
      // if it runs over the image.
      y0 = r.center().y() - h / 2;
      y1 = y0 + h;
    }
  }
  return keptOnImage(QRectF(QPointF(x0, y0), QPointF(x1, y1)), size);
}

QRectF KTRThumbListView::Data::cropCanvasRect() const {
  const CellRef cell = cropCell();
  if (!cell) return {};
  const QSizeF size = imagePixels(*cell);
  const QRectF frame = largeFrame(size, largeArea());
  if (frame.isEmpty() || size.isEmpty()) return {};
  // Canvas points for one image pixel, zoom included. The frame itself stays in image pixels, so
  // zooming and panning move its drawing but not the area to be cut.
  const double sx = frame.width() / size.width(), sy = frame.height() / size.height();
  const QRectF r = keptOnImage(crop->pixels, size);
  return {frame.x() + r.x() * sx, frame.y() + r.y() * sy, r.width() * sx, r.height() * sy};
}

KTRThumbListView::Data::Grip KTRThumbListView::Data::gripAt(QPointF point) const {
  const QRectF r = cropCanvasRect();
  if (r.isEmpty()) return Grip::None;
  const bool nearLeft = std::abs(point.x() - r.left()) <= kCropGrip;
  const bool nearRight = std::abs(point.x() - r.right()) <= kCropGrip;
  const bool nearTop = std::abs(point.y() - r.top()) <= kCropGrip;
  const bool nearBottom = std::abs(point.y() - r.bottom()) <= kCropGrip;
  // Without this test a point far from the frame, but in line with one of its edges, would count
  // as a grip.
  const bool withinX = point.x() >= r.left() - kCropGrip && point.x() <= r.right() + kCropGrip;
  const bool withinY = point.y() >= r.top() - kCropGrip && point.y() <= r.bottom() + kCropGrip;
  if (!withinX || !withinY) return Grip::None;
  // A small frame: its middle stays for moving it.
  const bool roomy = r.width() > 4 * kCropGrip && r.height() > 4 * kCropGrip;
  // A frame of up to 32 points on a side is covered by its edge zones; its inside, less 4 points
  // all round, moves it instead.
  if (!roomy && r.adjusted(kCropGrip / 2, kCropGrip / 2, -kCropGrip / 2, -kCropGrip / 2).contains(point)) return Grip::Move;
  // Corners are tested before edges, because a point at a corner is near two edges as well.
  if (nearTop && nearLeft) return Grip::TopLeft;
  if (nearTop && nearRight) return Grip::TopRight;
  if (nearBottom && nearLeft) return Grip::BottomLeft;
  if (nearBottom && nearRight) return Grip::BottomRight;
  if (nearLeft) return Grip::Left;
  if (nearRight) return Grip::Right;
  if (nearTop) return Grip::Top;
  if (nearBottom) return Grip::Bottom;
  return r.contains(point) ? Grip::Move : Grip::None;
}

// ---- The collage mode ----

namespace {
constexpr uint64_t kCollageCopySide = 1600;   // the reduced copies' longer side, in pixels

std::shared_ptr<const KTRImageBuffer> ownedBuffer(KTRImageBuffer* buffer) {
  if (!buffer) return nullptr;
  return std::shared_ptr<const KTRImageBuffer>(buffer, [](const KTRImageBuffer* b) {
    // The buffer is handed out as const, but freeing it needs the pointer it was made with.
    KTRImageBuffer* owned = const_cast<KTRImageBuffer*>(b);
    KTRImageUtility::sharedImageUtility().deleteImageBuffer(owned);
  });
}

// The file's image read at full size; null when it cannot be read.
std::shared_ptr<const KTRImageBuffer> readImage(const std::string& path) {
  return ownedBuffer(KTRImageUtility::sharedImageUtility().createImageBufferAtPath(path));
}
}  // namespace

std::vector<std::string> KTRThumbListView::Data::collageFilesUsed() const {
  std::vector<std::string> used;
  if (!collage || collage->files.empty()) return used;
  const std::vector<std::string>& files = collage->files;
  const int64_t count = int64_t(files.size());
  if (collage->effect->isMerge() && collage->imageIndex >= 0) {
    // A merge takes the chosen file and the one after it, or for the last file the one before it,
    // in list order. For A, B, C: index 0 gives A, B; index 2 gives B, C; index 7 is cut to 2.
    const int64_t base = std::min(collage->imageIndex, count - 1);
    used.push_back(files[size_t(base)]);
    if (count > 1) {
      if (base + 1 < count) used.push_back(files[size_t(base + 1)]);
      else used.insert(used.begin(), files[size_t(base - 1)]);
    }
    return used;
  }
  // Without a chosen image the first files are used, as many as the effect takes and the list has.
  const size_t n = std::min(files.size(), collage->effect->imagesUsed());
  used.assign(files.begin(), files.begin() + long(n));
  return used;
}

void KTRThumbListView::Data::requestCollage() {
  if (!collage) return;
  // A new serial puts results still under way out of date.
  const uint64_t serial = collage->serial = ++collageSerial;
  // The previous picture stays in image and is shown until the new one arrives.
  collage->ready = false;
  const std::vector<std::string> used = collageFilesUsed();
  // The job works on a copy, since the settings can change on the main thread while it runs.
  const auto settings = std::static_pointer_cast<KTRCollageEffect>(collage->effect->copyEffect());
  const std::shared_ptr<CollageCache> cache = collage->cache;
  const QSize target = collage->target = collageTarget();
  std::weak_ptr<Data> weak = weak_from_this();
  ktrthumbs::KTRThumbRenderQueue::shared().submit(kPriorityLarge, [weak, used, settings, cache, target, serial] {
    if (weak.expired()) return;
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    // The copies, each read once; the picture is made from copies all reduced by one factor.
    std::vector<CollageCache::Copy> copies;
    for (const std::string& path : used) {
      {
        // Locked for the lookup and for the store, but not while a file is read, so other jobs are
        // not held up.
        std::lock_guard<std::mutex> lock(cache->mutex);
        auto found = cache->copies.find(path);
        if (found != cache->copies.end()) {
          copies.push_back(found->second);
          continue;
        }
      }
      CollageCache::Copy copy;
      if (auto full = readImage(path)) {
        copy.fullWidth = double(images.getWidthOfImageData(full.get()));
        copy.reduced = ownedBuffer(images.createDisplayImageFromImageData(full.get(), kCollageCopySide, kCollageCopySide));
      }
      std::lock_guard<std::mutex> lock(cache->mutex);
      cache->copies[path] = copy;
      copies.push_back(copy);
    }
    // The largest reduction among the copies. Widths of 4800 and 2400, both reduced to 1600, give
    // 3 and 1.5, so 3 is used and the second is resized to 800. The images then keep their true
    // sizes relative to each other.
    double factor = 1;
    for (const CollageCache::Copy& copy : copies)
      if (copy.reduced) factor = std::max(factor, copy.fullWidth / double(images.getWidthOfImageData(copy.reduced.get())));
    std::vector<std::shared_ptr<const KTRImageBuffer>> scaled;
    std::vector<const KTRImageBuffer*> inputs;
    for (const CollageCache::Copy& copy : copies) {
      // Files that could not be read are left out of the preview; applyCollage refuses to go on
      // without them.
      if (!copy.reduced) continue;
      const uint64_t w = uint64_t(std::max(1.0, std::round(copy.fullWidth / factor)));
      std::shared_ptr<const KTRImageBuffer> same = copy.reduced;
      if (w != images.getWidthOfImageData(copy.reduced.get())) {
        const double h = double(images.getHeightOfImageData(copy.reduced.get())) * double(w) /
                         double(images.getWidthOfImageData(copy.reduced.get()));
        KTRImageBuffer* resized = images.copyImageBuffer(copy.reduced.get());
        // When resizing fails, the reduced copy is used as it is.
        if (resized && images.resizeImageDataToWidthAndHeight(resized, w, uint64_t(std::max(1.0, std::round(h)))))
          same = ownedBuffer(resized);
        else
          images.deleteImageBuffer(resized);
      }
      scaled.push_back(same);
      inputs.push_back(same.get());
    }
    // The factor tells the effect how much smaller than the originals its inputs are.
    auto picture = ownedBuffer(settings->createCollageImageFromImages(inputs, factor));
    QImage image = drawableImage(picture.get(), target);
    DispatchQueue::main().async([weak, serial, image = std::move(image)]() mutable {
      auto d = weak.lock();
      if (!d || !d->collage || d->collage->serial != serial) return;   // ended or asked again meanwhile
      d->collage->image = std::move(image);
      d->collage->ready = true;
      ++d->stats.collagePreviewsMade;
      d->update();
    });
  });
  update();
}

void KTRThumbListView::Data::paintCollage(QPainter& p) {
  const QRectF area = largeArea();
  p.fillRect(area, kLargeBackground);
  // The view changed size since the picture was made: it is made again for the new size.
  if (collage && collage->ready && collage->target != collageTarget()) requestCollage();
  if (!collage || collage->image.isNull()) {
    if (collage && !collage->ready) ++stats.placeholdersDrawn;
    return;
  }
  const QSizeF size = QSizeF(collage->image.size()) / dpr();
  const QRectF inner = area.adjusted(kImageMargin, kImageMargin, -kImageMargin, -kImageMargin);
  // Fits the picture into the area but no larger than its own size, so a small one is not blown
  // up.
  const QRectF frame = centred(fitted(size, inner.size()).boundedTo(size), inner);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(frame, collage->image);
  p.restore();
  if (!collage->ready) ++stats.placeholdersDrawn;
}

void KTRThumbListView::startCollageWithFilesAndEffectImage(const std::vector<NSURL>& files,
                                                           const KTRImageEffectRef& effect, int64_t imageIndex) {
  auto* settings = dynamic_cast<KTRCollageEffect*>(effect.get());
  // Another kind of effect is ignored, and a collage already running stays.
  if (!settings) return;
  Data::Collage next;
  for (const NSURL& file : files) next.files.push_back(file.path());
  // The mode changes its own copy of the settings, so the caller's effect stays as it was.
  next.effect = std::static_pointer_cast<KTRCollageEffect>(settings->copyEffect());
  next.imageIndex = imageIndex < 0 ? -1 : imageIndex;
  // The collage takes over the large view, so whatever was pending on a single image ends.
  d_->preview.reset();
  d_->prepared.reset();
  d_->crop.reset();
  d_->collage = std::move(next);
  d_->requestCollage();
}

void KTRThumbListView::changeCollageForEffect(const KTRImageEffectRef& effect) {
  auto* change = dynamic_cast<KTRCollageEffect*>(effect.get());
  if (!change || !d_->collage) return;
  // Settings go into the collage's own effect; the files stay, and the reduced copies already read
  // are used again.
  d_->collage->effect->takeSettingsFrom(*change);
  d_->requestCollage();
}

std::string KTRThumbListView::applyCollage() {
  auto keep = d_;
  if (!d_->collage) return {};
  // What the job needs is fixed here, before the wait. The files are read at full size, not from
  // the preview's reduced copies.
  const std::vector<std::string> used = d_->collageFilesUsed();
  const auto settings = std::static_pointer_cast<KTRCollageEffect>(d_->collage->effect->copyEffect());
  const bool cardPage = settings->isMerge() && settings->styleValue() == KTRMergeStyleCardPage;
  const std::string folder = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneTempDirectory();
  std::string path;
  // Read and made on the global queue; the list waits for the file.
  DispatchQueue::global().sync([&] {
    std::vector<std::shared_ptr<const KTRImageBuffer>> read;
    std::vector<const KTRImageBuffer*> inputs;
    for (const std::string& file : used) {
      auto image = readImage(file);
      if (!image) return;   // every image the picture is made of, or none
      read.push_back(image);
      inputs.push_back(image.get());
    }
    auto picture = ownedBuffer(settings->createCollageImageFromImages(inputs));
    if (!picture || folder.empty()) return;
    const std::string stem = cardPage ? "5_Merge" : settings->isMerge() ? "Merge" : "Collage";
    // Takes the first free number: with "Merge-1.jpg" present the file is "Merge-2.jpg". A failed
    // write ends the search, as another number would hardly help.
    for (int n = 1; n < 100000 && path.empty(); ++n) {
      const std::string candidate = folder + "/" + stem + "-" + std::to_string(n) + ".jpg";
      if (NSFileManager::attributesOfItemAtPath(candidate)) continue;
      if (KTRImageUtility::sharedImageUtility().saveImageBufferToPath(picture.get(), candidate)) path = candidate;
      else return;
    }
  });
  // Nothing was made, so the collage stays open and the user's settings are not lost.
  if (path.empty()) return {};
  d_->collage.reset();
  d_->requestShown();
  d_->update();
  return path;
}

void KTRThumbListView::cancelCollageOperation() {
  if (!d_->collage) return;
  d_->collage.reset();
  // The large view shows the selected image again, so its pictures are asked for before the next
  // paint.
  d_->requestShown();
  d_->update();
}

bool KTRThumbListView::isInCollageMode() const { return d_->collage.has_value(); }

KTRImageEffectRef KTRThumbListView::collageEffect() const {
  return d_->collage ? d_->collage->effect->copyEffect() : nullptr;
}

bool KTRThumbListView::isCollagePreviewReady() const { return d_->collage && d_->collage->ready; }

// ---- The preview ----

void KTRThumbListView::Data::requestPreview(const CellRef& cell, const KTRImageEffectRef& effect) {
  if (!cell || !effect) return;
  KTRImageEffectRef copy = effect->copyEffect();
  if (!copy) return;
  Preview next;
  next.cell = cell;
  next.version = cell->contentVersion();
  next.effect = copy;
  next.serial = ++previewSerial;
  if (preview && preview->cell.lock() == cell && preview->version == next.version && preview->ready) {
    // The earlier preview stays shown until the new one is made.
    next.image = preview->image;
    next.fullSize = preview->fullSize;
  }
  preview = std::move(next);
  // Made at the size the large view can show, whichever way the effect turns the image.
  const QRectF area = largeArea();
  // The longer side is used for both directions, so an image turned by 90 degrees still has enough
  // pixels.
  const int side = std::max(1, int(std::ceil(std::max(area.width(), area.height()) * dpr())));
  const uint64_t serial = preview->serial;
  std::weak_ptr<Data> weak = weak_from_this();
  ktrthumbs::KTRThumbRenderQueue::shared().submit(kPriorityLarge, [weak, cell, copy, side, serial] {
    if (weak.expired()) return;
    KTRImageUtility& images = KTRImageUtility::sharedImageUtility();
    const KTRImageBufferRef full = cell->getImageDataForDisplay();
    KTRImageBuffer* reduced = images.createDisplayImageFromImageData(full.get(), uint64_t(side), uint64_t(side));
    // The effect runs on the reduced image, which keeps the preview quick however large the page
    // is.
    KTRImageBuffer* made = reduced ? copy->createImageByApplyingEffectToImageData(reduced) : nullptr;
    QImage image;
    QSizeF fullSize;
    if (made && full) {
      // Goes back from the reduced size to the real one: a page 4000 wide reduced to 1000 gives 4,
      // so a preview 500 wide stands for an edited image 2000 wide.
      const double scale = double(images.getWidthOfImageData(full.get())) / double(images.getWidthOfImageData(reduced));
      fullSize = QSizeF(images.getWidthOfImageData(made) * scale, images.getHeightOfImageData(made) * scale);
      image = drawableImage(made, QSize(int(images.getWidthOfImageData(made)), int(images.getHeightOfImageData(made))));
    }
    // Freed after the QImage has its own copy of the pixels.
    images.deleteImageBuffer(made);
    images.deleteImageBuffer(reduced);
    DispatchQueue::main().async([weak, serial, image = std::move(image), fullSize]() mutable {
      auto d = weak.lock();
      if (!d || !d->preview || d->preview->serial != serial) return;   // dropped or asked again meanwhile
      d->preview->ready = !image.isNull();
      d->preview->image = std::move(image);
      d->preview->fullSize = fullSize;
      // Only previews that can be shown are counted.
      if (d->preview->ready) ++d->stats.previewsMade;
      else d->preview.reset();   // nothing to show: the image as it is
      d->update();
    });
  });
}

void KTRThumbListView::Data::paint(QPainter& p, const QRect& dirty) {
  if (!showsLarge()) {
    p.fillRect(dirty, kGridBackground);
    // Kept in Data because paintCell lays the titles out with it; it has to be set before the
    // loop.
    titleFont = p.font();
    titleFont.setPixelSize(12);
    p.setFont(titleFont);
    for (size_t i = 0; i < cells.size(); ++i) {
      const QRectF r = cellRect(i);
      // The 4 points beyond the repainted area allow for the drop mark, which is drawn outside its
      // cell.
      if (r.bottom() < dirty.top() - 4 || r.top() > dirty.bottom() + 4) continue;
      if (r.right() < dirty.left() - 4 || r.left() > dirty.right() + 4) continue;
      paintCell(p, i, false);
    }
    paintScroller(p);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  // The large image comes first, then the strip with its cells, and the scroller on top.
  paintLarge(p);
  const QRectF strip = stripRect();
  p.fillRect(strip, kStripBackground);
  p.save();
  p.setClipRect(strip);
  for (size_t i = 0; i < cells.size(); ++i) {
    const QRectF r = cellRect(i);
    if (r.right() < 0 || r.left() > canvasWidth()) continue;
    paintCell(p, i, true);
  }
  p.restore();
  paintScroller(p);
}

// ---- Events ----

void KTRThumbListView::Data::mousePress(QPointF point, Qt::KeyboardModifiers modifiers) {
  // The last press may not have had its release, so everything it could have left is reset first.
  // What lies on top is then tested first: the scroller, the crop frame, the large image, and last
  // the cells.
  cropGrip = Grip::None;
  pressIndex.reset();
  pressDeferred = false;
  dragging = false;
  panning = false;
  draggingScroller = false;
  if (const Scroller sc = scroller(); !sc.knob.isEmpty() && sc.track.contains(point)) {
    const double along = sc.vertical ? point.y() : point.x();
    const double start = sc.vertical ? sc.knob.top() : sc.knob.left();
    const double length = sc.vertical ? sc.knob.height() : sc.knob.width();
    if (along >= start && along <= start + length) {
      draggingScroller = true;   // the knob follows the pointer
      // Where in the knob it was caught, which mouseMove takes off again.
      scrollerGrab = along - start;
    } else if (sc.vertical) {
      setScrollY(scrollY + (along < start ? -1 : 1) * canvasHeight());   // a page up or down
    } else {
      setScrollX(scrollX + (along < start ? -1 : 1) * canvasWidth());
    }
    queueAllThumbs();
    return;
  }
  if (const Grip grip = gripAt(point); grip != Grip::None) {
    cropGrip = grip;
    // gripAt finds a grip only while a frame is drawn, so crop is set here.
    cropStart = crop->pixels;
    cropFrom = point;
    return;
  }
  if (showsLarge() && largeArea().contains(point)) {
    // At zoom 1 or less there is nothing to pan. The press still ends here, so a click on the
    // large image does not change the selection.
    panning = zoom > 1;
    panFrom = point;
    panStart = pan;
    return;
  }
  const std::optional<uint64_t> hit = indexAt(point);
  if (!hit) {
    // A click on empty ground clears the selection only where an empty one is allowed.
    if (canEmpty && selectable && selection.count() > 0) {
      const size_t before = selection.count();
      deselectWhere([](uint64_t) { return true; });
      postCountIfChanged(before);
      selectionChanged(false);
    }
    return;
  }
  // Remembered even when cells cannot be selected; mouseMove needs it to know that a cell was
  // pressed.
  pressIndex = hit;
  pressPoint = point;
  if (!selectable) return;
  unsigned long flags = 0;
  if (modifiers & Qt::ControlModifier) flags |= NSEventModifierFlagControl;
  if (modifiers & Qt::MetaModifier) flags |= NSEventModifierFlagCommand;
  if (modifiers & Qt::ShiftModifier) flags |= NSEventModifierFlagShift;
  if (flags == 0 && selection.containsIndex(*hit) && selection.count() > 1) {
    pressDeferred = true;   // the selection may be dragged; a click without moving keeps only this one
    return;
  }
  clickCell(*hit, flags);
}

void KTRThumbListView::Data::mouseMove(QPointF point) {
  if (cropGrip != Grip::None) {
    const CellRef cell = cropCell();
    const QRectF drawn = cropCanvasRect();
    if (!cell || drawn.isEmpty()) return;
    const QSizeF size = imagePixels(*cell);
    const QRectF frame = largeFrame(size, largeArea());
    // From canvas points to image pixels: with a frame 500 wide for an image of 2000, a move of 10
    // points is 40 pixels.
    const QPointF delta((point.x() - cropFrom.x()) * size.width() / frame.width(),
                        (point.y() - cropFrom.y()) * size.height() / frame.height());
    crop->pixels = gripped(delta, size);
    update();
    return;
  }
  if (draggingScroller) {
    const Scroller sc = scroller();
    if (sc.knob.isEmpty()) return;
    if (sc.vertical) {
      const double room = sc.track.height() - sc.knob.height();
      // The reverse of the knob's position in scroller: with 300 of room and 1200 to scroll, the
      // knob's start at 150 gives 600.
      if (room > 0) setScrollY((point.y() - scrollerGrab) / room * maxScrollY());
    } else {
      const double room = sc.track.width() - sc.knob.width();
      if (room > 0) setScrollX((point.x() - scrollerGrab) / room * maxScrollX());
    }
    queueAllThumbs();
    return;
  }
  if (panning) {
    const QRectF area = largeArea();
    const double dx = point.x() - panFrom.x(), dy = point.y() - panFrom.y();
    // The further the zoom, the less a drag changes the fraction: at zoom 3 in an area 1000 wide,
    // 500 points change pan by 500 / 2000 = 0.25. The minimum of 1 keeps the divisor from getting
    // near 0 just above zoom 1.
    const double zoomed = std::max(1.0, zoom - 1);
    pan = QPointF(std::clamp(panStart.x() - dx / (area.width() * zoomed), 0.0, 1.0),
                  std::clamp(panStart.y() - dy / (area.height() * zoomed), 0.0, 1.0));
    update();
    return;
  }
  if (!pressIndex) return;
  if (!dragging) {
    const QPointF moved = point - pressPoint;
    // Less than 5 points counts as an unsteady click; a move of 3 across and 4 down is exactly 5
    // and starts the drag.
    if (std::hypot(moved.x(), moved.y()) < kDragDistance) return;
    // A drag needs reordering switched on, a data source that handles it, and the pressed cell in
    // the selection, because it is the selected cells that move.
    if (!changeOrder || !dataSource || !dataSource->respondsToAfterDragFilesTo() ||
        !selection.containsIndex(*pressIndex))
      return;
    dragging = true;
  }
  dropTarget = dropIndexAt(point);
  update();
}

void KTRThumbListView::Data::mouseRelease(QPointF point) {
  if (cropGrip != Grip::None) {
    // The release may come at a point no move has reported, so the frame is brought there first.
    mouseMove(point);
    cropGrip = Grip::None;
    return;
  }
  if (draggingScroller) {
    draggingScroller = false;
    return;
  }
  if (panning) {
    panning = false;
    return;
  }
  const std::optional<uint64_t> pressed = pressIndex;
  pressIndex.reset();
  if (dragging) {
    // The drag state is cleared before the data source is called, since it will often reload the
    // list from there. It gets just the target index and knows the selection itself.
    dragging = false;
    const uint64_t target = dropIndexAt(point);
    dropTarget.reset();
    update();
    if (dataSource && dataSource->respondsToAfterDragFilesTo()) dataSource->afterDragFilesTo(target);
    return;
  }
  // Reached only when no drag began: the click put off by mousePress now reduces the selection to
  // this cell.
  if (pressDeferred && pressed && *pressed < cells.size()) {
    pressDeferred = false;
    clickCell(*pressed, 0);
  }
}

void KTRThumbListView::Data::wheel(QPointF point, QPoint angle, Qt::KeyboardModifiers modifiers) {
  // Qt reports 120 for a common wheel notch, and finer devices report less, so these may be
  // fractions.
  const double notchesY = angle.y() / 120.0, notchesX = angle.x() / 120.0;
  if (showsLarge() && largeArea().contains(point)) {
    if (zoom <= 1) return;
    const bool sideways = (modifiers & Qt::ShiftModifier) || notchesX != 0;
    const double step = 0.1;
    // One notch moves a tenth of the way across. Shift turns an upright wheel sideways, and a
    // sideways movement needs no Shift.
    if (sideways) pan.setX(std::clamp(pan.x() - (notchesX != 0 ? notchesX : notchesY) * step, 0.0, 1.0));
    else pan.setY(std::clamp(pan.y() - notchesY * step, 0.0, 1.0));
    update();
    return;
  }
  // The strip has one direction, so an upright wheel moves it as well. Turning by 240 is two
  // notches, 120 points; turning up goes back towards the start.
  if (showsLarge()) setScrollX(scrollX - (notchesX != 0 ? notchesX : notchesY) * kWheelStep);
  else setScrollY(scrollY - notchesY * kWheelStep);
  queueAllThumbs();
}

bool KTRThumbListView::Data::key(QKeyEvent* event) {
  if (!dataSource) return false;
  // Other flags, such as the one for the keypad, are masked out, or the exact comparisons below
  // would fail.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                                                           Qt::MetaModifier);
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && mods == Qt::NoModifier) {
    // False lets the key go on to the widget's own handling instead of being swallowed.
    if (!dataSource->respondsToDoDelete()) return false;
    dataSource->doDelete();
    return true;
  }
  if (event->key() == Qt::Key_Z && mods == Qt::ControlModifier) {
    if (!dataSource->respondsToDoUndo()) return false;
    dataSource->doUndo();
    return true;
  }
  if (event->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    if (!dataSource->respondsToDoRedo()) return false;
    dataSource->doRedo();
    return true;
  }
  return false;
}

// ---- The view ----

std::shared_ptr<KTRThumbListView> KTRThumbListView::initWithFrame(NSRect frame) {
  return std::make_shared<KTRThumbListView>(frame);
}

KTRThumbListView::KTRThumbListView(NSRect frame) : NSView(frame), d_(std::make_shared<Data>()) {
  d_->owner = this;
  d_->body = std::make_shared<NSView>(NSMakeRect(0, 0, frame.size.width, frame.size.height));
  // Gets the plain pointer because Data must not be kept alive by its own canvas.
  auto* canvas = new ThumbCanvas(d_.get());
  d_->canvas = canvas;
  qtbridge::setContentWidget(*d_->body, canvas);
  addSubview(d_->body);
  // Focus given to the list goes to the canvas, which is the widget that handles the keys.
  if (QWidget* w = qtbridge::qtWidget(*this)) w->setFocusProxy(canvas);
  d_->layoutBody();
}

KTRThumbListView::~KTRThumbListView() = default;

KTRThumbListViewDataSource* KTRThumbListView::dataSource() const { return d_->dataSource; }
void KTRThumbListView::setDataSource(KTRThumbListViewDataSource* dataSource) { d_->dataSource = dataSource; }
KTRThumbListViewDelegate* KTRThumbListView::delegate() const { return d_->delegate; }
void KTRThumbListView::setDelegate(KTRThumbListViewDelegate* delegate) { d_->delegate = delegate; }

long KTRThumbListView::type() const { return d_->type; }
void KTRThumbListView::setType(long type) {
  if (d_->type == type) return;
  d_->type = type;
  // Forgotten so that selectionChanged takes the shown cell for a new one and starts it unzoomed.
  d_->largeCell = nullptr;
  d_->selectionChanged(false);
  // The strip and the grid have different content sizes, so the offsets are limited again before
  // the thumbnails are asked for at their new sizes.
  d_->layoutBody();
  d_->queueAllThumbs();
}
long KTRThumbListView::compareMode() const { return d_->compareMode; }
void KTRThumbListView::setCompareMode(long mode) {
  d_->compareMode = mode;
  d_->update();
}
bool KTRThumbListView::isSelectable() const { return d_->selectable; }
void KTRThumbListView::setSelectable(bool selectable) { d_->selectable = selectable; }
double KTRThumbListView::horizontalSpace() const { return d_->horizontalSpace; }
void KTRThumbListView::setHorizontalSpace(double space) {
  d_->horizontalSpace = std::max(0.0, space);
  d_->layoutBody();
}
double KTRThumbListView::xMargin() const { return d_->xMargin; }
void KTRThumbListView::setXMargin(double margin) {
  d_->xMargin = std::max(0.0, margin);
  d_->layoutBody();
}
bool KTRThumbListView::showCheckmark() const { return d_->showCheckmark; }
void KTRThumbListView::setShowCheckmark(bool show) {
  d_->showCheckmark = show;
  d_->update();
}
bool KTRThumbListView::canEmpty() const { return d_->canEmpty; }
void KTRThumbListView::setCanEmpty(bool canEmpty) { d_->canEmpty = canEmpty; }
bool KTRThumbListView::canSelectMultipleItems() const { return d_->multiple; }
void KTRThumbListView::setCanSelectMultipleItems(bool multiple) {
  d_->multiple = multiple;
  // Going back to single selection keeps the lowest selected index and reports the others as
  // deselected.
  if (multiple || d_->selection.count() < 2) return;
  auto keep = d_;
  const size_t before = d_->selection.count();
  const NSUInteger first = d_->selection.firstIndex();
  d_->deselectWhere([first](uint64_t i) { return i != first; });
  d_->postCountIfChanged(before);
  d_->selectionChanged(false);
}
bool KTRThumbListView::isChangeorderRegistered() const { return d_->changeOrder; }
void KTRThumbListView::registerForChangeorder(bool registered) { d_->changeOrder = registered; }

// ---- Loading ----

void KTRThumbListView::reloadData() {
  // The calls to the data source and delegate can release the list, so both Data and, where it is
  // shared, the view itself are held to the end.
  auto keep = d_;
  auto self = weak_from_this().lock();
  Data& d = *d_;
  if (d.reloading) {
    // Called from inside a data source callback; starting over here would change the lists the
    // outer call is working on.
    d.reloadAgain = true;
    return;
  }
  d.reloading = true;
  do {
    d.reloadAgain = false;
    // The answers are gathered in locals, so until they are complete the list goes on showing its
    // old cells.
    KTRThumbListViewDataSource* source = d.dataSource;
    std::shared_ptr<NSView> header, footer;
    std::vector<CellRef> cells;
    double width = 0, height = 0;
    if (source) {
      header = source->headerViewForThumbListView(*this);
      footer = source->footerViewForThumbListView(*this);
      const int64_t count = std::max<int64_t>(0, source->numberOfImageCellsForThumbListView(*this));
      cells.reserve(size_t(count));
      for (int64_t i = 0; i < count; ++i) cells.push_back(source->thumbListViewCellAtIndex(*this, uint64_t(i)));
      width = std::max(0.0, source->widthForCellInThumbListView(*this));
      height = std::max(0.0, source->heightForCellInThumbListView(*this));
    }
    // A continue here goes to the loop's condition, which is true, so the gathered answers are
    // dropped unused.
    if (d.reloadAgain) continue;   // the data source reloaded meanwhile: ask again

    // The bars.
    if (d.header != header) {
      // Taken out only if it still hangs in this list; the data source may have put it elsewhere
      // already.
      if (d.header && d.header->superview().get() == this) d.header->removeFromSuperview();
      d.header = header;
      if (header) addSubview(header);
    }
    if (d.footer != footer) {
      if (d.footer && d.footer->superview().get() == this) d.footer->removeFromSuperview();
      d.footer = footer;
      if (footer) addSubview(footer);
    }
    // The cells; the selection stays by index, as far as the new count reaches.
    const size_t before = d.selection.count();
    d.cells = std::move(cells);
    d.cellWidth = width;
    d.cellHeight = height;
    d.loaded = true;
    // New cells know nothing of the selection, so their state is set from it, without telling the
    // delegate.
    for (size_t i = 0; i < d.cells.size(); ++i) d.markCell(i, d.selection.containsIndex(i));
    const size_t count = d.cells.size();
    // With 1 and 4 selected and three cells left, 4 is deselected and reported, and 1 stays.
    d.deselectWhere([count](uint64_t i) { return i >= count; });
    if (d.anchor && *d.anchor >= count) d.anchor.reset();
    // Follows the change of cells and comes before the new requests, so those start with no
    // remains of cells that left.
    d.purge();
    d.layoutBody();
    d.queueAllThumbs();
    d.postCountIfChanged(before);
    d.selectionChanged(false);
    if (d.reloadAgain) continue;
    // Read again, because a callback may have changed the data source since the loop began.
    if (KTRThumbListViewDataSource* s = d.dataSource) s->thumbListViewDidReloadData(*this);
  } while (d.reloadAgain);
  d.reloading = false;
}

bool KTRThumbListView::hasLoaded() const { return d_->loaded; }
int64_t KTRThumbListView::numberOfImages() const { return int64_t(d_->cells.size()); }
std::vector<KTRThumbListView::CellRef> KTRThumbListView::thumbItems() const { return d_->cells; }
std::shared_ptr<NSView> KTRThumbListView::headerView() const { return d_->header; }
std::shared_ptr<NSView> KTRThumbListView::footerView() const { return d_->footer; }

void KTRThumbListView::cleanupAllItems() {
  auto keep = d_;
  const size_t before = d_->selection.count();
  // Before the cells are cleared, so that their own state is still reset.
  d_->deselectWhere([](uint64_t) { return true; });
  d_->cells.clear();
  d_->anchor.reset();
  // Makes the list load again when a selection is set or when it next comes into a window.
  d_->loaded = false;
  d_->purge();
  d_->scrollX = d_->scrollY = 0;
  d_->layoutBody();
  d_->postCountIfChanged(before);
  d_->selectionChanged(false);
}

// ---- Selection ----

NSIndexSet KTRThumbListView::selectedItemIndexes() const { return d_->selection; }

std::vector<KTRThumbListView::CellRef> KTRThumbListView::selectedItems() const {
  std::vector<CellRef> items;
  for (NSUInteger index : d_->selection)
    if (index < d_->cells.size()) items.push_back(d_->cells[index]);
  return items;
}

void KTRThumbListView::selectItemAtIndexes(const NSIndexSet& indexes) {
  auto keep = d_;
  // The indexes can be checked only against loaded cells, so a list not yet shown loads now.
  if (!d_->loaded) reloadData();
  Data& d = *d_;
  std::vector<uint64_t> valid;
  for (NSUInteger index : indexes)
    if (index < d.cells.size()) valid.push_back(index);
  // Indexes past the end are dropped; if none remain, the selection stays as it was.
  if (valid.empty()) return;
  const size_t before = d.selection.count();
  if (!d.multiple) {
    d.selectOnly(valid.front());
  } else {
    // Adds to what is selected already; the last index becomes the start of the next Shift range.
    for (uint64_t index : valid) d.select(index);
    d.anchor = valid.back();
  }
  d.postCountIfChanged(before);
  d.selectionChanged(true);
}

void KTRThumbListView::deselectAllItems() {
  auto keep = d_;
  const size_t before = d_->selection.count();
  d_->deselectWhere([](uint64_t) { return true; });
  d_->postCountIfChanged(before);
  d_->selectionChanged(false);
}

void KTRThumbListView::mouseClickInCellEvent(const CellRef& cell, const NSEvent& event) {
  if (!cell) return;
  auto keep = d_;
  const auto& cells = d_->cells;
  const auto it = std::find(cells.begin(), cells.end(), cell);
  // A cell that is not in the list is ignored; otherwise the event counts as a click on the list
  // itself.
  if (it == cells.end()) return;
  d_->clickCell(uint64_t(it - cells.begin()), event.modifierFlags);
}

// ---- Edits of the selected image ----

bool KTRThumbListView::prepareForDoingEffect(const KTRImageEffectRef& effect) {
  const CellRef cell = d_->selectedCell();
  if (!effect || !cell || cell->displayImageWidth() <= 0 || cell->displayImageHeight() <= 0 || d_->collage) return false;
  // A preview made for another effect object is no longer what the user is setting up, while one
  // for this same effect stays.
  if (d_->preview && d_->prepared != effect) d_->dropPreview();
  d_->prepared = effect;
  return true;
}

void KTRThumbListView::implementEffect(const KTRImageEffectRef& effect) {
  const CellRef cell = d_->selectedCell();
  if (!effect || !cell || cell->displayImageWidth() <= 0) return;
  d_->prepared = effect;
  // The image itself is not changed; applyEffectOperation does that.
  d_->requestPreview(cell, effect);
  d_->update();
}

void KTRThumbListView::applyEffectOperation(const KTRImageEffectRef& effect, bool stayInCrop) {
  auto keep = d_;
  const CellRef cell = d_->selectedCell();
  if (!effect || !cell) return;
  // Ended before the edit, since its version will not match the new image anyway.
  d_->preview.reset();
  d_->prepared.reset();
  // With stayInCrop the frame remains, and keptOnImage fits it to the new size when it is next
  // drawn or read.
  if (!stayInCrop) {
    d_->crop.reset();
    d_->cropGrip = Data::Grip::None;
  }
  if (cell->applyEffect(effect)) d_->requestShown();
  d_->update();
}

void KTRThumbListView::cancelEffectOperation() {
  d_->prepared.reset();
  d_->dropPreview();
}

void KTRThumbListView::applyPreviousEffect() {
  if (const CellRef cell = d_->selectedCell()) {
    // The preview belongs to the state being left. The same holds for redo and for removing the
    // edits.
    d_->preview.reset();
    if (cell->undoEffect()) d_->requestShown();
    d_->update();
  }
}

void KTRThumbListView::applyNextEffect() {
  if (const CellRef cell = d_->selectedCell()) {
    d_->preview.reset();
    if (cell->redoEffect()) d_->requestShown();
    d_->update();
  }
}

void KTRThumbListView::removeAllEffects() {
  if (const CellRef cell = d_->selectedCell()) {
    d_->preview.reset();
    if (cell->removeAllEffects()) d_->requestShown();
    d_->update();
  }
}

bool KTRThumbListView::itemCanUndo() const {
  const CellRef cell = d_->selectedCell();
  return cell && cell->canUndoEffect();
}

bool KTRThumbListView::itemCanRedo() const {
  const CellRef cell = d_->selectedCell();
  return cell && cell->canRedoEffect();
}

// ---- Crop frame ----

void KTRThumbListView::startCropWithSizePreserveAspectRatio(NSSize size, bool preserveAspectRatio) {
  const CellRef cell = d_->selectedCell();
  // Written as a negated comparison so that NaN is refused too.
  if (!cell || !(size.width > 0) || !(size.height > 0)) return;
  const QSizeF image = Data::imagePixels(*cell);
  if (image.isEmpty()) return;
  // The size comes in points: 288 x 432 on a 300 dpi image is 1200 x 1800 pixels.
  const double perPoint = Data::pixelsPerPoint(*cell);
  QSizeF wanted(size.width * perPoint, size.height * perPoint);
  // Too large for the image: shrunk, keeping its proportions.
  const double fit = std::min({1.0, image.width() / wanted.width(), image.height() / wanted.height()});
  wanted *= fit;
  QPointF centre(image.width() / 2, image.height() / 2);
  // A new size for a frame already on this image keeps the place the user chose.
  if (d_->crop && d_->crop->cell.lock() == cell) centre = d_->crop->pixels.center();
  Data::Crop next;
  next.cell = cell;
  next.keepAspect = preserveAspectRatio;
  next.aspect = size.width / size.height;
  // Stored before keptOnImage runs, because that reads keepAspect and aspect from crop.
  d_->crop = next;
  d_->crop->pixels = d_->keptOnImage(
      QRectF(centre.x() - wanted.width() / 2, centre.y() - wanted.height() / 2, wanted.width(), wanted.height()), image);
  d_->cropGrip = Data::Grip::None;
  d_->update();
}

NSRect KTRThumbListView::applyCropAreaForEffect(const KTRImageEffectRef& effect, bool) {
  auto* cropEffect = dynamic_cast<KTRCropEffect*>(effect.get());
  if (!cropEffect || !d_->crop) return NSZeroRect;
  const NSRect area = cropFrame();
  if (NSIsEmptyRect(area)) return NSZeroRect;
  // Gets the area in points from the bottom left, not in the pixels kept here.
  cropEffect->setCropArea(area);
  return area;
}

void KTRThumbListView::cancelCropOperation() {
  d_->crop.reset();
  d_->cropGrip = Data::Grip::None;
  d_->update();
}

bool KTRThumbListView::isCropping() const { return d_->crop && !d_->crop->cell.expired(); }

NSRect KTRThumbListView::cropFrame() const {
  if (!d_->crop) return NSZeroRect;
  const CellRef cell = d_->crop->cell.lock();
  if (!cell) return NSZeroRect;
  const QSizeF image = Data::imagePixels(*cell);
  const QRectF r = d_->keptOnImage(d_->crop->pixels, image);
  // Points count from the bottom. On a 300 dpi image 3300 pixels high, a frame from 300 to 900
  // starts at (3300 - 900) / 4.1667 = 576 points and is 144 high.
  const double perPoint = Data::pixelsPerPoint(*cell);
  // From the image's top-left pixels to points from its bottom-left corner.
  return NSMakeRect(r.x() / perPoint, (image.height() - r.bottom()) / perPoint, r.width() / perPoint,
                    r.height() / perPoint);
}

void KTRThumbListView::setCropFrame(NSRect frame) {
  if (!d_->crop) return;
  const CellRef cell = d_->crop->cell.lock();
  if (!cell) return;
  const QSizeF image = Data::imagePixels(*cell);
  const double perPoint = Data::pixelsPerPoint(*cell);
  // The edges are rounded and not the size, so frames that meet in points also meet in pixels.
  const double left = std::round(NSMinX(frame) * perPoint), right = std::round(NSMaxX(frame) * perPoint);
  // The upper edge in points is the smaller row in pixels, so the maximum gives top and the
  // minimum bottom.
  const double top = image.height() - std::round(NSMaxY(frame) * perPoint);
  const double bottom = image.height() - std::round(NSMinY(frame) * perPoint);
  d_->crop->pixels = d_->keptOnImage(QRectF(QPointF(left, top), QPointF(right, bottom)), image);
  d_->update();
}

NSRect KTRThumbListView::cropFrameInView() const {
  const QRectF r = d_->cropCanvasRect();
  if (r.isEmpty() || !d_->body) return NSZeroRect;
  // Canvas rows count down from the top of the body and the view's up from the bottom, so the
  // rectangle's lower edge gives its origin.
  const NSRect body = d_->body->frame();
  return NSMakeRect(body.origin.x + r.x(), body.origin.y + body.size.height - r.bottom(), r.width(), r.height());
}

// ---- Zoom and scrolling ----

void KTRThumbListView::zoomImageWithScaleFactor(double factor) {
  // The clamp would let NaN through, and the frame could then not be worked out.
  if (!std::isfinite(factor)) return;
  d_->zoom = std::clamp(factor, kMinZoom, kMaxZoom);
  d_->update();
}

double KTRThumbListView::zoomScaleFactor() const { return d_->zoom; }

NSRect KTRThumbListView::documentVisibleRect() const {
  const Data& d = *d_;
  // In the large views the document is the strip alone, so only the sideways offset counts.
  if (d.showsLarge()) return NSMakeRect(d.scrollX, 0, d.canvasWidth(), d.stripHeight());
  return NSMakeRect(0, d.scrollY, d.canvasWidth(), d.canvasHeight());
}

NSSize KTRThumbListView::documentSize() const {
  const Data& d = *d_;
  if (d.showsLarge()) return NSMakeSize(d.stripContentWidth(), d.stripHeight());
  return NSMakeSize(d.canvasWidth(), d.gridDocumentHeight());
}

void KTRThumbListView::scrollPoint(NSPoint point) {
  if (d_->showsLarge()) d_->setScrollX(point.x);
  else d_->setScrollY(point.y);
  // What has come into view is given the higher priority.
  d_->queueAllThumbs();
}

// ---- Geometry ----

NSRect KTRThumbListView::frameOfCellAtIndex(uint64_t index) const {
  const Data& d = *d_;
  // A cell scrolled out of sight still has a frame, which then lies outside the body.
  if (index >= d.cells.size() || !d.body) return NSZeroRect;
  const QRectF r = d.cellRect(index);
  const NSRect body = d.body->frame();
  return NSMakeRect(body.origin.x + r.x(), body.origin.y + body.size.height - r.bottom(), r.width(), r.height());
}

NSRect KTRThumbListView::imageAreaFrame() const {
  const Data& d = *d_;
  if (!d.showsLarge() || !d.body) return NSZeroRect;
  const QRectF r = d.largeArea();
  const NSRect body = d.body->frame();
  return NSMakeRect(body.origin.x + r.x(), body.origin.y + body.size.height - r.bottom(), r.width(), r.height());
}

KTRThumbListView::DrawingStatistics KTRThumbListView::drawingStatistics() const { return d_->stats; }

bool KTRThumbListView::isDrawingComplete() const {
  const Data& d = *d_;
  for (size_t i = 0; i < d.cells.size(); ++i) {
    const CellRef& cell = d.cells[i];
    // Cells without a thumbnail can have no picture made and would otherwise keep the answer false
    // for good.
    if (!cell || !cell->getThumbImage()) continue;
    auto it = d.thumbs.find(cell.get());
    if (it == d.thumbs.end() || it->second.image.isNull() || it->second.version != cell->contentVersion() ||
        it->second.pending)
      return false;
  }
  for (const Data::LargePlan& plan : d.largePlans()) {
    if (plan.preview) {
      const Data::Preview* shown = d.previewFor(plan.cell.get());
      if (!shown || !shown->ready) return false;
    } else if (!d.large.count(plan.key)) {
      return false;
    }
  }
  return true;
}

void KTRThumbListView::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  if (d_) d_->layoutBody();
}

void KTRThumbListView::viewDidMoveToWindow() {
  // Loads once, when the list first comes into a window with a data source set; later changes need
  // reloadData.
  if (d_ && window() && d_->dataSource && !d_->loaded && !d_->reloading) reloadData();
}

long KTRThumbListView::accessibilityPartCount() const { return long(d_->cells.size()); }

NSAccessibilityPart KTRThumbListView::accessibilityPart(long index) const {
  // Assistive technology may ask with an index from before a reload, so it is checked and gets an
  // empty part.
  if (index < 0 || size_t(index) >= d_->cells.size()) return {};
  NSAccessibilityPart part;
  part.role = NSAccessibilityCellRole;
  if (const CellRef& cell = d_->cells[size_t(index)]) part.label = cell->title();
  part.frame = frameOfCellAtIndex(uint64_t(index));
  part.selected = d_->selection.containsIndex(NSUInteger(index));
  return part;
}

bool KTRThumbListView::accessibilityPerformPartPress(long index) {
  if (index < 0 || size_t(index) >= d_->cells.size()) return false;
  auto keep = d_;
  // Works like a plain click: the cell becomes the only one selected and the delegate is told.
  d_->clickCell(uint64_t(index), 0);
  return true;
}

void KTRThumbListView::setNeedsDisplay(bool flag) {
  NSView::setNeedsDisplay(flag);
  // The canvas paints the list's content, so the request has to reach it as well.
  if (flag && d_) d_->update();
}

void KTRThumbListView::display() {
  // The list draws nothing of its own under its bars and cells.
  if (!d_) return NSView::display();
  if (d_->header) d_->header->display();
  if (d_->footer) d_->footer->display();
  // Paints at once, unlike update, so the content is on screen when the call returns.
  if (d_->canvas) d_->canvas->repaint();
}
