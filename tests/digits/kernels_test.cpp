// Arithmetic kernels (Summation, Subtraction, Multiplication, Divide, Mod)
// checked against GMP: random operands in all five digit types, with signs,
// fractions and exponents, plus the edge cases and the cut warnings.
#include <gmp.h>
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "kernel_latch.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "oracle.h"

using tv::digits::KernelRunFlags;
using tv::digits::RecordingLevelSink;
using tv::digits::RecordingReportSink;
using NumPtr = std::unique_ptr<ExtremNumber>;

namespace {

uint64_t BaseOf(int t) { return t == 0 ? 10 : t == 1 ? 16 : t == 2 ? 256 : t == 3 ? 65536 : (1ull << 32); }

// Exact value N * B^k.
struct Exact {
  mpz_t n;
  int64_t k = 0;
  Exact() { mpz_init(n); }
  ~Exact() { mpz_clear(n); }
  Exact(const Exact&) = delete;
};

void PowB(mpz_t out, int t, uint64_t e) {
  mpz_ui_pow_ui(out, 2, 0);
  mpz_t b;
  mpz_init(b);
  mpz_set_ui(b, 0);
  mpz_set_ui(b, static_cast<unsigned long>(BaseOf(t)));
  mpz_pow_ui(out, b, e);
  mpz_clear(b);
}

int64_t ExpOf(const ExtremNumber* x) {
  int64_t e = 0;
  EXPECT_TRUE(tv::digits::kern::ExponentOf(x, &e));
  return e;
}

void ToExact(const ExtremNumber* x, int t, Exact& out) {
  mpz_set_ui(out.n, 0);
  for (uint32_t i = 0; i < x->intCount; ++i) {
    mpz_mul_ui(out.n, out.n, static_cast<unsigned long>(BaseOf(t)));
    mpz_add_ui(out.n, out.n, x->intDigits[i]);
  }
  for (uint32_t i = 0; i < x->fracCount; ++i) {
    mpz_mul_ui(out.n, out.n, static_cast<unsigned long>(BaseOf(t)));
    mpz_add_ui(out.n, out.n, x->fracDigits[i]);
  }
  if (x->sign < 0) mpz_neg(out.n, out.n);
  out.k = ExpOf(x) - static_cast<int64_t>(x->fracCount);
}

// a * B^ka == b * B^kb ?
bool SameValue(const mpz_t a, int64_t ka, const mpz_t b, int64_t kb, int t) {
  mpz_t x, y, p;
  mpz_inits(x, y, p, nullptr);
  mpz_set(x, a);
  mpz_set(y, b);
  int64_t m = std::min(ka, kb);
  PowB(p, t, static_cast<uint64_t>(ka - m));
  mpz_mul(x, x, p);
  PowB(p, t, static_cast<uint64_t>(kb - m));
  mpz_mul(y, y, p);
  bool eq = mpz_cmp(x, y) == 0;
  mpz_clears(x, y, p, nullptr);
  return eq;
}

// A base-10 number from text like "-12.5".
NumPtr Dec(const char* text, int t = 0) {
  std::string s(text);
  int sign = 1;
  if (!s.empty() && s[0] == '-') {
    sign = -1;
    s = s.substr(1);
  }
  std::vector<uint32_t> ip, fp;
  size_t dot = s.find('.');
  std::string is = s.substr(0, dot), fs = dot == std::string::npos ? "" : s.substr(dot + 1);
  for (char c : is) ip.push_back(c - '0');
  for (char c : fs) fp.push_back(c - '0');
  while (!ip.empty() && ip.front() == 0) ip.erase(ip.begin());
  while (!fp.empty() && fp.back() == 0) fp.pop_back();
  auto* x = new ExtremNumber();
  bool zero = ip.empty() && fp.empty();
  x->SetDigits(ip.data(), static_cast<uint32_t>(ip.size()), fp.data(), static_cast<uint32_t>(fp.size()),
               zero ? 0 : sign, t);
  return NumPtr(x);
}

// Base-10 text of a plain number's digits, for readable expectations.
std::string Text(const ExtremNumber* x) {
  if (!x) return "(null)";
  std::string s = x->sign < 0 ? "-" : "";
  for (uint32_t i = 0; i < x->intCount; ++i) s += std::to_string(x->intDigits[i]);
  if (x->intCount == 0) s += "0";
  if (x->fracCount) {
    s += ".";
    for (uint32_t i = 0; i < x->fracCount; ++i) s += std::to_string(x->fracDigits[i]);
  }
  if (x->exponentMode != kMantissaNone) {
    s += 'E';
    s += std::to_string(ExpOf(x));
  }
  return s;
}

class KernelTest : public ::testing::Test {
protected:
  void SetUp() override {
    lib = std::make_unique<DigitKernels>();
    g_pDigitKernels = lib.get();
    tv::digits::SetKernelReportSink(&report);
    tv::digits::SetKernelLevelSink(&levels);
    KernelRunFlags().stop = false;
    KernelRunFlags().pause = false;
  }
  void TearDown() override {
    tv::digits::SetKernelReportSink(nullptr);
    tv::digits::SetKernelLevelSink(nullptr);
    KernelRunFlags().stop = false;
    g_pDigitKernels = nullptr;
  }
  std::unique_ptr<DigitKernels> lib;
  RecordingReportSink report;
  RecordingLevelSink levels;
};

// Random normalised operand.
NumPtr RandomNumber(std::mt19937_64& rng, int t, uint32_t maxDigits, bool withExponent) {
  const uint64_t B = BaseOf(t);
  uint32_t ni = static_cast<uint32_t>(rng() % (maxDigits + 1));
  uint32_t nf = static_cast<uint32_t>(rng() % (maxDigits + 1));
  if (rng() % 4 == 0) ni = 0;
  if (rng() % 4 == 0) nf = 0;
  if (ni + nf == 0) ni = 1;
  std::vector<uint32_t> ip(ni), fp(nf);
  for (auto& d : ip) d = static_cast<uint32_t>(rng() % B);
  for (auto& d : fp) d = static_cast<uint32_t>(rng() % B);
  if (rng() % 5 == 0)  // runs of B-1 and zeros stress carries and borrows
    for (uint32_t i = 0; i < ni / 2; ++i) ip[i] = static_cast<uint32_t>(B - 1);
  if (rng() % 5 == 0)
    for (uint32_t i = 0; i < nf / 2; ++i) fp[i] = 0;
  if (ni) ip[0] = ip[0] ? ip[0] : 1;
  if (nf) fp[nf - 1] = fp[nf - 1] ? fp[nf - 1] : 1;
  if (ni == 0 && nf && rng() % 2) fp[0] = 0;  // pure fraction with a leading zero
  if (ni == 0 && std::all_of(fp.begin(), fp.end(), [](uint32_t d) { return d == 0; })) fp.back() = 1;
  auto* x = new ExtremNumber();
  x->SetDigits(ip.data(), ni, fp.data(), nf, rng() % 2 ? 1 : -1, t);
  if (withExponent && rng() % 2) {
    x->exponentMode = kMantissaNormal;
    x->intExponent = static_cast<int32_t>(rng() % 41) - 20;
    if (x->intExponent == 0) x->exponentMode = kMantissaNone;
  }
  return NumPtr(x);
}

uint32_t SizeFor(std::mt19937_64& rng, int iter) {
  static const uint32_t sizes[] = {1, 2, 3, 8, 30, 120, 700, 2500};
  return iter % 50 == 0 ? 5000 : sizes[rng() % 8];
}

}  // namespace

