/*
 * Checks the text form of points, sizes and rectangles, the forgiving parser that reads it back,
 * and the rectangle arithmetic. Positions are half-open: the minimum edge belongs to a rectangle
 * and the maximum edge does not.
 */
#include <gtest/gtest.h>

#include "Foundation/Geometry.h"

TEST(Geometry, RectTextFormAndRoundTrip) {
    struct Case {
        NSRect rect;
        const char* text;
    } cases[] = {
        {NSMakeRect(0, 0, 1920, 1055), "{{0, 0}, {1920, 1055}}"},
        {NSMakeRect(399, 192.5, 1122, 670), "{{399, 192.5}, {1122, 670}}"},
        {NSMakeRect(100.5, 2, 3, 4), "{{100.5, 2}, {3, 4}}"},
        {NSMakeRect(-3.25, -0.0, 0.1 + 0.2, 1e-7), "{{-3.25, 0}, {0.30000000000000004, 1e-07}}"},
    };
    for (const auto& c : cases) {
        // Numbers keep enough digits to read back as the same double: 0.1 + 0.2 needs seventeen,
        // 192.5 only four. Negative zero prints as plain 0.
        EXPECT_EQ(NSStringFromRect(c.rect), c.text);
        EXPECT_TRUE(NSEqualRects(NSRectFromString(c.text), c.rect)) << c.text;
    }
    EXPECT_EQ(NSStringFromPoint(NSMakePoint(1, 2.5)), "{1, 2.5}");
    EXPECT_EQ(NSStringFromSize(NSMakeSize(3600, 5100)), "{3600, 5100}");
}

TEST(Geometry, LenientParsing) {
    EXPECT_EQ(NSRectFromString("garbage"), NSZeroRect);
    EXPECT_EQ(NSRectFromString(""), NSZeroRect);
    // Numbers are taken in order whatever the braces say, and a missing one counts as 0.
    EXPECT_EQ(NSRectFromString("{{1, 2}, {3}}"), NSMakeRect(1, 2, 3, 0));
    EXPECT_EQ(NSRectFromString("1 2 3 4"), NSMakeRect(1, 2, 3, 4));
    EXPECT_EQ(NSSizeFromString("{-5, +6.5}"), NSMakeSize(-5, 6.5));
}

TEST(Geometry, RectOperations) {
    NSRect r = NSMakeRect(0, 0, 10, 10);
    EXPECT_TRUE(NSPointInRect(NSMakePoint(0, 0), r));
    EXPECT_FALSE(NSPointInRect(NSMakePoint(10, 5), r));   // max edge is outside
    EXPECT_EQ(NSIntersectionRect(r, NSMakeRect(5, 5, 10, 10)), NSMakeRect(5, 5, 5, 5));
    EXPECT_EQ(NSIntersectionRect(r, NSMakeRect(10, 0, 5, 5)), NSZeroRect);   // touching only
    EXPECT_EQ(NSUnionRect(r, NSZeroRect), r);
    // The union spans x from 0 to 21 and y from -5 to 10, hence 21 by 15.
    EXPECT_EQ(NSUnionRect(r, NSMakeRect(20, -5, 1, 1)), NSMakeRect(0, -5, 21, 15));
    // Sharing the maximum edge is allowed: 1 + 9 is 10.
    EXPECT_TRUE(NSContainsRect(r, NSMakeRect(1, 1, 9, 9)));
    EXPECT_FALSE(NSContainsRect(r, NSMakeRect(1, 1, 10, 9)));
    // Edges move outwards to whole numbers, so 0.5 to 1.5 becomes 0 to 2.
    EXPECT_EQ(NSIntegralRect(NSMakeRect(0.5, 0.5, 1, 1)), NSMakeRect(0, 0, 2, 2));
    EXPECT_EQ(NSMaxY(NSInsetRect(r, 1, 2)), 8);
}
