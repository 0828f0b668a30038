/*
 * Draws synthetic scans with Qt, turns them into OpenCV matrices and passes them to and from the
 * image utility's buffers. The page, scene and bed functions follow one path: make sure a GUI
 * application exists, paint on a QImage inside a scope that ends the painter, convert with toMat,
 * then add noise from a seeded generator so that a rerun draws the same noise. QImage holds RGB
 * and the matrices hold BGR, so a crossing between the two swaps channels. toBuffer and bufferOf
 * hand samples to the shared image utility; pixelsOf and grey8Of bring them back as matrices for
 * comparison.
 */
#include "ScanFixtures.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <opencv2/imgproc.hpp>

#include "KTRMorvaneUtility/KTRImageUtility.h"

namespace scanfix {
namespace {

// Text drawing needs the font database of a GUI application.
void ensureGuiApplication() {
    if (QGuiApplication::instance()) return;
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static rather than locals that would die on return.
    static int argc = 1;
    static char name[] = "scan-fixtures";
    static char* argv[] = {name, nullptr};
    // The platform plugin is chosen while the application is constructed, so this has to come
    // first. A platform already set in the environment wins; otherwise no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Created once and never deleted, so fonts stay usable by later fixtures until the process
    // ends.
    static auto* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Fills an image with a BGR colour and records its resolution. Qt turns point sizes into pixels
// through dots per metre: 300 dpi gives 300 / 0.0254 = 11811, and an 18 point font then comes out
// about 75 pixels high.
QImage blankImage(int width, int height, int dpi, const cv::Scalar& bgr) {
    QImage image(width, height, QImage::Format_RGB888);
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(QColor(int(bgr[2]), int(bgr[1]), int(bgr[0])));
    return image;
}

cv::Mat toMat(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // This matrix only borrows the QImage's memory. QImage pads rows to 4 bytes, so the real row
    // length must be passed: a row 101 pixels wide has 303 bytes of samples but takes 304.
    // cvtColor then writes to memory of its own, which may outlive the image.
    cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

QImage toQImage(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    QImage view(rgb.data, rgb.cols, rgb.rows, int(rgb.step[0]), QImage::Format_RGB888);
    // The view points into rgb, which is freed on return, so the caller needs a deep copy.
    return view.copy();
}

// Adds Gaussian noise in place. The sum is made in signed 16-bit samples because noise is negative
// about half the time; converting back saturates, so for 8-bit images 250 + 9 becomes 255 instead
// of wrapping to 3.
void addNoise(cv::Mat& image, double sigma, unsigned seed) {
    cv::Mat noise(image.size(), CV_16SC(image.channels()));
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    cv::Mat wide;
    image.convertTo(wide, CV_16SC(image.channels()));
    wide += noise;
    wide.convertTo(image, image.type());
}

const char* const kHeading = "Field Survey of the Northern Orchards";
const char* const kParagraphs[] = {
    "This report gathers the findings of the spring survey, which walked every row of the northern "
    "orchards between the first week of April and the middle of May. Each tree was looked at for "
    "blossom, bark damage and the health of its leaves, and the results were written down by hand "
    "before being typed into the yearly ledger.",
    "Most of the older apple trees along the eastern fence did well this year. The blossom came "
    "early and was thick, the bees were busy for almost three weeks, and only a handful of trees "
    "showed the black spots that troubled the whole block two summers ago. The pear trees near the "
    "pond were slower, but none of them was lost.",
    "The young plum trees planted last autumn need the most care. About one in five has split bark "
    "on the side that faces the wind, and several have been chewed by hares during the long frost. "
    "We suggest wrapping the trunks before the next winter and putting up a light fence along the "
    "hedge where the tracks were found.",
    "The drainage ditch behind the cider shed filled with silt after the heavy rain in March, and "
    "the lowest rows stood in water for nearly a week. Digging the ditch out again should be the "
    "first job of the summer, followed by the pruning of the walnut trees that now shade the "
    "footpath to the village.",
};

}  // namespace

cv::Mat textPage(int dpi) {
    ensureGuiApplication();
    QImage page = blankImage(6 * dpi, 8 * dpi, dpi, kPaper);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(QColor(34, 30, 28));
        // Margins and text width scale with dpi, so the layout keeps its size in inches. At 200
        // dpi the block starts at pixel 140 and is 920 wide, ending at 1060.
        const double left = 0.7 * dpi, width = 4.6 * dpi;
        double y = 0.8 * dpi;
        QFont heading("DejaVu Sans");
        heading.setPointSizeF(18);
        heading.setBold(true);
        painter.setFont(heading);
        QRectF used;
        // Qt reports the rectangle the wrapped text really took in used. The next block is placed
        // from that height, not from the 2 inches offered, so y has to be advanced after each
        // drawText.
        painter.drawText(QRectF(left, y, width, 2 * dpi), Qt::TextWordWrap | Qt::AlignLeft, kHeading, &used);
        y += used.height() + 0.25 * dpi;
        QFont body("DejaVu Serif");
        body.setPointSizeF(10.5);
        painter.setFont(body);
        for (const char* paragraph : kParagraphs) {
            painter.drawText(QRectF(left, y, width, 4 * dpi), Qt::TextWordWrap | Qt::AlignLeft, paragraph, &used);
            y += used.height() + 0.15 * dpi;
        }
    }
    cv::Mat out = toMat(page);
    addNoise(out, 1.5, 7);
    return out;
}

cv::Mat photoScene(int width, int height, unsigned seed) {
    ensureGuiApplication();
    QImage scene(width, height, QImage::Format_RGB888);
    // One generator feeds both trees and grass in turn. An extra draw anywhere shifts the values
    // that follow it, so adding a tree would change the grass too.
    cv::RNG rng(seed);
    const double horizon = 0.55 * height;
    {
        QPainter p(&scene);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, horizon);
        sky.setColorAt(0, QColor(52, 98, 178));
        sky.setColorAt(1, QColor(168, 200, 232));
        p.fillRect(QRectF(0, 0, width, horizon), sky);
        // The sun, and a soft cloud.
        const double r = 0.06 * std::min(width, height);
        QRadialGradient sun(0.74 * width, 0.18 * height, 2.2 * r);
        sun.setColorAt(0, QColor(255, 252, 230));
        // The colour stays opaque out to 0.45 of a gradient radius of 2.2 r, which is about r,
        // then fades to alpha 0 at the rim. That gives a solid disc with a soft glow.
        sun.setColorAt(0.45, QColor(255, 244, 200));
        sun.setColorAt(1, QColor(255, 244, 200, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(sun);
        p.drawEllipse(QPointF(0.74 * width, 0.18 * height), 2.2 * r, 2.2 * r);
        p.setBrush(QColor(240, 244, 250, 150));
        p.drawEllipse(QPointF(0.3 * width, 0.22 * height), 0.12 * width, 0.035 * height);
        p.drawEllipse(QPointF(0.36 * width, 0.2 * height), 0.08 * width, 0.03 * height);
        // Ground: darker towards the viewer.
        QLinearGradient ground(0, horizon, 0, height);
        ground.setColorAt(0, QColor(104, 128, 62));
        ground.setColorAt(1, QColor(58, 78, 30));
        p.fillRect(QRectF(0, horizon, width, height - horizon), ground);
        // A path winding to the horizon.
        QPainterPath path;
        // The outline runs down the left edge and back up the right. It is 0.04 of the width
        // across at the horizon and 0.25 at the bottom, which gives the perspective. Trees and
        // grass are painted later and cover parts of it.
        path.moveTo(0.46 * width, horizon);
        path.cubicTo(0.4 * width, 0.7 * height, 0.6 * width, 0.8 * height, 0.35 * width, height);
        path.lineTo(0.6 * width, height);
        path.cubicTo(0.75 * width, 0.8 * height, 0.5 * width, 0.7 * height, 0.5 * width, horizon);
        path.closeSubpath();
        p.setBrush(QColor(138, 112, 80));
        p.drawPath(path);
        // Trees along the horizon.
        for (int i = 0; i < 9; ++i) {
            const double x = rng.uniform(0.0, 1.0) * width, s = rng.uniform(0.03, 0.07) * height;
            p.setBrush(QColor(rng.uniform(20, 50), rng.uniform(55, 85), rng.uniform(20, 40)));
            // The ellipse's centre lies 0.3 s above the horizon and its vertical radius is s, so a
            // tree reaches 1.3 s above the line and 0.7 s below it.
            p.drawEllipse(QPointF(x, horizon - 0.3 * s), 0.6 * s, s);
        }
        // Grass: short strokes, larger and denser near the bottom.
        const int strokes = width * height / 60;
        for (int i = 0; i < strokes; ++i) {
            // An exponent below 1 pushes the uniform draw towards 1, the bottom edge: 0.5 becomes
            // about 0.62, so half the strokes start in the lowest 38 % of the ground.
            const double y = horizon + std::pow(rng.uniform(0.0, 1.0), 0.7) * (height - horizon);
            const double depth = (y - horizon) / (height - horizon);
            // Length grows with depth: in a scene 1000 pixels high, from 2 pixels at the horizon
            // to 12 at the bottom edge.
            const double x = rng.uniform(0.0, 1.0) * width, len = (2 + 10 * depth) * height / 1000.0;
            QPen pen(QColor(rng.uniform(40, 140), rng.uniform(70, 160), rng.uniform(10, 60)));
            pen.setWidthF(std::max(1.0, 1.5 * height / 1000.0));
            p.setPen(pen);
            p.drawLine(QPointF(x, y), QPointF(x + rng.uniform(-0.4, 0.4) * len, y - len));
        }
    }
    cv::Mat out = toMat(scene);
    // The noise has a seed of its own, next to the scene's, and so does not depend on how many
    // values the drawing used.
    addNoise(out, 2.0, seed + 1);
    return out;
}

cv::Mat rotatedBy(const cv::Mat& image, double degrees, const cv::Scalar& fill) {
    // The canvas needed is the same for either direction, hence the absolute value. The size
    // formula holds for turns up to 90 degrees; past that the cosine is negative.
    const double a = std::abs(degrees) * CV_PI / 180.0;
    // For example, 1000 x 500 turned by 10 degrees needs 984.8 + 86.8, rounded up to 1072 across,
    // and 173.7 + 492.4, rounded up to 667 down.
    const int width = int(std::ceil(image.cols * std::cos(a) + image.rows * std::sin(a)));
    const int height = int(std::ceil(image.cols * std::sin(a) + image.rows * std::cos(a)));
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(image.cols / 2.0f, image.rows / 2.0f), degrees, 1.0);
    // The matrix turns about the centre of the old image; this moves that centre to the middle of
    // the larger canvas. In the example above the shift is 36 across and 83.5 down.
    m.at<double>(0, 2) += (width - image.cols) / 2.0;
    m.at<double>(1, 2) += (height - image.rows) / 2.0;
    cv::Mat out;
    cv::warpAffine(image, out, m, cv::Size(width, height), cv::INTER_CUBIC, cv::BORDER_CONSTANT, fill);
    return out;
}

cv::Mat turned(const cv::Mat& image, int quarterTurns) {
    cv::Mat out;
    // In C++ the remainder of a negative number is negative, so 4 is added and the remainder taken
    // again: -1 becomes 3 and 5 becomes 1.
    switch (((quarterTurns % 4) + 4) % 4) {
        case 1: cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE); break;
        case 2: cv::rotate(image, out, cv::ROTATE_180); break;
        case 3: cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        // A clone, so the result does not share pixels with the input even when nothing is turned.
        default: out = image.clone();
    }
    return out;
}

Bed bedWithPhotos(double widthInches, double heightInches, int dpi, const std::vector<Placed>& placed) {
    ensureGuiApplication();
    Bed bed;
    QImage image = blankImage(int(widthInches * dpi), int(heightInches * dpi), dpi, kBed);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // Each photo gets the next seed, so the scenes on one bed differ, and which scene a photo
        // shows depends on its place in the list.
        unsigned seed = 11;
        for (const Placed& photo : placed) {
            const int w = int(photo.width * dpi), h = int(photo.height * dpi);
            const QImage picture = toQImage(photoScene(w, h, seed++));
            const QPointF centre(photo.centreX * dpi, photo.centreY * dpi);
            // Qt applies these steps to the photo in reverse order: its middle is moved to the
            // origin, it is turned there, and then it is carried to its centre on the bed. In
            // another order it would swing about its corner.
            QTransform t;
            t.translate(centre.x(), centre.y());
            t.rotate(-photo.degrees);   // Qt turns clockwise on screen for positive angles
            t.translate(-w / 2.0, -h / 2.0);
            p.setTransform(t);
            p.drawImage(QPointF(0, 0), picture);
            // Found with the same transform that drew the photo. An unturned 4 x 3 inch photo
            // centred at (3, 2.5) at 100 dpi gives the rectangle (100, 100, 400, 300). It is not
            // clipped to the bed, so a photo hanging over the edge has a rectangle that does too.
            const QRectF bounds = t.mapRect(QRectF(0, 0, w, h));
            bed.photos.push_back(cv::Rect(int(std::floor(bounds.left())), int(std::floor(bounds.top())),
                                          int(std::ceil(bounds.width())), int(std::ceil(bounds.height()))));
        }
    }
    bed.image = toMat(image);
    // Applied after the photos are drawn, so it lies over bed and photos alike; the photos already
    // carry the noise from photoScene.
    addNoise(bed.image, 1.5, 3);
    return bed;
}