TEST_F(KernelTest, RandomSumsDifferencesAndProductsMatchGmp) {
  std::mt19937_64 rng(tvtest::SeedOr(20261214));
  for (int iter = 0; iter < 500; ++iter) {
    const int t = iter % 5;
    NumPtr a = RandomNumber(rng, t, SizeFor(rng, iter), true);
    NumPtr b = RandomNumber(rng, t, SizeFor(rng, iter + 1), true);
    Exact ea, eb, er;
    ToExact(a.get(), t, ea);
    ToExact(b.get(), t, eb);
    mpz_t expect, p;
    mpz_inits(expect, p, nullptr);
    const int64_t m = std::min(ea.k, eb.k);
    mpz_t sa, sb;
    mpz_inits(sa, sb, nullptr);
    PowB(p, t, static_cast<uint64_t>(ea.k - m));
    mpz_mul(sa, ea.n, p);
    PowB(p, t, static_cast<uint64_t>(eb.k - m));
    mpz_mul(sb, eb.n, p);

    NumPtr s(lib->Summation(a.get(), b.get(), 0));
    ASSERT_TRUE(s) << iter;
    ToExact(s.get(), t, er);
    mpz_add(expect, sa, sb);
    EXPECT_TRUE(SameValue(er.n, er.k, expect, m, t)) << "sum iter " << iter << " t=" << t;

    NumPtr d(lib->Subtraction(a.get(), b.get()));
    ASSERT_TRUE(d) << iter;
    ToExact(d.get(), t, er);
    mpz_sub(expect, sa, sb);
    EXPECT_TRUE(SameValue(er.n, er.k, expect, m, t)) << "diff iter " << iter << " t=" << t;

    NumPtr pr(lib->Multiplication(a.get(), b.get(), 0));
    ASSERT_TRUE(pr) << iter;
    ToExact(pr.get(), t, er);
    mpz_mul(expect, ea.n, eb.n);
    EXPECT_TRUE(SameValue(er.n, er.k, expect, ea.k + eb.k, t)) << "product iter " << iter << " t=" << t;
    mpz_clears(expect, p, sa, sb, nullptr);
  }
}

namespace {

// Significant digit count of a non-negative integer in base B.
int64_t DigitCount(const mpz_t v, int t) {
  if (mpz_sgn(v) == 0) return 0;
  if (t == 0) {
    char* s = mpz_get_str(nullptr, 10, v);
    int64_t n = static_cast<int64_t>(strlen(s));
    free(s);
    return n;
  }
  const int bits = t == 1 ? 4 : t == 2 ? 8 : t == 3 ? 16 : 32;
  return (static_cast<int64_t>(mpz_sizeinbase(v, 2)) + bits - 1) / bits;
}

// trunc(A * B^n / D) as value N * B^-n.
void TruncQuotient(mpz_t q, const mpz_t A, const mpz_t D, int t, int64_t n) {
  mpz_t p;
  mpz_init(p);
  PowB(p, t, static_cast<uint64_t>(n));
  mpz_mul(q, A, p);
  mpz_tdiv_q(q, q, D);
  mpz_clear(p);
}

}  // namespace

