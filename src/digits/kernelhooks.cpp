// Run-control hooks of the arithmetic kernels: flags, sinks, recorders.
#include "digits/kernelhooks.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "digits/extremnumber.h"

namespace tv::digits {

namespace {
std::atomic<KernelReportSink*> g_reportSink{nullptr};
std::atomic<KernelLevelSink*> g_levelSink{nullptr};
thread_local RunFlags* t_ownFlags = nullptr;
thread_local KernelReportSink* t_reportSink = nullptr;
std::atomic<void (*)()> g_stopCheckHook{nullptr};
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
    if (void (*hook)() = g_stopCheckHook.load(std::memory_order_relaxed)) hook();
    RunFlags& f = KernelRunFlags();
    while (f.pause.load(std::memory_order_relaxed) && !f.stop.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return f.stop.load(std::memory_order_relaxed);
}

void SetStopCheckHookForTesting(void (*hook)()) { g_stopCheckHook.store(hook); }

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
// The stretch of the step under way that StepPart's shares stand for.
thread_local double t_partFrom = 0;
thread_local double t_partSpan = 1;
}  // namespace

QuietStepParts::QuietStepParts() { ++t_quietParts; }
QuietStepParts::~QuietStepParts() { --t_quietParts; }

StepPartWindow::StepPartWindow(double from, double to) : from_(t_partFrom), span_(t_partSpan) {
    t_partFrom = from_ + std::clamp(from, 0.0, 1.0) * span_;
    t_partSpan = std::max(0.0, std::clamp(to, 0.0, 1.0) - std::clamp(from, 0.0, 1.0)) * span_;
}

StepPartWindow::~StepPartWindow() {
    t_partFrom = from_;
    t_partSpan = span_;
}

LevelScope::LevelScope(int32_t code)
    : sink_(GetKernelLevelSink()), outer_(t_innermostScope), outerFrom_(t_partFrom), outerSpan_(t_partSpan) {
    t_innermostScope = this;
    // The level's own steps: a window of the level outside does not reach in.
    t_partFrom = 0;
    t_partSpan = 1;
    if (sink_) sink_->PushLevel(code);
}

LevelScope::~LevelScope() {
    if (sink_) sink_->PopLevel();
    t_innermostScope = outer_;
    t_partFrom = outerFrom_;
    t_partSpan = outerSpan_;
}

LevelScope* LevelScope::Innermost() { return t_innermostScope; }

int64_t LevelScope::CurrentWeight() const { return run_ < runs_.size() ? runs_[run_].weight : 1; }

namespace {
int32_t AddCapped(int32_t a, int32_t b) { return a > INT32_MAX - b ? INT32_MAX : a + b; }
}  // namespace

void LevelScope::WriteProgress() {
    if (!sink_) return;
    // The figures are ints: a plan too large for them is shown scaled down
    // to the largest total that fits (the share stays).
    constexpr int64_t kMaxTotal = (INT32_MAX / kStepUnits - 1) * int64_t{kStepUnits};
    const int64_t whole = std::max<int64_t>(totalWeight_, 1) * kStepUnits;
    // (Rounded: a part of a window is a sum of fractions; part_ stays below
    // 1, so the step under way never shows as done.)
    const int64_t reached = doneWeight_ * kStepUnits + std::llround(part_ * static_cast<double>(CurrentWeight() * kStepUnits));
    int64_t total = whole, done = std::min(reached, whole);
    if (whole > kMaxTotal) {
        total = kMaxTotal;
        done = static_cast<int64_t>(static_cast<double>(done) / static_cast<double>(whole) * static_cast<double>(kMaxTotal));
    }
    // The steps first: a sink may hold the kernel at its done figure, and
    // the level then shows all of this write.
    sink_->SetLevelSteps(AddCapped(stepsDone_, passesDone_), AddCapped(steps_, passes_));
    sink_->SetLevelValue(1, static_cast<int32_t>(total));
    sink_->SetLevelValue(0, static_cast<int32_t>(std::min(done, total)));
}

void LevelScope::Plan(int32_t steps, int32_t weight) {
    if (steps <= 0) return;
    weight = std::max(weight, 1);
    runs_.push_back(Run{steps, weight});
    steps_ = steps_ > INT32_MAX - steps ? INT32_MAX : steps_ + steps;
    totalWeight_ += static_cast<int64_t>(steps) * weight;
    WriteProgress();
}

void LevelScope::Step() {
    if (steps_ == 0) return;  // no plan, no progress (see Part)
    doneWeight_ += CurrentWeight();
    if (run_ < runs_.size() && ++runDone_ >= runs_[run_].count) {
        ++run_;
        runDone_ = 0;
    }
    if (stepsDone_ < INT32_MAX) ++stepsDone_;
    // The step's passes are done with it, also those it found it did not
    // need (an AGM that met early).
    passesDone_ = passes_;
    part_ = 0;
    // Work beyond the plan: the total follows what was done.
    steps_ = std::max(steps_, stepsDone_);
    totalWeight_ = std::max(totalWeight_, doneWeight_);
    WriteProgress();
}

void LevelScope::Part(double fraction) {
    // A level without a plan reports no progress: its kernel is one that
    // ends before anyone could watch it, and its parts are not worth a write.
    if (steps_ == 0 || !(fraction > part_)) return;
    // A step done is the next Step's to report.
    part_ = std::min(fraction, 0.99);
    // Work beyond the plan: one more step under way.
    if (stepsDone_ >= steps_) {
        steps_ = stepsDone_ + 1;
        totalWeight_ = doneWeight_ + CurrentWeight();
    }
    WriteProgress();
}

void LevelScope::PlanPasses(int32_t passes) {
    if (steps_ == 0 || passes <= 0) return;  // no plan, no progress
    passes_ = AddCapped(passes_, passes);
    WriteProgress();
}

void LevelScope::PassDone(int32_t count) {
    if (steps_ == 0 || count <= 0 || passesDone_ >= passes_) return;
    passesDone_ = std::min(passes_, AddCapped(passesDone_, count));
    WriteProgress();
}

void PlanStepPasses(int32_t passes) {
    if (t_quietParts > 0) return;
    if (LevelScope* scope = LevelScope::Innermost()) scope->PlanPasses(passes);
}

void StepPassDone(int32_t count) {
    if (t_quietParts > 0) return;
    if (LevelScope* scope = LevelScope::Innermost()) scope->PassDone(count);
}

void PlanSteps(int32_t steps, int32_t weight) {
    if (LevelScope* scope = LevelScope::Innermost()) scope->Plan(steps, weight);
}

void StepDone() {
    if (LevelScope* scope = LevelScope::Innermost()) scope->Step();
}

void StepPart(double fraction) {
    if (t_quietParts > 0) return;
    if (LevelScope* scope = LevelScope::Innermost()) scope->Part(t_partFrom + std::clamp(fraction, 0.0, 1.0) * t_partSpan);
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

void RecordingLevelSink::SetLevelSteps(int32_t done, int32_t planned) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({'S', done, planned, {}});
}

std::vector<RecordingLevelSink::Event> RecordingLevelSink::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

}  // namespace tv::digits
