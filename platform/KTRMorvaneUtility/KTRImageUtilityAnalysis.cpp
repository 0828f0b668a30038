// Scanned pages: photos on the bed, documents against photos, straightening and turning upright.
//
// Every decision is taken on a small 8-bit copy of the image; only the final rotation touches the
// buffer at its own depth. A measure that is not clear leaves the image alone.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "KTRImageBuffer.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxSkewDegrees = 15.0;
constexpr double kMinSkewDegrees = 0.1;

bool usable(const KTRImageBuffer* buffer) { return buffer && !buffer->pixels.empty(); }

// ---- Working copies ----

struct PageTones {
    int paper = 0;            // the grey level of the page
    int inkBelow = 0;         // grey levels under this are ink
};
PageTones pageTones(const cv::Mat& grey);

// A copy reduced by a whole factor, so that its resolution is about dpi (never enlarged) and its
// longer side at most maxSide: `native` keeps the buffer's depth and channels, `colour` is 8-bit
// with the buffer's channels, `grey` 8-bit grey with its tones.
struct Reduced {
    cv::Mat native;
    cv::Mat colour;
    cv::Mat grey;
    PageTones tones;
    int factor = 1;
    double dpi = 0;
};

// The mean of each k x k block (rounded), bands of output rows side by side. The buffer is read
// once, row after row, which is what this costs. A column's sum of k rows stays within 32 bits
// (k is at most 65535).
template <typename T>
void averageBlocks(const cv::Mat& src, cv::Mat& dst, int k) {
    const int channels = src.channels();
    dst.create(src.rows / k, src.cols / k, src.type());
    const int width = dst.cols;
    const int samples = width * k * channels;
    const uint64_t area = uint64_t(k) * uint64_t(k);
    cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& rows) {
        std::vector<uint32_t> sums(static_cast<size_t>(samples));
        for (int y = rows.start; y < rows.end; ++y) {
            std::fill(sums.begin(), sums.end(), 0u);
            for (int j = 0; j < k; ++j) {
                const T* row = src.ptr<T>(y * k + j);
                for (int i = 0; i < samples; ++i) sums[size_t(i)] += row[i];
            }
            T* out = dst.ptr<T>(y);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    uint64_t sum = 0;
                    for (int i = 0; i < k; ++i) sum += sums[size_t((x * k + i) * channels + c)];
                    out[x * channels + c] = T((sum + area / 2) / area);
                }
        }
    });
}

Reduced reduce(const KTRImageBuffer& buffer, double dpi, int maxSide) {
    Reduced r;
    const cv::Mat& src = buffer.pixels;
    const double resolution = buffer.resolution ? double(buffer.resolution) : 72.0;
    int factor = std::max(1, int(std::floor(resolution / dpi)));
    const int longer = std::max(src.cols, src.rows);
    factor = std::max(factor, (longer + maxSide - 1) / maxSide);
    factor = std::min(factor, std::max(1, std::min(src.cols, src.rows)));
    r.factor = factor;
    r.dpi = resolution / factor;
    if (factor == 1) r.native = src;
    else if (src.depth() == CV_16U) averageBlocks<uint16_t>(src, r.native, factor);
    else averageBlocks<uint8_t>(src, r.native, factor);
    if (r.native.depth() == CV_16U) r.native.convertTo(r.colour, CV_8U, 1.0 / 257.0);
    else r.colour = r.native;
    if (r.colour.channels() == 3) cv::cvtColor(r.colour, r.grey, cv::COLOR_BGR2GRAY);
    else r.grey = r.colour;
    r.tones = pageTones(r.grey);
    return r;
}