// Plain positive integer divisors: the quotient keeps digits + fa + max(0,
// Nint(b) - Nint(a)) fraction digits, truncated.
TEST_F(KernelTest, RandomQuotientsMatchGmp) {
  std::mt19937_64 rng(tvtest::SeedOr(777));
  for (int iter = 0; iter < 300; ++iter) {
    const int t = iter % 5;
    NumPtr a = RandomNumber(rng, t, SizeFor(rng, iter), false);
    NumPtr b = RandomNumber(rng, t, SizeFor(rng, iter + 3), false);
    // integer divisor (fraction dropped); a power of the base is skipped
    NumPtr bi(new ExtremNumber());
    bi->SetDigits(b->intDigits, b->intCount, nullptr, 0, b->sign, t);
    if (bi->intCount == 0 || DigitPrimitives::IsPowerOfBase(bi.get()) ||
        (bi->intCount == 1 && bi->intDigits[0] == 1))
      continue;
    const int32_t digits = static_cast<int32_t>(rng() % 3000) + 1;
    NumPtr q(lib->Divide(a.get(), bi.get(), digits, 0, 0));
    ASSERT_TRUE(q) << iter;
    Exact ea, eb, eq;
    ToExact(a.get(), t, ea);
    ToExact(bi.get(), t, eb);
    NumPtr absA(DigitPrimitives::Abs(a.get())), absB(DigitPrimitives::Abs(bi.get()));
    if (DigitPrimitives::Compare(absA.get(), absB.get()) == 1) continue;
    const int64_t fa = a->fracCount;
    const int64_t n = digits + fa + std::max<int64_t>(0, static_cast<int64_t>(bi->intCount) - a->intCount);
    // a = A * B^-fa  ->  a * B^n = A * B^(n - fa)
    mpz_t expect;
    mpz_init(expect);
    TruncQuotient(expect, ea.n, eb.n, t, n - fa);
    ToExact(q.get(), t, eq);
    EXPECT_TRUE(SameValue(eq.n, eq.k, expect, -n, t)) << "iter " << iter << " t=" << t << " digits=" << digits;
    mpz_clear(expect);

    // kinds 1 to 3 on the integer parts
    NumPtr ai(new ExtremNumber());
    ai->SetDigits(a->intDigits, a->intCount, nullptr, 0, a->intCount ? a->sign : 0, t);
    Exact eai;
    ToExact(ai.get(), t, eai);
    mpz_t gq, gr;
    mpz_inits(gq, gr, nullptr);
    mpz_tdiv_qr(gq, gr, eai.n, eb.n);
    ExtremNumber* rem = nullptr;
    NumPtr iq(lib->Divide(ai.get(), bi.get(), 0, 0, DigitKernels::kDivIntAndRemainder, &rem));
    NumPtr r(rem);
    NumPtr md(lib->Mod(ai.get(), bi.get()));
    ASSERT_TRUE(iq && r && md);
    Exact x;
    ToExact(iq.get(), t, x);
    EXPECT_TRUE(SameValue(x.n, x.k, gq, 0, t)) << "int quotient iter " << iter;
    ToExact(r.get(), t, x);
    EXPECT_TRUE(SameValue(x.n, x.k, gr, 0, t)) << "remainder iter " << iter;
    ToExact(md.get(), t, x);
    EXPECT_TRUE(SameValue(x.n, x.k, gr, 0, t)) << "mod iter " << iter;
    mpz_clears(gq, gr, nullptr);
  }
}

// Divisors with fraction digits are scaled to integers and divided with the
// library's division digits; values held with exponents are divided as the
// same values without them are.
TEST_F(KernelTest, FractionAndExponentDivisorsFollowTheScalingRule) {
  std::mt19937_64 rng(tvtest::SeedOr(99));
  lib->options.DivExact = 40;
  for (int iter = 0; iter < 150; ++iter) {
    const int t = iter % 5;
    NumPtr a = RandomNumber(rng, t, 60, false);
    NumPtr b = RandomNumber(rng, t, 60, false);
    a->sign = b->sign = 1;
    if (b->fracCount == 0 || DigitPrimitives::IsPowerOfBase(b.get())) continue;
    NumPtr q(lib->Divide(a.get(), b.get(), 7, 0, 0));  // the call's 7 digits do not apply
    ASSERT_TRUE(q);
    Exact ea, eb, eq;
    ToExact(a.get(), t, ea);  // A = ea.n, D = eb.n
    ToExact(b.get(), t, eb);
    const int64_t nA = DigitCount(ea.n, t), nD = DigitCount(eb.n, t);
    mpz_t expect;
    mpz_init(expect);
    if (mpz_cmp(ea.n, eb.n) == 0) {
      mpz_set_ui(expect, 1);
      ToExact(q.get(), t, eq);
      EXPECT_TRUE(SameValue(eq.n, eq.k, expect, static_cast<int64_t>(b->fracCount) - a->fracCount, t));
    } else {
      // the library's digits plus D's excess over A, and no fewer than the
      // point move of the scaled quotient (the quotient keeps its whole part)
      const int64_t shift = static_cast<int64_t>(b->fracCount) - a->fracCount;
      const int64_t n = std::max<int64_t>(40 + std::max<int64_t>(0, nD - nA), shift);
      TruncQuotient(expect, ea.n, eb.n, t, n);
      ToExact(q.get(), t, eq);
      EXPECT_TRUE(SameValue(eq.n, eq.k, expect, -n + static_cast<int64_t>(b->fracCount) - a->fracCount, t))
          << "iter " << iter << " t=" << t;
    }
    // The values a B^9 and b B^-4 held with exponents: the quotient the rule
    // gives those values (not the mantissas' quotient moved by 13 places).
    NumPtr ax(DigitPrimitives::CopyNumber(a.get())), bx(DigitPrimitives::CopyNumber(b.get()));
    ax->exponentMode = bx->exponentMode = kMantissaNormal;
    ax->intExponent = 9;
    bx->intExponent = -4;
    NumPtr qx(lib->Divide(ax.get(), bx.get(), 7, 0, 0));
    ASSERT_TRUE(qx);
    EXPECT_EQ(tvtest::Value(*qx), tvtest::PlainQuotient(tvtest::Value(*ax), tvtest::Value(*bx), t, 7, 40))
        << "exp iter " << iter;
    mpz_clear(expect);
  }
}

