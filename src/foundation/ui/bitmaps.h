// Bitmap drawing of the window layer: a bitmap drawn with one colour
// transparent, and a bitmap made from an image file.
#pragma once

#include <QBrush>
#include <QImage>
#include <QIODevice>
#include <QPaintDevice>
#include <QPainter>

namespace tv::foundation::ui {

// Draws bitmap with its top left corner at (x, y); pixels whose colour is
// transparent (red, green and blue compared, alpha ignored) leave what is
// under them unchanged, every other pixel replaces it, alpha ignored as
// well. A bitmap without a pixel of that colour is drawn like a plain copy.
void DrawTransparentBitmap(int x, int y, QPainter& dc, const QImage& bitmap, QRgb transparent);
// The same onto an image (it must be a format QPainter can open).
void DrawTransparentBitmap(int x, int y, QImage& dc, const QImage& bitmap, QRgb transparent);

// A bitmap made from the image that file holds, read from its current
// position (any format Qt's image readers know). width or height above 0
// replaces the picture's own size in device pixels (the picture is scaled
// into it). The bitmap is filled with background first (without one, with
// the palette's base colour of windows). dc gives the device whose pixels
// are meant (its logical resolution against the standard 96 dots per
// inch); without one, the picture's own pixel size is used. A null image
// when the file holds no image.
QImage LoadPictureFromFile(QIODevice& file, int width, int height, const QBrush* background = nullptr,
                           const QPaintDevice* dc = nullptr);

}  // namespace tv::foundation::ui
