// Trace lines of the engine (see runtrace.h).
#include "formula/runtrace.h"

#include <mutex>

#include "foundation/errortryinfo.h"
#include "digits/digitkernels.h"
#include "digits/digitsettings.h"

namespace {

std::mutex g_traceMutex;
tv::script::TextWriter g_traceWriter;

// (The kernels' settings read in place: asked before every traced step.)
bool TraceLogOn() {
    return (g_pDigitKernels ? g_pDigitKernels->settings : ProcessDigitSettings()).ext.OutputErrors;
}

}  // namespace

namespace tv::script {

bool TraceOn() { return TraceLogOn(); }

void Trace(std::string_view line) {
    if (TraceLogOn()) WriteTraceLine(line);
}

void WriteTraceLine(std::string_view line) {
    TextWriter writer;
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        writer = g_traceWriter;
    }
    if (writer)
        writer(std::string(line));
    else
        g_ErrorTryInfo.AddLine(line);
}

void SetTraceWriter(TextWriter writer) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_traceWriter = std::move(writer);
}

}  // namespace tv::script
