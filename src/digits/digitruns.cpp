// Runs of digit cells added and subtracted with block carries (see
// digitruns.h).
//
// The block step: the lane sums s of 64 cells give two masks, G (the cell
// generates a carry: s >= B) and P (it passes one on: s == B - 1). With the
// least significant cell at bit 0, the carries into the cells are
// ((G | P) + G + carry in) ^ P, and bit 64 of that sum is the carry out of
// the block: the same carry chain a binary adder runs, whole words at a
// time. A difference uses the same masks for its borrows (d < 0, d == 0).
#include "digits/digitruns.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TV_RUNS_X86 1
#endif

namespace tv::digits::runs {

namespace {

std::atomic<int> g_forced{-1};

constexpr uint64_t kBase32 = uint64_t{1} << 32;
// Cells per block of the mask step.
constexpr size_t kBlock = 64;
// Runs this long or longer go to the AVX-512 blocks, a shorter last block
// too; the plain loop is quicker below.
constexpr size_t kAvx512Tail = 12;

// ---------------------------------------------------------------- portable loops

uint32_t AddLoop(NumberDigit* r, const NumberDigit* x, const NumberDigit* y, size_t n, uint32_t carry, uint64_t base) {
    if (base == kBase32) {
        for (size_t i = n; i-- > 0;) {
            const uint64_t s = static_cast<uint64_t>(x[i]) + y[i] + carry;
            r[i] = static_cast<NumberDigit>(s);
            carry = static_cast<uint32_t>(s >> 32);
        }
        return carry;
    }
    for (size_t i = n; i-- > 0;) {
        const uint64_t s = static_cast<uint64_t>(x[i]) + y[i] + carry;
        carry = s >= base ? 1u : 0u;
        r[i] = static_cast<NumberDigit>(s - (carry ? base : 0));
    }
    return carry;
}

uint32_t SubLoop(NumberDigit* r, const NumberDigit* x, const NumberDigit* y, size_t n, uint32_t borrow,
                 uint64_t base) {
    if (base == kBase32) {
        for (size_t i = n; i-- > 0;) {
            const uint64_t d = static_cast<uint64_t>(x[i]) - y[i] - borrow;
            r[i] = static_cast<NumberDigit>(d);
            borrow = static_cast<uint32_t>(d >> 63);
        }
        return borrow;
    }
    for (size_t i = n; i-- > 0;) {
        const int64_t d = static_cast<int64_t>(x[i]) - static_cast<int64_t>(y[i]) - borrow;
        borrow = d < 0 ? 1u : 0u;
        r[i] = static_cast<NumberDigit>(d + (borrow ? static_cast<int64_t>(base) : 0));
    }
    return borrow;
}

#ifdef TV_RUNS_X86

// Reverses the bits of a word (bit 0 becomes bit 63).
inline uint64_t Reverse64(uint64_t v) {
    v = __builtin_bswap64(v);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    return v;
}

// Carries (or borrows) into the 64 cells of a block from its masks (bit k
// of G and P is cell k of the block, the most significant first); *carry
// enters at the least significant cell and leaves as the block's carry out.
inline uint64_t BlockCarries(uint64_t g, uint64_t p, uint32_t* carry) {
    const uint64_t gr = Reverse64(g), pr = Reverse64(p);
    const unsigned __int128 t = static_cast<unsigned __int128>(gr | pr) + gr + *carry;
    *carry = static_cast<uint32_t>(t >> 64);
    return Reverse64(static_cast<uint64_t>(t) ^ pr);
}

enum class Op { AddSmall, SubSmall, Add32, Sub32 };

// One block of 8 * vectors cells (up to 64) that starts at cell p: the
// carry enters at its least significant cell and leaves as the block's
// carry out. A block of fewer than 8 vectors is read as the least
// significant cells of a full one whose missing cells are zero masks.
template <Op op, int vectors>
__attribute__((target("avx2"), always_inline)) inline uint32_t BlockAvx2(NumberDigit* r, const NumberDigit* x,
                                                                         const NumberDigit* y, size_t p, uint32_t carry,
                                                                         uint32_t base) {
    const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(base - 1));  // unused for base 2^32
    const __m256i vbase = _mm256_set1_epi32(static_cast<int32_t>(base));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i flip = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    __m256i v[vectors];
    uint64_t g = 0, pass = 0;
    for (int j = 0; j < vectors; ++j) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + p + 8 * j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + p + 8 * j));
        __m256i gen, prop;
        if constexpr (op == Op::AddSmall) {
            v[j] = _mm256_add_epi32(a, b);
            gen = _mm256_cmpgt_epi32(v[j], limit);
            prop = _mm256_cmpeq_epi32(v[j], limit);
        } else if constexpr (op == Op::SubSmall) {
            v[j] = _mm256_sub_epi32(a, b);
            gen = _mm256_cmpgt_epi32(zero, v[j]);
            prop = _mm256_cmpeq_epi32(v[j], zero);
        } else if constexpr (op == Op::Add32) {
            v[j] = _mm256_add_epi32(a, b);
            gen = _mm256_cmpgt_epi32(_mm256_xor_si256(a, flip), _mm256_xor_si256(v[j], flip));
            prop = _mm256_cmpeq_epi32(v[j], ones);
        } else {
            v[j] = _mm256_sub_epi32(a, b);
            gen = _mm256_cmpgt_epi32(_mm256_xor_si256(b, flip), _mm256_xor_si256(a, flip));
            prop = _mm256_cmpeq_epi32(a, b);
        }
        g |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(gen)))) << (8 * j);
        pass |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(prop)))) << (8 * j);
    }
    // The missing cells neither make nor pass on a carry: the carry out of
    // a shorter block is the one that enters the first missing cell.
    constexpr int missing = 64 - 8 * vectors;
    uint64_t c = BlockCarries(g << missing, pass << missing, &carry);
    if constexpr (missing > 0) {
        carry = static_cast<uint32_t>((c >> (missing - 1)) & 1);
        c >>= missing;
    }
    for (int j = 0; j < vectors; ++j) {
        const __m256i bits = _mm256_set1_epi32(static_cast<int32_t>((c >> (8 * j)) & 0xFF));
        const __m256i in = _mm256_cmpeq_epi32(_mm256_and_si256(bits, laneBits), laneBits);  // -1 where a carry enters
        __m256i d;
        if constexpr (op == Op::AddSmall) {
            d = _mm256_sub_epi32(v[j], in);
            d = _mm256_sub_epi32(d, _mm256_and_si256(_mm256_cmpgt_epi32(d, limit), vbase));
        } else if constexpr (op == Op::SubSmall) {
            d = _mm256_add_epi32(v[j], in);
            d = _mm256_add_epi32(d, _mm256_and_si256(_mm256_cmpgt_epi32(zero, d), vbase));
        } else if constexpr (op == Op::Add32) {
            d = _mm256_sub_epi32(v[j], in);
        } else {
            d = _mm256_add_epi32(v[j], in);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + p + 8 * j), d);
    }
    return carry;
}

