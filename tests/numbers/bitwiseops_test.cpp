// & and | of numeric values of every kind (machine integers of each
// subtype, doubles, integer and extended fractions, extreme numbers), in both
// orders, with extreme numbers on and off, against a table of Python's
// integers (gen_bitwise_table.py); both operands are read back after each
// operation. Then the forms with an int, a double or an integer fraction,
// and script values and value items, whose left operand stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "extremefixture.h"
#include "integertext.h"
#include "digits/exactvalue.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "test_support.h"

namespace {

using tvtest::ParseI128;

class BitwiseOperators : public ExtremeNumbersTest {};

// An operand as the table writes it ("I st v", "D hex", "F p q", "G text",
// "X text").
XNumber ReadOperand(std::istream& in) {
    std::string kind;
    in >> kind;
    XNumber n;
    if (kind == "I") {
        int st = 0;
        std::string v;
        in >> st >> v;
        n = XNumber::MakeInt(st, int64_t(uint64_t(ParseI128(v))));
    } else if (kind == "D") {
        std::string hex;
        in >> hex;
        n = XNumber::MakeDouble(std::strtod(hex.c_str(), nullptr));
    } else if (kind == "F") {
        long long p = 0, q = 1;
        in >> p >> q;
        n.type = XNumber::TypeIntFraction;
        n.intFraction = new IntFraction(IntFractionFromRational(p, q));
    } else {
        std::string text;
        in >> text;
        std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text.c_str(), 0));
        n = *x;
        if (kind == "G") {
            auto* f = new ExtFraction();
            n.ToExtFraction(f);
            n.Reset();
            n.type = XNumber::TypeExtFraction;
            n.extFraction = f;
        }
    }
    return n;
}

