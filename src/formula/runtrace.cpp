// Trace lines of the engine (see runtrace.h).
#include "formula/runtrace.h"

#include <mutex>

#include "foundation/errortryinfo.h"

namespace {

std::mutex g_traceMutex;
tv::script::TextWriter g_traceWriter;

}  // namespace

namespace tv::script {

void Trace(std::string_view line) {
    if (TraceOn()) WriteTraceLine(line);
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
