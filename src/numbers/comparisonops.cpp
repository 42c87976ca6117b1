// Comparison operators of extreme numbers, numeric values and variables.
// Method: extreme numbers by ExtNumberOperation::Compare (0 less, 1 equal,
// 2 greater); numeric values by XNumber::CompareNumber, CompareInt and
// CompareDouble with the comparison codes;
// strings byte by byte over their whole texts (zero bytes included); two date-times by their instants, a
// date-time and a number by the seconds of the date-time.
#include "numbers/comparisonops.h"

#include <cstring>
#include <memory>

#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

constexpr double kCodeEqual = kCmpEqual;
constexpr double kCodeNotEqual = kCmpNotEqual;
constexpr double kCodeLess = kCmpLess;
constexpr double kCodeGreater = kCmpGreater;
constexpr double kCodeGreaterEqual = kCmpGreaterEqual;
constexpr double kCodeLessEqual = kCmpLessEqual;

int32_t Order(const ExtremNumber& a, const ExtremNumber& b) { return ExtNumberOperation::Compare(&a, &b); }

int32_t Order(const ExtremNumber& a, int32_t b) {
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromInt(b));
    return ExtNumberOperation::Compare(&a, x.get());
}

bool NumberCompare(const XNumber& a, const XNumber& right, double code) {
    if (NumberStopRequested()) return false;
    return a.CompareNumber(right, code);
}

bool NumberCompare(const XNumber& a, int32_t right, double code) {
    if (NumberStopRequested()) return false;
    return a.CompareInt(right, code);
}

bool NumberCompare(const XNumber& a, double right, double code) {
    if (NumberStopRequested()) return false;
    return a.CompareDouble(right, code);
}

bool IsString(const XVariable& v) { return v.kind == XVariable::KindString; }
bool IsDateTime(const XVariable& v) { return v.kind == XVariable::KindDateTime; }

// A number variable of a date-time's seconds (for a date-time met by a number).
std::unique_ptr<XVariable> SecondsOf(const XVariable& v) {
    auto n = std::make_unique<XVariable>();
    n->number = v.DateTimeNumber("compare");
    return n;
}

// Byte by byte as unsigned bytes (as strcmp orders), over every byte of
// both texts: a zero byte is one byte among the others, and a text that
// is the start of another comes first.
int TextOrder(const XVariable& a, const XVariable& b) {
    const int c = a.TextView().compare(b.TextView());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

enum class Rel { Eq, Ne, Lt, Le, Gt, Ge };

bool NumberRel(const XNumber& a, const XNumber& b, Rel r) {
    switch (r) {
    case Rel::Eq: return a == b;
    case Rel::Ne: return a != b;
    case Rel::Lt: return a < b;
    case Rel::Le: return a <= b;
    case Rel::Gt: return a > b;
    default: return a >= b;
    }
}

bool TextRel(int order, Rel r) {
    switch (r) {
    case Rel::Eq: return order == 0;
    case Rel::Ne: return order != 0;
    case Rel::Lt: return order < 0;
    case Rel::Le: return order <= 0;
    case Rel::Gt: return order > 0;
    default: return order >= 0;
    }
}

// Left variable against a number (the right operand's number object).
bool VariableAgainstNumber(XVariable& a, const XNumber& b, Rel r) {
    if (NumberStopRequested()) return false;
    if (IsDateTime(a)) return VariableAgainstNumber(*SecondsOf(a), b, r);
    if (a.kind != XVariable::KindNumber) return r == Rel::Ne;
    if (!a.number) {
        if (r == Rel::Lt) {
            a.number = new XNumber();
            *a.number = int32_t(0);
            return *a.number < b;
        }
        a.undefined = 1;
        return false;
    }
    return NumberRel(*a.number, b, r);
}

bool VariableRel(XVariable& a, const XVariable& b, Rel r) {
    if (NumberStopRequested()) return false;
    if (IsString(a) && IsString(b)) return TextRel(TextOrder(a, b), r);
    if (IsDateTime(a) && IsDateTime(b)) {
        // The instants, to the microsecond.
        const int order = a.dateTime != b.dateTime       ? (a.dateTime < b.dateTime ? -1 : 1)
                          : a.dateMicros != b.dateMicros ? (a.dateMicros < b.dateMicros ? -1 : 1)
                                                         : 0;
        return TextRel(order, r);
    }
    if (IsDateTime(b)) return VariableRel(a, *SecondsOf(b), r);
    if (b.kind != XVariable::KindNumber) return r == Rel::Ne;
    if (!b.number) {
        // A number without a number object: nothing to compare with; `>`
        // marks the left variable as having met an undefined number.
        if (r == Rel::Gt) a.undefined = 1;
        return false;
    }
    return VariableAgainstNumber(a, *b.number, r);
}

}  // namespace

