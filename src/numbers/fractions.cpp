// Integer and extended fractions: setters, negation, double and text forms.
#include "numbers/fractions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "digits/cutmark.h"
#include "digits/kernelcommon.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelhooks.h"
#include "digits/radix.h"
#include "numbers/byteform.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"

namespace {

// Whole digits and fraction digits of the shortest decimal text that reads
// back as |x| (finite x).
void ShortestDecimal(double x, std::string& intDigits, std::string& fracDigits) {
    std::string text = ExtNumberOperation::ShortestDoubleText(std::fabs(x));
    std::string mant = text;
    long exp10 = 0;
    size_t e = text.find_first_of("eE");
    if (e != std::string::npos) {
        mant = text.substr(0, e);
        exp10 = std::strtol(text.c_str() + e + 1, nullptr, 10);
    }
    std::string digits;
    long point = -1;
    for (char c : mant) {
        if (c == '.')
            point = static_cast<long>(digits.size());
        else
            digits.push_back(c);
    }
    if (point < 0) point = static_cast<long>(digits.size());
    point += exp10;
    if (point <= 0) {
        intDigits.clear();
        fracDigits = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<long>(digits.size())) {
        intDigits = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
        fracDigits.clear();
    } else {
        intDigits = digits.substr(0, static_cast<size_t>(point));
        fracDigits = digits.substr(static_cast<size_t>(point));
    }
    size_t lead = intDigits.find_first_not_of('0');
    intDigits = lead == std::string::npos ? std::string() : intDigits.substr(lead);
    while (!fracDigits.empty() && fracDigits.back() == '0') fracDigits.pop_back();
}

char* NewText(const std::string& s, size_t minSize) {
    size_t size = std::max(minSize, s.size() + 2);
    auto* t = new char[size]();
    std::memcpy(t, s.data(), s.size());
    return t;
}

// Reduced sign and magnitudes of (addWhole ? w : 0) + n / d, d != 0.
struct Reduced {
    int sign = 0;
    uint64_t whole = 0, num = 0, den = 0;
};

Reduced ReduceFraction(int32_t w, int32_t n, int32_t d, bool addWhole) {
    // Exact in 64 bits: |w * d + n| < 2^63.
    int64_t dd = d, nn = n;
    if (dd < 0) {
        dd = -dd;
        nn = -nn;
    }
    int64_t total = (addWhole ? static_cast<int64_t>(w) * dd : 0) + nn;
    Reduced r;
    r.sign = total > 0 ? 1 : (total < 0 ? -1 : 0);
    uint64_t mag = total < 0 ? static_cast<uint64_t>(-total) : static_cast<uint64_t>(total);
    uint64_t den = static_cast<uint64_t>(dd);
    r.whole = mag / den;
    uint64_t rest = mag % den;
    if (rest) {
        uint64_t g = std::gcd(rest, den);
        r.num = rest / g;
        r.den = den / g;
    }
    return r;
}

}  // namespace

// ================================================================ IntFraction