TEST_F(KernelTest, SummationEdgeCases) {
  struct Case {
    const char *a, *b, *sum;
  } cases[] = {{"99.5", "0.5", "100"},  {"12.5", "0.7", "13.2"}, {"12", "0.25", "12.25"}, {"-2", "5", "3"},
               {"2", "-5", "-3"},       {"-2", "-5", "-7"},      {"0", "7.5", "7.5"},     {"0.999", "0.001", "1"}};
  for (const Case& c : cases) {
    NumPtr s(lib->Summation(Dec(c.a).get(), Dec(c.b).get(), 0));
    EXPECT_EQ(Text(s.get()), c.sum) << c.a << " + " << c.b;
  }
  NumPtr z(lib->Summation(Dec("0").get(), Dec("0").get(), 0));
  ASSERT_TRUE(z);
  EXPECT_EQ(z->sign, 0);
  EXPECT_EQ(lib->Summation(Dec("1").get(), Dec("1", 1).get(), 0), nullptr);

  // 99.5 + 0.5 joins digits only when one is a pure integer: here the
  // carry runs through both integer digits.
  NumPtr hundred(lib->Summation(Dec("99.5").get(), Dec("0.5").get(), 0));
  EXPECT_EQ(hundred->intCount, 3u);
  EXPECT_EQ(hundred->fracCount, 0u);
}

TEST_F(KernelTest, SummationCutAndWarning) {
  lib->DelMoreExist = 1;
  lib->options.SummExact = 3;
  lib->currentFormulaLine = 12;
  NumPtr s(lib->Summation(Dec("0.00001").get(), Dec("0.00001").get(), 0));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sign, 0);
  auto w = report.Warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].code, 1);
  EXPECT_EQ(w[0].textIndex, 2);
  EXPECT_EQ(w[0].line, 12);
  EXPECT_EQ(w[0].operationNumber, 4 + 3);
  EXPECT_EQ(Text(w[0].value.get()), "0.00002");

  // bit 2: no cut, no warning; bit 1: the longer operand's fraction count
  report.Clear();
  NumPtr keep(lib->Summation(Dec("0.00001").get(), Dec("0.00001").get(), DigitKernels::kSumNoCut));
  EXPECT_EQ(Text(keep.get()), "0.00002");
  NumPtr longer(lib->Summation(Dec("1.123456").get(), Dec("2.5").get(), DigitKernels::kSumKeepLonger));
  EXPECT_EQ(Text(longer.get()), "3.623456");
  NumPtr cut(lib->Summation(Dec("1.123456").get(), Dec("2.5").get(), 0));
  EXPECT_EQ(Text(cut.get()), "3.623");
  EXPECT_TRUE(report.Warnings().empty());
  // a pure integer and a pure fraction are joined without a cut
  NumPtr joined(lib->Summation(Dec("12").get(), Dec("0.000017").get(), 0));
  EXPECT_EQ(Text(joined.get()), "12.000017");
}

TEST_F(KernelTest, SubtractionEdgeCasesAndCut) {
  struct Case {
    const char *a, *b, *diff;
  } cases[] = {{"25", "0.7", "24.3"}, {"-5", "3", "-8"},       {"5", "-3", "8"},    {"-5", "-3", "-2"},
               {"3", "5", "-2"},      {"1", "0.001", "0.999"}, {"100", "99.5", "0.5"}, {"0", "4.5", "-4.5"},
               {"4.5", "0", "4.5"}};
  for (const Case& c : cases) {
    NumPtr d(lib->Subtraction(Dec(c.a).get(), Dec(c.b).get()));
    EXPECT_EQ(Text(d.get()), c.diff) << c.a << " - " << c.b;
  }
  NumPtr half(lib->Subtraction(Dec("100").get(), Dec("99.5").get()));
  EXPECT_EQ(half->intCount, 0u);
  NumPtr z(lib->Subtraction(Dec("5").get(), Dec("5").get()));
  EXPECT_EQ(z->sign, 0);
  EXPECT_EQ(lib->Subtraction(Dec("5").get(), Dec("1", 2).get()), nullptr);

  lib->DelMoreExist = 1;
  lib->options.SubtractExact = 3;
  NumPtr c(lib->Subtraction(Dec("1.00001").get(), Dec("1").get()));
  EXPECT_EQ(c->sign, 0);
  auto w = report.Warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].textIndex, 3);
  EXPECT_EQ(w[0].operationNumber, 7);
}

TEST_F(KernelTest, MultiplicationEdgeCasesAndCuts) {
  struct Case {
    const char *a, *b, *product;
  } cases[] = {{"0", "5.5", "0"},       {"1", "5.5", "5.5"},        {"-1", "5.5", "-5.5"},  {"-1", "-1", "1"},
               {"100", "3.7", "370"},   {"0.001", "25", "0.025"},  {"120", "70", "8400"},  {"1200", "7", "8400"},
               {"0.02", "0.03", "0.0006"}, {"2.5", "0.5", "1.25"}, {"777", "7", "5439"},   {"-2", "3", "-6"},
               {"-2", "-3", "6"},       {"12.5", "4", "50"}};
  for (const Case& c : cases) {
    NumPtr p(lib->Multiplication(Dec(c.a).get(), Dec(c.b).get(), 0));
    EXPECT_EQ(Text(p.get()), c.product) << c.a << " * " << c.b;
  }
  lib->DelMoreExist = 1;
  lib->options.DelMoreMuch = 2;
  NumPtr powers(lib->Multiplication(Dec("0.01").get(), Dec("0.01").get(), 0));
  EXPECT_EQ(Text(powers.get()), "0.0001");
  NumPtr cut(lib->Multiplication(Dec("0.03").get(), Dec("0.03").get(), 0));
  EXPECT_EQ(cut->sign, 0);
  NumPtr mixed(lib->Multiplication(Dec("3").get(), Dec("1.234").get(), 0));
  EXPECT_EQ(Text(mixed.get()), "3.7");
  NumPtr uncut(lib->Multiplication(Dec("3").get(), Dec("1.234").get(), DigitKernels::kMulNoCut));
  EXPECT_EQ(Text(uncut.get()), "3.702");
  EXPECT_TRUE(report.Warnings().empty());
}

