// The raster surface: pixel primitives over a 32-bit QImage.
//
// ThickLine walks the bounding box of the segment widened by half the
// width and sets every pixel whose distance from the segment is within it
// (blending lines thinner than a pixel by their width): O(length x width)
// pixels per segment.
#include "graphs/window/rastersurface.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "graphs/adapterlevel.h"

namespace tv::graphs {

namespace {

uint32_t Argb(RgbValue c) { return 0xFF000000u | (RgbRed(c) << 16) | (RgbGreen(c) << 8) | RgbBlue(c); }

QColor Colour(RgbValue c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }

// Distance of (px, py) from the segment (x1, y1)-(x2, y2).
double SegmentDistance(double px, double py, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0;
    if (lengthSquared > 0) t = std::clamp(((px - x1) * dx + (py - y1) * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

// Coordinates beyond this are clipped before rasterising.
constexpr double kFarOutside = 1e6;

}  // namespace

void RasterSurface::SetDpi(float x, float y) {
    dpiX_ = x;
    dpiY_ = y;
}

void RasterSurface::GetDpi(float* x, float* y) const {
    if (x) *x = dpiX_;
    if (y) *y = dpiY_;
}

bool RasterSurface::Init(int width, int height) {
    if (!adapterLooked_) {
        adapterLooked_ = true;
        adapterLevel_ = LookUpGpuDirectXLevel();
    }
    if (width <= 0 || height <= 0) return false;
    image_ = QImage(width, height, QImage::Format_RGB32);
    if (image_.isNull()) return false;
    image_.fill(0);
    // Point sizes of text follow the screen's dots per inch.
    if (dpiX_ > 0) image_.setDotsPerMeterX(static_cast<int>(dpiX_ / 0.0254f + 0.5f));
    if (dpiY_ > 0) image_.setDotsPerMeterY(static_cast<int>(dpiY_ / 0.0254f + 0.5f));
    return true;
}

bool RasterSurface::Resize(int width, int height) {
    adapterLooked_ = true;
    return Init(width, height);
}

bool RasterSurface::Lock() {
    locked_ = true;
    return true;
}

void RasterSurface::Unlock() { locked_ = false; }

void RasterSurface::SetPixel(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
    reinterpret_cast<uint32_t*>(image_.scanLine(y))[x] = argb;
}

void RasterSurface::BlendPixel(int x, int y, uint32_t argb, double share) {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
    uint32_t& p = reinterpret_cast<uint32_t*>(image_.scanLine(y))[x];
    auto mix = [&](int shift) {
        const double a = (argb >> shift) & 0xFF;
        const double b = (p >> shift) & 0xFF;
        return static_cast<uint32_t>(std::lround(b + (a - b) * share)) << shift;
    };
    p = 0xFF000000u | mix(16) | mix(8) | mix(0);
}

void RasterSurface::Clear(RgbValue colour) { FillRect(0, 0, image_.width(), image_.height(), colour); }

void RasterSurface::FillRect(int left, int top, int right, int bottom, RgbValue colour) {
    if (image_.isNull()) return;
    QPainter painter(&image_);
    painter.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), Colour(colour));
}

void RasterSurface::PlotMark(double x, double y, float /*weight*/, float size, float /*angle*/, RgbValue colour) {
    if (image_.isNull() || !std::isfinite(x) || !std::isfinite(y)) return;
    const double radius = std::max(0.5, size / 2.0);
    const uint32_t argb = Argb(colour);
    const int x0 = static_cast<int>(std::floor(x - radius));
    const int x1 = static_cast<int>(std::ceil(x + radius));
    const int y0 = static_cast<int>(std::floor(y - radius));
    const int y1 = static_cast<int>(std::ceil(y + radius));
    for (int j = std::max(y0, 0); j <= std::min(y1, image_.height() - 1); ++j)
        for (int i = std::max(x0, 0); i <= std::min(x1, image_.width() - 1); ++i)
            if (std::hypot(i - x, j - y) <= radius) SetPixel(i, j, argb);
}

void RasterSurface::ThickLine(double x1, double y1, double x2, double y2, float width, RgbValue colour) {
    if (image_.isNull()) return;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
    if (std::fabs(x1) > kFarOutside || std::fabs(y1) > kFarOutside || std::fabs(x2) > kFarOutside ||
        std::fabs(y2) > kFarOutside)
        return;
    const double half = std::max(0.5, width / 2.0);
    const uint32_t argb = Argb(colour);
    // A line thinner than a pixel covers its pixels only partly: it is
    // blended in with that share, as a fine grid line should look.
    const double cover = std::clamp(static_cast<double>(width), 0.0, 1.0);
    const int left = std::max(0, static_cast<int>(std::floor(std::min(x1, x2) - half)));
    const int right = std::min(image_.width() - 1, static_cast<int>(std::ceil(std::max(x1, x2) + half)));
    const int top = std::max(0, static_cast<int>(std::floor(std::min(y1, y2) - half)));
    const int bottom = std::min(image_.height() - 1, static_cast<int>(std::ceil(std::max(y1, y2) + half)));
    for (int j = top; j <= bottom; ++j)
        for (int i = left; i <= right; ++i)
            if (SegmentDistance(i, j, x1, y1, x2, y2) <= half) {
                if (cover >= 1) SetPixel(i, j, argb);
                else BlendPixel(i, j, argb, cover);
            }
}

void RasterSurface::Polyline(const QPointF* points, int count, float width, RgbValue colour) {
    for (int i = 0; i + 1 < count; ++i)
        ThickLine(points[i].x(), points[i].y(), points[i + 1].x(), points[i + 1].y(), width, colour);
}

QFont RasterSurface::TextFont(const TextFormat& format) const {
    // The face and style of the script font at the size the drawing asks
    // for, so that labels scale with the window as in the other modes.
    QFont font = font_;
    if (format.size > 0) font.setPointSizeF(format.size);
    return font;
}

void RasterSurface::DrawText(const QString& text, int length, const TextFormat& format, QPointF origin) {
    if (image_.isNull() || length != text.size()) return;
    QPainter painter(&image_);
    const QFont font = TextFont(format);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font, &image_);
    painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), text);
}

QSizeF RasterSurface::MeasureText(const QString& text, int length, const TextFormat& format) const {
    const QFont font = TextFont(format);
    const QFontMetricsF metrics(font, &image_);
    return QSizeF(metrics.horizontalAdvance(text.left(length)), metrics.height());
}

bool RasterSurface::Present(QImage* target) const {
    if (!target || locked_ || image_.isNull()) return false;
    *target = image_.copy();
    return true;
}

}  // namespace tv::graphs
