// Operand alignment: ChangeMantissas brings two operands that both carry an
// exponent into the form an operation class wants and cuts their fraction
// digits to the operation's precision option; MakeMantissa turns a number
// into the int-exponent form. Every move keeps the value (MoveMantissa with
// the value kept); only the representation and the cut digits change.
// Cost: linear in the digit counts.
#include <algorithm>
#include <cstdlib>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/radix.h"
#include "foundation/errortryinfo.h"

using tv::digits::BigInteger;

namespace {

void Trace(const char* text) {
    if (ExtSettingsInForce().OutputErrors) g_ErrorTryInfo.AddLine(text);
}

// The trace lines of the mode pair: equal modes, or 2 against 3 and back.
void TraceModes(int32_t ma, int32_t mb) {
    if (ma == mb) {
        Trace("ExtNumberOperation: ChangeMantissas: Mantissa : once");
        Trace(ma == kMantissaNormal ? "ExtNumberOperation: ChangeMantissas: Mantissa : __mantissaNormal"
                                    : "ExtNumberOperation: ChangeMantissas: Mantissa : __mantissaExtreme");
    } else {
        Trace(ma == kMantissaNormal ? "ExtNumberOperation: ChangeMantissas: Mantissa : not equal 1"
                                    : "ExtNumberOperation: ChangeMantissas: Mantissa : not equal 2");
    }
}

BigInteger ExponentOf(const ExtremNumber* x) {
    if (x->exponentMode == kMantissaNormal) return BigInteger::FromInt64(x->intExponent);
    if (x->exponentMode == kMantissaExtreme && x->exponentNumber) return tv::digits::IntegerPartOf(*x->exponentNumber);
    return BigInteger{};
}

uint32_t IntN(const ExtremNumber* x) { return x->intDigits ? x->intCount : 0; }
uint32_t FracN(const ExtremNumber* x) { return x->fracDigits ? x->fracCount : 0; }

// Moves x by k digits with the value kept; k beyond the int range cannot be
// carried out on the digits and leaves x as it is.
void MoveBy(ExtremNumber* x, const BigInteger& k) {
    if (k.sign == 0 || !k.FitsInt32()) return;
    DigitPrimitives::MoveMantissa(x, static_cast<int32_t>(k.ToInt64Saturated()), true);
}

BigInteger AbsValue(BigInteger v) {
    if (v.sign < 0) v.sign = 1;
    return v;
}

// Both operands to one integer digit.
void ToOneIntegerDigit(ExtremNumber* a, ExtremNumber* b) {
    if (IntN(a) > 1) MoveBy(a, BigInteger::FromInt64(1 - static_cast<int64_t>(IntN(a))));
    if (IntN(b) > 1) MoveBy(b, BigInteger::FromInt64(1 - static_cast<int64_t>(IntN(b))));
}

}  // namespace