// The median of each channel over a band along the image's four edges (a few pixels deep).
cv::Scalar edgeColour(const cv::Mat& image) {
    const int depth = std::max(1, std::min(image.cols, image.rows) / 250);
    const int channels = image.channels();
    std::array<std::vector<int>, 3> samples;
    for (auto& v : samples) v.reserve(size_t(2 * depth * (image.cols + image.rows)));
    auto take = [&](int x, int y) {
        for (int c = 0; c < channels; ++c)
            samples[c].push_back(image.depth() == CV_16U ? int(image.ptr<uint16_t>(y)[x * channels + c])
                                                         : int(image.ptr<uint8_t>(y)[x * channels + c]));
    };
    for (int d = 0; d < depth; ++d) {
        for (int x = 0; x < image.cols; ++x) {
            take(x, d);
            take(x, image.rows - 1 - d);
        }
        for (int y = 0; y < image.rows; ++y) {
            take(d, y);
            take(image.cols - 1 - d, y);
        }
    }
    cv::Scalar colour;
    for (int c = 0; c < channels; ++c) {
        auto& v = samples[c];
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        colour[c] = v[v.size() / 2];
    }
    return colour;
}

// Largest per-channel distance of each pixel from colour (8-bit images).
cv::Mat distanceFrom(const cv::Mat& colour8, const cv::Scalar& colour) {
    cv::Mat diff;
    cv::absdiff(colour8, colour, diff);
    if (diff.channels() == 1) return diff;
    std::vector<cv::Mat> planes;
    cv::split(diff, planes);
    cv::Mat most = cv::max(planes[0], planes[1]);
    return cv::max(most, planes[2]);
}

// An odd side, so that the kernel is centred and closing or opening does not shift shapes.
cv::Mat squareKernel(double inches, double dpi) {
    const int side = 2 * int(std::lround(inches * dpi / 2)) + 1;
    return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
}

// Fills the holes of each shape of a 0/255 mask.
cv::Mat filled(const cv::Mat& mask) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat out = cv::Mat::zeros(mask.size(), CV_8U);
    cv::drawContours(out, contours, -1, cv::Scalar(255), cv::FILLED);
    return out;
}

// ---- Objects on the bed ----

// What is not the bed: pixels clearly away from the edge colour, closed over small gaps and with
// holes filled (a photo's light areas stay part of it).
cv::Mat foreground(const Reduced& r) {
    const cv::Scalar bed = edgeColour(r.colour);
    cv::Mat distance = distanceFrom(r.colour, bed);
    cv::medianBlur(distance, distance, 3);
    // The threshold rides above the bed's own noise, measured along the edges.
    const cv::Scalar edgeNoise = edgeColour(distance);
    const double threshold = std::clamp(edgeNoise[0] * 3.0 + 12.0, 18.0, 60.0);
    cv::Mat mask = distance > threshold;
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, squareKernel(0.08, r.dpi));
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, squareKernel(0.03, r.dpi));
    return filled(mask);
}

// ---- Page tones ----

PageTones pageTones(const cv::Mat& grey) {
    // Bands of rows counted side by side; four counters a level within a band, so that
    // neighbouring pixels of one level do not wait on each other.
    const int bands = std::max(1, std::min(grey.rows, 16));
    std::vector<std::array<uint32_t, 256>> bandCounts(static_cast<size_t>(bands));
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
            std::array<std::array<uint32_t, 256>, 4> counts{};
            for (int y = grey.rows * b / bands; y < grey.rows * (b + 1) / bands; ++y) {
                const uint8_t* row = grey.ptr<uint8_t>(y);
                int x = 0;
                for (; x + 4 <= grey.cols; x += 4) {
                    ++counts[0][row[x]];
                    ++counts[1][row[x + 1]];
                    ++counts[2][row[x + 2]];
                    ++counts[3][row[x + 3]];
                }
                for (; x < grey.cols; ++x) ++counts[0][row[x]];
            }
            for (size_t v = 0; v < 256; ++v)
                bandCounts[size_t(b)][v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
        }
    });
    std::array<double, 256> hist{};
    for (const auto& counts : bandCounts)
        for (size_t v = 0; v < 256; ++v) hist[v] += counts[v];
    PageTones tones;
    double best = -1;
    for (int v = 100; v < 256; ++v) {
        double around = 0;
        for (int d = -2; d <= 2; ++d) around += hist[size_t(std::clamp(v + d, 0, 255))];
        if (around > best) {
            best = around;
            tones.paper = v;
        }
    }
    // The darkest percent of the image is the ink's own tone.
    const double total = double(grey.total());
    double seen = 0;
    int dark = 0;
    for (int v = 0; v < 256; ++v) {
        seen += hist[size_t(v)];
        if (seen >= total * 0.01) {
            dark = v;
            break;
        }
    }
    tones.inkBelow = tones.paper - std::max(48, (tones.paper - dark) / 2);
    return tones;
}

