// The power operator ^ of numeric values against pow (XFuncLib::
// ExponentXNumber): bases 0, 1 and -1 of every kind of number to zero,
// one and huge exponents of every kind, and small powers of 2, -2 and 1/2,
// with extreme numbers on and off. Both must give the value Python's
// fractions give (gen_power_operator_table.py), or both no value.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "digits/cutmark.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "test_support.h"
#include "value_kinds.h"

namespace {

using tvtest::MakeOfKind;
using tvtest::SaidOfResult;
using tvtest::ValueOfResult;

// (Quotients to 30 places: a negative power divides, 2 ^ -1 is 0.5 with the
// quotient's digits.)
using PowerOperatorAgainstPow = tvtest::ValuesWithLibraryTest;

}  // namespace

TEST_F(PowerOperatorAgainstPow, EveryKindOfZeroOneAndHugeExponent) {
    const std::string table = tvtest::GeneratedTable("tests/funclib/gen_power_operator_table.py");
    std::istringstream in(table);
    std::string line;
    size_t rows = 0;
    size_t failures = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string bk, b, ek, e, bar, kind, expected;
        row >> bk >> b >> ek >> e >> bar >> kind;
        if (kind == "V") row >> expected;
        ASSERT_FALSE(row.fail()) << line;
        ++rows;
        for (const bool extreme : {true, false}) {
            GetNumberOptions().EnableExtNumber = extreme;
            const Powers both = BothPowers(bk, b, ek, e);
            const XNumber* op = both.op.get();
            for (const XNumber* r : {op, static_cast<const XNumber*>(both.pw.get())}) {
                mpq_class v;
                const bool has = ValueOfResult(r, &v);
                const bool ok = kind == "N" ? !has : has && v == mpq_class(expected);
                if (!ok && ++failures <= 40)
                    ADD_FAILURE() << line << (extreme ? " (extreme numbers on) " : " (off) ")
                                  << (r == op ? "^" : "pow") << ": " << SaidOfResult(r);
            }
        }
    }
    EXPECT_GT(rows, 1000u);
    EXPECT_EQ(failures, 0u);
}

namespace {

// Whether v is t cut toward zero at v's last digit (B^-k for k fraction
// digits of an extreme number, or the place its cut mark names: the power
// of a cut operand stands for the powers of every value of its interval;
// a whole value at the units), to within tol of t. A power of a fraction
// is that of the fraction's number, cut at the quotient's digits: its last
// digit may be one unit off (units 2).
bool TruncationOf(const XNumber& r, const mpq_class& v, const mpq_class& t, const mpq_class& tol, int units = 1) {
    mpq_class unit(1);
    if (r.type == XNumber::TypeExtNumber && r.extNumber) {
        const int type = r.extNumber->digitType;
        int64_t p = -static_cast<int64_t>(r.extNumber->fracCount);
        if (r.extNumber->cut) tv::digits::cut::Power(r.extNumber, &p);
        unit = p < 0 ? mpq_class(1, tvtest::PowZ(type, static_cast<unsigned long>(-p)))
                     : mpq_class(tvtest::PowZ(type, static_cast<unsigned long>(p)));
    }
    const mpq_class reach = unit * units;
    if (t >= 0) return v >= 0 && v <= t + tol && t - tol < v + reach;
    return v <= 0 && v >= t - tol && t + tol > v - reach;
}

// A value within two units of the last place of t's double (below the
// normal range, of the smallest double): a double power, or a fraction
// set from one.
bool NearDouble(const mpq_class& v, const mpq_class& t) {
    const mpq_class relative = abs(t) * mpq_class(1, mpz_class(1) << 51), least(std::ldexp(1.0, -1073));
    const mpq_class& tol = relative > least ? relative : least;
    return abs(v - t) <= tol;
}
bool NearDouble(const XNumber& r, const mpq_class& v, const mpq_class& t) {
    return r.type == XNumber::TypeDouble && std::isfinite(r.doubleValue) && NearDouble(v, t);
}
// Within a relative 10^-digits of t (below the normal range of doubles, of
// the smallest double).
bool Close(const mpq_class& v, const mpq_class& t, unsigned long digits = 12) {
    const mpq_class relative = abs(t) / mpq_class(tvtest::PowZ(0, digits)), least(std::ldexp(1.0, -1073));
    return abs(v - t) <= (relative > least ? relative : least);
}

}  // namespace

