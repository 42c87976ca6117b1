// Shared helpers of the elementary functions (see functionhelpers.h).
#include "funclib/functionhelpers.h"

#include "numbers/extnumberoperation.h"

#include <cmath>
#include <mutex>

#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"
#include "funclib/xfunclib.h"
#include "numbers/numberissues.h"
#include "platform/atomicfile.h"
#include "platform/paths.h"
#include "settings/optionscontainer.h"

namespace tv::funclib::fn {

// A pause is waited out first. NumberStopRequested is asked only when that wait returns without a
// stop.
bool Stopped() { return tv::digits::WaitWhilePausedThenStop() || NumberStopRequested(); }

// The counter takes the argument's own digit type, so a series on an extreme number has its
// counters in the same base. If no extreme number can be made, it falls back to a double.
Num SeriesNumber(const XNumber& argument, int32_t v) {
    if (argument.type == XNumber::TypeExtNumber && argument.extNumber) {
        Num n(new XNumber());
        std::unique_ptr<ExtremNumber> e(ExtNumberOperation::FromInt(v, argument.extNumber->digitType));
        if (e) {
            *n = *e;
            return n;
        }
    }
    return Dbl(v);
}

bool IsWhole(const XNumber& x) {
    switch (x.type) {
    case XNumber::TypeInt: return true;
    // The finite test is needed because floor leaves an infinity unchanged, which would then pass
    // as whole.
    case XNumber::TypeDouble: return std::isfinite(x.doubleValue) && std::floor(x.doubleValue) == x.doubleValue;
    case XNumber::TypeExtNumber: {
        const ExtremNumber* e = x.extNumber;
        if (!e) return true;
        if (e->exponentMode == kMantissaNone) return ExtNumberOperation::IsAllZero(e, 2) || e->fracCount == 0;
        // Where the value's last digit stands, whatever its form.
        tv::digits::kern::ValueSpan span;
        // With an exponent, the count of stored fraction digits does not settle the matter: 1.5
        // times ten is whole. The span decides where it can be had, then the zero test, and the
        // double value only as a last resort.
        if (tv::digits::kern::SpanOf(e, &span)) return span.Integral();
        if (tv::digits::kern::IsZeroValue(e)) return true;
        const double d = x.GetDouble();
        return std::isfinite(d) && std::floor(d) == d;
    }
    default: {
        const double d = x.GetDouble();
        return std::isfinite(d) && std::floor(d) == d;
    }
    }
}

namespace {

// Guards the pi source and the number made from it. It is not recursive, so SourceText and
// SourceDigits expect it held and do not lock it themselves.
std::mutex g_piMutex;
std::string g_piOverride;
bool g_piLoaded = false;
std::string g_piFile;
int32_t g_piDigits = -1;  // fraction digits of the source text; -1 until counted
Num g_piNumber;  // made from the digit text when the library has none
int32_t g_piNumberDigits = -1;

// Digits after the first '.' of a decimal text.
int32_t FractionDigits(const std::string& t) {
    const size_t p = t.find('.');
    if (p == std::string::npos) return 0;
    size_t n = 0;
    // Counting ends at the first character that is not a digit, so "3.14 15" gives 2.
    for (size_t i = p + 1; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++n;
    return static_cast<int32_t>(n);
}

const std::string& SourceText() {
    if (!g_piOverride.empty()) return g_piOverride;
    if (!g_piLoaded) {
        // Set before the read, so a file that cannot be read is not tried again; the text then
        // stays empty and counts as 0 digits.
        g_piLoaded = true;
        std::string text;
        if (tv::platform::ReadWholeFile(tv::platform::JoinPath(tv::platform::ProgramFolder(), "\\Data\\pi.txt"),
                                        text)) {
            // Keep the number only (a trailing line end or spaces are not digits).
            size_t end = 0;
            while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
            g_piFile = text.substr(0, end);
        }
    }
    return g_piFile;
}

}  // namespace

// The fraction digits of the source text, counted once (the lock held).
int32_t SourceDigits() {
    const std::string& t = SourceText();
    // The count belongs to the current source text, so whatever replaces that text must set it
    // back to -1.
    if (g_piDigits < 0) g_piDigits = FractionDigits(t);
    return g_piDigits;
}

std::string PiText(int32_t fractionDigits) {
    std::lock_guard<std::mutex> lock(g_piMutex);
    // Without this test substr would quietly return a shorter text than was asked for.
    if (SourceDigits() < fractionDigits) return std::string();
    const std::string& t = SourceText();
    // Digits are cut, not rounded: from "3.14159" with 4 digits, the point at index 1 gives 1 + 1
    // + 4 = 6 characters, "3.1415".
    return t.substr(0, t.find('.') + 1 + static_cast<size_t>(fractionDigits));
}

int32_t PiDigitsHeld() {
    std::lock_guard<std::mutex> lock(g_piMutex);
    return SourceDigits();
}

const XNumber& PiNumber() {
    // The library's constant is returned without taking the lock or looking at PiCount here.
    if (g_pXFuncLib && g_pXFuncLib->piValue) return *g_pXFuncLib->ConstantValue(true);
    int32_t digits = AppOptions().PiCount;
    if (digits < 20) digits = 20;
    std::lock_guard<std::mutex> lock(g_piMutex);
    // Rebuilt when the digit count changes, which destroys the previous number; a reference from
    // an earlier call must not be kept across that.
    if (!g_piNumber || g_piNumberDigits != digits) {
        const std::string& t = SourceText();
        Num n(new XNumber());
        // A source shorter than the count is not used in part: the number is then pi as a double.
        if (FractionDigits(t) >= digits)
            n->SetText(t.substr(0, t.find('.') + 1 + static_cast<size_t>(digits)));
        else
            n->SetDouble(M_PI);
        n->builtinConstant = 1;
        g_piNumber = std::move(n);
        g_piNumberDigits = digits;
    }
    return *g_piNumber;
}

double EDouble() {
    if (g_pXFuncLib && g_pXFuncLib->eNumber) return ExtNumberOperation::ToDouble(g_pXFuncLib->eNumber);
    return M_E;
}

void SetPiTextForTesting(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_piMutex);
    g_piOverride = text;
    // The count and the cached number came from the old text, so both are dropped. The file's text
    // stays loaded, and an empty override returns to it without another read.
    g_piDigits = -1;
    g_piNumber.reset();
    g_piNumberDigits = -1;
}

Num SquareRoot(const XNumber& x) {
    const double d = x.GetDouble();
    // Written as a negated comparison so that NaN is refused too; zero passes.
    if (!(d >= 0)) return nullptr;
    return Dbl(std::sqrt(d));
}

Num NaturalLog(const XNumber& x) {
    const double d = x.GetDouble();
    // Zero is refused here as well, since its logarithm would be minus infinity.
    if (!(d > 0)) return nullptr;
    return Dbl(std::log(d));
}

void TraceInit(const char* name, const XNumber* x) {
    // Tested first, so no text is built with the option off; x is read only when it is on.
    if (!ExtSettingsInForce().OutputErrors) return;
    const std::string format = std::string("XFuncLib: ") + name + " ([%]) : init";
    g_ErrorTryInfo.AddFormattedLine(format, DoubleToString(x->GetDouble()), "");
}

void TraceFinish(const char* name) {
    if (!ExtSettingsInForce().OutputErrors) return;
    g_ErrorTryInfo.AddLine(std::string("XFuncLib: ") + name + ": finish");
}

}  // namespace tv::funclib::fn
