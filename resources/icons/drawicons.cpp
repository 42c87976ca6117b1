// Draws the program's icons into PNG files: the tool-bar and menu images
// (16 and 32 pixels), the program icon (16 to 256 pixels) and the strip of
// the graph constructor's tool bar (three 32 x 32 images on the grey
// RGB(192, 192, 192) that the tool bar turns into the button face).
//
//   drawicons OUTPUT_FOLDER
//
// Each image is drawn on a 16 x 16 grid scaled to its size, so the two
// sizes of a tool-bar image show the same picture. The PNG files are kept
// in the repository; run this again (target tv_draw_icons) after a change.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kOutline(64, 64, 64);
const QColor kPaper(255, 255, 255);
const QColor kBlue(38, 104, 196);
const QColor kDarkBlue(24, 64, 136);
const QColor kGreen(40, 160, 64);
const QColor kRed(208, 48, 40);
const QColor kYellow(240, 196, 72);
const QColor kDarkYellow(176, 128, 32);
const QColor kBrown(150, 100, 56);
const QColor kOrange(236, 132, 28);
const QColor kGrey(112, 120, 132);

QPen Pen(const QColor& c, double w = 1.0) {
    QPen p(c, w);
    p.setJoinStyle(Qt::RoundJoin);
    p.setCapStyle(Qt::RoundCap);
    return p;
}

void Page(QPainter& p, double x, double y, double w, double h, double fold) {
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x + w - fold, y);
    path.lineTo(x + w, y + fold);
    path.lineTo(x + w, y + h);
    path.lineTo(x, y + h);
    path.closeSubpath();
    p.setPen(Pen(kOutline));
    p.setBrush(kPaper);
    p.drawPath(path);
    QPainterPath corner;
    corner.moveTo(x + w - fold, y);
    corner.lineTo(x + w - fold, y + fold);
    corner.lineTo(x + w, y + fold);
    p.setBrush(QColor(220, 220, 220));
    p.drawPath(corner);
}

void TextLines(QPainter& p, double x0, double x1, double y0, int n) {
    p.setPen(Pen(QColor(150, 160, 176), 1.0));
    for (int i = 0; i < n; ++i) p.drawLine(QPointF(x0, y0 + 2 * i), QPointF(x1, y0 + 2 * i));
}

void DrawNew(QPainter& p) {
    Page(p, 3.5, 1.5, 9, 13, 3.5);
    TextLines(p, 5.5, 10.5, 7.5, 3);
}

void DrawOpen(QPainter& p) {
    p.setPen(Pen(kDarkYellow));
    p.setBrush(kDarkYellow.lighter(130));
    QPainterPath back;
    back.moveTo(1.5, 13.5);
    back.lineTo(1.5, 3.5);
    back.lineTo(5.5, 3.5);
    back.lineTo(6.5, 4.5);
    back.lineTo(12.5, 4.5);
    back.lineTo(12.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kYellow);
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(4.0, 7.5);
    front.lineTo(15.0, 7.5);
    front.lineTo(12.5, 13.5);
    front.closeSubpath();
    p.drawPath(front);
}

