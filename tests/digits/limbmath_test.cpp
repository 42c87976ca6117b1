// Products and divisions on wide limbs against GMP's mpz, in both limb
// radices: lengths on both sides of every path threshold (decimal products
// below and above the Kronecker product, the binary limbs through GMP's
// mpn layer), random limbs and limbs of the largest value (the widest
// coefficients a Kronecker product can carry), squares of one operand.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>

#include "digits/limbmath.h"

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
  std::mt19937_64 rng(38);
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

TEST(LimbMath, DivisionsAgreeWithGmp) {
  std::mt19937_64 rng(3838);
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
  std::mt19937_64 rng(383838);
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
  std::mt19937_64 rng(38383838);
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