// A cut limit of 0 cuts nothing (the fraction keeps every digit), so no
// warning says a result was cut: sums, differences and products of pure
// fractions with zeros after the point, and a power cut by the power limit.
TEST_F(KernelTest, ALimitOfZeroCutsNothingAndWarnsOfNothing) {
  lib->DelMoreExist = 1;
  lib->options.SummExact = lib->options.SubtractExact = lib->options.DelMoreMuch = lib->options.DelMoreStep = 0;
  NumPtr sum(lib->Summation(Dec("0.00001").get(), Dec("0.00002").get(), 0));
  EXPECT_EQ(Text(sum.get()), "0.00003");
  NumPtr difference(lib->Subtraction(Dec("0.05").get(), Dec("0.01").get()));
  EXPECT_EQ(Text(difference.get()), "0.04");
  NumPtr product(lib->Multiplication(Dec("0.05").get(), Dec("0.5").get(), 0));
  EXPECT_EQ(Text(product.get()), "0.025");
  lib->DelMoreExist = -1;
  NumPtr square(lib->Exponent(Dec("0.05").get(), Dec("2").get()));
  EXPECT_EQ(Text(square.get()), "0.0025");
  EXPECT_TRUE(report.Warnings().empty());
  // A limit above 0 still cuts and says so.
  lib->DelMoreExist = 1;
  lib->options.SubtractExact = 1;
  NumPtr cut(lib->Subtraction(Dec("0.005").get(), Dec("0.001").get()));
  EXPECT_EQ(cut->sign, 0);
  EXPECT_EQ(report.Warnings().size(), 1u);
}

TEST_F(KernelTest, ExponentsAreNeverDropped) {
  // 1.5E3 + 2 = 1502; 1.5E3 * 2E-2 = 30; 4E3 - 1 = 3999
  NumPtr a = Dec("1.5"), b = Dec("2"), c = Dec("4");
  a->exponentMode = kMantissaNormal;
  a->intExponent = 3;
  NumPtr s(lib->Summation(a.get(), b.get(), 0));
  Exact e;
  ToExact(s.get(), 0, e);
  mpz_t v;
  mpz_init_set_ui(v, 1502);
  EXPECT_TRUE(SameValue(e.n, e.k, v, 0, 0)) << Text(s.get());
  NumPtr b2 = Dec("2");
  b2->exponentMode = kMantissaNormal;
  b2->intExponent = -2;
  NumPtr p(lib->Multiplication(a.get(), b2.get(), 0));
  ToExact(p.get(), 0, e);
  mpz_set_ui(v, 30);
  EXPECT_TRUE(SameValue(e.n, e.k, v, 0, 0)) << Text(p.get());
  c->exponentMode = kMantissaNormal;
  c->intExponent = 3;
  NumPtr d(lib->Subtraction(c.get(), Dec("1").get()));
  ToExact(d.get(), 0, e);
  mpz_set_ui(v, 3999);
  EXPECT_TRUE(SameValue(e.n, e.k, v, 0, 0)) << Text(d.get());
  mpz_clear(v);
}

TEST_F(KernelTest, DivisionEdgeCases) {
  struct Case {
    const char *a, *b;
    int digits;
    const char* q;
  } cases[] = {{"10", "4", 2, "2.5"},      {"1", "3", 5, "0.33333"},   {"1", "300", 5, "0.0033333"},
               {"125", "5", 0, "25"},      {"1234", "2", 0, "617"},    {"7", "1", 0, "7"},
               {"7", "-1", 0, "-7"},       {"7", "7", 0, "1"},         {"123", "100", 0, "1.23"},
               {"5", "0.01", 0, "500"},    {"1.5", "1.2", 0, "1.25"},  {"2", "0.5", 0, "4"},
               {"-6", "3", 0, "-2"},       {"-6", "-3", 0, "2"},       {"0", "-3", 0, "0"},
               {"1.25", "1.5", 0, "0.83333333333"}};
  lib->options.DivExact = 10;
  for (const Case& c : cases) {
    NumPtr q(lib->Divide(Dec(c.a).get(), Dec(c.b).get(), c.digits, 0, 0));
    EXPECT_EQ(Text(q.get()), c.q) << c.a << " / " << c.b;
  }
  NumPtr r(lib->Divide(Dec("17").get(), Dec("5").get(), 0, 0, DigitKernels::kDivRemainder));
  EXPECT_EQ(Text(r.get()), "2");
  ExtremNumber* rem = nullptr;
  NumPtr q2(lib->Divide(Dec("17").get(), Dec("5").get(), 0, 0, DigitKernels::kDivIntAndRemainder, &rem));
  NumPtr rem2(rem);
  EXPECT_EQ(Text(q2.get()), "3");
  EXPECT_EQ(Text(rem2.get()), "2");
  NumPtr q3(lib->Divide(Dec("17").get(), Dec("5").get(), 0, 0, DigitKernels::kDivInteger));
  EXPECT_EQ(Text(q3.get()), "3");
  // Mod honours its kind for every divisor, the sign is the dividend's
  struct ModCase {
    const char *a, *b, *r;
  } mods[] = {{"17", "5", "2"}, {"10", "10", "0"}, {"7", "1", "0"}, {"7", "-1", "0"}, {"-7", "3", "-1"},
              {"7", "-3", "1"}, {"7.5", "2", "1.5"}, {"100", "0.3", "0.1"}};
  for (const ModCase& m : mods) {
    NumPtr x(lib->Mod(Dec(m.a).get(), Dec(m.b).get()));
    EXPECT_EQ(Text(x.get()), m.r) << "Mod(" << m.a << ", " << m.b << ")";
  }
}

