// Wide-limb integer arithmetic under the multiplication and division kernels.
//
// The digit arrays of an extreme number hold one digit of base 10, 16, 256,
// 65536 or 2^32 per 32-bit cell. Multiplying and dividing them digit by digit
// is quadratic, so the kernels pack the digits into limbs (9 decimal digits a
// limb for base 10, 30 bits a limb for the binary bases), work on the limbs and
// unpack the exact result. Products of two limbs stay below 2^60, so sixteen
// of them add up in 64 bits without carrying: the basecase carries lazily.
//
// Costs: Add/Sub O(n). The binary limbs are repacked into 64-bit words in
// O(n) and multiplied, divided and rooted by GMP's mpn layer (Toom and FFT
// products, its subquadratic division). Decimal products of more than a few
// limbs are two GMP products of a two-point Kronecker substitution on
// base-10^18 chunks (decimalproduct.h), smaller ones the basecase. Long decimal quotients and
// roots go through binary: the operands converted by GMP's divide-and-
// conquer conversion (O(M(n) log n); zero limbs at the low end as a power
// of ten), GMP's division or root, the results converted back; short ones
// are Knuth's algorithm D and Newton's iteration on the limbs.
//
// Long operations poll the stop check installed by StopScope on the calling
// thread and throw Stopped when it answers true.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tv::limb {

// Thrown out of a long operation when the installed stop check answers true.
struct Stopped {};

// Installs a stop check for the calling thread while it lives. The check may
// block (a pause) and answers true when the operation must end.
class StopScope {
public:
    explicit StopScope(std::function<bool()> check);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::function<bool()> check_;
    const std::function<bool()>* previous_;
};

// Polls the current thread's stop check; throws Stopped when it says so.
void PollStop();

// GMP's own memory (results and scratch space) from then on comes from
// functions that end the computation with the memory manager's failure
// (badmemory_alloc) when the memory is not there, instead of GMP's message
// and the end of the process. Its blocks stay malloc blocks, as GMP's own
// are, so blocks made before the call are released as they always were.
// Once per process, before the first computation.
void RouteLimbLibraryAllocations();

enum class Radix { Decimal, Binary };  // limb base 10^9 or 2^30

using Limbs = std::vector<uint32_t>;  // little endian, no high zero limbs

// Radix of a digit type 0..4.
inline Radix RadixOf(int digitType) { return digitType == 0 ? Radix::Decimal : Radix::Binary; }

void Trim(Limbs& a);
int Compare(const Limbs& a, const Limbs& b);  // -1, 0, +1
Limbs Add(const Limbs& a, const Limbs& b, Radix r);
Limbs Sub(const Limbs& a, const Limbs& b, Radix r);  // requires a >= b
Limbs Mul(const Limbs& a, const Limbs& b, Radix r);
// q = floor(a / b), rem = a - q * b; b must not be zero. Either out may be null.
void DivMod(const Limbs& a, const Limbs& b, Radix r, Limbs* q, Limbs* rem);

// floor of the m-th root (m >= 2) of x in 2^30 limbs, by GMP (mpn_sqrtrem
// for square roots). *exact (when given): the root is exact.
Limbs RootBinary(const Limbs& x, uint32_t m, bool* exact = nullptr);
// floor of the m-th root (m >= 2) of x in 10^9 limbs, through binary: the
// radicand converted, GMP's root, the root converted back.
Limbs RootDecimal(const Limbs& x, uint32_t m, bool* exact = nullptr);
// The greatest common divisor of two non-negative values (0 when both are
// 0), by GMP's subquadratic gcd (O(M(n) log n)); decimal limbs go through
// GMP's divide-and-conquer conversion both ways.
Limbs Gcd(const Limbs& a, const Limbs& b, Radix r);

// A non-negative value of limbs as a GMP integer and back. Base 10 goes
// through GMP's divide-and-conquer conversion; base 2^30 is a bit copy.
void LimbsToMpz(const Limbs& a, Radix r, mpz_ptr out);
Limbs MpzToLimbs(mpz_srcptr x, Radix r);

// times * lo * (lo + step) * (lo + 2 step) * ... (the factors up to hi) in
// the limbs of radix r: `times` for an empty range (lo > hi), 0 when the
// range starts at 0. The factors are gathered into 64-bit words and
// multiplied by a balanced product tree on GMP (binary; decimal limbs
// converted once at the end), O(M(n) log n).
Limbs RangeProduct(uint64_t lo, uint64_t hi, Radix r, const Limbs& times = Limbs{1}, uint64_t step = 1);

// n! in the limbs of radix 2^30, by GMP's factorial (the prime swing).
Limbs FactorialBinary(uint64_t n);

// Packs the digit sequence hi[0..nHi) lo[0..nLo) (most significant first) of
// digit type t, followed by padLow zero digits, into limbs.
Limbs Pack(const uint32_t* hi, size_t nHi, const uint32_t* lo, size_t nLo, size_t padLow, int digitType);
// The digits of a (most significant first, no leading zero; empty for 0).
std::vector<uint32_t> Unpack(const Limbs& a, int digitType);
// Number of digits of a in digit type t (0 for zero).
size_t DigitCount(const Limbs& a, int digitType);
// Writes the digits of a at positions [low, low + count) counted from the
// units digit (0) upwards into out, most significant first; positions above
// the top digit are zeros.
void UnpackRange(const Limbs& a, int digitType, size_t low, size_t count, uint32_t* out);

}  // namespace tv::limb
