// Function library object: construction, the option values in force and
// the normalisation of extreme numbers (DelNulls).
#include "funclib/xfunclib.h"

#include "settings/optionscontainer.h"

XFuncLib* g_pXFuncLib = nullptr;

XFuncLib::XFuncLib() : operation(new ExtNumberOperation()) {}

XFuncLib::~XFuncLib() {
    delete operation;
    if (g_pXFuncLib == this) g_pXFuncLib = nullptr;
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

ExtNumberSettings& CurrentExtSettings() {
    static ExtNumberSettings defaults;
    return g_pXFuncLib ? g_pXFuncLib->options : defaults;
}

int32_t DefaultDigitType() {
    int32_t t = CurrentExtSettings().TypeNumber;
    return (t >= 0 && t < kDigitTypeCount) ? t : 0;
}

int32_t ResolveDigitType(int32_t t) { return t == kDigitTypeDefault ? DefaultDigitType() : t; }

bool XFuncLib::DelNulls(ExtremNumber* x) {
    if (!x) return true;
    if (ExtNumberOperation::IsEmpty(x)) {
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

int32_t XFuncLib::CountFractionLeadingZeros(const ExtremNumber* x) {
    if (!x || x->intCount > 0 || x->fracCount == 0 || !x->fracDigits) return 0;
    int32_t n = 0;
    while (static_cast<uint32_t>(n) < x->fracCount && x->fracDigits[n] == 0) ++n;
    return n;
}
