// Value base, length codes and the extreme-number record: construction,
// release, deep copy and the queries of the record itself.
#include "digits/extremnumber.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "digits/extrembytes.h"

// ---------------------------------------------------------------- base class

ExtraObjectClone::ExtraObjectClone() : reserved_{0, 0, 0, 0, 0} {}

ExtraObjectClone::ExtraObjectClone(const ExtraObjectClone& other) {
    std::memcpy(reserved_, other.reserved_, sizeof(reserved_));
}

ExtraObjectClone& ExtraObjectClone::operator=(const ExtraObjectClone& other) {
    std::memcpy(reserved_, other.reserved_, sizeof(reserved_));
    return *this;
}

uint8_t* ExtraObjectClone::IntToBytes(int32_t value, int32_t* length) {
    uint32_t v = value < 0 ? 0u : static_cast<uint32_t>(value);
    int32_t n = 0;
    uint32_t rest = v;
    do {
        ++n;
        rest /= 256;
    } while (rest != 0);
    auto* buffer = new uint8_t[static_cast<size_t>(n) + 3]();
    buffer[0] = static_cast<uint8_t>(n + 1);
    for (int32_t i = 0; i < n; ++i) {
        buffer[1 + i] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
    if (length) *length = n + 2;
    return buffer;
}

int32_t ExtraObjectClone::BytesToInt(const uint8_t* bytes, int32_t len) {
    return BytesToInt(bytes, len, std::numeric_limits<size_t>::max());
}

int32_t ExtraObjectClone::BytesToInt(const uint8_t* bytes, int32_t len, size_t available) {
    if (!bytes || len < 0) return -1;
    uint64_t sum = 0;
    size_t count = len == 0 ? available : static_cast<size_t>(len);
    if (len > 0 && count > available) return -1;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (len == 0 && b == 0) break;
        if (b != 0) {
            // Beyond four bytes a non-zero byte cannot fit a 32-bit int.
            if (i >= 4) return -1;
            sum += static_cast<uint64_t>(b) << (8 * i);
        }
        if (len == 0 && i + 1 == count) return -1;  // ran out before the closing zero
    }
    if (sum > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
    return static_cast<int32_t>(sum);
}

double PowInt(double x, int32_t n) { return n == 2 ? x * x : std::pow(x, n); }

double LogUInt64(uint64_t u) { return std::log(static_cast<double>(u)); }

// ---------------------------------------------------------------- helpers

uint64_t DigitBase(int32_t digitType) {
    switch (digitType) {
    case 1: return 16;
    case 2: return 256;
    case 3: return 65536;
    case 4: return 4294967296ull;
    default: return 10;
    }
}

int32_t DigitWidth(int32_t digitType) {
    switch (digitType) {
    case 3: return 2;
    case 4: return 4;
    default: return 1;
    }
}

static char* DupText(const char* text, int32_t* lengthOut) {
    if (!text) {
        if (lengthOut) *lengthOut = 0;
        return nullptr;
    }
    size_t len = std::strlen(text);
    auto* copy = new char[len + 2]();
    std::memcpy(copy, text, len);
    if (lengthOut) *lengthOut = static_cast<int32_t>(len);
    return copy;
}

FractionTexts::FractionTexts(const FractionTexts& other) {
    numerator = DupText(other.numerator, &numeratorLength);
    denominator = DupText(other.denominator, &denominatorLength);
}

FractionTexts& FractionTexts::operator=(const FractionTexts& other) {
    if (this != &other) SetTexts(other.numerator, other.denominator);
    return *this;
}

FractionTexts::~FractionTexts() {
    delete[] numerator;
    delete[] denominator;
}

void FractionTexts::SetTexts(const char* num, const char* den) {
    char* n = DupText(num, &numeratorLength);
    char* d = DupText(den, &denominatorLength);
    delete[] numerator;
    delete[] denominator;
    numerator = n;
    denominator = d;
}

// ---------------------------------------------------------------- ExtremNumber

// Digit arrays come from the memory manager, which is thread-safe on its
// own; no program-wide lock is taken for them (a number's digits are
// allocated and released at every step of a loop).
NumberDigit* ExtremNumber::AllocDigits(size_t n) {
    if (n == 0) return nullptr;
    return new NumberDigit[n]();
}

NumberDigit* ExtremNumber::CopyDigits(const NumberDigit* source, size_t n) {
    if (n == 0) return nullptr;
    // Filled from source at once: never zero-filled first.
    auto* digits = new NumberDigit[n];
    std::memcpy(digits, source, n * sizeof(NumberDigit));
    return digits;
}

NumberDigit* ExtremNumber::AllocDigitsForWrite(size_t n) {
    if (n == 0) return nullptr;
    return new NumberDigit[n];
}

void ExtremNumber::FreeDigits(NumberDigit* digits) { delete[] digits; }

ExtremNumber::ExtremNumber(const ExtremNumber& other) : ExtraObjectClone(other) {
    Assign(other);
    if (other.history) history = new ExtremNumberHistory(*other.history);
}

ExtremNumber& ExtremNumber::operator=(const ExtremNumber& other) {
    if (this == &other) return *this;
    ExtremNumber copy(other);
    SwapWith(copy);
    return *this;
}

ExtremNumber::ExtremNumber(ExtremNumber&& other) noexcept : ExtraObjectClone(other) { SwapWith(other); }

ExtremNumber& ExtremNumber::operator=(ExtremNumber&& other) noexcept {
    if (this != &other) {
        ExtremNumber taken(std::move(other));
        SwapWith(taken);
    }
    return *this;
}

ExtremNumber::~ExtremNumber() { ReleaseAll(); }

void ExtremNumber::SwapWith(ExtremNumber& o) noexcept {
    std::swap(intDigits, o.intDigits);
    std::swap(fracDigits, o.fracDigits);
    std::swap(intCount, o.intCount);
    std::swap(fracCount, o.fracCount);
    std::swap(sign, o.sign);
    std::swap(reservedFlag, o.reservedFlag);
    std::swap(fractionTexts, o.fractionTexts);
    std::swap(textsOwned, o.textsOwned);
    std::swap(reservedCount, o.reservedCount);
    std::swap(intOffset, o.intOffset);
    std::swap(reservedByte, o.reservedByte);
    std::swap(intExponent, o.intExponent);
    std::swap(exponentNumber, o.exponentNumber);
    std::swap(exponentMode, o.exponentMode);
    std::swap(reservedCounts, o.reservedCounts);
    std::swap(digitType, o.digitType);
    std::swap(history, o.history);
    std::swap(ownDivDigits, o.ownDivDigits);
    std::swap(ownRootDigits, o.ownRootDigits);
    std::swap(ownLogDigits, o.ownLogDigits);
    std::swap(keepDigits, o.keepDigits);
    std::swap(temporary, o.temporary);
    std::swap(cut, o.cut);
    std::swap(cutDigits, o.cutDigits);
}

void ExtremNumber::ReleaseAll() {
    if (intDigits) FreeDigits(intDigits - (intOffset > 0 ? intOffset : 0));
    intDigits = nullptr;
    intOffset = 0;
    FreeDigits(fracDigits);
    fracDigits = nullptr;
    // A record the number does not own belongs to someone else.
    if (textsOwned == 1) delete fractionTexts;
    fractionTexts = nullptr;
    textsOwned = 0;
    // The exponent number is owned in every mode: a number that left mode 3
    // still releases the one it held.
    delete exponentNumber;
    exponentNumber = nullptr;
    delete history;
    history = nullptr;
}

void ExtremNumber::Clear() {
    ReleaseAll();
    intCount = fracCount = 0;
    sign = 0;
    exponentMode = kMantissaNone;
    intExponent = 0;
    cut = 0;
    cutDigits = 0;
}

void ExtremNumber::Assign(const ExtremNumber& source) {
    if (this == &source) return;
    // Integer part, then fraction part.
    NumberDigit* newInt = CopyDigits(source.intDigits, source.intCount);
    NumberDigit* newFrac = CopyDigits(source.fracDigits, source.fracCount);
    if (intDigits) FreeDigits(intDigits - (intOffset > 0 ? intOffset : 0));
    FreeDigits(fracDigits);
    intDigits = newInt;
    intCount = source.intCount;
    intOffset = 0;
    fracDigits = newFrac;
    fracCount = source.fracCount;

    // Fraction texts: the destination ends with exactly the source's texts,
    // so it never keeps texts that describe another value.
    FractionTexts* texts = nullptr;
    if (source.fractionTexts) texts = new FractionTexts(*source.fractionTexts);
    if (textsOwned == 1) delete fractionTexts;
    fractionTexts = texts;
    textsOwned = texts ? 1 : 0;

    sign = source.sign;
    reservedFlag = source.reservedFlag;
    exponentMode = source.exponentMode;
    intExponent = source.intExponent;
    ExtremNumber* exp = nullptr;
    if (source.exponentMode == kMantissaExtreme && source.exponentNumber) {
        exp = new ExtremNumber();
        exp->Assign(*source.exponentNumber);
    }
    delete exponentNumber;
    exponentNumber = exp;

    reservedCount = source.reservedCount;
    reservedByte = source.reservedByte;
    std::memcpy(reservedCounts, source.reservedCounts, sizeof(reservedCounts));
    digitType = source.digitType;
    ownDivDigits = source.ownDivDigits;
    ownRootDigits = source.ownRootDigits;
    ownLogDigits = source.ownLogDigits;
    keepDigits = source.keepDigits;
    cut = source.cut;
    cutDigits = source.cutDigits;
}

bool ExtremNumber::CopyFrom(const ExtremNumber& source) {
    if (this == &source) return true;
    ExtremNumberHistory* hist = source.history ? new ExtremNumberHistory(*source.history) : nullptr;
    FractionTexts* keepTexts = fractionTexts;
    int32_t keepOwned = textsOwned;
    fractionTexts = nullptr;
    textsOwned = 0;
    Assign(source);
    // Fraction texts are not part of this copy: the number keeps its own.
    if (textsOwned == 1) delete fractionTexts;
    fractionTexts = keepTexts;
    textsOwned = keepOwned;
    delete history;
    history = hist;
    return true;
}

void ExtremNumber::SetDigits(const NumberDigit* intPart, uint32_t intN, const NumberDigit* fracPart, uint32_t fracN,
                             int32_t numberSign, int32_t type) {
    ExtremNumber temp;
    temp.intDigits = const_cast<NumberDigit*>(intPart);
    temp.intCount = intPart ? intN : 0;
    temp.fracDigits = const_cast<NumberDigit*>(fracPart);
    temp.fracCount = fracPart ? fracN : 0;
    temp.sign = numberSign;
    temp.digitType = type;
    CopyFrom(temp);
    // The arrays stay the caller's.
    temp.intDigits = nullptr;
    temp.fracDigits = nullptr;
}

int32_t ExtremNumber::GetExponent() const {
    if (exponentMode == kMantissaNormal) return intExponent;
    if (exponentMode == kMantissaExtreme && exponentNumber) {
        // The integer digits of the exponent number; an exponent beyond the
        // int range gives the nearest int (as DigitPrimitives::ToInt).
        const ExtremNumber& e = *exponentNumber;
        uint64_t base = DigitBase(e.digitType);
        const uint64_t cap = uint64_t{1} << 31;
        uint64_t value = 0;
        for (uint32_t i = 0; e.intDigits && i < e.intCount; ++i) {
            value = value * base + e.intDigits[i];
            if (value > cap) value = cap;
        }
        if (e.sign < 0) return value >= cap ? std::numeric_limits<int32_t>::min() : -static_cast<int32_t>(value);
        return value >= cap ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
    }
    return 0;
}

int32_t ExtremNumber::GetMemorySize() const {
    int64_t size = static_cast<int64_t>(sizeof(ExtremNumber));
    size += static_cast<int64_t>(DigitWidth(digitType)) * (static_cast<int64_t>(intCount) + fracCount);
    if (fractionTexts) {
        size += static_cast<int64_t>(sizeof(FractionTexts));
        if (fractionTexts->numerator) size += static_cast<int64_t>(std::strlen(fractionTexts->numerator));
        if (fractionTexts->denominator) size += static_cast<int64_t>(std::strlen(fractionTexts->denominator));
    }
    if (exponentNumber) size += exponentNumber->GetMemorySize();
    if (size > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(size);
}

bool ExtremNumber::IsValid() const {
    // Pointers are either null or owned live objects in this port; an array
    // whose count says it is there must be there.
    if (intCount && !intDigits) return false;
    if (fracCount && !fracDigits) return false;
    if (exponentNumber && !exponentNumber->IsValid()) return false;
    return true;
}

uint8_t* ExtremNumber::WriteBytes(int32_t* length) {
    std::vector<uint8_t> out;
    if (!tv::byteform::WriteExtremNumber(*this, out)) out.clear();
    return tv::byteform::ToBuffer(out, length);
}

ExtremNumber* ExtremNumber::Negated() const {
    auto* copy = new ExtremNumber(*this);
    copy->sign = -copy->sign;
    return copy;
}
