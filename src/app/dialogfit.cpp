// Dialogs larger than their screen scroll (see dialogfit.h).
#include "app/dialogfit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSizeGrip>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "app/screenfit.h"

namespace tv::app {

namespace {

// The object name of the scroll area a fitted dialog's controls stand in.
constexpr char kScrollName[] = "dialogFitScroll";

// The room kept round a control scrolled into view (Qt's own margin).
constexpr int kRevealMargin = 50;

// The scroll area of a fitted dialog: it asks for what its controls need,
// no more than the room the dialog leaves it on its screen, with a scroll
// bar where they need more.
class FittingScrollArea : public QScrollArea {
public:
    explicit FittingScrollArea(QWidget& dialog) : QScrollArea(&dialog), dialog_(&dialog) {
        setObjectName(QLatin1String(kScrollName));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        // Focus stays with the controls; a control that takes it other
        // than by a click is scrolled into view (Reveal).
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override {
        const QWidget* content = widget();
        return content ? Fitted(content->sizeHint().expandedTo(content->minimumSizeHint())) : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override {
        const QWidget* content = widget();
        return content ? Fitted(content->minimumSizeHint()) : QScrollArea::minimumSizeHint();
    }
    // Scrolls a control that took the focus into view, through the scroll
    // areas it stands in up to this one, the innermost first. Qt's own
    // scroll area does so only for a Tab from one of its controls to
    // another: not for the focus coming from the dialog's buttons below
    // it, nor for an access letter.
    void Reveal(QWidget& control) {
        std::vector<QScrollArea*> areas;
        for (QWidget* p = control.parentWidget(); p && p != dialog_; p = p->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(p);
            if (area && area->widget() && area->widget()->isAncestorOf(&control)) areas.push_back(area);
            if (p == this) break;
        }
        if (areas.empty() || areas.back() != this) return;
        // The place of the focus a control shows (a list's current item);
        // without one Qt answers the control's middle line.
        const QRect place = control.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const bool placed = place.isValid() && place != control.QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect();
        for (QScrollArea* area : areas) {
            // The whole control where the view holds it (Qt's rule is
            // content with a text's cursor: a spin box half cut); else the
            // place of its focus (Qt's rule), or, without one, as much of
            // it as the view holds from its top left (Qt centres it).
            const QRect rect(control.mapTo(area->widget(), QPoint(0, 0)), control.size());
            const QSize view = area->viewport()->size();
            const bool fits = rect.width() <= view.width() && rect.height() <= view.height();
            if (!fits && placed) {
                area->ensureWidgetVisible(&control);
                continue;
            }
            // (The controls stand at minus the bars' values, left to right.)
            // A margin round the control as Qt's own keeps, where the room
            // has it; before a larger one, its group's title or its label.
            auto bring = [](QScrollBar* bar, int start, int length, int room) {
                const int margin = length >= room ? kRevealMargin : std::clamp((room - length) / 2, 0, kRevealMargin);
                start -= margin;
                length = std::min(length + 2 * margin, room);
                if (start < bar->value()) bar->setValue(start);
                else if (start + length > bar->value() + room) bar->setValue(start + length - room);
            };
            bring(area->horizontalScrollBar(), rect.left(), rect.width(), view.width());
            bring(area->verticalScrollBar(), rect.top(), rect.height(), view.height());
        }
    }
    // What the dialog takes round the scroll area (the buttons beside it).
    void SetChrome(const QSize& chrome) {
        chrome_ = chrome;
        updateGeometry();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The controls ask for other room (a part unfolded, a text
        // changed): so does the scroll area, whose sizes follow theirs.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // need, bounded by the room, with a bar in each direction where need
    // passes it (a bar across takes height, one down takes width).
    QSize Fitted(QSize need) const {
        const QSize room = dialog_ ? (ClientRoom(*dialog_) - chrome_).expandedTo(QSize(1, 1)) : need;
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const QWidget* content = widget();
        bool across = false;
        bool down = false;
        for (int pass = 0; pass < 2; ++pass) {
            across = need.width() + (down ? bar : 0) > room.width();
            const int width = std::min(need.width(), room.width() - (down ? bar : 0));
            int height = need.height();
            if (content && content->hasHeightForWidth()) height = std::max(height, content->heightForWidth(width));
            down = height + (across ? bar : 0) > room.height();
        }
        QSize wanted = need;
        if (content && content->hasHeightForWidth())
            wanted.setHeight(std::max(need.height(), content->heightForWidth(std::min(need.width(), room.width()))));
        wanted += QSize(down ? bar : 0, across ? bar : 0);
        return wanted.boundedTo(room);
    }

    QPointer<QWidget> dialog_;
    QSize chrome_;
};

// A dialog's own buttons: push buttons or a button box, and nothing else
// but room between them.
bool HoldsOnlyButtons(QLayoutItem* item) {
    if (!item) return false;
    if (QWidget* widget = item->widget())
        return qobject_cast<QDialogButtonBox*>(widget) || qobject_cast<QAbstractButton*>(widget);
    QLayout* layout = item->layout();
    if (!layout) return false;
    bool any = false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* inner = layout->itemAt(i);
        if (inner->spacerItem()) continue;
        if (!HoldsOnlyButtons(inner)) return false;
        any = true;
    }
    return any;
}

// Where the dialog's own buttons stand, off the scrolled controls.
enum class ButtonsAt { None, Foot, Side };

// Takes the dialog's own buttons off its layout: the last item of a
// vertical box (a row at the foot), of a horizontal box (a column at the
// right side), or the last row of a grid when one item spans all of it.
// Nothing when that place holds anything else.
QLayoutItem* TakeButtons(QLayout& layout, ButtonsAt& at) {
    at = ButtonsAt::None;
    QLayoutItem* taken = nullptr;
    if (auto* box = qobject_cast<QBoxLayout*>(&layout)) {
        const bool down = box->direction() == QBoxLayout::TopToBottom;
        if ((!down && box->direction() != QBoxLayout::LeftToRight) || box->count() < 2) return nullptr;
        if (!HoldsOnlyButtons(box->itemAt(box->count() - 1))) return nullptr;
        taken = box->takeAt(box->count() - 1);
        at = down ? ButtonsAt::Foot : ButtonsAt::Side;
    } else if (auto* grid = qobject_cast<QGridLayout*>(&layout)) {
        const int last = grid->rowCount() - 1;
        if (last < 1) return nullptr;
        int found = -1;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            if (row + rows - 1 < last) continue;
            // More than one item on the last row, or one that does not span it.
            if (found >= 0 || row != last || column != 0 || columns != grid->columnCount()) return nullptr;
            found = i;
        }
        if (found < 0 || !HoldsOnlyButtons(grid->itemAt(found))) return nullptr;
        taken = grid->takeAt(found);
        at = ButtonsAt::Foot;
    }
    // A sub-layout taken off keeps no parent until it is placed again.
    if (taken && taken->layout()) taken->layout()->setParent(nullptr);
    return taken;
}

// Adds a taken item (a layout, or a widget's item) to the end of a box or
// as a last row of a grid spanning it.
void Append(QLayout& layout, QLayoutItem* item) {
    auto* box = qobject_cast<QBoxLayout*>(&layout);
    auto* grid = qobject_cast<QGridLayout*>(&layout);
    const int row = grid ? grid->rowCount() : 0;
    const int columns = grid ? grid->columnCount() : 1;
    if (QLayout* inner = item->layout()) {
        if (box) box->addLayout(inner);
        else if (grid) grid->addLayout(inner, row, 0, 1, columns);
    } else if (QWidget* widget = item->widget()) {
        if (box) box->addWidget(widget);
        else if (grid) grid->addWidget(widget, row, 0, 1, columns);
        delete item;
    }
}

// Every widget a layout holds, at any depth.
void CollectWidgets(const QLayout& layout, QSet<const QWidget*>& widgets) {
    if (const QWidget* bar = layout.menuBar()) widgets.insert(bar);
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (const QWidget* widget = item->widget()) widgets.insert(widget);
        else if (const QLayout* inner = item->layout()) CollectWidgets(*inner, widgets);
    }
}

// A dialog with a layout that also places controls of its own beside it
// (a tool bar, page buttons) arranges itself: moving its layout would leave
// those standing over the scroll area.
bool PlacesControlsItself(const QWidget& dialog) {
    const QLayout* layout = dialog.layout();
    if (!layout) return false;
    QSet<const QWidget*> held;
    CollectWidgets(*layout, held);
    for (const QObject* child : dialog.children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (!widget || widget->isWindow() || held.contains(widget)) continue;
        if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
        if (qobject_cast<const QSizeGrip*>(widget)) continue;
        return true;
    }
    return false;
}

// The least size the dialog's controls take: its layout's, with the height
// its wrapped texts need at the width the room allows; for a dialog placed
// by hand, its own least size.
QSize NeededSize(QWidget& dialog, const QSize& room) {
    QLayout* layout = dialog.layout();
    if (!layout) {
        const QRect children = dialog.childrenRect();
        return dialog.minimumSize().expandedTo(QSize(children.right() + 1, children.bottom() + 1));
    }
    QSize need = layout->totalMinimumSize();
    if (layout->hasHeightForWidth()) {
        // The width the dialog takes: what its layout asks for, within the
        // room, and no less than its least.
        const int width = std::max(need.width(), std::min(room.width(), layout->totalSizeHint().width()));
        need.setHeight(std::max(need.height(), layout->totalHeightForWidth(width)));
    }
    return need;
}

// The focus order of the dialog's controls, to be kept across the move.
std::vector<QPointer<QWidget>> FocusOrder(QWidget& dialog) {
    std::vector<QPointer<QWidget>> order;
    for (QWidget* w = dialog.nextInFocusChain(); w && w != &dialog; w = w->nextInFocusChain()) order.push_back(w);
    return order;
}

void RestoreFocusOrder(const std::vector<QPointer<QWidget>>& order) {
    QWidget* previous = nullptr;
    for (const QPointer<QWidget>& w : order) {
        if (!w || w->focusPolicy() == Qt::NoFocus) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void MoveIntoScrollArea(QWidget& dialog) {
    const std::vector<QPointer<QWidget>> focusOrder = FocusOrder(dialog);
    QLayout* old = dialog.layout();
    ButtonsAt at = ButtonsAt::None;
    QLayoutItem* buttons = old ? TakeButtons(*old, at) : nullptr;
    const QMargins margins = old ? old->contentsMargins() : QMargins();
    const int spacing = old ? std::max(0, old->spacing()) : 0;
    // Buttons that do not fit the room beside the controls' least share
    // scroll with the rest.
    const QSize room = ClientRoom(dialog);
    if (buttons) {
        const QSize least = buttons->minimumSize();
        const bool fits = at == ButtonsAt::Foot ? least.width() + margins.left() + margins.right() <= room.width()
                                                : least.height() + margins.top() + margins.bottom() <= room.height();
        if (!fits) {
            Append(*old, buttons);
            buttons = nullptr;
            at = ButtonsAt::None;
        }
    }
    if (at == ButtonsAt::Foot) old->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
    else if (at == ButtonsAt::Side) old->setContentsMargins(margins.left(), margins.top(), 0, margins.bottom());
    auto* scroll = new FittingScrollArea(dialog);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dialogFitContent"));
    scroll->setWidget(content);
    if (old) {
        // The content takes the dialog's layout and, with it, the controls
        // the layout holds (their window stays the dialog: the focus chain
        // is kept).
        content->setLayout(old);
    } else {
        // A dialog placed by hand: its controls keep their places inside a
        // content of the dialog's size.
        const QSize size = NeededSize(dialog, room);
        for (QObject* child : dialog.children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget || widget == scroll || widget->isWindow()) continue;
            const QRect geometry = widget->geometry();
            const bool explicitlyHidden = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
            widget->setParent(content);
            widget->setGeometry(geometry);
            if (!explicitlyHidden && dialog.isVisible()) widget->show();
        }
        content->setFixedSize(size);
    }
    // A least or fixed size the dialog was given (its template's, or the
    // screen's bound on a layout that needed more) no longer holds: the
    // scroll area's layout says what the dialog needs.
    dialog.setMinimumSize(0, 0);
    dialog.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QBoxLayout* outer = at == ButtonsAt::Side ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                              : static_cast<QBoxLayout*>(new QVBoxLayout);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(spacing);
    outer->addWidget(scroll, 1);
    if (buttons) {
        auto* holder = new QVBoxLayout;
        if (at == ButtonsAt::Foot) holder->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
        else holder->setContentsMargins(0, margins.top(), margins.right(), margins.bottom());
        Append(*holder, buttons);
        outer->addLayout(holder);
        // The buttons, their margins and the spacing take this much of the
        // room on their side.
        const QSize least = holder->minimumSize();
        scroll->SetChrome(at == ButtonsAt::Foot ? QSize(0, least.height() + spacing)
                                                : QSize(least.width() + spacing, 0));
    }
    dialog.setLayout(outer);
    // Added to a dialog that is showing already (a fit at its show).
    if (dialog.isVisible()) {
        content->show();
        scroll->show();
    }
    RestoreFocusOrder(focusOrder);
}

// The width a message box's text is read at before it scrolls: the width
// Qt's own boxes wrap a long text at.
constexpr int kBoxTextWidth = 500;

// A message box whose text is taller than its screen holds shows the text
// in a scroll area of the room's height (Qt's box grows with its text and
// would be cut at the screen's edge, its last lines out of reach). The
// box's own label stays, hidden: the box sizes itself round the scroll area
// and still copies its text with Ctrl+C.
void FitMessageBox(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!grid || !label || label->isHidden() || box.findChild<QScrollArea*>(QLatin1String(kScrollName))) return;
    const int index = grid->indexOf(label);
    if (index < 0) return;
    const QSize room = ClientRoom(box);
    const QMargins margins = grid->contentsMargins();
    const QLabel* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    const int spacing = std::max(0, grid->horizontalSpacing());
    // The icon, the indent beside it and the margins take this much width.
    const int besides = margins.left() + margins.right() + 2 * spacing +
                        (icon && !icon->pixmap().isNull() ? icon->sizeHint().width() : 0) + 15;
    const int bar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &box);
    const int width = std::min(kBoxTextWidth, room.width() - besides);
    if (width <= bar) return;
    const int below = margins.top() + margins.bottom() + std::max(0, grid->verticalSpacing()) +
                      (buttons ? buttons->sizeHint().height() : 0);
    QLabel measure;
    measure.setFont(label->font());
    measure.setTextFormat(label->textFormat());
    measure.setWordWrap(true);
    measure.setText(label->text());
    if (measure.heightForWidth(width) + below <= room.height()) return;

