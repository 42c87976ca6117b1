// Run-control hooks of the arithmetic kernels: flags, sinks, recorders.
#include "digits/kernelhooks.h"

#include <algorithm>
#include <chrono>
#include <climits>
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

namespace {
thread_local LevelScope* t_innermostScope = nullptr;
thread_local int t_quietParts = 0;
}  // namespace

QuietStepParts::QuietStepParts() { ++t_quietParts; }
QuietStepParts::~QuietStepParts() { --t_quietParts; }

LevelScope::LevelScope(int32_t code) : sink_(GetKernelLevelSink()), outer_(t_innermostScope) {
    t_innermostScope = this;
    if (sink_) sink_->PushLevel(code);
}

LevelScope::~LevelScope() {
    if (sink_) sink_->PopLevel();
    t_innermostScope = outer_;
}

LevelScope* LevelScope::Innermost() { return t_innermostScope; }

void LevelScope::WriteProgress() {
    if (!sink_) return;
    // Saturated: a level's figures are ints.
    constexpr int32_t kMaxSteps = INT32_MAX / kStepUnits - 1;
    const int32_t total = std::min(steps_, kMaxSteps) * kStepUnits;
    const int32_t done = std::min(stepsDone_, kMaxSteps) * kStepUnits + static_cast<int32_t>(part_ * kStepUnits);
    sink_->SetLevelValue(1, total);
    sink_->SetLevelValue(0, std::min(done, total));
}

void LevelScope::Plan(int32_t steps) {
    if (steps <= 0) return;
    steps_ = steps_ > INT32_MAX - steps ? INT32_MAX : steps_ + steps;
    WriteProgress();
}

void LevelScope::Step() {
    if (steps_ == 0) return;  // no plan, no progress (see Part)
    if (stepsDone_ < INT32_MAX) ++stepsDone_;
    part_ = 0;
    // Work beyond the plan: the total follows what was done.
    steps_ = std::max(steps_, stepsDone_);
    WriteProgress();
}

void LevelScope::Part(double fraction) {
    // A level without a plan reports no progress: its kernel is one that
    // ends before anyone could watch it, and its parts are not worth a write.
    if (steps_ == 0 || !(fraction > part_)) return;
    // A step done is the next Step's to report.
    part_ = std::min(fraction, 0.99);
    // Work beyond the plan: one more step under way.
    if (stepsDone_ >= steps_) steps_ = stepsDone_ + 1;
    WriteProgress();
}

void PlanSteps(int32_t steps) {
    if (LevelScope* scope = LevelScope::Innermost()) scope->Plan(steps);
}

void StepDone() {
    if (LevelScope* scope = LevelScope::Innermost()) scope->Step();
}

void StepPart(double fraction) {
    if (t_quietParts > 0) return;
    if (LevelScope* scope = LevelScope::Innermost()) scope->Part(fraction);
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
