// Operators of script values (XVariable): arithmetic, increment, logical,
// bitwise and compound assignment.
//
// Numbers are handed to the XNumber operators, matrix objects to the
// XMatrix operators; + and += join texts. A number that holds no number is
// no value, and arithmetic with it (bitwise and compound operators, ++ and
// -- included) gives no value (see novalue.h); in the logical operators it
// gets its undefined flag (and false). A date-time takes part as its
// seconds since 1970 (XVariable::DateTimeNumber), so that scripts that
// computed with the seconds a table used to give keep their results; joined
// to a text it is its date text. Results are new variables the caller owns.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "numbers/numberissues.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

using VarPtr = std::unique_ptr<XVariable>;

bool IsNumber(const XVariable& v) { return v.kind == XVariable::KindNumber; }
bool IsString(const XVariable& v) { return v.kind == XVariable::KindString; }
bool IsObject(const XVariable& v) { return v.kind == XVariable::KindObject; }
bool IsMatrixObject(const XVariable& v) { return IsObject(v) && v.subtype == XVariable::ObjMatrix && v.object; }
bool IsDateTimeValue(const XVariable& v) { return v.kind == XVariable::KindDateTime; }

// The operand an operator works on in place of v: v itself, or, for a
// date-time, a number of its seconds (a text of its date where it is joined
// to a text) made in holder.
XVariable& Operand(XVariable& v, VarPtr& holder, bool asText, const char* operation) {
    if (!IsDateTimeValue(v)) return v;
    holder = std::make_unique<XVariable>();
    if (asText) {
        holder->SetString(v.GetText().c_str());
    } else {
        holder->number = v.DateTimeNumber(operation);
    }
    return *holder;
}

// A date-time changed in place by a compound operator becomes the number of
// its seconds (or, joined to a text, the text of its date).
void LeaveDateTime(XVariable& v, bool asText, const char* operation) {
    if (!IsDateTimeValue(v)) return;
    if (asText) {
        v.SetString(v.GetText().c_str());
        return;
    }
    std::unique_ptr<XNumber> seconds(v.DateTimeNumber(operation));
    delete v.number;
    v.number = seconds.release();
    v.kind = XVariable::KindNumber;
}

// The text of a number as the value shows it ("" for no value or while
// stopped).
std::string NumberText(const XNumber* n) {
    if (!n || n->HasNoValue()) return std::string();
    char* t = nullptr;
    n->GetValue(&t, false, false, 0);
    std::string s = t ? t : "";
    delete[] t;
    return s;
}

XVariable* NewStringVariable(std::string_view text) {
    // Held until returned: the copy of a long text may run out of memory.
    VarPtr v(new XVariable());
    v->SetString(text);
    return v.release();
}

// A new[] buffer of first followed by second and two zero bytes.
char* JoinedBuffer(std::string_view first, std::string_view second) {
    char* joined = new char[first.size() + second.size() + 2];
    if (!first.empty()) std::memcpy(joined, first.data(), first.size());
    if (!second.empty()) std::memcpy(joined + first.size(), second.data(), second.size());
    joined[first.size() + second.size()] = '\0';
    joined[first.size() + second.size() + 1] = '\0';
    return joined;
}

// A new text variable of first followed by second.
XVariable* JoinedVariable(std::string_view first, std::string_view second) {
    VarPtr v(new XVariable());
    v->TakeText(JoinedBuffer(first, second), first.size() + second.size());
    return v.release();
}

using NumberOp = XNumber* (XNumber::*)(XNumber&);

// Two number variables: the result holds left op right; no value where
// either holds none, or where the operation has no value (a power that has
// no real value).
void CombineNumbers(XVariable& result, XVariable& left, XVariable& right, NumberOp op) {
    result.kind = XVariable::KindNumber;
    delete result.number;
    result.number = nullptr;
    if (left.HoldsNoNumber() || right.HoldsNoNumber()) return;
    std::unique_ptr<XNumber> made(((*left.number).*op)(*right.number));
    result.number = made && made->HasNoValue() ? nullptr : made.release();
}

void AdoptMatrix(XVariable& result, XMatrix* m) {
    if (m) result.SetMatrix(m);
}

bool NumberTruth(const XNumber& n) { return !NumberStopRequested() && n.IsTrue(); }

// A number given no value by arithmetic holds none afterwards.
void ForgetNumber(XVariable& v) {
    delete v.number;
    v.number = nullptr;
}