    auto* text = new QLabel(label->text());
    text->setObjectName(QStringLiteral("boxText"));
    text->setTextFormat(label->textFormat());
    text->setWordWrap(true);
    text->setTextInteractionFlags(label->textInteractionFlags());
    text->setOpenExternalLinks(label->openExternalLinks());
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName(QLatin1String(kScrollName));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(text);
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    label->hide();
    grid->addWidget(scroll, row, column, rows, columns);
    // (The box is showing: a control added now shows only when told.)
    scroll->show();
    // The height the rest of the box takes, read from its layout with the
    // scroll area at a trial height, leaves the scroll area the rest.
    const int trial = std::max(1, room.height() / 2);
    scroll->setFixedSize(width, trial);
    grid->invalidate();
    const int others = grid->totalMinimumSize().height() - trial;
    scroll->setFixedSize(width, std::max(bar, room.height() - others));
}

// The scroll area a fitted dialog's controls stand in; null for a dialog
// that is not fitted so.
FittingScrollArea* ScrollAreaOf(const QWidget& dialog) {
    const QLayout* layout = dialog.layout();
    if (!layout || layout->count() == 0) return nullptr;
    QWidget* first = layout->itemAt(0)->widget();
    if (!first || first->objectName() != QLatin1String(kScrollName)) return nullptr;
    return dynamic_cast<FittingScrollArea*>(first);
}

// A dialog opened over a window of the program (the main window, which
// arranges itself, has none over it), other than a message box.
bool IsFittedDialog(const QWidget& widget) {
    return widget.isWindow() && widget.parentWidget() && qobject_cast<const QDialog*>(&widget) &&
           !qobject_cast<const QMessageBox*>(&widget);
}

// A dialog nobody sized opens at the size its layout asks for as far as
// the room holds it; Qt's own sizing stops at two thirds of the screen,
// which on a small screen leaves a dialog scrolling, or its layout
// squeezed, beside room it could have taken.
void SizeAsAsked(QWidget& dialog) {
    const QLayout* layout = dialog.layout();
    if (dialog.testAttribute(Qt::WA_Resized) || !layout) return;
    const QSize room = ClientRoom(dialog);
    QSize asked = dialog.sizeHint().expandedTo(dialog.minimumSizeHint()).boundedTo(room);
    // Texts that wrap at the width the room leaves may need more lines.
    if (layout->hasHeightForWidth())
        asked.setHeight(std::min(room.height(), std::max(asked.height(), layout->totalHeightForWidth(asked.width()))));
    const QSize size = dialog.size().expandedTo(asked).boundedTo(dialog.maximumSize());
    if (size == dialog.size()) return;
    dialog.resize(size);
    // Still a size of the dialog's own choosing at its next show.
    dialog.setAttribute(Qt::WA_Resized, false);
}

class DialogFitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool polish = type == QEvent::Polish;
        const bool show = type == QEvent::Show && !event->spontaneous();
        // A shown dialog whose layout asks for more (options unfolded,
        // controls added) is fitted again before its layout takes the room.
        const bool grown = type == QEvent::LayoutRequest;
        if (type == QEvent::FocusIn && watched->isWidgetType()) {
            // (A control clicked is where the user sees it already.)
            auto& control = *static_cast<QWidget*>(watched);
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason && !control.isWindow())
                if (FittingScrollArea* area = ScrollAreaOf(*control.window())) area->Reveal(control);
        }
        if ((polish || show || grown) && watched->isWidgetType()) {
            auto& widget = *static_cast<QWidget*>(watched);
            if (IsFittedDialog(widget)) {
                if (!grown || widget.isVisible()) FitDialogToScreen(widget);
                if (show) SizeAsAsked(widget);
            } else if (auto* box = qobject_cast<QMessageBox*>(&widget); box && show) {
                FitMessageBox(*box);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

bool ScrollsToFit(const QWidget& dialog) { return ScrollAreaOf(dialog) != nullptr; }

bool FitDialogToScreen(QWidget& dialog) {
    if (ScrollsToFit(dialog)) return true;
    if (PlacesControlsItself(dialog)) return false;
    const QSize room = ClientRoom(dialog);
    const QSize need = NeededSize(dialog, room);
    if (need.width() <= room.width() && need.height() <= room.height()) return false;
    MoveIntoScrollArea(dialog);
    return true;
}

void InstallDialogFit() {
    static QPointer<DialogFitFilter> installed;
    if (installed || !qApp) return;
    installed = new DialogFitFilter(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace tv::app