// The quotient's fraction digits are the division digits plus the
// dividend's own fraction digits plus the divisor's excess of integer
// digits: a series that divides its last term again, as Machin's series for
// pi does, keeps every earlier digit and adds the division digits at each
// step (1/239, then / 57121 twice: 12, 27 and 42 digits with 10 division
// digits, the last one 0 and dropped), while a quotient that ends (1/5 / 25)
// stops early. Python fractions: floor(t * 10^n / 57121) / 10^n.
TEST_F(KernelTest, QuotientsOfASeriesKeepTheDividendsDigits) {
  lib->options.DivExact = 10;
  NumPtr t(lib->Divide(Dec("1").get(), Dec("239").get(), 0, 0, 0));
  EXPECT_EQ(Text(t.get()), "0.004184100418");
  t.reset(lib->Divide(t.get(), Dec("57121").get(), 0, 0, 0));
  EXPECT_EQ(Text(t.get()), "0.000000073249775354072932896");
  t.reset(lib->Divide(t.get(), Dec("57121").get(), 0, 0, 0));
  EXPECT_EQ(Text(t.get()), "0.00000000000128236157199756539444337459078");
  NumPtr f(lib->Divide(Dec("1").get(), Dec("5").get(), 0, 0, 0));
  f.reset(lib->Divide(f.get(), Dec("25").get(), 0, 0, 0));
  EXPECT_EQ(Text(f.get()), "0.008");
}

