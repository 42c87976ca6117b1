// Run issues of numeric values and the stop-flag hook (see numberissues.h).
#include "numbers/numberissues.h"

#include "digits/digitsettings.h"
#include "numbers/numberoptions.h"

namespace {
std::atomic<NumberIssueSink*> g_sink{nullptr};
std::atomic<uint64_t> g_dropped{0};
}  // namespace

std::atomic<const std::atomic<bool>*> g_numberStopFlag{nullptr};
constinit thread_local const std::atomic<bool>* t_numberStopFlag = nullptr;

void RecordingNumberIssueSink::Report(const NumberIssue& issue) {
    std::lock_guard<std::mutex> lock(mutex_);
    issues_.push_back(issue);
}

std::vector<NumberIssue> RecordingNumberIssueSink::Issues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return issues_;
}

size_t RecordingNumberIssueSink::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return issues_.size();
}

void RecordingNumberIssueSink::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    issues_.clear();
}

void SetNumberIssueSink(NumberIssueSink* sink) { g_sink.store(sink); }

namespace {
thread_local NumberIssueSink* t_sink = nullptr;
}  // namespace

NumberIssueSink* GetNumberIssueSink() { return g_sink.load(); }

NumberIssueSink* BindThreadNumberIssueSink(NumberIssueSink* sink) {
    NumberIssueSink* previous = t_sink;
    t_sink = sink;
    return previous;
}

NumberIssueSink* NumberIssueSinkInForce() { return t_sink ? t_sink : g_sink.load(); }

void ReportNumberIssue(bool isError, NumberIssueCode code, std::string operation, IssueText text,
                       std::vector<std::string> values) {
    // What goes wrong once the evaluation is being stopped comes of the stop
    // (an operation cut short gives no number): the run says it stopped,
    // once, and the operations it cut short add nothing to that.
    if (NumberStopRequested()) return;
    NumberIssueSink* sink = NumberIssueSinkInForce();
    if (!sink) {
        g_dropped.fetch_add(1);
        return;
    }
    NumberIssue issue;
    issue.isError = isError;
    issue.code = code;
    issue.operation = std::move(operation);
    issue.text = text;
    issue.values = std::move(values);
    sink->Report(issue);
}

uint64_t DroppedNumberIssueCount() { return g_dropped.load(); }

void SetNumberStopFlag(const std::atomic<bool>* flag) { g_numberStopFlag.store(flag); }

const std::atomic<bool>* SetThreadNumberStopFlag(const std::atomic<bool>* flag) {
    const std::atomic<bool>* previous = t_numberStopFlag;
    t_numberStopFlag = flag;
    return previous;
}

namespace {
std::atomic<NumberTraceWriter> g_traceWriter{nullptr};
}  // namespace

void SetNumberTraceWriter(NumberTraceWriter writer) { g_traceWriter.store(writer); }

void NumberTrace(const char* line) {
    if (!ExtSettingsInForce().OutputErrors) return;
    NumberTraceWriter writer = g_traceWriter.load();
    if (writer) writer(line);
}