KTRImageBuffer* toBuffer(const cv::Mat& bgr8, const Tone& tone, int dpi) {
    cv::Mat samples;
    if (tone.channels == 3) cv::cvtColor(bgr8, samples, cv::COLOR_BGR2RGB);
    else cv::cvtColor(bgr8, samples, cv::COLOR_BGR2GRAY);
    if (tone.bits == 16) {
        cv::Mat wide;
        // 257 maps the 8-bit range onto the full 16-bit one: 255 becomes 65535, and 200 becomes
        // 51400, with 200 in both bytes.
        samples.convertTo(wide, CV_16U, 257.0);
        // Fine detail below the 8-bit step, as a 16-bit scanner gives.
        for (int y = 0; y < wide.rows; ++y) {
            uint16_t* row = wide.ptr<uint16_t>(y);
            // i counts samples, not pixels, so the colours of one pixel get different low bytes.
            // The high byte keeps the 8-bit value: 200 at i = 3, y = 2 becomes 51200 + ((111 + 22)
            // & 255) = 51333.
            for (int i = 0; i < wide.cols * tone.channels; ++i)
                row[i] = uint16_t(std::min(65535, (row[i] & 0xFF00) + ((i * 37 + y * 11) & 0xFF)));
        }
        samples = wide;
    }
    // The last argument is bits per pixel, not per sample: 24 or 48 for colour, 8 or 16 for grey.
    return KTRImageUtility::sharedImageUtility()
        .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            samples.data, int64_t(samples.step[0]), samples.cols, samples.rows, dpi, tone.channels == 3, false,
            tone.channels * tone.bits);
}

