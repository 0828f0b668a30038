#pragma once
// Colours as immutable values in a named colour space; thread-safe.
#include <optional>
#include <string>

inline constexpr const char* NSCalibratedRGBColorSpace = "NSCalibratedRGBColorSpace";
inline constexpr const char* NSDeviceRGBColorSpace = "NSDeviceRGBColorSpace";
inline constexpr const char* NSCalibratedWhiteColorSpace = "NSCalibratedWhiteColorSpace";
inline constexpr const char* NSDeviceWhiteColorSpace = "NSDeviceWhiteColorSpace";
inline constexpr const char* NSCustomColorSpace = "NSCustomColorSpace";  // sRGB and generic RGB

class NSColor {
 public:
  NSColor();  // opaque black, calibrated RGB

  static NSColor colorWithCalibratedRed(double r, double g, double b, double a);
  static NSColor colorWithDeviceRed(double r, double g, double b, double a);
  static NSColor colorWithSRGBRed(double r, double g, double b, double a);
  static NSColor colorWithGenericRGB(double r, double g, double b, double a);
  static NSColor colorWithCalibratedWhite(double white, double a);
  static NSColor colorWithDeviceWhite(double white, double a);
  static NSColor blackColor();
  static NSColor whiteColor();
  static NSColor grayColor();
  static NSColor systemGrayColor();
  static NSColor lightGrayColor();
  static NSColor darkGrayColor();
  static NSColor redColor();
  static NSColor clearColor();
  static NSColor controlTextColor();
  static NSColor disabledControlTextColor();
  static NSColor controlBackgroundColor();

  std::string colorSpaceName() const;
  int numberOfComponents() const;  // 2 for white spaces (white, alpha), 4 for RGB
  double redComponent() const;     // RGB spaces: the component; white spaces: the white level
  double greenComponent() const;
  double blueComponent() const;
  double whiteComponent() const;   // white spaces: the level; RGB: the mean of r, g, b
  double alphaComponent() const;
  // The same colour in another space (one of the names above); empty for an unknown name.
  std::optional<NSColor> colorUsingColorSpaceName(const std::string& name) const;
  NSColor colorWithAlphaComponent(double a) const;

  // Drawing: makes this the fill (and stroke) colour of the current drawing context.
  void set() const;
  void setFill() const;
  void setStroke() const;

  bool operator==(const NSColor&) const = default;

 private:
  std::string space_;
  double c_[4];  // r, g, b or white, -, -; alpha kept apart
  double alpha_;
};
