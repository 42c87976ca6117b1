// Wrapping check boxes and labels, up-downs and count boxes (see controls.h).
#include "settings/ui/controls.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace tv::settings::ui {

// Parsing stops at the first character that is not a digit, so "  -12px" gives -12, while "px12",
// a lone sign and an empty text give 0.
int LeadingInt(const QString& text) {
    int at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
    long long value = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        value = value * 10 + (text[at++].unicode() - u'0');
        // Capped at each digit, so the long long cannot overflow however long the text is. The cap
        // is one above INT_MAX because INT_MIN has that magnitude: "-2147483648" survives whole,
        // and the same digits without the sign are clamped to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

double LeadingDouble(const QString& text) {
    // strtod in the C locale reads exactly the leading numeric part.
    const std::string latin = text.toLatin1().toStdString();
    const char* begin = latin.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    // Only characters picked here reach strtod, which would otherwise also take hexadecimal, "inf"
    // and "nan": "0x10" gives 0. Several points may be collected, but strtod stops at the second,
    // so "1.2.3" gives 1.2.
    std::string number;
    const char* p = begin;
    if (*p == '+' || *p == '-') number += *p++;
    while ((*p >= '0' && *p <= '9') || *p == '.') number += *p++;
    if ((*p == 'e' || *p == 'E') && !number.empty()) {
        // The exponent is held apart until a digit proves it: "5e+" gives 5, "5e+2" gives 500.
        std::string exponent(1, *p++);
        if (*p == '+' || *p == '-') exponent += *p++;
        if (*p >= '0' && *p <= '9') {
            while (*p >= '0' && *p <= '9') exponent += *p++;
            number += exponent;
        }
    }
    if (number.empty()) return 0;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // strtod leaves end at the start when it converts nothing, as for a lone "-" or ".".
    return end == number.c_str() ? 0 : value;
}

// ---------------------------------------------------------------------------

namespace {

// Size of a text laid out at most maxWidth wide (on one line when it fits).
QSize WrappedTextSize(const QFontMetrics& metrics, const QString& text, int maxWidth) {
    // An empty text still has the height of one line, so its control does not collapse.
    if (text.isEmpty()) return QSize(0, metrics.height());
    // The height is merely ample room for the lines. Callers subtract the indicator or margins
    // from their width, which can leave zero or less, hence the floor of 1.
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, std::max(1, maxWidth), 1000000), Qt::TextWordWrap | Qt::AlignLeft, text);
    return bounds.size();
}

// The width of the text's longest word: the least width it wraps at
// without cutting a word.
int LongestWord(const QFontMetrics& metrics, const QString& text) {
    int longest = 0;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        longest = std::max(longest, metrics.horizontalAdvance(word));
    return longest;
}

}  // namespace

// The button is kept by reference and must outlive this object; WrappedButton ensures that by
// holding it as a member of the button itself.
WrappedButtonText::WrappedButtonText(QAbstractButton& button, bool exclusive, int wrapWidth)
    : button_(button), exclusive_(exclusive), wrapWidth_(wrapWidth) {
    // Its height follows its width: a layout may give it more lines than
    // it asks for (a fixed height would hold it to its asked-for lines).
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    button.setSizePolicy(policy);
}

QRect WrappedButtonText::IndicatorRect() const {
    QStyleOptionButton option;
    option.initFrom(&button_);
    QStyle* style = button_.style();
    const int width =
        style->pixelMetric(exclusive_ ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, &option, &button_);
    const int height = style->pixelMetric(exclusive_ ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight,
                                          &option, &button_);
    // Centres the indicator on the first text line, not on the whole button. The added 1 matches
    // the top offset of the text in Paint: a 16-pixel line and a 13-pixel indicator give top 2.
    const int top = std::max(0, (button_.fontMetrics().height() - height) / 2) + 1;
    return QRect(0, top, width, height);
}

int WrappedButtonText::TextLeft() const {
    const QStyle::PixelMetric spacing = exclusive_ ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing;
    return IndicatorRect().width() + button_.style()->pixelMetric(spacing, nullptr, &button_);
}

QSize WrappedButtonText::SizeForTextWidth(int textWidth) const {
    const QSize textSize = WrappedTextSize(button_.fontMetrics(), button_.text(), textWidth);
    const QRect indicator = IndicatorRect();
    // QRect::bottom() is top + height - 1, so 1 is added to get the height down to the indicator's
    // lower edge. The button is at least that high, even when its text is shorter.
    return QSize(TextLeft() + textSize.width() + 2, std::max(indicator.bottom() + 1, textSize.height() + 2));
}

QSize WrappedButtonText::SizeHint(const QSize& oneLine) const {
    // The wrap width covers the whole button, so the indicator and its spacing are taken off
    // before the text is measured.
    if (oneLine.width() <= wrapWidth_) return oneLine;
    return SizeForTextWidth(wrapWidth_ - TextLeft());
}

// As Qt's wrapping labels do: the least width is the longest word's, the
// height the one asked for (a layout asks heightForWidth for more where it
// gives less width).
QSize WrappedButtonText::MinimumSizeHint(const QSize& oneLine) const {
    // Measuring through SizeForTextWidth adds the indicator and padding to the word's width. The
    // plain size caps the result, so a short text never demands more than the style asks.
    const int least = SizeForTextWidth(LongestWord(button_.fontMetrics(), button_.text())).width();
    return QSize(std::min(least, oneLine.width()), SizeHint(oneLine).height());
}

