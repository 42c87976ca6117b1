// Bringing the databases up with the engine, and down again.
#pragma once

#include <filesystem>
#include <string>

namespace tv::databases {

// Registers the database built-ins and their end-of-run cleanup with the
// script engine (after the engine's start-up, before the first run), then
// creates the application's database manager over folder (the default
// databases folder when empty), creates the folder when missing and loads
// the registered databases. False (with a reason) when the folder cannot be
// made; the manager then holds no entries and every opendb finds nothing.
bool StartDatabases(const std::filesystem::path& folder = {}, std::string* error = nullptr);
// Closes every open database and removes the application's manager;
// then ends the calls to database servers still under way (FinishCallThreads).
// False when a call did not end even so (one left inside a driver that
// waits on something else than its server): the process then ends without
// tearing its libraries down (std::_Exit), so that nothing waits for that
// call or pulls the driver from under it.
bool StopDatabases();

}  // namespace tv::databases
