// The value base's length code and the extreme-number record.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "digits/extremnumber.h"

namespace {

// Returns one byte more than the reported length, so a test can also look at the zero that follows
// the counted bytes. The array form of unique_ptr matches a buffer made with new[].
std::vector<uint8_t> Code(int32_t v, int32_t* len) {
    std::unique_ptr<uint8_t[]> b(ExtraObjectClone::IntToBytes(v, len));
    return std::vector<uint8_t>(b.get(), b.get() + *len + 1);
}

// Expects a number with no integer digits yet, since the old pointer is overwritten, not freed.
// The sign is left alone: a new number has sign 0, so callers set it themselves.
void SetInt(ExtremNumber& x, std::vector<NumberDigit> d) {
    x.intDigits = ExtremNumber::AllocDigits(d.size());
    std::copy(d.begin(), d.end(), x.intDigits);
    x.intCount = static_cast<uint32_t>(d.size());
}

}  // namespace

TEST(LengthCode, EncodesAndDecodes) {
    struct Row {
        int32_t value;
        // The first byte counts what follows it, the value bytes plus one zero, and the value goes
        // low byte first. For 300 that is 3, then 0x2C and 0x01 (44 + 1 * 256), then 0, so len is
        // 4.
        std::vector<uint8_t> bytes;  // the counted bytes
    };
    const Row rows[] = {
        {0, {0x02, 0x00, 0x00}},
        {5, {0x02, 0x05, 0x00}},
        {255, {0x02, 0xFF, 0x00}},
        {256, {0x03, 0x00, 0x01, 0x00}},
        {300, {0x03, 0x2C, 0x01, 0x00}},
        {0x7FFFFFFF, {0x05, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}},
    };
    for (const Row& r : rows) {
        int32_t len = 0;
        std::vector<uint8_t> all = Code(r.value, &len);
        ASSERT_EQ(len, static_cast<int32_t>(r.bytes.size())) << r.value;
        EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + len), r.bytes) << r.value;
        EXPECT_EQ(all[len], 0) << "uncounted closing zero";
        EXPECT_EQ(ExtraObjectClone::BytesToInt(all.data() + 1, all[0]), r.value);
        // The limit is exactly the bytes left after the count byte, so a code that fills its input
        // to the end must still be read.
        EXPECT_EQ(ExtraObjectClone::BytesToInt(all.data() + 1, all[0], static_cast<size_t>(len - 1)), r.value);
    }
}