void IntFraction::SetInt(int32_t v) {
    overflow = v == std::numeric_limits<int32_t>::min() ? 1 : 0;
    whole = v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
    numerator = denominator = 0;
    sign = v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool IntFraction::Set(int32_t w, int32_t n, int32_t d, bool addWhole) {
    if (d == 0) {
        overflow = 1;
        return false;
    }
    Reduced r = ReduceFraction(w, n, d, addWhole);
    overflow = r.whole > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? 1 : 0;
    whole = static_cast<int32_t>(r.whole & 0x7FFFFFFF);
    numerator = static_cast<int32_t>(r.num);
    denominator = static_cast<int32_t>(r.den);
    sign = r.sign;
    return true;
}

void IntFraction::SetDouble(double x) {
    whole = numerator = denominator = 0;
    overflow = 0;
    sign = 0;
    if (!std::isfinite(x)) {
        overflow = 1;
        return;
    }
    if (x == 0) return;
    std::string ip, fp;
    ShortestDecimal(x, ip, fp);
    if (ip.size() > 10 || (!ip.empty() && std::stoll(ip) > std::numeric_limits<int32_t>::max())) {
        overflow = 1;
        whole = std::numeric_limits<int32_t>::max();
    } else {
        whole = ip.empty() ? 0 : static_cast<int32_t>(std::stoll(ip));
    }
    // 10^9 is the largest power of ten in a 32-bit int.
    if (fp.size() > 9) {
        overflow = 1;
        fp.resize(9);
        while (!fp.empty() && fp.back() == '0') fp.pop_back();
    }
    if (!fp.empty()) {
        numerator = static_cast<int32_t>(std::stoll(fp));
        int32_t den = 1;
        for (size_t i = 0; i < fp.size(); ++i) den *= 10;
        denominator = den;
    }
    sign = x < 0 ? -1 : 1;
}

void IntFraction::Negate() { sign = -sign; }

double IntFraction::ToDouble() const {
    double v = static_cast<double>(whole);
    if (denominator != 0) v += static_cast<double>(numerator) / static_cast<double>(denominator);
    return sign < 0 ? -v : v;
}

char* IntFraction::ToText() const {
    std::string t;
    if (sign == -1) t.push_back('-');
    bool wroteWhole = false;
    if (whole > 0) {
        t += std::to_string(whole);
        wroteWhole = true;
    }
    if (denominator > 0) {
        if (wroteWhole) t += "   ";
        t += std::to_string(numerator) + "/" + std::to_string(denominator);
    } else if (!wroteWhole) {
        t = "0";  // no whole part and no fraction: the fraction 0 shows as 0, not as nothing
    }
    return NewText(t, 200);
}

// ================================================================ ExtFraction

ExtFraction::ExtFraction(const ExtFraction& other) : ExtraObjectClone(other) {
    whole = other.whole ? new ExtremNumber(*other.whole) : nullptr;
    numerator = other.numerator ? new ExtremNumber(*other.numerator) : nullptr;
    denominator = other.denominator ? new ExtremNumber(*other.denominator) : nullptr;
    sign = other.sign;
    errorFlag = other.errorFlag;
}

ExtFraction& ExtFraction::operator=(const ExtFraction& other) {
    if (this != &other) {
        ExtFraction copy(other);
        std::swap(whole, copy.whole);
        std::swap(numerator, copy.numerator);
        std::swap(denominator, copy.denominator);
        sign = other.sign;
        errorFlag = other.errorFlag;
    }
    return *this;
}

ExtFraction::~ExtFraction() { Release(); }

void ExtFraction::Release() {
    delete whole;
    delete numerator;
    delete denominator;
    whole = numerator = denominator = nullptr;
}

uint8_t* ExtFraction::WriteBytes(int32_t* length) {
    std::vector<uint8_t> out;
    if (!tv::byteform::WriteExtFraction(*this, out)) out.clear();
    return tv::byteform::ToBuffer(out, length);
}

void ExtFraction::SetInt(int32_t v) {
    int64_t mag = v < 0 ? -static_cast<int64_t>(v) : v;
    Release();
    whole = ExtNumberOperation::FromInt64(mag, kDigitTypeDefault);
    sign = v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool ExtFraction::SetFromInts(int32_t w, int32_t n, int32_t d, bool addWhole) {
    if (d == 0) {
        errorFlag = 1;
        return false;
    }
    Reduced r = ReduceFraction(w, n, d, addWhole);
    Release();
    whole = ExtNumberOperation::FromUInt64(r.whole, kDigitTypeDefault);
    if (r.den) {
        numerator = ExtNumberOperation::FromUInt64(r.num, kDigitTypeDefault);
        denominator = ExtNumberOperation::FromUInt64(r.den, kDigitTypeDefault);
    }
    sign = r.sign;
    errorFlag = 0;
    return true;
}

void ExtFraction::SetDouble(double x) {
    Release();
    errorFlag = 0;
    sign = 0;
    if (!std::isfinite(x)) {
        errorFlag = 1;
        whole = ExtNumberOperation::FromInt(0, kDigitTypeDefault);
        return;
    }
    std::string ip, fp;
    if (x != 0) ShortestDecimal(x, ip, fp);
    whole = ExtNumberOperation::FromText(ip.empty() ? "0" : ip.c_str(), kDigitTypeDefault);
    if (!fp.empty()) {
        numerator = ExtNumberOperation::FromText(fp.c_str(), kDigitTypeDefault);
        std::string den(fp.size() + 1, '0');
        den[0] = '1';
        denominator = ExtNumberOperation::FromText(den.c_str(), kDigitTypeDefault);
    }
    sign = x > 0 ? 1 : (x < 0 ? -1 : 0);
}

void ExtFraction::SetExtremNumber(const ExtremNumber* x) {
    Release();
    errorFlag = 0;
    sign = 0;
    if (!x) {
        whole = new ExtremNumber();
        return;
    }
    // Each step is linear or a GMP conversion (O(M(n) log n)); the stop is
    // seen between them and between the GMP calls inside them (which throw
    // tv::limb::Stopped). A stopped conversion leaves the fraction 0 with
    // its error flag set. The steps are planned: the digits, the numerator,
    // the denominator; a long search for a cut number's places tells its
    // progress.
    tv::digits::LevelScope level(tv::digits::kLevelFraction);
    level.Plan(3);
    tv::limb::StopScope stopScope([] { return tv::digits::WaitWhilePausedThenStop(); });
    try {
        Convert(x, level);
    } catch (const tv::limb::Stopped&) {
        Fail();
    }
}

void ExtFraction::Fail() {
    Release();
    whole = new ExtremNumber();
    errorFlag = 1;
    sign = 0;
}

bool ExtFraction::StopAsked() {
    if (!tv::digits::WaitWhilePausedThenStop()) return false;
    Fail();
    return true;
}

void ExtFraction::FailTooManyPlaces(int64_t places, int64_t mostPlaces) {
    Fail();
    ReportNumberIssue(false, NumberIssueCode::SizeLimit, "tofraction", IssueText::FractionTooManyPlaces,
                      {std::to_string(places), std::to_string(mostPlaces)});
}

// The decimal places of a number an operation cut: the decimal with the
// fewest places in its interval (cutmark.h), the places its display shows,
// and one or two more where those alone lie below the number, so that the
// fraction holds no place of the exact expansion that is no value's and
// the quotient at the number's digits gives the number back. The whole
// part is the one shown, too.
bool ExtFraction::CutDecimalPlaces(const ExtremNumber* c, int32_t type, int64_t mostPlaces,
                                   tv::digits::LevelScope& level, std::string& fd) {
    level.Text("Fraction: digits");
    if (StopAsked()) return false;
    // The places first: a value with too many is refused before its
    // decimal digits are made.
    const tv::digits::cut::Shown shownPlaces = tv::digits::cut::ShownDecimalPlaces(c, mostPlaces + 1);
    if (shownPlaces.places > mostPlaces) {
        FailTooManyPlaces(shownPlaces.places, mostPlaces);
        return false;
    }
    if (StopAsked()) return false;
    int64_t places = 0;
    std::unique_ptr<ExtremNumber> shown(tv::digits::cut::IntervalDecimal(c, mostPlaces + 1, shownPlaces, &places));
    if (!shown) {
        Fail();
        return false;
    }
    if (places > mostPlaces) {
        FailTooManyPlaces(places, mostPlaces);
        return false;
    }
    if (places < 0 || !shown->fracDigits) shown->fracCount = 0;
    fd.reserve(shown->fracCount);
    for (uint32_t i = 0; i < shown->fracCount; ++i) fd.push_back(static_cast<char>('0' + shown->fracDigits[i]));
    // The whole part as shown (its digits below the places shown are no
    // value's when places < 0), in the number's own type.
    std::unique_ptr<ExtremNumber> w(ExtNumberOperation::GetIntPart(shown.get()));
    std::unique_ptr<char[]> wholeText(ExtNumberOperation::ToText(w.get(), true, false));
    whole = ExtNumberOperation::FromText(wholeText.get(), type);
    return true;
}

// The decimal places of an exact number: all of them (in a power-of-two
// base k digits expand to at most k log2 B places).
bool ExtFraction::ExactDecimalPlaces(const ExtremNumber* c, int32_t type, int64_t mostPlaces,
                                     tv::digits::LevelScope& level, std::string& fd) {
    int64_t exactPlaces = c->fracCount;
    if (type != 0) {
        const NumberDigit last = c->fracDigits[c->fracCount - 1];
        const int bits = type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32;
        exactPlaces = static_cast<int64_t>(c->fracCount) * bits - (last ? __builtin_ctz(last) : 0);
    }
    if (exactPlaces > mostPlaces) {
        FailTooManyPlaces(exactPlaces, mostPlaces);
        return false;
    }
    level.Text("Fraction: digits");
    if (StopAsked()) return false;
    // The decimal digits of the fraction, exactly: B^n divides
    // 10^(n * log2 B) for the power-of-two bases.
    std::vector<NumberDigit> fv(c->fracDigits, c->fracDigits + c->fracCount);
    fd = tv::digits::FractionToDecimal(fv, DigitBase(type), static_cast<size_t>(exactPlaces));
    return true;
}

void ExtFraction::Convert(const ExtremNumber* x, tv::digits::LevelScope& level) {
    int32_t type = x->digitType;
    std::unique_ptr<ExtremNumber> c(ExtNumberOperation::Abs(x));
    // The exponent goes into the digits first, so that whole part and
    // fraction digits are those of the value. The digits a number has are
    // all taken, however many (a power of 620,000 digits that a kernel
    // keeps with an exponent); the zeros an exponent adds are bounded as a
    // number text's are (1E+600000 would be 600,001 digits out of one).
    if (!tv::digits::kern::FoldExponentKeepingDigits(c.get())) {
        Fail();
        ReportNumberIssue(false, NumberIssueCode::SizeLimit, "tofraction", IssueText::SizeLimit);
        return;
    }
    DigitKernels::DelNulls(c.get());
    // The decimal places a fraction takes: every place of a decimal number
    // (its expansion is its own digits); for the other bases, whose exact
    // expansion has up to 32 places a digit and is made by GMP without a
    // stop between, as many as a number's digit bound gives or as the
    // number has digits after its point, whichever is more. A value with
    // more is refused with a warning instead of being cut without a word.
    const int64_t mostPlaces =
        std::max<int64_t>(static_cast<int64_t>(kMaxDigitCount) - 1, static_cast<int64_t>(c->fracCount));
    std::string fd;
    if (c->fracCount > 0 && c->cut && type != 0) {
        if (!CutDecimalPlaces(c.get(), type, mostPlaces, level, fd)) return;
    } else if (c->fracCount > 0) {
        if (!ExactDecimalPlaces(c.get(), type, mostPlaces, level, fd)) return;
    }
    level.Step();
    if (!whole) {
        whole = ExtNumberOperation::GetIntPart(c.get());
        if (whole->sign != 0) whole->sign = 1;
        whole->cut = 0;
    }
    DigitKernels::DelNulls(whole);
    while (!fd.empty() && fd.back() == '0') fd.pop_back();
    if (!fd.empty() && c->cut && type != 0) {
        // A cut number's decimal is written over 10^j, j the fewest places
        // whose unit is no wider than its cut (its places, and zeros after
        // them): the denominator tells the digits the number had, which its
        // value alone does not (0.1 lies in the interval of 0x0.1999... cut
        // at any length), so that its quotient gives the number back.
        int64_t p = 0;
        if (tv::digits::cut::Power(c.get(), &p) && p < 0) {
            const int64_t places = tv::digits::cut::PlacesOfDigits(type, -p, mostPlaces);
            if (places > static_cast<int64_t>(fd.size())) fd.append(static_cast<size_t>(places) - fd.size(), '0');
        }
    }
    if (!fd.empty()) {
        // Numerator and denominator in the number's own digit type
        // (integers convert exactly).
        level.Text("Fraction: numerator");
        if (StopAsked()) return;
        numerator = ExtNumberOperation::FromText(fd.c_str(), type);
        level.Step();
        level.Text("Fraction: denominator");
        if (StopAsked()) return;
        std::string den(fd.size() + 1, '0');
        den[0] = '1';
        std::string().swap(fd);
        denominator = ExtNumberOperation::FromText(den.c_str(), type);
    }
    const bool nonZero = !ExtNumberOperation::IsZero(whole) || numerator;
    sign = nonZero ? (x->sign < 0 ? -1 : 1) : 0;
}

void ExtFraction::Negate() { sign = -sign; }

char* ExtFraction::ToText() const {
    std::string t;
    if (sign == -1) t.push_back('-');
    auto text = [](const ExtremNumber* x) {
        char* p = ExtNumberOperation::ToText(x, false, false);
        std::string s = p;
        delete[] p;
        return s;
    };
    bool wroteWhole = false;
    if (whole && ExtNumberOperation::Compare(whole, nullptr) == 2) {
        t += text(whole);
        wroteWhole = true;
    }
    if (numerator && denominator && ExtNumberOperation::Compare(denominator, nullptr) == 2) {
        if (wroteWhole) t += "   ";
        t += text(numerator) + "/" + text(denominator);
    } else if (!wroteWhole) {
        t = "0";  // as for integer fractions
    }
    return NewText(t, 200);
}

// ================================================================ Set from extreme numbers

namespace {

using tv::digits::Limbs;

// The exact value of an extreme number as a signed fraction num / den.
struct Rational {
    int sign = 0;
    Limbs num, den{1};
};

bool ToRational(const ExtremNumber* x, Rational& r) {
    r = Rational{};
    if (!x) return true;
    std::vector<NumberDigit> all;
    if (x->intDigits) all.assign(x->intDigits, x->intDigits + x->intCount);
    uint32_t f = x->fracDigits ? x->fracCount : 0;
    if (f) all.insert(all.end(), x->fracDigits, x->fracDigits + f);
    r.num = tv::digits::DigitsToLimbs(all.data(), all.size(), x->digitType);
    if (r.num.empty() || x->sign == 0) {
        r.num.clear();
        return true;
    }
    r.sign = x->sign < 0 ? -1 : 1;
    int64_t e = -static_cast<int64_t>(f);
    if (x->exponentMode == kMantissaNormal) e += x->intExponent;
    if (x->exponentMode == kMantissaExtreme && x->exponentNumber) {
        tv::digits::BigInteger be = tv::digits::IntegerPartOf(*x->exponentNumber);
        if (!be.FitsInt32()) return false;
        e += be.ToInt64Saturated();
    }
    // Powers beyond the digit limit cannot make a fraction of this system.
    if (e > static_cast<int64_t>(kMaxDigitCount) || -e > static_cast<int64_t>(kMaxDigitCount)) return false;
    Limbs p = tv::digits::PowLimbs(DigitBase(x->digitType), static_cast<uint64_t>(e < 0 ? -e : e));
    if (e > 0) r.num = tv::digits::MulLimbs(r.num, p);
    if (e < 0) r.den = p;
    return true;
}

// a/b + c/d with signs; denominators not zero.
Rational AddRational(const Rational& x, const Rational& y) {
    if (x.sign == 0) return y;
    if (y.sign == 0) return x;
    Rational r;
    Limbs l = tv::digits::MulLimbs(x.num, y.den), m = tv::digits::MulLimbs(y.num, x.den);
    r.den = tv::digits::MulLimbs(x.den, y.den);
    if (x.sign == y.sign) {
        r.sign = x.sign;
        r.num = tv::digits::AddLimbs(l, m);
    } else {
        int c = tv::digits::CompareLimbs(l, m);
        if (c == 0) return Rational{};
        r.sign = c > 0 ? x.sign : y.sign;
        r.num = c > 0 ? tv::digits::SubLimbs(l, m) : tv::digits::SubLimbs(m, l);
    }
    return r;
}

ExtremNumber* FromLimbs(const Limbs& v, int32_t type) {
    tv::digits::BigInteger b;
    b.mag = v;
    b.sign = 1;
    b.Normalise();
    ExtremNumber* n = tv::digits::NumberFromBigInteger(b, type);
    return n;
}

}  // namespace

void ExtFraction::Set(const ExtremNumber* w, const ExtremNumber* n, const ExtremNumber* d, bool addWhole) {
    // The exact value (addWhole ? w : 0) + n / d, stored as whole part and a
    // reduced proper fraction. The quotient carried into the whole part is
    // the integer quotient, so that no precision option can cut it.
    int32_t type = d ? d->digitType : (n ? n->digitType : DefaultDigitType());
    Rational rn, rd, rw;
    if (!ToRational(n, rn) || !ToRational(d, rd) || (addWhole && !ToRational(w, rw)) || rd.sign == 0) {
        errorFlag = 1;
        return;
    }
    Rational q;
    if (rn.sign != 0) {
        q.sign = rn.sign * rd.sign;
        q.num = tv::digits::MulLimbs(rn.num, rd.den);
        q.den = tv::digits::MulLimbs(rn.den, rd.num);
    }
    Rational v = addWhole ? AddRational(rw, q) : q;
    Release();
    errorFlag = 0;
    sign = v.sign;
    Limbs whole_, rest;
    if (v.sign == 0) {
        whole = new ExtremNumber();
        whole->digitType = type;
        return;
    }
    tv::digits::DivModLimbs(v.num, v.den, &whole_, &rest);
    whole = FromLimbs(whole_, type);
    if (!rest.empty()) {
        Limbs g = tv::digits::GcdLimbs(rest, v.den);
        Limbs num, den;
        tv::digits::DivModLimbs(rest, g, &num, nullptr);
        tv::digits::DivModLimbs(v.den, g, &den, nullptr);
        numerator = FromLimbs(num, type);
        denominator = FromLimbs(den, type);
    }
}

namespace {

// A quotient of a fraction's parts to the division digits: DivExact after
// the point, and after the zeros that follow it in a value below 1, as a
// quotient of two numbers keeps them; or, for a decimal fraction whose
// places resolve more, the digits they resolve (`resolved`, the digits of
// the number a cut number's fraction was made from: PlacesOfDigits). The
// division of the parts may keep one more (a denominator 10^j has a digit
// of the base more than its numerator about as often as not), which the
// number the fraction was made from does not have. With a whole part
// (`withWhole`) the value is not below 1: its digits count from the point,
// so the zeros that open the quotient of the parts add none (531.0507...
// read into base 16 keeps its digits after the point, the first a zero).
void TakeToDivisionDigits(ExtremNumber* q, int64_t resolved, bool withWhole) {
    if (q->exponentMode != kMantissaNone || !q->fracDigits) return;
    int64_t zeros = 0;
    bool whole = withWhole;
    for (uint32_t i = 0; q->intDigits && i < q->intCount && !whole; ++i) whole = q->intDigits[i] != 0;
    if (!whole)
        while (zeros < q->fracCount && q->fracDigits[zeros] == 0) ++zeros;
    const int64_t keep = std::max<int64_t>(std::max(0, ExtSettingsInForce().DivExact) + zeros, resolved);
    // Cut there when digits go, or when the quotient was cut further down
    // (its value goes on below the digits kept, whatever the next one is,
    // even a 0 its normalisation took off).
    if (q->fracCount <= keep) {
        if (q->cut) tv::digits::cut::Mark(q, keep);
        return;
    }
    const bool drops = q->cut || tv::digits::cut::DropsDigits(q, keep);
    DigitPrimitives::CutFraction(q, static_cast<uint32_t>(keep));
    if (drops) tv::digits::cut::Mark(q, keep);
    // Zeros the cut leaves at the end are no digits of the number.
    DigitKernels::DelNulls(q);
}

}  // namespace

ExtremNumber* ExtFraction::ToExtremNumber() const {
    // sign * (whole + numerator / denominator), the quotient to the
    // library's division digits. No number without the library or on a stop.
    ExtremNumber* w = whole ? ExtNumberOperation::Abs(whole) : ExtNumberOperation::FromInt(0, kDigitTypeDefault);
    bool hasFraction =
        numerator && denominator && !ExtNumberOperation::IsZero(numerator) && !ExtNumberOperation::IsZero(denominator);
    if (hasFraction) {
        DigitKernels* lib = g_pDigitKernels;
        const int64_t resolved = tv::digits::cut::DigitsOfPlaces(denominator);
        const int32_t digits = static_cast<int32_t>(std::min<int64_t>(
            std::max<int64_t>(std::max(0, ExtSettingsInForce().DivExact), resolved), INT32_MAX));
        ExtremNumber* q =
            lib ? lib->Divide(numerator, denominator, digits > 0 ? digits : 0, 0, DigitKernels::kDivQuotient) : nullptr;
        if (!q) {
            delete w;
            return nullptr;
        }
        if (q->sign < 0) q->sign = 1;
        TakeToDivisionDigits(q, resolved, !ExtNumberOperation::IsZero(w));
        ExtremNumber* sum = ExtNumberOperation::IsZero(w) ? nullptr : lib->Summation(w, q, 0);
        if (sum || !ExtNumberOperation::IsZero(w)) {
            delete q;
            delete w;
            w = sum;
        } else {
            delete w;
            w = q;
        }
        if (!w) return nullptr;
    }
    if (sign < 0 && !ExtNumberOperation::IsZero(w)) w->sign = -1;
    if (ExtNumberOperation::IsZero(w)) w->sign = 0;
    return w;
}
