/*
 * Hands graph start-up and shutdown on to the graph modules, keeping no state.
 */
#include "app/graphsetup.h"

#include "graphs/window/graphbuiltins.h"
#include "graphs/window/graphwindow.h"

namespace tv::app {

void StartGraphs() { tv::graphs::RegisterGraphBuiltins(); }

void StopGraphs() { tv::graphs::StopGraphWindows(); }

}  // namespace tv::app
