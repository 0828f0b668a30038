// Draws the sprite sheets and window backgrounds of resources/ from scratch.
//
// Every sheet is addressed by its users with rectangles in AppKit image
// coordinates (origin bottom left, y up). Rows of looks, from the top of the
// image down:
//   WindowsFrameBtns (144 x 140, cells 36 x 35): enable y 105, alternate y 70,
//     disable y 35, hover y 0; columns minimise 0, maximise 36, restore 72,
//     close 108.
//   HelpSettingsBtns (72 x 140, same rows): settings menu 0, scan settings 36.
//   HeaderNaviBtns (150 x 288, one 72-point band per look): enable band 216,
//     alternate 144, disable 72, hover 0; cells Scan (2, +34, 46 x 24),
//     View (61, +35, 28 x 22), Edit/Save (109, +35, 32 x 23).
//   EditTab (98 x 150, one 98 x 50 tab per look): enable y 0, hover y 50,
//     alternate y 100; the tool column's tab, titled by the kit over the sprite.
//   AP_bg (48 x 129): the main window background, stretched by its middle
//     row and column (nine cells); a dark 56-point title and tab band over a
//     light body.
//   ScanOptionBg (48 x 48): the Save page's and the Scan workspace's
//     background, stretched by nine cells: a light body with a soft shade
//     under the window's top band.
//   backicoEx (81 x 32 looks): the Back button, a plate pointing left (the
//     button writes its title over it); looks stacked enable y 96,
//     alternate y 64, disable y 32, hover y 0.
//   ScanFilePathBtn (40 x 32 looks): the folder chooser's button, a folder
//     on a plate; looks stacked as backicoEx.
//   ScanModeBtns (117 x 472, cells 77 x 59 at x 20): the scan-mode tab's
//     looks, enable y 394, alternate y 275, disable y 156, hover y 37.
//   CabinetPathFolderIcon (68 x 136, cells 34 x 34): the scan-job panel's
//     buttons, hide x 0, show x 34; enable y 102, alternate y 68, disable
//     y 34, hover y 0.
//
// Usage: spritegen <resources folder>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtCore/QDir>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

enum class Look { Enable, Alternate, Disable, Hover };

// An AppKit rectangle of an image of height imageHeight, as a Qt rectangle.
QRectF cell(double x, double y, double w, double h, int imageHeight) {
    return QRectF(x, imageHeight - y - h, w, h);
}

const QColor kGlyph(214, 220, 227);
const QColor kGlyphStrong(255, 255, 255);
const QColor kAccent(47, 127, 216);
const QColor kClose(224, 68, 62);

QColor glyphColour(Look look) {
    switch (look) {
    case Look::Enable: return kGlyph;
    case Look::Disable: return QColor(214, 220, 227, 80);
    default: return kGlyphStrong;
    }
}

// The rounded plate behind a title-bar glyph.
void framePlate(QPainter& p, const QRectF& r, Look look, bool isClose) {
    QRectF plate = r.adjusted(5, 4.5, -5, -4.5);
    QColor c;
    if (look == Look::Hover) c = isClose ? kClose : QColor(255, 255, 255, 46);
    else if (look == Look::Alternate) c = isClose ? kClose.darker(135) : QColor(0, 0, 0, 90);
    else return;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(plate, 5, 5);
}

QPen glyphPen(Look look, double width = 1.8) {
    QPen pen(glyphColour(look), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void drawMinimise(QPainter& p, const QRectF& r, Look look) {
    QPointF c = r.center();
    p.setPen(glyphPen(look, 2.0));
    p.drawLine(QPointF(c.x() - 6, c.y() + 4), QPointF(c.x() + 6, c.y() + 4));
}

void drawMaximise(QPainter& p, const QRectF& r, Look look) {
    QPointF c = r.center();
    p.setPen(glyphPen(look));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(c.x() - 6, c.y() - 6, 12, 12));
}

void drawRestore(QPainter& p, const QRectF& r, Look look) {
    QPointF c = r.center();
    p.setPen(glyphPen(look));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(c.x() - 6, c.y() - 3, 9, 9));
    QPainterPath back;
    back.moveTo(c.x() - 3, c.y() - 3);
    back.lineTo(c.x() - 3, c.y() - 6);
    back.lineTo(c.x() + 6, c.y() - 6);
    back.lineTo(c.x() + 6, c.y() + 3);
    back.lineTo(c.x() + 3, c.y() + 3);
    p.drawPath(back);
}

