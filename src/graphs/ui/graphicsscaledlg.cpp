// The scale dialog and its grid preview (see graphicsscaledlg.h).
#include "graphs/ui/graphicsscaledlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "foundation/globfunctions.h"
#include "graphs/window/graphwindow.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/optionscontainer.h"
#include "settings/ui/controltexts.h"

namespace WindowClassesInterface {

using tv::settings::ui::IdName;

namespace {

// Lines further out than this from the centre lie closer together than a
// pixel in any preview a screen can show, so more of them would change no
// pixel; the bound keeps a huge number of divisions from stalling a paint.
constexpr int kMaxGridLinesPerSide = 10000;
// Lengths in pixels of the preview's marks.
constexpr int kCentreLineWidth = 2;
constexpr int kTickHalfLength = 10;
constexpr int kXLabelBelow = 20;
constexpr int kYLabelLeft = 50;

template <class T>
T* Named(T* widget, int id) {
    widget->setObjectName(IdName(id));
    return widget;
}

QString NumberText(double value) {
    const auto text = DoubleToWString(value);
    return text ? QString::fromStdU16String(*text) : QString();
}

// Decimals a label needs so that labels a grid step apart read apart,
// and no more: a value written to 15 significant digits is already off in
// its last binary digit ("0.30000000000000004").
constexpr int kMaxLabelDecimals = 12;

// The decimals at which value is whole within the rounding error of a
// double (0 for a whole number).
int DecimalsOf(double value) {
    value = std::fabs(value);
    if (!std::isfinite(value)) return 0;
    double scaled = value;
    for (int d = 0; d < kMaxLabelDecimals; ++d, scaled *= 10) {
        const double tolerance = 1e-9 * std::max(1.0, scaled);
        if (std::fabs(scaled - std::round(scaled)) <= tolerance) return d;
    }
    return kMaxLabelDecimals;
}

// The leading decimal number of a text (blanks first); 0 when it starts
// with none. The same in every locale.
double LeadingDecimal(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (begin != end && *begin == '+') ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0.0;
}

// Whether a text is wholly one decimal number (blanks around it allowed):
// a text that is no number is refused rather than read as 0.
bool IsDecimalText(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return false;
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// The integer value of a text's leading digits (an optional sign first); 0
// without digits.
double LeadingInteger(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (begin != end && *begin == '+') ++begin;
    long long value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range) return s.front() == '-' ? -1e18 : 1e18;
    return result.ec == std::errc() ? static_cast<double>(value) : 0.0;
}

// The divisions a text gives: the whole part of a text that is wholly one
// number ("1e2" is 100, not 1), else the integer of its leading digits, so
// that the preview follows a text being typed.
double DivisionsOf(const QString& text) {
    if (!IsDecimalText(text)) return LeadingInteger(text);
    return std::clamp(std::trunc(LeadingDecimal(text)), -1e18, 1e18);
}

// How many grid lines go to each side for a client size: the integer part
// of size / (width / (2 x divisions)); none without divisions.
int GridCount(double size, double width, double divisions) {
    if (!(divisions > 0) || !(width > 0)) return 0;
    const double perDivision = width / (2 * divisions);
    const double n = std::floor(size / perDivision);
    if (!std::isfinite(n) || n <= 0) return 0;
    return static_cast<int>(std::min<double>(n, kMaxGridLinesPerSide));
}

}  // namespace

// ---------------------------------------------------------------- GraphicScale

GraphicScale::GraphicScale(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(220, 180);
}

int GraphicScale::DrawMode() const { return forcedMode_ >= 0 ? forcedMode_ : AppOptions().GraphicDrawMode; }

void GraphicScale::CompleteScale(int width, int height) {
    const double w = width;
    const double h = height;
    const double span = h / w * (xMax - xMin);
    yMax = centreY + span / 2;
    yMin = centreY - span / 2;
    // The step uses the centre X held until now; the centre then moves to
    // the middle of the ranges.
    gridStep = divisions > 0 ? (xMax - centreX) / divisions : 0;
    centreX = (xMin + xMax) / 2;
    centreY = (yMin + yMax) / 2;
}

void GraphicScale::Draw(QImage& image, int mode) {
    const int W = image.width();
    const int H = image.height();
    if (W <= 0 || H <= 0) return;
    image.fill(Qt::white);
    CompleteScale(W, H);
    if (mode != 0 && mode != 1) return;

    const double unitsPerPixelX = (xMax - xMin) / W;
    const double unitsPerPixelY = (yMax - yMin) / H;
    auto px = [&](double x) { return (x - xMin) / unitsPerPixelX; };
    auto py = [&](double y) { return (yMax - y) / unitsPerPixelY; };
    const int nx = GridCount(W, W, divisions);
    const int ny = GridCount(H, W, divisions);
    const int midX = W / 2;
    const int midY = H / 2;

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, mode == 1);
    p.setRenderHint(QPainter::TextAntialiasing, mode == 1);

