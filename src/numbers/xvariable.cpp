// Script values (XVariable), value slots (XVariableItem) and variable
// tables (VariableList): ownership, copying, texts, conversion to a number
// and the table operations.
#include "numbers/xvariable.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "foundation/globfunctions.h"
#include "numbers/byteform.h"
#include "numbers/coordmatrix.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"

namespace {

// Holds the address of the hook table, not a copy of it, so the registered table must outlive the
// formulas that are copied, measured or destroyed through it.
std::atomic<const FormulaHooks*> g_formulaHooks{nullptr};

// Gives nullptr for a null formula and also when no copy hook is registered. The callers treat
// that differently: XVariable::CopyValueFrom stores the nullptr as its object, while
// XVariableItem's assignment keeps the formula it had.
EquationItem* CopyFormula(const EquationItem* f) {
    const FormulaHooks* hooks = g_formulaHooks.load();
    if (!f || !hooks || !hooks->copy) return nullptr;
    return hooks->copy(*f);
}

void DestroyFormula(EquationItem* f) {
    if (!f) return;
    const FormulaHooks* hooks = g_formulaHooks.load();
    // A formula exists only when the engine that made it registered its
    // hooks, so the hook is there whenever there is something to release.
    if (hooks && hooks->destroy) hooks->destroy(f);
}

// Caps the sum at the largest int32_t: 3000000000 becomes 2147483647 instead of wrapping to a
// negative size. There is no lower bound, as the callers add up sizes from zero upwards.
int32_t ClampSize(int64_t size) {
    return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(size);
}

int64_t TextLength(const char* text) { return text ? static_cast<int64_t>(std::strlen(text)) : 0; }

}  // namespace

void SetFormulaHooks(const FormulaHooks* hooks) { g_formulaHooks.store(hooks); }
const FormulaHooks* GetFormulaHooks() { return g_formulaHooks.load(); }

char* DupText(const char* text) {
    if (!text) return nullptr;
    return DupText(text, std::strlen(text));
}

// Copies exactly length bytes, zero bytes inside the text included, so the caller must keep the
// length itself where such bytes matter. A three-byte text takes a buffer of five. The result is
// released with delete[].
char* DupText(const char* text, size_t length) {
    // Two spare zero bytes, as every text buffer of the value classes.
    char* copy = new char[length + 2];
    // With length 0 the source is not touched, so text may be nullptr here, as the data of an
    // empty string_view can be.
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    copy[length + 1] = '\0';
    return copy;
}

// =================================================================== XVariable

bool XVariable::IsHandleSubtype(int32_t s) {
    return s == ObjGraphScale || s == ObjScriptWindow || s == ObjGraphWindow || s == ObjSharedPointer || s == ObjFile ||
           s == ObjDatabase || s == ObjTableHandle;
}

// These subtypes are the ones CopyValueFrom deep-copies and ReleaseObject deletes by their
// concrete type. A new owned subtype has to be entered in both of those switches as well as here.
bool XVariable::IsOwnedSubtype(int32_t s) {
    return s == ObjFormula || s == ObjPoint || s == ObjMatrix || s == ObjCoordItem || s == ObjCoordMatrix;
}

// CopyValueFrom leaves the undefined flag alone, so the constructor copies it itself. The
// assignment operator does not, and a target keeps its own flag there.
XVariable::XVariable(const XVariable& other) : ExtraObjectClone(other) {
    CopyValueFrom(other);
    undefined = other.undefined;
}

// When a stop of the run has been requested the target silently keeps its old value, so a caller
// cannot take the assignment as done in that state.
XVariable& XVariable::operator=(const XVariable& other) {
    if (this == &other || NumberStopRequested()) return *this;
    CopyValueFrom(other);
    return *this;
}

// Reuses the number object if there is one. A text or object held from before stays allocated
// beside it, since kind alone decides which part counts, and goes with ReleaseAll.
XVariable& XVariable::operator=(int32_t v) {
    kind = KindNumber;
    if (!number) number = new XNumber();
    number->SetMachineInt(XNumber::SubInt, v);
    return *this;
}

XVariable::~XVariable() { ReleaseAll(); }

// Releases each part whatever kind says, because a change of kind leaves the earlier parts in
// place. The pointers are cleared as well, so a second call finds nothing to delete.
void XVariable::ReleaseAll() {
    delete number;
    number = nullptr;
    delete[] text;
    text = nullptr;
    textLength = 0;
    ReleaseObject();
    delete[] name;
    name = nullptr;
}

