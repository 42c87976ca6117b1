// Date-time values (kind 4): what a copy carries, the text shown, the byte
// form, the seconds arithmetic counts, and the operators. Seconds since 1970
// come from Python's datetime (UTC); sums are Python's float sums of the
// same doubles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "digits/extremnumber.h"
#include "extremefixture.h"
#include "numbers/byteform.h"
#include "numbers/comparisonops.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

using VarPtr = std::unique_ptr<XVariable>;
using NumPtr = std::unique_ptr<XNumber>;
using Bytes = std::vector<uint8_t>;

// datetime(2024, 2, 29, 23, 59, 58, 123456, tzinfo=timezone.utc).timestamp()
constexpr int64_t kLeapSeconds = 1709251198;
constexpr int32_t kLeapMicros = 123456;

XVariable DateTime(int64_t seconds, int32_t micros) {
    XVariable v;
    v.SetDateTime(seconds, micros);
    return v;
}

XVariable Int(int32_t value) {
    XVariable v;
    v = value;
    return v;
}

XVariable Text(const char* text) {
    XVariable v;
    v.SetString(text);
    return v;
}

class DateTimeValueTest : public ExtremeNumbersTest {};

// A copy is the same instant; micros outside a second are carried into the
// seconds; the text is the date to the microsecond (DateTimeValueText).
TEST_F(DateTimeValueTest, CopiesCarryTheInstantAndShowTheDate) {
    XVariable at = DateTime(kLeapSeconds, kLeapMicros);
    EXPECT_EQ(at.kind, XVariable::KindDateTime);
    EXPECT_EQ(at.GetText(), "29.02.2024 23:59:58.123456");
    XVariable copy(at);
    XVariable assigned = Int(5);
    assigned = at;
    XVariableItem item;
    item.SetValue(new XVariable(at));
    XVariableItem itemCopy(item);
    for (const XVariable* v : {&copy, &assigned, itemCopy.value}) {
        EXPECT_EQ(v->kind, XVariable::KindDateTime);
        EXPECT_EQ(v->dateTime, kLeapSeconds);
        EXPECT_EQ(v->dateMicros, kLeapMicros);
    }
    // -1.5 s: -2 s and 500000 microseconds.
    const XVariable half = DateTime(-1, -500000);
    EXPECT_EQ(half.dateTime, -2);
    EXPECT_EQ(half.dateMicros, 500000);
    EXPECT_EQ(half.GetText(), "31.12.1969 23:59:58.500000");
    EXPECT_EQ(DateTime(0, 2500000).GetText(), "01.01.1970 00:00:02.500000");
}

// Tag 7, the signed seconds in 8 bytes and the microseconds in 4, little
// endian (bytes as Python's struct.pack('<qI', -2, 500000) gives them); also
// inside a matrix. Microseconds past a second and short forms are refused.
TEST_F(DateTimeValueTest, ByteFormIsTagSevenWithSecondsAndMicroseconds) {
    XVariable half = DateTime(-2, 500000);
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> form(half.WriteBytes(&length));
    const Bytes expected = {7, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0xA1, 0x07, 0x00};
    ASSERT_TRUE(form);
    EXPECT_EQ(Bytes(form.get(), form.get() + length), expected);
    EXPECT_EQ(half.GetByteSize(), 13);

    XVariable back;
    int32_t consumed = 0;
    ASSERT_TRUE(back.ReadBytes(expected.data(), expected.size(), &consumed));
    EXPECT_EQ(consumed, 13);
    EXPECT_EQ(back.kind, XVariable::KindDateTime);
    EXPECT_EQ(back.dateTime, -2);
    EXPECT_EQ(back.dateMicros, 500000);

    Bytes tooFine = expected;
    tooFine[9] = 0x40, tooFine[10] = 0x42, tooFine[11] = 0x0F;  // 1000000
    XVariable untouched = Int(3);
    EXPECT_FALSE(untouched.ReadBytes(tooFine.data(), tooFine.size(), &consumed));
    EXPECT_FALSE(untouched.ReadBytes(expected.data(), expected.size() - 1, &consumed));
    EXPECT_EQ(untouched.kind, XVariable::KindNumber);

    XMatrix m;
    int32_t dims[1] = {2};
    ASSERT_TRUE(m.Create(dims, 1));
    XVariableItem cell;
    cell.SetValue(new XVariable(DateTime(kLeapSeconds, kLeapMicros)));
    m.SetCell(cell, 1);
    std::unique_ptr<uint8_t[]> matrixForm(m.WriteBytes(&length));
    XMatrix read;
    ASSERT_TRUE(read.ReadBytes(matrixForm.get(), static_cast<size_t>(length), &consumed));
    std::unique_ptr<XVariableItem> readCell(read.GetCellCopy(1));
    ASSERT_TRUE(readCell && readCell->value);
    EXPECT_EQ(readCell->value->GetText(), "29.02.2024 23:59:58.123456");
}

