// The graph built-ins of scripts: drawgraph (84), creategraphwindow (95),
// the four-argument setpoint (96; the two-argument point form is the
// script engine's), getmaingraphwindow (97), setgraphscale (98),
// getwindowid (99: a window handle of a graph window) and drawpoints (128).
// getpoint (102) is the script engine's point form.
//
// The handlers run on the thread that evaluates the formula (the script
// worker, mostly). They never hold a window pointer: a script's graph
// window is an object value with the window's registry id
// (tv::builtins::NewWindowObject), and every request is handed to the
// window thread, which looks the id up there and then; a window closed
// meanwhile is simply not found. Requests are queued in order and never
// wait (setpoint in a loop loses no point); only creategraphwindow waits
// for the window thread, which makes the window.
//
// The window drawgraph and getmaingraphwindow use is the one the script
// made last with creategraphwindow while it lives, else the graph pane's
// window; a window made by a script never becomes the window of the graph
// constructor and the scale dialog.
//
// The program calls RegisterGraphBuiltins once, after StartEngine and after
// installing its window-thread service and window registry.
#pragma once

#include "platform/messaging.h"

namespace tv::graphs {

void RegisterGraphBuiltins();

// The window drawgraph and getmaingraphwindow use now (0: none).
tv::platform::WindowId ScriptGraphWindowId();

}  // namespace tv::graphs
