/*
 * Draws a 1700 x 2350 pixel BGR scanner chart with OpenCV. drawTestChart paints the near-white
 * page, the frame, the corner mark and the titles, then moves a y cursor down the page and hands
 * it to one helper per section as that section's top. The helpers draw straight into the caller's
 * image and report no height, so the steps added to the cursor must be kept in line by hand with
 * what the helpers draw. Lengths passed through inch() follow kTestChartDpi; text scales, line
 * widths and small pixel offsets do not.
 */
#include "SimTestChart.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace simscanner {
namespace {

const cv::Scalar kInk(30, 30, 30);

// Rounds to the nearest pixel, so a product that lands a hair below a whole number does not lose a
// pixel: inch(0.35) is 70.
int inch(double v) { return static_cast<int>(std::lround(v * kTestChartDpi)); }

// x and y are the left end of the text's baseline, as putText takes them, so the letters rise
// above y.
void text(cv::Mat& m, const std::string& s, int x, int y, double scale, int thickness = 2,
          cv::Scalar colour = kInk) {
    cv::putText(m, s, {x, y}, cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness, cv::LINE_AA);
}

void greySteps(cv::Mat& m, int top) {
    const int left = inch(0.5), width = inch(7.5), height = inch(0.7);
    const int steps = 11;
    for (int i = 0; i < steps; ++i) {
        // Multiplying before dividing spreads the remainder of 1500 / 11 over the steps: step 0
        // covers x 100 to 235, step 1 starts at 236 and the last ends at 1599, with no gap between
        // them.
        const int x0 = left + width * i / steps, x1 = left + width * (i + 1) / steps;
        const int level = 255 - 255 * i / (steps - 1);
        cv::rectangle(m, {x0, top}, {x1 - 1, top + height}, cv::Scalar(level, level, level), cv::FILLED);
        // The 50% step has level 255 - 127 = 128, which is not above 128, so it is the first with
        // a light label.
        const cv::Scalar label = level > 128 ? kInk : cv::Scalar(230, 230, 230);
        text(m, std::to_string(i * 10) + "%", x0 + 12, top + height - 16, 0.7, 2, label);
    }
    cv::rectangle(m, {left, top}, {left + width - 1, top + height}, kInk, 2);
    // A continuous ramp below the steps.
    const int rampTop = top + height + inch(0.1), rampHeight = inch(0.25);
    for (int x = 0; x < width; ++x) {
        // Runs the other way from the steps, black at the left. Dividing by width - 1 lets the
        // last column reach exactly 255.
        const int level = 255 * x / (width - 1);
        cv::line(m, {left + x, rampTop}, {left + x, rampTop + rampHeight}, cv::Scalar(level, level, level));
    }
    cv::rectangle(m, {left, rampTop}, {left + width - 1, rampTop + rampHeight}, kInk, 1);
}

void colourPatches(cv::Mat& m, int top) {
    // BGR values: primaries, secondaries, then a row of everyday colours.
    static const cv::Scalar patches[2][6] = {
        {{40, 40, 220}, {40, 180, 40}, {200, 60, 30}, {220, 220, 40}, {200, 40, 200}, {40, 220, 240}},
        {{95, 125, 195}, {130, 160, 225}, {40, 140, 240}, {150, 60, 110}, {80, 150, 90}, {170, 120, 60}},
    };
    static const char* names[2][6] = {{"Red", "Green", "Blue", "Cyan", "Magenta", "Yellow"},
                                      {"Skin", "Light skin", "Orange", "Purple", "Foliage", "Sky"}};
    const int left = inch(0.5), width = inch(7.5), size = inch(0.9), gap = inch(0.35);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 6; ++i) {
            // A column is 250 pixels wide and loses 8 on both sides: patch 0 covers x 108 to 342
            // and patch 1 starts at 358.
            const int x0 = left + width * i / 6 + 8, x1 = left + width * (i + 1) / 6 - 8;
            const int y0 = top + row * (size + gap);
            cv::rectangle(m, {x0, y0}, {x1, y0 + size}, patches[row][i], cv::FILLED);
            text(m, names[row][i], x0, y0 + size + inch(0.17), 0.75, 2);
        }
    }
}

void textLines(cv::Mat& m, int top) {
    static const char* lines[] = {
        "The quick brown fox jumps over the lazy dog.",
        "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 0123456789",
        "Sphinx of black quartz, judge my vow!  #$%&()*+,-./:;<=>?@",
        "Scanned text should stay sharp at every resolution.",
    };
    const double scales[] = {1.3, 1.0, 0.8, 0.6};
    int y = top;
    for (int i = 0; i < 4; ++i) {
        // Moved before drawing, since y is a baseline: the first line lands at top + 52 + 18 = top
        // + 70.
        y += static_cast<int>(40 * scales[i]) + 18;
        text(m, lines[i], inch(0.5), y, scales[i], i < 2 ? 2 : 1);
    }
}

void lineWedge(cv::Mat& m, int top) {
    // Groups of vertical lines, closer and closer together.
    int x = inch(0.5);
    const int height = inch(0.5);
    // Six groups, from 12 pixels down to 2. In the last one, one-pixel lines alternate with
    // one-pixel gaps.
    for (int spacing = 12; spacing >= 2; spacing -= 2) {
        for (int k = 0; k < 8; ++k) {
            cv::line(m, {x, top}, {x, top + height}, kInk, 1);
            x += spacing;
        }
        x += inch(0.2);
    }
    // A fan of thin diagonal lines.
    const cv::Point centre(inch(7.9), top + height);
    for (int a = 0; a <= 90; a += 6) {
        const double r = inch(2.6), t = a * CV_PI / 180.0;
        // Angle 0 points left and 90 points up. The tip of the upright line is 520 * 0.45 = 234
        // pixels above the centre, so 134 above top: the space over the right end of the wedge has
        // to stay free.
        cv::line(m, centre, {centre.x - static_cast<int>(r * std::cos(t)), centre.y - static_cast<int>(r * std::sin(t) * 0.45)},
                 kInk, 1, cv::LINE_AA);
    }
}

