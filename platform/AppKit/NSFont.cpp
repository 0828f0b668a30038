/*
 * Builds font descriptions by size, weight and family, all starting from systemFontOfSize(), where
 * a size of zero or less becomes the default 13.
 */
#include "AppKit/NSFont.h"

NSFont NSFont::systemFontOfSize(double size) {
  NSFont f;
  f.size_ = size > 0 ? size : systemFontSize();
  return f;
}

NSFont NSFont::boldSystemFontOfSize(double size) {
  NSFont f = systemFontOfSize(size);
  f.bold_ = true;
  return f;
}

NSFont NSFont::labelFontOfSize(double size) { return systemFontOfSize(size); }

NSFont NSFont::fontWithNameSize(const std::string& family, double size) {
  NSFont f = systemFontOfSize(size);
  f.family_ = family;
  return f;
}

double NSFont::systemFontSize() { return 13; }
