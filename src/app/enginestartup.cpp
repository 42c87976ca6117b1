/*
 * Brings the calculation engine up in two steps and down in one, through the global library
 * pointers; creation must succeed first, since the text loading uses the function library without
 * checking it.
 */
#include "app/enginestartup.h"

#include "foundation/cxallocator.h"
#include "funclib/threadpool.h"
#include "funclib/xfunclib.h"
#include "script/calcexpression.h"
#include "script/executiontypes.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"

namespace tv::app {

bool CreateCalcEngine() {
    if (!g_pXFuncLib) {
        // The library and the engine live until the process ends.
        RuntimeHeapScope runtime;
        g_pXFuncLib = new XFuncLib();
    }
    if (!g_pXFuncLib) return false;
    EnsureScriptLibrary();
    if (!g_pScriptLibrary) return false;
    // Runs on every successful call, also when the library already existed.
    g_pXFuncLib->Init();
    return true;
}

bool LoadCalcEngineTexts(CalcErrorList& errors) {
    g_pXFuncLib->LoadTexts();
    if (g_pScriptLibrary && g_pScriptLibrary->executor) g_pScriptLibrary->executor->LoadTexts();
    ScriptEngineStartUp(&errors, true);
    return true;
}

bool StopCalcEngine(int64_t timeoutMs) {
    if (ScriptRunActive()) StopScriptRun();
    // The worker may still use the pool, so its end is awaited first.
    if (!WaitScriptRunEnd(timeoutMs)) return false;
    if (g_pXFuncLib && g_pXFuncLib->ThreadPool()) g_pXFuncLib->ThreadPool()->StopThreads();
    return true;
}

}  // namespace tv::app
