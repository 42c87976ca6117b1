// How the script tests start the engine: through the program's own
// start-up (StartEngine), with the English language files of the source
// tree, the trace log off, and the recording bridges unless a test brings
// its own. Each test starts the engine afresh (a new library, an empty
// global table, empty error lists), as the program's start-up leaves it.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "script/enginestartup.h"
#include "script/scriptlibrary.h"

namespace tvtest {

inline EngineConfig TestEngineConfig() {
    EngineConfig config;
    if (const char* source = std::getenv("TV_SOURCE_DIR")) {
        const std::filesystem::path english = std::filesystem::path(source) / "data" / "Languages" / "english.xml";
        config.languageFile = english.string();
        config.defaultLanguageFile = english.string();
    }
    config.trace = false;
    return config;
}

// Starts the engine and marks a run as going on, so that assignments in
// formulas store as they do in a script.
inline void StartTestEngine(const EngineConfig& config = TestEngineConfig()) {
    StartEngine(config);
    g_pScriptLibrary->running = 1;
}

}  // namespace tvtest