// Pixels of the page's own tone: near the paper's grey level and nearly colourless.
cv::Mat paperMask(const Reduced& r) {
    cv::Mat mask(r.grey.size(), CV_8U);
    const int low = r.tones.paper - 24, high = r.tones.paper + 24;
    const bool colour = r.colour.channels() == 3;
    cv::parallel_for_(cv::Range(0, mask.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uint8_t* grey = r.grey.ptr<uint8_t>(y);
            const uint8_t* bgr = r.colour.ptr<uint8_t>(y);
            uint8_t* out = mask.ptr<uint8_t>(y);
            for (int x = 0; x < mask.cols; ++x) {
                bool page = grey[x] >= low && grey[x] <= high;
                if (page && colour) {
                    const uint8_t* p = bgr + 3 * x;
                    page = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 40;
                }
                out[x] = page ? 255 : 0;
            }
        }
    });
    return mask;
}

bool looksLikeDocument(const Reduced& r) {
    if (r.tones.paper < 150) return false;
    const cv::Mat paper = paperMask(r);
    const double total = double(r.grey.total());
    if (cv::countNonZero(paper) < total * 0.5) return false;
    // Text strokes and lines are thin: what survives an erosion of a tenth of an inch is solid
    // tone, the stuff of photos.
    cv::Mat solid = ~paper;
    cv::erode(solid, solid, squareKernel(0.1, r.dpi));
    return cv::countNonZero(solid) <= total * 0.02;
}

// ---- Skew ----

// Ink pixels of a page as coordinates (at most about `most`, evenly taken).
struct InkPoints {
    std::vector<float> x, y;
    // Every k-th point.
    InkPoints every(size_t k) const {
        InkPoints some;
        for (size_t i = 0; i < x.size(); i += k) {
            some.x.push_back(x[i]);
            some.y.push_back(y[i]);
        }
        return some;
    }
};

InkPoints inkPoints(const cv::Mat& grey, int inkBelow, int most) {
    // Bands of rows are gathered side by side, then joined in order, thinned to `most`.
    const int bands = std::max(1, std::min(grey.rows, 32));
    std::vector<InkPoints> parts(static_cast<size_t>(bands));
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
            InkPoints& part = parts[size_t(b)];
            for (int y = grey.rows * b / bands; y < grey.rows * (b + 1) / bands; ++y) {
                const uint8_t* row = grey.ptr<uint8_t>(y);
                for (int x = 0; x < grey.cols; ++x) {
                    if (row[x] < inkBelow) {
                        part.x.push_back(float(x));
                        part.y.push_back(float(y));
                    }
                }
            }
        }
    });
    size_t count = 0;
    for (const InkPoints& part : parts) count += part.x.size();
    const size_t step = std::max<size_t>(1, count / size_t(most));
    InkPoints points;
    points.x.reserve(count / step + 1);
    points.y.reserve(count / step + 1);
    size_t n = 0;
    for (const InkPoints& part : parts)
        for (size_t i = 0; i < part.x.size(); ++i, ++n)
            if (n % step == 0) {
                points.x.push_back(part.x[i]);
                points.y.push_back(part.y[i]);
            }
    return points;
}

