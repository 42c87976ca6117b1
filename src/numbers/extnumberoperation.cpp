// Conversions between extreme numbers and script values (see
// extnumberoperation.h).
#include "numbers/extnumberoperation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "digits/digitsettings.h"
#include "numbers/fractions.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {
constexpr int32_t kErrorNotANumber = 8;  // the value is of a kind that has no number
}  // namespace

ExtremNumber* ExtNumberOperation::FromIntFraction(const IntFraction& f) {
    int32_t type = DefaultDigitType();
    // The whole part is held as a magnitude; the sign is the fraction's.
    int64_t whole = f.whole < 0 ? -static_cast<int64_t>(f.whole) : f.whole;
    // Widening to 64 bits before the negation lets a whole part of -2147483648 become 2147483648,
    // which a 32-bit int cannot hold.
    auto* n = FromUInt64(static_cast<uint64_t>(whole), type);
    // The sign is set apart from the whole part because -3/4 has a whole part of 0, which carries
    // no sign.
    n->sign = f.sign;
    n->fractionTexts = new FractionTexts();
    // A fraction without a fractional part has 0 in both fields, so both texts are then "0".
    n->fractionTexts->SetTexts(std::to_string(f.numerator).c_str(), std::to_string(f.denominator).c_str());
    n->textsOwned = 1;
    return n;
}

void ExtNumberOperation::NegateXNumber(XNumber& v) {
    // Every kind is negated in its own slot (a 64-bit value is never read
    // through the 32-bit field), the extended fraction included.
    v.Negate();
}

// The kind follows from the shape of the text, not its value: "1" gives an int, "0000000001" an
// extreme number. The result is never null, and the caller owns it.
XNumber* ExtNumberOperation::TextToXNumber(const char* text) {
    auto* n = new XNumber();
    if (!text) return n;
    size_t len = std::strlen(text);
    bool hasExponent = std::strchr(text, 'E') || std::strchr(text, 'e');
    // At most 9 characters remain below this test, so the largest int is 999999999 and the 32-bit
    // cast further down cannot overflow.
    if (len >= 10 || hasExponent) {
        ExtremNumber* x = FromText(text, kDigitTypeDefault);
        if (x) {
            *n = *x;
            delete x;
            return n;
        }
        // A text no extreme number can hold: its double value.
        *n = std::strtod(text, nullptr);
        return n;
    }
    if (std::strchr(text, '.'))
        *n = std::strtod(text, nullptr);
    else
        *n = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    return n;
}

double ExtNumberOperation::VariableToDouble(const XVariable& v) {
    if (v.kind == XVariable::KindNumber) {
        double d = 0.0;
        // A number value without a number object gives 0.0 and sets no run error.
        if (v.number) v.number->ToDouble(&d);
        return d;
    }
    if (v.kind == XVariable::KindString) return v.text ? std::strtod(v.text, nullptr) : 0.0;
    // A date-time counts as its seconds since 1970.
    if (v.kind == XVariable::KindDateTime) return static_cast<double>(v.dateTime) + v.dateMicros / 1e6;
    SetRunError(kErrorNotANumber);
    return 0.0;
}

ExtremNumber* ExtNumberOperation::VariableToNumber(const XVariable& v) {
    if (v.kind == XVariable::KindNumber) {
        auto* x = new ExtremNumber();
        if (v.number) v.number->ToExtremNumber(x);
        return x;
    }
    if (v.kind == XVariable::KindString) return FromText(v.text ? v.text : "", kDigitTypeDefault);
    if (v.kind == XVariable::KindDateTime) {
        XNumber seconds;
        // The conversion runs on a temporary copy, so v itself stays unchanged.
        XVariable(v).ToNumber(&seconds);
        auto* x = new ExtremNumber();
        seconds.ToExtremNumber(x);
        return x;
    }
    return SetRunError(kErrorNotANumber);
}

bool ExtNumberOperation::VariableItemToText(const XVariableItem& item, std::string* text) {
    if (!text) return false;
    const EquationItem* formula = nullptr;
    if (item.kind == XVariableItem::KindFormula)
        formula = item.formula;
    else if (item.kind == XVariableItem::KindValue && item.value)
        formula = item.value->GetFormula();
    // A formula takes precedence over a number in the same value. A formula item whose pointer is
    // null falls through and returns false.
    if (formula) {
        const FormulaHooks* hooks = GetFormulaHooks();
        // Without a hook, or when the hook returns null, the text is empty but the result is still
        // true.
        char* t = hooks && hooks->text ? hooks->text(*formula) : nullptr;
        *text = t ? t : "";
        // The hook's buffer is released here, so a hook must allocate it with new[].
        delete[] t;
        return true;
    }
    if (item.kind != XVariableItem::KindValue || !item.value) return false;
    const XVariable& value = *item.value;
    if (value.kind != XVariable::KindNumber || !value.number) return false;
    char* t = nullptr;
    value.number->GetValue(&t, false, false, 0);
    *text = t ? t : "";
    delete[] t;
    return true;
}

void ExtNumberOperation::AssignValue(ExtremNumber& target, const XNumber& value) {
    // Stays empty when there is nothing to assign, and target then keeps its value.
    std::unique_ptr<ExtremNumber> x;
    switch (value.type) {
    case XNumber::TypeInt: {
        // 128 bits cover both the signed and the unsigned 64-bit range: -1 goes through FromInt64,
        // 18446744073709551615 through FromUInt64.
        const __int128 v = value.IntegerValue();
        x.reset(v < 0 ? FromInt64(int64_t(v)) : FromUInt64(uint64_t(v)));
        break;
    }
    case XNumber::TypeDouble:
        // NaN and the infinities leave target unchanged.
        if (std::isfinite(value.doubleValue)) x.reset(FromDouble(value.doubleValue));
        break;
    case XNumber::TypeExtNumber:
        // When the value already holds target itself, there is nothing to copy.
        if (value.extNumber && value.extNumber != &target) x.reset(CopyNumber(value.extNumber));
        break;
    default: break;  // fractions leave the number as it was
    }
    if (x) target.Assign(*x);
}
