// NSScanner reading unsigned decimal numbers: white space skipped before a number and at the
// end, no sign, a run too long for 64 bits read whole as the largest value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Foundation/StringScanner.h"

namespace {

TEST(StringScanner, ScansOneUnsignedDecimalNumberWithWhiteSpaceAround) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    std::string text;
    bool scanned;
    uint64_t value;     // when scanned
    bool atEndAfter;    // isAtEnd after the scan
  };
  const Case cases[] = {
      {"300", true, 300, true},
      {"  42\t", true, 42, true},
      {"\n7\r\n", true, 7, true},
      {"\xC2\xA0" "12\xE2\x80\xA8", true, 12, true},   // no-break space before, line separator after
      {"\xE3\x80\x80" "5", true, 5, true},             // ideographic space
      {"0007", true, 7, true},
      {"18446744073709551615", true, kMax, true},
      {"99999999999999999999999", true, kMax, true},
      {"12a", true, 12, false},
      {"1 2", true, 1, false},
      {"1.5", true, 1, false},
      {"-5", false, 0, false},
      {"+5", false, 0, false},
      {"abc", false, 0, false},
      {"", false, 0, true},
      {"   ", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    NSScanner scanner(c.text);
    uint64_t value = 123;
    EXPECT_EQ(scanner.scanUnsignedLongLong(&value), c.scanned);
    EXPECT_EQ(value, c.scanned ? c.value : 123u);
    EXPECT_EQ(scanner.isAtEnd(), c.atEndAfter);
  }
}

TEST(StringScanner, AFailedScanKeepsThePositionAndScansFollowOneAnother) {
  NSScanner scanner(" 10 x 20");
  uint64_t value = 0;
  ASSERT_TRUE(scanner.scanUnsignedLongLong(&value));
  EXPECT_EQ(value, 10u);
  const size_t at = scanner.scanLocation();
  EXPECT_FALSE(scanner.scanUnsignedLongLong(&value));
  EXPECT_EQ(scanner.scanLocation(), at);
  EXPECT_FALSE(scanner.isAtEnd());
}

}  // namespace
