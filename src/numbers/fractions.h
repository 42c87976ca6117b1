// Integer fractions (machine integers) and extended fractions (extreme
// numbers): setting them from integers, doubles, extreme numbers and from a
// whole part, numerator and denominator, and their text and double forms.
//
// Sign convention, the same for both kinds and for every setter, reader and
// text: the whole part, numerator and denominator hold magnitudes (never
// negative) and the sign field holds the sign of the whole value, so -7/2 is
// sign -1, whole 3, numerator 1, denominator 2, that is -(3 + 1/2). A
// denominator of 0 (or a missing fraction part) means no fraction.
#pragma once

#include <cstdint>
#include <string>

#include "digits/extremnumber.h"

namespace tv::digits {
class LevelScope;
}

class IntFraction {
public:
    int32_t whole = 0;
    int32_t numerator = 0;
    int32_t denominator = 0;
    int32_t sign = 0;      // -1, 0, +1
    int32_t overflow = 0;  // 1: the value did not fit the 32-bit fields

    // whole = |v|, no fraction; sign of v. INT_MIN sets the overflow flag.
    void SetInt(int32_t v);
    // Sets the record to (addWhole ? w : 0) + n / d, carrying whole units and
    // reducing by the greatest common divisor. A negative d moves its sign to
    // the fraction. d = 0 is refused: the record is left unchanged except the
    // overflow flag, which is set, and false is returned.
    bool Set(int32_t w, int32_t n, int32_t d, bool addWhole);
    // The shortest decimal text that reads back as x gives the whole part and
    // the fraction digits (numerator = the k digits, denominator = 10^k, not
    // reduced). When the whole part or 10^k does not fit 32 bits the overflow
    // flag is set (the fraction is then cut to 9 digits).
    void SetDouble(double x);
    void Negate();
    // sign * (whole + numerator / denominator).
    double ToDouble() const;
    // New 200-byte zero-filled text (delete[]): "-" for a negative value,
    // the whole part when above 0, three blanks after it when a fraction
    // follows, then numerator "/" denominator.
    char* ToText() const;
};

class ExtFraction : public ExtraObjectClone {
public:
    ExtremNumber* whole = nullptr;        // owned; magnitudes, see above
    ExtremNumber* numerator = nullptr;    // owned
    ExtremNumber* denominator = nullptr;  // owned
    int32_t sign = 0;
    int32_t errorFlag = 0;

    ExtFraction() = default;
    ExtFraction(const ExtFraction& other);
    ExtFraction& operator=(const ExtFraction& other);
    ~ExtFraction() override;

    uint8_t* WriteBytes(int32_t* length) override;

    // whole = |v| in the default digit type, no fraction; sign of v.
    void SetInt(int32_t v);
    // As IntFraction::Set, with the parts as extreme numbers of the default
    // digit type. d = 0 sets the error flag and returns false.
    bool SetFromInts(int32_t w, int32_t n, int32_t d, bool addWhole);
    // As IntFraction::SetDouble, without limits.
    void SetDouble(double x);
    // whole = integer part of |x|, numerator = the decimal fraction digits of
    // x as an integer, denominator = 10^k, all in x's digit type; sign of x.
    // A number of another base that an operation cut gives the decimal its
    // display shows (the places its cut determines), not the exact
    // expansion of its digits. A decimal number is taken whole, however
    // many digits it has; a number of another base with more places than
    // kMaxDigitCount - 1 and than its own fraction digits, or a value whose
    // exponent would add more than kMaxDigitCount zeros to its digits: the
    // fraction is 0 with its error flag set, and a run warning says so.
    void SetExtremNumber(const ExtremNumber* x);
    void Negate();
    // New text (delete[]), laid out as IntFraction::ToText, each part by
    // ExtNumberOperation::ToText; the buffer holds every digit.
    char* ToText() const;

    // Sets the fraction to (addWhole ? w : 0) + n / d exactly: whole units
    // carried, the rest reduced by the greatest common divisor; parts in the
    // digit type of d. The caller keeps its numbers. A zero or missing d (or
    // an exponent too large to expand) sets the error flag and leaves the
    // fraction as it was.
    void Set(const ExtremNumber* w, const ExtremNumber* n, const ExtremNumber* d, bool addWhole);
    // A new number sign * (whole + numerator / denominator), the quotient
    // through the division kernel with its precision option; null when the
    // library is not there or the run is stopped.
    ExtremNumber* ToExtremNumber() const;

    void Release();

    // Arithmetic through the extended-fraction kernels (numberoperators.cpp):
    // a new fraction by value; when the kernel gives none (zero divisor, a
    // power it cannot form, a stop request) the result is the empty fraction
    // with its error flag set. a % b = a - b * trunc(a / b).
    ExtFraction operator+(ExtFraction right);
    ExtFraction operator-(ExtFraction right);
    ExtFraction operator*(ExtFraction right);
    ExtFraction operator/(ExtFraction right);
    ExtFraction operator%(ExtFraction right);
    ExtFraction operator^(ExtFraction right);

private:
    // SetExtremNumber's steps, under its level and its stop check.
    void Convert(const ExtremNumber* x, tv::digits::LevelScope& level);
    // The fraction 0 with its error flag set.
    void Fail();
    // Convert's steps. Whether a stop was asked for (the fraction then
    // fails).
    bool StopAsked();
    // The fraction fails with the warning that its value has more decimal
    // places than mostPlaces.
    void FailTooManyPlaces(int64_t places, int64_t mostPlaces);
    // The decimal places (the digits after the point) of c, the absolute
    // value with its exponent folded in, into fd: of a number an operation
    // cut (the whole part set as shown), or of an exact one. False once the
    // conversion has ended (failed, with its warning, or stopped).
    bool CutDecimalPlaces(const ExtremNumber* c, int32_t type, int64_t mostPlaces, tv::digits::LevelScope& level,
                          std::string& fd);
    bool ExactDecimalPlaces(const ExtremNumber* c, int32_t type, int64_t mostPlaces, tv::digits::LevelScope& level,
                            std::string& fd);
};
