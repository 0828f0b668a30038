#pragma once
// Fonts as plain values: a family (empty = the system font), a point size, a weight.
#include <string>

class NSFont {
 public:
  NSFont() = default;
  static NSFont systemFontOfSize(double size);
  static NSFont boldSystemFontOfSize(double size);
  static NSFont labelFontOfSize(double size);
  static NSFont fontWithNameSize(const std::string& family, double size);  // never null: unknown families fall back
  static double systemFontSize();  // 13

  std::string familyName() const { return family_; }
  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  bool operator==(const NSFont&) const = default;

 private:
  std::string family_;
  double size_ = 13;
  bool bold_ = false;
};
