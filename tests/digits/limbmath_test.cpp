// Products, divisions, roots and range products on wide limbs against GMP's
// mpz, in both limb radices: lengths on both sides of every path threshold
// (decimal products below and above the Kronecker product, decimal
// quotients and roots below and above the way through binary, the binary
// limbs through GMP's mpn layer), random limbs and limbs of the largest
// value (the widest coefficients a Kronecker product can carry), squares of
// one operand, operands ending in zero limbs (the scaled dividends and
// radicands of the kernels).
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "digits/decimalproduct.h"
#include "digits/limbmath.h"
#include "digits/limbpowers.h"
#include "foundation/cxallocator.h"
#include "platform/processes.h"
#include "test_support.h"

namespace {

using tv::limb::Limbs;
using tv::limb::Radix;

uint32_t LimbBaseOf(Radix r) { return r == Radix::Decimal ? 1000000000u : (1u << 30); }

mpz_class ToZ(const Limbs& a, Radix r) {
  mpz_class z = 0;
  for (size_t i = a.size(); i-- > 0;) z = z * LimbBaseOf(r) + a[i];
  return z;
}

Limbs Random(std::mt19937_64& rng, size_t n, Radix r, bool maxLimbs) {
  Limbs a(n);
  for (auto& x : a) x = maxLimbs ? LimbBaseOf(r) - 1 : static_cast<uint32_t>(rng() % LimbBaseOf(r));
  if (n) a.back() = a.back() ? a.back() : 1;
  return a;
}

const size_t kSizes[] = {1, 2, 7, 23, 24, 25, 47, 48, 49, 60, 61, 130, 700, 2500};

}  // namespace

TEST(LimbMath, ProductsAgreeWithGmp) {
  std::mt19937_64 rng(tvtest::SeedOr(38));
  for (Radix r : {Radix::Decimal, Radix::Binary}) {
    for (bool maxLimbs : {false, true}) {
      for (size_t na : kSizes) {
        for (size_t nb : kSizes) {
          const Limbs a = Random(rng, na, r, maxLimbs), b = Random(rng, nb, r, maxLimbs);
          const Limbs p = tv::limb::Mul(a, b, r);
          ASSERT_EQ(ToZ(p, r), ToZ(a, r) * ToZ(b, r)) << na << " x " << nb << " maxLimbs " << maxLimbs;
          ASSERT_TRUE(p.empty() || p.back() != 0);
        }
        const Limbs a = Random(rng, na, r, maxLimbs);
        ASSERT_EQ(ToZ(tv::limb::Mul(a, a, r), r), ToZ(a, r) * ToZ(a, r)) << "square " << na;
      }
    }
    EXPECT_TRUE(tv::limb::Mul(Limbs{}, Limbs{5}, r).empty());
  }
}

// Base-10^18 chunk products (two-point Kronecker substitution): random
// lengths and lengths around the powers of two where the packing stride
// grows, chunks of the largest value (the widest coefficients), zero
// chunks, squares; and the chunks of digit cells both ways. The seed is
// printed (TV_TEST_SEED repeats it).
TEST(LimbMath, DecimalChunkProductsAgreeWithGmp) {
  const uint64_t seed = tvtest::FreshSeed();
  std::mt19937_64 rng(seed);
  const uint64_t base = tv::limb::kChunkBase;
  auto value = [base](const tv::limb::Chunks& c) {
    mpz_class z = 0;
    for (size_t i = c.size(); i-- > 0;) {
      z *= mpz_class(std::to_string(base), 10);
      z += mpz_class(std::to_string(c[i]), 10);
    }
    return z;
  };
  auto length = [&rng]() -> size_t {
    const size_t k = 1 + rng() % 12;
    switch (rng() % 4) {
    case 0: return (size_t{1} << k) - 1;
    case 1: return size_t{1} << k;
    case 2: return (size_t{1} << k) + 1;
    default: return 1 + rng() % 3000;
    }
  };
  for (int iter = 0; iter < 150; ++iter) {
    const size_t na = length(), nb = rng() % 3 ? length() : na;
    const int shape = static_cast<int>(rng() % 3);  // random, all 10^18 - 1, sparse
    auto make = [&](size_t n) {
      tv::limb::Chunks c(n);
      for (auto& x : c) x = shape == 1 ? base - 1 : (shape == 2 && rng() % 3 ? 0 : rng() % base);
      c.back() = c.back() ? c.back() : 1;
      return c;
    };
    const tv::limb::Chunks a = make(na), b = make(nb);
    const std::string where = "seed " + std::to_string(seed) + " iter " + std::to_string(iter) + " " +
                              std::to_string(na) + " x " + std::to_string(nb);
    const tv::limb::Chunks p = tv::limb::MulChunks(a.data(), a.size(), b.data(), b.size());
    ASSERT_EQ(value(p), value(a) * value(b)) << where;
    ASSERT_TRUE(p.back() != 0) << where;
    const tv::limb::Chunks q = tv::limb::MulChunks(a.data(), a.size(), a.data(), a.size());
    ASSERT_EQ(value(q), value(a) * value(a)) << where << " square";

    // Cells to chunks and a window of digits back.
    std::vector<uint32_t> hi(rng() % 60), lo(rng() % 60);
    for (auto& d : hi) d = static_cast<uint32_t>(rng() % 10);
    for (auto& d : lo) d = static_cast<uint32_t>(rng() % 10);
    std::string text;
    for (uint32_t d : hi) text += static_cast<char>('0' + d);
    for (uint32_t d : lo) text += static_cast<char>('0' + d);
    const tv::limb::Chunks c = tv::limb::CellsToChunks(hi.data(), hi.size(), lo.data(), lo.size());
    ASSERT_EQ(value(c), mpz_class(text.empty() ? std::string("0") : text, 10)) << where;
    const size_t low = rng() % 70, count = rng() % 70;
    std::vector<uint32_t> window(count);
    tv::limb::ChunksToCells(c, low, count, window.data());
    for (size_t j = 0; j < count; ++j) {
      const size_t pos = low + j;  // from the units digit
      const uint32_t expect = pos < text.size() ? static_cast<uint32_t>(text[text.size() - 1 - pos] - '0') : 0;
      ASSERT_EQ(window[count - 1 - j], expect) << where << " digit " << pos;
    }
  }
}