// Picks the destructor by subtype, so it has to run while subtype still describes the held object.
// This is why the setters and CopyValueFrom call it before they write the new subtype. When
// sharedObject is set, the raw pointer is just a view of it, and the reset at the end drops this
// variable's share.
void XVariable::ReleaseObject() {
    if (object && !sharedObject) {
        switch (subtype) {
        case ObjFormula: DestroyFormula(static_cast<EquationItem*>(object)); break;
        case ObjPoint: delete static_cast<XPoint*>(object); break;
        case ObjMatrix: delete static_cast<XMatrix*>(object); break;
        case ObjCoordItem: delete static_cast<CoordItem*>(object); break;
        case ObjCoordMatrix: delete static_cast<CoordMatrix*>(object); break;
        default: break;  // a handle without an owner belongs to its maker
        }
    }
    object = nullptr;
    sharedObject.reset();
}

// The assignment rule: the target takes the source's kind and a copy of its
// value; objects of the value subtypes are deep-copied, handles shared. What
// the target held of another kind stays with it (and is released with it),
// except an object, which the new object replaces.
void XVariable::CopyValueFrom(const XVariable& other) {
    switch (other.kind) {
    case KindNumber:
        kind = KindNumber;
        // A source without a number leaves the target's earlier number standing.
        // VariableList::SetItem and SetFoundItemTaken remove it afterwards where that would show a
        // stale value.
        if (other.number) {
            if (!number) number = new XNumber();
            *number = *other.number;
        }
        break;
    case KindString: {
        kind = KindString;
        // The copy is made before the old text goes, so a failed allocation does not leave text
        // pointing at released memory. A null source text becomes an empty buffer with length 0.
        char* copy = DupText(other.text ? other.text : "", other.text ? other.textLength : 0);
        delete[] text;
        text = copy;
        textLength = other.text ? other.textLength : 0;
        break;
    }
    case KindDateTime:
        kind = KindDateTime;
        dateTime = other.dateTime;
        dateMicros = other.dateMicros;
        break;
    case KindObject: {
        kind = KindObject;
        // The new object is completed in these locals before ReleaseObject runs. If a copy throws,
        // the old object is still there with the subtype that matches it.
        void* copy = nullptr;
        std::shared_ptr<void> shared;
        if (other.object) {
            switch (other.subtype) {
            case ObjFormula: copy = CopyFormula(static_cast<const EquationItem*>(other.object)); break;
            case ObjPoint: copy = new XPoint(*static_cast<const XPoint*>(other.object)); break;
            case ObjMatrix: copy = new XMatrix(*static_cast<const XMatrix*>(other.object)); break;
            case ObjCoordItem: copy = new CoordItem(*static_cast<const CoordItem*>(other.object)); break;
            case ObjCoordMatrix: copy = new CoordMatrix(*static_cast<const CoordMatrix*>(other.object)); break;
            default:
                // A handle is not duplicated: both variables point to the same object, and the
                // shared_ptr counts the holders. If the source has no shared_ptr, the bare pointer
                // is copied and ReleaseObject deletes it for neither of them.
                shared = other.sharedObject;
                copy = other.object;
                break;
            }
        }
        ReleaseObject();
        object = copy;
        sharedObject = std::move(shared);
        subtype = other.subtype;
        break;
    }
    default: break;
    }
    // The strtok companion goes along with the value, but the walk position starts again at 0
    // because it belonged to the target's previous text.
    textCompanion = other.textCompanion;
    textWalk = 0;
    // An unnamed source leaves the target's name as it was, so assigning a temporary result does
    // not wipe the name of a variable.
    if (other.name) {
        char* copy = DupText(other.name);
        delete[] name;
        name = copy;
    }
}

// Does what the assignment does, but takes the text and name buffers over instead of copying them.
// The source keeps its kind and stays destructible, though its text and name are nullptr
// afterwards. Like the assignment, it does nothing once a stop is requested.
void XVariable::AssignTaken(XVariable& other) {
    if (this == &other || NumberStopRequested()) return;
    switch (other.kind) {
    case KindNumber:
        kind = KindNumber;
        if (other.number) {
            if (!number) number = new XNumber();
            number->AssignTaken(*other.number);
        }
        break;
    case KindString:
        kind = KindString;
        // Ownership of the buffer passes in the two steps here: the target takes the pointer and
        // the source's is cleared, without which both destructors would delete the same buffer.
        if (other.text) {
            delete[] text;
            text = other.text;
            textLength = other.textLength;
            other.text = nullptr;
            other.textLength = 0;
        } else {
            // A string source without a buffer, such as one already taken from, gives an empty
            // text rather than a null one, the same result CopyValueFrom produces.
            char* empty = DupText("", 0);
            delete[] text;
            text = empty;
            textLength = 0;
        }
        break;
    default:
        // Dates and objects are copied (handles are shared, objects are
        // what an assignment must copy anyway).
        CopyValueFrom(other);
        // CopyValueFrom has already dealt with the companion, the walk position and the name, so
        // the steps below the switch must not run again.
        return;
    }
    textCompanion = other.textCompanion;
    textWalk = 0;
    if (other.name) {
        delete[] name;
        name = other.name;
        other.name = nullptr;
    }
}

void XVariable::SetNumber(const XNumber& value) {
    kind = KindNumber;
    if (!number) number = new XNumber();
    *number = value;
}