// How sharply the ink falls into rows when lines run at each angle (degrees; positive: a line
// falling to the right): the sum of the squared row counts. Angles are measured side by side.
std::vector<double> rowSharpness(const InkPoints& points, const std::vector<double>& angles, double extent) {
    std::vector<double> scores(angles.size());
    cv::parallel_for_(cv::Range(0, int(angles.size())), [&](const cv::Range& range) {
        std::vector<int> rows(size_t(2 * extent + 2));
        for (int k = range.start; k < range.end; ++k) {
            const double a = angles[size_t(k)] * kPi / 180.0;
            const float c = float(std::cos(a)), s = float(std::sin(a));
            const float offset = float(extent);
            std::fill(rows.begin(), rows.end(), 0);
            const size_t n = points.x.size();
            for (size_t i = 0; i < n; ++i) ++rows[size_t(int(points.y[i] * c - points.x[i] * s + offset))];
            double sum = 0;
            for (int v : rows) sum += double(v) * double(v);
            scores[size_t(k)] = sum;
        }
    });
    return scores;
}

std::vector<double> anglesAround(double centre, double reach, double step) {
    std::vector<double> angles;
    const int n = int(std::lround(reach / step));
    for (int i = -n; i <= n; ++i) angles.push_back(centre + i * step);
    return angles;
}

// The angle of the text lines, when the rows show it clearly.
std::optional<double> textSkew(const Reduced& r) {
    const InkPoints points = inkPoints(r.grey, r.tones.inkBelow, 120000);
    if (points.x.size() < 200) return std::nullopt;
    const double extent = double(r.grey.cols + r.grey.rows);
    // Coarse, over the whole range, on a quarter of the ink.
    const double range = kMaxSkewDegrees + 0.5;
    const std::vector<double> coarseAngles = anglesAround(0, range, 0.5);
    std::vector<double> coarse = rowSharpness(points.every(4), coarseAngles, extent);
    const size_t top = size_t(std::max_element(coarse.begin(), coarse.end()) - coarse.begin());
    const double peak = coarse[top];
    double best = coarseAngles[top];
    std::nth_element(coarse.begin(), coarse.begin() + long(coarse.size() / 2), coarse.end());
    const double typical = coarse[coarse.size() / 2];
    // Lines of text make one angle stand out; ink without lines (drawings, noise) does not.
    if (typical <= 0 || peak < typical * 1.25) return std::nullopt;
    // Still rising at the end of the range: the lines lie beyond it.
    if (top == 0 || top + 1 == coarseAngles.size()) return std::nullopt;
    // Then finer, on all of it.
    for (double step : {0.1, 0.02}) {
        const std::vector<double> angles = anglesAround(best, step == 0.1 ? 0.6 : 0.1, step);
        const std::vector<double> scores = rowSharpness(points, angles, extent);
        const size_t i = size_t(std::max_element(scores.begin(), scores.end()) - scores.begin());
        best = angles[i];
        if (step == 0.02 && i > 0 && i + 1 < scores.size()) {
            // A parabola through the best step and its neighbours.
            const double curve = scores[i - 1] - 2 * scores[i] + scores[i + 1];
            if (curve < 0) best += step * 0.5 * (scores[i - 1] - scores[i + 1]) / curve;
        }
    }
    return best;
}

