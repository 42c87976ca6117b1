// Handlers of the built-in functions: the one registration call.
//
// Every built-in has one row in the built-in table (funclib/builtintable.h:
// id, name, argument counts, group). The dispatcher carries a call out with
// the handler registered for the row; a row without a handler gives the
// undefined number. The script engine registers its own groups at start-up
// (RegisterScriptBuiltins, from the engine start-up); the libraries of
// windows, graphs, sound and databases register theirs in the same way,
// after the engine start-up and before the first run:
//
//     void ShowWindowBuiltin(BuiltinCall& call) {
//         if (call.argCount != 1) return;                    // undefined number
//         const XVariableItem* handle = call.FetchArgument(0);
//         ...                                                // call.SetNumber(...)
//     }
//     void RegisterWindowBuiltins() {
//         RegisterBuiltins({{"showwindow", &ShowWindowBuiltin}, {"hidewindow", &HideWindowBuiltin}});
//     }
//
// A handler runs on the thread that evaluates the formula (the script
// worker, a pool thread, a graph compute thread or the window thread for
// the calculator pane), with its whole state in the BuiltinCall
// (formula/executiontypes.h): it fetches and checks its arguments through the
// call and leaves its result in one of the call's result slots. Work on
// windows goes through the window-thread bridge (platform/windowthread.h).
//
// A handler may serve one argument count only: setpoint makes a point from
// two arguments in the script engine, and the graph library registers its
// four-argument form beside it with RegisterBuiltin("setpoint", &h, 4). A
// call uses the handler registered for its argument count, else the one
// registered for any count.
//
// Registration is made before runs begin; handlers are read without a lock
// by every evaluating thread, so registering while formulas are evaluated is
// safe but a call may still see the previous handler.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "funclib/builtintable.h"
#include "platform/messaging.h"
#include "formula/executiontypes.h"

// How many handlers of a single argument count one row can hold.
inline constexpr int32_t kMaxCountHandlers = 4;

// One handler to install: the built-in by name, the handler, and the
// argument count it serves (kAnyArgumentCount: every count).
struct BuiltinBinding {
    std::string_view name;
    BuiltinHandler handler;
    int32_t argumentCount = kAnyArgumentCount;
};

// Installs handler for the built-in id, for calls with argumentCount
// arguments or (kAnyArgumentCount) for every count, replacing what was
// there; a null handler removes it. False for an id outside 1..155, a
// negative count other than kAnyArgumentCount, or when the row already
// holds kMaxCountHandlers handlers of single counts.
bool RegisterBuiltin(int32_t id, BuiltinHandler handler, int32_t argumentCount = kAnyArgumentCount);
// The same by name; false when the name is no built-in.
bool RegisterBuiltin(std::string_view name, BuiltinHandler handler, int32_t argumentCount = kAnyArgumentCount);
// Installs each binding; false when any of them failed (the others are in).
bool RegisterBuiltins(std::initializer_list<BuiltinBinding> bindings);

// The handler a call of id with argumentCount arguments runs: the one of
// that count, else the one of any count; null when the row has none.
BuiltinHandler FindBuiltinHandler(int32_t id, int32_t argumentCount);
// True when some handler is registered for the row.
bool HasBuiltinHandler(int32_t id);

// Registers the script engine's own groups (mathematics, output, strings,
// formulas, matrices, files, fractions and coordinate matrices, and the
// point forms of setpoint and getpoint). Once per process; later calls do
// nothing.
void RegisterScriptBuiltins();

// The name of a built-in id, null outside 1..155; the id of a name (exact
// comparison, case included), 0 when the name is no built-in.
const char* BuiltinNameOfId(int32_t id);
int32_t BuiltinIdOfName(std::string_view name);

// Window objects as the window and graph built-ins hand them to scripts:
// an object value of a window subtype (XVariable::ObjScriptWindow,
// ObjGraphWindow, or XVariable::ObjWindowHandle for a bare window handle)
// holding the window's id in the window registry (platform/windowregistry.h).
// Copies of the value share the id; a closed window's id finds nothing.
namespace tv::builtins {
// A new value of that subtype holding id (the caller owns it).
XVariable* NewWindowObject(int32_t subtype, tv::platform::WindowId id);
// The id held by a kind-0 item whose value is an object of that subtype;
// 0 for anything else.
tv::platform::WindowId WindowIdOf(const XVariableItem* item, int32_t subtype);
}  // namespace tv::builtins