// The seconds a date-time counts as: whole seconds a 64-bit integer; a
// fraction a double where it holds the microsecond, else every digit as an
// extreme number; with extreme numbers off the double, and a warning.
TEST_F(DateTimeValueTest, SecondsAreExactWhereTheNumberCanBe) {
    NumPtr whole(DateTime(253402300799, 0).DateTimeNumber());
    EXPECT_EQ(whole->type, XNumber::TypeInt);
    EXPECT_EQ(whole->subtype, XNumber::SubInt64);
    EXPECT_EQ(whole->int64Value, 253402300799);

    NumPtr leap(DateTime(kLeapSeconds, kLeapMicros).DateTimeNumber());
    EXPECT_EQ(leap->type, XNumber::TypeDouble);
    EXPECT_EQ(leap->doubleValue, 1709251198.123456);

    // 9999-12-31 23:59:59.999999: 18 digits, more than a double keeps.
    XVariable last = DateTime(253402300799, 999999);
    NumPtr exact(last.DateTimeNumber("tonumber"));
    ASSERT_EQ(exact->type, XNumber::TypeExtNumber);
    std::unique_ptr<ExtremNumber> want(ExtNumberOperation::FromText("253402300799.999999", kDigitTypeDefault));
    ASSERT_TRUE(want && exact->extNumber);
    EXPECT_EQ(ExtNumberOperation::Compare(exact->extNumber, want.get()), 1);
    EXPECT_EQ(sink.Count(), 0u);

    GetNumberOptions().EnableExtNumber = false;
    NumPtr rounded(last.DateTimeNumber("tonumber"));
    EXPECT_EQ(rounded->type, XNumber::TypeDouble);
    EXPECT_EQ(rounded->doubleValue, 253402300800.0);  // float('253402300799.999999')
    const auto issues = sink.Issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].operation, "tonumber");
    EXPECT_EQ(issues[0].text, IssueText::TimeDigitsRounded);
    EXPECT_EQ(issues[0].values, std::vector<std::string>{"253402300799.999999"});

    XNumber viaToNumber;
    XVariable(DateTime(-1, 500000)).ToNumber(&viaToNumber);
    EXPECT_EQ(viaToNumber.doubleValue, -0.5);
}

// Arithmetic counts a date-time as its seconds (the results are numbers);
// joined to a text it is its date; two date-times compare as instants, a
// date-time and a number as seconds; the truth of the first instant of 1970
// is false.
TEST_F(DateTimeValueTest, OperatorsCountSecondsAndCompareInstants) {
    XVariable at = DateTime(kLeapSeconds, kLeapMicros);
    XVariable before = DateTime(-1, 500000);  // 1969-12-31 23:59:59.5
    XVariable day = Int(86400);
    VarPtr later(at + day);
    ASSERT_EQ(later->kind, XVariable::KindNumber);
    EXPECT_EQ(later->number->doubleValue, 1709337598.123456);
    VarPtr apart(at - before);
    EXPECT_EQ(apart->number->doubleValue, 1709251198.623456);
    VarPtr days(at / day);
    EXPECT_EQ(days->number->doubleValue, 1709251198.123456 / 86400);
    XVariable whole = DateTime(86400, 0);
    VarPtr sum(whole + whole);
    EXPECT_EQ(sum->number->type, XNumber::TypeInt);
    EXPECT_EQ(sum->number->int64Value, 172800);

    XVariable prefix = Text("at ");
    VarPtr joined(prefix + at);
    EXPECT_EQ(joined->GetText(), "at 29.02.2024 23:59:58.123456");
    VarPtr after(at + ".");
    EXPECT_EQ(after->GetText(), "29.02.2024 23:59:58.123456.");

    XVariable copy = at;
    XVariable nextMicro = DateTime(kLeapSeconds, kLeapMicros + 1);
    EXPECT_TRUE(at == copy);
    EXPECT_FALSE(at != copy);
    EXPECT_TRUE(at < nextMicro);
    EXPECT_TRUE(before < at);
    EXPECT_TRUE(at >= before);
    EXPECT_FALSE(at > nextMicro);
    XNumber leapSeconds;
    leapSeconds.SetDouble(1709251198.123456);
    XVariable seconds;
    seconds.SetNumber(leapSeconds);
    EXPECT_TRUE(at == seconds);
    EXPECT_TRUE(seconds == at);
    EXPECT_TRUE(at > Int(0));
    EXPECT_TRUE(at != Text("29.02.2024 23:59:58.123456"));  // a date is no text

    XVariable epoch = DateTime(0, 0);
    EXPECT_TRUE(!epoch);
    EXPECT_FALSE(!before);
    EXPECT_TRUE(at && before);

    // Compound operators leave a number of seconds behind, or a text.
    XVariable counted = DateTime(60, 0);
    XVariable one = Int(1);
    counted += one;
    ASSERT_EQ(counted.kind, XVariable::KindNumber);
    EXPECT_EQ(counted.number->int64Value, 61);
    ++counted;
    EXPECT_EQ(counted.number->int64Value, 62);
    XVariable line = Text("when: ");
    line += at;
    EXPECT_EQ(line.GetText(), "when: 29.02.2024 23:59:58.123456");
}

}  // namespace