// ^ of machine numbers (integers of every kind, doubles, and a double with
// an integer fraction) against pow, in every digit type where the operands
// are exact (gen_machine_powers_table.py: Python's fractions and mpmath).
// With extreme numbers on both give the same value (3 ^ 40 was the double
// 1.2157665459056929E+19 where pow gave 12157665459056928801, 2 ^ 0.5 the
// double where pow gave the digits of a root): a whole power a double
// holds exactly is that double (^ keeps the double kind), any other the
// true power cut toward zero at its last digit, and a power of machine
// numbers below every place an extreme number keeps its double (1e-300 ^
// 0.5 is 1E-150, where pow gave 0). With them off both are the double
// power, within a unit of its last place, and past the range of doubles ^
// gives inf while pow goes on as an extreme number.
TEST_F(PowerOperatorAgainstPow, MachineNumbersHavePowsValueInEveryDigitType) {
    const std::string table = tvtest::GeneratedTable("tests/funclib/gen_machine_powers_table.py");
    std::istringstream in(table);
    std::string line;
    size_t rows = 0, failures = 0;
    // A root keeps 30 places, as a quotient does.
    lib->libOptions.RadExact = 30;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int mask = 0;
        std::string bk, b, ek, e, bar, kind, truthText;
        row >> mask >> bk >> b >> ek >> e >> bar >> kind >> truthText;
        ASSERT_FALSE(row.fail()) << line;
        ++rows;
        mpq_class t;
        mpq_class tol;
        if (kind == "M") {
            mpf_class f(truthText, 512);
            t = mpq_class(f);
            tol = abs(t) / mpq_class(tvtest::PowZ(0, 100));
        } else if (kind != "N") {
            t = mpq_class(truthText);
            t.canonicalize();
        }
        for (int type = 0; type < 5; ++type) {
            if (!(mask & (1 << type))) continue;
            lib->options.TypeNumber = type;
            for (const bool extreme : {true, false}) {
                GetNumberOptions().EnableExtNumber = extreme;
                const Powers both = BothPowers(bk, b, ek, e);
                const std::unique_ptr<XNumber>& op = both.op;
                const std::unique_ptr<XNumber>& pw = both.pw;
                mpq_class vo, vp;
                const bool ho = ValueOfResult(op.get(), &vo), hp = ValueOfResult(pw.get(), &vp);
                std::string problem;
                const bool pastDoubles = kind != "N" && abs(t) > mpq_class(1.7976931348623157e308);
                // A whole power of machine numbers is a double; of a fraction
                // to a whole exponent, the exact fraction. (A double with a
                // fraction exponent is a machine power too.)
                const bool machine = bk != "f" && ek != "f";
                const bool machinePair = machine || bk == "d" || ek == "d";
                if (kind == "N") {
                    if (ho || hp) problem = "a value where none is real";
                } else if (!extreme && machinePair && pastDoubles) {
                    if (!op || op->type != XNumber::TypeDouble || !std::isinf(op->doubleValue))
                        problem = "^ is not inf past the range of doubles";
                    if (!hp || !(TruncationOf(*pw, vp, t, tol) || (!machine && Close(vp, t, 25))))
                        problem += " pow is not the power";
                } else if (!ho || !hp) {
                    problem = "no value";
                } else if (extreme) {
                    if (vo != vp) problem = "^ and pow differ";
                    // The power of a fraction to an exponent that is no
                    // whole number is that of its number, cut at the digits
                    // of a quotient (30 here): true to those digits.
                    const bool ok = kind == "W"   ? vo == t && (!machine || op->type == XNumber::TypeDouble)
                                    : machine     ? TruncationOf(*op, vo, t, tol) || NearDouble(*op, vo, t)
                                    : kind == "Q" ? vo == t || TruncationOf(*op, vo, t, tol) || NearDouble(*op, vo, t)
                                                  : Close(vo, t, 25) || NearDouble(*op, vo, t);
                    if (!ok) problem += " not the power";
                } else if (!Close(vo, t) || !Close(vp, t)) {
                    // The double power of the operands' doubles (0.1 a little
                    // above 1/10), or a fraction's power, exact or set from it.
                    problem = "not the double power";
                }
                if (!problem.empty() && ++failures <= 40)
                    ADD_FAILURE() << line << " base " << type << (extreme ? " (extreme numbers on) " : " (off) ")
                                  << problem << "\n  ^: " << SaidOfResult(op.get())
                                  << "\n  pow: " << SaidOfResult(pw.get());
            }
        }
    }
    EXPECT_GT(rows, 1000u);
    EXPECT_EQ(failures, 0u);
}
