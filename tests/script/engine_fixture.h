// How the script tests start the engine: through the program's own
// start-up (StartEngine), with the English language files of the source
// tree, the trace log off, and the recording bridges unless a test brings
// its own. Each test starts the engine afresh (a new library, an empty
// global table, empty error lists), as the program's start-up leaves it.
//
// Formulas are evaluated in the environment of the program's engine, as a
// run evaluates them (TestEnvironment); Evaluate takes the settings as the
// test left them first, as a run takes them when it starts.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "script/enginestartup.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"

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

// The environment of the program's engine (start-up made it).
inline EvalEnvironment& TestEnvironment() { return *ProgramRunEnvironment(); }

// Starts the engine and marks a run as going on, so that assignments in
// formulas store as they do in a script.
inline void StartTestEngine(const EngineConfig& config = TestEngineConfig()) {
    StartEngine(config);
    TestEnvironment().SetRunning(true);
}

// The test environment with the settings as the test left them (taken
// afresh for each evaluation, as a run takes them when it starts).
inline EvalEnvironment& CurrentEnvironment() {
    TestEnvironment().TakeSettings();
    return TestEnvironment();
}

// The value of a loaded formula in env (the test environment by default),
// with the settings as they stand now.
inline XVariableItem* Evaluate(EquationItem& formula, EvalEnvironment& env = TestEnvironment()) {
    env.TakeSettings();
    return formula.CalcEquation(env);
}

}  // namespace tvtest
