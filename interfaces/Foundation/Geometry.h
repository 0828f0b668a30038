#pragma once
// Points, sizes and rectangles in AppKit coordinates (origin bottom-left, y up), and their
// text forms "{x, y}", "{w, h}", "{{x, y}, {w, h}}". Plain values: any thread.
#include <string>

struct NSPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const NSPoint&, const NSPoint&) = default;
};

struct NSSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const NSSize&, const NSSize&) = default;
};

struct NSRect {
    NSPoint origin;
    NSSize size;
    friend bool operator==(const NSRect&, const NSRect&) = default;
};

// A run of characters of a text: its first index and its length, in UTF-16 code units. A
// range of length 0 is an insertion point.
struct NSRange {
    unsigned long location = 0;
    unsigned long length = 0;
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

inline constexpr NSPoint NSZeroPoint{};
inline constexpr NSSize NSZeroSize{};
inline constexpr NSRect NSZeroRect{};

inline NSPoint NSMakePoint(double x, double y) { return {x, y}; }
inline NSSize NSMakeSize(double w, double h) { return {w, h}; }
inline NSRect NSMakeRect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }
inline NSRange NSMakeRange(unsigned long location, unsigned long length) { return {location, length}; }

inline double NSMinX(const NSRect& r) { return r.origin.x; }
inline double NSMinY(const NSRect& r) { return r.origin.y; }
inline double NSMaxX(const NSRect& r) { return r.origin.x + r.size.width; }
inline double NSMaxY(const NSRect& r) { return r.origin.y + r.size.height; }
inline double NSMidX(const NSRect& r) { return r.origin.x + r.size.width / 2; }
inline double NSMidY(const NSRect& r) { return r.origin.y + r.size.height / 2; }
inline double NSWidth(const NSRect& r) { return r.size.width; }
inline double NSHeight(const NSRect& r) { return r.size.height; }

inline bool NSEqualPoints(const NSPoint& a, const NSPoint& b) { return a == b; }
inline bool NSEqualSizes(const NSSize& a, const NSSize& b) { return a == b; }
inline bool NSEqualRects(const NSRect& a, const NSRect& b) { return a == b; }
// True when width or height is not positive.
bool NSIsEmptyRect(const NSRect& r);
// Half-open test: the max edges are outside (AppKit's unflipped rule).
bool NSPointInRect(const NSPoint& p, const NSRect& r);
// True when b lies wholly inside a (and b is not empty).
bool NSContainsRect(const NSRect& a, const NSRect& b);
bool NSIntersectsRect(const NSRect& a, const NSRect& b);
// The common part; NSZeroRect when they do not overlap.
NSRect NSIntersectionRect(const NSRect& a, const NSRect& b);
// The smallest rectangle holding both; an empty rectangle is ignored.
NSRect NSUnionRect(const NSRect& a, const NSRect& b);
NSRect NSInsetRect(const NSRect& r, double dx, double dy);
NSRect NSOffsetRect(const NSRect& r, double dx, double dy);
// Rounds outwards to whole numbers; an empty rectangle gives NSZeroRect.
NSRect NSIntegralRect(const NSRect& r);

// Text forms. Numbers print in shortest round-trip form, whole numbers without a fraction:
// "{{0, 0}, {1920, 1055}}", "{{399, 192.5}, {1122, 670}}".
std::string NSStringFromPoint(const NSPoint& p);
std::string NSStringFromSize(const NSSize& s);
std::string NSStringFromRect(const NSRect& r);
// Lenient parses: the numbers are taken in order, whatever lies between them; missing numbers
// are 0, so garbage gives the zero value.
NSPoint NSPointFromString(const std::string& s);
NSSize NSSizeFromString(const std::string& s);
NSRect NSRectFromString(const std::string& s);
