// Run-control hooks of the arithmetic kernels: flags, sinks, recorders.
#include "digits/kernelhooks.h"

#include <chrono>
#include <thread>

#include "digits/extremnumber.h"

namespace tv::digits {

namespace {
std::atomic<KernelReportSink*> g_reportSink{nullptr};
std::atomic<KernelLevelSink*> g_levelSink{nullptr};
thread_local RunFlags* t_ownFlags = nullptr;
thread_local KernelReportSink* t_reportSink = nullptr;
}  // namespace

RunFlags& ProcessRunFlags() {
    static RunFlags flags;
    return flags;
}

RunFlags& KernelRunFlags() { return t_ownFlags ? *t_ownFlags : ProcessRunFlags(); }

RunFlags* SetThreadRunFlags(RunFlags* flags) {
    RunFlags* previous = t_ownFlags;
    t_ownFlags = flags;
    return previous;
}

bool ThreadHasOwnRunFlags() { return t_ownFlags != nullptr; }

bool WaitWhilePausedThenStop() {
    RunFlags& f = KernelRunFlags();
    while (f.pause.load(std::memory_order_relaxed) && !f.stop.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return f.stop.load(std::memory_order_relaxed);
}

void SetKernelReportSink(KernelReportSink* sink) { g_reportSink.store(sink); }
KernelReportSink* GetKernelReportSink() { return t_reportSink ? t_reportSink : g_reportSink.load(); }

KernelReportSink* BindThreadReportSink(KernelReportSink* sink) {
    KernelReportSink* previous = t_reportSink;
    t_reportSink = sink;
    return previous;
}

KernelReportSink* ThreadReportSink() { return t_reportSink; }
void SetKernelLevelSink(KernelLevelSink* sink) { g_levelSink.store(sink); }
KernelLevelSink* GetKernelLevelSink() { return g_levelSink.load(); }

LevelScope::LevelScope(int32_t code) : sink_(GetKernelLevelSink()) {
    if (sink_) sink_->PushLevel(code);
}

LevelScope::~LevelScope() {
    if (sink_) sink_->PopLevel();
}

void LevelScope::Text(const char* text) {
    if (sink_) sink_->SetLevelText(text);
}

void LevelScope::Value(int32_t field, int32_t value) {
    if (sink_) sink_->SetLevelValue(field, value);
}

void RecordingReportSink::AddWarning(int32_t code, int32_t textIndex, int32_t line, ExtremNumber* value,
                                     int32_t operationNumber) {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.push_back({code, textIndex, line, operationNumber, std::shared_ptr<ExtremNumber>(value)});
}

void RecordingReportSink::AddError(int32_t code, int32_t line) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back({code, line});
}

std::vector<RecordingReportSink::Warning> RecordingReportSink::Warnings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_;
}

std::vector<RecordingReportSink::Error> RecordingReportSink::Errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

void RecordingReportSink::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.clear();
    errors_.clear();
}

void RecordingLevelSink::PushLevel(int32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({'P', code, 0, {}});
}

void RecordingLevelSink::PopLevel() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({'O', 0, 0, {}});
}

void RecordingLevelSink::SetLevelValue(int32_t field, int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({'V', field, value, {}});
}

void RecordingLevelSink::SetLevelText(const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({'T', 0, 0, text ? text : ""});
}

std::vector<RecordingLevelSink::Event> RecordingLevelSink::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

}  // namespace tv::digits
