// How the program brings the calculation engine up and down. Everything the
// window side knows about the engine's own start-up order is in these three
// calls.
#pragma once

#include <cstdint>

class CalcErrorList;

namespace tv::app {

// Creates the function library (into g_pXFuncLib) and, only when that
// exists, the script engine (g_pScriptLibrary); only when both exist runs
// the library's start-up: option copies, the calculation pool, the trace
// log, the constants pi and e and the prime table (a missing constants file
// ends the program with its message). False when an object is missing.
bool CreateCalcEngine();

// The texts of the library and of the built-in dispatcher from the language
// files, then the run's error collector connected to the engine with its
// texts. Needs CreateCalcEngine and the languages; always true.
bool LoadCalcEngineTexts(CalcErrorList& errors);

// Asks a running script to stop and waits for its worker, then ends the
// calculation pool's threads; nothing waits longer than timeoutMs in all.
// False when the worker had not ended by then (the pool is then left as it
// is: its threads may still be needed by the worker).
bool StopCalcEngine(int64_t timeoutMs);

}  // namespace tv::app