// n! in decimal chunks by the prime swing, and in binary limbs, against
// GMP's mpz_fac_ui: the word-sized factorials, the first halvings of the
// swing's recursion, random n (printed seed).
TEST(LimbMath, FactorialsAgreeWithGmp) {
  const uint64_t seed = tvtest::FreshSeed();
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> ns = {0, 1, 2, 19, 20, 21, 22, 41, 42, 43, 83, 84, 85, 1000, 4097};
  for (int k = 0; k < 12; ++k) ns.push_back(rng() % 30000);
  for (uint64_t n : ns) {
    mpz_class want;
    mpz_fac_ui(want.get_mpz_t(), static_cast<unsigned long>(n));
    const tv::limb::Chunks c = tv::limb::FactorialChunks(n);
    mpz_class got = 0;
    for (size_t i = c.size(); i-- > 0;) got = got * mpz_class("1000000000000000000", 10) + mpz_class(std::to_string(c[i]), 10);
    ASSERT_EQ(got, want) << "seed " << seed << " n " << n;
    ASSERT_TRUE(c.back() != 0) << n;
    ASSERT_EQ(ToZ(tv::limb::FactorialBinary(n), Radix::Binary), want) << "n " << n;
  }
}

TEST(LimbMath, DivisionsAgreeWithGmp) {
  std::mt19937_64 rng(tvtest::SeedOr(3838));
  for (Radix r : {Radix::Decimal, Radix::Binary}) {
    for (bool maxLimbs : {false, true}) {
      for (size_t nb : kSizes) {
        for (size_t extra : {size_t{0}, size_t{1}, size_t{2}, size_t{61}, nb}) {
          const Limbs a = Random(rng, nb + extra, r, maxLimbs), b = Random(rng, nb, r, maxLimbs && extra);
          Limbs q, rem;
          tv::limb::DivMod(a, b, r, &q, &rem);
          const mpz_class za = ToZ(a, r), zb = ToZ(b, r);
          ASSERT_EQ(ToZ(q, r), mpz_class(za / zb)) << nb + extra << " / " << nb;
          ASSERT_EQ(ToZ(rem, r), mpz_class(za % zb)) << nb + extra << " / " << nb;
          // The smaller operand first: no quotient, the dividend back.
          tv::limb::DivMod(b, a, r, &q, &rem);
          if (zb < za) {
            EXPECT_TRUE(q.empty());
            EXPECT_EQ(ToZ(rem, r), zb);
          }
        }
      }
    }
  }
}

TEST(LimbMath, BinaryRootsAgreeWithGmp) {
  std::mt19937_64 rng(tvtest::SeedOr(383838));
  for (uint32_t m : {2u, 3u, 5u, 17u}) {
    for (size_t n : kSizes) {
      for (bool maxLimbs : {false, true}) {
        const Limbs x = Random(rng, n, Radix::Binary, maxLimbs);
        mpz_class want;
        mpz_root(want.get_mpz_t(), ToZ(x, Radix::Binary).get_mpz_t(), m);
        ASSERT_EQ(ToZ(tv::limb::RootBinary(x, m), Radix::Binary), want) << m << "th root, " << n << " limbs";
      }
    }
  }
  EXPECT_TRUE(tv::limb::RootBinary(Limbs{}, 2).empty());
}

