// Controls by numeric id and their texts from the language files.
//
// Every control of a dialog carries its numeric id as its objectName
// ("1043"), so that texts, handlers and tests find it the same way. The
// texts come from a LangWindow section; these helpers put them on Qt
// controls of any kind.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

#include "settings/langwindow.h"

namespace tv::settings::ui {

QString ToQString(const std::u16string& text);
std::u16string FromQString(const QString& text);
// A language text for display: CR LF becomes a line break, and the NULs
// that stand for '|' separators are left out.
QString DisplayText(const std::u16string& text);

// The object name of a control id.
QString IdName(int id);

// The child of root with that id, searched depth-first (nullptr when none).
template <class T = QWidget>
T* Control(const QWidget* root, int id) {
    return root->findChild<T*>(IdName(id));
}

// Sets the text of root's controls by id: labels, buttons, group boxes and
// edits each in their own way.
class WidgetTextTarget final : public LangTextTarget {
public:
    explicit WidgetTextTarget(QWidget& root) : root_(root) {}
    void SetControlText(int controlId, const std::u16string& text) override;

private:
    QWidget& root_;
};

// Text index of texts on control id (kind 0 of LangWindow::SetDlgItemText).
void SetControlText(QWidget& root, const LangWindow& texts, int id, int index);
// Button text index (kind 1: the common button texts; the control keeps
// its text when neither language has it).
void SetButtonText(QWidget& root, const LangWindow& texts, int id, int index);
// Text index when either language has it; otherwise the control keeps the
// text it was built with.
void SetControlTextIfPresent(QWidget& root, const LangWindow& texts, int id, int index);
// True when the current or the default language has text index.
bool HasText(const LangWindow& texts, int index);

// Enables or disables the controls with these ids.
void EnableControls(const QWidget& root, std::initializer_list<int> ids, bool enable);
// Shows or hides them (their room in the layout is kept).
void ShowControls(const QWidget& root, std::initializer_list<int> ids, bool show);

// A message box through the platform's message-box service, owned by
// owner's window; text and caption are language texts.
int ShowTextBox(QWidget* owner, const std::u16string& text, const std::u16string& caption, uint32_t style);

}  // namespace tv::settings::ui
