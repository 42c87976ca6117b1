// Controls by id and their language texts (see controltexts.h).
#include "settings/ui/controltexts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSizePolicy>

#include "foundation/ui/ownerwindow.h"
#include "platform/messaging.h"

namespace tv::settings::ui {

// Puts language texts on Qt controls found by their numeric object name, and enables, shows or
// hides such controls by id. The text setters wrap the dialog in a WidgetTextTarget and hand it to
// LangWindow::SetDlgItemText with a text index and a kind; the target then cleans the text with
// DisplayText and picks the setter by widget class. An id without a matching child is skipped, so
// callers need not check for it first.
QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

std::u16string FromQString(const QString& text) { return text.toStdU16String(); }

QString DisplayText(const std::u16string& text) {
    QString shown = ToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.remove(QChar(u'\0'));
    return shown;
}

QString IdName(int id) { return QString::number(id); }

void WidgetTextTarget::SetControlText(int controlId, const std::u16string& text) {
    QWidget* control = Control(&root_, controlId);
    if (!control) return;
    const QString shown = DisplayText(text);
    // The first matching class decides, and a widget of none of these classes gets the text as its
    // window title.
    if (auto* label = qobject_cast<QLabel*>(control)) label->setText(shown);
    else if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(shown);
    else if (auto* group = qobject_cast<QGroupBox*>(control)) group->setTitle(shown);
    else if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(shown);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) plain->setPlainText(shown);
    else control->setWindowTitle(shown);
}

void SetControlText(QWidget& root, const LangWindow& texts, int id, int index) {
    WidgetTextTarget target(root);
    texts.SetDlgItemText(target, id, static_cast<unsigned>(index), 0);
}

void SetButtonText(QWidget& root, const LangWindow& texts, int id, int index) {
    WidgetTextTarget target(root);
    texts.SetDlgItemText(target, id, static_cast<unsigned>(index), 1);
}

bool HasText(const LangWindow& texts, int index) {
    if (index < 0) return false;
    const size_t i = static_cast<size_t>(index);
    // Either list is enough: with 3 current and 5 default texts, index 4 is present and index 5 is
    // not.
    return i < texts.CurrentTexts().size() || i < texts.DefaultTexts().size();
}

void SetControlTextIfPresent(QWidget& root, const LangWindow& texts, int id, int index) {
    if (HasText(texts, index)) SetControlText(root, texts, id, index);
}

void EnableControls(const QWidget& root, std::initializer_list<int> ids, bool enable) {
    for (int id : ids)
        if (QWidget* control = Control(&root, id)) control->setEnabled(enable);
}

void ShowControls(const QWidget& root, std::initializer_list<int> ids, bool show) {
    for (int id : ids) {
        QWidget* control = Control(&root, id);
        if (!control) continue;
        QSizePolicy policy = control->sizePolicy();
        // A hidden widget normally gives up its place in the layout and its neighbours move; this
        // keeps the place. It is set before the visibility changes, so the layout does not shift
        // in between.
        policy.setRetainSizeWhenHidden(true);
        control->setSizePolicy(policy);
        control->setVisible(show);
    }
}

int ShowTextBox(QWidget* owner, const std::u16string& text, const std::u16string& caption, uint32_t style) {
    // The box is tied to the top-level window around owner, not to owner itself; without an owner
    // a null window goes to OwnerId.
    return tv::platform::ShowMessageBox(tv::foundation::ui::OwnerId(owner ? owner->window() : nullptr), text,
                                        caption, style);
}

}  // namespace tv::settings::ui