// Long quotients (the sizes of 100,000-digit operands), where the reciprocal
// division works in several blocks.
TEST(LimbMath, LongDivisionsAgreeWithGmp) {
  std::mt19937_64 rng(tvtest::SeedOr(38383838));
  for (Radix r : {Radix::Decimal, Radix::Binary}) {
    for (size_t nb : {size_t{11112}}) {
      for (size_t extra : {size_t{1}, nb + 1}) {
        const Limbs a = Random(rng, nb + extra, r, false), b = Random(rng, nb, r, false);
        Limbs q, rem;
        tv::limb::DivMod(a, b, r, &q, &rem);
        const mpz_class za = ToZ(a, r), zb = ToZ(b, r);
        ASSERT_EQ(ToZ(q, r), mpz_class(za / zb)) << nb + extra << " / " << nb;
        ASSERT_EQ(ToZ(rem, r), mpz_class(za % zb)) << nb + extra << " / " << nb;
      }
    }
  }
}

// Decimal quotients go through binary from a divisor of 20 limbs and a
// quotient of 10 on: both sides of both bounds, and dividends that end in
// zero limbs (a power of ten on the way into binary). Random sizes with a
// printed seed cover the rest.
TEST(LimbMath, DecimalDivisionsAroundTheBinaryWayAgreeWithGmp) {
  const uint64_t seed = tvtest::FreshSeed();
  std::mt19937_64 rng(seed);
  auto check = [&](size_t na, size_t nb, size_t zeros, bool maxLimbs) {
    Limbs a = Random(rng, na, Radix::Decimal, maxLimbs), b = Random(rng, nb, Radix::Decimal, maxLimbs);
    for (size_t i = 0; i < std::min(zeros, na ? na - 1 : 0); ++i) a[i] = 0;
    Limbs q, rem;
    tv::limb::DivMod(a, b, Radix::Decimal, &q, &rem);
    const mpz_class za = ToZ(a, Radix::Decimal), zb = ToZ(b, Radix::Decimal);
    ASSERT_EQ(ToZ(q, Radix::Decimal), mpz_class(za / zb))
        << na << " / " << nb << " zeros " << zeros << " seed " << seed;
    ASSERT_EQ(ToZ(rem, Radix::Decimal), mpz_class(za % zb))
        << na << " / " << nb << " zeros " << zeros << " seed " << seed;
    ASSERT_TRUE(q.empty() || q.back() != 0);
    ASSERT_TRUE(rem.empty() || rem.back() != 0);
    // Quotient alone and remainder alone give the same.
    Limbs q2, r2;
    tv::limb::DivMod(a, b, Radix::Decimal, &q2, nullptr);
    tv::limb::DivMod(a, b, Radix::Decimal, nullptr, &r2);
    ASSERT_EQ(q2, q);
    ASSERT_EQ(r2, rem);
  };
  for (size_t nb : {19, 20, 21})
    for (size_t extra : {8, 9, 10, 11, 12})
      for (size_t zeros : {0, 1, 5})
        for (bool maxLimbs : {false, true}) check(nb + extra, nb, zeros, maxLimbs);
  // Short quotients of long divisors divide only the divisor's top limbs.
  for (size_t nb : {60, 61, 2000})
    for (size_t extra : {10, 14, 27, 28, 29, 30})
      for (size_t zeros : {0, 3})
        for (bool maxLimbs : {false, true}) check(nb + extra, nb, zeros, maxLimbs);
  for (int i = 0; i < 40; ++i) {
    const size_t nb = 1 + rng() % 900, na = nb + rng() % 900;
    check(na, nb, rng() % (na / 2 + 1), (rng() & 7) == 0);
  }
}

