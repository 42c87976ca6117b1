// The digit kernels against MPFR 4.2 (and GMP for the exact checks), one
// table of ratios: our time / MPFR's time.
//
// Rules this program keeps:
// - every cell is the median of interleaved rounds in one process (ours,
//   theirs, ours, theirs, ...), each sample repeated until it lasts long
//   enough for the clock;
// - every result of ours is checked against GMP/MPFR before it is timed; a
//   wrong result prints "WRONG" and makes the program exit with 1;
// - division runs in both shapes: dividend and divisor of the same length,
//   and a dividend one internal word longer than the divisor;
// - ln takes a general argument (a random number near the size of the
//   digits), never a cached constant.
//
// Usage: bench_vs_mpfr [max-digits] [rounds] [op...]
//   max-digits  largest size in decimal digits (default 100000; 1000000 for
//               the full table)
//   rounds      interleaved rounds per cell (default 5)
//   op          only these rows (add sub mul div div+w mod sqrt cbrt ln exp pow conv
//               ftext> ftext< fact gcd)
// The gcd row (the script function nod of two extreme numbers against GMP's
// mpz_gcd) runs at 40,000 and 150,000 digits, whatever max-digits says.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "digits/digitprimitives.h"
#include "funclib/xfunclib.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"
#include "benchtiming.h"

namespace {

using tvbench::Median;

using Clock = std::chrono::steady_clock;
using NumPtr = std::unique_ptr<ExtremNumber>;

const char* BaseName(int t) {
  static const char* names[] = {"10", "16", "256", "65536", "2^32"};
  return names[t];
}
double Log10Base(int t) {
  static const double v[] = {1.0, 1.2041199826559248, 2.4082399653118496, 4.816479930623699, 9.632959861247398};
  return v[t];
}
double Log2Base(int t) { return t == 0 ? 3.3219280948873623 : (t == 4 ? 32 : 4 << (t - 1)); }
uint32_t DigitsOf(int t, uint32_t decimal) { return static_cast<uint32_t>(std::ceil(decimal / Log10Base(t))); }
mpfr_prec_t BitsOf(int t, uint32_t n) { return static_cast<mpfr_prec_t>(std::ceil(n * Log2Base(t))) + 2; }

// A random number of intN integer and fracN fraction digits of type t, the
// first digit not zero.
NumPtr RandomNum(std::mt19937_64& rng, int t, uint32_t intN, uint32_t fracN = 0) {
  const uint64_t base = DigitBase(t);
  std::vector<NumberDigit> i(intN), f(fracN);
  for (auto& x : i) x = static_cast<NumberDigit>(rng() % base);
  for (auto& x : f) x = static_cast<NumberDigit>(rng() % base);
  if (intN) i[0] = i[0] ? i[0] : 1;
  if (fracN) f[fracN - 1] = f[fracN - 1] ? f[fracN - 1] : 1;
  auto x = std::make_unique<ExtremNumber>();
  x->SetDigits(intN ? i.data() : nullptr, intN, fracN ? f.data() : nullptr, fracN, 1, t);
  return x;
}

// A digit run as the digits of an integer in a GMP base (10 or 16).
void AppendDigits(std::string& s, const NumberDigit* d, uint32_t n, int t) {
  static const int width[] = {1, 1, 2, 4, 8};
  char buf[16];
  for (uint32_t k = 0; k < n; ++k) {
    if (t == 0) {
      s.push_back(static_cast<char>('0' + d[k]));
    } else {
      std::snprintf(buf, sizeof buf, "%0*x", width[t], static_cast<unsigned>(d[k]));
      s += buf;
    }
  }
}

// x * B^scale as an exact integer (truncated toward zero when x holds more
// fraction digits than scale; false for an exponent number or no number).
// A result past the digit bound of a number comes in exponent form with an
// int exponent: its digits times B^exponent.
bool ToMpz(mpz_t out, const ExtremNumber* x, int t, uint32_t scale) {
  if (!x || (x->exponentMode != kMantissaNone && x->exponentMode != kMantissaNormal)) return false;
  std::string s;
  AppendDigits(s, x->intDigits, x->intCount, t);
  AppendDigits(s, x->fracDigits, x->fracCount, t);
  if (s.empty()) s.push_back('0');
  if (mpz_set_str(out, s.c_str(), t == 0 ? 10 : 16) != 0) return false;
  // value = digits * B^(e - fracCount); times B^scale.
  const int64_t e = x->exponentMode == kMantissaNormal ? x->intExponent : 0;
  const int64_t shift = e - static_cast<int64_t>(x->fracCount) + static_cast<int64_t>(scale);
  mpz_t p;
  mpz_init(p);
  mpz_ui_pow_ui(p, DigitBase(t), static_cast<unsigned long>(shift < 0 ? -shift : shift));
  if (shift >= 0)
    mpz_mul(out, out, p);
  else
    mpz_tdiv_q(out, out, p);
  mpz_clear(p);
  if (x->sign < 0) mpz_neg(out, out);
  return true;
}

void MpfrFrom(mpfr_t out, const ExtremNumber* x, int t) {
  mpz_t z;
  mpz_init(z);
  ToMpz(z, x, t, x->fracCount);
  mpfr_set_z(out, z, MPFR_RNDN);
  // Exact when out is wide enough: the fraction shift is a power of two or
  // of ten, and the callers size out for it.
  if (x->fracCount) {
    if (t == 0) {
      mpfr_t p;
      mpfr_init2(p, mpfr_get_prec(out));
      mpfr_ui_pow_ui(p, 10, x->fracCount, MPFR_RNDN);
      mpfr_div(out, out, p, MPFR_RNDN);
      mpfr_clear(p);
    } else {
      mpfr_div_2ui(out, out, static_cast<unsigned long>(x->fracCount * Log2Base(t)), MPFR_RNDN);
    }
  }
  mpz_clear(z);
}

// floor(v * B^scale) of an MPFR value (v >= 0).
void MpfrScaledFloor(mpz_t out, const mpfr_t v, int t, uint32_t scale) {
  mpfr_t w;
  mpfr_init2(w, mpfr_get_prec(v) + 64);
  if (t == 0) {
    mpfr_t p;
    mpfr_init2(p, mpfr_get_prec(v) + 64);
    mpfr_ui_pow_ui(p, 10, scale, MPFR_RNDN);
    mpfr_mul(w, v, p, MPFR_RNDN);
    mpfr_clear(p);
  } else {
    mpfr_mul_2ui(w, v, static_cast<unsigned long>(scale * Log2Base(t)), MPFR_RNDN);
  }
  mpfr_get_z(out, w, MPFR_RNDD);
  mpfr_clear(w);
}

// Seconds of one call of fn repeated reps times, per call.
double Sample(const std::function<void()>& fn, int reps) {
  auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) fn();
  return std::chrono::duration<double>(Clock::now() - t0).count() / reps;
}