void DigitPrimitives::ChangeMantissas(ExtremNumber* a, ExtremNumber* b, int32_t operation) {
    if (!a || !b) return;
    int32_t ma = a->exponentMode, mb = b->exponentMode;
    bool bothHaveExponent =
        (ma == kMantissaNormal || ma == kMantissaExtreme) && (mb == kMantissaNormal || mb == kMantissaExtreme);
    if (bothHaveExponent) {
        BigInteger ea = ExponentOf(a), eb = ExponentOf(b);
        int64_t d =
            std::max<int64_t>(static_cast<int64_t>(IntN(a)) + FracN(a), static_cast<int64_t>(IntN(b)) + FracN(b));
        BigInteger twoD = BigInteger::FromInt64(2 * d);
        BigInteger dist = AbsValue(ea - eb);
        BigInteger intDiff = BigInteger::FromInt64(std::llabs(static_cast<int64_t>(IntN(a)) - IntN(b)));
        bool differ = ea.Compare(eb) != 0;
        bool near = dist.Compare(twoD) <= 0;

        switch (operation) {
        case alignop::kAddSub:
        case alignop::kSummation:
        case alignop::kSubtraction:
            Trace("ExtNumberOperation: ChangeMantissas: Mantissa : operation summation or substraction");
            TraceModes(ma, mb);
            if (ma == kMantissaNormal && mb == kMantissaNormal) {
                if (a->intExponent > 0 && b->intExponent > 0 && near) {
                    // The operand with the smaller exponent moves.
                    MoveBy(eb.Compare(ea) < 0 ? b : a, dist + intDiff);
                }
            } else if (ma == kMantissaExtreme && mb == kMantissaExtreme) {
                if (differ && near) {
                    if (ea.Compare(eb) > 0)
                        MoveBy(b, (ea - eb) + intDiff);
                    else
                        MoveBy(a, (eb - ea) + intDiff);
                }
            } else if (differ && near) {
                MoveBy(eb.Compare(ea) < 0 ? b : a, dist);
            }
            break;
        case alignop::kMultiplication:
        case alignop::kDivision:
        case alignop::kLogarithm:
            Trace("ExtNumberOperation: ChangeMantissas: Mantissa : operation multiplication or division or logarifthm");
            TraceModes(ma, mb);
            if (ma == kMantissaNormal && mb == kMantissaNormal)
                ToOneIntegerDigit(a, b);
            else if (differ)
                ToOneIntegerDigit(a, b);
            break;
        case alignop::kPower:
        case alignop::kRoot:
            Trace("ExtNumberOperation: ChangeMantissas: Mantissa : operation exponention");
            TraceModes(ma, mb);
            if (ma == kMantissaNormal && mb == kMantissaNormal) {
                if (IntN(b) > 1) {
                    if (IntN(a) > 1) MoveBy(a, BigInteger::FromInt64(1 - static_cast<int64_t>(IntN(a))));
                    // Folds b's exponent into its digits (b returns to mode 1).
                    MoveBy(b, BigInteger::FromInt64(b->intExponent));
                }
            } else if (ma == kMantissaExtreme && mb == kMantissaExtreme) {
                if (differ && IntN(b) > 1) {
                    if (IntN(a) > 1) MoveBy(a, BigInteger::FromInt64(1 - static_cast<int64_t>(IntN(a))));
                    MoveBy(b, BigInteger::FromInt64(b->intExponent));
                }
            } else if (ma == kMantissaNormal && mb == kMantissaExtreme) {
                if (differ && IntN(b) > 1) MoveBy(b, eb);
            } else if (differ && IntN(a) > 1) {
                MoveBy(a, BigInteger::FromInt64(1 - static_cast<int64_t>(IntN(a))));
            }
            break;
        default: break;
        }
    }

    // The fraction cuts of the operation (a limit of 0 cuts nothing).
    Trace("ExtNumberOperation: ChangeMantissas: DelDevided: start");
    const ExtNumberSettings& opt = ExtSettingsInForce();
    int32_t keepA = 0, keepB = 0;
    switch (operation) {
    case alignop::kSummation: keepA = keepB = opt.SummExact; break;
    case alignop::kSubtraction: keepA = keepB = opt.SubtractExact; break;
    case alignop::kMultiplication: keepA = keepB = opt.DelMoreMuch; break;
    case alignop::kDivision: keepA = keepB = opt.DivExact; break;
    case alignop::kPower:
        keepA = opt.DelMoreMuch;
        keepB = opt.DelMoreStep;
        break;
    case alignop::kRoot:
    case alignop::kLogarithm: keepA = keepB = opt.DelMoreStep; break;
    default: break;
    }
    Trace("ExtNumberOperation: ChangeMantissas: DelDevided: process");
    if (operation == alignop::kSummation || operation == alignop::kSubtraction) {
        // Sums and differences keep digits after the point of each value,
        // as they do without exponents: how far the moves above took each
        // point into its mantissa does not change what is kept.
        if (keepA > 0) CutAtValuePoint(a, static_cast<uint32_t>(keepA));
        if (keepB > 0) CutAtValuePoint(b, static_cast<uint32_t>(keepB));
    } else {
        // Digits after the point of each mantissa, except that the digits of
        // an integer part held in a mantissa's fraction are never cut.
        if (keepA > 0) CutValueFraction(a, static_cast<uint32_t>(keepA));
        if (keepB > 0) CutValueFraction(b, static_cast<uint32_t>(keepB));
    }
    Trace("ExtNumberOperation: ChangeMantissas: finish");
}

void DigitPrimitives::MakeMantissa(ExtremNumber* x, int32_t n, bool /*flag*/) {
    if (!x || n == 0) return;
    if (x->exponentMode == kMantissaExtreme) {
        // The int-exponent form keeps the exponent's value when it fits an
        // int; a larger exponent stays a number.
        BigInteger e = ExponentOf(x);
        if (e.FitsInt32()) {
            delete x->exponentNumber;
            x->exponentNumber = nullptr;
            x->exponentMode = kMantissaNormal;
            x->intExponent = static_cast<int32_t>(e.ToInt64Saturated());
        }
    } else if (x->exponentMode != kMantissaNormal) {
        x->exponentMode = kMantissaNormal;
        x->intExponent = 0;
    }
    MoveMantissa(x, n, true);
    if (x->exponentMode == kMantissaNormal && x->intExponent == 0) x->exponentMode = kMantissaNone;
    DigitKernels::DelNulls(x);
}