// The truth of a variable alone: a number's value, a text being present, an
// object always; a number variable without a number object is undefined.
bool OwnTruth(XVariable& v) {
    if (IsNumber(v)) {
        if (!v.number) {
            v.undefined = 1;
            return false;
        }
        return NumberTruth(*v.number);
    }
    if (IsString(v)) return v.text != nullptr;
    return IsObject(v);
}

}  // namespace

// ================================================================ arithmetic

XVariable* XVariable::operator+(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        const bool asText = IsString(*this) || IsString(right);
        VarPtr l, r;
        return Operand(*this, l, asText, "+") + Operand(right, r, asText, "+");
    }
    VarPtr result(new XVariable());
    if (IsNumber(right)) {
        if (IsString(*this)) {
            return JoinedVariable(TextView(), NumberText(right.number));
        }
        if (IsNumber(*this)) {
            CombineNumbers(*result, *this, right, &XNumber::operator+);
        } else if (!right.HoldsNoNumber()) {
            result->number = new XNumber();
        }
    } else if (IsString(right)) {
        return JoinedWith(right.TextView());
    } else if (IsMatrixObject(*this) && IsMatrixObject(right)) {
        AdoptMatrix(*result, *GetMatrix() + *right.GetMatrix());
    }
    return result.release();
}

XVariable* XVariable::operator+(XNumber& right) {
    if (IsDateTimeValue(*this)) {
        VarPtr l;
        return Operand(*this, l, false, "+") + right;
    }
    if (IsString(*this)) return JoinedVariable(TextView(), NumberText(&right));
    VarPtr result(new XVariable());
    if (IsNumber(*this)) {
        XVariable r;
        r.number = new XNumber(right);
        CombineNumbers(*result, *this, r, &XNumber::operator+);
    } else if (!right.HasNoValue()) {
        result->number = new XNumber();
    }
    return result.release();
}

XVariable* XVariable::operator+(const char* right) { return JoinedWith(right ? right : ""); }

XVariable* XVariable::JoinedWith(std::string_view right) {
    if (IsDateTimeValue(*this)) return JoinedVariable(GetText(), right);
    if (IsNumber(*this)) return JoinedVariable(NumberText(number), right);
    if (IsString(*this)) return JoinedVariable(TextView(), right);
    return NewStringVariable(std::string_view());
}

XVariable* XVariable::operator-(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        const bool asText = false;
        VarPtr l, r;
        return Operand(*this, l, asText, "-") - Operand(right, r, asText, "-");
    }
    VarPtr result(new XVariable());
    if (IsNumber(*this) && IsNumber(right)) {
        CombineNumbers(*result, *this, right, &XNumber::operator-);
    } else if (IsMatrixObject(*this) && IsMatrixObject(right)) {
        AdoptMatrix(*result, *GetMatrix() - *right.GetMatrix());
    }
    return result.release();
}

XVariable* XVariable::operator*(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        const bool asText = false;
        VarPtr l, r;
        return Operand(*this, l, asText, "*") * Operand(right, r, asText, "*");
    }
    NumberTrace("XVariable: operator*(XVariable&) : start");
    VarPtr result(new XVariable());
    if (IsNumber(*this) && IsNumber(right)) {
        CombineNumbers(*result, *this, right, &XNumber::operator*);
    } else if (IsMatrixObject(*this) && IsMatrixObject(right)) {
        // Two matrices multiply as matrices (as they divide); scaling each
        // cell by a matrix would leave every cell without a number.
        AdoptMatrix(*result, *GetMatrix() * *right.GetMatrix());
    } else if (IsMatrixObject(*this)) {
        AdoptMatrix(*result, *GetMatrix() * right);
    }
    NumberTrace("XVariable: operator*(XVariable&) : finish");
    return result.release();
}

XVariable* XVariable::operator/(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        const bool asText = false;
        VarPtr l, r;
        return Operand(*this, l, asText, "/") / Operand(right, r, asText, "/");
    }
    VarPtr result(new XVariable());
    if (IsNumber(*this) && IsNumber(right)) {
        CombineNumbers(*result, *this, right, &XNumber::operator/);
    } else if (IsMatrixObject(*this) && IsMatrixObject(right)) {
        AdoptMatrix(*result, *GetMatrix() / *right.GetMatrix());
    }
    return result.release();
}

XVariable* XVariable::operator%(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        const bool asText = false;
        VarPtr l, r;
        return Operand(*this, l, asText, "%") % Operand(right, r, asText, "%");
    }
    VarPtr result(new XVariable());
    if (IsNumber(*this) && IsNumber(right)) CombineNumbers(*result, *this, right, &XNumber::operator%);
    return result.release();
}

