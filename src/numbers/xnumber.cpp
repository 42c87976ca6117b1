// XNumber: record, machine-number slots, assignment, conversions, in-place
// operations, type change, comparison and byte form. The parts that touch
// fractions and extreme numbers are in xnumberobjects.cpp; two-operand
// arithmetic and the overflow rules' entry are in xnumberarith.cpp.
#include "numbers/xnumber.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "numbers/byteform.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/overflowrules.h"
#include "numbers/xnumberimpl.h"

using tv::xnum::ApplyCompareCode;
using tv::xnum::Order;

namespace tv::xnum {

int32_t DoubleToInt32Checked(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0) return INT32_MAX;
    if (x <= -2147483649.0) return INT32_MIN;
    return int32_t(x);  // truncates toward zero, in range
}

bool DoubleToInt64Exact(double x, int64_t* out) {
    if (!std::isfinite(x)) return false;
    const double t = std::trunc(x);
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return false;
    *out = int64_t(t);
    return true;
}

bool DoubleToUInt64Exact(double x, uint64_t* out) {
    if (!std::isfinite(x)) return false;
    const double t = std::trunc(x);
    if (t >= 18446744073709551616.0 || t <= -1.0) return false;
    *out = t <= 0 ? 0 : uint64_t(t);
    return true;
}

Order OrderOfIntegers(__int128 a, __int128 b) { return a < b ? Order::Less : (a > b ? Order::Greater : Order::Equal); }

Order OrderOfDoubles(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return Order::Unordered;
    return a < b ? Order::Less : (a > b ? Order::Greater : Order::Equal);
}

// Exact order of an integer and a double (no rounding of a 64-bit integer).
Order OrderOfIntegerDouble(__int128 a, double b) {
    if (std::isnan(b)) return Order::Unordered;
    if (b == std::numeric_limits<double>::infinity()) return Order::Less;
    if (b == -std::numeric_limits<double>::infinity()) return Order::Greater;
    // Every integer of up to 65 bits lies strictly inside +-2^100.
    if (b >= 0x1p100) return Order::Less;
    if (b <= -0x1p100) return Order::Greater;
    const double t = std::trunc(b);
    const __int128 bi = __int128(t);
    if (a < bi) return Order::Less;
    if (a > bi) return Order::Greater;
    // a equals the integer part of b: the fraction of b decides.
    if (b > t) return Order::Less;
    if (b < t) return Order::Greater;
    return Order::Equal;
}

bool ApplyCompareCode(Order order, double code) {
    if (!std::isfinite(code) || code <= -3 || code >= 5) return false;
    switch (int(code)) {  // truncation toward zero
    case -2: return order != Order::Equal;
    case -1: return order == Order::Less;
    case 0: return order == Order::Equal;
    case 1: return order == Order::Greater;
    case 3: return order == Order::Greater || order == Order::Equal;
    case 4: return order == Order::Less || order == Order::Equal;
    default: return false;
    }
}

Order Mirror(Order o) {
    if (o == Order::Less) return Order::Greater;
    if (o == Order::Greater) return Order::Less;
    return o;
}

}  // namespace tv::xnum

// ---------------------------------------------------------------------------
// Record

XNumber::XNumber(const XNumber& other) : ExtraObjectClone(other) { CopyFrom(other); }

XNumber& XNumber::operator=(const XNumber& other) {
    SetValue(this, other);
    return *this;
}

XNumber& XNumber::operator=(const ExtremNumber& x) {
    SetValue(this, x);
    return *this;
}

XNumber& XNumber::operator=(int32_t v) {
    SetValue(this, v);
    return *this;
}

XNumber& XNumber::operator=(double v) {
    SetValue(this, v);
    return *this;
}

XNumber& XNumber::operator=(const char* text) {
    if (text) SetValue(this, text);
    return *this;
}

XNumber& XNumber::operator=(uint32_t v) {
    if (!NumberStopRequested()) SetMachineInt(SubUInt, v);
    return *this;
}

void XNumber::AssignLong(int32_t v) {
    if (!NumberStopRequested()) SetMachineInt(SubLong, v);
}

