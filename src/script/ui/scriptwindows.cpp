// Script windows and the window built-ins (see scriptwindows.h).
#include "script/ui/scriptwindows.h"

#include <QWidget>

#include <algorithm>
#include <cstdint>

#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/windowregistry.h"
#include "platform/windowthread.h"
#include "formula/builtinregistry.h"
#include "formula/executiontypes.h"

namespace WindowClassesInterface {

CRunDlg::CRunDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Dialog"));
    setModal(false);
    // A caption with the system menu's close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
}

}  // namespace WindowClassesInterface

namespace tv::scriptwindows {

namespace {

using tv::platform::WindowId;
using tv::platform::WindowKind;
using WindowClassesInterface::CRunDlg;

// The window of a window-handle or script-window argument (0: neither).
WindowId HandleArgument(const XVariableItem* item) {
    if (const WindowId id = tv::builtins::WindowIdOf(item, XVariable::ObjWindowHandle)) return id;
    return tv::builtins::WindowIdOf(item, XVariable::ObjScriptWindow);
}

// Runs work with the live window of id on the window thread and waits;
// defaultAnswer when the window is gone or there is no window thread.
template <class F>
int32_t WithWindow(WindowId id, int32_t defaultAnswer, F work) {
    if (id == 0) return defaultAnswer;
    return tv::platform::CallOnWindowThread(defaultAnswer, [&]() -> int32_t {
        auto* widget = static_cast<QWidget*>(tv::platform::GetWindowRegistry().Find(id));
        if (!widget) return defaultAnswer;
        work(*widget);
        return 1;
    });
}

// createwindow(x, y, width, height, unused): the fifth argument is not
// evaluated.
void CreateWindowBuiltin(BuiltinCall& call) {
    if (call.argCount != 5) return;
    int32_t box[4] = {};
    for (int i = 0; i < 4; ++i) {
        const XNumber* n = BuiltinCall::NumberOf(call.FetchArgument(i));
        if (!n) return;
        n->ToInt(&box[i]);
    }
    const WindowId id = tv::platform::CallOnWindowThread(WindowId{0}, [&] {
        return CreateScriptWindow(box[0], box[1], box[2], box[3]);
    });
    if (id == 0) return;
    call.valueResult.reset(tv::builtins::NewWindowObject(XVariable::ObjScriptWindow, id));
}

void ShowWindowBuiltin(BuiltinCall& call) {
    if (call.argCount != 1) return;
    WithWindow(HandleArgument(call.FetchArgument(0)), 0, [](QWidget& w) {
        w.showNormal();
        w.update();
    });
}

void HideWindowBuiltin(BuiltinCall& call) {
    if (call.argCount != 1) return;
    WithWindow(HandleArgument(call.FetchArgument(0)), 0, [](QWidget& w) { w.hide(); });
}

void IsWindowBuiltin(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const WindowId id = HandleArgument(call.FetchArgument(0));
    if (id == 0) return;
    call.SetNumber(tv::builtins::NewInt(WithWindow(id, 0, [](QWidget&) {})));
}

void UpdateWindowBuiltin(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const WindowId id = HandleArgument(call.FetchArgument(0));
    if (id == 0) return;
    call.SetNumber(tv::builtins::NewInt(WithWindow(id, 0, [](QWidget& w) { w.repaint(); })));
}

}  // namespace

WindowId CreateScriptWindow(int x, int y, int width, int height) {
    auto* dialog = new CRunDlg();
    width = std::clamp(width, 0, QWIDGETSIZE_MAX);
    height = std::clamp(height, 0, QWIDGETSIZE_MAX);
    dialog->move(x, y);
    dialog->resize(width, height);
    const WindowId id = tv::platform::GetWindowRegistry().Add(static_cast<QWidget*>(dialog), WindowKind::ScriptWindow);
    QObject::connect(dialog, &QObject::destroyed, [id] { tv::platform::GetWindowRegistry().Remove(id); });
    dialog->show();
    // The four numbers are the outer rectangle, frame and caption included:
    // the frame is known once the window is shown.
    const QRect frame = dialog->frameGeometry();
    const int extraWidth = frame.width() - dialog->width();
    const int extraHeight = frame.height() - dialog->height();
    if (extraWidth > 0 || extraHeight > 0)
        dialog->resize(std::max(0, width - extraWidth), std::max(0, height - extraHeight));
    return id;
}

void CloseScriptWindows() {
    auto& registry = tv::platform::GetWindowRegistry();
    for (const WindowId id : registry.Ids(WindowKind::ScriptWindow))
        delete static_cast<QWidget*>(registry.Find(id, WindowKind::ScriptWindow));
}

void RegisterWindowBuiltins() {
    RegisterBuiltins({
        {"createwindow", &CreateWindowBuiltin},
        {"showwindow", &ShowWindowBuiltin},
        {"hidewindow", &HideWindowBuiltin},
        {"iswindow", &IsWindowBuiltin},
        {"updatewindow", &UpdateWindowBuiltin},
    });
}

}  // namespace tv::scriptwindows
