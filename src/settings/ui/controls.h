// Controls of the settings and other dialogs that Qt has no direct
// counterpart of: check boxes, radio buttons and labels whose long texts
// wrap onto several lines, the free-standing up-down arrows, and the count box (an
// edit paired with an up-down that holds a whole number within a range).
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>

namespace tv::settings::ui {

// Width in pixels at which long texts of check boxes and labels wrap when
// the layout asks for their size: pages stay about as wide as the dialog
// templates were, whatever the language.
inline constexpr int kWrapWidth = 430;
// The width asked for a text that stands on one line where there is room
// (it wraps only where the layout has less).
inline constexpr int kOneLine = 1 << 20;

// The whole number at the start of a text: leading blanks, an optional
// sign, digits; 0 when there are none. Values beyond the int range are
// held at its ends.
int LeadingInt(const QString& text);
// The decimal number at the start of a text (leading blanks, sign, digits,
// point, fraction, exponent); 0 when there is none.
double LeadingDouble(const QString& text);

// The layout and drawing shared by the check boxes and radio buttons whose
// text wraps: the indicator at the top left, the text beside it, asking for
// the room of its lines wrapped at a width (kWrapWidth for multi-line
// texts, kOneLine for one line) and, given less width, wrapping further,
// down to its longest word, taking the height its lines then need.
// Where the text stands on one line the button is the plain one of its
// kind, sized and drawn by the style (oneLine: the size the style gives
// it).
class WrappedButtonText {
public:
    WrappedButtonText(QAbstractButton& button, bool exclusive, int wrapWidth);
    QSize SizeHint(const QSize& oneLine) const;
    QSize MinimumSizeHint(const QSize& oneLine) const;
    int HeightForWidth(int width, const QSize& oneLine) const;
    // Whether the text wraps at the button's width.
    bool Wraps(const QSize& oneLine) const { return button_.width() < oneLine.width(); }
    // Draws the button with its text wrapped; option as the button's
    // initStyleOption makes it.
    void Paint(QStyleOptionButton option) const;

private:
    QRect IndicatorRect() const;
    int TextLeft() const;
    QSize SizeForTextWidth(int textWidth) const;

    QAbstractButton& button_;
    bool exclusive_;
    int wrapWidth_;
};

// A check box or radio button (Button) whose text wraps (see
// WrappedButtonText). Clicking the text toggles it, as with any of its
// kind.
template <class Button, bool kExclusive>
class WrappedButton : public Button {
public:
    explicit WrappedButton(const QString& text, QWidget* parent = nullptr, int wrapWidth = kWrapWidth)
        : Button(text, parent), text_(*this, kExclusive, wrapWidth) {}
    QSize sizeHint() const override { return text_.SizeHint(Button::sizeHint()); }
    QSize minimumSizeHint() const override { return text_.MinimumSizeHint(Button::sizeHint()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return text_.HeightForWidth(width, Button::sizeHint()); }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!text_.Wraps(Button::sizeHint())) {
            Button::paintEvent(event);
            return;
        }
        QStyleOptionButton option;
        this->initStyleOption(&option);
        text_.Paint(option);
    }
    bool hitButton(const QPoint& pos) const override {
        return text_.Wraps(Button::sizeHint()) ? this->rect().contains(pos) : Button::hitButton(pos);
    }

private:
    WrappedButtonText text_;
};

class WrapCheckBox : public WrappedButton<QCheckBox, false> {
    Q_OBJECT
public:
    using WrappedButton::WrappedButton;
};

class WrapRadioButton : public WrappedButton<QRadioButton, true> {
    Q_OBJECT
public:
    using WrappedButton::WrappedButton;
};

// A label whose text asks for the room of its lines wrapped at a width
// (kWrapWidth, or kOneLine for one line) and, given another width, wraps
// at it (down to its longest word) and takes the height it then needs.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapLabel(const QString& text, QWidget* parent = nullptr, int wrapWidth = kWrapWidth);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    int wrapWidth_;
};

// Up and down arrows holding a position within a range. Only the user's
// steps (the arrows, the keys, StepBy) report PositionChanged.
class UpDownControl : public QWidget {
    Q_OBJECT
public:
    explicit UpDownControl(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    // Sets the position, held within the range; no signal.
    void SetPosition(int position);
    int Position() const { return position_; }
    // A step as the arrows make it (delta +1 up, -1 down).
    void StepBy(int delta);

signals:
    void PositionChanged(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

// An edit and its up-down holding one count. Editing the box sets the
// count and the up-down to the number at the start of its text, held
// within the range at both ends, without rewriting the text; a step of
// the up-down writes its new position into the box and the count.
class CountBox : public QObject {
    Q_OBJECT
public:
    CountBox(QLineEdit* edit, UpDownControl* upDown, int minimum, int maximum, QObject* parent = nullptr);

    void SetRange(int minimum, int maximum);
    int Value() const { return value_; }
    // The box shows text, and the count follows it (as if typed).
    void SetText(const QString& text);
    // The up-down at value, the box showing it, the count value.
    void SetValue(int value);

    QLineEdit* Edit() const { return edit_; }
    UpDownControl* UpDown() const { return upDown_; }

signals:
    void ValueChanged(int value);

private:
    void OnTextChanged(const QString& text);
    void OnUpDown(int position);

    QLineEdit* edit_;
    UpDownControl* upDown_;
    int minimum_;
    int maximum_;
    int value_ = 0;
};

}  // namespace tv::settings::ui
