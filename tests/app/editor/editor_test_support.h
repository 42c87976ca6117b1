// Helpers of the editor tests: key sequences sent straight to the editor.
//
// A sequence is text to type with keys in braces: {Left} {Right} {Up} {Down}
// {Home} {End} {Delete} {Back} {Enter} {Tab} {Esc} {PgUp} {PgDn} {F2},
// {Shift+} and {Shift-} (Shift pressed, released; keys in between carry the
// Shift modifier), {^A} {^Space} ... (a Ctrl chord with a letter or Space).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <map>
#include <string>

namespace tvtest {

inline void SendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

inline void Play(QWidget* target, const std::u16string& keys) {
    static const std::map<std::u16string, int> names = {
        {u"Left", Qt::Key_Left},     {u"Right", Qt::Key_Right},   {u"Up", Qt::Key_Up},
        {u"Down", Qt::Key_Down},     {u"Home", Qt::Key_Home},     {u"End", Qt::Key_End},
        {u"Delete", Qt::Key_Delete}, {u"Back", Qt::Key_Backspace}, {u"Enter", Qt::Key_Return},
        {u"Tab", Qt::Key_Tab},       {u"Esc", Qt::Key_Escape},    {u"PgUp", Qt::Key_PageUp},
        {u"PgDn", Qt::Key_PageDown}, {u"F2", Qt::Key_F2},
    };
    Qt::KeyboardModifiers modifiers;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != u'{') {
            SendKey(target, QChar(keys[i]).toUpper().unicode(), modifiers, QString(QChar(keys[i])));
            continue;
        }
        const size_t end = keys.find(u'}', i);
        const std::u16string name = keys.substr(i + 1, end - i - 1);
        i = end;
        if (name == u"Shift+") {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
            QApplication::sendEvent(target, &press);
            modifiers |= Qt::ShiftModifier;
        } else if (name == u"Shift-") {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
            modifiers &= ~Qt::ShiftModifier;
        } else if (name[0] == u'^') {
            const int key = name == u"^Space" ? Qt::Key_Space : Qt::Key_A + (name[1] - u'A');
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, modifiers | Qt::ControlModifier);
            QApplication::sendEvent(target, &press);
            SendKey(target, key, modifiers | Qt::ControlModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, modifiers);
            QApplication::sendEvent(target, &release);
        } else {
            const int key = names.at(name);
            const QString text = key == Qt::Key_Return ? QStringLiteral("\r")
                                 : key == Qt::Key_Tab  ? QStringLiteral("\t")
                                                       : QString();
            SendKey(target, key, modifiers, text);
        }
    }
}

}  // namespace tvtest
