// The kernel object's own parts: construction, the option values in force,
// the normalisation of extreme numbers (DelNulls), the choice of a number's
// own digit count, the thread-level contexts, the texts and the run's heap.
#include "digits/digitkernels.h"

#include <memory>
#include <mutex>
#include <vector>

#include "digits/digitprimitives.h"
#include "digits/kernelhooks.h"
#include "digits/threadlevels.h"
#include "foundation/cxallocator.h"
#include "settings/langwindow.h"
#include "settings/optionscontainer.h"

DigitKernels* g_pDigitKernels = nullptr;

// What the kernel object owns beside its public members.
struct DigitKernelsState {
    LangWindow texts;
    CXAllocator heapOwner;  // owner of the run's private heap (made per script run)

    // Thread-level contexts: the current one and those it replaced.
    std::mutex levelsMutex;
    std::vector<std::unique_ptr<ThreadLevelsContext>> levelContexts;
};

DigitKernels::DigitKernels() : state_(new DigitKernelsState()) {}

DigitKernels::~DigitKernels() {
    StopThreadPool();
    if (tv::digits::GetKernelLevelSink() == &tv::digits::TheLibraryLevelSink() &&
        (g_pDigitKernels == nullptr || g_pDigitKernels == this))
        tv::digits::SetKernelLevelSink(nullptr);
    __atomic_store_n(&threadLevels_, static_cast<ThreadLevelsContext*>(nullptr), __ATOMIC_RELEASE);
    if (g_pDigitKernels == this) g_pDigitKernels = nullptr;
    delete state_;
}

void CopyExtNumberSettings(const OptionsContainer& from, ExtNumberSettings& to) {
    // Values that did not change are not written again: formulas evaluated
    // on other threads while a run starts (a graph curve) read them.
    auto set = [](auto& field, const auto& value) {
        if (!(field == value)) field = value;
    };
    set(to.TypeNumber, from.TypeNumber);
    set(to.DivExact, from.DivExact);
    set(to.SummExact, from.SummExact);
    set(to.SubtractExact, from.SubtractExact);
    set(to.DelMoreMuch, from.DelMoreMuch);
    set(to.DelMoreStep, from.DelMoreStep);
    set(to.mantissaType, from.mantissaType);
    set(to.DigitRightTransform, from.DigitRightTransform);
    set(to.TransformAsOptionExact, from.TransformAsOptionExact);
    set(to.OutputErrors, from.OutputErrors);
}

constinit thread_local const DigitSettings* t_boundDigitSettings = nullptr;

DigitSettings& ProcessDigitSettings() {
    // The kernels' settings once they exist (no guard of the local static
    // on this path: it is read before every traced step).
    if (g_pDigitKernels) return g_pDigitKernels->settings;
    static DigitSettings defaults;
    return defaults;
}

ExtNumberSettings& CurrentExtSettings() { return ProcessDigitSettings().ext; }

const DigitSettings* BindThreadDigitSettings(const DigitSettings* settings) {
    const DigitSettings* previous = t_boundDigitSettings;
    t_boundDigitSettings = settings;
    return previous;
}

const DigitSettings* ThreadDigitSettings() { return t_boundDigitSettings; }

int32_t DefaultDigitType() {
    int32_t t = ExtSettingsInForce().TypeNumber;
    return (t >= 0 && t < kDigitTypeCount) ? t : 0;
}

int32_t ResolveDigitType(int32_t t) { return t == kDigitTypeDefault ? DefaultDigitType() : t; }

bool DigitKernels::DelNulls(ExtremNumber* x) {
    if (!x) return true;
    if (DigitPrimitives::IsEmpty(x)) {
        ExtremNumber::FreeDigits(x->intDigits);
        ExtremNumber::FreeDigits(x->fracDigits);
        x->intDigits = x->fracDigits = nullptr;
        x->intCount = x->fracCount = 0;
        x->intOffset = 0;
        x->sign = 0;
        return true;
    }
    if (x->keepDigits == 1) return false;
    if (x->sign == 0) return true;

    // Integer part: drop the leading zeros.
    if (x->intCount > 0 && x->intDigits) {
        uint32_t z = 0;
        while (z < x->intCount && x->intDigits[z] == 0) ++z;
        if (z == x->intCount) {
            ExtremNumber::FreeDigits(x->intDigits);
            x->intDigits = nullptr;
            x->intCount = 0;
        } else if (z > 0) {
            uint32_t rest = x->intCount - z;
            NumberDigit* digits = ExtremNumber::AllocDigits(rest);
            for (uint32_t i = 0; i < rest; ++i) digits[i] = x->intDigits[z + i];
            ExtremNumber::FreeDigits(x->intDigits);
            x->intDigits = digits;
            x->intCount = rest;
        }
    } else {
        ExtremNumber::FreeDigits(x->intDigits);
        x->intDigits = nullptr;
        x->intCount = 0;
    }
    x->intOffset = 0;

    // Fraction part: drop the trailing zeros; the array keeps its size.
    if (x->fracDigits) {
        while (x->fracCount > 0 && x->fracDigits[x->fracCount - 1] == 0) --x->fracCount;
        if (x->fracCount == 0) {
            ExtremNumber::FreeDigits(x->fracDigits);
            x->fracDigits = nullptr;
        }
    } else {
        x->fracCount = 0;
    }
    return true;
}

int32_t DigitKernels::CountFractionLeadingZeros(const ExtremNumber* x) {
    if (!x || x->intCount > 0 || x->fracCount == 0 || !x->fracDigits) return 0;
    int32_t n = 0;
    while (static_cast<uint32_t>(n) < x->fracCount && x->fracDigits[n] == 0) ++n;
    return n;
}

int32_t DigitKernels::SelectExactDigits(const ExtremNumber* a, const ExtremNumber* b, int32_t which) const {
    auto own = [which](const ExtremNumber* x) -> int32_t {
        if (!x) return 0;
        switch (which) {
        case 0: return x->ownDivDigits;
        case 1: return x->ownRootDigits;
        case 2: return x->ownLogDigits;
        default: return 0;
        }
    };
    const int32_t da = own(a);
    const int32_t db = own(b);
    switch (SettingsInForce().exactnessRule) {
    case 0: return da > db ? da : db;
    case 1: return da < db ? da : db;
    case 2: return da;
    case 3: return db;
    default: return 0;
    }
}

ThreadLevelsContext* DigitKernels::NewThreadLevels() {
    auto context = std::make_unique<ThreadLevelsContext>();
    ThreadLevelsContext* raw = context.get();
    std::lock_guard<std::mutex> lock(state_->levelsMutex);
    state_->levelContexts.push_back(std::move(context));
    __atomic_store_n(&threadLevels_, raw, __ATOMIC_RELEASE);
    return raw;
}

void DigitKernels::LoadTexts() { state_->texts.LoadTexts(u"funclib", u"messages"); }

const LangWindow& DigitKernels::Texts() const { return state_->texts; }

CXAllocator& DigitKernels::HeapOwner() { return state_->heapOwner; }