bool operator==(const ExtremNumber& a, const ExtremNumber& b) { return Order(a, b) == 1; }
bool operator!=(const ExtremNumber& a, const ExtremNumber& b) { return Order(a, b) != 1; }
bool operator<(const ExtremNumber& a, const ExtremNumber& b) { return Order(a, b) == 0; }
bool operator<=(const ExtremNumber& a, const ExtremNumber& b) { return Order(a, b) < 2; }
bool operator>(const ExtremNumber& a, const ExtremNumber& b) { return Order(a, b) == 2; }
bool operator>=(const ExtremNumber& a, const ExtremNumber& b) { return Order(a, b) != 0; }
bool operator==(const ExtremNumber& a, int32_t b) { return Order(a, b) == 1; }
bool operator!=(const ExtremNumber& a, int32_t b) { return Order(a, b) != 1; }
bool operator<(const ExtremNumber& a, int32_t b) { return Order(a, b) == 0; }
bool operator>(const ExtremNumber& a, int32_t b) { return Order(a, b) == 2; }

bool operator==(const XNumber& a, const XNumber& b) { return NumberCompare(a, b, kCodeEqual); }
bool operator!=(const XNumber& a, const XNumber& b) { return NumberCompare(a, b, kCodeNotEqual); }
bool operator<(const XNumber& a, const XNumber& b) { return NumberCompare(a, b, kCodeLess); }
bool operator<=(const XNumber& a, const XNumber& b) { return NumberCompare(a, b, kCodeLessEqual); }
bool operator>(const XNumber& a, const XNumber& b) { return NumberCompare(a, b, kCodeGreater); }
bool operator>=(const XNumber& a, const XNumber& b) { return NumberCompare(a, b, kCodeGreaterEqual); }
bool operator==(const XNumber& a, int32_t b) { return NumberCompare(a, b, kCodeEqual); }
bool operator!=(const XNumber& a, int32_t b) { return NumberCompare(a, b, kCodeNotEqual); }
bool operator<(const XNumber& a, int32_t b) { return NumberCompare(a, b, kCodeLess); }
bool operator>(const XNumber& a, int32_t b) { return NumberCompare(a, b, kCodeGreater); }
bool operator<(const XNumber& a, double b) { return NumberCompare(a, b, kCodeLess); }
bool operator>(const XNumber& a, double b) { return NumberCompare(a, b, kCodeGreater); }
bool operator<=(const XNumber& a, double b) { return !NumberStopRequested() && a.CompareDouble(b, kCodeLessEqual); }
bool operator>=(const XNumber& a, double b) { return !NumberStopRequested() && a.CompareDouble(b, kCodeGreaterEqual); }

bool operator==(XVariable& a, const XVariable& b) { return VariableRel(a, b, Rel::Eq); }
bool operator!=(XVariable& a, const XVariable& b) { return VariableRel(a, b, Rel::Ne); }
bool operator<(XVariable& a, const XVariable& b) { return VariableRel(a, b, Rel::Lt); }
bool operator<=(XVariable& a, const XVariable& b) { return VariableRel(a, b, Rel::Le); }
bool operator>(XVariable& a, const XVariable& b) { return VariableRel(a, b, Rel::Gt); }
bool operator>=(XVariable& a, const XVariable& b) { return VariableRel(a, b, Rel::Ge); }
bool operator==(XVariable& a, const XNumber& b) { return VariableAgainstNumber(a, b, Rel::Eq); }
bool operator!=(XVariable& a, const XNumber& b) { return VariableAgainstNumber(a, b, Rel::Ne); }
bool operator<(XVariable& a, const XNumber& b) { return VariableAgainstNumber(a, b, Rel::Lt); }
bool operator<=(XVariable& a, const XNumber& b) { return VariableAgainstNumber(a, b, Rel::Le); }
bool operator>(XVariable& a, const XNumber& b) { return VariableAgainstNumber(a, b, Rel::Gt); }

bool operator!=(XVariable& a, int32_t b) {
    if (IsDateTime(a)) return *SecondsOf(a) != b;
    if (NumberStopRequested() || a.kind != XVariable::KindNumber) return false;
    if (!a.number) {
        a.undefined = 1;
        return false;
    }
    return *a.number != b;
}
