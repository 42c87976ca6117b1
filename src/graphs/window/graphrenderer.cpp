// The drawing back ends of a graph window.
#include "graphs/window/graphrenderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <cmath>

#include "numbers/coordmatrix.h"
#include "numbers/xnumber.h"

namespace tv::graphs {

namespace {

QColor Colour(RgbValue c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }

// Dots per inch become dots per metre, rounded to nearest: 96 / 0.0254 is about 3779.53, stored as
// 3780. Qt uses this value to turn the labels' point sizes into pixels.
void SetImageDpi(QImage& image, float dpi) {
    const int dotsPerMeter = static_cast<int>(dpi / 0.0254f + 0.5f);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

// The width is cut, not rounded: 1.8 becomes 1, and 0.7 becomes 0, which Qt draws as a one-pixel
// line.
QPen PlainPen(RgbValue colour, double width) {
    // Whole pixels and flat ends, as the plain back end always drew.
    return QPen(Colour(colour), std::trunc(width), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
}

QPolygonF ToPolygon(const PixelRun& run) {
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(run.size()));
    for (const PixelPoint& p : run) polygon << QPointF(p.x, p.y);
    return polygon;
}

// Pixel positions this far outside are not handed to QPainter.
constexpr double kFarOutside = 1e6;

bool Drawable(double x, double y) { return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < kFarOutside && std::fabs(y) < kFarOutside; }

}  // namespace

// Call this before drawing: it selects the back end and makes its buffer. An unknown mode falls
// back to smooth and a dpi of zero or less to 96; both are stored even when the size is empty. A
// buffer that already has the right size keeps its contents, so a repeated call does not erase the
// drawing.
void GraphRenderer::Prepare(int mode, int width, int height, float dpi, const QFont& scriptFont) {
    mode_ = (mode >= kDrawPlain && mode <= kDrawRasterSurface) ? mode : kDrawSmooth;
    dpi_ = dpi > 0 ? dpi : 96;
    if (width <= 0 || height <= 0) return;
    if (mode_ == kDrawRasterSurface) {
        if (!surface_) {
            surface_ = std::make_unique<RasterSurface>();
            surface_->SetDpi(dpi_, dpi_);
            surface_->SetFont(scriptFont);
            surface_->Init(width, height);
        } else if (surface_->Width() != width || surface_->Height() != height) {
            surface_->SetFont(scriptFont);
            surface_->Resize(width, height);
        }
        return;
    }
    if (picture_.width() != width || picture_.height() != height) {
        picture_ = QImage(width, height, QImage::Format_RGB32);
        // An image that could not be allocated is null; Empty() then reports true and the drawing
        // methods return early.
        if (picture_.isNull()) return;
        // A new QImage holds uninitialised pixels.
        picture_.fill(Qt::white);
        SetImageDpi(picture_, dpi_);
    }
}

bool GraphRenderer::Empty() const {
    return mode_ == kDrawRasterSurface ? (!surface_ || surface_->IsNull()) : picture_.isNull();
}

QImage GraphRenderer::Picture() const {
    if (mode_ == kDrawRasterSurface) {
        QImage shown;
        if (surface_) surface_->Present(&shown);
        return shown;
    }
    // QImage shares its data until one side is written, so this copy is cheap and later drawing
    // does not alter the caller's picture.
    return picture_;
}

QFont GraphRenderer::LabelFont(float pointSize) const {
    QFont font(QString::fromLatin1(kLabelFace));
    // Qt accepts only point sizes above zero, hence the fallback of 1.
    font.setPointSizeF(pointSize > 0 ? pointSize : 1);
    if (mode_ == kDrawPlain) font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Gives FitLabels the text measures of the active back end, taken with the same font that
// DrawLabel uses, so that fitted and drawn sizes agree. Without a surface the result is a default
// LabelMetrics.
LabelMetrics GraphRenderer::Metrics(float pointSize) const {
    LabelMetrics metrics;
    if (mode_ == kDrawRasterSurface) {
        if (!surface_) return metrics;
        const TextFormat format = SurfaceFormat(pointSize);
        RasterSurface* surface = surface_.get();
        // The function keeps a bare pointer to the surface, so it must not be used after surface_
        // is replaced or destroyed. DrawAxes uses it only during its own call.
        metrics.width = [surface, format](const std::u16string& text) {
            const QString q = QString::fromStdU16String(text);
            return surface->MeasureText(q, static_cast<int>(q.size()), format).width();
        };
        // The height of a single "0" stands for the height of every label.
        metrics.height = surface->MeasureText(QStringLiteral("0"), 1, format).height();
        return metrics;
    }
    // Measuring against picture_ applies the image's own dpi; screen metrics could give other
    // widths for the same point size.
    const QFontMetricsF font(LabelFont(pointSize), &picture_);
    // The metrics object is captured by value because the local one ends with this method.
    metrics.width = [font](const std::u16string& text) {
        return font.horizontalAdvance(QString::fromStdU16String(text));
    };
    metrics.height = font.height();
    return metrics;
}

TextFormat GraphRenderer::SurfaceFormat(float pointSize) const {
    return TextFormat{QString::fromLatin1(kLabelFace), 500, false, pointSize};
}

// Starts a new picture: both back ends paint the background over everything, so curves and points
// have to be drawn after this call. The plan is taken by value because FitLabels changes its
// labels. Clearing drawnLabels_ first ensures that an early return leaves no labels from the
// previous drawing.
void GraphRenderer::DrawAxes(AxesPlan plan) {
    drawnLabels_.clear();
    if (Empty() || plan.width <= 0 || plan.height <= 0) return;
    const float pointSize = static_cast<float>(plan.labelPointSize);
    FitLabels(plan, Metrics(pointSize));
    drawnLabels_ = plan.labels;

    if (mode_ == kDrawRasterSurface) {
        RasterSurface& s = *surface_;
        // The surface stays locked until the labels are done; DrawLabel relies on this and takes
        // no lock itself.
        if (!s.Lock()) return;
        s.Clear(kBackgroundColour);
        s.PlotMark(plan.cx, plan.cy, 1.0f, static_cast<float>(kCentreMarkRadius), 0.0f, kAxesColour);
        s.ThickLine(plan.xAxis.x1, plan.xAxis.y1, plan.xAxis.x2, plan.xAxis.y2, kAxesWidth, kAxesColour);
        s.ThickLine(plan.yAxis.x1, plan.yAxis.y1, plan.yAxis.x2, plan.yAxis.y2, kAxesWidth, kAxesColour);
        for (const PixelLine& l : plan.gridLines)
            s.ThickLine(l.x1, l.y1, l.x2, l.y2, static_cast<float>(kThinGridWidth), kSurfaceGridColour);
        for (const PixelLine& l : plan.ticks)
            s.ThickLine(l.x1, l.y1, l.x2, l.y2, static_cast<float>(kTickWidth), kAxesColour);
        for (const AxisLabel& label : plan.labels) DrawLabel(label, pointSize);
        s.Unlock();
        return;
    }

    const bool smooth = mode_ == kDrawSmooth;
    {
        // This painter lives in its own block because a QImage allows one active painter at a
        // time, and DrawLabel opens another on the same picture below.
        QPainter painter(&picture_);
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        painter.setRenderHint(QPainter::TextAntialiasing, smooth);
        painter.fillRect(picture_.rect(), Colour(kBackgroundColour));

        const QPen axesPen = smooth ? QPen(Colour(kAxesColour), kAxesWidth) : PlainPen(kAxesColour, kAxesWidth);
        // The centre mark: a small dot where the axes cross.
        painter.setPen(axesPen);
        painter.setBrush(Colour(kAxesColour));
        painter.drawEllipse(QPointF(plan.cx, plan.cy), kCentreMarkRadius, kCentreMarkRadius);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(plan.xAxis.x1, plan.xAxis.y1), QPointF(plan.xAxis.x2, plan.xAxis.y2));
        painter.drawLine(QPointF(plan.yAxis.x1, plan.yAxis.y1), QPointF(plan.yAxis.x2, plan.yAxis.y2));

        const QPen gridPen = smooth ? QPen(Colour(kSmoothGridColour), kThinGridWidth) : PlainPen(kPlainGridColour, 1);
        // The plain back end draws ticks with the grid pen, so there they share colour and width.
        const QPen tickPen = smooth ? QPen(Colour(kSmoothTickColour), kTickWidth) : gridPen;
        painter.setPen(gridPen);
        for (const PixelLine& l : plan.gridLines) painter.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
        painter.setPen(tickPen);
        for (const PixelLine& l : plan.ticks) painter.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
    }
    for (const AxisLabel& label : plan.labels) DrawLabel(label, pointSize);
}

// Needs a usable buffer and, on the raster surface, a lock held by the caller. For the other modes
// no painter may be active on picture_.
void GraphRenderer::DrawLabel(const AxisLabel& label, float pointSize) {
    const QString text = QString::fromStdU16String(label.text);
    if (text.isEmpty()) return;
    // One line, at the rectangle FitLabels gave it.
    if (mode_ == kDrawRasterSurface) {
        surface_->DrawText(text, static_cast<int>(text.size()), SurfaceFormat(pointSize), QPointF(label.left, label.top));
        return;
    }
    const QFont font = LabelFont(pointSize);
    QPainter painter(&picture_);
    painter.setRenderHint(QPainter::TextAntialiasing, mode_ == kDrawSmooth);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font, &picture_);
    // QPainter places text by its baseline, while label.top is the upper edge, so the ascent is
    // added: top 100 with an ascent of 11 puts the baseline at 111.
    painter.drawText(QPointF(label.left, label.top + metrics.ascent()), text);
}

// Each run becomes a separate polyline, so the gaps between runs stay open, and a run of fewer
// than two points draws nothing. Only the raster surface looks at solid, where 0 suppresses the
// curve.
void GraphRenderer::DrawCurve(const std::vector<PixelRun>& runs, RgbValue colour, double width, int solid) {
    if (Empty()) return;
    if (mode_ == kDrawRasterSurface) {
        if (!solid) return;
        surface_->Lock();
        for (const PixelRun& run : runs) {
            if (run.size() < 2) continue;
            const QPolygonF polygon = ToPolygon(run);
            surface_->Polyline(polygon.constData(), static_cast<int>(polygon.size()), static_cast<float>(width), colour);
        }
        surface_->Unlock();
        return;
    }
    QPainter painter(&picture_);
    const bool smooth = mode_ == kDrawSmooth;
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setPen(smooth ? QPen(Colour(colour), width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin)
                          : PlainPen(colour, width));
    for (const PixelRun& run : runs) {
        if (run.size() < 2) continue;
        painter.drawPolyline(ToPolygon(run));
    }
}

void GraphRenderer::DrawPixel(double x, double y, RgbValue colour) {
    // The range check also protects the plain branch, since converting a NaN or a huge double to
    // int is undefined in C++.
    if (Empty() || !Drawable(x, y)) return;
    switch (mode_) {
        case kDrawRasterSurface:
            surface_->Lock();
            surface_->PlotMark(x, y, 1.0f, 2.0f, 0.0f, colour);
            surface_->Unlock();
            break;
        case kDrawPlain: {
            const int px = static_cast<int>(x);
            const int py = static_cast<int>(y);
            // The casts cut towards zero, so (12.9, 7.2) sets pixel (12, 7). Positions outside the
            // image are skipped here, because Drawable lets through far more than the image holds.
            if (picture_.valid(px, py)) picture_.setPixel(px, py, Colour(colour).rgb());
            break;
        }
        default: {
            QPainter painter(&picture_);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(Colour(colour), 1));
            // The point is the upper left corner of the dot's rectangle: (10, 20) gives a dot
            // spanning 10 to 13 across and 20 to 23 down.
            painter.drawEllipse(QRectF(x, y, 3, 3));
            break;
        }
    }
}