int WrappedButtonText::HeightForWidth(int width, const QSize& oneLine) const {
    // The same threshold as Wraps, so a button drawn by the style also gets the style's height.
    if (width >= oneLine.width()) return oneLine.height();
    // Takes off the 2 pixels SizeForTextWidth adds. With TextLeft at 20, a width of 200 is
    // measured at 178 while Paint has 180, so the drawn text has no less width than the measured
    // one.
    return SizeForTextWidth(width - TextLeft() - 2).height();
}

void WrappedButtonText::Paint(QStyleOptionButton option) const {
    QStylePainter painter(&button_);
    option.rect = IndicatorRect();
    painter.drawPrimitive(exclusive_ ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, option);
    const QRect textRect(TextLeft(), 1, button_.width() - TextLeft(), button_.height() - 1);
    button_.style()->drawItemText(&painter, textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                  button_.palette(), button_.isEnabled(), button_.text(), QPalette::WindowText);
    if (button_.hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(&button_);
        focus.rect = textRect.adjusted(-1, -1, 0, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// ---------------------------------------------------------------------------

WrapLabel::WrapLabel(const QString& text, QWidget* parent, int wrapWidth) : QLabel(text, parent), wrapWidth_(wrapWidth) {
    setWordWrap(true);
    // A one-line text stands level with the control beside it, as a plain
    // label does; lines wrapped at the template's width start at the top.
    setAlignment(Qt::AlignLeft | (wrapWidth == kOneLine ? Qt::AlignVCenter : Qt::AlignTop));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // WrapLabel does not override hasHeightForWidth, and QWidget answers it from this flag. The
    // new policy replaces the one QLabel set for word wrap, so without the flag layouts would not
    // ask for heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrapLabel::sizeHint() const {
    const QSize textSize = WrappedTextSize(fontMetrics(), text(), wrapWidth_);
    const int margins = 2 * margin() + 2;
    return QSize(textSize.width() + margins, textSize.height() + margins);
}

QSize WrapLabel::minimumSizeHint() const {
    const int margins = 2 * margin() + 2;
    // The height belongs to the preferred wrap width, not to this narrow one; heightForWidth gives
    // the taller value.
    return QSize(LongestWord(fontMetrics(), text()) + margins, sizeHint().height());
}

int WrapLabel::heightForWidth(int width) const {
    const int margins = 2 * margin() + 2;
    return WrappedTextSize(fontMetrics(), text(), width - margins).height() + margins;
}

// ---------------------------------------------------------------------------

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
        button->setAutoRepeat(true);
        button->setFixedSize(18, 12);
        // The arrows take no focus, so a click leaves it in the edit, and the Up and Down keys go
        // to this control, which is reached by Tab.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
    }
    connect(up_, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { StepBy(-1); });
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void UpDownControl::SetRange(int minimum, int maximum) {
    // The bounds may come in either order. A position outside them moves to the nearer end without
    // a signal: 80 becomes 50 after SetRange(50, 10).
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
}

void UpDownControl::SetPosition(int position) { position_ = std::clamp(position, minimum_, maximum_); }

void UpDownControl::StepBy(int delta) {
    // Added as long long, since position plus delta could pass the int range. A step at either end
    // leaves the position unchanged and sends no signal.
    const long long next = std::clamp<long long>(static_cast<long long>(position_) + delta, minimum_, maximum_);
    if (next == position_) return;
    position_ = static_cast<int>(next);
    emit PositionChanged(position_);
}

void UpDownControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) StepBy(1);
    else if (event->key() == Qt::Key_Down) StepBy(-1);
    else QWidget::keyPressEvent(event);
}

void UpDownControl::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // One step per event, however far the wheel turned. Accepting the event keeps a scrolling
    // parent from moving too.
    if (delta != 0) StepBy(delta > 0 ? 1 : -1);
    event->accept();
}

// ---------------------------------------------------------------------------

CountBox::CountBox(QLineEdit* edit, UpDownControl* upDown, int minimum, int maximum, QObject* parent)
    : QObject(parent), edit_(edit), upDown_(upDown), minimum_(minimum), maximum_(maximum) {
    // The up-down may be null, the edit may not. The bounds are stored as given, so minimum must
    // not exceed maximum here. The count stays 0 until the text next changes, whatever the edit
    // already shows.
    if (upDown_) upDown_->SetRange(minimum, maximum);
    connect(edit_, &QLineEdit::textChanged, this, &CountBox::OnTextChanged);
    if (upDown_) connect(upDown_, &UpDownControl::PositionChanged, this, &CountBox::OnUpDown);
}

void CountBox::SetRange(int minimum, int maximum) {
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    if (upDown_) upDown_->SetRange(minimum_, maximum_);
    // The count is clamped silently: the box keeps its text and ValueChanged is not sent.
    value_ = std::clamp(value_, minimum_, maximum_);
}

void CountBox::SetText(const QString& text) {
    // QLineEdit sends no textChanged for an equal text, so the handler is called directly;
    // otherwise the count could stay stale after a range change.
    if (edit_->text() == text) OnTextChanged(text);
    else edit_->setText(text);
}

void CountBox::SetValue(int value) {
    value = std::clamp(value, minimum_, maximum_);
    if (upDown_) upDown_->SetPosition(value);
    // The count itself is set by OnTextChanged, which this reaches in both branches of SetText.
    SetText(QString::number(value));
}

void CountBox::OnTextChanged(const QString& text) {
    // With a range of 1 to 64, typing "200" counts as 64 and an emptied box as 1, while the text
    // stays as typed.
    value_ = std::clamp(LeadingInt(text), minimum_, maximum_);
    if (upDown_) upDown_->SetPosition(value_);
    emit ValueChanged(value_);
}

// The text change comes back through OnTextChanged, whose SetPosition sends no signal, so the
// round ends there.
void CountBox::OnUpDown(int position) { SetText(QString::number(position)); }

}  // namespace tv::settings::ui