// Repetitions that make one sample last about 20 ms (from a first call).
int RepsFor(double once) { return once >= 0.02 ? 1 : std::max(1, static_cast<int>(0.02 / std::max(once, 1e-7))); }

struct Cell {
  std::string op;
  int t;
  uint32_t decimal;
  // Runs ours once and returns whether its result is right.
  std::function<bool()> check;
  std::function<void()> ours, theirs;
};

bool g_failed = false;

// Checks, then times a cell; returns our time of one call (seconds), or a
// negative value when the check failed.
double RunCell(const Cell& c, int rounds) {
  auto t0 = Clock::now();
  const bool ok = c.check();
  const double first = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!ok) {
    std::printf("%-6s %-6s %8u  WRONG\n", c.op.c_str(), BaseName(c.t), c.decimal);
    std::fflush(stdout);
    g_failed = true;
    return -1;
  }
  auto t1 = Clock::now();
  c.theirs();
  const double theirsOnce = std::chrono::duration<double>(Clock::now() - t1).count();
  const int ro = RepsFor(first), rt = RepsFor(theirsOnce);
  // Long cells: fewer rounds (a median of three still).
  const int n = first * rounds > 60 ? std::min(rounds, 3) : rounds;
  std::vector<double> ours, theirs;
  for (int r = 0; r < n; ++r) {
    ours.push_back(Sample(c.ours, ro));
    theirs.push_back(Sample(c.theirs, rt));
  }
  const double mo = Median(ours), mt = Median(theirs);
  std::printf("%-6s %-6s %8u  %12.4f  %12.4f  %8.2f\n", c.op.c_str(), BaseName(c.t), c.decimal, mo * 1e3, mt * 1e3,
              mo / mt);
  std::fflush(stdout);
  return mo;
}

// Factorial of n (the size column holds n) by the script function, in
// extreme numbers of digit type t, against GMP's mpz_fac_ui (whose result
// stays binary: in base 10 our time includes the digits' conversion).
void AddFactorialCells(std::vector<Cell>& cells, XFuncLib& lib, int t, uint32_t n, mpz_ptr zr, mpz_ptr zx) {
  auto arg = std::make_shared<XNumber>();
  *arg = static_cast<int32_t>(n);
  auto run = [&lib, t, arg]() {
    NumberOptions& no = GetNumberOptions();
    const NumberOptions saved = no;
    const int32_t savedType = lib.options.TypeNumber;
    no.EnableExtNumber = true;
    no.overflowIntIndex = 1;
    no.overflowDoubleIndex = 0;
    lib.options.TypeNumber = t;
    XNumber* r = lib.Factorial(arg.get());
    lib.options.TypeNumber = savedType;
    no = saved;
    return std::unique_ptr<XNumber>(r);
  };
  cells.push_back({"fact", t, n,
                   [run, t, n, zr, zx] {
                     std::unique_ptr<XNumber> r = run();
                     mpz_fac_ui(zx, n);
                     return r && r->extNumber && ToMpz(zr, r->extNumber, t, 0) && mpz_cmp(zr, zx) == 0;
                   },
                   [run] { run(); }, [n, zx] { mpz_fac_ui(zx, n); }});
}