// The angle of the edges of the largest object on the bed, when it is a rectangle with the bed
// showing around it.
std::optional<double> photoSkew(const Reduced& r) {
    const cv::Mat mask = foreground(r);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    if (contours.empty()) return std::nullopt;
    const auto largest = std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    const double area = cv::contourArea(*largest);
    if (area < double(mask.total()) * 0.02) return std::nullopt;
    const cv::Rect bounds = cv::boundingRect(*largest);
    const int touching = (bounds.x <= 1) + (bounds.y <= 1) + (bounds.br().x >= mask.cols - 1) +
                         (bounds.br().y >= mask.rows - 1);
    if (touching >= 3) return std::nullopt;   // no edges to see: it fills the image
    const cv::RotatedRect box = cv::minAreaRect(*largest);
    if (area < box.size.area() * 0.9) return std::nullopt;   // not a rectangle
    cv::Point2f corners[4];
    box.points(corners);
    // Each side gives the same angle up to quarter turns; take the longer one.
    cv::Point2f a = corners[1] - corners[0], b = corners[2] - corners[1];
    const cv::Point2f side = (a.dot(a) >= b.dot(b)) ? a : b;
    double degrees = std::atan2(double(side.y), double(side.x)) * 180.0 / kPi;
    while (degrees > 45) degrees -= 90;
    while (degrees <= -45) degrees += 90;
    return degrees;
}

// Rotates by degrees (positive turns a line falling to the right level) onto a canvas that holds
// all of the image; the new corners are fill.
cv::Mat rotated(const cv::Mat& src, double degrees, const cv::Scalar& fill, int* code) {
    const double a = std::abs(degrees) * kPi / 180.0;
    const double w = src.cols * std::cos(a) + src.rows * std::sin(a);
    const double h = src.cols * std::sin(a) + src.rows * std::cos(a);
    const auto width = uint64_t(std::ceil(w - 1e-6)), height = uint64_t(std::ceil(h - 1e-6));
    if (!ktr::imageSizeAllowed(width, height)) {
        *code = 3;
        return cv::Mat();
    }
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(src.cols - 1) / 2.0f, float(src.rows - 1) / 2.0f),
                                        degrees, 1.0);
    m.at<double>(0, 2) += (double(width) - src.cols) / 2.0;
    m.at<double>(1, 2) += (double(height) - src.rows) / 2.0;
    cv::Mat out;
    cv::warpAffine(src, out, m, cv::Size(int(width), int(height)), cv::INTER_LINEAR, cv::BORDER_CONSTANT, fill);
    return out;
}

// ---- Upright ----

// +1 upright, -1 upside down, 0 undecided, for a 0/1 ink mask whose lines run across.
int textUpDown(const cv::Mat& ink) {
    cv::Mat rowSums;
    cv::reduce(ink, rowSums, 1, cv::REDUCE_SUM, CV_32S);
    const int threshold = std::max(1, ink.cols / 500);
    double above = 0, below = 0, total = 0;
    std::vector<int> starts, ends;
    int lines = 0;
    int y = 0;
    while (y < ink.rows) {
        if (rowSums.at<int>(y) < threshold) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < ink.rows && rowSums.at<int>(y) >= threshold) ++y;
        const int bottom = y - 1;
        if (bottom - top < 4) continue;
        ++lines;
        int most = 0;
        for (int i = top; i <= bottom; ++i) most = std::max(most, rowSums.at<int>(i));
        // The body of the line (its x-height): rows carrying a good share of the most ink.
        int coreTop = top, coreBottom = bottom;
        while (rowSums.at<int>(coreTop) < most * 0.35) ++coreTop;
        while (rowSums.at<int>(coreBottom) < most * 0.35) --coreBottom;
        for (int i = top; i <= bottom; ++i) {
            const double v = rowSums.at<int>(i);
            total += v;
            if (i < coreTop) above += v;
            if (i > coreBottom) below += v;
        }
        cv::Mat columns;
        cv::reduce(ink.rowRange(top, bottom + 1), columns, 0, cv::REDUCE_MAX);
        std::vector<cv::Point> on;
        cv::findNonZero(columns, on);
        if (!on.empty()) {
            starts.push_back(on.front().x);
            ends.push_back(on.back().x);
        }
    }
    // Running text has lines; a blot of dark has not.
    if (lines < 3 || total <= 0 || above + below < total * 0.03) return 0;
    int ascenders = 0;
    if (above > below * 1.3) ascenders = 1;
    else if (below > above * 1.3) ascenders = -1;
    if (ascenders == 0) return 0;
    // Line starts line up on the left in running text; ends are ragged or cut short.
    if (starts.size() >= 4) {
        auto spread = [](std::vector<int> v) {
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            const int median = v[v.size() / 2];
            for (int& e : v) e = std::abs(e - median);
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            return double(v[v.size() / 2]);
        };
        const double startSpread = spread(starts), endSpread = spread(ends);
        const int aligned = endSpread > startSpread * 1.5 + 2 ? 1 : (startSpread > endSpread * 1.5 + 2 ? -1 : 0);
        if (aligned == -ascenders) return 0;
    }
    return ascenders;
}