    // Centre lines.
    QPen thick(Qt::black, kCentreLineWidth);
    thick.setCapStyle(Qt::FlatCap);
    p.setPen(thick);
    p.drawLine(QPointF(0, midY), QPointF(W, midY));
    p.drawLine(QPointF(midX, 0), QPointF(midX, H));

    // Grid.
    const QColor gridColour = mode == 0 ? QColor(100, 100, 100) : QColor(200, 200, 200);
    QPen thin(gridColour, 1);
    thin.setCapStyle(Qt::FlatCap);
    p.setPen(thin);
    for (int i = 1; i <= nx; ++i)
        for (double x : {centreX + i * gridStep, centreX - i * gridStep})
            p.drawLine(QPointF(px(x), 0), QPointF(px(x), H));
    for (int i = 1; i <= ny; ++i)
        for (double y : {centreY + i * gridStep, centreY - i * gridStep})
            p.drawLine(QPointF(0, py(y)), QPointF(W, py(y)));

    // Ticks across the centre lines.
    p.setPen(thick);
    for (int i = 1; i <= nx; ++i)
        for (double x : {centreX + i * gridStep, centreX - i * gridStep})
            p.drawLine(QPointF(px(x), midY - kTickHalfLength), QPointF(px(x), midY + kTickHalfLength));
    for (int i = 1; i <= ny; ++i)
        for (double y : {centreY + i * gridStep, centreY - i * gridStep})
            p.drawLine(QPointF(midX - kTickHalfLength, py(y)), QPointF(midX + kTickHalfLength, py(y)));

    // Labels: right of the centre then left, up then down; each direction
    // ends at its first label with a negative pixel position.
    QFont font(QStringLiteral("Times New Roman"));
    if (mode == 0)
        font.setPixelSize(8);
    else
        font.setPointSize(8);
    p.setFont(font);
    p.setPen(Qt::black);
    if (mode == 0) {
        // Plain labels stand on white boxes, over the grid lines.
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(Qt::white);
    }
    // Every label of a direction differs from the next by the step: the
    // step's decimals and the centre's tell them apart.
    const int xDecimals = std::max(DecimalsOf(gridStep), DecimalsOf(centreX));
    const int yDecimals = std::max(DecimalsOf(gridStep), DecimalsOf(centreY));
    auto label = [&](double x, double y, double value, int decimals) {
        const QString text = tv::graphs::DecimalText(value, decimals);
        p.drawText(QRectF(x, y, 200, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
        return text;
    };
    lastXLabels.clear();
    for (int sign : {1, -1})
        for (int i = 1; i <= nx; ++i) {
            const double x = centreX + sign * i * gridStep;
            const double pixel = px(x);
            if (pixel < 0) break;
            lastXLabels.push_back(label(pixel, midY + kXLabelBelow, x, xDecimals));
        }
    for (int sign : {1, -1})
        for (int i = 1; i <= ny; ++i) {
            const double y = centreY + sign * i * gridStep;
            const double pixel = py(y);
            if (pixel < 0) break;
            label(midX - kYLabelLeft, pixel, y, yDecimals);
        }
}

void GraphicScale::paintEvent(QPaintEvent*) {
    lastClient = rect();
    if (width() <= 0 || height() <= 0) return;
    QImage picture(size(), QImage::Format_RGB32);
    Draw(picture, DrawMode());
    QPainter(this).drawImage(0, 0, picture);
}

// ---------------------------------------------------------------- CGraphicsScaleDlg

CGraphicsScaleDlg::CGraphicsScaleDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kDialogId));
    auto* centreGroup = Named(new QGroupBox(QStringLiteral("Centre of the graph area"), this), 1087);
    auto* paramGroup = Named(new QGroupBox(QStringLiteral("Parameters"), this), 1093);
    auto* axisGroup = Named(new QGroupBox(QStringLiteral("X axis"), this), 1100);
    preview_ = Named(new GraphicScale(this), kPreview);
    auto edit = [this](QWidget* parent, int id) {
        auto* e = Named(new QLineEdit(parent), id);
        e->setMinimumWidth(110);
        connect(e, &QLineEdit::textChanged, this, [this, id] { OnEditChanged(id); });
        return e;
    };
    auto* centreGrid = new QGridLayout(centreGroup);
    centreGrid->addWidget(Named(new QLabel(QStringLiteral("X:"), centreGroup), 1089), 0, 0);
    centreGrid->addWidget(edit(centreGroup, kCentreXEdit), 0, 1);
    centreGrid->addWidget(Named(new QLabel(QStringLiteral("Y:"), centreGroup), 1090), 1, 0);
    centreGrid->addWidget(edit(centreGroup, kCentreYEdit), 1, 1);
    auto* paramGrid = new QGridLayout(paramGroup);
    paramGrid->addWidget(Named(new QLabel(QStringLiteral("Divisions:"), paramGroup), 1094), 0, 0);
    paramGrid->addWidget(edit(paramGroup, kDivisionsEdit), 0, 1);
    auto* axisGrid = new QGridLayout(axisGroup);
    axisGrid->addWidget(Named(new QLabel(QStringLiteral("Minimum:"), axisGroup), 1101), 0, 0);
    axisGrid->addWidget(edit(axisGroup, kXMinEdit), 0, 1);
    axisGrid->addWidget(Named(new QLabel(QStringLiteral("Maximum:"), axisGroup), 1103), 1, 0);
    axisGrid->addWidget(edit(axisGroup, kXMaxEdit), 1, 1);

    auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), 1);
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), 2);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CGraphicsScaleDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QVBoxLayout;
    fields->addWidget(centreGroup);
    fields->addWidget(paramGroup);
    fields->addWidget(axisGroup);
    fields->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(fields);
    middle->addWidget(preview_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    preview_->setMinimumSize(300, 240);
}