// Style 0 draws each point on its own, style 1 joins the points with a line, and other styles draw
// nothing. The line is collected across all series into one polyline, so the last point of one
// series connects to the first of the next.
void GraphRenderer::PlotCoordMatrix(const CoordMatrix& matrix, RgbValue colour, int style, const ViewRange& view) {
    if (Empty() || (style != 0 && style != 1)) return;
    QPolygonF line;
    for (const CoordDistance* series : matrix.series) {
        if (!series) continue;
        for (const CoordItem* point : series->points) {
            // Missing points or coordinates are passed over; in style 1 their neighbours are then
            // joined directly.
            if (!point || !point->x || !point->y) continue;
            const double px = view.UnitToPixelX(point->x->GetDouble());
            const double py = view.UnitToPixelY(point->y->GetDouble());
            // DrawPixel takes its own lock or painter for each point, so none may be held in this
            // loop; it also does its own range check, which the line branch must do here.
            if (style == 0) DrawPixel(px, py, colour);
            else if (Drawable(px, py)) line << QPointF(px, py);
        }
    }
    if (style != 1 || line.size() < 2) return;
    if (mode_ == kDrawRasterSurface) {
        surface_->Lock();
        surface_->Polyline(line.constData(), static_cast<int>(line.size()), 1.0f, colour);
        surface_->Unlock();
        return;
    }
    QPainter painter(&picture_);
    painter.setRenderHint(QPainter::Antialiasing, mode_ == kDrawSmooth);
    painter.setPen(mode_ == kDrawSmooth ? QPen(Colour(colour), 1) : PlainPen(colour, 1));
    painter.drawPolyline(line);
}

}  // namespace tv::graphs