void XNumber::AssignULong(uint32_t v) {
    if (!NumberStopRequested()) SetMachineInt(SubULong, v);
}

XNumber::~XNumber() { ReleaseObjects(); }

void XNumber::Reset() {
    ReleaseObjects();
    ZeroPlainFields();
}

XNumber XNumber::MakeInt(int32_t subtypeOfValue, int64_t value) {
    XNumber n;
    n.SetMachineInt(subtypeOfValue, value);
    return n;
}

XNumber XNumber::MakeUInt64(uint64_t value) {
    XNumber n;
    n.SetUInt64(value);
    return n;
}

XNumber XNumber::MakeDouble(double value) {
    XNumber n;
    n.SetDouble(value);
    return n;
}

void XNumber::SetMachineInt(int32_t newSubtype, int64_t value) {
    ReleaseObjects();
    type = TypeInt;
    switch (newSubtype) {
    case SubUInt: uintValue = uint32_t(value); break;
    case SubLong: longValue = int32_t(uint32_t(value)); break;
    case SubULong: ulongValue = uint32_t(value); break;
    case SubInt64: int64Value = value; break;
    case SubUInt64: uint64Value = uint64_t(value); break;
    default:
        newSubtype = SubInt;
        intValue = int32_t(uint32_t(value));
        break;
    }
    subtype = newSubtype;
}

void XNumber::SetUInt64(uint64_t value) {
    ReleaseObjects();
    type = TypeInt;
    subtype = SubUInt64;
    uint64Value = value;
}

void XNumber::SetDouble(double value) {
    ReleaseObjects();
    type = TypeDouble;
    doubleValue = value;
}

