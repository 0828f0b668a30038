#pragma once
// NSScanner: reads numbers from the front of a text, one after another. Before each scan and
// for isAtEnd it skips white space and line breaks (ASCII and the Unicode space and line
// separators). Not shared between threads.
#include <cstddef>
#include <cstdint>
#include <string>

class NSScanner {
 public:
  explicit NSScanner(std::string text);
  static NSScanner scannerWithString(const std::string& text) { return NSScanner(text); }

  // One run of decimal digits (no sign) as an unsigned 64-bit number; a value too large for
  // 64 bits reads as UINT64_MAX and the whole run is taken. YES when digits were found (value,
  // when not null, receives the number); NO leaves the position where it was.
  bool scanUnsignedLongLong(uint64_t* value);
  // YES when nothing but skipped characters is left.
  bool isAtEnd() const;
  // The byte position of the next scan.
  size_t scanLocation() const { return location_; }

 private:
  size_t skipped(size_t from) const;   // the position after the skipped characters at from
  std::string text_;
  size_t location_ = 0;
};