void XVariable::SetString(const char* value) { SetString(std::string_view(value ? value : "")); }

// The copy is complete before TakeText deletes the old buffer, so value may be a view into this
// variable's own text.
void XVariable::SetString(std::string_view value) { TakeText(DupText(value.data(), value.size()), value.size()); }

// Takes ownership of value, which must come from new[] and must not be the buffer already held,
// because that one is deleted first. A null value gives a string variable with no buffer, which
// GetValue reads as empty.
void XVariable::TakeText(char* value, size_t length) {
    delete[] text;
    text = value;
    textLength = value ? length : 0;
    kind = KindString;
    // A new text is walked by strtok from its start; a position kept from
    // the old text could lie beyond the new one's end.
    textCompanion = 0;
    textWalk = 0;
}

// A null value removes the name. Copying first allows value to point into the current name.
void XVariable::SetName(const char* value) {
    char* copy = DupText(value);
    delete[] name;
    name = copy;
}

// Takes ownership of formula. It must not be the object already held, since that is released
// first; the setters of XVariableItem do compare the pointers, these do not. SetMatrix,
// SetCoordItem and SetCoordMatrix follow the same rule.
void XVariable::SetFormula(EquationItem* formula) {
    ReleaseObject();
    kind = KindObject;
    subtype = ObjFormula;
    object = formula;
}

// Unlike the pointer setters this one copies its argument, and does so before the release, so
// point may refer to the point this variable holds.
void XVariable::SetPoint(const XPoint& point) {
    auto* copy = new XPoint(point);
    ReleaseObject();
    kind = KindObject;
    subtype = ObjPoint;
    object = copy;
}

void XVariable::SetMatrix(XMatrix* matrix) {
    ReleaseObject();
    kind = KindObject;
    subtype = ObjMatrix;
    object = matrix;
}

void XVariable::SetCoordItem(CoordItem* item) {
    ReleaseObject();
    kind = KindObject;
    subtype = ObjCoordItem;
    object = item;
}

void XVariable::SetCoordMatrix(CoordMatrix* matrix) {
    ReleaseObject();
    kind = KindObject;
    subtype = ObjCoordMatrix;
    object = matrix;
}

// Brings micros into 0..999999 and carries the rest into seconds, so a time before zero has a
// positive fraction on a lower second. For 5 s and -1500000: the division carries -1, giving 4 s
// and -500000, then the negative remainder borrows one more second, giving 3 s and 500000, which
// is 3.5 s.
void XVariable::SetDateTime(int64_t seconds, int32_t micros) {
    constexpr int32_t kMicrosPerSecond = 1000000;
    seconds += micros / kMicrosPerSecond;
    micros %= kMicrosPerSecond;
    if (micros < 0) {
        micros += kMicrosPerSecond;
        --seconds;
    }
    kind = KindDateTime;
    dateTime = seconds;
    dateMicros = micros;
}

// Gives the seconds as a new number owned by the caller, in the simplest form that loses nothing:
// a 64-bit integer without a fraction, a double if it reproduces both parts, otherwise an extreme
// number. If that cannot be made, the rounded double is returned and the loss is reported.
XNumber* XVariable::DateTimeNumber(const char* operation) const {
    auto number = std::make_unique<XNumber>();
    if (dateMicros == 0) {
        number->SetMachineInt(XNumber::SubInt64, dateTime);
        return number.release();
    }
    // From 2^33 seconds on, neighbouring doubles lie about 1.9 microseconds apart, so some
    // microsecond values cannot survive the sum. The round trip below finds those cases.
    const double seconds = static_cast<double>(dateTime) + dateMicros / 1e6;
    // The double serves when it gives back the same second and microsecond.
    const double whole = std::floor(seconds);
    // Rounding down matches the way dates are stored: -2 s with 500000 microseconds is -1.5, whose
    // floor is -2 with 0.5 left over, which gives 500000 again.
    const long long micros = std::llround((seconds - whole) * 1e6);
    // The size test stands before the cast because converting a double outside the int64_t range
    // is undefined; 9.2e18 lies just under 2^63.
    const bool exact = std::isfinite(seconds) && std::fabs(seconds) < 9.2e18 &&
                       static_cast<int64_t>(whole) == dateTime && micros == dateMicros;
    if (!exact) {
        // -2 s and 500000 microseconds are -1.5 s: the sign goes on the whole.
        const bool negative = dateTime < 0;
        // Adding 1 before negating serves twice. It turns -2 into the whole part 1 of -1.5, and it
        // keeps the lowest int64_t value from overflowing when negated. The text for -2 s and
        // 500000 is then "-1.500000", and for -1 s and 250000 it is "-0.750000".
        const uint64_t magnitude = negative ? static_cast<uint64_t>(-(dateTime + 1)) : static_cast<uint64_t>(dateTime);
        char text[48];
        std::snprintf(text, sizeof text, "%s%llu.%06d", negative ? "-" : "", static_cast<unsigned long long>(magnitude),
                      negative ? 1000000 - dateMicros : dateMicros);
        // With dateMicros between 1 and 999999 the fraction has a digit other than zero, so the
        // stripping of zeros stops behind the point: "-1.500000" becomes "-1.5".
        std::string digits = text;
        while (digits.back() == '0') digits.pop_back();
        // Without extreme numbers, or if the reader refuses the text, control falls through to the
        // report and the rounded double below.
        if (NumberOptionsInForce().EnableExtNumber) {
            std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(digits.c_str(), kDigitTypeDefault));
            if (x) {
                XNumber::SetValue(number.get(), *x);
                return number.release();
            }
        }
        ReportNumberIssue(false, NumberIssueCode::Overflow, operation ? operation : "date-time",
                          IssueText::TimeDigitsRounded, {digits});
    }
    number->SetDouble(seconds);
    return number.release();
}

