/*
 * Stores a color as a color space name, up to three components and an alpha, and converts between
 * white (gray) and RGB spaces. The factories clamp their inputs to 0..1. In a white space only the
 * first component counts, and the getters repeat it for red, green and blue, so callers can read
 * any component without checking the space. The setters pass the color to the current draw context
 * as a QColor.
 */
#include "AppKit/NSColor.h"

#include <algorithm>

#include "AppKitPrivate.h"

namespace {
bool isWhiteSpace(const std::string& s) { return s == NSCalibratedWhiteColorSpace || s == NSDeviceWhiteColorSpace; }
bool isKnown(const std::string& s) {
  return isWhiteSpace(s) || s == NSCalibratedRGBColorSpace || s == NSDeviceRGBColorSpace || s == NSCustomColorSpace;
}
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Clamps through the calibrated factory, then relabels. Both spaces are RGB, so the numbers stay
// the same. The result is dereferenced unchecked, so space must be a name that isKnown() accepts.
NSColor rgb(const char* space, double r, double g, double b, double a) {
  auto c = NSColor::colorWithCalibratedRed(r, g, b, a);
  return *c.colorUsingColorSpaceName(space);
}
}  // namespace

// Opaque black, since alpha starts at 1.
NSColor::NSColor() : space_(NSCalibratedRGBColorSpace), c_{0, 0, 0, 0}, alpha_(1) {}

NSColor NSColor::colorWithCalibratedRed(double r, double g, double b, double a) {
  NSColor c;
  c.space_ = NSCalibratedRGBColorSpace;
  c.c_[0] = clamp01(r);
  c.c_[1] = clamp01(g);
  c.c_[2] = clamp01(b);
  c.alpha_ = clamp01(a);
  return c;
}
NSColor NSColor::colorWithDeviceRed(double r, double g, double b, double a) { return rgb(NSDeviceRGBColorSpace, r, g, b, a); }
NSColor NSColor::colorWithSRGBRed(double r, double g, double b, double a) { return rgb(NSCustomColorSpace, r, g, b, a); }
NSColor NSColor::colorWithGenericRGB(double r, double g, double b, double a) { return rgb(NSCustomColorSpace, r, g, b, a); }

NSColor NSColor::colorWithCalibratedWhite(double white, double a) {
  NSColor c;
  c.space_ = NSCalibratedWhiteColorSpace;
  c.c_[0] = clamp01(white);
  c.alpha_ = clamp01(a);
  return c;
}
NSColor NSColor::colorWithDeviceWhite(double white, double a) {
  NSColor c = colorWithCalibratedWhite(white, a);
  c.space_ = NSDeviceWhiteColorSpace;
  return c;
}

NSColor NSColor::blackColor() { return colorWithCalibratedWhite(0, 1); }
NSColor NSColor::whiteColor() { return colorWithCalibratedWhite(1, 1); }
NSColor NSColor::grayColor() { return colorWithCalibratedWhite(0.5, 1); }
NSColor NSColor::systemGrayColor() { return colorWithSRGBRed(142 / 255.0, 142 / 255.0, 147 / 255.0, 1); }
NSColor NSColor::lightGrayColor() { return colorWithCalibratedWhite(2.0 / 3.0, 1); }
NSColor NSColor::darkGrayColor() { return colorWithCalibratedWhite(1.0 / 3.0, 1); }
NSColor NSColor::redColor() { return colorWithCalibratedRed(1, 0, 0, 1); }
NSColor NSColor::clearColor() { return colorWithCalibratedWhite(0, 0); }
NSColor NSColor::controlTextColor() { return colorWithCalibratedWhite(0, 1); }
NSColor NSColor::disabledControlTextColor() { return colorWithCalibratedWhite(0, 0.25); }
NSColor NSColor::controlBackgroundColor() { return colorWithCalibratedWhite(0.93, 1); }

std::string NSColor::colorSpaceName() const { return space_; }
// Alpha is counted: white plus alpha, or red, green, blue plus alpha.
int NSColor::numberOfComponents() const { return isWhiteSpace(space_) ? 2 : 4; }
double NSColor::redComponent() const { return c_[0]; }
double NSColor::greenComponent() const { return isWhiteSpace(space_) ? c_[0] : c_[1]; }
double NSColor::blueComponent() const { return isWhiteSpace(space_) ? c_[0] : c_[2]; }
// A plain average for RGB colors, not the weighted sum used in conversion: pure red gives 1/3 here
// but 0.299 after converting to a white space.
double NSColor::whiteComponent() const { return isWhiteSpace(space_) ? c_[0] : (c_[0] + c_[1] + c_[2]) / 3; }
double NSColor::alphaComponent() const { return alpha_; }

// Gives nullopt for an unknown name. Within the same family only the name changes; across families
// the components are recalculated. Alpha is kept in both cases.
std::optional<NSColor> NSColor::colorUsingColorSpaceName(const std::string& name) const {
  if (!isKnown(name)) return std::nullopt;
  NSColor c = *this;
  if (isWhiteSpace(name) && !isWhiteSpace(space_)) {
    // The weights add up to 1, so RGB white stays 1 and the result stays in range. The hue is
    // lost: converting back gives equal channels, not the old color.
    c.c_[0] = 0.299 * c_[0] + 0.587 * c_[1] + 0.114 * c_[2];
    c.c_[1] = c.c_[2] = 0;
  } else if (!isWhiteSpace(name) && isWhiteSpace(space_)) {
    // White 0.5 becomes red, green and blue 0.5.
    c.c_[1] = c.c_[2] = c_[0];
  }
  c.space_ = name;
  return c;
}

NSColor NSColor::colorWithAlphaComponent(double a) const {
  NSColor c = *this;
  c.alpha_ = clamp01(a);
  return c;
}

void NSColor::set() const {
  setFill();
  setStroke();
}
void NSColor::setFill() const {
  // Without a current draw context the call does nothing, and the color is not remembered for a
  // later one.
  if (auto* ctx = appkit::currentDrawContext()) ctx->fill = appkit::toQColor(*this);
}
void NSColor::setStroke() const {
  if (auto* ctx = appkit::currentDrawContext()) ctx->stroke = appkit::toQColor(*this);
}

namespace appkit {
QColor toQColor(const NSColor& c) {
  // Reading through the getters turns a white-space color into equal red, green and blue channels.
  return QColor::fromRgbF(static_cast<float>(c.redComponent()), static_cast<float>(c.greenComponent()),
                          static_cast<float>(c.blueComponent()), static_cast<float>(c.alphaComponent()));
}
}  // namespace appkit