void landscape(cv::Mat& m, cv::Rect area) {
    // A view on the chart's own pixels, not a copy, so writing its rows paints the chart. The area
    // must lie inside the image.
    cv::Mat roi = m(area);
    const double w = area.width, h = area.height;
    const double sunX = 0.7 * w, sunY = 0.38 * h, sunR = 0.07 * w;
    for (int y = 0; y < area.height; ++y) {
        auto* row = roi.ptr<cv::Vec3b>(y);
        const double v = y / h;
        for (int x = 0; x < area.width; ++x) {
            const double u = x / w;
            double r, g, b;
            // Hills: two sine ridges.
            const double far = 0.55 + 0.05 * std::sin(u * 7.0 + 1.0) + 0.03 * std::sin(u * 19.0);
            const double near = 0.68 + 0.06 * std::sin(u * 4.0 + 2.5) + 0.02 * std::sin(u * 23.0);
            // v grows downwards and the near ridge can dip to 0.76, past this waterline; testing v
            // < horizon as well keeps the hills out of the water.
            const double horizon = 0.74;
            if (v < far && v < horizon) {
                // Sky: deep blue at the top to warm orange at the horizon.
                const double t = std::pow(v / far, 1.4);
                r = 40 + 215 * t;
                g = 80 + 110 * t;
                b = 170 - 80 * t;
                const double d = std::hypot(x - sunX, y - sunY);
                if (d < sunR) {
                    r = 255; g = 235; b = 170;
                } else {
                    // The glow is 1 at the sun's rim and falls to about 0.37 after another 0.12 *
                    // w, 180 pixels on this chart.
                    const double glow = std::exp(-(d - sunR) / (0.12 * w));
                    r += (255 - r) * glow * 0.8;
                    g += (220 - g) * glow * 0.6;
                    b += (150 - b) * glow * 0.3;
                }
            } else if (v < near && v < horizon) {
                const double t = (v - far) / (near - far + 1e-9);
                r = 90 - 30 * t; g = 95 - 20 * t; b = 120 - 40 * t;  // distant hills, bluish
            } else if (v < horizon) {
                const double t = (v - near) / (horizon - near + 1e-9);
                r = 50 - 20 * t; g = 110 - 40 * t; b = 45 - 15 * t;  // near hills, green
            } else {
                // Water reflecting the sky, with ripples.
                const double t = (v - horizon) / (1.0 - horizon);
                const double ripple = 0.5 + 0.5 * std::sin(y * 0.9 + 6.0 * std::sin(u * 11.0));
                r = 200 - 150 * t + 20 * ripple;
                g = 150 - 80 * t + 15 * ripple;
                b = 110 + 40 * t + 10 * ripple;
                // The sun's reflection narrows from 1.2 sun radii either side at the horizon to
                // 0.2 at the bottom, and the ripple test breaks it into bands.
                if (std::abs(x - sunX) < sunR * (1.2 - t) && ripple > 0.6) { r = 255; g = 225; b = 160; }
            }
            // The image is BGR, so blue goes first; saturate_cast rounds and clamps to 0 to 255.
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(b), cv::saturate_cast<uchar>(g), cv::saturate_cast<uchar>(r));
        }
    }
    cv::rectangle(m, area, kInk, 2);
}

}  // namespace

cv::Mat drawTestChart() {
    const int width = inch(8.5), height = inch(11.75);
    cv::Mat m(height, width, CV_8UC3, cv::Scalar(250, 250, 250));

    // Frame and an orientation mark in the top-left corner.
    cv::rectangle(m, {inch(0.2), inch(0.2)}, {width - inch(0.2), height - inch(0.2)}, kInk, 3);
    const cv::Point mark[] = {{inch(0.3), inch(0.3)}, {inch(0.8), inch(0.3)}, {inch(0.3), inch(0.8)}};
    cv::fillConvexPoly(m, mark, 3, kInk, cv::LINE_AA);

    text(m, "QUILLORY SCANNER TEST CHART", inch(1.1), inch(0.75), 2.0, 4);
    text(m, "Simulated flatbed - 8.5 x 11.75 in - top of the bed", inch(1.1), inch(1.05), 0.8, 2);

    int y = inch(1.4);
    text(m, "Grey steps", inch(0.5), y - 10, 0.8, 2);
    greySteps(m, y);
    // greySteps fills 140 + 20 + 50 = 210 pixels; the other 60 of this step hold the next heading.
    y += inch(1.35);
    text(m, "Colour patches", inch(0.5), y - 10, 0.8, 2);
    colourPatches(m, y);
    y += inch(2.8);
    textLines(m, y);
    y += inch(1.5);
    lineWedge(m, y);
    y += inch(0.8);
    // The picture takes what is left: y is 1570 here, so its height is 2350 - 120 - 1570 = 660. A
    // larger step above shrinks it by the same amount.
    landscape(m, cv::Rect(inch(0.5), y, inch(7.5), height - inch(0.6) - y));
    text(m, "bottom of the bed", inch(6.3), height - inch(0.3), 0.6, 1);
    return m;
}

}  // namespace simscanner
