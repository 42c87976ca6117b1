// What a user sees of a window, read from Qt after it has shown: which
// visible controls cover each other, which texts are wider or taller than
// the control that draws them (measured with the font metrics of the font
// the control draws with, in the rectangle Qt's style draws them in), and
// which access letters (Alt+letter) two controls of one window, or two
// items of one menu, share.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace tvtest {

// A control as a report names it: its class, object name and text.
inline std::string Named(const QWidget& widget) {
    std::string name = widget.metaObject()->className();
    if (!widget.objectName().isEmpty()) name += " '" + widget.objectName().toStdString() + "'";
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(&widget)) text = b->text();
    else if (auto* l = qobject_cast<const QLabel*>(&widget)) text = l->text();
    else if (auto* g = qobject_cast<const QGroupBox*>(&widget)) text = g->title();
    if (!text.isEmpty()) name += " \"" + text.left(60).toStdString() + "\"";
    return name;
}

// The part of a widget a user sees, in global coordinates: its rectangle
// clipped by each of its ancestors' up to its window (a control scrolled
// out of a scroll area's view is not seen).
inline QRect SeenRect(const QWidget& widget) {
    QRect seen(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    for (const QWidget* p = widget.parentWidget(); p; p = p->parentWidget()) {
        seen &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
        if (p->isWindow()) break;
    }
    return seen;
}

// The visible controls of a window that a user sees some of. The corner
// grip of a resizable window is none: Qt draws it over whatever stands in
// the corner, in every window that has one.
inline std::vector<QWidget*> ShownWidgets(QWidget& window) {
    std::vector<QWidget*> shown;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->isWindow() || w->window() != &window || !w->isVisible()) continue;
        if (qobject_cast<QSizeGrip*>(w)) continue;
        if (SeenRect(*w).isEmpty()) continue;
        shown.push_back(w);
    }
    return shown;
}

// Pairs of visible controls, neither inside the other, whose seen parts
// share pixels.
inline std::vector<std::string> Overlaps(QWidget& window) {
    std::vector<std::string> found;
    const std::vector<QWidget*> shown = ShownWidgets(window);
    for (size_t i = 0; i < shown.size(); ++i) {
        const QRect a = SeenRect(*shown[i]);
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->isAncestorOf(shown[j]) || shown[j]->isAncestorOf(shown[i])) continue;
            const QRect b = SeenRect(*shown[j]);
            if (!a.intersects(b)) continue;
            const QRect both = a & b;
            found.push_back(Named(*shown[i]) + " and " + Named(*shown[j]) + " share " + std::to_string(both.width()) +
                            "x" + std::to_string(both.height()) + " px");
        }
    }
    return found;
}

// A text as drawn: the access letter's '&' dropped, "&&" shown as '&'.
inline QString DrawnText(const QString& text) {
    QString drawn;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        drawn += text[i];
    }
    return drawn;
}

// The access letter of a text (the character after a single '&'),
// lower-cased; none when it has none.
inline QString AccessLetter(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.mid(i + 1, 1).toLower();
    }
    return QString();
}

inline std::string CutReport(const QWidget& widget, const QSize& text, const QSize& room) {
    return Named(widget) + ": text " + std::to_string(text.width()) + "x" + std::to_string(text.height()) +
           " in " + std::to_string(room.width()) + "x" + std::to_string(room.height());
}

// The size of a text laid out at most width wide (on one line without
// wrap); lines split at line breaks.
inline QSize TextSize(const QFontMetrics& metrics, const QString& text, bool wrap, int width) {
    const int flags = Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0);
    return metrics.boundingRect(QRect(0, 0, std::max(1, wrap ? width : 100000), 100000), flags, text).size();
}

// A label's text wider or taller than its contents (plain text measured
// as the style draws it, rich text as a document lays it out).
inline void CheckLabel(const QLabel& label, std::vector<std::string>& found) {
    if (label.text().isEmpty() || !label.pixmap().isNull()) return;
    const int margin = label.margin();
    const QRect room = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    QSize size;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        if (label.wordWrap()) document.setTextWidth(room.width());
        size = QSize(static_cast<int>(document.idealWidth() + 0.999), static_cast<int>(document.size().height() + 0.999));
    } else {
        size = TextSize(QFontMetrics(label.font()), label.buddy() ? DrawnText(label.text()) : label.text(),
                        label.wordWrap(), room.width());
    }
    if (size.width() > room.width() || size.height() > room.height()) found.push_back(CutReport(label, size, room.size()));
}

