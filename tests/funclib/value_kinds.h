// Test helpers: numeric values of every kind made from an exact value p/q,
// and the exact value of a result (GMP, never our own arithmetic). Kinds:
// i int, u unsigned int, L long long, U unsigned long long, d double (p/q
// exactly, or "h:" and its hex form), f integer fraction, F extended
// fraction, x extreme number (of the default digit type).
#pragma once

#include <gmpxx.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "oracle.h"

namespace tvtest {

inline mpz_class Z(__int128 v) {
    const bool negative = v < 0;
    unsigned __int128 m = negative ? -(unsigned __int128)(v) : (unsigned __int128)(v);
    mpz_class z(static_cast<unsigned long>(m >> 64));
    z <<= 64;
    z += static_cast<unsigned long>(uint64_t(m));
    return negative ? mpz_class(-z) : z;
}

// The decimal text of p/q for a q that divides a power of ten.
inline std::string DecimalText(const mpq_class& v) {
    mpz_class q = v.get_den(), scale = 1;
    int places = 0;
    while (mpz_class(scale % q) != 0) {
        scale *= 10;
        ++places;
    }
    mpz_class digits = abs(v.get_num()) * (scale / q);
    std::string t = digits.get_str();
    if (places > 0) {
        if (t.size() <= static_cast<size_t>(places)) t.insert(0, static_cast<size_t>(places) - t.size() + 1, '0');
        t.insert(t.size() - static_cast<size_t>(places), ".");
    }
    return (v < 0 ? "-" : "") + t;
}

inline ExtremNumber* ExtremeOf(const mpq_class& v) {
    return ExtNumberOperation::FromText(DecimalText(v).c_str(), kDigitTypeDefault);
}

// A value of the kind holding p/q (written "p/q"; a double also "h:" and
// its hex form).
inline XNumber MakeOfKind(const std::string& kind, const std::string& text) {
    if (kind == "d") {
        if (text.rfind("h:", 0) == 0) return XNumber::MakeDouble(std::strtod(text.c_str() + 2, nullptr));
        return XNumber::MakeDouble(mpq_class(text).get_d());
    }
    mpq_class v(text);
    v.canonicalize();
    const mpz_class& p = v.get_num();
    const mpz_class& q = v.get_den();
    XNumber n;
    if (kind == "i" || kind == "u" || kind == "L" || kind == "U") {
        const int subtype = kind == "i" ? XNumber::SubInt : kind == "u" ? XNumber::SubUInt
                                                          : kind == "L" ? XNumber::SubInt64
                                                                        : XNumber::SubUInt64;
        const bool negative = p < 0;
        const mpz_class m = abs(p);
        const uint64_t low = mpz_class(m & mpz_class(UINT64_MAX)).get_ui();
        n.SetMachineInt(subtype, int64_t(negative ? 0 - low : low));
    } else if (kind == "f") {
        n.type = XNumber::TypeIntFraction;
        n.intFraction = new IntFraction(IntFractionFromRational(p.get_si(), q.get_si()));
    } else if (kind == "F") {
        std::unique_ptr<ExtremNumber> ep(ExtremeOf(mpq_class(p))), eq(ExtremeOf(mpq_class(q)));
        ExtFraction f;
        f.Set(nullptr, ep.get(), eq.get(), false);
        n.type = XNumber::TypeExtFraction;
        n.extFraction = new ExtFraction(f);
    } else {
        std::unique_ptr<ExtremNumber> x(ExtremeOf(v));
        n = *x;
    }
    return n;
}

// The exact value of a result; false for no value.
inline bool ValueOfResult(const XNumber* r, mpq_class* v) {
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
        mpq_class m = f->whole ? abs(Value(*f->whole)) : mpq_class(0);
        if (f->numerator && f->denominator && Value(*f->denominator) != 0)
            m += abs(Value(*f->numerator)) / abs(Value(*f->denominator));
        *v = f->sign < 0 ? mpq_class(-m) : m;
        return true;
    }
    case XNumber::TypeExtNumber:
        if (!r->extNumber) return false;
        *v = Value(*r->extNumber);
        return true;
    default: return false;
    }
}

inline std::string SaidOfResult(const XNumber* r) {
    mpq_class v;
    if (!ValueOfResult(r, &v)) return "no value";
    const std::string text = v.get_str();
    return "type " + std::to_string(r->type) + " value " + (text.size() > 200 ? text.substr(0, 200) + "..." : text);
}

// A library of the test's own (the process's while the test runs) with
// quotients to 30 places and 64 places of a decimal read into another
// base (with none, 1/2 and 7.5 would lose their fractions there); the
// number options restored and an issue sink recording.
class ValuesWithLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<XFuncLib>();
        g_pXFuncLib = lib.get();
        lib->options.DivExact = 30;
        lib->options.DigitRightTransform = 64;
        saved = GetNumberOptions();
        SetNumberIssueSink(&issues);
    }
    void TearDown() override {
        SetNumberIssueSink(nullptr);
        GetNumberOptions() = saved;
        g_pXFuncLib = nullptr;
    }
    // base ^ exponent of the kinds and values a table row gives, by the
    // operator and by pow.
    struct Powers {
        std::unique_ptr<XNumber> op, pw;
    };
    Powers BothPowers(const std::string& bk, const std::string& b, const std::string& ek, const std::string& e) {
        const XNumber base = MakeOfKind(bk, b);
        const XNumber exponent = MakeOfKind(ek, e);
        Powers p;
        p.op.reset(XNumber::Calculate(base, exponent, kOpPower));
        p.pw.reset(lib->ExponentXNumber(&base, &exponent, 0));
        return p;
    }
    std::unique_ptr<XFuncLib> lib;
    NumberOptions saved;
    RecordingNumberIssueSink issues;
};

}  // namespace tvtest