KTRImageBuffer* bufferOf(const cv::Mat& pixels, int dpi) {
    cv::Mat samples = pixels;
    if (pixels.channels() == 3) cv::cvtColor(pixels, samples, cv::COLOR_BGR2RGB);
    const int bits = pixels.depth() == CV_16U ? 16 : 8;
    return KTRImageUtility::sharedImageUtility()
        .createImageBufferFromScannedDataWithByteAndPixelAndLineAndResolutionAndRGBAndBottomUpAndScanBit(
            samples.data, int64_t(samples.step[0]), samples.cols, samples.rows, dpi, pixels.channels() == 3, false,
            pixels.channels() * bits);
}

cv::Mat pixelsOf(const KTRImageBuffer* buffer) {
    const KTRImagePixels p = KTRImageUtility::sharedImageUtility().getPixelsOfImageData(buffer);
    // A buffer that yields no pixels gives an empty matrix, which callers can test with empty().
    if (!p.data) return cv::Mat();
    const int type = p.bitsPerSample == 16 ? CV_16UC(p.channels) : CV_8UC(p.channels);
    // The matrix first only views the buffer's memory, with its row length; clone makes the copy
    // that stays valid once the buffer is deleted. The const_cast is there because Mat takes a
    // non-const pointer, and nothing is written through it.
    return cv::Mat(int(p.height), int(p.width), type, const_cast<uint8_t*>(p.data), size_t(p.bytesPerRow)).clone();
}

