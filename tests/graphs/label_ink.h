// Axis labels as a user sees them in a drawn picture. Each label is drawn
// alone on white, in the font the picture draws its labels with, at the
// place the window says it drew it; its figures must be found in the
// picture (so the label is there, and nothing covers it), and no other ink
// of the picture (another label, an axis, a tick mark) may touch them: a
// clear pixel at least lies between. Nothing here asks the program whether
// labels overlap: the pixels say it.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphs/graphaxes.h"

namespace graphtest {

// Ink: dark and neutral, as text, axes and tick marks are drawn. A curve's
// colour and the greys of the grid lines (at best about 80 where the thin
// grid's antialiased lines cross) are not.
inline bool Ink(QRgb c) {
    const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
    const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
    return hi < 50 && hi - lo < 30;
}
// Any mark at all on white: a pixel a glyph touches, to the faintest edge.
inline bool Touched(QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}) < 250; }
// What reads as part of a text's figures on white: darker than mid grey.
inline bool Visible(QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) < 128; }

// The font labels are drawn in: "Times New Roman" of client height / 506 x
// 14 points, without antialiasing in the plain mode.
inline QFont LabelFontOf(int clientHeight, bool plain) {
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(static_cast<float>(clientHeight) / 506.0f * 14.0f);
    if (plain) font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Pixels of a picture as a flat mask.
struct InkMask {
    int width = 0;
    int height = 0;
    std::vector<char> on;
    std::vector<QPoint> points;  // the pixels that are on
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && on[static_cast<size_t>(y) * width + x];
    }
};

inline InkMask InkOf(const QImage& picture, bool (*on)(QRgb) = Ink) {
    InkMask m;
    m.width = picture.width();
    m.height = picture.height();
    m.on.assign(static_cast<size_t>(m.width) * m.height, 0);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (on(picture.pixel(x, y))) {
                m.on[static_cast<size_t>(y) * m.width + x] = 1;
                m.points.push_back({x, y});
            }
    return m;
}

// One text drawn alone on white with its line's top left at (left, top),
// on a picture of the size and resolution of like.
inline QImage TextPicture(const QImage& like, const QFont& font, bool antialias, const QString& text, double left,
                          double top) {
    QImage alone(like.size(), QImage::Format_RGB32);
    alone.setDotsPerMeterX(like.dotsPerMeterX());
    alone.setDotsPerMeterY(like.dotsPerMeterY());
    alone.fill(Qt::white);
    {
        QPainter painter(&alone);
        painter.setRenderHint(QPainter::TextAntialiasing, antialias);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetricsF metrics(font, &alone);
        painter.drawText(QPointF(left, top + metrics.ascent()), text);
    }
    return alone;
}

// One label drawn alone where the window says it drew it: the pixels of
// its figures (Visible), or those of the test given.
inline InkMask LabelAlone(const QImage& like, const QFont& font, bool antialias, const tv::graphs::AxisLabel& label,
                          bool (*on)(QRgb) = Visible) {
    return InkOf(TextPicture(like, font, antialias, QString::fromStdU16String(label.text), label.left, label.top), on);
}

// Whether any pixel of b lies within room pixels (across and up and down)
// of a pixel of a.
inline bool Within(const InkMask& a, const InkMask& b, int room) {
    for (const QPoint& p : a.points)
        for (int dy = -room; dy <= room; ++dy)
            for (int dx = -room; dx <= room; ++dx)
                if (b.At(p.x() + dx, p.y() + dy)) return true;
    return false;
}

// The closest two texts come in pixels (Chebyshev distance between their
// inks), or a large number when either has none.
inline int InkDistance(const InkMask& a, const InkMask& b) {
    int best = 1 << 20;
    for (const QPoint& p : a.points)
        for (const QPoint& q : b.points)
            best = std::min(best, std::max(std::abs(p.x() - q.x()), std::abs(p.y() - q.y())));
    return best;
}

// Every label of the list is in the picture where the window says it drew
// it (at least share of its figures' pixels are dark there too), and no
// ink of anything else in the picture (another label, an axis, a tick
// mark) and no figure of another label drawn alone touches its figures:
// at least one clear pixel lies between them. Names the labels that fail.
inline void ExpectLabelsStandApart(const QImage& picture, const std::vector<tv::graphs::AxisLabel>& labels,
                                   const QFont& font, bool antialias, double share = 0.8) {
    constexpr int kRoom = 1;
    const InkMask drawn = InkOf(picture);
    const InkMask dark = InkOf(picture, [](QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) < 170; });
    std::vector<InkMask> alone;
    for (const tv::graphs::AxisLabel& l : labels) alone.push_back(LabelAlone(picture, font, antialias, l));
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string text = QString::fromStdU16String(labels[i].text).toStdString();
        const InkMask& a = alone[i];
        ASSERT_FALSE(a.points.empty()) << text << " has no figures";
        size_t found = 0;
        for (const QPoint& p : a.points) found += dark.At(p.x(), p.y()) ? 1 : 0;
        EXPECT_GE(static_cast<double>(found), share * static_cast<double>(a.points.size()))
            << text << " is not where the window drew it";
        // Ink of the picture next to the label's figures that no glyph of
        // the label touches (an antialiased edge over a grid line comes out
        // darker than on white, and is the label's own).
        const InkMask touched = LabelAlone(picture, font, antialias, labels[i], Touched);
        int foreign = 0;
        QPoint where;
        for (const QPoint& p : a.points)
            for (int dy = -kRoom; dy <= kRoom; ++dy)
                for (int dx = -kRoom; dx <= kRoom; ++dx) {
                    const int x = p.x() + dx;
                    const int y = p.y() + dy;
                    if (drawn.At(x, y) && !touched.At(x, y)) {
                        ++foreign;
                        where = {x, y};
                    }
                }
        EXPECT_EQ(foreign, 0) << text << " meets other ink at " << where.x() << "," << where.y();
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(Within(a, alone[j], kRoom))
                << text << " meets " << QString::fromStdU16String(labels[j].text).toStdString();
    }
}

}  // namespace graphtest