// A result against "I st v", "D 0 hex", "X 0 digits" or "N 0 0" (no value
// and one warning).
::testing::AssertionResult Matches(const XNumber& r, const std::string& expected, size_t issues) {
    std::istringstream in(expected);
    std::string type, value;
    int st = 0;
    in >> type >> st >> value;
    if (issues != (type == "N" ? 1u : 0u)) return ::testing::AssertionFailure() << issues << " issues";
    if (type == "N") {
        if (!r.HasNoValue()) return ::testing::AssertionFailure() << "a value: " << r.GetText(true);
    } else if (type == "I") {
        if (r.type != XNumber::TypeInt || r.subtype != st || r.IntegerValue() != ParseI128(value))
            return ::testing::AssertionFailure() << "type " << r.type << "/" << r.subtype << " " << r.GetText(true);
    } else if (type == "D") {
        if (r.type != XNumber::TypeDouble || r.doubleValue != std::strtod(value.c_str(), nullptr))
            return ::testing::AssertionFailure() << "type " << r.type << " " << r.GetText(true);
    } else if (r.type != XNumber::TypeExtNumber || !r.extNumber || r.GetText(true, false, 0) != value) {
        return ::testing::AssertionFailure() << "type " << r.type << " " << r.GetText(true, false, 0);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(BitwiseOperators, GeneratedTableOfEveryKindPairInBothSettings) {
    const std::string table = tvtest::GeneratedTable("tests/numbers/gen_bitwise_table.py");
    ASSERT_FALSE(table.empty());
    std::istringstream in(table);
    std::string line;
    size_t rows = 0;
    size_t failures = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string bar;
        const XNumber a = ReadOperand(row);
        row >> bar;
        const XNumber b = ReadOperand(row);
        std::string cells[4];
        for (std::string& c : cells) {
            row >> bar;
            std::string t, st, v;
            row >> t >> st >> v;
            c = t + " " + st + " " + v;
        }
        ASSERT_FALSE(row.fail()) << line;
        ++rows;
        const std::string aText = a.GetText(true), bText = b.GetText(true);
        for (int column = 0; column < 4; ++column) {
            GetNumberOptions().EnableExtNumber = column < 2;
            XNumber left = a, right = b;
            const size_t before = sink.Count();
            std::unique_ptr<XNumber> made(column % 2 == 0 ? left & right : left | right);
            auto m = Matches(*made, cells[column], sink.Count() - before);
            const bool unchanged = left.type == a.type && right.type == b.type && left.subtype == a.subtype &&
                                   right.subtype == b.subtype && left.GetText(true) == aText &&
                                   right.GetText(true) == bText;
            if ((!m || !unchanged) && ++failures <= 30) {
                std::string said;
                const auto issues = sink.Issues();
                for (size_t i = before; i < issues.size(); ++i)
                    said += " [" + issues[i].operation + " " + std::to_string(int(issues[i].text)) + "]";
                ADD_FAILURE() << line << "\n  column " << column << ": " << m.message() << said
                              << (unchanged ? "" : " (an operand changed)");
            }
        }
    }
    EXPECT_GT(rows, 1000u);
    EXPECT_EQ(failures, 0u);
}

// The forms with a plain int, a double and an integer fraction give what the
// numbers of those values give; the examples of the help among them (6 & 3 is
// 2, 6 | 3 is 7, 6.9 & 3 the double 2).
TEST_F(BitwiseOperators, FormsWithAnIntADoubleAndAFraction) {
    const XNumber six = XNumber::MakeInt(XNumber::SubInt, 6);
    const XNumber sixNine = XNumber::MakeDouble(6.9);
    IntFraction sevenHalves = IntFractionFromRational(7, 2);
    std::unique_ptr<XNumber> r(six & 3);
    EXPECT_EQ(r->IntegerValue(), 2);
    r.reset(six | 3);
    EXPECT_EQ(r->IntegerValue(), 7);
    r.reset(sixNine & 3);
    EXPECT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_EQ(r->doubleValue, 2.0);
    r.reset(six & 3.9);
    EXPECT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_EQ(r->doubleValue, 2.0);
    r.reset(six | sevenHalves);  // 6 | 3
    EXPECT_EQ(r->type, XNumber::TypeInt);
    EXPECT_EQ(r->IntegerValue(), 7);
    EXPECT_EQ(six.IntegerValue(), 6);
    EXPECT_EQ(sixNine.doubleValue, 6.9);
}

// Script values: a new variable of the number & and | give, the left one
// unchanged; a text or no value on either side gives no value. Value items:
// the same through the formula evaluator's entry, a left item without a
// value left without one.
TEST_F(BitwiseOperators, ScriptValuesAndItemsLeaveTheirOperands) {
    XVariable six, three, text;
    six = int32_t(6);
    three = int32_t(3);
    text.SetString("t");
    std::unique_ptr<XVariable> v(six & three);
    EXPECT_EQ(v->number->IntegerValue(), 2);
    v.reset(six | three);
    EXPECT_EQ(v->number->IntegerValue(), 7);
    EXPECT_EQ(six.number->IntegerValue(), 6);
    EXPECT_EQ(three.number->IntegerValue(), 3);
    v.reset(six | text);
    EXPECT_TRUE(v->HoldsNoNumber());
    XVariable none;
    v.reset(none & three);
    EXPECT_TRUE(v->HoldsNoNumber());

    XVariableItem i6, i3, empty;
    i6 = int32_t(6);
    i3 = int32_t(3);
    std::unique_ptr<XVariableItem> item(i6 & i3);
    EXPECT_EQ(item->value->number->IntegerValue(), 2);
    item.reset(i6 | i3);
    EXPECT_EQ(item->value->number->IntegerValue(), 7);
    EXPECT_EQ(i6.value->number->IntegerValue(), 6);
    item.reset(empty | i3);
    EXPECT_TRUE(item->HoldsNoNumber());
    EXPECT_EQ(empty.value, nullptr);
}

// An extreme number whose whole part has more digits than a number may hold
// (10^1000000, kept with an exponent) gives no value and says why; one far
// below 1 has the whole part 0.
TEST_F(BitwiseOperators, WholePartsPastTheSizeLimit) {
    namespace exact = tv::digits::exact;
    XNumber huge, tiny;
    huge = *std::unique_ptr<ExtremNumber>(exact::FromExact({1}, 2 * exact::kMaxPowerDigits, 1, 0));
    tiny = *std::unique_ptr<ExtremNumber>(exact::FromExact({1}, -2 * exact::kMaxPowerDigits, 1, 0));
    const XNumber one = XNumber::MakeInt(XNumber::SubInt, 1);
    std::unique_ptr<XNumber> r(huge & one);
    EXPECT_TRUE(r->HasNoValue());
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Issues()[0].text, IssueText::SizeLimit);
    r.reset(one | tiny);
    ASSERT_EQ(r->type, XNumber::TypeExtNumber);
    EXPECT_EQ(r->GetText(true, false, 0), "1");
    EXPECT_EQ(sink.Count(), 1u);
}
