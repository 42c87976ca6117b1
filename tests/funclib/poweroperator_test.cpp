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

#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "oracle.h"
#include "test_support.h"

namespace {

mpz_class Z(__int128 v) {
    const bool negative = v < 0;
    unsigned __int128 m = negative ? -(unsigned __int128)(v) : (unsigned __int128)(v);
    mpz_class z(static_cast<unsigned long>(m >> 64));
    z <<= 64;
    z += static_cast<unsigned long>(uint64_t(m));
    return negative ? mpz_class(-z) : z;
}

ExtremNumber* Extreme(const mpz_class& v) {
    return ExtNumberOperation::FromText(v.get_str().c_str(), kDigitTypeDefault);
}

// A number of the table's kind holding the value p/q (a double: "h:" and
// its hex form).
XNumber Make(const std::string& kind, const std::string& text) {
    if (kind == "d") return XNumber::MakeDouble(std::strtod(text.c_str() + 2, nullptr));
    const mpq_class v(text);
    const mpz_class& p = v.get_num();
    const mpz_class& q = v.get_den();
    const int subtype = kind == "i" ? XNumber::SubInt : kind == "u" ? XNumber::SubUInt : kind == "L" ? XNumber::SubInt64
                                                                                                      : XNumber::SubUInt64;
    XNumber n;
    if (kind == "i" || kind == "u" || kind == "L" || kind == "U") {
        const bool negative = p < 0;
        const mpz_class m = abs(p);
        const uint64_t low = mpz_class(m & mpz_class(UINT64_MAX)).get_ui();
        n.SetMachineInt(subtype, int64_t(negative ? 0 - low : low));
    } else if (kind == "f") {
        n.type = XNumber::TypeIntFraction;
        n.intFraction = new IntFraction(IntFractionFromRational(p.get_si(), q.get_si()));
    } else if (kind == "F") {
        std::unique_ptr<ExtremNumber> ep(Extreme(p)), eq(Extreme(q));
        ExtFraction f;
        f.Set(nullptr, ep.get(), eq.get(), false);
        n.type = XNumber::TypeExtFraction;
        n.extFraction = new ExtFraction(f);
    } else {
        std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(
            q == 1 ? p.get_str().c_str() : (mpq_class(p, q) == mpq_class(1, 2) ? "0.5" : "-0.5"), kDigitTypeDefault));
        n = *x;
    }
    return n;
}

// The exact value of a result; false for no value.
bool ValueOf(const XNumber* r, mpq_class* v) {
    if (!r || r->HasNoValue()) return false;
    switch (r->type) {
    case XNumber::TypeInt: *v = mpq_class(Z(r->IntegerValue())); return true;
    case XNumber::TypeDouble:
        if (!std::isfinite(r->doubleValue)) return false;
        *v = mpq_class(r->doubleValue);
        return true;
    case XNumber::TypeIntFraction: {
        if (!r->intFraction || r->intFraction->overflow) return false;
        const ExactRational e = ExactRationalOf(*r->intFraction);
        *v = mpq_class(Z(e.p), Z(e.q));
        v->canonicalize();
        return true;
    }
    case XNumber::TypeExtFraction: {
        const ExtFraction* f = r->extFraction;
        if (!f || f->errorFlag) return false;
        mpq_class m = f->whole ? abs(tvtest::Value(*f->whole)) : mpq_class(0);
        if (f->numerator && f->denominator && tvtest::Value(*f->denominator) != 0)
            m += abs(tvtest::Value(*f->numerator)) / abs(tvtest::Value(*f->denominator));
        *v = f->sign < 0 ? mpq_class(-m) : m;
        return true;
    }
    case XNumber::TypeExtNumber:
        if (!r->extNumber) return false;
        *v = tvtest::Value(*r->extNumber);
        return true;
    default: return false;
    }
}

std::string Said(const XNumber* r) {
    mpq_class v;
    if (!ValueOf(r, &v)) return "no value";
    return "type " + std::to_string(r->type) + " value " + v.get_str();
}

class PowerOperatorAgainstPow : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<XFuncLib>();
        g_pXFuncLib = lib.get();
        lib->options.DivExact = 30;  // a negative power divides: 2 ^ -1 is 0.5 with the quotient's digits
        saved = GetNumberOptions();
        SetNumberIssueSink(&issues);
    }
    void TearDown() override {
        SetNumberIssueSink(nullptr);
        GetNumberOptions() = saved;
        g_pXFuncLib = nullptr;
    }
    std::unique_ptr<XFuncLib> lib;
    NumberOptions saved;
    RecordingNumberIssueSink issues;
};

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
            const XNumber base = Make(bk, b);
            const XNumber exponent = Make(ek, e);
            std::unique_ptr<XNumber> op(XNumber::Calculate(base, exponent, kOpPower));
            std::unique_ptr<XNumber> pw(lib->ExponentXNumber(&base, &exponent, 0));
            for (const XNumber* r : {op.get(), pw.get()}) {
                mpq_class v;
                const bool has = ValueOf(r, &v);
                const bool ok = kind == "N" ? !has : has && v == mpq_class(expected);
                if (!ok && ++failures <= 40)
                    ADD_FAILURE() << line << (extreme ? " (extreme numbers on) " : " (off) ")
                                  << (r == op.get() ? "^" : "pow") << ": " << Said(r);
            }
        }
    }
    EXPECT_GT(rows, 1000u);
    EXPECT_EQ(failures, 0u);
}
