// Value base and extreme numbers.
//
// ExtraObjectClone is the common base of every script value: one virtual
// operation (write the object's byte form) and the integer length code of
// that byte form. ExtremNumber is the system's own extended-precision
// number: integer and fraction digit arrays of 32-bit cells in one of five
// digit bases, a sign, and an exponent that is either a machine integer or
// itself an extreme number. The digit primitives on extreme numbers are
// digits/digitprimitives.h, the arithmetic kernels digits/digitkernels.h.
//
// Memory: digit arrays are plain new[] arrays of exactly their count of
// cells (ExtremNumber::AllocDigits / CopyDigits / FreeDigits are the one
// place that allocates and releases them; the global operators route them
// to the program's memory manager). A copy fills its arrays from the
// source without zero-filling them first; a move takes them over. A number
// owns its arrays, its FractionTexts record (when textsOwned is 1), its
// exponent number and its history record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Five reserved words and the byte-form writer shared by all value classes.
class ExtraObjectClone {
public:
    ExtraObjectClone();
    ExtraObjectClone(const ExtraObjectClone& other);
    ExtraObjectClone& operator=(const ExtraObjectClone& other);
    virtual ~ExtraObjectClone() = default;

    // A new byte buffer (new[]) holding the object's byte form; its length
    // in bytes goes to *length. The caller owns the buffer.
    virtual uint8_t* WriteBytes(int32_t* length) = 0;

    // The integer length code: count byte n + 1, the n bytes of value
    // little-endian (n >= 1), a closing zero byte, and one further zero byte
    // that is not counted. *length receives n + 2. value must be >= 0; a
    // negative value is encoded as 0. The caller owns the buffer (delete[]).
    static uint8_t* IntToBytes(int32_t value, int32_t* length);
    // Sum of byte i * 256^i over the first len bytes (len 0: up to the first
    // zero byte). Returns -1 when the value does not fit a non-negative
    // 32-bit int.
    static int32_t BytesToInt(const uint8_t* bytes, int32_t len);
    // As BytesToInt, never reading at or past bytes + available: returns -1
    // when the code runs past the input or does not fit.
    static int32_t BytesToInt(const uint8_t* bytes, int32_t len, size_t available);
    static int32_t HeaderSize() { return 24; }

protected:
    int32_t reserved_[5];
};

// x * x when n is 2, else pow(x, n).
double PowInt(double x, int32_t n);
// Natural logarithm of u.
double LogUInt64(uint64_t u);

// One digit cell. Arrays of cells are new[]'d zero-filled.
using NumberDigit = uint32_t;

// Exact numerator and denominator texts of a number made from a machine
// fraction. Both texts are new[]'d and zero-terminated.
struct FractionTexts {
    char* numerator = nullptr;
    char* denominator = nullptr;
    int32_t numeratorLength = 0;
    int32_t denominatorLength = 0;

    FractionTexts() = default;
    FractionTexts(const FractionTexts& other);
    FractionTexts& operator=(const FractionTexts& other);
    ~FractionTexts();
    void SetTexts(const char* num, const char* den);
};

class ExtremNumber;

// Record the division kernel attaches to a quotient made for a zero divisor.
// The operand pointers are references only: copies share them.
struct ExtremNumberHistory {
    int32_t value = 0;
    std::vector<int32_t> codes;
    std::vector<ExtremNumber*> operands;
};

// Exponent modes.
inline constexpr int32_t kMantissaNone = 1;     // no exponent
inline constexpr int32_t kMantissaNormal = 2;   // int exponent (__mantissaNormal)
inline constexpr int32_t kMantissaExtreme = 3;  // exponent number (__mantissaExtreme)

// Digit types: 0 base 10, 1 base 16, 2 base 256, 3 base 65536, 4 base 2^32;
// -1 in calls stands for the default digit type (option TypeNumber).
inline constexpr int32_t kDigitTypeDefault = -1;
inline constexpr int32_t kDigitTypeCount = 5;

// The sanity bound of digit counts, offsets and int exponents. Large enough
// for every precision option the settings allow, small enough that a
// corrupt count is caught before it is used as an allocation size.
inline constexpr uint32_t kMaxDigitCount = 500000;

// Base of a digit type (10, 16, 256, 65536, 2^32); 10 for an unknown type.
uint64_t DigitBase(int32_t digitType);
// Bytes per digit in the byte form and memory estimates: 1 for types 0..2,
// 2 for type 3, 4 for type 4, 1 otherwise.
int32_t DigitWidth(int32_t digitType);

