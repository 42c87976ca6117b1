// The raster surface of drawing mode 2: an off-screen 32-bit picture that
// the drawing locks, writes pixels into with its own primitives (marks,
// thick lines, polylines), fills and writes text on, and presents to the
// window when the pass is over. It never changes the screen's display mode.
//
// Lines and marks are rasterised here, not by QPainter: a pixel (i, j) is
// set when its distance from the segment (or the mark's centre) is at most
// half the width (at least half a pixel, so thin lines stay connected; a
// line thinner than a pixel is blended in by its width); everything is
// clipped to the surface. Fills and text go through a
// QPainter on the same picture.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>

#include "graphs/graphdefs.h"

namespace tv::graphs {

// The text description handed to the text operations.
struct TextFormat {
    QString face;
    int weight = 500;
    bool italic = false;
    float size = 0;  // points
};

class RasterSurface {
public:
    RasterSurface() = default;
    RasterSurface(const RasterSurface&) = delete;
    RasterSurface& operator=(const RasterSurface&) = delete;

    // The font whose face text is written in (the script font option); the
    // size comes from the text format.
    void SetFont(const QFont& font) { font_ = font; }
    // The dots per inch of the screen, for point sizes.
    void SetDpi(float x, float y);
    void GetDpi(float* x, float* y) const;

    // A zeroed surface of that size; false when the memory cannot be had.
    // The first Init also looks up the display adapter's level (on the
    // thread that creates the surface); nothing uses the level yet.
    bool Init(int width, int height);
    // The level the first Init looked up (-1: not looked up or skipped).
    int32_t AdapterLevel() const { return adapterLevel_; }
    // A new surface of another size (contents cleared).
    bool Resize(int width, int height);
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    bool IsNull() const { return image_.isNull(); }

    // Brackets every drawing pass; Present refuses while locked.
    bool Lock();
    void Unlock();
    bool IsLocked() const { return locked_; }

    void Clear(RgbValue colour);
    void FillRect(int left, int top, int right, int bottom, RgbValue colour);
    // A filled round mark of the given size (diameter) around (x, y).
    void PlotMark(double x, double y, float weight, float size, float angle, RgbValue colour);
    void ThickLine(double x1, double y1, double x2, double y2, float width, RgbValue colour);
    // ThickLine from each point to the next.
    void Polyline(const QPointF* points, int count, float width, RgbValue colour);

    // Writes the text with its top-left corner at origin; only when length
    // is the text's length.
    void DrawText(const QString& text, int length, const TextFormat& format, QPointF origin);
    // Width and height of the text as DrawText writes it.
    QSizeF MeasureText(const QString& text, int length, const TextFormat& format) const;

    // Copies the picture to target (of the surface's size); false while a
    // drawing pass holds the surface.
    bool Present(QImage* target) const;
    const QImage& Image() const { return image_; }

private:
    void SetPixel(int x, int y, uint32_t argb);
    void BlendPixel(int x, int y, uint32_t argb, double share);
    QFont TextFont(const TextFormat& format) const;

    QImage image_;
    QFont font_;
    float dpiX_ = 0;
    float dpiY_ = 0;
    bool locked_ = false;
    bool adapterLooked_ = false;
    int32_t adapterLevel_ = -1;
};

}  // namespace tv::graphs
