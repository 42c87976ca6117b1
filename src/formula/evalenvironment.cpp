// Evaluation environments (see evalenvironment.h).
#include "formula/evalenvironment.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "formula/calcexpression.h"
#include "formula/numberprogram.h"
#include "numbers/numberissues.h"
#include "platform/processes.h"

// Sets up the state an evaluation works with and lends it to the calling thread. A root
// environment points at the flags, error list and tables it is given or makes its own, while a
// branch points at its parent's. Settings are held as shared snapshots, so replacing one leaves
// other holders' values unchanged. ThreadBinding saves the thread's earlier pointers and puts them
// back when destroyed, so nested bindings must end innermost first.
EvalEnvironment::EvalEnvironment() : EvalEnvironment(Setup{}) {}

// Only the first error counts: once the list holds one, a full stack met while unwinding adds
// nothing.
void EvalEnvironment::ReportStackFull(const char* function) {
    if (HasErrors()) return;
    uintptr_t low = 0;
    size_t size = 0;
    if (!tv::platform::CurrentThreadStack(&low, &size)) size = 0;
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(size) / double(1 << 20));
    std::string text = mib;
    // A whole size loses its decimal: 8 MiB prints as "8.0" and becomes "8", while "1.5" stays.
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    errors_->AddError(CalcErrorList::kErrorStackFull, function, errors_->CurrentLine(), std::move(text), 0);
}

EvalEnvironment::EvalEnvironment(const Setup& setup)
    : fixed_(setup.fixed), calls_(setup.calls), settings_(CalcSettings::TakeInForce()) {
    if (setup.errors) {
        errors_ = setup.errors;
    } else {
        ownErrors_ = std::make_unique<CalcErrorList>();
        ownErrors_->LoadTexts();
        errors_ = ownErrors_.get();
    }
    if (setup.flags) flags_ = setup.flags;
    ownRunning_.store(setup.running);
    ownOutputWindow_.store(setup.outputWindow);
}

EvalEnvironment::EvalEnvironment(BranchOf branch)
    : errors_(branch.parent.errors_),
      flags_(branch.parent.flags_),
      running_(branch.parent.running_),
      outputWindow_(branch.parent.outputWindow_),
      globals_(&branch.parent.Globals()),
      fixed_(branch.parent.fixed_),
      calls_(branch.parent.calls_),
      settings_(branch.parent.settings_),
      frames_(branch.parent.frames_) {}

EvalEnvironment::~EvalEnvironment() = default;

VariableList& EvalEnvironment::Globals() {
    if (!globals_) {
        ownGlobals_ = std::make_unique<VariableList>();
        globals_ = ownGlobals_.get();
    }
    return *globals_;
}

void EvalEnvironment::ResetGlobals() {
    // This frees the previous own table, so no branch or kept reference may still use it.
    ownGlobals_ = std::make_unique<VariableList>();
    globals_ = ownGlobals_.get();
}

void EvalEnvironment::MakeProgramSlots() { programSlots_ = std::make_unique<tv::script::ProgramSlots>(); }
void EvalEnvironment::MakeNameSlots() { nameSlots_ = std::make_unique<tv::script::NameSlots>(); }

void EvalEnvironment::TakeSettings() { ReplaceSettings(CalcSettings::TakeInForce()); }

void EvalEnvironment::ReplaceSettings(std::shared_ptr<const CalcSettings> settings) {
    if (!settings) return;
    // Compared before settings_ is moved from; a thread bound to another environment's snapshot
    // keeps its binding.
    const bool bound = settings_ && ThreadDigitSettings() == &settings_->digits;
    // Keeps the old snapshot alive until the thread has been pointed at the new one.
    std::shared_ptr<const CalcSettings> old = std::move(settings_);
    settings_ = std::move(settings);
    if (bound) {
        // The binding of this thread holds the first snapshot it bound; a
        // replacement is kept by the environment itself.
        BindThreadDigitSettings(&settings_->digits);
        BindThreadNumberOptions(&settings_->numbers);
    }
}

EvalEnvironment::ThreadBinding::ThreadBinding(EvalEnvironment& env)
    : previousFlags_(env.UsesProcessFlags() ? nullptr : tv::digits::SetThreadRunFlags(&env.Flags())),
      previousStop_(env.UsesProcessFlags() ? nullptr : SetThreadNumberStopFlag(&env.Flags().stop)),
      previousReport_(tv::digits::BindThreadReportSink(env.Errors().KernelSink())),
      previousIssues_(BindThreadNumberIssueSink(env.Errors().IssueSink())),
      previousSettings_(BindThreadDigitSettings(&env.Settings().digits)),
      previousNumbers_(BindThreadNumberOptions(&env.Settings().numbers)),
      held_(env.SettingsSnapshot()),
      flagsBound_(!env.UsesProcessFlags()) {}

EvalEnvironment::ThreadBinding::~ThreadBinding() {
    BindThreadNumberOptions(previousNumbers_);
    BindThreadDigitSettings(previousSettings_);
    BindThreadNumberIssueSink(previousIssues_);
    tv::digits::BindThreadReportSink(previousReport_);
    // A null previous pointer can be a real earlier value, so the flag decides whether to restore.
    if (flagsBound_) {
        SetThreadNumberStopFlag(previousStop_);
        tv::digits::SetThreadRunFlags(previousFlags_);
    }
}
