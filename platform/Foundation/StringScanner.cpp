/*
 * Reads unsigned decimal numbers from a string, one after another, from a location that moves
 * forward only when a number is found. Blanks before a number are passed over by skipped, which
 * asks skippedLength about one UTF-8 character at a time. The end test uses the same skipping, so
 * trailing blanks count as the end.
 */
#include "Foundation/StringScanner.h"

#include <limits>
#include <utility>

namespace {
// The length of the skipped character starting at text[at], or 0 when it is not skipped:
// ASCII blanks and line breaks, and (UTF-8) U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
size_t skippedLength(const std::string& text, size_t at) {
  // Gives 0 past the end, so a sequence cut off at the end of the text matches nothing and needs
  // no length check.
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned c = byte(at);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) return 2;
  if (c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80) return 3;
  if (c == 0xE2 && byte(at + 1) == 0x80) {
    const unsigned d = byte(at + 2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F) return 3;
  if (c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;
  return 0;
}
}  // namespace

NSScanner::NSScanner(std::string text) : text_(std::move(text)) {}

size_t NSScanner::skipped(size_t from) const {
  while (from < text_.size()) {
    const size_t length = skippedLength(text_, from);
    if (length == 0) break;
    from += length;
  }
  return from;
}

bool NSScanner::scanUnsignedLongLong(uint64_t* value) {
  size_t at = skipped(location_);
  if (at >= text_.size() || text_[at] < '0' || text_[at] > '9') return false;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t number = 0;
  bool overflow = false;
  for (; at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; ++at) {
    const uint64_t digit = static_cast<uint64_t>(text_[at] - '0');
    // Tests number * 10 + digit without computing it: after 1844674407370955161 a 5 still fits and
    // a 6 does not. Once overflowed, the loop still consumes the remaining digits.
    if (!overflow && number > (kMax - digit) / 10) overflow = true;
    if (!overflow) number = number * 10 + digit;
  }
  location_ = at;
  if (value) *value = overflow ? kMax : number;
  return true;
}

bool NSScanner::isAtEnd() const { return skipped(location_) >= text_.size(); }