// The raw pointer is read from handle before the move empties it. ReleaseObject then leaves
// deletion to the shared_ptr, whatever the subtype.
void XVariable::SetSharedObject(int32_t handleSubtype, std::shared_ptr<void> handle) {
    ReleaseObject();
    kind = KindObject;
    subtype = handleSubtype;
    object = handle.get();
    sharedObject = std::move(handle);
}

// Writes *result just when there is a text to give, so the caller must set it to nullptr
// beforehand to tell the cases apart. A stop request, a number without a value and an object leave
// it untouched. The buffer is the caller's, released with delete[].
void XVariable::GetValue(char** result) const {
    NumberTrace("XVariable: GetValue: init");
    if (!result || NumberStopRequested()) return;
    if (kind == KindString) {
        *result = DupText(text ? text : "", text ? textLength : 0);
    } else if (kind == KindNumber && number && !number->HasNoValue()) {  // no value has no text
        number->GetValue(result, false, false, 0);
    } else if (kind == KindDateTime) {
        *result = DupText(DateTimeValueText(dateTime, dateMicros).c_str());
    }
}

std::string XVariable::GetText() const {
    // A text gives every byte (GetValue's buffer ends at a zero byte).
    if (kind == KindString && text && !NumberStopRequested()) {
        NumberTrace("XVariable: GetValue: init");
        return std::string(text, textLength);
    }
    // Other kinds, and a string after a stop request, go through GetValue; if it writes nothing, t
    // stays nullptr and the result is an empty text.
    char* t = nullptr;
    GetValue(&t);
    std::string s = t ? t : "";
    delete[] t;
    return s;
}

bool XVariable::HoldsNoNumber() const { return kind == KindNumber && (!number || number->HasNoValue()); }

// Afterwards a variable of number kind can be dereferenced through number; other kinds are left as
// they are.
void XVariable::MakeNumber() {
    if (kind == KindNumber && !number) number = new XNumber();
}

// Not const, since a number variable without a number object gets one made here. A null target is
// ignored, and a variable holding an object leaves the target as it was.
void XVariable::ToNumber(XNumber* target) {
    if (!target) return;
    if (kind == KindNumber) {
        MakeNumber();
        *target = *number;
        return;
    }
    if (kind == KindDateTime) {
        std::unique_ptr<XNumber> seconds(DateTimeNumber());
        *target = *seconds;
        return;
    }
    if (kind != KindString) return;
    // Built from the C string, so the conversion sees the text up to its first zero byte, whatever
    // textLength says.
    const std::string s = text ? text : "";
    // The first two pieces of the text split at "." (as strtok splits:
    // empty pieces are skipped).
    std::string pieces[2];
    // For "12.5" the first round stores "12" and moves pos to 3, the second stores "5". When no
    // further point is found, dot is the text's end and pos passes it, which ends the loop.
    int found = 0;
    size_t pos = 0;
    while (found < 2 && pos <= s.size()) {
        size_t dot = s.find('.', pos);
        if (dot == std::string::npos) dot = s.size();
        if (dot > pos) pieces[found++] = s.substr(pos, dot - pos);
        pos = dot + 1;
    }
    // The lengths pick the number's form: "12.5" has 2 and 1 and becomes a double, "123" has 3 and
    // 0 and becomes an int, "1234567" has 7 and goes to the extreme-number reader. A sign counts
    // as a character, so "-12345" goes to the reader as well.
    const size_t L = pieces[0].size();
    const size_t F = pieces[1].size();
    if (L < 6 && F == 0) {
        // The C run-time conversion to int of a text of at most five
        // characters cannot leave the 32-bit range.
        target->SetMachineInt(XNumber::SubInt, std::atoi(s.c_str()));
    } else if (L < 6 && F < 6) {
        target->SetDouble(std::strtod(s.c_str(), nullptr));
    } else {
        std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(s.c_str(), kDigitTypeDefault));
        if (x) {
            XNumber::SetValue(target, *x);
        } else {
            // The reader refuses only an exponent no number can hold (one
            // that would add more zeros than a number's digit bound): 0,
            // and the run is told.
            target->SetMachineInt(XNumber::SubInt, 0);
            ReportNumberIssue(false, NumberIssueCode::Overflow, "=", IssueText::NumberTextOverflow);
        }
    }
}

