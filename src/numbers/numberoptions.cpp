// The option values numeric values read (see numberoptions.h).
#include "numbers/numberoptions.h"

#include <memory>
#include <mutex>

#include "numbers/extnumberoperation.h"
#include "numbers/xnumber.h"
#include "platform/codepage.h"
#include "settings/optionscontainer.h"

namespace {
std::mutex g_limitMutex;
std::unique_ptr<XNumber> g_limit;     // the limit in force
std::unique_ptr<XNumber> g_previous;  // the one before, still borrowed perhaps
}  // namespace

NumberOptions& GetNumberOptions() {
    static NumberOptions options;
    return options;
}

void CopyNumberOptions(const OptionsContainer& from, NumberOptions& to) {
    to.EnableExtNumber = from.EnableExtNumber;
    to.UseMaxLimit = from.UseMaxLimit;
    to.overflowIntIndex = from.overflowIntIndex;
    to.overflowDoubleIndex = from.overflowDoubleIndex;
    to.DivExact = from.DivExact;
    to.LogExact = from.LogExact;
    to.OutputDigitExact = from.OutputDigitExact;
    to.OutputErrors = from.OutputErrors;
    std::lock_guard<std::mutex> lock(g_limitMutex);
    const std::string text = tv::platform::Utf16ToUtf8(from.LimitMaxNumberText);
    std::unique_ptr<XNumber> limit;
    if (text.find_first_not_of(" \t") != std::string::npos)
        limit.reset(ExtNumberOperation::TextToXNumber(text.c_str()));
    g_previous = std::move(g_limit);
    g_limit = std::move(limit);
    to.LimitMaxNumber = g_limit.get();
}
