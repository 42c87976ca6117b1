// Fraction and coordinate-matrix built-ins. Numerators and denominators
// are those of Python's fractions.Fraction for the same values (printed in
// the comments), integers beyond 32 bits those of Python's int.
#include <string>

#include "builtins_fixture.h"
#include "numbers/coordmatrix.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"

namespace {

using namespace bt;

// The fields are stored just as given, neither reduced nor checked. The sign stands apart from the
// magnitude, so -2 1/4 is passed as (-1, 2, 1, 4), a whole 5 as (1, 5, 0, 0) and zero with sign 0.
XNumber IntFractionNumber(int32_t sign, int32_t whole, int32_t num, int32_t den) {
    XNumber n;
    n.type = XNumber::TypeIntFraction;
    n.intFraction = new IntFraction();
    n.intFraction->sign = sign;
    n.intFraction->whole = whole;
    n.intFraction->numerator = num;
    n.intFraction->denominator = den;
    return n;
}

// sign * (whole + num / den) as an extended fraction, from decimal texts.
XNumber ExtFractionNumber(int32_t sign, const char* whole, const char* num, const char* den) {
    // The parsed parts stay owned by these pointers and are freed on return; Set below is only
    // lent them.
    std::unique_ptr<ExtremNumber> w(ExtNumberOperation::FromText(whole));
    std::unique_ptr<ExtremNumber> n(ExtNumberOperation::FromText(num));
    std::unique_ptr<ExtremNumber> d(ExtNumberOperation::FromText(den));
    XNumber x;
    x.type = XNumber::TypeExtFraction;
    x.extFraction = new ExtFraction();
    x.extFraction->Set(w.get(), n.get(), d.get(), true);
    // The parts are given without a sign, so a negative value is made by negating the finished
    // fraction: -1 with 7, 5 and 6 gives -(7 + 5/6).
    if (sign < 0) x.extFraction->Negate();
    return x;
}

XNumber ExtremeNumber(const char* text) {
    std::unique_ptr<ExtremNumber> e(ExtNumberOperation::FromText(text));
    XNumber x;
    // The parsed number is assigned as an object, not as a pointer, so e still owns and frees it.
    // The assignment also has to set the type, which nothing here does by hand.
    x = *e;
    return x;
}

// ToText hands over a new[] array that the caller must free with delete[]. A null result becomes
// an empty string, and delete[] of null does nothing.
std::string ExtText(const ExtremNumber* x) {
    char* t = ExtNumberOperation::ToText(x, true);
    std::string s = t ? t : "";
    delete[] t;
    return s;
}

// The exact text of an integer or extreme-number result.
std::string IntegerText(const XNumber* n) {
    // This is the same text as kNone in NumeratorAndDenominator, so its tables can expect a
    // missing value by plain string comparison.
    if (!n) return "<undefined>";
    if (n->type == XNumber::TypeInt) {
        const __int128 v = n->IntegerValue();
        const bool neg = v < 0;
        // The magnitude is taken in unsigned arithmetic, where negation cannot overflow. At 128
        // bits both INT64_MIN and UINT64_MAX fit.
        unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : v;
        std::string s;
        // Digits come out lowest first and go in at the front: 47 gives "7", then "47". The test
        // stands at the end of the loop so that 0 still writes one digit.
        do {
            s.insert(s.begin(), char('0' + int(m % 10)));
            m /= 10;
        } while (m);
        return neg ? "-" + s : s;
    }
    if (n->type == XNumber::TypeExtNumber) return ExtText(n->extNumber);
    // Another type gives a marker instead of a number, so a failed comparison shows which type
    // came back.
    return "<type " + std::to_string(n->type) + ">";
}

using FractionBuiltins = BuiltinsTest;

TEST_F(FractionBuiltins, ToAndFromFractionOfMachineNumbers) {
    AddGlobal("d", DoubleItem(0.75));
    ItemPtr f = Eval("tofraction(d)");
    const XNumber* n = NumberOf(f.get());
    ASSERT_TRUE(n && n->type == XNumber::TypeIntFraction && n->intFraction);
    // The shortest decimal text of 0.75 gives 75/100 (Fraction(3, 4) by value).
    EXPECT_EQ(n->intFraction->whole, 0);
    EXPECT_EQ(n->intFraction->numerator, 75);
    EXPECT_EQ(n->intFraction->denominator, 100);
    EXPECT_EQ(n->intFraction->sign, 1);
    // The result is stored under a name because the next formula can reach it only as a script
    // variable.
    SetGlobal("q", *f);
    ItemPtr back = Eval("fromfraction(q)");
    ASSERT_TRUE(NumberOf(back.get()));
    EXPECT_EQ(NumberOf(back.get())->type, XNumber::TypeDouble);
    EXPECT_DOUBLE_EQ(NumberOf(back.get())->doubleValue, 0.75);

    // An integral fraction comes back as an int.
    AddGlobal("two", NumberItem(IntFractionNumber(1, 2, 0, 0)));
    // A whole part of 2 with 0 over 0 must not lead to a division by that zero denominator.
    ItemPtr two = Eval("fromfraction(two)");
    ASSERT_TRUE(NumberOf(two.get()));
    EXPECT_EQ(NumberOf(two.get())->type, XNumber::TypeInt);
    EXPECT_EQ(NumberOf(two.get())->IntegerValue(), 2);

    // Ints of 32 bits become integer fractions; a text is read as a number.
    ItemPtr seven = Eval("tofraction(-7)");
    ASSERT_TRUE(NumberOf(seven.get()) && NumberOf(seven.get())->intFraction);
    // The whole part holds the magnitude 7 and the minus is found only in sign; a whole of -7 with
    // sign -1 would count the minus twice.
    EXPECT_EQ(NumberOf(seven.get())->intFraction->whole, 7);
    EXPECT_EQ(NumberOf(seven.get())->intFraction->sign, -1);
    ItemPtr half = Eval("tofraction(\"0.5\")");
    ASSERT_TRUE(NumberOf(half.get()) && NumberOf(half.get())->intFraction);
    EXPECT_EQ(NumberOf(half.get())->intFraction->numerator, 5);
    EXPECT_EQ(NumberOf(half.get())->intFraction->denominator, 10);
    // fromfraction of what is no fraction is 0.
    ItemPtr zero = Eval("fromfraction(5)");
    ASSERT_TRUE(NumberOf(zero.get()));
    EXPECT_EQ(NumberOf(zero.get())->IntegerValue(), 0);
}

TEST_F(FractionBuiltins, IntegersBeyond32BitsKeepEveryBit) {
    struct Row {
        XNumber value;
        const char* python;  // str(Fraction(v).numerator)
    };
    // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold, so a detour through
    // double would end in 992. INT32_MIN does fit 32 bits, but its magnitude 2147483648 does not,
    // and a fraction keeps its sign apart; it must therefore become an extended fraction too.
    const Row rows[] = {
        {XNumber::MakeInt(XNumber::SubInt64, 9007199254740993LL), "9007199254740993"},
        {XNumber::MakeInt(XNumber::SubInt64, INT64_MIN), "-9223372036854775808"},
        {XNumber::MakeUInt64(UINT64_MAX), "18446744073709551615"},
        {XNumber::MakeInt(XNumber::SubUInt, 3000000000LL), "3000000000"},
        {XNumber::MakeInt(XNumber::SubInt, INT32_MIN), "-2147483648"},
    };
    for (const Row& row : rows) {
        // The globals are emptied for each row, so v and f can only be this row's values and not
        // leftovers of the row before.
        tvtest::TestEnvironment().Globals().Clear();
        AddGlobal("v", NumberItem(row.value));
        ItemPtr f = Eval("tofraction(v)");
        const XNumber* n = NumberOf(f.get());
        ASSERT_TRUE(n && n->type == XNumber::TypeExtFraction && n->extFraction) << row.python;
        SetGlobal("f", *f);
        ItemPtr up = Eval("upfractionnumber(f)");
        // IntegerText takes ints and extreme numbers alike, so these two checks fix the digits but
        // leave open which of the two types carries them.
        EXPECT_EQ(IntegerText(NumberOf(up.get())), row.python);
        ItemPtr backItem = Eval("fromfraction(f)");
        EXPECT_EQ(IntegerText(NumberOf(backItem.get())), row.python);
    }
}

TEST_F(FractionBuiltins, NumeratorAndDenominator) {
    struct Row {
        const char* what;
        XNumber value;
        const char* up;    // Fraction(...).numerator, or undefined
        const char* down;  // Fraction(...).denominator, or undefined
    };
    const char* kNone = "<undefined>";
    // The numerator expected is that of the improper fraction, whole * denominator + numerator,
    // with the sign on it: 2 1/4 gives 2 * 4 + 1 = 9 over 4, and -2 1/4 gives -9 over 4. A whole 5
    // without a fraction part has a numerator but no denominator, and zero has neither. Numbers
    // that are not of a fraction type give no value, even 0.5.
    const Row rows[] = {
        {"2 1/4", IntFractionNumber(1, 2, 1, 4), "9", "4"},
        {"-2 1/4", IntFractionNumber(-1, 2, 1, 4), "-9", "4"},
        {"3/4", IntFractionNumber(1, 0, 3, 4), "3", "4"},
        {"-3/4", IntFractionNumber(-1, 0, 3, 4), "-3", "4"},
        {"5", IntFractionNumber(1, 5, 0, 0), "5", kNone},
        {"0", IntFractionNumber(0, 0, 0, 0), kNone, kNone},
        // Fraction(2147483647 * 2 + 1, 2): beyond 32 bits
        {"2147483647 1/2", IntFractionNumber(1, 2147483647, 1, 2), "4294967295", "2"},
        // Fraction(12345678901234567890) + Fraction(1, 3)
        {"ext 12345678901234567890 1/3", ExtFractionNumber(1, "12345678901234567890", "1", "3"),
         "37037036703703703671", "3"},
        {"ext -(7 + 5/6)", ExtFractionNumber(-1, "7", "5", "6"), "-47", "6"},
        {"ext 2/9", ExtFractionNumber(1, "0", "2", "9"), "2", "9"},
        {"int", XNumber::MakeInt(XNumber::SubInt, 9), kNone, kNone},
        {"double", XNumber::MakeDouble(0.5), kNone, kNone},
        {"extreme", ExtremeNumber("2.5"), kNone, kNone},
    };
    for (const Row& row : rows) {
        tvtest::TestEnvironment().Globals().Clear();
        AddGlobal("x", NumberItem(row.value));
        EXPECT_EQ(IntegerText(NumberOf(Eval("upfractionnumber(x)").get())), row.up) << row.what;
        EXPECT_EQ(IntegerText(NumberOf(Eval("downfractionnumber(x)").get())), row.down) << row.what;
    }
    // A text that reads as no fraction, and an object, give no value.
    EXPECT_TRUE(IsUndefined(Eval("upfractionnumber(\"2\")").get()));
    AddGlobal("m", MatrixObjectItem(new XMatrix()));
    EXPECT_TRUE(IsUndefined(Eval("downfractionnumber(m)").get()));
}

TEST_F(FractionBuiltins, ExtendedValuesStayExtended) {
    // The 30 digits before the point are beyond 64 bits, so both the whole part and the improper
    // numerator need extreme numbers.
    AddGlobal("big", NumberItem(ExtremeNumber("123456789012345678901234567890.5")));
    ItemPtr f = Eval("tofraction(big)");
    const XNumber* n = NumberOf(f.get());
    ASSERT_TRUE(n && n->type == XNumber::TypeExtFraction && n->extFraction);
    // The fraction digits as they stand, over 10^k (not reduced):
    // Fraction(1234567890123456789012345678905, 10) == Fraction('123456789012345678901234567890.5')
    SetGlobal("f", *f);
    EXPECT_EQ(IntegerText(NumberOf(Eval("upfractionnumber(f)").get())), "1234567890123456789012345678905");
    EXPECT_EQ(IntegerText(NumberOf(Eval("downfractionnumber(f)").get())), "10");
    ItemPtr back = Eval("fromfraction(f)");
    ASSERT_TRUE(NumberOf(back.get()));
    // The way back must stay extreme as well: a double keeps about 16 digits and would lose the .5
    // at the end.
    EXPECT_EQ(NumberOf(back.get())->type, XNumber::TypeExtNumber);
    EXPECT_EQ(ExtText(NumberOf(back.get())->extNumber), "123456789012345678901234567890.5");

    // tofraction of an extended fraction keeps its value and sign.
    AddGlobal("g", NumberItem(ExtFractionNumber(-1, "7", "5", "6")));
    ItemPtr copy = Eval("tofraction(g)");
    const XNumber* c = NumberOf(copy.get());
    ASSERT_TRUE(c && c->type == XNumber::TypeExtFraction && c->extFraction);
    // The mixed form is kept: the parts are still 7, 5 and 6, not 47 over 6, and the minus is in
    // sign alone.
    EXPECT_EQ(c->extFraction->sign, -1);
    EXPECT_EQ(ExtText(c->extFraction->whole), "7");
    EXPECT_EQ(ExtText(c->extFraction->numerator), "5");
    EXPECT_EQ(ExtText(c->extFraction->denominator), "6");
}

TEST_F(FractionBuiltins, TypeTests) {
    struct Row {
        const char* what;
        ItemPtr item;
        int isnumber, isfraction;
    };
    // The type says fraction, but no IntFraction is ever attached. Its row expects 1 and 0: the
    // type alone makes it a number, while a fraction also needs the object behind it.
    XNumber fractionWithout;
    fractionWithout.type = XNumber::TypeIntFraction;
    std::vector<Row> rows;
    rows.push_back({"int", IntItem(3), 1, 0});
    rows.push_back({"uint64", NumberItem(XNumber::MakeUInt64(5)), 1, 0});
    rows.push_back({"double", DoubleItem(0.5), 1, 0});
    rows.push_back({"int fraction", NumberItem(IntFractionNumber(1, 0, 1, 2)), 1, 1});
    rows.push_back({"int fraction without its fraction", NumberItem(fractionWithout), 1, 0});
    // The two tests are independent. An extended fraction is a fraction but no number here, an
    // extreme number is neither, and an integer fraction is both.
    rows.push_back({"ext fraction", NumberItem(ExtFractionNumber(1, "0", "1", "3")), 0, 1});
    rows.push_back({"extreme", NumberItem(ExtremeNumber("1.5")), 0, 0});
    rows.push_back({"text", TextItem("1"), 0, 0});
    rows.push_back({"undefined", ValueItem(new XVariable()), 0, 0});
    rows.push_back({"matrix", MatrixObjectItem(new XMatrix()), 0, 0});
    for (Row& row : rows) {
        // The ids and the expected values run in step: 124 is checked against the isnumber column
        // and 125 against isfraction.
        const int32_t ids[] = {124, 125};
        const int expected[] = {row.isnumber, row.isfraction};
        for (int k = 0; k < 2; ++k) {
            std::vector<ItemPtr> args;
            // Each call gets a copy of the item, since the argument list is moved into Call and
            // the row's own item is needed again for the second id.
            args.push_back(std::make_unique<XVariableItem>(*row.item));
            ItemPtr r = Call(ids[k], std::move(args));
            ASSERT_TRUE(NumberOf(r.get())) << row.what;
            EXPECT_EQ(NumberOf(r.get())->IntegerValue(), expected[k]) << row.what << " id " << ids[k];
        }
    }
    // Wrong argument counts.
    EXPECT_TRUE(IsUndefined(Call(124, {}).get()));
    EXPECT_TRUE(IsUndefined(Call(122, {}).get()));
}

// NextPoint takes no position, so the matrix itself keeps the place of the walk; a second walk
// begun on the same matrix would disturb the first. Without points the loop does not run and the
// list is empty. Each point must have both x and y, as they are read unchecked.
std::vector<std::pair<double, double>> Points(CoordMatrix& c) {
    std::vector<std::pair<double, double>> out;
    for (CoordItem* p = c.FirstPoint(); p; p = c.NextPoint()) out.emplace_back(p->x->GetDouble(), p->y->GetDouble());
    return out;
}

TEST_F(FractionBuiltins, CoordinateMatrices) {
    ItemPtr empty = Eval("createcoordmatrix()");
    ASSERT_TRUE(empty && empty->value && empty->value->GetCoordMatrix());
    EXPECT_EQ(empty->value->GetCoordMatrix()->GetPointCount(), 0);

    auto* cells = new XMatrix();
    ASSERT_TRUE(cells->CreateUniform(4, 1));
    for (int32_t i = 0; i < 4; ++i) {
        XVariableItem cell;
        cell = 10 * (i + 1);
        cells->SetCell(cell, i);
    }
    AddGlobal("m", MatrixObjectItem(cells));
    // The width 2 is shared out over the four cells, so x advances by 2 / 4 = 0.5 from the start
    // 0. The last cell lies at 1.5, and the end at 2 gets no point.
    ItemPtr coords = Eval("convertmatrix(m, 0, 2)");
    ASSERT_TRUE(coords && coords->value && coords->value->GetCoordMatrix());
    EXPECT_EQ(Points(*coords->value->GetCoordMatrix()),
              (std::vector<std::pair<double, double>>{{0, 10}, {0.5, 20}, {1, 30}, {1.5, 40}}));
    // Without numbers for start and width, or without a matrix: no points.
    for (const char* f : {"convertmatrix(m, \"a\", 2)", "convertmatrix(5, 0, 2)"}) {
        ItemPtr r = Eval(f);
        // Even with unusable arguments the result is a coordinate matrix, only an empty one, and
        // not the undefined number.
        ASSERT_TRUE(r && r->value && r->value->GetCoordMatrix()) << f;
        EXPECT_EQ(r->value->GetCoordMatrix()->GetPointCount(), 0) << f;
    }

    // Two series of three points give six values in series order.
    auto* two = new CoordMatrix();
    // Each series is declared by its first x, last x and step before the points are added: 0 to 2
    // by 1 is three points, and 10 to 12 by 1 three more.
    two->AddSeries(XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 2), XNumber::MakeInt(0, 1));
    two->AddSeries(XNumber::MakeInt(0, 10), XNumber::MakeInt(0, 12), XNumber::MakeInt(0, 1));
    // Each y is 100 + x, so a value in the flat result tells which point it came from: 111 can
    // only be the one at x = 11.
    for (int32_t x : {0, 1, 2, 10, 11, 12}) two->AddPoint(XNumber::MakeInt(0, x), XNumber::MakeInt(0, 100 + x));
    auto* v = new XVariable();
    v->SetCoordMatrix(two);
    AddGlobal("c", ValueItem(v));
    ItemPtr flat = Eval("convertcoordmatrix(c)");
    ASSERT_TRUE(flat && flat->value && flat->value->GetMatrix());
    const XMatrix* fm = flat->value->GetMatrix();
    // The result has a single dimension of 6: only the y values remain, without their x and
    // without a border between the series.
    ASSERT_EQ(fm->Dims(), std::vector<int32_t>{6});
    const int expected[] = {100, 101, 102, 110, 111, 112};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(fm->CellNumber(i).GetDouble(), expected[i]) << i;
    // Not a coordinate matrix: an empty matrix.
    ItemPtr none = Eval("convertcoordmatrix(m)");
    ASSERT_TRUE(none && none->value && none->value->GetMatrix());
    // The m of the earlier steps is an ordinary matrix of four cells; its cells are not passed
    // through, and the result has no dimensions at all.
    EXPECT_EQ(none->value->GetMatrix()->GetDimCount(), 0);
}

}  // namespace