// An estimate that adds the parts held, including a number or text left from an earlier kind. An
// object counts only while kind is KindObject.
int32_t XVariable::GetMemorySize() const {
    int64_t size = static_cast<int64_t>(sizeof(XVariable));
    if (number) {
        const int32_t n = tv::byteform::NumberSize(*number);
        if (n > 0) size += n;
    }
    if (text) size += static_cast<int64_t>(textLength);
    if (kind == KindObject && object) {
        switch (subtype) {
        case ObjFormula: {
            const FormulaHooks* hooks = g_formulaHooks.load();
            if (hooks && hooks->memorySize) size += hooks->memorySize(*static_cast<const EquationItem*>(object));
            break;
        }
        case ObjPoint: size += 8; break;
        case ObjMatrix: size += static_cast<const XMatrix*>(object)->GetMemorySize(); break;
        default: break;
        }
    }
    size += TextLength(name);
    return ClampSize(size);
}

// On failure the result is nullptr and *length is 0, provided length was given, so the caller can
// test either one.
uint8_t* XVariable::WriteBytes(int32_t* length) {
    std::vector<uint8_t> form;
    if (!tv::byteform::WriteVariable(*this, form)) {
        if (length) *length = 0;
        return nullptr;
    }
    return tv::byteform::ToBuffer(form, length);
}

int32_t XVariable::GetByteSize() const { return tv::byteform::VariableSize(*this); }

bool XVariable::ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed) {
    return tv::byteform::ReadVariable(*this, bytes, available, consumed);
}

// =============================================================== XVariableItem

