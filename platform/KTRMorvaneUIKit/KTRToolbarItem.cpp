/*
 * Builds the items of a toolbar from their identifiers: the constructor hands the identifier to
 * makeView, which returns a cabinet view, or looks up size, glyph and name in one shared table and
 * makes a button, slider, separator or blank view. The glyphs are drawn with QPainter in fractions
 * of a square box, so one drawing serves both button sizes. The item keeps its own copy of target,
 * action and enabled state and passes them on only when its view is an NSControl. The tool tip
 * lives in the view alone, so the view must never be null.
 */
#include "KTRMorvaneUIKit/KTRToolbarItem.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QPainterPath>

#include "Foundation/Localization.h"
#include "KTRDraw.h"
#include "KTRMorvaneUIKit/KTRButton.h"
#include "KTRMorvaneUIKit/KTRCabinetItemView.h"
#include "KTRMorvaneUIKit/KTRSlider.h"
#include "../AppKit/QtBridge.h"

namespace {

enum class Glyph {
  Back, Delete, RotateLeft, RotateRight, Reset, Undo, Redo, Grid, Single, CompareSeparate,
  ZoomFit, ZoomOut, ZoomIn, Facebook, Flickr, Picasa, Twitter, Dropbox, Pinterest, CloudPhoto, CloudDrive,
};

// What makeView builds for a table entry. Push and Mode are both ToolbarButton, but a Mode button
// stays on after a click while a Push button only shows the press. The glyph is read only for
// these two; the other kinds carry Glyph::Back as a filler.
enum class Kind { Separator, FlexibleSpace, Push, Mode, Slider };

// One row of the table. The sizes are in view units, and glyphSize is the side of the square the
// glyph is drawn in, 0 for the kinds without one. The name doubles as the key for the localised
// string, and an empty name means no lookup.
struct Look {
  Kind kind;
  Glyph glyph;
  double width, height, glyphSize;
  const char* name;   // tool tip and accessible name (localised)
};

// Header-sized buttons for the bar above the list, footer-sized ones for the bar below it.
constexpr double kBig = 40, kBigGlyph = 22, kSmallW = 30, kSmallH = 28, kSmallGlyph = 17;

// The table is built on the first call and never changes afterwards, so makeView can hold a
// reference into it. An identifier that is missing here and is not a cabinet item gets an empty
// view, so a new item needs its row in this table.
const std::map<std::string, Look>& looks() {
  static const std::map<std::string, Look> table = {
      {KTRToolbarItemSeparatorItem, {Kind::Separator, Glyph::Back, 13, 30, 0, ""}},
      {KTRToolbarItemFlexibleSpaceItem, {Kind::FlexibleSpace, Glyph::Back, 0, 1, 0, ""}},
      {KTRToolbarItemThumbBackItem, {Kind::Push, Glyph::Back, kBig, kBig, kBigGlyph, "Back"}},
      {KTRToolbarItemThumbDeleteItem, {Kind::Push, Glyph::Delete, kBig, kBig, kBigGlyph, "Delete"}},
      {KTRToolbarItemThumbLeftRotateItem, {Kind::Push, Glyph::RotateLeft, kBig, kBig, kBigGlyph, "Rotate left"}},
      {KTRToolbarItemThumbRightRotateItem, {Kind::Push, Glyph::RotateRight, kBig, kBig, kBigGlyph, "Rotate right"}},
      {KTRToolbarItemThumbResetItem, {Kind::Push, Glyph::Reset, kBig, kBig, kBigGlyph, "Reset"}},
      {KTRToolbarItemThumbUndoItem, {Kind::Push, Glyph::Undo, kBig, kBig, kBigGlyph, "Undo"}},
      {KTRToolbarItemThumbRedoItem, {Kind::Push, Glyph::Redo, kBig, kBig, kBigGlyph, "Redo"}},
      {KTRToolbarItemThumbGridViewItem, {Kind::Mode, Glyph::Grid, kSmallW, kSmallH, kSmallGlyph, "Grid view"}},
      {KTRToolbarItemThumbSingleViewItem, {Kind::Mode, Glyph::Single, kSmallW, kSmallH, kSmallGlyph, "Single view"}},
      {KTRToolbarItemThumbCompareSeparateViewItem,
       {Kind::Mode, Glyph::CompareSeparate, kSmallW, kSmallH, kSmallGlyph, "Compare view"}},
      {KTRToolbarItemThumbZoom0Item, {Kind::Push, Glyph::ZoomFit, kSmallW, kSmallH, kSmallGlyph, "Fit to view"}},
      {KTRToolbarItemThumbZoomOutItem, {Kind::Push, Glyph::ZoomOut, kSmallW, kSmallH, kSmallGlyph, "Zoom out"}},
      {KTRToolbarItemThumbZoomSliderItem, {Kind::Slider, Glyph::Back, 120, 21, 0, "Zoom"}},
      {KTRToolbarItemThumbZoomInItem, {Kind::Push, Glyph::ZoomIn, kSmallW, kSmallH, kSmallGlyph, "Zoom in"}},
      {KTRToolbarItemThumbFacebookItem, {Kind::Push, Glyph::Facebook, kBig, kBig, kBigGlyph, "Facebook"}},
      {KTRToolbarItemThumbFlickrItem, {Kind::Push, Glyph::Flickr, kBig, kBig, kBigGlyph, "Flickr"}},
      {KTRToolbarItemThumbPicasaItem, {Kind::Push, Glyph::Picasa, kBig, kBig, kBigGlyph, "Google"}},
      {KTRToolbarItemThumbTwitterItem, {Kind::Push, Glyph::Twitter, kBig, kBig, kBigGlyph, "Twitter"}},
      {KTRToolbarItemThumbDropboxItem, {Kind::Push, Glyph::Dropbox, kBig, kBig, kBigGlyph, "Dropbox"}},
      {KTRToolbarItemThumbPinterestItem, {Kind::Push, Glyph::Pinterest, kBig, kBig, kBigGlyph, "Pinterest"}},
      {KTRToolbarItemThumbCloudPhotoItem, {Kind::Push, Glyph::CloudPhoto, kBig, kBig, kBigGlyph, "iCloud Photos"}},
      {KTRToolbarItemThumbCloudDriveItem, {Kind::Push, Glyph::CloudDrive, kBig, kBig, kBigGlyph, "iCloud Drive"}},
  };
  return table;
}

// ---- The icons: white line drawings in a square box (Qt coordinates, y down) ----

QPointF at(const QRectF& box, double x, double y) { return {box.left() + x * box.width(), box.top() + y * box.height()}; }

// Position and size are both fractions of the box: in a 40 unit box at the origin, part(box, 0.1,
// 0.1, 0.5, 0.5) starts at (4, 4) and is 20 by 20.
QRectF part(const QRectF& box, double x, double y, double w, double h) {
  return {at(box, x, y), QSizeF(w * box.width(), h * box.height())};
}

// An arrowhead with its tip at tip, pointing along the angle (degrees, Qt's y-down sense).
void arrowHead(QPainterPath& path, QPointF tip, double degrees, double length) {
  // Each barb runs back from the tip, 0.6 radians (about 34 degrees) to either side of the reverse
  // direction. With angle 0 and length 10 the barbs end about 8.3 to the left of the tip and 5.6
  // above and below it.
  const double a = degrees * M_PI / 180;
  for (double side : {-1.0, 1.0}) {
    const double b = a + M_PI + side * 0.6;
    path.moveTo(tip);
    path.lineTo(tip.x() + length * std::cos(b), tip.y() + length * std::sin(b));
  }
}

// Changes the painter's font and pen and leaves them changed; ToolbarButton::drawRect restores
// them with its save and restore pair. A box of 22 gives 0.62 * 22 = 13.64, so a 14 pixel font.
void drawLetter(QPainter& p, const QRectF& box, const char* letter, const QColor& colour) {
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(int(std::round(box.height() * 0.62)));
  p.setFont(font);
  p.setPen(colour);
  p.drawText(box, Qt::AlignCenter, letter);
}

// The outline runs clockwise from the base: up round the left lobe, over the middle one and down
// the right one. arcTo joins its start to the current point with a straight line, which closes the
// small gaps between the lobes, and closeSubpath draws the flat base at 0.78.
QPainterPath cloud(const QRectF& box) {
  QPainterPath path;
  path.moveTo(at(box, 0.26, 0.78));
  path.arcTo(part(box, 0.06, 0.46, 0.32, 0.32), 270, -180);
  path.arcTo(part(box, 0.24, 0.22, 0.42, 0.42), 165, -150);
  path.arcTo(part(box, 0.6, 0.42, 0.34, 0.36), 90, -180);
  path.closeSubpath();
  return path;
}

// Parts that are complete shapes are painted at once, while strokes are gathered in path and drawn
// together after the switch. The pen, brush and sometimes the font are left changed, so the caller
// has to save and restore the painter.
void drawGlyph(QPainter& p, const QRectF& box, Glyph glyph, const QColor& colour) {
  const double s = box.width();
  // The line width follows the box but does not fall below 1.4, which takes effect for boxes under
  // 16.8: a box of 22 gives about 1.83 and a box of 17 about 1.42.
  QPen pen(colour, std::max(1.4, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  const double head = s * 0.22;
  switch (glyph) {
    case Glyph::Back:
      path.moveTo(at(box, 0.82, 0.5));
      path.lineTo(at(box, 0.18, 0.5));
      arrowHead(path, at(box, 0.16, 0.5), 180, s * 0.3);
      break;
    case Glyph::Delete:
      path.moveTo(at(box, 0.14, 0.24));
      path.lineTo(at(box, 0.86, 0.24));
      path.moveTo(at(box, 0.38, 0.24));
      path.lineTo(at(box, 0.4, 0.1));
      path.lineTo(at(box, 0.6, 0.1));
      path.lineTo(at(box, 0.62, 0.24));
      path.moveTo(at(box, 0.24, 0.24));
      path.lineTo(at(box, 0.3, 0.9));
      path.lineTo(at(box, 0.7, 0.9));
      path.lineTo(at(box, 0.76, 0.24));
      path.moveTo(at(box, 0.43, 0.4));
      path.lineTo(at(box, 0.44, 0.74));
      path.moveTo(at(box, 0.57, 0.4));
      path.lineTo(at(box, 0.56, 0.74));
      break;
    case Glyph::RotateLeft:
    case Glyph::RotateRight: {
      // A page in the lower corner, and an arrow turning over its top towards the other side.
      const bool left = glyph == Glyph::RotateLeft;
      // Mirrors an x fraction for the right-hand version, so both arrows share one set of numbers:
      // 0.58 stays 0.58 for left and becomes 0.42 for right. Rectangles cannot go through it
      // directly, as their left edge would become the right one.
      auto mx = [left](double v) { return left ? v : 1 - v; };
      p.drawRoundedRect(part(box, left ? 0.42 : 0.1, 0.44, 0.48, 0.48), s * 0.04, s * 0.04);
      const double cx = mx(0.58), cy = 0.58, r = 0.4;
      // The start lies on the circle at 45 degrees, since 0.4 * cos 45 is about 0.283. Qt counts
      // arc angles counter-clockwise from three o'clock, so left sweeps from 45 by 135 to 180, the
      // leftmost point at x 0.18; right sweeps from 135 by -135 to 0, its mirror image at x 0.82.
      path.moveTo(at(box, mx(0.58 + 0.283), 0.58 - 0.283));
      path.arcTo(part(box, cx - r, cy - r, 2 * r, 2 * r), left ? 45 : 135, left ? 135 : -135);
      arrowHead(path, at(box, mx(0.18), 0.62), 90, head);
      break;
    }
    case Glyph::Reset:
      path.moveTo(at(box, 0.5, 0.14));
      // The arc starts at the top and goes 290 degrees counter-clockwise, which leaves a gap of 70
      // degrees to the right of the arrowhead.
      path.arcTo(part(box, 0.16, 0.14, 0.68, 0.72), 90, 290);
      arrowHead(path, at(box, 0.5, 0.14), 180, head);
      p.setBrush(colour);
      p.drawEllipse(at(box, 0.5, 0.5), s * 0.07, s * 0.07);
      break;
    case Glyph::Undo:
    case Glyph::Redo: {
      const bool undo = glyph == Glyph::Undo;
      auto x = [undo](double v) { return undo ? v : 1 - v; };
      path.moveTo(at(box, x(0.34), 0.82));
      path.lineTo(at(box, x(0.6), 0.82));
      // The half circle starts at the bottom (270 degrees) and ends at the top, bulging right for
      // undo and left for redo. Its box is mirrored by its left edge: 1 - 0.38 - 0.44 = 0.18.
      path.arcTo(part(box, undo ? 0.38 : 0.18, 0.38, 0.44, 0.44), 270, undo ? 180 : -180);
      path.lineTo(at(box, x(0.18), 0.38));
      arrowHead(path, at(box, x(0.16), 0.38), undo ? 180 : 0, s * 0.26);
      break;
    }
    case Glyph::Grid:
      for (double y : {0.14, 0.54})
        for (double x : {0.14, 0.54}) p.drawRect(part(box, x, y, 0.32, 0.32));
      break;
    case Glyph::Single:
      p.drawRect(part(box, 0.12, 0.1, 0.76, 0.54));
      p.setBrush(colour);
      for (double x : {0.12, 0.42, 0.72}) p.drawRect(part(box, x, 0.76, 0.16, 0.14));
      break;
    case Glyph::CompareSeparate:
      p.drawRect(part(box, 0.06, 0.2, 0.38, 0.6));
      p.drawRect(part(box, 0.56, 0.2, 0.38, 0.6));
      break;
    case Glyph::ZoomFit:
      // Bit 0 of the corner number picks the right side and bit 1 the bottom, and the arms always
      // point inwards. Corner 3 sits at (0.88, 0.88) with both arms running back by 0.28 to 0.6.
      for (int corner = 0; corner < 4; ++corner) {
        const double cx = corner % 2 ? 0.88 : 0.12, cy = corner / 2 ? 0.88 : 0.12;
        const double dx = corner % 2 ? -0.28 : 0.28, dy = corner / 2 ? -0.28 : 0.28;
        path.moveTo(at(box, cx + dx, cy));
        path.lineTo(at(box, cx, cy));
        path.lineTo(at(box, cx, cy + dy));
      }
      break;
    case Glyph::ZoomOut:
    case Glyph::ZoomIn:
      p.drawEllipse(part(box, 0.1, 0.1, 0.58, 0.58));
      path.moveTo(at(box, 0.62, 0.62));
      path.lineTo(at(box, 0.9, 0.9));
      // The bar is centred on the lens, whose middle is 0.1 + 0.58 / 2 = 0.39 in both directions;
      // the plus sign adds the upright stroke about the same point.
      path.moveTo(at(box, 0.27, 0.39));
      path.lineTo(at(box, 0.51, 0.39));
      if (glyph == Glyph::ZoomIn) {
        path.moveTo(at(box, 0.39, 0.27));
        path.lineTo(at(box, 0.39, 0.51));
      }
      break;
    case Glyph::Facebook:
    case Glyph::Picasa:
    case Glyph::Twitter:
    case Glyph::Pinterest: {
      p.drawRoundedRect(part(box, 0.06, 0.06, 0.88, 0.88), s * 0.18, s * 0.18);
      const char* letter = glyph == Glyph::Facebook ? "f" : glyph == Glyph::Picasa ? "G"
                           : glyph == Glyph::Twitter ? "t" : "P";
      drawLetter(p, box, letter, colour);
      // Returns without the final drawPath, as nothing was added to path for these glyphs.
      return;
    }
    case Glyph::Flickr:
      p.drawRoundedRect(part(box, 0.06, 0.06, 0.88, 0.88), s * 0.18, s * 0.18);
      p.setBrush(colour);
      p.drawEllipse(at(box, 0.34, 0.5), s * 0.12, s * 0.12);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(at(box, 0.66, 0.5), s * 0.12, s * 0.12);
      return;
    case Glyph::Dropbox:
      // An open box: its front, and the two flaps folded out.
      path.moveTo(at(box, 0.2, 0.42));
      path.lineTo(at(box, 0.2, 0.86));
      path.lineTo(at(box, 0.8, 0.86));
      path.lineTo(at(box, 0.8, 0.42));
      // Closing the front draws its upper edge; the flaps and the arrow that follow are separate
      // open strokes.
      path.closeSubpath();
      path.moveTo(at(box, 0.2, 0.42));
      path.lineTo(at(box, 0.06, 0.22));
      path.moveTo(at(box, 0.8, 0.42));
      path.lineTo(at(box, 0.94, 0.22));
      path.moveTo(at(box, 0.5, 0.14));
      path.lineTo(at(box, 0.5, 0.64));
      arrowHead(path, at(box, 0.5, 0.66), 90, s * 0.18);
      break;
    case Glyph::CloudPhoto:
    case Glyph::CloudDrive:
      p.drawPath(cloud(box));
      if (glyph == Glyph::CloudPhoto) {
        path.moveTo(at(box, 0.32, 0.68));
        path.lineTo(at(box, 0.46, 0.52));
        path.lineTo(at(box, 0.56, 0.62));
        path.lineTo(at(box, 0.62, 0.56));
        path.lineTo(at(box, 0.72, 0.68));
      } else {
        path.moveTo(at(box, 0.34, 0.7));
        path.lineTo(at(box, 0.34, 0.5));
        path.lineTo(at(box, 0.46, 0.5));
        path.lineTo(at(box, 0.5, 0.55));
        path.lineTo(at(box, 0.68, 0.55));
        path.lineTo(at(box, 0.68, 0.7));
        path.closeSubpath();
      }
      break;
  }
  // Some cases leave the brush filled with the glyph colour. Without this reset the open arc of
  // Reset would be painted as a solid area.
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// A bar button: a glyph over a plate that shows the pointer over it, the press and the on state.
class ToolbarButton : public KTRButton {
 public:
  ToolbarButton(const Look& look, bool onOff)
      : KTRButton(NSMakeRect(0, 0, look.width, look.height), KTRButtonStyleFlat), glyph_(look.glyph),
        glyphSize_(look.glyphSize) {
    setButtonType(onOff ? NSButtonTypePushOnPushOff : NSButtonTypeMomentaryPushIn);
    setDrawBackground(false);
  }

  // Draws the whole button without calling the base class. A press takes precedence over the on
  // state, and both over hover: a press darkens with alpha 80, on with 56, and hover lightens with
  // 46. A disabled button gets no plate, not even when it is on, and its glyph is dimmed.
  void drawRect(NSRect) override {
    QPainter* p = ktrdraw::painter();
    if (!p) return;
    const bool enabled = isEnabled();
    const NSRect b = bounds();
    if (enabled && (isHighlighted() || state() == NSControlStateValueOn))
      ktrdraw::fillRoundedRect(NSInsetRect(b, 1, 1), 5, QColor(0, 0, 0, isHighlighted() ? 80 : 56));
    else if (enabled && isHover())
      ktrdraw::fillRoundedRect(NSInsetRect(b, 1, 1), 5, QColor(255, 255, 255, 46));
    // The glyph is placed in Qt's coordinates, which is why the bounds are converted first.
    // Centring a 22 unit glyph in a 40 unit area leaves 9 units on each side.
    const QRectF area = qtbridge::contextRect(b);
    const QRectF box(area.center().x() - glyphSize_ / 2, area.center().y() - glyphSize_ / 2, glyphSize_, glyphSize_);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    drawGlyph(*p, box, glyph_, enabled ? QColor(255, 255, 255) : QColor(255, 255, 255, 96));
    p->restore();
  }

 private:
  Glyph glyph_;
  double glyphSize_;
};

// The zoom slider in the bar's colours: a white track and knob.
class ToolbarSlider : public KTRSlider {
 public:
  explicit ToolbarSlider(NSRect frame) : KTRSlider(frame) {}
  void drawRect(NSRect) override {
    // The faint track spans the full width, and the brighter one is laid over it from the left
    // edge to the middle of the knob, with the knob drawn last to cover the joint. When disabled
    // the alphas are scaled by 0.45, so the faint track goes from 90 to 40.
    const NSRect b = bounds(), knob = knobRect();
    const double alpha = isEnabled() ? 1 : 0.45;
    const double y = std::round((b.size.height - 4) / 2);
    ktrdraw::fillRoundedRect(NSMakeRect(0, y, b.size.width, 4), 2, QColor(255, 255, 255, int(90 * alpha)));
    ktrdraw::fillRoundedRect(NSMakeRect(0, y, NSMidX(knob), 4), 2, QColor(255, 255, 255, int(235 * alpha)));
    ktrdraw::fillEllipse(NSInsetRect(knob, 1, 1), QColor(255, 255, 255, int(255 * alpha)),
                         QColor(20, 110, 128, int(255 * alpha)));
  }
};

class SeparatorView : public NSView {
 public:
  explicit SeparatorView(NSRect frame) : NSView(frame) {}
  void drawRect(NSRect) override {
    const NSRect b = bounds();
    // The half unit puts a line one unit wide onto whole units: for a width of 13 it is centred at
    // 6.5 and covers 6 to 7, rather than straddling two columns.
    const double x = std::floor(b.size.width / 2) + 0.5;
    ktrdraw::strokeLine(NSMakePoint(x, 2), NSMakePoint(x, b.size.height - 2), QColor(255, 255, 255, 110), 1);
  }
};

// Always returns a view and always sets flexible, which is true for the flexible space alone.
// Cabinet identifiers are tested first, so they never reach the table.
std::shared_ptr<NSView> makeView(const std::string& identifier, bool& flexible) {
  flexible = false;
  if (KTRCabinetItemView::positionOfIdentifier(identifier) >= 0) return std::make_shared<KTRCabinetItemView>(identifier);
  const auto it = looks().find(identifier);
  // An unknown identifier gives a view without width instead of null, because KTRToolbarItem calls
  // the view's toolTip and setToolTip without a check.
  if (it == looks().end()) return std::make_shared<NSView>(NSMakeRect(0, 0, 0, 1));
  const Look& look = it->second;
  const std::string name = look.name[0] ? NSLocalizedStringFromTable(look.name, "MorvaneLocalized") : "";
  switch (look.kind) {
    case Kind::Separator:
      return std::make_shared<SeparatorView>(NSMakeRect(0, 0, look.width, look.height));
    case Kind::FlexibleSpace:
      flexible = true;
      return std::make_shared<NSView>(NSMakeRect(0, 0, look.width, look.height));
    case Kind::Slider: {
      auto slider = std::make_shared<ToolbarSlider>(NSMakeRect(0, 0, look.width, look.height));
      // The slider covers 1 to 5 and starts at its minimum. Whoever uses the item has to set the
      // current value if the zoom differs from 1.
      slider->setMinValue(1);
      slider->setMaxValue(5);
      slider->setCurrentValue(1);
      slider->setContinuous(true);
      slider->setToolTip(name);
      slider->setAccessibilityLabel(name);
      return slider;
    }
    case Kind::Push:
    case Kind::Mode: {
      auto button = std::make_shared<ToolbarButton>(look, look.kind == Kind::Mode);
      button->setToolTip(name);
      return button;
    }
  }
  return std::make_shared<NSView>(NSMakeRect(0, 0, 0, 1));
}

}  // namespace

// The item's state. The target is a plain pointer that the item never deletes, and the enabled
// flag is kept here because a separator or a space has no such state to ask.
struct KTRToolbarItem::Data {
  std::string identifier;
  std::shared_ptr<NSView> view;
  bool flexible = false;
  void* target = nullptr;
  NSControlAction action;
  bool enabled = true;
};

std::shared_ptr<KTRToolbarItem> KTRToolbarItem::initWithIdentifier(const std::string& identifier) {
  return std::make_shared<KTRToolbarItem>(identifier);
}

KTRToolbarItem::KTRToolbarItem(const std::string& identifier) : d_(std::make_unique<Data>()) {
  d_->identifier = identifier;
  // makeView writes the flexible flag straight into Data, so it must run after Data has been made.
  d_->view = makeView(identifier, d_->flexible);
}

// Defaulted here, where Data is a complete type; a std::unique_ptr cannot delete a type that is
// only declared.
KTRToolbarItem::~KTRToolbarItem() = default;

const std::string& KTRToolbarItem::identifier() const { return d_->identifier; }
std::shared_ptr<NSView> KTRToolbarItem::view() const { return d_->view; }
std::shared_ptr<KTRCabinetItemView> KTRToolbarItem::cabinetView() const {
  // Null for every item that is not a cabinet item. The result shares ownership with the item.
  return std::dynamic_pointer_cast<KTRCabinetItemView>(d_->view);
}
bool KTRToolbarItem::isFlexible() const { return d_->flexible; }

void* KTRToolbarItem::target() const { return d_->target; }

void KTRToolbarItem::setTarget(void* target) {
  d_->target = target;
  // The cast fails for separators, spaces and empty views. The value is then only stored, and
  // target() still returns it.
  if (auto* control = dynamic_cast<NSControl*>(d_->view.get())) control->setTarget(target);
}

NSControlAction KTRToolbarItem::action() const { return d_->action; }

void KTRToolbarItem::setAction(NSControlAction action) {
  // The copy for the item has to be made first, as the next line moves the parameter into the
  // control.
  d_->action = action;
  if (auto* control = dynamic_cast<NSControl*>(d_->view.get())) control->setAction(std::move(action));
}

bool KTRToolbarItem::isEnabled() const { return d_->enabled; }

void KTRToolbarItem::setEnabled(bool enabled) {
  d_->enabled = enabled;
  if (auto* control = dynamic_cast<NSControl*>(d_->view.get())) control->setEnabled(enabled);
}

std::string KTRToolbarItem::toolTip() const { return d_->view->toolTip(); }

void KTRToolbarItem::setToolTip(const std::string& text) { d_->view->setToolTip(text); }
