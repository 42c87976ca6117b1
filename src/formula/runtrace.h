// Trace lines of the engine: written to the program's trace log while the
// option OutputErrors is on, or to a writer a test installs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "digits/digitkernels.h"
#include "digits/digitsettings.h"

namespace tv::script {

// True when the trace log is on (the option OutputErrors of the process's
// settings). (Inline, the kernels' settings read in place: asked before
// every traced step.)
inline bool TraceOn() {
    return (g_pDigitKernels ? g_pDigitKernels->settings : ProcessDigitSettings()).ext.OutputErrors;
}
// Writes one trace line (only while the trace log is on).
void Trace(std::string_view line);
// Writes the line to the trace writer (or the trace log) whatever the
// option; for callers that test the option themselves.
void WriteTraceLine(std::string_view line);
// Where trace lines go (default: the program's trace log). Tests install
// their own; nullptr restores the default.
using TextWriter = std::function<void(const std::string&)>;
void SetTraceWriter(TextWriter writer);

}  // namespace tv::script