XVariableItem::XVariableItem(const XVariableItem& other) : ExtraObjectClone(other) {
    // A copy that runs out of memory part way has no destructor to run:
    // what it made so far goes here.
    try {
        *this = other;
        // The assignment operator does not copy the item's name, so the constructor adds it here.
        name = DupText(other.name);
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

// Copies the parts that belong to the source's kind into the target's existing objects where there
// are some. A part the source lacks leaves the target's in place, as do the parts of other kinds.
// The name stays too, which lets a table assign into an item without losing the name it is found
// by.
XVariableItem& XVariableItem::operator=(const XVariableItem& other) {
    if (this == &other) return *this;
    switch (other.kind) {
    case KindValue:
        if (other.value) {
            if (!value) value = new XVariable();
            *value = *other.value;
        }
        break;
    case KindPair:
        if (other.value) {
            if (!value) value = new XVariable();
            *value = *other.value;
        }
        if (other.secondValue) {
            if (!secondValue) secondValue = new XVariable();
            *secondValue = *other.secondValue;
        }
        break;
    case KindMatrix:
        if (other.matrix) {
            if (!matrix) matrix = new XMatrix();
            *matrix = *other.matrix;
        }
        break;
    case KindFormula:
        if (other.formula) {
            // The old formula is destroyed after a copy has been obtained, so a missing hook does
            // not cost the target what it holds.
            EquationItem* copy = CopyFormula(other.formula);
            if (copy) {
                DestroyFormula(formula);
                formula = copy;
            }
        }
        break;
    case KindCoordMatrix:
        if (other.coordMatrix) {
            if (!coordMatrix) coordMatrix = new CoordMatrix();
            *coordMatrix = *other.coordMatrix;
        }
        break;
    default: break;
    }
    // Set last, after the allocations: if one of them throws, the item still has its former kind.
    kind = other.kind;
    return *this;
}

bool XVariableItem::HoldsNoNumber() const { return kind == KindValue && value && value->HoldsNoNumber(); }

// Moves the contents for a plain value and falls back to copying for the other kinds. The source
// keeps its XVariable object, but the text and name inside it may have been taken.
void XVariableItem::AssignTaken(XVariableItem& other) {
    if (this == &other) return;
    if (other.kind != KindValue) {
        *this = other;
        return;
    }
    if (other.value) {
        if (!value) value = new XVariable();
        value->AssignTaken(*other.value);
    }
    kind = other.kind;
}

XVariableItem& XVariableItem::operator=(int32_t v) {
    if (!value) value = new XVariable();
    *value = v;
    return *this;
}

XVariableItem::~XVariableItem() { ReleaseAll(); }

void XVariableItem::ReleaseAll() {
    // Everything the item holds is released, whatever its kind now: an
    // assignment of another kind leaves the earlier objects in place.
    delete value;
    value = nullptr;
    delete secondValue;
    secondValue = nullptr;
    delete matrix;
    matrix = nullptr;
    DestroyFormula(formula);
    formula = nullptr;
    delete coordMatrix;
    coordMatrix = nullptr;
    delete[] reservedText;
    reservedText = nullptr;
    delete[] name;
    name = nullptr;
}

// The early return also covers v being the item's own name pointer. A null v removes the name.
void XVariableItem::SetName(const char* v) {
    // A reused item (a parameter) mostly keeps its name.
    if (v && name && std::strcmp(v, name) == 0) return;
    char* copy = DupText(v);
    delete[] name;
    name = copy;
}

// Takes ownership of v. Passing the value already held is allowed and just sets the kind, as in
// the other pointer setters of the item. Parts of other kinds stay until ReleaseAll.
void XVariableItem::SetValue(XVariable* v) {
    if (value != v) delete value;
    value = v;
    kind = KindValue;
}

void XVariableItem::SetMatrix(XMatrix* m) {
    if (matrix != m) delete matrix;
    matrix = m;
    kind = KindMatrix;
}

void XVariableItem::SetFormula(EquationItem* f) {
    if (formula != f) DestroyFormula(formula);
    formula = f;
    kind = KindFormula;
}

void XVariableItem::SetCoordMatrix(CoordMatrix* c) {
    if (coordMatrix != c) delete coordMatrix;
    coordMatrix = c;
    kind = KindCoordMatrix;
}

// Looks at the part the current kind refers to, so objects left over from an earlier kind do not
// count. A pair needs both of its values.
bool XVariableItem::HoldsSomething() const {
    switch (kind) {
    case KindValue: return value != nullptr;
    case KindPair: return value != nullptr && secondValue != nullptr;
    case KindMatrix: return matrix != nullptr;
    case KindFormula: return formula != nullptr;
    case KindCoordMatrix: return coordMatrix != nullptr;
    default: return false;
    }
}

void XVariableItem::GetValue(char** result) const {
    if (!result) return;
    switch (kind) {
    case KindValue:
        if (value) value->GetValue(result);
        break;
    case KindPair:
        // A pair whose parts have the texts 2 and 3 gives "(2) ^ (3)". If either value is absent,
        // *result is left as it was.
        if (value && secondValue) {
            std::string text("(");
            text.append(value->GetText()).append(") ^ (").append(secondValue->GetText()).append(")");
            *result = DupText(text.c_str());
        }
        break;
    case KindFormula:
        if (formula) {
            const FormulaHooks* hooks = g_formulaHooks.load();
            // The hook must return a buffer made with new[], because GetText releases it with
            // delete[].
            if (hooks && hooks->text) *result = hooks->text(*formula);
        }
        break;
    default: break;
    }
}

std::string XVariableItem::GetText() const {
    char* t = nullptr;
    GetValue(&t);
    std::string s = t ? t : "";
    delete[] t;
    return s;
}

int32_t XVariableItem::GetMemorySize() const {
    int64_t size = static_cast<int64_t>(sizeof(XVariableItem));
    if (value) size += value->GetMemorySize();
    if (secondValue) size += secondValue->GetMemorySize();
    size += TextLength(name);
    if (matrix) size += matrix->GetMemorySize();
    size += TextLength(reservedText);
    if (formula) {
        const FormulaHooks* hooks = g_formulaHooks.load();
        if (hooks && hooks->memorySize) size += hooks->memorySize(*formula);
    }
    return ClampSize(size);
}

uint8_t* XVariableItem::WriteBytes(int32_t* length) {
    std::vector<uint8_t> form;
    if (!tv::byteform::WriteItem(*this, form)) {
        if (length) *length = 0;
        return nullptr;
    }
    return tv::byteform::ToBuffer(form, length);
}

int32_t XVariableItem::GetByteSize() const { return tv::byteform::ItemSize(*this); }

bool XVariableItem::ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed) {
    return tv::byteform::ReadItem(*this, bytes, available, consumed);
}

// ================================================================ VariableList

namespace {

// Hashes the characters, not the pointer, so equal names from different buffers agree. The name
// must not be null.
size_t NameHash(const char* name) { return std::hash<std::string_view>{}(std::string_view(name)); }

}  // namespace

// The atomic fetch_add gives different numbers even to callers on different threads. Relaxed order
// is enough, as no other data is published through the counter.
VariableList::VariableList() : generation_(lastGeneration_.fetch_add(1, std::memory_order_relaxed) + 1) {}

VariableList::~VariableList() { Destroy(); }

// Gives the table a new number. SetVariable and SetItem alter an item in place, at the same
// address, and do not call this.
void VariableList::Changed() { generation_ = lastGeneration_.fetch_add(1, std::memory_order_relaxed) + 1; }

void VariableList::Destroy() {
    Clear();
    delete[] name_;
    name_ = nullptr;
}

void VariableList::Clear() {
    Changed();
    // The index holds bare pointers to the items, so it goes before they are deleted. The table's
    // own name survives a Clear and is released by Destroy.
    index_.reset();
    for (XVariableItem*& item : items_) {
        delete item;
        item = nullptr;
    }
    items_.clear();
}

void VariableList::SetName(const char* value) {
    // A reused table (a call record) mostly keeps its name.
    if (value && name_ && std::strcmp(value, name_) == 0) return;
    char* copy = DupText(value);
    delete[] name_;
    name_ = copy;
}

// Does not look for an existing item: a second one of the same name is stored too, but lookups go
// on finding the first. A null name adds nothing.
void VariableList::Add(const char* name, const XVariable& variable) {
    if (!name) return;
    auto item = std::make_unique<XVariableItem>();
    item->value = new XVariable(variable);
    item->kind = XVariableItem::KindValue;
    item->SetName(name);
    // The unique_ptr still owns the item during push_back, so a failed growth of the vector
    // releases it. Indexing comes afterwards because BuildIndex walks items_ and has to meet the
    // new item there.
    items_.push_back(item.get());
    IndexItem(item.release());
    Changed();
}

void VariableList::AddItem(const char* name, const XVariableItem* source) {
    if (!name) return;
    auto item = std::make_unique<XVariableItem>();
    // Without a source the item is added with its name but no value.
    if (source) *item = *source;
    item->SetName(name);
    items_.push_back(item.get());
    IndexItem(item.release());
    Changed();
}

// Takes ownership and uses the name the item already has, so it must be set before the call. An
// unnamed item is stored but cannot be found by name.
void VariableList::AdoptItem(std::unique_ptr<XVariableItem> item) {
    if (!item) return;
    items_.push_back(item.get());
    IndexItem(item.release());
}

// Compares addresses, not names, and hands ownership to the caller. A pointer that is not in this
// table gives nullptr and changes nothing.
std::unique_ptr<XVariableItem> VariableList::TakeItem(const XVariableItem* item) {
    if (!item) return nullptr;
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (*it != item) continue;
        std::unique_ptr<XVariableItem> taken(*it);
        items_.erase(it);
        // A later item of the same name may become the first: the index is
        // made anew (taking an item scans the table anyway).
        index_.reset();
        if (items_.size() >= kIndexedFrom) BuildIndex();
        Changed();
        return taken;
    }
    return nullptr;
}