// Decimal roots go through binary from 8 limbs on.
TEST(LimbMath, DecimalRootsAgreeWithGmp) {
  const uint64_t seed = tvtest::FreshSeed();
  std::mt19937_64 rng(seed);
  auto check = [&](size_t n, uint32_t m, size_t zeros, bool maxLimbs) {
    Limbs x = Random(rng, n, Radix::Decimal, maxLimbs);
    for (size_t i = 0; i < std::min(zeros, n ? n - 1 : 0); ++i) x[i] = 0;
    mpz_class want;
    mpz_root(want.get_mpz_t(), ToZ(x, Radix::Decimal).get_mpz_t(), m);
    ASSERT_EQ(ToZ(tv::digits::pw::Root(x, m, Radix::Decimal), Radix::Decimal), want)
        << m << "th root, " << n << " limbs, zeros " << zeros << " seed " << seed;
  };
  for (uint32_t m : {2u, 3u, 5u, 17u})
    for (size_t n : {1, 2, 6, 7, 8, 9, 24, 130, 700})
      for (bool maxLimbs : {false, true}) check(n, m, n / 2, maxLimbs);
  for (int i = 0; i < 30; ++i) check(1 + rng() % 3000, 2 + rng() % 4, rng() % 40, false);
  // Exact powers: the root is exact, one less is not.
  const Limbs r = Random(rng, 300, Radix::Decimal, false);
  const Limbs sq = tv::limb::Mul(r, r, Radix::Decimal);
  EXPECT_EQ(tv::digits::pw::Root(sq, 2, Radix::Decimal), r);
  EXPECT_EQ(ToZ(tv::digits::pw::Root(tv::limb::Sub(sq, Limbs{1}, Radix::Decimal), 2, Radix::Decimal), Radix::Decimal),
            ToZ(r, Radix::Decimal) - 1);
}

// Range products: empty ranges, a range holding 0, factors packed into
// words (small ones many to a word, ones above 2^32 one to a word), ranges
// below and above the tree's leaf size, with and without a factor in front.
TEST(LimbMath, RangeProductsAgreeWithGmp) {
  struct Row {
    uint64_t lo, hi;
  };
  const Row rows[] = {{5, 4},
                      {0, 5},
                      {1, 1},
                      {2, 20},
                      {1, 300},
                      {1000, 5000},
                      {4294967290ull, 4294967340ull},
                      {(1ull << 62) - 3, (1ull << 62) + 40},
                      {1, 20000}};
  std::mt19937_64 rng(tvtest::SeedOr(3838383));
  for (Radix r : {Radix::Decimal, Radix::Binary}) {
    for (const Row& row : rows) {
      mpz_class want = 1;
      for (uint64_t k = row.lo; k <= row.hi && row.lo <= row.hi; ++k) want *= mpz_class(std::to_string(k));
      ASSERT_EQ(ToZ(tv::limb::RangeProduct(row.lo, row.hi, r), r), want) << row.lo << ".." << row.hi;
      const Limbs times = Random(rng, 40, r, false);
      ASSERT_EQ(ToZ(tv::limb::RangeProduct(row.lo, row.hi, r, times), r), want * ToZ(times, r))
          << row.lo << ".." << row.hi << " times";
    }
    mpz_class f;
    mpz_fac_ui(f.get_mpz_t(), 30000);
    EXPECT_EQ(ToZ(tv::limb::RangeProduct(2, 30000, r), r), f);
    // Strides: the factors lo, lo + step, ... up to hi.
    for (uint64_t step : {2u, 3u, 7u, 1000u}) {
      mpz_class m;
      mpz_mfac_uiui(m.get_mpz_t(), 20001, step);
      const uint64_t lo = 20001 % step == 0 ? step : 20001 % step;
      EXPECT_EQ(ToZ(tv::limb::RangeProduct(lo, 20001, r, Limbs{1}, step), r), m) << "step " << step;
      EXPECT_EQ(ToZ(tv::limb::RangeProduct(lo, 20001 + step - 1, r, Limbs{1}, step), r), m) << "step " << step;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST(LimbLibraryDeathTest, AnAllocationGmpCannotHaveEndsTheComputationNotTheProcess) {
  GTEST_SKIP() << "a sanitizer's shadow memory does not live under an address-space limit";
}
#else
// Under an address-space limit GMP's own allocation of a 1 GiB number
// fails: the computation ends with the memory manager's exception (GMP by
// itself would print its message and abort the process). Exit 0 when it
// did.
[[noreturn]] void AllocateANumberBeyondTheLimit() {
  tv::limb::RouteLimbLibraryAllocations();
  rlimit small{};
  small.rlim_cur = small.rlim_max = tv::platform::AddressSpaceInUse() + (uint64_t{256} << 20);
  if (setrlimit(RLIMIT_AS, &small) != 0) std::_Exit(3);
  mpz_t z;
  mpz_init(z);
  try {
    mpz_realloc2(z, mp_bitcnt_t{1} << 33);
  } catch (const badmemory_alloc&) {
    mpz_clear(z);
    std::_Exit(0);
  }
  std::_Exit(2);
}

TEST(LimbLibraryDeathTest, AnAllocationGmpCannotHaveEndsTheComputationNotTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AllocateANumberBeyondTheLimit(), ::testing::ExitedWithCode(0), "");
}
#endif
