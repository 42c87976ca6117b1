// The option values numeric values read (see numberoptions.h).
#include "numbers/numberoptions.h"

#include <memory>
#include <mutex>
#include <string>

#include "numbers/extnumberoperation.h"
#include "numbers/xnumber.h"
#include "platform/codepage.h"
#include "settings/optionscontainer.h"

namespace {
std::mutex g_limitMutex;
std::unique_ptr<XNumber> g_limit;     // the limit in force
std::unique_ptr<XNumber> g_previous;  // the one before, still borrowed perhaps
std::string g_limitText;              // the text g_limit was read from
bool g_limitRead = false;

// Formulas may be evaluated on other threads while a run starts and copies
// the options (a graph curve beside the script): a value that did not change
// is not written again, so those threads read undisturbed.
template <class T>
void SetIfChanged(T& to, const T& from) {
    if (!(to == from)) to = from;
}
}  // namespace

constinit thread_local const NumberOptions* t_boundNumberOptions = nullptr;

NumberOptions& GetNumberOptions() {
    static NumberOptions options;
    return options;
}

const NumberOptions* BindThreadNumberOptions(const NumberOptions* options) {
    const NumberOptions* previous = t_boundNumberOptions;
    t_boundNumberOptions = options;
    return previous;
}

void CopyNumberOptions(const OptionsContainer& from, NumberOptions& to) {
    SetIfChanged(to.EnableExtNumber, from.EnableExtNumber);
    SetIfChanged(to.UseMaxLimit, from.UseMaxLimit);
    SetIfChanged(to.overflowIntIndex, from.overflowIntIndex);
    SetIfChanged(to.overflowDoubleIndex, from.overflowDoubleIndex);
    SetIfChanged(to.OutputDigitExact, from.OutputDigitExact);
    std::lock_guard<std::mutex> lock(g_limitMutex);
    const std::string text = tv::platform::Utf16ToUtf8(from.LimitMaxNumberText);
    if (g_limitRead && text == g_limitText && to.LimitMaxNumber == g_limit.get()) return;
    g_limitRead = true;
    g_limitText = text;
    std::unique_ptr<XNumber> limit;
    if (text.find_first_not_of(" \t") != std::string::npos)
        limit.reset(ExtNumberOperation::TextToXNumber(text.c_str()));
    g_previous = std::move(g_limit);
    g_limit = std::move(limit);
    to.LimitMaxNumber = g_limit.get();
}