char* VariableList::GetName(int32_t index) const {
    const XVariableItem* item = ItemAt(index);
    return item ? DupText(item->name) : nullptr;
}

// Returns the table's own item, not a copy. A small table is scanned in order and a larger one
// uses the hash index; both give the first item of that name, since the index refuses later
// duplicates.
XVariableItem* VariableList::FindStored(const char* name) const {
    if (!name) return nullptr;
    if (!index_) {
        for (XVariableItem* item : items_) {
            if (item && item->name && std::strcmp(item->name, name) == 0) return item;
        }
        return nullptr;
    }
    const size_t hash = NameHash(name);
    // The number of cells is a power of two, so the mask replaces a division: with 64 cells the
    // mask is 63.
    const size_t mask = index_->cells.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const NameIndex::Slot& slot = index_->cells[i];
        // Slots are not emptied one by one, so a free cell proves the name absent. The loop ends
        // because IndexItem keeps at least half of the cells free.
        if (!slot.item) return nullptr;
        if (slot.hash == hash && std::strcmp(slot.item->name, name) == 0) return slot.item;
    }
}

void VariableList::BuildIndex() {
    auto index = std::make_unique<NameIndex>();
    // Starts with at most half of the cells in use, so the loop below causes no growth: 20 items
    // ask for 42 cells and get 64.
    size_t size = 16;
    while (size < 2 * items_.size() + 2) size *= 2;
    index->cells.resize(size);
    // Must be set before the loop. IndexItem calls BuildIndex when it sees no index, and would
    // come back here without end. Going through items_ in order makes the first of equal names
    // win.
    index_ = std::move(index);
    for (XVariableItem* item : items_) IndexItem(item);
}

// Called after the item is in items_. Below kIndexedFrom items it does nothing; the item that
// reaches that count triggers a build covering the whole table. Renaming an item later would leave
// its slot under the old hash.
void VariableList::IndexItem(XVariableItem* item) {
    if (!index_) {
        if (items_.size() >= kIndexedFrom) BuildIndex();
        return;
    }
    if (!item || !item->name) return;
    NameIndex& index = *index_;
    // With 16 cells the eighth name still fits (2 * 8 is 16), while the ninth makes 18 and doubles
    // the table to 32.
    if (2 * (index.used + 1) > index.cells.size()) {
        // Twice the room; the first item of each name stays the one entered.
        std::vector<NameIndex::Slot> old(index.cells.size() * 2);
        // After the swap old holds the filled slots and index.cells the larger empty vector. The
        // names in old are already distinct and their hashes stored, so re-entering needs neither
        // a name comparison nor a new hash, and used stays the same.
        old.swap(index.cells);
        const size_t mask = index.cells.size() - 1;
        for (const NameIndex::Slot& slot : old) {
            if (!slot.item) continue;
            size_t i = slot.hash & mask;
            while (index.cells[i].item) i = (i + 1) & mask;
            index.cells[i] = slot;
        }
    }
    const size_t hash = NameHash(item->name);
    const size_t mask = index.cells.size() - 1;
    size_t i = hash & mask;
    for (; index.cells[i].item; i = (i + 1) & mask) {
        const NameIndex::Slot& slot = index.cells[i];
        if (slot.hash == hash && std::strcmp(slot.item->name, item->name) == 0) return;  // an earlier one wins
    }
    index.cells[i] = NameIndex::Slot{item, hash};
    // Counts filled cells, not items: a duplicate name has returned above and takes no cell.
    ++index.used;
}