// The blocks of 64 cells from the least significant end, then one block of
// the whole vectors of 8 cells left; returns the carry and leaves in *rest
// the cells left at the most significant end (fewer than 8).
template <Op op>
__attribute__((target("avx2"))) uint32_t BlocksAvx2(NumberDigit* r, const NumberDigit* x, const NumberDigit* y,
                                                   size_t* rest, uint32_t carry, uint32_t base) {
    size_t end = *rest;
    for (; end >= kBlock; end -= kBlock) carry = BlockAvx2<op, 8>(r, x, y, end - kBlock, carry, base);
    const size_t vectors = end / 8;
    end -= 8 * vectors;
    switch (vectors) {
    case 1: carry = BlockAvx2<op, 1>(r, x, y, end, carry, base); break;
    case 2: carry = BlockAvx2<op, 2>(r, x, y, end, carry, base); break;
    case 3: carry = BlockAvx2<op, 3>(r, x, y, end, carry, base); break;
    case 4: carry = BlockAvx2<op, 4>(r, x, y, end, carry, base); break;
    case 5: carry = BlockAvx2<op, 5>(r, x, y, end, carry, base); break;
    case 6: carry = BlockAvx2<op, 6>(r, x, y, end, carry, base); break;
    case 7: carry = BlockAvx2<op, 7>(r, x, y, end, carry, base); break;
    default: break;
    }
    *rest = end;
    return carry;
}