void drawClose(QPainter& p, const QRectF& r, Look look) {
    QPointF c = r.center();
    p.setPen(glyphPen(look, 2.0));
    p.drawLine(QPointF(c.x() - 5.5, c.y() - 5.5), QPointF(c.x() + 5.5, c.y() + 5.5));
    p.drawLine(QPointF(c.x() + 5.5, c.y() - 5.5), QPointF(c.x() - 5.5, c.y() + 5.5));
}

void drawGear(QPainter& p, const QRectF& r, Look look) {
    QPointF c = r.center();
    QPainterPath gear;
    const int teeth = 8;
    const double outer = 8.0, inner = 6.2;
    for (int i = 0; i < teeth * 2; ++i) {
        double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        double rad = (i % 2 == 0) ? outer : inner;
        QPointF p0(c.x() + rad * std::cos(a0), c.y() + rad * std::sin(a0));
        QPointF p1(c.x() + rad * std::cos(a1), c.y() + rad * std::sin(a1));
        if (i == 0) gear.moveTo(p0); else gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    gear.addEllipse(c, 2.8, 2.8);
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(glyphColour(look));
    p.drawPath(gear);
}

void drawSliders(QPainter& p, const QRectF& r, Look look) {
    QPointF c = r.center();
    p.setPen(glyphPen(look, 1.6));
    const double ys[3] = {c.y() - 5, c.y(), c.y() + 5};
    const double knobs[3] = {c.x() + 3, c.x() - 3, c.x() + 1};
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(c.x() - 7, ys[i]), QPointF(c.x() + 7, ys[i]));
    p.setBrush(glyphColour(look));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(knobs[i], ys[i]), 1.9, 1.9);
}

using Glyph = std::function<void(QPainter&, const QRectF&, Look)>;

QImage titleBarSheet(const std::vector<std::pair<Glyph, bool>>& columns) {
    const int w = 36 * int(columns.size()), h = 140;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const std::pair<Look, double> rows[] = {
        {Look::Enable, 105}, {Look::Alternate, 70}, {Look::Disable, 35}, {Look::Hover, 0}};
    for (size_t col = 0; col < columns.size(); ++col) {
        for (auto [look, y] : rows) {
            QRectF r = cell(36.0 * col, y, 36, 35, h);
            framePlate(p, r, look, columns[col].second);
            columns[col].first(p, r, look);
        }
    }
    return img;
}