// nod(a, b) by the script function on two extreme numbers of about
// `decimal` digits in digit type t with a common factor of a quarter of
// their digits, against GMP's mpz_gcd on the same integers.
void AddGcdCells(std::vector<Cell>& cells, XFuncLib& lib, std::mt19937_64& rng, int t, uint32_t decimal) {
  const uint32_t n = DigitsOf(t, decimal);
  NumPtr c = RandomNum(rng, t, n / 4), u = RandomNum(rng, t, n - n / 4), v = RandomNum(rng, t, n - n / 4);
  auto a = std::make_shared<XNumber>(), b = std::make_shared<XNumber>();
  *a = *NumPtr(lib.Multiplication(c.get(), u.get(), DigitKernels::kMulNoCut));
  *b = *NumPtr(lib.Multiplication(c.get(), v.get(), DigitKernels::kMulNoCut));
  auto za = std::shared_ptr<__mpz_struct>(new __mpz_struct, [](mpz_ptr p) { mpz_clear(p); delete p; });
  auto zb = std::shared_ptr<__mpz_struct>(new __mpz_struct, [](mpz_ptr p) { mpz_clear(p); delete p; });
  auto zg = std::shared_ptr<__mpz_struct>(new __mpz_struct, [](mpz_ptr p) { mpz_clear(p); delete p; });
  mpz_inits(za.get(), zb.get(), zg.get(), nullptr);
  ToMpz(za.get(), a->extNumber, t, 0);
  ToMpz(zb.get(), b->extNumber, t, 0);
  auto run = [&lib, a, b]() {
    NumberOptions& no = GetNumberOptions();
    const NumberOptions saved = no;
    no.EnableExtNumber = true;
    std::unique_ptr<XNumber> r(lib.GreatestCommonDivisor(a.get(), b.get()));
    no = saved;
    return r;
  };
  cells.push_back({"gcd", t, decimal,
                   [run, t, za, zb, zg] {
                     std::unique_ptr<XNumber> r = run();
                     mpz_gcd(zg.get(), za.get(), zb.get());
                     mpz_t zr;
                     mpz_init(zr);
                     const bool ok = r && r->extNumber && ToMpz(zr, r->extNumber, t, 0) && mpz_cmp(zr, zg.get()) == 0;
                     mpz_clear(zr);
                     return ok;
                   },
                   [run] { run(); }, [za, zb, zg] { mpz_gcd(zg.get(), za.get(), zb.get()); }});
}

// Whether r is the value ref stands for (within one unit of its last place)
// truncated toward zero to n fraction digits of type t; a case whose two
// ends truncate differently is undecided (never for random arguments) and
// counted as right.
bool TruncatesTo(const ExtremNumber* r, mpfr_srcptr ref, int t, uint32_t n) {
  mpfr_t lo, hi;
  mpfr_inits2(mpfr_get_prec(ref), lo, hi, nullptr);
  mpfr_set(lo, ref, MPFR_RNDN);
  mpfr_nextbelow(lo);
  mpfr_set(hi, ref, MPFR_RNDN);
  mpfr_nextabove(hi);
  mpz_t zl, zh, zr;
  mpz_inits(zl, zh, zr, nullptr);
  MpfrScaledFloor(zl, lo, t, n);
  MpfrScaledFloor(zh, hi, t, n);
  bool ok = ToMpz(zr, r, t, n);
  if (ok && mpz_cmp(zl, zh) == 0) ok = mpz_cmp(zr, zl) == 0;
  mpz_clears(zl, zh, zr, nullptr);
  mpfr_clears(lo, hi, nullptr);
  return ok;
}