// A push button's, check box's or radio button's text wider than where the
// style draws it (beside its icon or box); a box whose text wraps (its
// own layout: the box, the spacing, the text) measured wrapped.
inline void CheckButton(const QAbstractButton& button, std::vector<std::string>& found) {
    if (button.text().isEmpty()) return;
    QStyle* style = button.style();
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    QStyle::SubElement contents;
    QStyle::PixelMetric indicator = QStyle::PM_IndicatorWidth;
    QStyle::PixelMetric spacing = QStyle::PM_CheckBoxLabelSpacing;
    if (auto* push = qobject_cast<const QPushButton*>(&button)) {
        contents = QStyle::SE_PushButtonContents;
        if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
    } else if (qobject_cast<const QRadioButton*>(&button)) {
        contents = QStyle::SE_RadioButtonContents;
        indicator = QStyle::PM_ExclusiveIndicatorWidth;
        spacing = QStyle::PM_RadioButtonLabelSpacing;
    } else if (qobject_cast<const QCheckBox*>(&button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else {
        return;  // tool buttons show images
    }
    QRect room = style->subElementRect(contents, &option, &button);
    if (!option.icon.isNull()) room.setWidth(room.width() - option.iconSize.width() - 4);
    const bool wraps = button.hasHeightForWidth() && !qobject_cast<const QPushButton*>(&button);
    if (wraps) {
        const int left = style->pixelMetric(indicator, &option, &button) + style->pixelMetric(spacing, &option, &button);
        room = QRect(left, 1, button.width() - left, button.height() - 1);
    }
    const QSize size = TextSize(QFontMetrics(button.font()), DrawnText(button.text()), wraps, room.width());
    if (size.width() > room.width() || size.height() > std::max(room.height(), button.height()))
        found.push_back(CutReport(button, size, room.size()));
}

// A group box's title wider than the box, or covered by one of its
// controls.
inline void CheckGroup(const QGroupBox& group, std::vector<std::string>& found) {
    if (group.title().isEmpty()) return;
    QStyleOptionGroupBox option;
    option.initFrom(&group);
    option.text = group.title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = group.alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (group.isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (group.isFlat()) option.features |= QStyleOptionFrame::Flat;
    const QRect title = group.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &group);
    const int width = QFontMetrics(group.font()).horizontalAdvance(DrawnText(group.title()));
    if (title.left() < 0 || title.right() > group.rect().right() || title.width() < width)
        found.push_back(CutReport(group, QSize(width, title.height()), group.size()));
    for (const QWidget* child : group.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->geometry().intersects(title))
            found.push_back(Named(*child) + " covers the title of " + Named(group));
}

// The shown entry of a list box wider than its field.
inline void CheckCombo(const QComboBox& combo, std::vector<std::string>& found) {
    if (combo.currentText().isEmpty() || combo.isEditable()) return;
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.currentText = combo.currentText();
    option.editable = false;
    option.frame = combo.hasFrame();
    const QRect room = combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    const QSize size = TextSize(QFontMetrics(combo.font()), combo.currentText(), false, room.width());
    if (size.width() > room.width()) found.push_back(CutReport(combo, size, room.size()));
}

// Column titles wider than their columns.
inline void CheckHeader(const QHeaderView& header, std::vector<std::string>& found) {
    if (header.orientation() != Qt::Horizontal || !header.model()) return;
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    for (int i = 0; i < header.count(); ++i) {
        if (header.isSectionHidden(i)) continue;
        const QString text = header.model()->headerData(i, Qt::Horizontal).toString();
        const int width = QFontMetrics(header.font()).horizontalAdvance(text) + 2 * margin;
        if (width > header.sectionSize(i))
            found.push_back(Named(header) + ": column " + std::to_string(i) + " \"" + text.toStdString() + "\" needs " +
                            std::to_string(width) + " has " + std::to_string(header.sectionSize(i)));
    }
}

// Texts of visible controls that do not fit where their control draws
// them: labels, buttons, check boxes and radio buttons, group box titles
// (and a title covered by one of the box's controls), the shown entry of
// a list box, the column titles of lists.
inline std::vector<std::string> CutTexts(QWidget& window) {
    std::vector<std::string> found;
    for (QWidget* w : ShownWidgets(window)) {
        if (auto* label = qobject_cast<QLabel*>(w)) CheckLabel(*label, found);
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) CheckButton(*button, found);
        else if (auto* group = qobject_cast<QGroupBox*>(w)) CheckGroup(*group, found);
        else if (auto* combo = qobject_cast<QComboBox*>(w)) CheckCombo(*combo, found);
        else if (auto* header = qobject_cast<QHeaderView*>(w)) CheckHeader(*header, found);
    }
    return found;
}

// The access letters of a window's visible controls that more than one
// control has (Alt+letter reaches one of them only); the menu bar of the
// window counts with them.
inline std::vector<std::string> AccessLetterClashes(QWidget& window) {
    std::map<QString, std::vector<std::string>> owners;
    for (QWidget* w : ShownWidgets(window)) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
        else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            for (QAction* a : bar->actions())
                if (a->isVisible() && !AccessLetter(a->text()).isEmpty())
                    owners[AccessLetter(a->text())].push_back("menu \"" + a->text().toStdString() + "\"");
            continue;
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i) && !AccessLetter(tabs->tabText(i)).isEmpty())
                    owners[AccessLetter(tabs->tabText(i))].push_back("tab \"" + tabs->tabText(i).toStdString() + "\"");
            continue;
        }
        const QString letter = AccessLetter(text);
        if (!letter.isEmpty()) owners[letter].push_back(Named(*w));
    }
    std::vector<std::string> found;
    for (const auto& [letter, named] : owners) {
        if (named.size() < 2) continue;
        std::string line = "'" + letter.toStdString() + "':";
        for (const std::string& n : named) line += " " + n + ";";
        found.push_back(line);
    }
    return found;
}

// The same for the items of a menu and, in turn, of each of its submenus.
inline std::vector<std::string> MenuAccessLetterClashes(const QList<QAction*>& actions, const std::string& where) {
    std::map<QString, std::vector<std::string>> owners;
    std::vector<std::string> found;
    for (QAction* a : actions) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const QString text = a->text().section(QLatin1Char('\t'), 0, 0);
        const QString letter = AccessLetter(text);
        if (!letter.isEmpty()) owners[letter].push_back(text.toStdString());
        if (QMenu* sub = a->menu()) {
            const std::vector<std::string> inner = MenuAccessLetterClashes(sub->actions(), where + " > " + text.toStdString());
            found.insert(found.end(), inner.begin(), inner.end());
        }
    }
    for (const auto& [letter, named] : owners) {
        if (named.size() < 2) continue;
        std::string line = where + ": '" + letter.toStdString() + "':";
        for (const std::string& n : named) line += " \"" + n + "\"";
        found.push_back(line);
    }
    return found;
}

}  // namespace tvtest