double peakiness(const cv::Mat& sums) {
    double s = 0, s2 = 0;
    for (int i = 0; i < int(sums.total()); ++i) {
        const double v = sums.at<int>(i);
        s += v;
        s2 += v * v;
    }
    return s > 0 ? s2 * double(sums.total()) / (s * s) : 0;
}

// Clockwise quarter turns that bring the text upright.
std::optional<int> textTurns(const Reduced& r) {
    cv::Mat ink;
    cv::compare(r.grey, cv::Scalar(r.tones.inkBelow), ink, cv::CMP_LT);
    const int inked = cv::countNonZero(ink);
    // Text is a little ink on much paper.
    if (inked < 200 || inked > int(ink.total() / 4)) return std::nullopt;
    ink /= 255;
    cv::Mat rows, columns;
    cv::reduce(ink, rows, 1, cv::REDUCE_SUM, CV_32S);
    cv::reduce(ink, columns, 0, cv::REDUCE_SUM, CV_32S);
    const double across = peakiness(rows), down = peakiness(columns);
    if (across >= down * 1.25) {
        const int upDown = textUpDown(ink);
        if (upDown == 0) return std::nullopt;
        return upDown > 0 ? 0 : 2;
    }
    if (down >= across * 1.25) {
        cv::Mat turned;
        cv::rotate(ink, turned, cv::ROTATE_90_CLOCKWISE);
        const int upDown = textUpDown(turned);
        if (upDown == 0) return std::nullopt;
        return upDown > 0 ? 1 : 3;
    }
    return std::nullopt;
}

// Clockwise quarter turns that put the sky of a scene on top.
std::optional<int> sceneTurns(const Reduced& r) {
    if (r.grey.cols < 8 || r.grey.rows < 8) return std::nullopt;
    cv::Mat grey, detail;
    r.grey.convertTo(grey, CV_32F);
    cv::Mat dx, dy;
    cv::Sobel(grey, dx, CV_32F, 1, 0);
    cv::Sobel(grey, dy, CV_32F, 0, 1);
    cv::magnitude(dx, dy, detail);
    cv::Mat blue;
    const bool colour = r.colour.channels() == 3;
    if (colour) {
        std::vector<cv::Mat> p;
        cv::split(r.colour, p);
        cv::Mat b, red;
        p[0].convertTo(b, CV_32F);
        p[2].convertTo(red, CV_32F);
        blue = b - red;
    }
    cv::Scalar greyMean, greyDev, blueMean, blueDev;
    cv::meanStdDev(grey, greyMean, greyDev);
    const double detailMean = cv::mean(detail)[0];
    if (colour) cv::meanStdDev(blue, blueMean, blueDev);
    if (greyDev[0] < 4 || detailMean < 0.5) return std::nullopt;   // nothing to see

    const int w = grey.cols, h = grey.rows;
    const cv::Rect top(0, 0, w, h / 2), bottom(0, h - h / 2, w, h / 2);
    const cv::Rect left(0, 0, w / 2, h), right(w - w / 2, 0, w / 2, h);
    // Each cue: how much more sky-like the first half is than the second, in units of the
    // image's own spread.
    struct Cues {
        double brighter, smoother, bluer;
        double sum() const { return brighter + smoother + bluer; }
    };
    auto cues = [&](const cv::Rect& sky, const cv::Rect& ground) {
        Cues c{};
        c.brighter = (cv::mean(grey(sky))[0] - cv::mean(grey(ground))[0]) / greyDev[0];
        c.smoother = (cv::mean(detail(ground))[0] - cv::mean(detail(sky))[0]) / detailMean;
        if (colour && blueDev[0] > 1)
            c.bluer = (cv::mean(blue(sky))[0] - cv::mean(blue(ground))[0]) / blueDev[0];
        return c;
    };
    const Cues vertical = cues(top, bottom), horizontal = cues(left, right);
    const double v = vertical.sum(), hz = horizontal.sum();
    const bool byRows = std::abs(v) >= std::abs(hz);
    const Cues& chosen = byRows ? vertical : horizontal;
    const double strength = std::abs(byRows ? v : hz), other = std::abs(byRows ? hz : v);
    if (strength < 0.8 || strength < other * 1.5) return std::nullopt;
    // Brightness and detail must tell the same story.
    const double sign = (byRows ? v : hz) > 0 ? 1 : -1;
    if (chosen.brighter * sign <= 0 || chosen.smoother * sign <= 0) return std::nullopt;
    if (byRows) return sign > 0 ? 0 : 2;
    return sign > 0 ? 1 : 3;   // sky on the left: a clockwise turn puts it on top
}

