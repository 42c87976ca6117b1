// Work done at the end of every run.
//
// A library that holds something for the length of a run (open files,
// sound players, windows a script made, open database tables) adds a hook
// once at start-up; the run entry calls every hook at the end of each run,
// on the script worker, after the script's globals are freed and before the
// run-finished messages go out, whatever way the run ended (success, a text
// that does not parse, an exception, a stop):
//
//     // start-up of the sound library:
//     AddRunEndHook("sound", [] { StopAllPlayers(); });
//     // script windows are released on the window thread:
//     AddRunEndHook("script windows", [] {
//         tv::platform::RunOnWindowThread([] { CloseScriptWindows(); });
//     });
//
// Hooks run in the order they were added. An exception thrown by one is
// caught (and traced when the trace log is on); the others still run. A
// hook must not wait for the window thread by other means than the bridge
// (platform/windowthread.h), which answers at once once shutdown has begun.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using RunEndHook = std::function<void()>;

// Adds a hook under a name (for the trace log) and returns its id (> 0).
int32_t AddRunEndHook(std::string name, RunEndHook hook);
// Removes the hook of that id; false when there is none.
bool RemoveRunEndHook(int32_t id);
// Runs every hook once, in order (the run entry calls it).
void RunRunEndHooks();