XVariable* XVariable::operator^(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        const bool asText = false;
        VarPtr l, r;
        return Operand(*this, l, asText, "^") ^ Operand(right, r, asText, "^");
    }
    VarPtr result(new XVariable());
    if (IsNumber(*this) && IsNumber(right)) {
        CombineNumbers(*result, *this, right, &XNumber::operator^);
    } else if (IsMatrixObject(*this)) {
        AdoptMatrix(*result, *GetMatrix() ^ right);
    }
    return result.release();
}

namespace {

// ++ and -- are += 1 and -= 1: no value stays no value.
void Step(XVariable& v, int32_t step) {
    if (!IsNumber(v)) return;
    if (v.HoldsNoNumber()) {
        ForgetNumber(v);
        return;
    }
    v.number->Increment(step);
}

}  // namespace

XVariable& XVariable::operator++() {
    LeaveDateTime(*this, false, "++");
    Step(*this, 1);
    return *this;
}

XVariable& XVariable::operator--() {
    LeaveDateTime(*this, false, "--");
    Step(*this, -1);
    return *this;
}

// =================================================================== logical

bool XVariable::operator!() {
    if (IsDateTimeValue(*this)) return dateTime == 0 && dateMicros == 0;
    if (IsNumber(*this)) {
        if (!number) {
            undefined = 1;
            return false;
        }
        return !*number;
    }
    if (IsString(*this)) return !text || !*text;
    return false;
}

bool XVariable::operator&&(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        VarPtr l, r;
        return Operand(*this, l, false, "&&") && Operand(right, r, false, "&&");
    }
    if (IsString(right)) return *this && static_cast<const char*>(right.text);
    if (IsObject(right)) return OwnTruth(*this);
    if (!number) {
        undefined = 1;
        return false;
    }
    if (!right.number) return false;  // a number without a value counts as 0
    return *this && *right.number;
}

bool XVariable::operator&&(XNumber& right) {
    if (IsDateTimeValue(*this)) {
        VarPtr l;
        return Operand(*this, l, false, "&&") && right;
    }
    if (IsNumber(*this)) {
        if (!number) {
            undefined = 1;
            return false;
        }
        return *number && right;
    }
    if (IsString(*this)) return NumberTruth(right) && text != nullptr;
    return NumberTruth(right);
}

bool XVariable::operator&&(const char* right) {
    if (IsDateTimeValue(*this)) {
        VarPtr l;
        return Operand(*this, l, false, "&&") && right;
    }
    if (IsNumber(*this)) {
        if (!number) {
            undefined = 1;
            return false;
        }
        return NumberTruth(*number) && right != nullptr;
    }
    if (IsString(*this)) return text != nullptr && right != nullptr;
    return right != nullptr;
}

bool XVariable::operator||(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        VarPtr l, r;
        return Operand(*this, l, false, "||") || Operand(right, r, false, "||");
    }
    if (IsNumber(*this) && !number) {
        undefined = 1;
        return false;
    }
    if (IsString(right)) return *this || static_cast<const char*>(right.text);
    if (IsObject(right)) return true;
    if (!number) {
        undefined = 1;
        return false;
    }
    if (!right.number) return NumberTruth(*number);
    return *this || *right.number;
}

bool XVariable::operator||(XNumber& right) {
    if (IsDateTimeValue(*this)) {
        VarPtr l;
        return Operand(*this, l, false, "||") || right;
    }
    if (IsNumber(*this)) {
        if (!number) {
            undefined = 1;
            return false;
        }
        return *number || right;
    }
    if (IsString(*this)) return NumberTruth(right) || text != nullptr;
    return true;
}

bool XVariable::operator||(const char* right) {
    if (IsDateTimeValue(*this)) {
        VarPtr l;
        return Operand(*this, l, false, "||") || right;
    }
    if (IsNumber(*this)) {
        if (!number) {
            undefined = 1;
            return false;
        }
        return NumberTruth(*number) || right != nullptr;
    }
    if (IsString(*this)) return text != nullptr || right != nullptr;
    return true;
}

// =================================================================== bitwise

namespace {

XVariable* BitwiseVariables(XVariable& left, XVariable& right, bool isAnd) {
    if (IsDateTimeValue(left) || IsDateTimeValue(right)) {
        VarPtr l, r;
        return BitwiseVariables(Operand(left, l, false, isAnd ? "&" : "|"), Operand(right, r, false, isAnd ? "&" : "|"),
                                isAnd);
    }
    VarPtr result(new XVariable());
    if (IsNumber(left) && IsNumber(right) && !left.HoldsNoNumber() && !right.HoldsNoNumber()) {
        // A new number: both operands are only read.
        const XNumber& l = *left.number;
        const XNumber& r = *right.number;
        result->number = isAnd ? (l & r) : (l | r);
    }
    return result.release();
}

}  // namespace