void DrawSave(QPainter& p) {
    p.setPen(Pen(kDarkBlue));
    p.setBrush(kBlue);
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(12.5, 1.5);
    body.lineTo(14.5, 3.5);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(Pen(kDarkBlue, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(QColor(200, 204, 212));
    p.drawRect(QRectF(4.5, 9.5, 7, 5));
    p.setPen(Pen(kDarkBlue, 1.2));
    p.drawLine(QPointF(9.5, 2.8), QPointF(9.5, 5.2));
}

void Arrow(QPainter& p, bool mirror) {
    p.save();
    if (mirror) {
        p.translate(16, 0);
        p.scale(-1, 1);
    }
    QPainterPath arc;
    arc.moveTo(4.0, 7.0);
    arc.cubicTo(8.0, 3.0, 15.0, 4.5, 13.0, 11.5);
    p.setPen(Pen(kBlue, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    QPainterPath head;
    head.moveTo(1.0, 4.0);
    head.lineTo(7.5, 4.0);
    head.lineTo(2.5, 10.0);
    head.closeSubpath();
    p.setPen(Pen(kBlue, 0.8));
    p.setBrush(kBlue);
    p.drawPath(head);
    p.restore();
}

void DrawUndo(QPainter& p) { Arrow(p, false); }
void DrawRedo(QPainter& p) { Arrow(p, true); }

void DrawCut(QPainter& p) {
    p.setPen(Pen(kGrey, 1.4));
    p.drawLine(QPointF(4.5, 1.5), QPointF(10.0, 10.5));
    p.drawLine(QPointF(11.5, 1.5), QPointF(6.0, 10.5));
    p.setPen(Pen(kRed, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 12.5), 2.3, 2.3);
    p.drawEllipse(QPointF(11.5, 12.5), 2.3, 2.3);
}

void DrawCopy(QPainter& p) {
    Page(p, 1.5, 1.5, 8, 10, 2.5);
    TextLines(p, 3.5, 7.5, 5.5, 2);
    Page(p, 6.5, 4.5, 8, 10, 2.5);
    TextLines(p, 8.5, 12.5, 8.5, 3);
}

void DrawPaste(QPainter& p) {
    p.setPen(Pen(kBrown.darker(130)));
    p.setBrush(kBrown);
    p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1.2, 1.2);
    p.setBrush(QColor(190, 190, 196));
    p.drawRoundedRect(QRectF(4.0, 1.0, 5, 3), 0.8, 0.8);
    Page(p, 6.5, 6.5, 8, 8, 2.5);
    TextLines(p, 8.5, 12.5, 10.5, 2);
}

void DrawDelete(QPainter& p) {
    p.setPen(Pen(kRed, 2.6));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

void DrawRun(QPainter& p) {
    QPainterPath tri;
    tri.moveTo(3.5, 1.5);
    tri.lineTo(14.0, 8.0);
    tri.lineTo(3.5, 14.5);
    tri.closeSubpath();
    p.setPen(Pen(kGreen.darker(140)));
    p.setBrush(kGreen);
    p.drawPath(tri);
}

void DrawPause(QPainter& p) {
    p.setPen(Pen(kDarkBlue));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(3.5, 2.5, 3.5, 11), 0.8, 0.8);
    p.drawRoundedRect(QRectF(9.0, 2.5, 3.5, 11), 0.8, 0.8);
}

void DrawStop(QPainter& p) {
    p.setPen(Pen(kRed.darker(140)));
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
}

void Magnifier(QPainter& p, double cx, double cy, double r) {
    p.setPen(Pen(kGrey.darker(120), 2.2));
    p.drawLine(QPointF(cx + r * 0.75, cy + r * 0.75), QPointF(cx + r * 1.9, cy + r * 1.9));
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(QColor(200, 228, 255));
    p.drawEllipse(QPointF(cx, cy), r, r);
}

void DrawFind(QPainter& p) { Magnifier(p, 6.5, 6.5, 4.5); }

void DrawReplace(QPainter& p) {
    p.setPen(Pen(kDarkBlue));
    p.setBrush(kBlue);
    p.drawRect(QRectF(1.5, 1.5, 6, 6));
    p.setPen(Pen(kOrange.darker(130)));
    p.setBrush(kOrange);
    p.drawRect(QRectF(8.5, 8.5, 6, 6));
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath bend;
    bend.moveTo(9.5, 2.5);
    bend.cubicTo(12.5, 2.5, 13.0, 3.5, 13.0, 6.0);
    p.drawPath(bend);
    QPainterPath head;
    head.moveTo(11.0, 5.0);
    head.lineTo(13.0, 7.2);
    head.lineTo(15.0, 5.0);
    p.drawPath(head);
}

void DrawSettings(QPainter& p) {
    QPainterPath gear;
    const double cx = 8, cy = 8;
    const int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        const double a = (i / double(teeth * 4)) * 2 * M_PI;
        const double r = (i % 4 < 2) ? 7.2 : 5.4;
        const QPointF pt(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0) gear.moveTo(pt);
        else gear.lineTo(pt);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(cx, cy), 2.2, 2.2);
    p.setPen(Pen(kOutline, 0.9));
    p.setBrush(QColor(150, 158, 170));
    p.drawPath(gear.subtracted(hole));
}

// The program icon: a blue tile with a white T over an orange curve.
void DrawProgram(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kDarkBlue);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QPainterPath curve;
    curve.moveTo(2.0, 13.0);
    curve.cubicTo(6.0, 13.0, 9.0, 4.0, 14.0, 3.5);
    p.setPen(Pen(kOrange, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    p.setPen(Pen(kPaper, 2.4));
    p.drawLine(QPointF(4.0, 4.0), QPointF(12.0, 4.0));
    p.drawLine(QPointF(8.0, 4.0), QPointF(8.0, 13.0));
}

bool Save(const QString& folder, const QString& name, int size, const std::function<void(QPainter&)>& draw) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        draw(p);
    }
    const QString path = folder + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(size) + ".png";
    if (!image.save(path)) {
        std::fprintf(stderr, "drawicons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// ---- the graph constructor's tool bar: add, delete, edit a graph ----

// Small axes with a curve, on a 16 x 16 grid.
void GraphBase(QPainter& p) {
    p.setPen(Pen(kOutline, 0.8));
    p.drawLine(QPointF(1.5, 9.0), QPointF(13.0, 9.0));
    p.drawLine(QPointF(4.0, 2.0), QPointF(4.0, 14.5));
    QPainterPath curve;
    curve.moveTo(1.5, 12.5);
    curve.cubicTo(5.0, 1.0, 8.0, 15.0, 12.5, 4.0);
    p.setPen(Pen(kBlue, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
}

void DrawGraphAdd(QPainter& p) {
    GraphBase(p);
    p.setPen(Pen(kGreen, 2.2));
    p.drawLine(QPointF(12.0, 9.5), QPointF(12.0, 15.0));
    p.drawLine(QPointF(9.25, 12.25), QPointF(14.75, 12.25));
}

void DrawGraphDelete(QPainter& p) {
    GraphBase(p);
    p.setPen(Pen(kRed, 2.2));
    p.drawLine(QPointF(9.5, 9.75), QPointF(14.5, 14.75));
    p.drawLine(QPointF(14.5, 9.75), QPointF(9.5, 14.75));
}

void DrawGraphEdit(QPainter& p) {
    GraphBase(p);
    QPainterPath pencil;
    pencil.moveTo(8.5, 15.0);
    pencil.lineTo(9.0, 12.5);
    pencil.lineTo(13.5, 8.0);
    pencil.lineTo(15.5, 10.0);
    pencil.lineTo(11.0, 14.5);
    pencil.closeSubpath();
    p.setPen(Pen(kOutline, 0.7));
    p.setBrush(kYellow);
    p.drawPath(pencil);
    p.setBrush(kOutline);
    p.drawPolygon(QPolygonF({QPointF(8.5, 15.0), QPointF(8.8, 13.6), QPointF(9.9, 14.7)}));
}

bool SaveGraphToolbar(const QString& folder) {
    constexpr int kSize = 32;
    const std::vector<void (*)(QPainter&)> images = {DrawGraphAdd, DrawGraphDelete, DrawGraphEdit};
    QImage strip(kSize * static_cast<int>(images.size()), kSize, QImage::Format_RGB32);
    strip.fill(QColor(192, 192, 192));
    for (size_t i = 0; i < images.size(); ++i) {
        QPainter p(&strip);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(kSize * static_cast<double>(i), 0);
        p.scale(kSize / 16.0, kSize / 16.0);
        images[i](p);
    }
    const QString path = folder + QStringLiteral("/graph-toolbar-174.png");
    if (!strip.save(path)) {
        std::fprintf(stderr, "drawicons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawicons OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::vector<std::pair<const char*, void (*)(QPainter&)>> images = {
        {"new", DrawNew},     {"open", DrawOpen},   {"save", DrawSave},       {"undo", DrawUndo},
        {"redo", DrawRedo},   {"cut", DrawCut},     {"copy", DrawCopy},       {"paste", DrawPaste},
        {"delete", DrawDelete}, {"run", DrawRun},   {"pause", DrawPause},     {"stop", DrawStop},
        {"find", DrawFind},   {"replace", DrawReplace}, {"settings", DrawSettings}};
    bool ok = true;
    for (const auto& [name, draw] : images)
        for (int size : {16, 32}) ok = Save(folder, QString::fromLatin1(name), size, draw) && ok;
    for (int size : {16, 32, 48, 64, 128, 256}) ok = Save(folder, QStringLiteral("tervalon"), size, DrawProgram) && ok;
    ok = SaveGraphToolbar(folder) && ok;
    return ok ? 0 : 1;
}