// The same blocks with AVX-512: the comparisons give their masks
// directly, and a carry is added by a masked subtraction. The lanes of each
// vector are reversed first, so that mask bit 0 is the least significant
// cell of the block and the masks need no bit reversal. The cells left at
// the most significant end (fewer than 64) make one more block whose
// missing cells read as zeros, which neither make nor pass on a carry (a
// difference's zeros pass a borrow on, and the borrow out is read at the
// first missing cell).
// One block of the `count` cells before `end` (count 64, or fewer at the
// most significant end); returns the carry into the cell above them.
template <Op op>
__attribute__((target("avx512f"), always_inline)) inline uint32_t BlockAvx512(NumberDigit* r, const NumberDigit* x,
                                                                             const NumberDigit* y, size_t end,
                                                                             size_t count, uint32_t in,
                                                                             uint32_t base) {
    const __m512i limit = _mm512_set1_epi32(static_cast<int32_t>(base - 1));  // unused for base 2^32
    const __m512i vbase = _mm512_set1_epi32(static_cast<int32_t>(base));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i minusOne = _mm512_set1_epi32(-1);
    const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    {
        const size_t missing = kBlock - count;
        __m512i v[4];
        uint64_t g = 0, pass = 0;
        for (size_t j = 0; j < 4; ++j) {
            // Vector j holds the cells end - 64 + 16 j ..., reversed: its lane
            // l is the cell 16 (3 - j) + l places above the block's least
            // significant. Missing cells come first; a vector with some of
            // them loads the rest from the array's start into its last lanes.
            const size_t lead = missing > 16 * j ? std::min<size_t>(16, missing - 16 * j) : 0;
            __m512i a = zero, b = zero;
            if (lead == 0) {
                a = _mm512_loadu_si512(x + (end - kBlock + 16 * j));
                b = _mm512_loadu_si512(y + (end - kBlock + 16 * j));
            } else if (lead < 16) {
                const __mmask16 k = static_cast<__mmask16>(0xFFFFu << lead);
                a = _mm512_maskz_expandloadu_epi32(k, x);
                b = _mm512_maskz_expandloadu_epi32(k, y);
            }
            a = _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, a);
            b = _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, b);
            __mmask16 gen, prop;
            if constexpr (op == Op::AddSmall) {
                v[j] = _mm512_add_epi32(a, b);
                gen = _mm512_cmpgt_epi32_mask(v[j], limit);
                prop = _mm512_cmpeq_epi32_mask(v[j], limit);
            } else if constexpr (op == Op::SubSmall) {
                v[j] = _mm512_sub_epi32(a, b);
                gen = _mm512_cmplt_epi32_mask(v[j], zero);
                prop = _mm512_cmpeq_epi32_mask(v[j], zero);
            } else if constexpr (op == Op::Add32) {
                v[j] = _mm512_add_epi32(a, b);
                gen = _mm512_cmplt_epu32_mask(v[j], a);
                prop = _mm512_cmpeq_epi32_mask(v[j], minusOne);
            } else {
                v[j] = _mm512_sub_epi32(a, b);
                gen = _mm512_cmplt_epu32_mask(a, b);
                prop = _mm512_cmpeq_epi32_mask(a, b);
            }
            g |= static_cast<uint64_t>(gen) << (16 * (3 - j));
            pass |= static_cast<uint64_t>(prop) << (16 * (3 - j));
        }
        const unsigned __int128 t = static_cast<unsigned __int128>(g | pass) + g + in;
        const uint64_t c = static_cast<uint64_t>(t) ^ pass;
        for (size_t j = 0; j < 4; ++j) {
            const size_t lead = missing > 16 * j ? std::min<size_t>(16, missing - 16 * j) : 0;
            if (lead == 16) continue;
            const __mmask16 carries = static_cast<__mmask16>(c >> (16 * (3 - j)));
            __m512i d;
            if constexpr (op == Op::AddSmall) {
                d = _mm512_mask_sub_epi32(v[j], carries, v[j], minusOne);
                d = _mm512_mask_sub_epi32(d, _mm512_cmpgt_epi32_mask(d, limit), d, vbase);
            } else if constexpr (op == Op::SubSmall) {
                d = _mm512_mask_add_epi32(v[j], carries, v[j], minusOne);
                d = _mm512_mask_add_epi32(d, _mm512_cmplt_epi32_mask(d, zero), d, vbase);
            } else if constexpr (op == Op::Add32) {
                d = _mm512_mask_sub_epi32(v[j], carries, v[j], minusOne);
            } else {
                d = _mm512_mask_add_epi32(v[j], carries, v[j], minusOne);
            }
            d = _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, d);
            if (lead == 0) {
                _mm512_storeu_si512(r + (end - kBlock + 16 * j), d);
            } else {
                // The last 16 - lead lanes are the array's first cells.
                d = _mm512_maskz_compress_epi32(static_cast<__mmask16>(0xFFFFu << lead), d);
                _mm512_mask_storeu_epi32(r, static_cast<__mmask16>((1u << (16 - lead)) - 1), d);
            }
        }
        return count == kBlock ? static_cast<uint32_t>(t >> 64) : static_cast<uint32_t>((c >> count) & 1);
    }
}

template <Op op>
__attribute__((target("avx512f"))) uint32_t BlocksAvx512(NumberDigit* r, const NumberDigit* x, const NumberDigit* y,
                                                        size_t* rest, uint32_t carry, uint32_t base) {
    size_t end = *rest;
    for (; end >= kBlock; end -= kBlock) carry = BlockAvx512<op>(r, x, y, end, kBlock, carry, base);
    if (end >= kAvx512Tail) {
        carry = BlockAvx512<op>(r, x, y, end, end, carry, base);
        end = 0;
    }
    *rest = end;
    return carry;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

bool HaveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f");
    return have;
}