XVariable* XVariable::operator&(XVariable& right) { return BitwiseVariables(*this, right, true); }
XVariable* XVariable::operator|(XVariable& right) { return BitwiseVariables(*this, right, false); }

// ======================================================= compound assignment

XVariable& XVariable::operator+=(XVariable& right) {
    if (IsDateTimeValue(*this) || IsDateTimeValue(right)) {
        const bool asText = IsString(*this) || IsString(right);
        LeaveDateTime(*this, asText, "+=");
        VarPtr r;
        return *this += Operand(right, r, asText, "+=");
    }
    if (IsNumber(right) && right.HoldsNoNumber()) {
        if (IsNumber(*this)) ForgetNumber(*this);  // a text keeps its text, as with +
    } else if (IsNumber(right)) {
        *this += *right.number;
    } else if (IsString(right) && right.text) {
        Append(right.TextView());
    }
    return *this;
}

XVariable& XVariable::operator+=(XNumber& right) {
    LeaveDateTime(*this, false, "+=");
    if (IsNumber(*this) && (HoldsNoNumber() || right.HasNoValue())) {
        ForgetNumber(*this);
    } else if (IsNumber(*this)) {
        *number += right;
    } else if (IsString(*this)) {
        Append(NumberText(&right));
    }
    return *this;
}

XVariable& XVariable::operator+=(const char* right) {
    if (!right) return *this;
    return Append(right);
}

XVariable& XVariable::Append(std::string_view right) {
    LeaveDateTime(*this, true, "+=");
    if (IsNumber(*this)) {
        MakeNumber();
        const std::string digits = NumberText(number);
        char* joined = JoinedBuffer(digits, right);
        delete number;
        number = nullptr;
        TakeText(joined, digits.size() + right.size());
    } else if (IsString(*this)) {
        const size_t length = textLength + right.size();
        TakeText(JoinedBuffer(TextView(), right), length);
    } else {
        // An object has no text to extend: the run is told, the value stays.
        ReportNumberIssue(true, NumberIssueCode::OperationFailed, "+=", IssueText::TextToObject);
    }
    return *this;
}

namespace {

using CompoundOp = XNumber& (XNumber::*)(XNumber&);

XVariable& CompoundNumber(XVariable& left, XNumber& right, CompoundOp op) {
    LeaveDateTime(left, false, "date-time");
    if (!IsNumber(left)) return left;
    if (!left.HoldsNoNumber() && !right.HasNoValue()) {
        ((*left.number).*op)(right);
        if (!left.number->HasNoValue()) return left;
    }
    ForgetNumber(left);
    return left;
}

XVariable& CompoundVariable(XVariable& left, XVariable& right, CompoundOp op) {
    if (IsDateTimeValue(right)) {
        VarPtr r;
        return CompoundVariable(left, Operand(right, r, false, "date-time"), op);
    }
    if (IsNumber(right) && right.HoldsNoNumber()) {
        LeaveDateTime(left, false, "date-time");
        if (IsNumber(left)) ForgetNumber(left);
    } else if (IsNumber(right)) {
        CompoundNumber(left, *right.number, op);
    }
    return left;
}

}  // namespace

XVariable& XVariable::operator-=(XVariable& right) { return CompoundVariable(*this, right, &XNumber::operator-=); }
XVariable& XVariable::operator-=(XNumber& right) { return CompoundNumber(*this, right, &XNumber::operator-=); }
XVariable& XVariable::operator*=(XVariable& right) { return CompoundVariable(*this, right, &XNumber::operator*=); }
XVariable& XVariable::operator*=(XNumber& right) { return CompoundNumber(*this, right, &XNumber::operator*=); }
XVariable& XVariable::operator/=(XVariable& right) { return CompoundVariable(*this, right, &XNumber::operator/=); }
XVariable& XVariable::operator/=(XNumber& right) { return CompoundNumber(*this, right, &XNumber::operator/=); }
XVariable& XVariable::operator^=(XVariable& right) { return CompoundVariable(*this, right, &XNumber::operator^=); }
XVariable& XVariable::operator^=(XNumber& right) { return CompoundNumber(*this, right, &XNumber::operator^=); }