QLineEdit* CGraphicsScaleDlg::Edit(int id) const { return tv::settings::ui::Control<QLineEdit>(this, id); }

void CGraphicsScaleDlg::OnInitDialog() {
    initialised_ = true;
    preview_->centreX = centreX;
    preview_->centreY = centreY;
    preview_->divisions = divisions;
    preview_->xMax = xMax;
    preview_->xMin = xMin;
    // Setting the texts runs the edit handlers, as typing would.
    Edit(kCentreXEdit)->setText(NumberText(centreX));
    Edit(kCentreYEdit)->setText(NumberText(centreY));
    Edit(kDivisionsEdit)->setText(NumberText(divisions));
    Edit(kXMinEdit)->setText(NumberText(xMin));
    Edit(kXMaxEdit)->setText(NumberText(xMax));

    using namespace tv::settings::ui;
    std::u16string caption;
    LoadTexts(u"graphicsscale", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Graph scale") : ToQString(caption));
    for (const auto& [control, index] :
         {std::pair{1087, 0}, {1089, 1}, {1090, 2}, {1093, 3}, {1094, 4}, {1100, 5}, {1101, 6}, {1103, 7}})
        SetControlTextIfPresent(*this, *this, control, index);
    SetButtonText(*this, *this, 1, 0);
    SetButtonText(*this, *this, 2, 1);
}

int CGraphicsScaleDlg::exec() {
    if (!initialised_) OnInitDialog();
    return QDialog::exec();
}

void CGraphicsScaleDlg::OnEditChanged(int id) {
    const QLineEdit* e = Edit(id);
    if (!e) return;
    const QString text = e->text();
    switch (id) {
    case kCentreXEdit: preview_->centreX = LeadingDecimal(text); break;
    case kCentreYEdit: preview_->centreY = LeadingDecimal(text); break;
    case kDivisionsEdit: preview_->divisions = DivisionsOf(text); break;
    case kXMinEdit: preview_->xMin = LeadingDecimal(text); break;
    case kXMaxEdit: preview_->xMax = LeadingDecimal(text); break;
    default: return;
    }
    preview_->repaint();
}

void CGraphicsScaleDlg::accept() {
    // A range that is empty or backwards, or no divisions, makes no view:
    // said, and the dialog stays open on the value to mend.
    // A text that is no number would be read as 0 and move the view
    // without a word.
    int refused = 0;
    int edit = 0;
    QString notNumber;
    for (int id : {kCentreXEdit, kCentreYEdit, kDivisionsEdit, kXMinEdit, kXMaxEdit}) {
        const QLineEdit* e = Edit(id);
        if (e && !IsDecimalText(e->text())) {
            refused = kTextRefusedNumber;
            edit = id;
            notNumber = e->text().trimmed();
            break;
        }
    }
    if (refused != 0) {
        // (said below)
    } else if (!(preview_->xMax > preview_->xMin)) {
        refused = kTextRefusedAxis;
        edit = kXMaxEdit;
    } else if (!(preview_->divisions >= 1)) {
        refused = kTextRefusedDivisions;
        edit = kDivisionsEdit;
    }
    if (refused != 0) {
        std::u16string text = GetText(refused);
        if (refused == kTextRefusedNumber)
            text = tv::platform::Utf8ToUtf16(
                FillMarks(tv::platform::Utf16ToUtf8(text), {notNumber.toStdString()}));
        tv::settings::ui::ShowTextBox(this, text, windowTitle().toStdU16String(),
                                      tv::platform::mb::Ok | tv::platform::mb::IconWarning);
        if (QLineEdit* e = Edit(edit)) {
            e->setFocus();
            e->selectAll();
        }
        return;
    }
    // The values are completed as a paint completes them, also when no
    // paint came after the last change (a dialog not yet shown, a hidden
    // preview): OK never hands back a centre that is off the middle.
    preview_->CompleteScale(std::max(1, preview_->width()), std::max(1, preview_->height()));
    centreX = preview_->centreX;
    centreY = preview_->centreY;
    divisions = preview_->divisions;
    xMax = preview_->xMax;
    xMin = preview_->xMin;
    QDialog::accept();
}

}  // namespace WindowClassesInterface