__int128 XNumber::IntegerValue() const {
    if (type != TypeInt) return 0;
    switch (subtype) {
    case SubInt: return intValue;
    case SubUInt: return uintValue;
    case SubLong: return longValue;
    case SubULong: return ulongValue;
    case SubInt64: return int64Value;
    case SubUInt64: return uint64Value;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Assignment

namespace {

// One assignment: nothing while the stop flag is set; a failure other than
// an allocation leaves a zero and reports an issue.
template <class Assign>
void Assigned(XNumber* destination, Assign assign) {
    if (!destination || NumberStopRequested()) return;
    try {
        assign(*destination);
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    } catch (...) {
        ReportNumberIssue(true, NumberIssueCode::OperationFailed, "=", IssueText::AssignmentFailed);
        destination->Reset();
    }
}

}  // namespace

void XNumber::SetValue(XNumber* destination, const XNumber& source) {
    if (&source == destination) return;
    Assigned(destination, [&source](XNumber& to) {
        // Copy first: the source may be owned by the destination's objects.
        XNumber copy(source);
        copy.builtinConstant = 0;
        to.Reset();
        to.TakeFrom(copy);  // the copy's objects move over: one copy, not two
        to.builtinConstant = 0;
    });
}

void XNumber::AssignTaken(XNumber& source) {
    if (&source == this) return;
    // As SetValue, with source in the place of its copy (a copy of an
    // extreme number is its equal: digits, exponent, texts and history).
    source.builtinConstant = 0;
    Reset();
    TakeFrom(source);
    builtinConstant = 0;
}

void XNumber::SetValue(XNumber* destination, int32_t source) {
    Assigned(destination, [source](XNumber& to) {
        to.Reset();
        to.intValue = source;
    });
}

void XNumber::SetValue(XNumber* destination, double source) {
    Assigned(destination, [source](XNumber& to) {
        to.Reset();
        to.type = TypeDouble;
        to.doubleValue = source;
    });
}

void XNumber::SetValue(XNumber* destination, const ExtremNumber& source) {
    Assigned(destination, [&source](XNumber& to) {
        to.Reset();
        to.AssignExtremNumber(source);
    });
}

void XNumber::SetValue(XNumber* destination, const char* text) {
    if (!text) return;
    Assigned(destination, [text](XNumber& to) { to.SetText(text); });
}

void XNumber::SetText(const std::string& text) {
    if (NumberStopRequested()) return;
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The exponent's magnitude decides, as the length does, whether the
    // value still fits a double.
    int64_t exponent = 0;
    const size_t e = lower.find('e');
    if (e != std::string::npos) {
        errno = 0;
        const long long parsed = std::strtoll(lower.c_str() + e + 1, nullptr, 10);
        exponent = parsed == LLONG_MIN ? LLONG_MAX : (parsed < 0 ? -parsed : parsed);
    }
    Reset();
    if (lower.size() >= 15 || exponent >= 306) {
        AssignExtremFromText(lower);
        return;
    }
    const double d = std::strtod(lower.c_str(), nullptr);
    if (std::isfinite(d) && d >= -2147483648.0 && d < 2147483648.0 && d == double(int32_t(d))) {
        intValue = int32_t(d);
        return;
    }
    type = TypeDouble;
    doubleValue = d;
}

// ---------------------------------------------------------------------------
// Conversions

void XNumber::ToInt(int32_t* result) const {
    if (!result) return;
    switch (type) {
    case TypeInt: *result = int32_t(uint32_t(uint64_t(IntegerValue()))); break;  // low 32 bits
    case TypeDouble: *result = tv::xnum::DoubleToInt32Checked(doubleValue); break;
    default: *result = ObjectToInt(); break;
    }
}

int32_t XNumber::GetInt() const {
    int32_t v = 0;
    ToInt(&v);
    return v;
}

void XNumber::ToInt64(int64_t* result) const {
    if (!result) return;
    if (type == TypeInt) {
        *result = int64_t(uint64_t(IntegerValue()));  // unsigned long long by its bits
        return;
    }
    *result = GetInt();
}

void XNumber::ToDouble(double* result) const {
    if (!result) return;
    switch (type) {
    case TypeInt:
        switch (subtype) {
        case SubUInt64: *result = double(uint64Value); break;
        case SubInt64: *result = double(int64Value); break;
        default: *result = double(int64_t(IntegerValue())); break;
        }
        break;
    case TypeDouble: *result = doubleValue; break;
    default: *result = ObjectToDouble(); break;
    }
}

double XNumber::GetDouble() const {
    double d = 0;
    ToDouble(&d);
    return d;
}

std::string XNumber::GetText(bool fullPrecision, bool withExponent, int32_t digitCount) const {
    char* text = nullptr;
    GetValue(&text, fullPrecision, withExponent, digitCount);
    std::string s = text ? text : "";
    delete[] text;
    return s;
}

// ---------------------------------------------------------------------------
// In-place operations

namespace {

// The step of a machine integer made in its own slot: the value one up or
// down stays inside the range the overflow rules give its kind (the signed
// ones symmetric: -2147483647 - 1 leaves the int). Exactly where
// IntegerOperationOverflows(kind, value, int, 1, +-1) answers false.
bool StepStaysInKind(const XNumber& n, int32_t step) {
    switch (n.subtype) {
    case XNumber::SubInt: return step > 0 ? n.intValue < INT32_MAX : n.intValue > -INT32_MAX;
    case XNumber::SubLong: return step > 0 ? n.longValue < INT32_MAX : n.longValue > -INT32_MAX;
    case XNumber::SubUInt: return step > 0 ? n.uintValue < UINT32_MAX : n.uintValue > 0;
    case XNumber::SubULong: return step > 0 ? n.ulongValue < UINT32_MAX : n.ulongValue > 0;
    case XNumber::SubInt64: return step > 0 ? n.int64Value < INT64_MAX : n.int64Value > -INT64_MAX;
    case XNumber::SubUInt64: return step > 0 ? n.uint64Value < UINT64_MAX : n.uint64Value > 0;
    default: return false;
    }
}

// A step of ++ or -- that += 1 or -= 1 would not make in the number's own
// slot: with extreme numbers on, one the overflow rules judge an overflow
// (2147483647 + 1 leaves the int), or one whose operand the upper limit
// replaces; and, with either setting, an integer fraction's step past its
// 32-bit fields (its overflow goes on or is reported as that of + 1).
// Such a step is made as += 1 or -= 1 makes it.
bool StepTakesArithmetic(const XNumber& n, int32_t step) {
    if (n.type == XNumber::TypeIntFraction) {
        if (!n.intFraction) return false;
        const ExactRational r = ExactRationalOf(*n.intFraction);
        return IntFractionFromRational(r.p + step * r.q, r.q).overflow != 0;
    }
    const NumberOptions& opt = NumberOptionsInForce();
    if (!opt.EnableExtNumber) return false;
    if (n.type == XNumber::TypeInt) {
        if (n.subtype < XNumber::SubInt || n.subtype > XNumber::SubUInt64) return false;
        if (!StepStaysInKind(n, step)) return true;
    } else if (n.type == XNumber::TypeDouble) {
        if (tv::overflow::DoubleRule(n.doubleValue, 1.0, step > 0 ? kOverflowOpAdd : kOverflowOpSubtract)) return true;
    } else {
        return false;
    }
    return opt.UseMaxLimit && opt.LimitMaxNumber && n.CompareNumber(*opt.LimitMaxNumber, kCmpGreater);
}

}  // namespace

void XNumber::Increment(int32_t step) {
    if (step != 1 && step != -1) return;
    if (NumberStopRequested()) return;
    if (type == TypeInt && !extNumber && !intFraction && !extFraction && StepStaysInKind(*this, step)) {
        // The commonest step, a whole number inside its kind: it stays in
        // its own slot unless an upper limit might replace the operand.
        const NumberOptions& opt = NumberOptionsInForce();
        if (!(opt.EnableExtNumber && opt.UseMaxLimit && opt.LimitMaxNumber)) {
            switch (subtype) {
            case SubInt: intValue += step; break;
            case SubUInt: uintValue += uint32_t(step); break;
            case SubLong: longValue += step; break;
            case SubULong: ulongValue += uint32_t(step); break;
            case SubInt64: int64Value += step; break;
            default: uint64Value += uint64_t(int64_t(step)); break;
            }
            return;
        }
    }
    try {
        if (StepTakesArithmetic(*this, step)) {
            XNumber one;
            one.SetMachineInt(SubInt, 1);
            std::unique_ptr<XNumber> made(Calculate(*this, one, step > 0 ? kOpAdd : kOpSubtract));
            if (made->HasNoValue())
                SetNoValue();
            else
                SetValue(this, *made);
            return;
        }
        switch (type) {
        case TypeInt:
            // Each subtype steps in its own slot, wrapping like its machine type.
            SetMachineInt(subtype, int64_t(uint64_t(IntegerValue()) + uint64_t(int64_t(step))));
            break;
        case TypeDouble: doubleValue += step; break;
        default: IncrementObject(step); break;
        }
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    }
}

namespace {

// A negation that leaves the subtype: of the most negative value of a
// signed subtype, or of an unsigned value other than 0. With extreme numbers
// on, it goes on as 0 - x does under the overflow rules (widened, or the
// overflow's fallback); with them off it wraps as the machine types do (the
// most negative value stays itself, -4u is 4294967292).
bool NegationOverflows(const XNumber& n) {
    if (n.type != XNumber::TypeInt || !NumberOptionsInForce().EnableExtNumber) return false;
    if (n.subtype < XNumber::SubInt || n.subtype > XNumber::SubUInt64) return false;
    return tv::overflow::IntegerOperationOverflows(n.subtype, 0, n.subtype, n.IntegerValue(), kOverflowOpSubtract);
}

// 0 - n through the arithmetic of values, with its overflow rules.
XNumber* WidenedNegation(const XNumber& n) {
    return XNumber::Calculate(XNumber::MakeInt(n.subtype, 0), n, kOpSubtract);
}

}  // namespace

void XNumber::Negate() {
    if (NumberStopRequested()) return;
    if (NegationOverflows(*this)) {
        if (std::unique_ptr<XNumber> widened{WidenedNegation(*this)}) {
            *this = *widened;
            return;
        }
    }
    switch (type) {
    case TypeInt:
        // Two's-complement in the subtype's own slot: the most negative value
        // stays itself, an unsigned value wraps.
        SetMachineInt(subtype, int64_t(uint64_t(0) - uint64_t(IntegerValue())));
        break;
    case TypeDouble: doubleValue = -doubleValue; break;
    default: NegateObject(); break;
    }
}

void XNumber::Round(bool ceiling) {
    if (NumberStopRequested()) return;
    if (type == TypeDouble) {
        doubleValue = ceiling ? std::ceil(doubleValue) : std::trunc(doubleValue);
        return;
    }
    if (type == TypeExtNumber) RoundObject(ceiling);
}

XNumber* XNumber::Negated(const XNumber* source) {
    if (!source) return nullptr;
    if (NegationOverflows(*source)) {
        if (XNumber* widened = WidenedNegation(*source)) {
            widened->builtinConstant = 0;
            return widened;
        }
    }
    XNumber* n = new XNumber(*source);
    n->builtinConstant = 0;
    if (n->type == TypeDouble) {
        n->doubleValue = -n->doubleValue;  // also -0 and NaN flip their sign
    } else {
        // Negate() would do nothing while the stop flag is set; a negated
        // copy is still a negated copy.
        switch (n->type) {
        case TypeInt: n->SetMachineInt(n->subtype, int64_t(uint64_t(0) - uint64_t(n->IntegerValue()))); break;
        default: n->NegateObject(); break;
        }
    }
    return n;
}

void XNumber::ChangeType(int32_t newType) {
    if (newType == type) return;
    switch (newType) {
    case TypeInt: {
        const int32_t v = GetInt();
        ReleaseIntFractionAndExtreme();
        intValue = v;
        subtype = SubInt;
        break;
    }
    case TypeDouble: {
        const double d = GetDouble();
        ReleaseIntFractionAndExtreme();
        doubleValue = d;
        break;
    }
    case TypeIntFraction: ChangeToIntFraction(); break;
    case TypeExtNumber: ChangeToExtNumber(); break;
    case TypeExtFraction: break;  // relabelled only (no caller converts to it)
    default: return;
    }
    type = newType;
}

// ---------------------------------------------------------------------------
// Comparison

bool XNumber::CompareInt(int32_t right, double code) const {
    if (NumberStopRequested()) return false;
    return CompareNumber(MakeInt(SubInt, right), code);
}

bool XNumber::CompareDouble(double right, double code) const {
    if (NumberStopRequested()) return false;
    return CompareNumber(MakeDouble(right), code);
}

bool XNumber::CompareNumber(const XNumber& right, double code) const {
    if (NumberStopRequested()) return false;
    if (code == kCmpZero) return IsZeroValue();
    using namespace tv::xnum;
    Order order = Order::Unordered;
    if (type == TypeInt && right.type == TypeInt) {
        order = OrderOfIntegers(IntegerValue(), right.IntegerValue());
    } else if (type == TypeInt && right.type == TypeDouble) {
        order = OrderOfIntegerDouble(IntegerValue(), right.doubleValue);
    } else if (type == TypeDouble && right.type == TypeInt) {
        order = Mirror(OrderOfIntegerDouble(right.IntegerValue(), doubleValue));
    } else if (type == TypeDouble && right.type == TypeDouble) {
        order = OrderOfDoubles(doubleValue, right.doubleValue);
    } else {
        order = Order(OrderWithObjects(right));
    }
    return ApplyCompareCode(order, code);
}

// ---------------------------------------------------------------------------
// Byte form (the file format of values lives in byteform.cpp)

uint8_t* XNumber::WriteBytes(int32_t* length) {
    std::vector<uint8_t> out;
    if (!tv::byteform::WriteNumber(*this, out)) out.clear();
    return tv::byteform::ToBuffer(out, length);
}

bool XNumber::ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed) {
    if (!bytes) {
        if (consumed) *consumed = 0;
        return false;
    }
    return tv::byteform::ReadNumber(*this, bytes, available, consumed);
}
