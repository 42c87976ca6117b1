// The coordinate strip. Its text is written in orange "Tahoma" of 10
// points; lines are separated by CR LF and each lies its height + 10 pixels
// below the one before. The strip paints only its bar and its text, so the
// graph beneath it stays visible.
#include "graphs/window/coordinfo.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace tv::graphs {

namespace {
constexpr int kLineGap = 10;
}  // namespace

CoordInfo::CoordInfo(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("1084"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CoordInfo::SetText(const QString& text, int x, int y) {
    text_ = text;
    x_ = x;
    y_ = y;
    update();
}

void CoordInfo::SetProgress(double fraction) {
    progress_ = std::clamp(fraction, 0.0, 1.0);
    update();
}

void CoordInfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (progress_ > 0) painter.fillRect(QRectF(0, 0, width() * progress_, height()), QColor(0, 0, 255));
    if (text_.isEmpty()) return;
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(QColor(255, 165, 0));
    const QFontMetrics metrics(font);
    int y = y_;
    for (const QString& line : text_.split(QStringLiteral("\r\n"))) {
        painter.drawText(QPoint(x_, y + metrics.ascent()), line);
        y += metrics.height() + kLineGap;
    }
}

}  // namespace tv::graphs