class ExtremNumber : public ExtraObjectClone {
public:
    // Value = sign * (intDigits . fracDigits in base B) * B^E.
    NumberDigit* intDigits = nullptr;   // most significant first; null when intCount is 0
    NumberDigit* fracDigits = nullptr;  // first digit after the point first
    uint32_t intCount = 0;
    uint32_t fracCount = 0;
    int32_t sign = 0;  // -1, 0, +1
    int32_t reservedFlag = 0;
    FractionTexts* fractionTexts = nullptr;
    int32_t textsOwned = 0;  // 1: fractionTexts belongs to this number
    int32_t reservedCount = 0;
    int32_t intOffset = 0;  // cells before intDigits in its allocation; always 0 here
    uint8_t reservedByte = 0;
    int32_t intExponent = 0;                 // exponent in mode 2
    ExtremNumber* exponentNumber = nullptr;  // exponent in mode 3; owned
    int32_t exponentMode = kMantissaNone;
    int32_t reservedCounts[3] = {0, 0, 0};
    int32_t digitType = 0;
    ExtremNumberHistory* history = nullptr;  // owned
    // The number's own division, root and logarithm digits (0 = none).
    int32_t ownDivDigits = 0;
    int32_t ownRootDigits = 0;
    int32_t ownLogDigits = 0;
    int32_t keepDigits = 0;  // 1: normalisation leaves the number alone
    uint8_t temporary = 0;   // owned by the callee that receives it
    // 1: an operation cut this number (or computed it from a cut number):
    // its digits are its value's only down to the cut, which lies after
    // the cutDigits-th digit past the mantissa's point (negative: above
    // the units digit), so that the value's magnitude lies in
    // [|x|, |x| + B^(E - cutDigits)) for the exponent E. Copies keep the
    // mark; the byte form has no place for it (a number read back is
    // exact as stored). See digits/cutmark.h.
    uint8_t cut = 0;
    int64_t cutDigits = 0;

    ExtremNumber() = default;
    // Deep copies, history record included.
    ExtremNumber(const ExtremNumber& other);
    ExtremNumber& operator=(const ExtremNumber& other);
    ExtremNumber(ExtremNumber&& other) noexcept;
    ExtremNumber& operator=(ExtremNumber&& other) noexcept;
    ~ExtremNumber() override;

    uint8_t* WriteBytes(int32_t* length) override;

    // Assignment from an int (default digit type). (A script value is
    // assigned by ExtNumberOperation::AssignValue, above the digits.)
    ExtremNumber& operator=(int32_t value);

    // Arithmetic through the current kernel object (extremoperators.cpp):
    // a new number the caller owns, null when the kernel gives none (no
    // kernel object, a stop request, a zero divisor, different digit types).
    ExtremNumber* operator+(ExtremNumber& right);
    ExtremNumber* operator+(int32_t right);
    ExtremNumber* operator+(double right);
    ExtremNumber* operator-(ExtremNumber& right);
    ExtremNumber* operator-(double right);
    ExtremNumber* operator*(ExtremNumber& right);
    ExtremNumber* operator/(ExtremNumber& right);
    ExtremNumber* operator/(double right);
    ExtremNumber* operator%(ExtremNumber& right);
    ExtremNumber* operator^(ExtremNumber& right);
    ExtremNumber* operator-();  // Negated()
    // In place: this number becomes a copy of the kernel's result; unchanged
    // when there is none or the stop flag is set.
    ExtremNumber& operator+=(ExtremNumber& right);
    ExtremNumber& operator-=(ExtremNumber& right);
    ExtremNumber& operator*=(ExtremNumber& right);
    ExtremNumber& operator/=(ExtremNumber& right);
    ExtremNumber& operator%=(ExtremNumber& right);

    // Deep copy of source into this number (everything but the history).
    void Assign(const ExtremNumber& source);
    // A new number (owned by the caller) equal to this one with the sign
    // flipped; zero stays zero and this number is unchanged.
    ExtremNumber* Negated() const;
    // Fills this number from source: digits, sign, digit type, exponent and
    // history; not the fraction texts. Any digits held before are released.
    bool CopyFrom(const ExtremNumber& source);
    // Sets this number from raw arrays; the caller keeps its arrays.
    void SetDigits(const NumberDigit* intPart, uint32_t intN, const NumberDigit* fracPart, uint32_t fracN,
                   int32_t numberSign, int32_t type);
    // Mode 2: the int exponent; mode 3: the exponent number as an int; else 0.
    int32_t GetExponent() const;
    int32_t GetMemorySize() const;
    // False when an owned pointer is set but not usable.
    bool IsValid() const;
    // Releases everything the number owns and makes it the zero of its type.
    void Clear();

    // The one allocator of digit arrays: n zero cells (null for n = 0).
    static NumberDigit* AllocDigits(size_t n);
    // A new array of n cells copied from source (null for n = 0).
    static NumberDigit* CopyDigits(const NumberDigit* source, size_t n);
    // The same for an array the caller fills in full at once: the cells are
    // not zeroed first (a kernel writing its result pays one pass, not two).
    static NumberDigit* AllocDigitsForWrite(size_t n);
    static void FreeDigits(NumberDigit* digits);

private:
    void ReleaseAll();
    void SwapWith(ExtremNumber& other) noexcept;
};
