/*
 * Does rectangle arithmetic on doubles and converts points, sizes and rectangles to and from text.
 * A rectangle is half-open: its minimum edges belong to it and its maximum edges do not. The point
 * test and the set operations look for empty rectangles first, so an empty one holds no point,
 * meets nothing and adds nothing to a union. Printing goes through number; parsing goes through
 * numbers, which takes the values in order and ignores the punctuation around them.
 */
#include "Foundation/Geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

// Written as a negated ">" so that a NaN width or height counts as empty, as zero and negative
// ones do.
bool NSIsEmptyRect(const NSRect& r) { return !(r.size.width > 0) || !(r.size.height > 0); }

bool NSPointInRect(const NSPoint& p, const NSRect& r) {
    return !NSIsEmptyRect(r) && p.x >= NSMinX(r) && p.x < NSMaxX(r) && p.y >= NSMinY(r) && p.y < NSMaxY(r);
}

bool NSContainsRect(const NSRect& a, const NSRect& b) {
    return !NSIsEmptyRect(b) && NSMinX(a) <= NSMinX(b) && NSMinY(a) <= NSMinY(b) && NSMaxX(a) >= NSMaxX(b) &&
           NSMaxY(a) >= NSMaxY(b);
}

bool NSIntersectsRect(const NSRect& a, const NSRect& b) {
    // The comparisons are strict: rectangles that only touch, such as x 0..10 and x 10..20, do not
    // intersect.
    return !NSIsEmptyRect(a) && !NSIsEmptyRect(b) && NSMinX(a) < NSMaxX(b) && NSMinX(b) < NSMaxX(a) &&
           NSMinY(a) < NSMaxY(b) && NSMinY(b) < NSMaxY(a);
}

NSRect NSIntersectionRect(const NSRect& a, const NSRect& b) {
    if (!NSIntersectsRect(a, b)) return NSZeroRect;
    double x0 = std::max(NSMinX(a), NSMinX(b)), y0 = std::max(NSMinY(a), NSMinY(b));
    double x1 = std::min(NSMaxX(a), NSMaxX(b)), y1 = std::min(NSMaxY(a), NSMaxY(b));
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

NSRect NSUnionRect(const NSRect& a, const NSRect& b) {
    if (NSIsEmptyRect(a)) return NSIsEmptyRect(b) ? NSZeroRect : b;
    if (NSIsEmptyRect(b)) return a;
    double x0 = std::min(NSMinX(a), NSMinX(b)), y0 = std::min(NSMinY(a), NSMinY(b));
    double x1 = std::max(NSMaxX(a), NSMaxX(b)), y1 = std::max(NSMaxY(a), NSMaxY(b));
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

NSRect NSInsetRect(const NSRect& r, double dx, double dy) {
    // Negative distances grow the rectangle. Nothing clamps the size: a width of 10 inset by 6
    // becomes -2, which NSIsEmptyRect then reports as empty.
    return NSMakeRect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}

NSRect NSOffsetRect(const NSRect& r, double dx, double dy) {
    return NSMakeRect(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}

NSRect NSIntegralRect(const NSRect& r) {
    if (NSIsEmptyRect(r)) return NSZeroRect;
    // Rounds outward so that the result covers r: x 1.5 with width 2 spans 1.5..3.5 and becomes
    // 1..4, a width of 3.
    double x0 = std::floor(NSMinX(r)), y0 = std::floor(NSMinY(r));
    double x1 = std::ceil(NSMaxX(r)), y1 = std::ceil(NSMaxY(r));
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

namespace {

// Shortest text that reads back to the same double; whole numbers without a fraction.
std::string number(double v) {
    if (v == 0) return "0";  // also -0
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Takes up to n numbers in order from s; anything between them is skipped.
void numbers(const std::string& s, double* out, int n) {
    const char* p = s.c_str();
    int found = 0;
    while (*p && found < n) {
        char c = *p;
        // A sign or dot counts only with a digit close behind it, so "-.5" is read while a lone
        // "-" is skipped.
        bool starts = (c >= '0' && c <= '9') || ((c == '-' || c == '+' || c == '.') &&
                                                  ((p[1] >= '0' && p[1] <= '9') || (p[1] == '.' && p[2] >= '0' && p[2] <= '9')));
        if (!starts) {
            ++p;
            continue;
        }
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // "..5" passes the test above but strtod reads nothing from it; without this step the loop
        // would never end.
        if (end == p) {
            ++p;
            continue;
        }
        // An overflowing value such as 1e999 reads as infinity and is stored as 0.
        out[found++] = std::isfinite(v) ? v : 0;
        p = end;
    }
    // The callers pass uninitialized arrays, so missing values have to be filled: "{3}" read as a
    // rectangle gives 3, 0, 0, 0.
    for (; found < n; ++found) out[found] = 0;
}

}  // namespace

std::string NSStringFromPoint(const NSPoint& p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }

std::string NSStringFromSize(const NSSize& s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }

std::string NSStringFromRect(const NSRect& r) {
    return "{" + NSStringFromPoint(r.origin) + ", " + NSStringFromSize(r.size) + "}";
}

NSPoint NSPointFromString(const std::string& s) {
    double v[2];
    numbers(s, v, 2);
    return {v[0], v[1]};
}

NSSize NSSizeFromString(const std::string& s) {
    double v[2];
    numbers(s, v, 2);
    return {v[0], v[1]};
}

NSRect NSRectFromString(const std::string& s) {
    double v[4];
    numbers(s, v, 4);
    return NSMakeRect(v[0], v[1], v[2], v[3]);
}