TEST(LengthCode, ReaderNeverRunsPastItsInput) {
    const uint8_t bytes[] = {0x2C, 0x01, 0x07};
    // A code claiming more bytes than there are is refused.
    EXPECT_EQ(ExtraObjectClone::BytesToInt(bytes, 5, sizeof(bytes)), -1);
    // len 0 reads up to a zero byte; without one inside the input it fails.
    EXPECT_EQ(ExtraObjectClone::BytesToInt(bytes, 0, sizeof(bytes)), -1);
    const uint8_t withZero[] = {0x2C, 0x01, 0x00};
    EXPECT_EQ(ExtraObjectClone::BytesToInt(withZero, 0, sizeof(withZero)), 300);
    // Values beyond a 32-bit int are refused instead of wrapping.
    const uint8_t tooBig[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    // The first four bytes alone make 4294967295, already above the largest int, 2147483647.
    EXPECT_EQ(ExtraObjectClone::BytesToInt(tooBig, 5, sizeof(tooBig)), -1);
    EXPECT_EQ(ExtraObjectClone::BytesToInt(nullptr, 1), -1);
}

TEST(ExtremNumberRecord, NewNumberIsZero) {
    ExtremNumber x;
    EXPECT_EQ(x.sign, 0);
    EXPECT_EQ(x.intDigits, nullptr);
    EXPECT_EQ(x.fracDigits, nullptr);
    // The mode selects where GetExponent looks: 1 gives 0, 2 reads intExponent and 3 reads the
    // value of exponentNumber.
    EXPECT_EQ(x.exponentMode, 1);
    EXPECT_EQ(x.digitType, 0);
    EXPECT_TRUE(x.IsValid());
    EXPECT_EQ(x.GetMemorySize(), static_cast<int32_t>(sizeof(ExtremNumber)));
    EXPECT_EQ(PowInt(3.0, 2), 9.0);
    EXPECT_DOUBLE_EQ(LogUInt64(1), 0.0);
}

TEST(ExtremNumberRecord, NegatedIsANewNumberWithTheSignFlipped) {
    for (int32_t sign : {-1, 0, 1}) {
        ExtremNumber src;
        if (sign != 0) SetInt(src, {4, 2});
        src.sign = sign;
        std::unique_ptr<ExtremNumber> neg(src.Negated());
        EXPECT_EQ(neg->sign, -sign);
        EXPECT_EQ(src.sign, sign);
        EXPECT_EQ(neg->intCount, src.intCount);
        // Zero was given no digits, so the check for separate arrays makes sense only for the
        // signed cases.
        if (sign != 0) {
            EXPECT_NE(neg->intDigits, src.intDigits);
            EXPECT_EQ(neg->intDigits[0], 4u);
        }
    }
}

TEST(ExtremNumberRecord, AssignIsDeep) {
    ExtremNumber src;
    SetInt(src, {1, 2});
    src.sign = -1;
    src.digitType = 3;
    src.exponentMode = 3;
    src.exponentNumber = new ExtremNumber();
    SetInt(*src.exponentNumber, {7});
    src.exponentNumber->sign = 1;
    src.fractionTexts = new FractionTexts();
    src.fractionTexts->SetTexts("1", "3");
    src.textsOwned = 1;

    ExtremNumber dst;
    // The source has no fraction, so these digits show whether Assign clears what the destination
    // held before.
    dst.fracDigits = ExtremNumber::AllocDigits(2);
    dst.fracCount = 2;
    dst.Assign(src);
    EXPECT_EQ(dst.fracCount, 0u);
    EXPECT_EQ(dst.fracDigits, nullptr);
    ASSERT_EQ(dst.intCount, 2u);
    EXPECT_NE(dst.intDigits, src.intDigits);
    EXPECT_EQ(dst.intDigits[1], 2u);
    EXPECT_EQ(dst.sign, -1);
    EXPECT_EQ(dst.digitType, 3);
    ASSERT_NE(dst.exponentNumber, nullptr);
    EXPECT_NE(dst.exponentNumber, src.exponentNumber);
    EXPECT_EQ(dst.GetExponent(), 7);
    ASSERT_NE(dst.fractionTexts, nullptr);
    EXPECT_NE(dst.fractionTexts, src.fractionTexts);
    EXPECT_STREQ(dst.fractionTexts->denominator, "3");
    EXPECT_EQ(dst.textsOwned, 1);

    // Mode 1 source over a mode 3 destination: the destination is mode 1.
    ExtremNumber plain;
    SetInt(plain, {4});
    plain.sign = 1;
    // After the first Assign the destination holds an exponent number and texts, which this plain
    // source lacks.
    dst.Assign(plain);
    EXPECT_EQ(dst.exponentMode, 1);
    EXPECT_EQ(dst.GetExponent(), 0);
    // Texts of another value are not kept.
    EXPECT_EQ(dst.fractionTexts, nullptr);

    // Copies carry the history record; its operands are shared.
    src.history = new ExtremNumberHistory();
    src.history->codes = {2, 0};
    // These are addresses of local objects, so the history must not delete its operands.
    src.history->operands = {&plain, &dst};
    ExtremNumber copy(src);
    ASSERT_NE(copy.history, nullptr);
    EXPECT_EQ(copy.history->codes, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(copy.history->operands[0], &plain);
    // The moved-from number is read on purpose: its digit pointer must be null, so that the array
    // has one holder.
    ExtremNumber moved(std::move(copy));
    EXPECT_EQ(copy.intDigits, nullptr);
    EXPECT_EQ(moved.intCount, 2u);
}

TEST(ExtremNumberRecord, SetDigitsCopyFromAndMemorySize) {
    const NumberDigit i[] = {1, 2, 3}, f[] = {4, 5};
    ExtremNumber x;
    x.SetDigits(i, 3, f, 2, 1, 3);
    EXPECT_EQ(x.intCount, 3u);
    EXPECT_NE(x.intDigits, i);
    EXPECT_EQ(x.fracDigits[1], 5u);
    EXPECT_EQ(x.digitType, 3);
    // Type 3 digits are counted as 2 bytes each, so 3 + 2 digits add 10 to the size of the record.
    EXPECT_EQ(x.GetMemorySize(), static_cast<int32_t>(sizeof(ExtremNumber)) + 10);
    x.exponentMode = 2;
    x.intExponent = -4;
    ExtremNumber y;
    EXPECT_TRUE(y.CopyFrom(x));
    EXPECT_EQ(y.GetExponent(), -4);
    EXPECT_EQ(y.fracCount, 2u);
    ExtremNumber neg;
    neg.exponentMode = 3;
    neg.exponentNumber = new ExtremNumber();
    neg.exponentNumber->SetDigits(i, 2, nullptr, 0, -1, 0);
    // Only the first two digits are passed, and type 0 reads them in base 10: 1 * 10 + 2, with the
    // sign -1.
    EXPECT_EQ(neg.GetExponent(), -12);
    // 2^32 + 2 does not fit: the nearest int.
    neg.exponentNumber->SetDigits(i, 2, nullptr, 0, 1, 4);
    EXPECT_EQ(neg.GetExponent(), 2147483647);
}

TEST(ExtremNumberRecord, WritesItsByteForm) {
    // sign +1, digit type 3, L(2), digits 1 and 2 as 2-byte values, no
    // fraction, then the rest of the form.
    ExtremNumber x;
    SetInt(x, {1, 2});
    x.sign = 1;
    x.digitType = 3;
    int32_t len = 0;
    std::unique_ptr<uint8_t[]> b(x.WriteBytes(&len));
    ASSERT_NE(b, nullptr);
    ASSERT_GE(len, 10);
    // The parts take 1 + 1 + 3 + 4 + 1 bytes, multi-byte values low byte first. The missing
    // fraction starts with 0, unlike the length code of 0, which starts with 2.
    const uint8_t head[] = {0x01, 0x03, 0x02, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], head[i]) << i;
}
