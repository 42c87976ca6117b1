// The picture control (see imageloadpic.h).
#include "app/about/imageloadpic.h"

#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QPainter>

namespace WindowClassesInterface {

// Only the path is kept between paints: SetPath stores it and schedules a repaint, and each paint
// event reads and decodes the file again, so a file replaced on disk shows at the next repaint.
ImageLoadPic::ImageLoadPic(QWidget* parent) : QWidget(parent) {}

void ImageLoadPic::SetPath(const QString& path) {
    path_ = path;
    update();
}

void ImageLoadPic::DrawPicture(QPainter& painter) {
    const QRect client = rect();
    // Pictures are not scaled: of a 300 x 200 image in a 100 x 100 control, only the top left 100
    // x 100 pixels show.
    painter.setClipRect(client);
    // isFile is also false for a directory, so such a path gets the placeholder too.
    if (path_.isEmpty() || !QFileInfo(path_).isFile()) {
        painter.fillRect(client, QColor(255, 255, 255));
        QFont font(QStringLiteral("Times New Roman"));
        font.setPointSize(20);
        painter.setFont(font);
        painter.setPen(QColor(255, 0, 0));
        painter.drawText(client, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("NO IMAGE"));
        return;
    }
    // An image the decoders cannot read leaves the control as it was.
    QImageReader reader(path_);
    const QImage image = reader.read();
    if (!image.isNull()) painter.drawImage(QPoint(0, 0), image);
}

void ImageLoadPic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawPicture(painter);
}

}  // namespace WindowClassesInterface