// The workspace tab glyphs (drawn into cells of varying size).
void drawScanner(QPainter& p, const QRectF& r, QColor c) {
    p.setPen(QPen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    QRectF body(r.left() + 9, r.center().y() - 3, r.width() - 18, 10);
    p.drawRoundedRect(body, 2, 2);
    p.drawLine(QPointF(body.left() + 2, body.top() - 3), QPointF(body.right() - 2, body.top() - 3));
    p.setPen(QPen(c, 1.2));
    p.drawLine(QPointF(body.left() + 4, body.center().y() + 1), QPointF(body.right() - 9, body.center().y() + 1));
    p.setBrush(c);
    p.drawEllipse(QPointF(body.right() - 4, body.center().y() + 1), 1.3, 1.3);
}

void drawEye(QPainter& p, const QRectF& r, QColor c) {
    QPointF m = r.center();
    QPainterPath eye;
    eye.moveTo(m.x() - 9, m.y());
    eye.quadTo(m.x(), m.y() - 8, m.x() + 9, m.y());
    eye.quadTo(m.x(), m.y() + 8, m.x() - 9, m.y());
    p.setPen(QPen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eye);
    p.setBrush(c);
    p.drawEllipse(m, 2.6, 2.6);
}

void drawPage(QPainter& p, const QRectF& r, QColor c) {
    QPointF m = r.center();
    QPainterPath page;
    page.moveTo(m.x() - 5.5, m.y() - 8);
    page.lineTo(m.x() + 2.5, m.y() - 8);
    page.lineTo(m.x() + 6, m.y() - 4.5);
    page.lineTo(m.x() + 6, m.y() + 8);
    page.lineTo(m.x() - 5.5, m.y() + 8);
    page.closeSubpath();
    p.setPen(QPen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(page);
    p.setPen(QPen(c, 1.2));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(m.x() - 3, m.y() - 1 + 3 * i), QPointF(m.x() + 3.5, m.y() - 1 + 3 * i));
}

QImage headerNaviSheet() {
    const int w = 150, h = 288;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    struct Cell { double x, dy, w, h; void (*glyph)(QPainter&, const QRectF&, QColor); };
    const Cell cells[] = {{2, 34, 46, 24, drawScanner}, {61, 35, 28, 22, drawEye}, {109, 35, 32, 23, drawPage}};
    const std::pair<Look, double> bands[] = {
        {Look::Enable, 216}, {Look::Alternate, 144}, {Look::Disable, 72}, {Look::Hover, 0}};
    for (const Cell& c : cells) {
        for (auto [look, band] : bands) {
            QRectF r = cell(c.x, band + c.dy, c.w, c.h, h);
            QColor plate, glyph = glyphColour(look);
            if (look == Look::Alternate) plate = kAccent;
            else if (look == Look::Hover) plate = QColor(255, 255, 255, 46);
            if (plate.isValid()) {
                p.setPen(Qt::NoPen);
                p.setBrush(plate);
                p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            } else {
                p.setPen(QPen(QColor(214, 220, 227, look == Look::Disable ? 50 : 110), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            }
            c.glyph(p, r, glyph);
        }
    }
    return img;
}

// The Edit tool column's tab: a plate with a slider glyph at its left, three looks.
QImage editTabSheet() {
    const int w = 98, h = 150;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const std::pair<Look, double> looks[] = {{Look::Enable, 0}, {Look::Hover, 50}, {Look::Alternate, 100}};
    for (auto [look, y] : looks) {
        const QRectF r = cell(0, y, w, 50, h);
        const QColor plate = look == Look::Alternate ? kAccent
                             : look == Look::Hover   ? QColor(96, 100, 106)
                                                     : QColor(74, 78, 84);
        QPainterPath tab;
        tab.setFillRule(Qt::WindingFill);
        const QRectF body = r.adjusted(1, 4, -1, 0);
        tab.addRoundedRect(body, 6, 6);
        tab.addRect(body.adjusted(0, 8, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(plate);
        p.drawPath(tab);
        drawSliders(p, QRectF(r.x() + 4, r.y() + 8, 36, 36), look == Look::Enable ? Look::Enable : Look::Hover);
    }
    return img;
}

QImage windowBackground() {
    const int w = 48, h = 129, header = 56;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, w, h), QColor(236, 239, 242));
    QLinearGradient g(0, 0, 0, header);
    g.setColorAt(0, QColor(52, 62, 75));
    g.setColorAt(1, QColor(38, 46, 57));
    p.fillRect(QRect(0, 0, w, header), g);
    p.fillRect(QRect(0, header, w, 1), QColor(47, 127, 216));
    p.fillRect(QRect(0, header + 1, w, 1), QColor(210, 215, 221));
    p.setPen(QColor(24, 30, 38));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, w - 1, h - 1));
    return img;
}

// The Save page's background: the window's light body, a little lighter, with a soft shade
// at its top edge.
QImage saveOptionBackground() {
    const int w = 48, h = 48;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, w, h), QColor(241, 244, 247));
    QLinearGradient shade(0, 0, 0, 8);
    shade.setColorAt(0, QColor(24, 30, 38, 38));
    shade.setColorAt(1, QColor(24, 30, 38, 0));
    p.fillRect(QRect(0, 0, w, 8), shade);
    return img;
}

// Four looks of one button stacked from the top: enable (AppKit y 96), alternate (64),
// disable (32), hover (0); each cell is w x 32.
using LookPainter = std::function<void(QPainter&, const QRectF&, Look)>;