std::optional<int> uprightTurns(const KTRImageBuffer& buffer, int method) {
    if (method != 1 && method != 2) method = 0;
    const Reduced page = reduce(buffer, 150, 2400);
    const bool text = method == 1 || (method == 0 && looksLikeDocument(page));
    if (text) return textTurns(page);
    return sceneTurns(reduce(buffer, 50, 256));
}

int turnImage(KTRImageBuffer*& buffer, int turns) {
    if (turns == 0) return 0;
    static const cv::RotateFlags flags[] = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_COUNTERCLOCKWISE};
    cv::Mat out;
    cv::rotate(buffer->pixels, out, flags[turns - 1]);
    buffer->pixels = std::move(out);
    return turns;
}

void logError(const char* what, const char* detail) { writeLog(__FILE__, __LINE__, "%s: %s", what, detail); }

}  // namespace

bool KTRImageUtility::fillImageDataWithPlainColor(KTRImageBuffer* buffer, int value) {
    operationHookHears("fillImageDataWithPlainColor", std::to_string(value));
    if (!usable(buffer) || value < 0 || value > 255) return false;
    const double sample = buffer->pixels.depth() == CV_16U ? value * 257.0 : double(value);
    buffer->pixels.setTo(cv::Scalar::all(sample));
    if (value != 0 && value != 255) buffer->blackWhite = false;
    return true;
}

std::vector<std::string> KTRImageUtility::getPhotoRect(const KTRImageBuffer* buffer) {
    operationHookHears("getPhotoRect");
    std::vector<std::string> rects;
    if (!usable(buffer) || buffer->pixels.cols < 4 || buffer->pixels.rows < 4) return rects;
    try {
        const Reduced r = reduce(*buffer, 75, 1500);
        const cv::Mat mask = foreground(r);
        cv::Mat labels, stats, centroids;
        const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
        std::vector<cv::Rect> found;
        const double halfInch = 0.5 * r.dpi;
        for (int i = 1; i < count; ++i) {
            const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                               stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
            if (box.width >= halfInch && box.height >= halfInch) found.push_back(box);
        }
        // Rectangles that overlap are one photo.
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < found.size() && !merged; ++i)
                for (size_t j = i + 1; j < found.size() && !merged; ++j)
                    if ((found[i] & found[j]).area() > 0) {
                        found[i] |= found[j];
                        found.erase(found.begin() + long(j));
                        merged = true;
                    }
        }
        std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        const int f = r.factor, width = buffer->pixels.cols, height = buffer->pixels.rows;
        for (const cv::Rect& box : found) {
            // Back to the buffer's pixels, one reduced pixel wider on every side.
            const int x0 = std::max(0, (box.x - 1) * f), y0 = std::max(0, (box.y - 1) * f);
            const int x1 = std::min(width, (box.br().x + 1) * f), y1 = std::min(height, (box.br().y + 1) * f);
            char text[96];
            std::snprintf(text, sizeof text, "{{%d, %d}, {%d, %d}}", x0, y0, x1 - x0, y1 - y0);
            rects.emplace_back(text);
        }
    } catch (const std::exception& e) {
        logError("photos not found", e.what());
        rects.clear();
    }
    return rects;
}