// x^y with a fractional y: x with one integer digit and n - 1 fraction
// digits, y a pure fraction of n digits (all of them used), the power to n
// fraction digits (the root digits, as the kernel keeps for a fractional
// exponent).
void AddPowerCells(std::vector<Cell>& cells, XFuncLib& lib, std::mt19937_64& rng, int t, uint32_t decimal,
                   uint32_t n, mpfr_prec_t bits) {
  auto x = std::shared_ptr<ExtremNumber>(RandomNum(rng, t, 1, n - 1).release());
  auto y = std::shared_ptr<ExtremNumber>(RandomNum(rng, t, 0, n).release());
  auto mx = std::shared_ptr<__mpfr_struct>(new __mpfr_struct, [](mpfr_ptr p) { mpfr_clear(p); delete p; });
  auto my = std::shared_ptr<__mpfr_struct>(new __mpfr_struct, [](mpfr_ptr p) { mpfr_clear(p); delete p; });
  auto mr = std::shared_ptr<__mpfr_struct>(new __mpfr_struct, [](mpfr_ptr p) { mpfr_clear(p); delete p; });
  mpfr_init2(mx.get(), bits + 64);
  mpfr_init2(my.get(), bits + 64);
  mpfr_init2(mr.get(), bits);
  MpfrFrom(mx.get(), x.get(), t);
  MpfrFrom(my.get(), y.get(), t);
  auto options = [&lib, n] {
    AppOptions().NoIntegerDegreeExact = static_cast<int32_t>(n + 1);
    lib.libOptions.RadExact = static_cast<int32_t>(n);
    lib.DelMoreExist = 0;
  };
  cells.push_back({"pow", t, decimal,
                   [&lib, x, y, mx, my, t, n, bits, options] {
                     options();
                     NumPtr r(lib.Exponent(x.get(), y.get()));
                     mpfr_t ref;
                     mpfr_init2(ref, 2 * bits + 128);
                     mpfr_pow(ref, mx.get(), my.get(), MPFR_RNDN);
                     const bool ok = TruncatesTo(r.get(), ref, t, n);
                     mpfr_clear(ref);
                     return ok;
                   },
                   [&lib, x, y, options] {
                     options();
                     delete lib.Exponent(x.get(), y.get());
                   },
                   [mx, my, mr] { mpfr_pow(mr.get(), mx.get(), my.get(), MPFR_RNDZ); }});
}

using MpfrPtr = std::shared_ptr<__mpfr_struct>;
using MpzPtr = std::shared_ptr<__mpz_struct>;

MpfrPtr NewMpfr(mpfr_prec_t bits) {
  MpfrPtr p(new __mpfr_struct, [](mpfr_ptr v) {
    mpfr_clear(v);
    delete v;
  });
  mpfr_init2(p.get(), bits);
  return p;
}

MpzPtr NewMpz() {
  MpzPtr p(new __mpz_struct, [](mpz_ptr v) {
    mpz_clear(v);
    delete v;
  });
  mpz_init(p.get());
  return p;
}

// a + b and a - b of n-digit operands whose fractions differ in length (the
// alignment is part of the work): a with n/2 integer and n - n/2 fraction
// digits, b with n/8 fewer integer and n/8 more fraction digits. MPFR adds
// the same two integers scaled by powers of two (the same lengths and the
// same offset in bits) into a result of the exact sum's own precision.
void AddSumCells(std::vector<Cell>& cells, XFuncLib& lib, std::mt19937_64& rng, int t, uint32_t decimal,
                 uint32_t n) {
  const uint32_t ai = n / 2, af = n - ai, shift = n / 8, bi = ai - shift, bf = af + shift;
  auto a = std::shared_ptr<ExtremNumber>(RandomNum(rng, t, ai, af).release());
  auto b = std::shared_ptr<ExtremNumber>(RandomNum(rng, t, bi, bf).release());
  MpzPtr za = NewMpz(), zb = NewMpz(), zx = NewMpz(), zr = NewMpz();
  ToMpz(za.get(), a.get(), t, af);
  ToMpz(zb.get(), b.get(), t, bf);
  const long fa = std::lround(af * Log2Base(t)), fb = std::lround(bf * Log2Base(t));
  const long la = static_cast<long>(mpz_sizeinbase(za.get(), 2)), lb = static_cast<long>(mpz_sizeinbase(zb.get(), 2));
  MpfrPtr ma = NewMpfr(la), mb = NewMpfr(lb);
  mpfr_set_z_2exp(ma.get(), za.get(), -fa, MPFR_RNDN);
  mpfr_set_z_2exp(mb.get(), zb.get(), -fb, MPFR_RNDN);
  // The exact sum: from the top bit of the larger (one more for a carry)
  // down to the last fraction bit of the longer fraction.
  MpfrPtr mr = NewMpfr(std::max(la - fa, lb - fb) + 1 + std::max(fa, fb));
  // b's scale is the longer fraction: a times B^(bf - af) lines it up.
  auto expect = [t, za, zb, zx, shift](bool sum) {
    mpz_ui_pow_ui(zx.get(), DigitBase(t), shift);
    mpz_mul(zx.get(), zx.get(), za.get());
    if (sum)
      mpz_add(zx.get(), zx.get(), zb.get());
    else
      mpz_sub(zx.get(), zx.get(), zb.get());
  };
  cells.push_back({"add", t, decimal,
                   [&lib, a, b, t, bf, zr, zx, expect] {
                     NumPtr r(lib.Summation(a.get(), b.get(), DigitKernels::kSumNoCut));
                     expect(true);
                     return ToMpz(zr.get(), r.get(), t, bf) && mpz_cmp(zr.get(), zx.get()) == 0;
                   },
                   [&lib, a, b] { delete lib.Summation(a.get(), b.get(), DigitKernels::kSumNoCut); },
                   [ma, mb, mr] { mpfr_add(mr.get(), ma.get(), mb.get(), MPFR_RNDZ); }});
  cells.push_back({"sub", t, decimal,
                   [&lib, a, b, t, bf, zr, zx, expect] {
                     lib.DelMoreExist = 0;
                     NumPtr r(lib.Subtraction(a.get(), b.get()));
                     expect(false);
                     return ToMpz(zr.get(), r.get(), t, bf) && mpz_cmp(zr.get(), zx.get()) == 0;
                   },
                   [&lib, a, b] { delete lib.Subtraction(a.get(), b.get()); },
                   [ma, mb, mr] { mpfr_sub(mr.get(), ma.get(), mb.get(), MPFR_RNDZ); }});
}