QImage stackedLooks(int w, const LookPainter& paint) {
    const int h = 128;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const std::pair<Look, double> rows[] = {
        {Look::Enable, 96}, {Look::Alternate, 64}, {Look::Disable, 32}, {Look::Hover, 0}};
    for (auto [look, y] : rows) paint(p, cell(0, y, w, 32, h), look);
    return img;
}

// The plate of the page's buttons: the accent blue, lighter under the pointer, darker while
// pressed, a pale grey when disabled.
QColor plateColour(Look look) {
    switch (look) {
    case Look::Enable: return kAccent;
    case Look::Hover: return kAccent.lighter(115);
    case Look::Alternate: return kAccent.darker(125);
    case Look::Disable: return QColor(176, 186, 198);
    }
    return kAccent;
}

void drawBackButton(QPainter& p, const QRectF& r, Look look) {
    // A plate pointing left, like a tag; the title sits in its middle.
    const QRectF b = r.adjusted(1, 1, -1, -1);
    const double radius = 5, tip = 11;
    QPainterPath plate;
    plate.moveTo(b.left(), b.center().y());
    plate.lineTo(b.left() + tip, b.top());
    plate.lineTo(b.right() - radius, b.top());
    plate.quadTo(b.right(), b.top(), b.right(), b.top() + radius);
    plate.lineTo(b.right(), b.bottom() - radius);
    plate.quadTo(b.right(), b.bottom(), b.right() - radius, b.bottom());
    plate.lineTo(b.left() + tip, b.bottom());
    plate.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(plateColour(look));
    p.drawPath(plate);
}

void drawFolderButton(QPainter& p, const QRectF& r, Look look) {
    QColor plate = look == Look::Enable ? QColor(255, 255, 255)
                   : look == Look::Hover ? QColor(232, 241, 251)
                   : look == Look::Alternate ? QColor(206, 223, 243)
                                             : QColor(236, 238, 241);
    QColor edge = look == Look::Disable ? QColor(200, 205, 211) : QColor(160, 170, 182);
    p.setPen(QPen(edge, 1));
    p.setBrush(plate);
    p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    // A folder: a tab over a body.
    QColor folder = look == Look::Disable ? QColor(190, 198, 208) : kAccent;
    if (look == Look::Alternate) folder = kAccent.darker(120);
    const QPointF c = r.center();
    QPainterPath shape;
    shape.moveTo(c.x() - 10, c.y() - 6);
    shape.lineTo(c.x() - 3.5, c.y() - 6);
    shape.lineTo(c.x() - 1.5, c.y() - 4);
    shape.lineTo(c.x() + 10, c.y() - 4);
    shape.lineTo(c.x() + 10, c.y() + 7);
    shape.lineTo(c.x() - 10, c.y() + 7);
    shape.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(folder);
    p.drawPath(shape);
    p.setBrush(folder.lighter(125));
    p.drawRect(QRectF(c.x() - 10, c.y() - 1.5, 20, 8.5));
}

// A photograph: a frame with a mountain and a sun.
void drawPhoto(QPainter& p, const QRectF& r, QColor c) {
    QRectF frame(r.center().x() - 16, r.center().y() - 12, 32, 24);
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 3, 3);
    QPainterPath hill;
    hill.moveTo(frame.left() + 3, frame.bottom() - 3);
    hill.lineTo(frame.left() + 12, frame.top() + 10);
    hill.lineTo(frame.left() + 19, frame.bottom() - 8);
    hill.lineTo(frame.left() + 23, frame.bottom() - 12);
    hill.lineTo(frame.right() - 3, frame.bottom() - 3);
    hill.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(hill);
    p.drawEllipse(QPointF(frame.right() - 8, frame.top() + 7), 3, 3);
}