cv::Mat grey8Of(const KTRImageBuffer* buffer) {
    cv::Mat m = pixelsOf(buffer);
    // Returned early because cvtColor raises an error on an empty matrix.
    if (m.empty()) return m;
    // Undoes the factor 257 with rounding. The low byte added by toBuffer can shift the result by
    // one: 0 with a low byte of 255 is 255 / 257, which rounds to 1. Comparisons with the 8-bit
    // original should allow for that.
    if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
    if (m.channels() == 3) cv::cvtColor(m, m, cv::COLOR_BGR2GRAY);
    return m;
}

std::string save(const KTRImageBuffer* buffer, const std::string& name) {
    const char* build = std::getenv("QUILLORY_BUILD_DIR");
    // A non-empty environment variable wins over the folder compiled in; an empty one counts as
    // unset.
    const std::filesystem::path folder = std::filesystem::path(build && *build ? build : QUILLORY_BUILD_DIR_PATH) /
                                         "fixtures" / "scan";
    std::error_code error;
    // With an error code this does not throw, and a folder that already exists is no error. The
    // code is not looked at, as the save below decides what is returned.
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / (name + ".png")).string();
    return KTRImageUtility::sharedImageUtility().saveImageBufferToPath(buffer, path) ? path : "";
}

}  // namespace scanfix
