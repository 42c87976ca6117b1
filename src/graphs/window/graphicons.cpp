// Tool icons and cursors drawn with QPainter.
#include "graphs/window/graphicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "graphs/graphdefs.h"

namespace tv::graphs {

namespace {

// Every coordinate is a fraction of the edge length s, so one outline serves any picture size:
// with s = 32 the tip lies at (9.6, 3.84). The pen width scales the same way.
void Arrow(QPainter& p, double s) {
    QPainterPath path;
    path.moveTo(0.30 * s, 0.12 * s);
    path.lineTo(0.30 * s, 0.80 * s);
    path.lineTo(0.45 * s, 0.65 * s);
    path.lineTo(0.58 * s, 0.90 * s);
    path.lineTo(0.68 * s, 0.85 * s);
    path.lineTo(0.55 * s, 0.60 * s);
    path.lineTo(0.76 * s, 0.60 * s);
    path.closeSubpath();
    p.setPen(QPen(Qt::black, s / 24));
    p.setBrush(Qt::white);
    p.drawPath(path);
}

// The handle comes first because its round inner end reaches under the lens; the filled ellipse
// drawn afterwards hides that overlap. The horizontal bar alone reads as a minus, and plus adds
// the upright one.
void Magnifier(QPainter& p, double s, bool plus) {
    p.setPen(QPen(Qt::black, s / 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.60 * s, 0.60 * s), QPointF(0.88 * s, 0.88 * s));
    p.setPen(QPen(Qt::black, s / 14));
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QPointF(0.40 * s, 0.40 * s), 0.26 * s, 0.26 * s);
    p.setPen(QPen(QColor(0, 0, 160), s / 12));
    p.drawLine(QPointF(0.27 * s, 0.40 * s), QPointF(0.53 * s, 0.40 * s));
    if (plus) p.drawLine(QPointF(0.40 * s, 0.27 * s), QPointF(0.40 * s, 0.53 * s));
}

void Cross(QPainter& p, double s, bool arrows) {
    p.setPen(QPen(Qt::black, s / 14));
    p.drawLine(QPointF(0.5 * s, 0.10 * s), QPointF(0.5 * s, 0.90 * s));
    p.drawLine(QPointF(0.10 * s, 0.5 * s), QPointF(0.90 * s, 0.5 * s));
    if (arrows) {
        p.setBrush(Qt::black);
        const double a = 0.12 * s;
        // Points run from the tip to the two base corners, which lie a behind it and a to either
        // side. With s = 32, a is 3.84, so the top head has its tip at (16, 1.92) and its base
        // corners at (12.16, 5.76) and (19.84, 5.76).
        auto head = [&](QPointF tip, QPointF left, QPointF right) { p.drawPolygon(QPolygonF({tip, left, right})); };
        head({0.5 * s, 0.06 * s}, {0.5 * s - a, 0.06 * s + a}, {0.5 * s + a, 0.06 * s + a});
        head({0.5 * s, 0.94 * s}, {0.5 * s - a, 0.94 * s - a}, {0.5 * s + a, 0.94 * s - a});
        head({0.06 * s, 0.5 * s}, {0.06 * s + a, 0.5 * s - a}, {0.06 * s + a, 0.5 * s + a});
        head({0.94 * s, 0.5 * s}, {0.94 * s - a, 0.5 * s - a}, {0.94 * s - a, 0.5 * s + a});
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(200, 0, 0), s / 14));
        p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.22 * s, 0.22 * s);
    }
}

QPixmap Picture(int mode, int size) {
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined contents, so it must be cleared before painting. An unknown mode
    // therefore yields a fully transparent picture, not a null one.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (mode) {
        case kToolPointer: Arrow(p, size); break;
        case kToolZoomOut: Magnifier(p, size, false); break;
        case kToolZoomIn: Magnifier(p, size, true); break;
        case kToolDrag: Cross(p, size, true); break;
        case kToolRecentre: Cross(p, size, false); break;
        default: break;
    }
    return pixmap;
}

}  // namespace

QIcon ToolIcon(int mode) { return QIcon(Picture(mode, kToolIconSize)); }

QCursor ToolCursor(int mode) {
    switch (mode) {
        case kToolZoomOut:
        // The hot spot is the lens centre: 0.40 * 24 = 9.6, rounded to 10.
        case kToolZoomIn: return QCursor(Picture(mode, 24), 10, 10);
        case kToolDrag: return QCursor(Qt::OpenHandCursor);
        case kToolRecentre: return QCursor(Qt::CrossCursor);
        default: return QCursor(Qt::ArrowCursor);
    }
}

}  // namespace tv::graphs