#endif  // TV_RUNS_X86

// The block kernels in use: 0 the portable loops, 2 AVX2, 5 AVX-512.
int BlockPath() {
#ifdef TV_RUNS_X86
    const int forced = g_forced.load(std::memory_order_relaxed);
    if (forced >= 0) return forced;
    return HaveAvx512() ? 5 : (HaveAvx2() ? 2 : 0);
#else
    return 0;
#endif
}

template <Op op>
uint32_t Blocks(int path, NumberDigit* r, const NumberDigit* x, const NumberDigit* y, size_t* n, uint32_t carry,
                uint32_t base) {
#ifdef TV_RUNS_X86
    if (path == 5) return BlocksAvx512<op>(r, x, y, n, carry, base);
    if (path == 2) return BlocksAvx2<op>(r, x, y, n, carry, base);
#endif
    return carry;
}

}  // namespace

int BlockKernels() { return BlockPath(); }

void ForceBlockKernelsForTest(int kernels) {
    int have = 0;
#ifdef TV_RUNS_X86
    have = HaveAvx512() ? 5 : (HaveAvx2() ? 2 : 0);
#endif
    g_forced.store(kernels < 0 || kernels > have ? -1 : kernels);
}

uint32_t Add(NumberDigit* r, const NumberDigit* x, const NumberDigit* y, size_t n, uint32_t carry, uint64_t base) {
    if (n >= kAvx512Tail) {
        if (const int path = BlockPath()) {
            carry = base == kBase32 ? Blocks<Op::Add32>(path, r, x, y, &n, carry, 0)
                                    : Blocks<Op::AddSmall>(path, r, x, y, &n, carry, static_cast<uint32_t>(base));
        }
    }
    return AddLoop(r, x, y, n, carry, base);
}

uint32_t Sub(NumberDigit* r, const NumberDigit* x, const NumberDigit* y, size_t n, uint32_t borrow, uint64_t base) {
    if (n >= kAvx512Tail) {
        if (const int path = BlockPath()) {
            borrow = base == kBase32 ? Blocks<Op::Sub32>(path, r, x, y, &n, borrow, 0)
                                     : Blocks<Op::SubSmall>(path, r, x, y, &n, borrow, static_cast<uint32_t>(base));
        }
    }
    return SubLoop(r, x, y, n, borrow, base);
}

uint32_t Inc(NumberDigit* r, const NumberDigit* x, size_t n, uint32_t carry, uint64_t base) {
    if (n == 0) return carry;
    if (!x) {
        std::memset(r, 0, n * sizeof(NumberDigit));
        r[n - 1] = carry;
        return 0;
    }
    size_t i = n;
    const NumberDigit top = static_cast<NumberDigit>(base - 1);
    while (carry && i > 0) {
        --i;
        if (x[i] == top) {
            r[i] = 0;
        } else {
            r[i] = x[i] + 1;
            carry = 0;
        }
    }
    if (r != x && i > 0) std::memcpy(r, x, i * sizeof(NumberDigit));
    return carry;
}

uint32_t Dec(NumberDigit* r, const NumberDigit* x, size_t n, uint32_t borrow, uint64_t base) {
    if (n == 0) return borrow;
    const NumberDigit top = static_cast<NumberDigit>(base - 1);
    if (!x) {
        if (!borrow) {
            std::memset(r, 0, n * sizeof(NumberDigit));
        } else {
            for (size_t i = 0; i < n; ++i) r[i] = top;
        }
        return borrow;
    }
    size_t i = n;
    while (borrow && i > 0) {
        --i;
        if (x[i] == 0) {
            r[i] = top;
        } else {
            r[i] = x[i] - 1;
            borrow = 0;
        }
    }
    if (r != x && i > 0) std::memcpy(r, x, i * sizeof(NumberDigit));
    return borrow;
}

uint32_t Neg(NumberDigit* r, const NumberDigit* y, size_t n, uint32_t borrow, uint64_t base) {
    if (n == 0) return borrow;
    const NumberDigit top = static_cast<NumberDigit>(base - 1);
    size_t i = n;
    if (!borrow) {
        // Zeros below the lowest non-zero digit stay zero and borrow nothing.
        while (i > 0 && y[i - 1] == 0) r[--i] = 0;
        if (i == 0) return 0;
        --i;
        r[i] = static_cast<NumberDigit>(base - y[i]);
    }
    for (size_t k = 0; k < i; ++k) r[k] = top - y[k];
    return 1;
}

}  // namespace tv::digits::runs