// Fractions between decimal text and base 2^32, n cells against `decimal`
// text digits (the same precision): "ftext>" reads the text "0.d...d" into
// n base-2^32 digits (the option's digit count of a converted fraction),
// MPFR's mpfr_set_str into n words; "ftext<" writes the text of an n-cell
// fraction with `decimal` digits (the division digits), MPFR's
// mpfr_get_str with as many digits. Both truncate, as ours do.
void AddFractionTextCells(std::vector<Cell>& cells, XFuncLib& lib, std::mt19937_64& rng, uint32_t decimal,
                          uint32_t n) {
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>(32) * n;
  auto text = std::make_shared<std::string>("0.");
  for (uint32_t i = 0; i < decimal; ++i) text->push_back(static_cast<char>('0' + rng() % 10));
  text->back() = text->back() == '0' ? '7' : text->back();
  auto frac = std::shared_ptr<ExtremNumber>(RandomNum(rng, 4, 0, n).release());
  MpfrPtr mIn = NewMpfr(bits), mOut = NewMpfr(bits);
  MpfrFrom(mOut.get(), frac.get(), 4);
  MpzPtr z = NewMpz(), p = NewMpz(), got = NewMpz();
  auto setOptions = [&lib, n, decimal] {
    lib.options.DigitRightTransform = static_cast<int32_t>(n);
    lib.options.TransformAsOptionExact = false;
    lib.options.DivExact = static_cast<int32_t>(decimal);
  };
  cells.push_back({"ftext>", 4, decimal,
                   [text, n, decimal, z, p, got, setOptions] {
                     setOptions();
                     NumPtr v(DigitPrimitives::FromText(text->c_str(), 4));
                     // floor(D 2^(32 n) / 10^decimal)
                     mpz_set_str(z.get(), text->c_str() + 2, 10);
                     mpz_mul_2exp(z.get(), z.get(), 32 * static_cast<mp_bitcnt_t>(n));
                     mpz_ui_pow_ui(p.get(), 10, decimal);
                     mpz_tdiv_q(z.get(), z.get(), p.get());
                     return v && ToMpz(got.get(), v.get(), 4, n) && mpz_cmp(got.get(), z.get()) == 0;
                   },
                   [text, setOptions] {
                     setOptions();
                     delete DigitPrimitives::FromText(text->c_str(), 4);
                   },
                   [text, mIn] { mpfr_set_str(mIn.get(), text->c_str(), 10, MPFR_RNDZ); }});
  cells.push_back({"ftext<", 4, decimal,
                   [frac, n, decimal, z, p, setOptions] {
                     setOptions();
                     std::unique_ptr<char[]> t(DigitPrimitives::ToText(frac.get(), true));
                     // floor(F 10^decimal / 2^(32 n)), decimal digits with the zeros in front
                     ToMpz(z.get(), frac.get(), 4, n);
                     mpz_ui_pow_ui(p.get(), 10, decimal);
                     mpz_mul(z.get(), z.get(), p.get());
                     mpz_tdiv_q_2exp(z.get(), z.get(), 32 * static_cast<mp_bitcnt_t>(n));
                     char* digits = mpz_get_str(nullptr, 10, z.get());
                     std::string expect = "0." + std::string(decimal - std::strlen(digits), '0') + digits;
                     void (*freefunc)(void*, size_t);
                     mp_get_memory_functions(nullptr, nullptr, &freefunc);
                     freefunc(digits, std::strlen(digits) + 1);
                     return t && expect == t.get();
                   },
                   [frac, setOptions] {
                     setOptions();
                     delete[] DigitPrimitives::ToText(frac.get(), true);
                   },
                   [mOut, decimal] {
                     mpfr_exp_t e10 = 0;
                     mpfr_free_str(mpfr_get_str(nullptr, &e10, 10, decimal, mOut.get(), MPFR_RNDZ));
                   }});
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t maxDigits = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 100000;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::set<std::string> only;
  for (int i = 3; i < argc; ++i) only.insert(argv[i]);
  auto wanted = [&](const std::string& op) { return only.empty() || only.count(op); };

  XFuncLib lib;
  g_pXFuncLib = &lib;
  std::mt19937_64 rng(20261215);
  // An op whose cell took longer than this (seconds, one call) is not run
  // at the next size: its time there is known to be out of reach.
  const double kGiveUp = 30;
  std::set<std::string> givenUp;

  std::printf("%-6s %-6s %8s  %12s  %12s  %8s\n", "op", "base", "digits", "ours ms", "MPFR ms", "ratio");
  for (uint32_t decimal : {1000u, 10000u, 100000u, 1000000u}) {
    if (decimal > maxDigits) break;
    for (int t : {0, 1, 2, 3, 4}) {
      const bool mainBase = t == 0 || t == 4;
      const uint32_t n = DigitsOf(t, decimal);
      const mpfr_prec_t bits = BitsOf(t, n);
      std::vector<Cell> cells;
      auto a = RandomNum(rng, t, n), b = RandomNum(rng, t, n);
      // One internal word (9 decimal digits or 30 bits) longer than b.
      const uint32_t extra = t == 0 ? 9 : static_cast<uint32_t>(std::ceil(30 / Log2Base(t)));
      auto aw = RandomNum(rng, t, n + extra);
      mpz_t za, zb, zaw, zr, zx;
      mpz_inits(za, zb, zaw, zr, zx, nullptr);
      ToMpz(za, a.get(), t, 0);
      ToMpz(zb, b.get(), t, 0);
      ToMpz(zaw, aw.get(), t, 0);
      mpfr_t ma, mb, maw, mr, mr2;
      mpfr_init2(ma, bits);
      mpfr_init2(mb, bits);
      mpfr_init2(maw, BitsOf(t, n + extra));
      mpfr_init2(mr, bits);
      mpfr_init2(mr2, 2 * bits);
      mpfr_set_z(ma, za, MPFR_RNDN);
      mpfr_set_z(mb, zb, MPFR_RNDN);
      mpfr_set_z(maw, zaw, MPFR_RNDN);

      if (mainBase) AddSumCells(cells, lib, rng, t, decimal, n);
      // Product: exact (MPFR at the product's own precision, 2n digits).
      cells.push_back({"mul", t, decimal,
                       [&] {
                         NumPtr r(lib.Multiplication(a.get(), b.get(), DigitKernels::kMulNoCut));
                         mpz_mul(zx, za, zb);
                         return ToMpz(zr, r.get(), t, 0) && mpz_cmp(zr, zx) == 0;
                       },
                       [&] { delete lib.Multiplication(a.get(), b.get(), DigitKernels::kMulNoCut); },
                       [&] { mpfr_mul(mr2, ma, mb, MPFR_RNDZ); }});
      // Quotient to n fraction digits: floor(a B^n / b), both shapes. MPFR
      // forms the quotient at its own precision: its integer digits (one, or
      // one word's worth more for the longer dividend) and the n fraction
      // digits.
      auto mq = std::make_shared<__mpfr_struct>();
      auto mqw = std::make_shared<__mpfr_struct>();
      mpfr_init2(mq.get(), BitsOf(t, n + 1));
      mpfr_init2(mqw.get(), BitsOf(t, n + extra + 1));
      for (int shape = 0; shape < 2; ++shape) {
        ExtremNumber* num = shape ? aw.get() : a.get();
        mpz_ptr znum = shape ? zaw : za;
        mpfr_ptr mnum = shape ? maw : ma;
        mpfr_ptr mquot = shape ? mqw.get() : mq.get();
        cells.push_back({shape ? "div+w" : "div", t, decimal,
                         [&, num, znum] {
                           NumPtr r(lib.Divide(num, b.get(), static_cast<int32_t>(n), 0, DigitKernels::kDivQuotient));
                           mpz_ui_pow_ui(zx, DigitBase(t), n);
                           mpz_mul(zx, zx, znum);
                           mpz_tdiv_q(zx, zx, zb);
                           return ToMpz(zr, r.get(), t, n) && mpz_cmp(zr, zx) == 0;
                         },
                         [&, num] {
                           delete lib.Divide(num, b.get(), static_cast<int32_t>(n), 0, DigitKernels::kDivQuotient);
                         },
                         [&, mnum, mquot] { mpfr_div(mquot, mnum, mb, MPFR_RNDZ); }});
      }
      if (mainBase) {
        // Remainder of a 2n-digit dividend by an n-digit divisor.
        auto a2 = std::shared_ptr<ExtremNumber>(RandomNum(rng, t, 2 * n).release());
        auto za2 = std::shared_ptr<__mpz_struct>(new __mpz_struct, [](mpz_ptr p) { mpz_clear(p); delete p; });
        mpz_init(za2.get());
        ToMpz(za2.get(), a2.get(), t, 0);
        auto ma2 = std::shared_ptr<__mpfr_struct>(new __mpfr_struct, [](mpfr_ptr p) { mpfr_clear(p); delete p; });
        mpfr_init2(ma2.get(), 2 * bits);
        mpfr_set_z(ma2.get(), za2.get(), MPFR_RNDN);
        cells.push_back({"mod", t, decimal,
                         [&, a2, za2] {
                           NumPtr r(lib.Mod(a2.get(), b.get()));
                           mpz_tdiv_r(zx, za2.get(), zb);
                           return ToMpz(zr, r.get(), t, 0) && mpz_cmp(zr, zx) == 0;
                         },
                         [&, a2] { delete lib.Mod(a2.get(), b.get()); },
                         [&, ma2] { mpfr_fmod(mr, ma2.get(), mb, MPFR_RNDZ); }});
      }
      {
        // Roots of an n-digit integer, the root to n digits in all:
        // floor(root(a B^(k f))) with f fraction digits. Square roots in
        // every base (the binary bases share GMP's root but not its
        // conversions), cube roots in the two main ones.
        for (int k : {2, 3}) {
          if (k == 3 && !mainBase) continue;
          const uint32_t f = n - n / k;
          auto index = std::shared_ptr<ExtremNumber>(
              DigitPrimitives::FromText(k == 2 ? "2" : "3", t));
          cells.push_back({k == 2 ? "sqrt" : "cbrt", t, decimal,
                           [&, k, f, index] {
                             lib.libOptions.RadExact = static_cast<int32_t>(f);
                             NumPtr r(lib.Radical(a.get(), index.get(), static_cast<int32_t>(f)));
                             mpz_ui_pow_ui(zx, DigitBase(t), static_cast<unsigned long>(k) * f);
                             mpz_mul(zx, zx, za);
                             mpz_root(zx, zx, k);
                             return ToMpz(zr, r.get(), t, f) && mpz_cmp(zr, zx) == 0;
                           },
                           [&, f, index] {
                             delete lib.Radical(a.get(), index.get(), static_cast<int32_t>(f));
                           },
                           [&, k] {
                             if (k == 2) mpfr_sqrt(mr, ma, MPFR_RNDZ);
                             else mpfr_cbrt(mr, ma, MPFR_RNDZ);
                           }});
        }
      }
      if (mainBase) {
        // ln and exp of a general argument: one integer digit and n - 1
        // fraction digits (ln of x in [1, B), exp of y in [0, B) kept
        // small enough for 2^32 by a zero integer part there), results to
        // n fraction digits, checked against MPFR with guard bits.
        auto x = std::shared_ptr<ExtremNumber>(RandomNum(rng, t, 1, n - 1).release());
        auto y = std::shared_ptr<ExtremNumber>(
            (t == 0 ? RandomNum(rng, t, 1, n - 1) : RandomNum(rng, t, 0, n)).release());
        auto eBase = std::shared_ptr<ExtremNumber>(DigitPrimitives::FromText("2.718281828459045", t));
        auto mx = std::shared_ptr<__mpfr_struct>(new __mpfr_struct, [](mpfr_ptr p) { mpfr_clear(p); delete p; });
        auto my = std::shared_ptr<__mpfr_struct>(new __mpfr_struct, [](mpfr_ptr p) { mpfr_clear(p); delete p; });
        mpfr_init2(mx.get(), bits + 64);
        mpfr_init2(my.get(), bits + 64);
        MpfrFrom(mx.get(), x.get(), t);
        MpfrFrom(my.get(), y.get(), t);
        auto checkAgainst = [&](const ExtremNumber* r, mpfr_srcptr ref) {
          mpfr_t lo, hi;
          mpfr_inits2(mpfr_get_prec(ref), lo, hi, nullptr);
          // The reference is within one unit of its last place: both ends
          // must truncate to the same digits, or the case is undecided
          // (never for random arguments; counted as right).
          mpfr_set(lo, ref, MPFR_RNDN);
          mpfr_nextbelow(lo);
          mpfr_set(hi, ref, MPFR_RNDN);
          mpfr_nextabove(hi);
          mpz_t zl, zh;
          mpz_inits(zl, zh, nullptr);
          MpfrScaledFloor(zl, lo, t, n);
          MpfrScaledFloor(zh, hi, t, n);
          bool ok = ToMpz(zr, r, t, n);
          if (ok && mpz_cmp(zl, zh) == 0) ok = mpz_cmp(zr, zl) == 0;
          mpz_clears(zl, zh, nullptr);
          mpfr_clears(lo, hi, nullptr);
          return ok;
        };
        cells.push_back({"ln", t, decimal,
                         [&, x, eBase, mx, checkAgainst] {
                           lib.libOptions.LogExact = static_cast<int32_t>(n);
                           NumPtr r(lib.Logarifm(x.get(), eBase.get(), static_cast<int32_t>(n), 0,
                                                 DigitKernels::kLogNatural | DigitKernels::kLogNoCut));
                           mpfr_t ref;
                           mpfr_init2(ref, 2 * bits + 128);
                           mpfr_log(ref, mx.get(), MPFR_RNDN);
                           const bool ok = checkAgainst(r.get(), ref);
                           mpfr_clear(ref);
                           return ok;
                         },
                         [&, x, eBase] {
                           delete lib.Logarifm(x.get(), eBase.get(), static_cast<int32_t>(n), 0,
                                               DigitKernels::kLogNatural | DigitKernels::kLogNoCut);
                         },
                         [&, mx] { mpfr_log(mr, mx.get(), MPFR_RNDZ); }});
        cells.push_back({"exp", t, decimal,
                         [&, y, my, checkAgainst] {
                           NumPtr r(lib.NaturalPower(y.get(), static_cast<int32_t>(n)));
                           mpfr_t ref;
                           mpfr_init2(ref, 2 * bits + 128);
                           mpfr_exp(ref, my.get(), MPFR_RNDN);
                           const bool ok = checkAgainst(r.get(), ref);
                           mpfr_clear(ref);
                           return ok;
                         },
                         [&, y] { delete lib.NaturalPower(y.get(), static_cast<int32_t>(n)); },
                         [&, my] { mpfr_exp(mr, my.get(), MPFR_RNDZ); }});
        AddPowerCells(cells, lib, rng, t, decimal, n, bits);
        // Decimal text to internal form and back.
        std::string text;
        {
          std::string s;
          AppendDigits(s, a->intDigits, a->intCount, t);
          mpz_set_str(zx, s.c_str(), t == 0 ? 10 : 16);
          char* dec = mpz_get_str(nullptr, 10, zx);
          text = dec;
          void (*freefunc)(void*, size_t);
          mp_get_memory_functions(nullptr, nullptr, &freefunc);
          freefunc(dec, std::strlen(dec) + 1);
        }
        auto textP = std::make_shared<std::string>(text);
        cells.push_back({"conv", t, decimal,
                         [&, textP] {
                           NumPtr v(DigitPrimitives::FromText(textP->c_str(), t));
                           if (!v || !ToMpz(zr, v.get(), t, 0) || mpz_cmp(zr, za) != 0) return false;
                           char* back = DigitPrimitives::ToText(v.get(), true);
                           const bool ok = back && *textP == back;
                           delete[] back;
                           return ok;
                         },
                         [&, textP] {
                           ExtremNumber* v = DigitPrimitives::FromText(textP->c_str(), t);
                           delete[] DigitPrimitives::ToText(v, true);
                           delete v;
                         },
                         [&, textP] {
                           mpfr_set_str(ma, textP->c_str(), 10, MPFR_RNDN);
                           mpfr_exp_t e10 = 0;
                           mpfr_free_str(mpfr_get_str(nullptr, &e10, 10, 0, ma, MPFR_RNDN));
                         }});
        if (t == 4) AddFractionTextCells(cells, lib, rng, decimal, n);
      }
      if (mainBase) AddFactorialCells(cells, lib, t, decimal, zr, zx);
      for (const Cell& c : cells) {
        if (!wanted(c.op)) continue;
        const std::string key = c.op + "/" + BaseName(t);
        if (givenUp.count(key)) {
          std::printf("%-6s %-6s %8u  %12s\n", c.op.c_str(), BaseName(t), decimal, "skipped");
          continue;
        }
        const double once = RunCell(c, rounds);
        if (once > kGiveUp) givenUp.insert(key);
      }
      mpz_clears(za, zb, zaw, zr, zx, nullptr);
      mpfr_clears(ma, mb, maw, mr, mr2, mq.get(), mqw.get(), nullptr);
    }
  }
  if (wanted("gcd")) {
    for (uint32_t decimal : {40000u, 150000u}) {
      for (int t : {0, 1, 2, 3, 4}) {
        std::vector<Cell> cells;
        AddGcdCells(cells, lib, rng, t, decimal);
        for (const Cell& c : cells) RunCell(c, rounds);
      }
    }
  }
  g_pXFuncLib = nullptr;
  return g_failed ? 1 : 0;
}