QImage scanModeSheet() {
    const int w = 117, h = 472;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const std::pair<Look, double> rows[] = {
        {Look::Enable, 394}, {Look::Alternate, 275}, {Look::Disable, 156}, {Look::Hover, 37}};
    for (auto [look, y] : rows) {
        QRectF r = cell(20, y, 77, 59, h).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor plate = look == Look::Alternate ? kAccent : QColor(255, 255, 255);
        QColor edge = look == Look::Alternate ? kAccent.darker(120) : QColor(190, 197, 205);
        QColor glyph = look == Look::Alternate ? QColor(255, 255, 255) : QColor(86, 96, 108);
        if (look == Look::Hover) edge = kAccent;
        if (look == Look::Disable) {
            plate.setAlpha(120);
            glyph.setAlpha(90);
            edge.setAlpha(120);
        }
        p.setPen(QPen(edge, 1));
        p.setBrush(plate);
        p.drawRoundedRect(r, 8, 8);
        drawPhoto(p, r, glyph);
    }
    return img;
}

// A folder with an arrow across its front: left (open the panel) or right (close it).
void drawFolderArrow(QPainter& p, const QRectF& r, QColor c, bool pointsLeft) {
    QPointF m = r.center();
    QPainterPath folder;
    folder.moveTo(m.x() - 10, m.y() + 8);
    folder.lineTo(m.x() - 10, m.y() - 8);
    folder.lineTo(m.x() - 3, m.y() - 8);
    folder.lineTo(m.x() - 1, m.y() - 5);
    folder.lineTo(m.x() + 10, m.y() - 5);
    folder.lineTo(m.x() + 10, m.y() + 8);
    folder.closeSubpath();
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(folder);
    const double dir = pointsLeft ? -1 : 1;
    QPen arrow(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    p.drawLine(QPointF(m.x() - 5 * dir, m.y() + 1.5), QPointF(m.x() + 5 * dir, m.y() + 1.5));
    QPainterPath head;
    head.moveTo(m.x() + 1 * dir, m.y() - 2.5);
    head.lineTo(m.x() + 5 * dir, m.y() + 1.5);
    head.lineTo(m.x() + 1 * dir, m.y() + 5.5);
    p.drawPath(head);
}

QImage cabinetFolderSheet() {
    const int w = 68, h = 136;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const std::pair<Look, double> rows[] = {
        {Look::Enable, 102}, {Look::Alternate, 68}, {Look::Disable, 34}, {Look::Hover, 0}};
    for (int column = 0; column < 2; ++column) {
        for (auto [look, y] : rows) {
            QRectF r = cell(34.0 * column, y, 34, 34, h);
            QColor glyph(86, 96, 108);
            if (look == Look::Alternate || look == Look::Hover) {
                p.setPen(Qt::NoPen);
                p.setBrush(look == Look::Alternate ? kAccent : QColor(47, 127, 216, 40));
                p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 6, 6);
                glyph = look == Look::Alternate ? QColor(255, 255, 255) : kAccent.darker(115);
            } else if (look == Look::Disable) {
                glyph.setAlpha(80);
            }
            drawFolderArrow(p, r, glyph, column == 1);
        }
    }
    return img;
}

bool save(const QImage& img, const QDir& dir, const char* name) {
    QString path = dir.filePath(QString::fromUtf8(name) + ".png");
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%d x %d)\n", qPrintable(path), img.width(), img.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: spritegen <resources folder>\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    ok &= save(titleBarSheet({{drawMinimise, false}, {drawMaximise, false}, {drawRestore, false}, {drawClose, true}}),
               dir, "WindowsFrameBtns");
    ok &= save(titleBarSheet({{drawGear, false}, {drawSliders, false}}), dir, "HelpSettingsBtns");
    ok &= save(headerNaviSheet(), dir, "HeaderNaviBtns");
    ok &= save(windowBackground(), dir, "AP_bg");
    ok &= save(editTabSheet(), dir, "EditTab");
    ok &= save(saveOptionBackground(), dir, "ScanOptionBg");
    ok &= save(stackedLooks(81, drawBackButton), dir, "backicoEx");
    ok &= save(stackedLooks(40, drawFolderButton), dir, "ScanFilePathBtn");
    ok &= save(scanModeSheet(), dir, "ScanModeBtns");
    ok &= save(cabinetFolderSheet(), dir, "CabinetPathFolderIcon");
    return ok ? 0 : 1;
}
