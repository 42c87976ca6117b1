// Windows that scripts make, and the window built-ins.
//
// createwindow(x, y, width, height, unused) makes a CRunDlg: an empty
// modeless dialog with the caption "Dialog", a title bar and a close
// button, whose outer rectangle is x, y, width, height, shown. It is made on the window
// thread (the script worker waits for it) and kept in the window registry as
// a ScriptWindow (a QWidget*); the script holds an object value with its
// registry id. When the user closes it the dialog is destroyed and its id
// finds nothing any more.
//
// showwindow (92), hidewindow (93), iswindow (100) and updatewindow (101)
// take a window handle (getwindowid (99) of a graph window, from the graph
// library) or a script
// window: show, hide, "is it a live window" (1 or 0) and repaint (1, or 0
// when the window is gone). Without a window thread (tvrun, engine tests)
// createwindow gives the undefined number, and so does everything on it.
//
// Script windows live until the user closes them or the program ends
// (CloseScriptWindows, on the window thread); a run ending leaves them open.
#pragma once

#include <QDialog>

#include "platform/messaging.h"

namespace WindowClassesInterface {

// The dialog a script makes: no controls, it handles nothing itself.
class CRunDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRunDlg(QWidget* parent = nullptr);
};

}  // namespace WindowClassesInterface

namespace tv::scriptwindows {

// Registers createwindow, showwindow, hidewindow, iswindow and
// updatewindow, after the engine start-up (again: the same handlers).
void RegisterWindowBuiltins();

// On the window thread: a new script window at x, y with that size, shown
// and registered; its id.
tv::platform::WindowId CreateScriptWindow(int x, int y, int width, int height);

// On the window thread: closes every script window (program exit).
void CloseScriptWindows();

}  // namespace tv::scriptwindows