// Divisors of up to nine decimal digits are divided digit cell by digit
// cell; a tenth digit takes the limb division. Either way every quotient
// digit is GMP's truncated quotient floor(A * 10^(n - fa) / Y), the integer
// digits without leading zeros and the fraction without trailing zeros
// (exact quotients end early).
TEST_F(KernelTest, ShortDecimalDivisorsMatchGmp) {
  const uint64_t seed = tvtest::SeedOr(4545);
  std::mt19937_64 rng(seed);
  const char* divisors[] = {"2",         "3",         "5",         "7",         "8",         "16",
                            "17",        "25",        "239",       "57121",     "99999999",  "100000001",
                            "536870912", "536870913", "999999937", "999999999", "1000000007"};
  auto randomDigits = [&](size_t count) {
    std::string d = "1";  // a leading 1: no zero dividend
    for (size_t i = 0; i < count; ++i) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  for (const bool sse2 : {false, true}) {
    tv::digits::ForceShortDivisionSse2ForTest(sse2);
    for (const char* dv : divisors) {
      mpz_class y(dv);
      for (int iter = 0; iter < 60; ++iter) {
        const size_t ia = rng() % 4 == 0 ? 0 : rng() % (iter < 50 ? 40 : 2000);
        const size_t fa = rng() % 4 == 0 ? 0 : rng() % (iter < 50 ? 40 : 2000);
        mpz_class a(randomDigits(ia + fa));
        if (iter % 3 == 0) a *= y;          // quotients that end
        if (iter % 3 == 1) a = a * y - 1;  // a remainder of y - 1 after the last digit
        std::string at = a.get_str();
        // The last fa digits are the fraction.
        const size_t f = std::min(fa, at.size());
        std::string aText = at.size() > f ? at.substr(0, at.size() - f) : "0";
        if (f) aText += '.' + at.substr(at.size() - f);
        NumPtr x(Dec(aText.c_str()));
        NumPtr b(Dec(dv));
        const int32_t digits = static_cast<int32_t>(rng() % 40) + 1;  // 0 would take the option's
        NumPtr q(lib->Divide(x.get(), b.get(), digits, 0, 0));
        ASSERT_TRUE(q) << aText << " / " << dv;

        const int64_t n = digits + x->fracCount +
                          std::max<int64_t>(0, static_cast<int64_t>(b->intCount) - static_cast<int64_t>(x->intCount));
        mpz_class scaled = 0;
        for (uint32_t i = 0; i < x->intCount; ++i) scaled = scaled * 10 + x->intDigits[i];
        for (uint32_t i = 0; i < x->fracCount; ++i) scaled = scaled * 10 + x->fracDigits[i];
        mpz_class pad;
        mpz_ui_pow_ui(pad.get_mpz_t(), 10, static_cast<unsigned long>(n - x->fracCount));
        mpz_class expect;
        mpz_tdiv_q(expect.get_mpz_t(), mpz_class(scaled * pad).get_mpz_t(), y.get_mpz_t());
        std::string e = expect.get_str();
        if (e.size() < static_cast<size_t>(n) + 1) e.insert(0, static_cast<size_t>(n) + 1 - e.size(), '0');
        std::string ip = e.substr(0, e.size() - static_cast<size_t>(n));
        std::string fp = e.substr(e.size() - static_cast<size_t>(n));
        ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
        fp.erase(fp.find_last_not_of('0') + 1);
        std::string want = ip.empty() ? "0" : ip;
        if (!fp.empty()) want += '.' + fp;
        EXPECT_EQ(Text(q.get()), want)
            << aText << " / " << dv << " digits " << digits << " seed " << seed << (sse2 ? " SSE2" : "");
        EXPECT_EQ(q->intCount, ip.size()) << aText << " / " << dv << " seed " << seed;
      }
    }
  }
  tv::digits::ForceShortDivisionSse2ForTest(false);
}

TEST_F(KernelTest, DivisionByZeroGivesNoNumberAndAnError) {
  lib->currentFormulaLine = 5;
  for (const char* a : {"5", "-1", "0"}) {
    EXPECT_EQ(lib->Divide(Dec(a).get(), Dec("0").get(), 10, 0, 0), nullptr) << a;
    EXPECT_EQ(lib->Mod(Dec(a).get(), Dec("0").get()), nullptr) << a;
  }
  auto errors = report.Errors();
  ASSERT_EQ(errors.size(), 6u);
  EXPECT_EQ(errors[0].code, tv::digits::kErrorDivisionByZero);
  EXPECT_EQ(errors[0].line, 5);
  EXPECT_FALSE(KernelRunFlags().stop.load());
}

TEST_F(KernelTest, OperandsAndSharedConstantsAreNotChanged) {
  // An unnormalised operand stays as it was given.
  NumPtr a(new ExtremNumber());
  uint32_t ip[] = {0, 0, 1, 2}, fp[] = {5, 0, 0};
  a->SetDigits(ip, 4, fp, 3, 1, 0);
  NumPtr zero(new ExtremNumber());
  NumPtr one = Dec("1");
  for (int k = 0; k < 4; ++k) {
    NumPtr r1(lib->Summation(a.get(), zero.get(), 0));
    NumPtr r2(lib->Multiplication(one.get(), a.get(), 0));
    NumPtr r3(lib->Divide(a.get(), one.get(), 0, 0, k));
    NumPtr r4(lib->Subtraction(zero.get(), a.get()));
  }
  EXPECT_EQ(a->intCount, 4u);
  EXPECT_EQ(a->fracCount, 3u);
  EXPECT_EQ(zero->sign, 0);
  EXPECT_EQ(Text(one.get()), "1");
}

TEST_F(KernelTest, KernelsPushAndPopTheirLevels) {
  NumPtr s(lib->Summation(Dec("1.5").get(), Dec("2.25").get(), 0));
  NumPtr d(lib->Subtraction(Dec("1.5").get(), Dec("2.25").get()));
  NumPtr p(lib->Multiplication(Dec("1.5").get(), Dec("2.25").get(), 0));
  NumPtr q(lib->Divide(Dec("1.5").get(), Dec("2.25").get(), 5, 0, 0));
  int depth = 0;
  std::vector<int> pushed;
  for (const auto& e : levels.Events()) {
    if (e.kind == 'P') {
      ++depth;
      pushed.push_back(e.a);
    } else if (e.kind == 'O') {
      --depth;
      EXPECT_GE(depth, 0);
    }
  }
  EXPECT_EQ(depth, 0);
  for (int code : {2, 5, 7, 8}) EXPECT_NE(std::find(pushed.begin(), pushed.end(), code), pushed.end()) << code;
}

TEST_F(KernelTest, StopFlagEndsKernels) {
  KernelRunFlags().stop = true;
  EXPECT_EQ(lib->Summation(Dec("1").get(), Dec("2").get(), 0), nullptr);
  EXPECT_EQ(lib->Subtraction(Dec("1").get(), Dec("2").get()), nullptr);
  EXPECT_EQ(lib->Multiplication(Dec("3").get(), Dec("2").get(), 0), nullptr);
  EXPECT_EQ(lib->Divide(Dec("3").get(), Dec("2").get(), 5, 0, 0), nullptr);
}

// The division is held at its start while the stop comes: it then ends
// with no number instead of computing its digits. Two ways: a long divisor
// (200000 digits by the limb division) and a divisor of one digit, whose
// quotient of 10^8 digits the short division would write (and allocate)
// whole.
TEST_F(KernelTest, StopDuringALongDivisionEndsItWithNoNumber) {
  std::mt19937_64 rng(tvtest::SeedOr(5));
  const uint32_t n = 100000;
  std::vector<uint32_t> da(n), db(n);
  for (auto& d : da) d = static_cast<uint32_t>(rng() % 10);
  for (auto& d : db) d = static_cast<uint32_t>(rng() % 10);
  da[0] = db[0] = 7;
  NumPtr a(new ExtremNumber()), b(new ExtremNumber());
  a->SetDigits(da.data(), n, nullptr, 0, 1, 0);
  b->SetDigits(db.data(), n, nullptr, 0, 1, 0);
  struct Case {
    const char* what;
    const ExtremNumber* a;
    const ExtremNumber* b;
    int32_t digits;
  };
  NumPtr one = Dec("1"), seven = Dec("7");
  for (const Case& c : {Case{"long divisor", a.get(), b.get(), 200000},
                        Case{"one-digit divisor", one.get(), seven.get(), 100000000}}) {
    SCOPED_TRACE(c.what);
    KernelRunFlags().stop = false;
    // The steps the division reports, under the latch.
    tv::digits::RecordingLevelSink steps;
    tv::digits::SetKernelLevelSink(&steps);
    ExtremNumber* result = reinterpret_cast<ExtremNumber*>(1);
    {
      tvtest::KernelLatch latch(tv::digits::kLevelDivision);
      std::thread worker([&] { result = lib->Divide(c.a, c.b, c.digits, 0, 0); });
      EXPECT_TRUE(latch.WaitHeld());
      KernelRunFlags().stop = true;
      latch.Release();
      worker.join();
    }
    tv::digits::SetKernelLevelSink(nullptr);
    EXPECT_EQ(result, nullptr);
    if (result != reinterpret_cast<ExtremNumber*>(1)) delete result;
    // It ended inside the quotient's digits, never reaching their end.
    for (const auto& e : steps.Events())
      EXPECT_NE(e.text, "Divide: calc right") << "the quotient was computed whole before the stop was seen";
    KernelRunFlags().stop = false;
  }
  // Without a stop the short division gives its digits across the blocks
  // it writes between two checks: 1/7 to 10^7 digits ends in the period's
  // digit of its place.
  NumPtr q(lib->Divide(one.get(), seven.get(), 10000000, 0, 0));
  ASSERT_TRUE(q);
  ASSERT_EQ(q->fracCount, 10000000u);
  static const uint32_t kPeriod[6] = {1, 4, 2, 8, 5, 7};
  for (uint32_t i : {0u, 4194303u, 4194304u, 4194305u, 8388608u, 9999999u})
    EXPECT_EQ(q->fracDigits[i], kPeriod[i % 6]) << i;
}

TEST_F(KernelTest, ExponentNumbersAreHonoured) {
  // 1.5 x B^E with E held as an extreme number (mode 3); the quotient of
  // operands with exponents is taken with the library's division digits.
  lib->options.DivExact = 10;
  for (int t : {0, 2, 4}) {
    NumPtr a(new ExtremNumber());
    uint32_t ip[] = {1}, fp[] = {static_cast<uint32_t>(BaseOf(t) / 2)};
    a->SetDigits(ip, 1, fp, 1, 1, t);
    a->exponentMode = kMantissaExtreme;
    a->exponentNumber = Dec("3", t).release();
    NumPtr b(new ExtremNumber());
    uint32_t two[] = {2};
    b->SetDigits(two, 1, nullptr, 0, 1, t);
    Exact ea, eb, er;
    ToExact(a.get(), t, ea);
    ToExact(b.get(), t, eb);
    mpz_t expect, p;
    mpz_inits(expect, p, nullptr);
    NumPtr s(lib->Summation(a.get(), b.get(), 0));
    ASSERT_TRUE(s);
    ToExact(s.get(), t, er);
    PowB(p, t, static_cast<uint64_t>(ea.k));
    mpz_mul(expect, ea.n, p);
    mpz_add(expect, expect, eb.n);
    EXPECT_TRUE(SameValue(er.n, er.k, expect, 0, t)) << "sum t=" << t;
    NumPtr d(lib->Subtraction(b.get(), a.get()));
    ASSERT_TRUE(d);
    ToExact(d.get(), t, er);
    mpz_mul(expect, ea.n, p);
    mpz_sub(expect, eb.n, expect);
    EXPECT_TRUE(SameValue(er.n, er.k, expect, 0, t)) << "difference t=" << t;
    NumPtr m(lib->Multiplication(a.get(), b.get(), 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->exponentMode, kMantissaExtreme);
    ToExact(m.get(), t, er);
    mpz_mul(expect, ea.n, eb.n);
    EXPECT_TRUE(SameValue(er.n, er.k, expect, ea.k, t)) << "product t=" << t;
    NumPtr q(lib->Divide(a.get(), b.get(), 10, 0, 0));
    ASSERT_TRUE(q);
    ToExact(q.get(), t, er);
    mpz_mul(expect, ea.n, p);  // 1.5 B^3 / 2 is exact: B/2 * ... even bases
    mpz_tdiv_q_ui(expect, expect, 2);
    EXPECT_TRUE(SameValue(er.n, er.k, expect, 0, t)) << "quotient t=" << t << " " << Text(q.get());
    mpz_clears(expect, p, nullptr);
  }
}

TEST_F(KernelTest, PauseHoldsAKernelUntilReleased) {
  KernelRunFlags().pause = true;
  std::atomic<bool> done{false};
  ExtremNumber* result = nullptr;
  std::thread worker([&] {
    result = lib->Multiplication(Dec("12").get(), Dec("34").get(), 0);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  KernelRunFlags().pause = false;
  worker.join();
  NumPtr r(result);
  EXPECT_EQ(Text(r.get()), "408");
}

TEST_F(KernelTest, TraceLinesDoNotChangeResults) {
  lib->options.OutputErrors = true;
  NumPtr s(lib->Summation(Dec("1.5").get(), Dec("-2.25").get(), 0));
  NumPtr p(lib->Multiplication(Dec("1.5").get(), Dec("-2.25").get(), 0));
  NumPtr q(lib->Divide(Dec("1.5").get(), Dec("0.25").get(), 5, 0, 0));
  NumPtr m(lib->Mod(Dec("17").get(), Dec("5").get()));
  EXPECT_EQ(Text(s.get()), "-0.75");
  EXPECT_EQ(Text(p.get()), "-3.375");
  EXPECT_EQ(Text(q.get()), "6");
  EXPECT_EQ(Text(m.get()), "2");
}

// A divisor with fraction digits: the scaled quotient keeps enough digits
// for the point move, also without division digits.
TEST_F(KernelTest, ScaledDivisionKeepsTheIntegerDigits) {
  lib->options.DivExact = 0;
  struct Case {
    const char *a, *b, *q;
  } cases[] = {{"2", "0.5", "4"}, {"1.5", "0.25", "6"}, {"7", "0.35", "20"}, {"1", "0.3", "3"}};
  for (const Case& c : cases) {
    NumPtr q(lib->Divide(Dec(c.a).get(), Dec(c.b).get(), 0, 0, 0));
    EXPECT_EQ(Text(q.get()), c.q) << c.a << " / " << c.b;
  }
}
