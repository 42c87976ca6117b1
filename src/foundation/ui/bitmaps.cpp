// Bitmap drawing (see bitmaps.h).
//
// The transparent drawing builds one image with an alpha channel: alpha 0
// where the pixel has the transparent colour, 255 elsewhere, and draws it
// over the destination. That is the mask-and-sprite raster sequence of the
// classic method (destination AND mask, then OR sprite) in one step.
#include "foundation/ui/bitmaps.h"

#include <QApplication>
#include <QImageReader>
#include <QPalette>

namespace tv::foundation::ui {

namespace {

// Standard screen resolution that a picture's own pixel size refers to.
constexpr int kStandardDpi = 96;

QImage MaskedSprite(const QImage& bitmap, QRgb transparent) {
    QImage sprite = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent & 0x00FFFFFF;
    for (int row = 0; row < sprite.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(sprite.scanLine(row));
        for (int column = 0; column < sprite.width(); ++column) {
            const QRgb rgb = line[column] & 0x00FFFFFF;
            line[column] = rgb == key ? rgb : (rgb | 0xFF000000u);
        }
    }
    return sprite;
}

}  // namespace

void DrawTransparentBitmap(int x, int y, QPainter& dc, const QImage& bitmap, QRgb transparent) {
    if (bitmap.isNull()) return;
    const QPainter::CompositionMode mode = dc.compositionMode();
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc.drawImage(x, y, MaskedSprite(bitmap, transparent));
    dc.setCompositionMode(mode);
}

void DrawTransparentBitmap(int x, int y, QImage& dc, const QImage& bitmap, QRgb transparent) {
    if (dc.isNull() || bitmap.isNull()) return;
    QPainter painter(&dc);
    DrawTransparentBitmap(x, y, painter, bitmap, transparent);
}

QImage LoadPictureFromFile(QIODevice& file, int width, int height, const QBrush* background, const QPaintDevice* dc) {
    QImageReader reader(&file);
    QImage picture = reader.read();
    if (picture.isNull()) return QImage();

    int pictureWidth = picture.width();
    int pictureHeight = picture.height();
    if (dc) {
        pictureWidth = pictureWidth * dc->logicalDpiX() / kStandardDpi;
        pictureHeight = pictureHeight * dc->logicalDpiY() / kStandardDpi;
    }
    if (width > 0) pictureWidth = width;
    if (height > 0) pictureHeight = height;
    if (pictureWidth <= 0 || pictureHeight <= 0) return QImage();

    QImage bitmap(pictureWidth, pictureHeight, QImage::Format_RGB32);
    if (bitmap.isNull()) return QImage();
    QPainter painter(&bitmap);
    painter.fillRect(bitmap.rect(), background ? *background : QBrush(QApplication::palette().color(QPalette::Base)));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(bitmap.rect(), picture);
    painter.end();
    return bitmap;
}

}  // namespace tv::foundation::ui
