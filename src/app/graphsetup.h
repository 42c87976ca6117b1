// The graphs in the program's start-up and shutdown.
#pragma once

namespace tv::app {

// Registers the graph built-ins of scripts (drawgraph, creategraphwindow,
// ...). Call once the engine is up and the window-thread service and the
// window registry are installed: the built-ins reach windows through them.
void StartGraphs();

// On the window thread, before the engine shuts down: every graph window
// still alive stops its compute pass and joins its threads, so no curve is
// evaluated while the engine goes down. The windows are destroyed after.
void StopGraphs();

}  // namespace tv::app