// Returns a copy that the caller must delete, or nullptr if the name is unknown or its item has no
// variable. Changes to the copy do not reach the table.
XVariable* VariableList::FindVariable(const char* name) const {
    const XVariableItem* item = FindStored(name);
    if (!item || !item->value) return nullptr;
    auto* copy = new XVariable(*item->value);
    // A variable stored without a name of its own leaves with the name it was looked up by.
    if (!copy->name) copy->SetName(name);
    return copy;
}

// The ownership of the result depends on byReference: with true it is the table's item, which the
// caller must not delete and which ends with the table's hold on it; with false it is a new copy
// the caller must delete.
XVariableItem* VariableList::FindItem(const char* name, bool byReference) {
    XVariableItem* item = FindStored(name);
    if (!item) return nullptr;
    return byReference ? item : new XVariableItem(*item);
}

// An unknown name is ignored, not added; Add is the call that creates items.
void VariableList::SetVariable(const char* name, const XVariable& variable) {
    XVariableItem* item = FindStored(name);
    if (!item) return;
    if (!item->value) item->value = new XVariable();
    *item->value = variable;
}

void VariableList::SetItem(const char* name, const XVariableItem& source) {
    XVariableItem* item = FindStored(name);
    if (!item || item == &source) return;
    *item = source;
    // An item assignment keeps the target's number where the source holds
    // none; a variable given no value must not keep its earlier one.
    if (source.HoldsNoNumber() && item->value && item->value->kind == XVariable::KindNumber) {
        // The variable stays of number kind with no number behind it, the state HoldsNoNumber
        // reports as having no value.
        delete item->value->number;
        item->value->number = nullptr;
    }
}

void VariableList::SetItemTaken(const char* name, XVariableItem& source) {
    if (XVariableItem* item = FindStored(name)) SetFoundItemTaken(*item, source);
}

// For a caller that already has the item and can spare the lookup. Apart from taking the source's
// parts over instead of copying them, the outcome matches SetItem.
void VariableList::SetFoundItemTaken(XVariableItem& item, XVariableItem& source) {
    if (&item == &source) return;
    // Asked before the source gives its parts up (SetItem asks afterwards of
    // the source, which a copy leaves as it was).
    const bool noNumber = source.HoldsNoNumber();
    item.AssignTaken(source);
    if (noNumber && item.value && item.value->kind == XVariable::KindNumber) {
        delete item.value->number;
        item.value->number = nullptr;
    }
}

void VariableList::AddItemTaken(const char* name, XVariableItem& source) {
    if (!name) return;
    auto item = std::make_unique<XVariableItem>();
    // Empties the source's value into the new item, so the caller should not rely on the source's
    // contents afterwards. The item's name comes from the argument, as AssignTaken does not carry
    // it over.
    item->AssignTaken(source);
    item->SetName(name);
    items_.push_back(item.get());
    IndexItem(item.release());
    Changed();
}

int32_t VariableList::GetMemorySize() const {
    int64_t size = 2 * static_cast<int64_t>(sizeof(void*));
    for (const XVariableItem* item : items_) {
        if (item) size += item->GetMemorySize();
    }
    size += TextLength(name_);
    return ClampSize(size);
}

void VariableList::SwapItems(VariableList& other) {
    if (&other == this) return;
    items_.swap(other.items_);
    Changed();
    other.Changed();
}

// Appends copies to what the table already holds, so for a name present in both the earlier item
// stays the one found. The table's name changes only if the source has one. Copying from itself is
// refused, as the loop would be growing the vector it walks.
void VariableList::CopyFrom(const VariableList& source) {
    if (&source == this) return;
    Changed();
    if (source.name_) SetName(source.name_);
    // Room for the whole source is made at once, so the push_back calls below do not reallocate.
    items_.reserve(items_.size() + source.items_.size());
    for (const XVariableItem* item : source.items_) {
        if (!item) continue;
        auto copy = std::make_unique<XVariableItem>();
        *copy = *item;
        // The item assignment leaves the name out, so it is set here, before IndexItem needs it.
        copy->SetName(item->name);
        items_.push_back(copy.get());
        IndexItem(copy.release());
    }
}
