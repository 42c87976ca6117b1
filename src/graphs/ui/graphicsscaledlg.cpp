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

template <class T>
T* Named(T* widget, int id) {
    widget->setObjectName(IdName(id));
    return widget;
}

QString NumberText(double value) {
    const auto text = DoubleToWString(value);
    return text ? QString::fromStdU16String(*text) : QString();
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

// A limit of the scale as the refusals name it ("1E+300", "1E-300").
std::string LimitText(double limit) { return QString::number(limit, 'E', 0).toStdString(); }

// The divisions a text gives: the whole part of a text that is wholly one
// number ("1e2" is 100, not 1), else the integer of its leading digits, so
// that the preview follows a text being typed.
double DivisionsOf(const QString& text) {
    if (!IsDecimalText(text)) return LeadingInteger(text);
    return std::clamp(std::trunc(LeadingDecimal(text)), -1e18, 1e18);
}

}  // namespace

// ---------------------------------------------------------------- GraphicScale

GraphicScale::GraphicScale(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(220, 180);
}

int GraphicScale::DrawMode() const { return forcedMode_ >= 0 ? forcedMode_ : AppOptions().GraphicDrawMode; }

bool GraphicScale::Refused() const {
    // The centre OK hands back: the middle of the x range.
    return refusedText_ || !(divisions >= 1) ||
           !tv::graphs::ScaleFits(xMin, xMax, (xMin + xMax) / 2, centreY, divisions);
}

void GraphicScale::CompleteScale(int width, int height) {
    const double w = width;
    const double h = height;
    const double span = h / w * (xMax - xMin);
    yMax = centreY + span / 2;
    yMin = centreY - span / 2;
    // The graph window's step; the centre moves to the middle of the
    // ranges, where the window's axes then cross.
    gridStep = divisions > 0 ? tv::graphs::MajorStep(xMax - xMin, divisions) : 0;
    centreX = (xMin + xMax) / 2;
    centreY = (yMin + yMax) / 2;
}

void GraphicScale::Draw(QImage& image, int mode) {
    const int W = image.width();
    const int H = image.height();
    lastPlan_ = tv::graphs::AxesPlan();
    drawnLabels_.clear();
    if (W <= 0 || H <= 0) return;
    image.fill(Qt::white);
    CompleteScale(W, H);
    if ((mode != tv::graphs::kDrawPlain && mode != tv::graphs::kDrawSmooth) || Refused()) return;

    // The window's scale after OK, at the preview's size: the same plan,
    // drawn by the same back end.
    tv::graphs::GraphScale scale;
    scale.centreX = centreX;
    scale.centreY = centreY;
    scale.divisions = divisions;
    scale.xMin = xMin;
    scale.xMax = xMax;
    scale.width = W;
    scale.height = H;
    lastPlan_ = tv::graphs::PlanAxes(scale);
    renderer_.Prepare(mode, W, H, static_cast<float>(logicalDpiY()), font());
    renderer_.DrawAxes(lastPlan_);
    drawnLabels_ = renderer_.DrawnLabels();
    QPainter(&image).drawImage(0, 0, renderer_.Picture());
}

QStringList GraphicScale::XLabelTexts() const {
    QStringList texts;
    for (int side : {1, -1})
        for (const tv::graphs::AxisLabel& label : drawnLabels_)
            if (!label.onYAxis && label.step * side > 0) texts.push_back(QString::fromStdU16String(label.text));
    return texts;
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
    // A field that is no number (as OK would refuse it) draws nothing,
    // rather than the view its leading digits, or 0, would make.
    bool refused = false;
    for (int field : {kCentreXEdit, kCentreYEdit, kDivisionsEdit, kXMinEdit, kXMaxEdit})
        if (const QLineEdit* other = Edit(field); other && !IsDecimalText(other->text())) refused = true;
    preview_->SetRefusedText(refused);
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
    // Values beyond what a double can draw with (CheckScale): the first
    // field that goes past the largest value, else the x axis too narrow
    // for the values' size or for any.
    const auto beyond = [](double v) { return std::fabs(v) > tv::graphs::kLargestScaleValue; };
    const double middle = (preview_->xMin + preview_->xMax) / 2;
    const tv::graphs::ScaleLimit limit =
        tv::graphs::CheckScale(preview_->xMin, preview_->xMax, middle, preview_->centreY, preview_->divisions);
    if (refused != 0) {
        // (said below)
    } else if (!(preview_->xMax > preview_->xMin)) {
        refused = kTextRefusedAxis;
        edit = kXMaxEdit;
    } else if (!(preview_->divisions >= 1)) {
        refused = kTextRefusedDivisions;
        edit = kDivisionsEdit;
    } else if (beyond(preview_->centreY) || beyond(preview_->xMin) || beyond(preview_->xMax)) {
        refused = kTextRefusedLarge;
        edit = beyond(preview_->centreY) ? kCentreYEdit : beyond(preview_->xMin) ? kXMinEdit : kXMaxEdit;
    } else if (limit == tv::graphs::ScaleLimit::kNarrow) {
        refused = kTextRefusedNarrow;
        edit = kXMaxEdit;
    } else if (limit == tv::graphs::ScaleLimit::kUnresolved) {
        refused = kTextRefusedUnresolved;
        edit = kXMaxEdit;
    }
    if (refused != 0) {
        std::u16string text = GetText(refused);
        if (refused == kTextRefusedNumber)
            text = tv::platform::Utf8ToUtf16(
                FillMarks(tv::platform::Utf16ToUtf8(text), {notNumber.toStdString()}));
        else if (refused == kTextRefusedLarge || refused == kTextRefusedNarrow) {
            const std::string limitText = LimitText(refused == kTextRefusedLarge ? tv::graphs::kLargestScaleValue
                                                                                 : tv::graphs::kNarrowestScaleSpan);
            text = tv::platform::Utf8ToUtf16(FillMarks(tv::platform::Utf16ToUtf8(text), {limitText, limitText}));
        } else if (refused == kTextRefusedUnresolved) {
            const std::vector<std::string> marks = tv::graphs::UnresolvedGridMarks(
                preview_->xMin, preview_->xMax, middle, preview_->centreY, preview_->divisions);
            text = tv::platform::Utf8ToUtf16(FillMarks(tv::platform::Utf16ToUtf8(text), marks.data(), marks.size()));
        }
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