int KTRImageUtility::autoDeskewImageData(KTRImageBuffer*& buffer) {
    if (const std::optional<int> answer = operationHookHears("autoDeskewImageData")) return *answer;
    if (!usable(buffer)) return 1;
    if (buffer->pixels.cols < 16 || buffer->pixels.rows < 16) return 0;
    try {
        const Reduced r = reduce(*buffer, 100, 2000);
        const std::optional<double> skew = looksLikeDocument(r) ? textSkew(r) : photoSkew(r);
        if (!skew || std::abs(*skew) < kMinSkewDegrees || std::abs(*skew) > kMaxSkewDegrees) return 0;
        const cv::Scalar fill = edgeColour(r.native);
        int code = 0;
        cv::Mat out = rotated(buffer->pixels, *skew, fill, &code);
        if (code != 0) return code;
        if (buffer->blackWhite) cv::threshold(out, out, 127, 255, cv::THRESH_BINARY);
        buffer->pixels = std::move(out);
        return 0;
    } catch (const std::bad_alloc&) {
        logError("deskew", "out of memory");
        return 2;
    } catch (const cv::Exception& e) {
        logError("deskew", e.what());
        return e.code == cv::Error::StsNoMem ? 2 : 4;
    } catch (const std::exception& e) {
        logError("deskew", e.what());
        return 4;
    }
}

bool KTRImageUtility::isImageDataDocumentType(const KTRImageBuffer* buffer) {
    operationHookHears("isImageDataDocumentType");
    if (!usable(buffer)) return false;
    try {
        return looksLikeDocument(reduce(*buffer, 100, 2000));
    } catch (const std::exception& e) {
        logError("document type", e.what());
        return false;
    }
}

int KTRImageUtility::applyAutoRotateToImageData(KTRImageBuffer*& buffer, int method) {
    operationHookHears("applyAutoRotateToImageData", "method " + std::to_string(method));
    if (!usable(buffer)) return -1;
    try {
        const std::optional<int> turns = uprightTurns(*buffer, method);
        if (!turns) return -1;
        return turnImage(buffer, *turns);
    } catch (const std::exception& e) {
        logError("auto rotate", e.what());
        return -1;
    }
}

int KTRImageUtility::applyAutoRotateExToImageData(KTRImageBuffer*& buffer, int method) {
    operationHookHears("applyAutoRotateExToImageData", "method " + std::to_string(method));
    if (!usable(buffer)) return -1;
    try {
        std::optional<int> turns;
        if (buffer->resolution > 300) {
            const Reduced copy = reduce(*buffer, 300, 1 << 30);
            KTRImageBuffer reducedCopy;
            reducedCopy.pixels = copy.native;
            reducedCopy.resolution = uint64_t(std::lround(copy.dpi));
            turns = uprightTurns(reducedCopy, method);
        } else {
            turns = uprightTurns(*buffer, method);
        }
        if (!turns) return -1;
        return turnImage(buffer, *turns);
    } catch (const std::exception& e) {
        logError("auto rotate", e.what());
        return -1;
    }
}
