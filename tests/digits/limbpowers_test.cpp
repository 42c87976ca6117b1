// Square roots on wide limbs (the divide-and-conquer root used for square
// roots of more than a few limbs) against GMP's mpz_sqrt, in both limb
// radices: random values of many lengths, perfect squares and their
// neighbours, and values just below a power of the limb base.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>

#include "digits/limbpowers.h"
#include "test_support.h"

namespace {

using tv::digits::pw::Limbs;
using tv::limb::Radix;

uint32_t LimbBaseOf(Radix r) { return r == Radix::Decimal ? 1000000000u : (1u << 30); }

mpz_class ToZ(const Limbs& a, Radix r) {
  mpz_class z = 0;
  for (size_t i = a.size(); i-- > 0;) z = z * LimbBaseOf(r) + a[i];
  return z;
}

Limbs FromZ(mpz_class z, Radix r) {
  Limbs out;
  const mpz_class base = LimbBaseOf(r);
  while (z > 0) {
    mpz_class q = z / base;
    out.push_back(static_cast<uint32_t>(mpz_class(z - q * base).get_ui()));
    z = q;
  }
  return out;
}

mpz_class Sqrt(const mpz_class& z) {
  mpz_class s;
  mpz_sqrt(s.get_mpz_t(), z.get_mpz_t());
  return s;
}

}  // namespace

TEST(PowMath, SquareRootsAgreeWithGmp) {
  std::mt19937_64 rng(tvtest::SeedOr(2024));
  for (Radix r : {Radix::Decimal, Radix::Binary}) {
    const uint32_t L = LimbBaseOf(r);
    for (size_t n = 1; n <= 260; n += (n < 40 ? 1 : 23)) {
      for (int k = 0; k < 4; ++k) {
        Limbs x(n);
        for (auto& v : x) v = static_cast<uint32_t>(rng() % L);
        if (k == 1) x.back() = 1;            // a small top limb
        if (k == 2) x.back() = L - 1;        // a large one
        if (x.back() == 0) x.back() = 7;
        const mpz_class z = ToZ(x, r);
        const mpz_class s = Sqrt(z);
        EXPECT_EQ(ToZ(tv::digits::pw::Root(x, 2, r), r), s) << n << " limbs, case " << k;
        // Perfect squares and their neighbours.
        const mpz_class sq = s * s;
        for (const mpz_class& v : {sq, mpz_class(sq - 1), mpz_class(sq + 1), mpz_class((s + 1) * (s + 1) - 1)}) {
          if (v <= 0) continue;
          EXPECT_EQ(ToZ(tv::digits::pw::Root(FromZ(v, r), 2, r), r), Sqrt(v)) << n << " limbs, near a square";
        }
      }
      // L^n - 1: every limb at its largest.
      Limbs top(n, L - 1);
      EXPECT_EQ(ToZ(tv::digits::pw::Root(top, 2, r), r), Sqrt(ToZ(top, r))) << n;
    }
  }
}
