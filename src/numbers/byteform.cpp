// The byte-form codec of every value class (see byteform.h for the format
// and the rules the readers enforce). Writers build each embedded form in a
// buffer of its own, then append its length code and the form: the cost is
// linear in the form per nesting level.
#include "numbers/byteform.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "digits/extremnumber.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace tv::byteform {

namespace {

using namespace tv::byteform::frame;

// ------------------------------------------------------------ numeric value

// Moves t's value fields into v (v's name and flags stay); t receives v's
// old value and releases it with itself.
void SwapVariableValue(XVariable& v, XVariable& t) {
    // kind decides which of the other fields WriteVariable reads, so it has to travel with the
    // whole set; swapping a part of them would leave a kind without its value.
    std::swap(v.kind, t.kind);
    std::swap(v.number, t.number);
    std::swap(v.text, t.text);
    std::swap(v.textLength, t.textLength);
    // strtok's place belongs to the text it walks (a new text starts at 0).
    std::swap(v.textCompanion, t.textCompanion);
    std::swap(v.textWalk, t.textWalk);
    // object is an untyped pointer that WriteVariable casts according to subtype, so the two must
    // move together.
    std::swap(v.object, t.object);
    std::swap(v.subtype, t.subtype);
    std::swap(v.sharedObject, t.sharedObject);
    std::swap(v.dateTime, t.dateTime);
    std::swap(v.dateMicros, t.dateMicros);
}

// Exchanges the kind and every value pointer of the two items. ReadItem calls it as its last step:
// the finished value goes into the caller's item, and the pointers that item held go to the
// temporary. Both pair members, value and secondValue, have to move along with kind.
void SwapItemValue(XVariableItem& item, XVariableItem& t) {
    std::swap(item.kind, t.kind);
    std::swap(item.value, t.value);
    std::swap(item.secondValue, t.secondValue);
    std::swap(item.matrix, t.matrix);
    std::swap(item.formula, t.formula);
    std::swap(item.coordMatrix, t.coordMatrix);
}

}  // namespace

// --------------------------------------------------------- extended fraction

bool WriteExtFraction(const ExtFraction& f, std::vector<uint8_t>& out) {
    // The parts are collected here and reach out in a single insert at the end, so a part that
    // fails to write leaves out exactly as it was.
    std::vector<uint8_t> form;
    // Each part is one presence byte, followed by its framed number when the byte is 1. A fraction
    // 3/4 without a whole part gives 0, then 1 and the framed 3, then 1 and the framed 4. The sign
    // is not part of this form; WriteNumber puts it in front.
    for (const ExtremNumber* part : {f.whole, f.numerator, f.denominator}) {
        if (!part) {
            form.push_back(0);
            continue;
        }
        form.push_back(1);
        if (!PutEmbedded(form, *part, WriteExtremNumber)) return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

// SizeOf receives the writer itself, so the size follows any change to the form without a second
// layout to maintain. The other size functions work the same way.
int32_t ExtFractionSize(const ExtFraction& f) { return SizeOf(f, WriteExtFraction); }

// Replaces the three parts of f and leaves f.sign alone, since the sign lies outside this form and
// ReadNumber sets it. There is no consumed count: the bytes passed in must be exactly one
// fraction.
bool ReadExtFraction(ExtFraction& f, const uint8_t* bytes, size_t available, int32_t depth) {
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    // The parts are held here until the whole form has been read. A failure at the third part then
    // frees the first two and leaves f unchanged.
    std::unique_ptr<ExtremNumber> parts[3];
    for (auto& part : parts) {
        uint8_t present = 0;
        // A presence byte is 0 or 1; other values are refused, not taken as true.
        if (!r.Byte(&present) || present > 1) return false;
        if (present == 0) continue;
        part = std::make_unique<ExtremNumber>();
        if (!ReadFramed(r, [&](const uint8_t* s, size_t n, int32_t* used) {
                return ReadExtremNumber(*part, s, n, used, depth + 1);
            }))
            return false;
    }
    // The enclosing length code gives the extent of the fraction.
    if (!r.AtEnd()) return false;
    // Nothing can fail from here on, so the old parts may go. f owns its parts, and an absent part
    // becomes null, which WriteExtFraction writes back as a 0 byte.
    delete f.whole;
    delete f.numerator;
    delete f.denominator;
    f.whole = parts[0].release();
    f.numerator = parts[1].release();
    f.denominator = parts[2].release();
    return true;
}

// ------------------------------------------------------------ numeric value

bool WriteNumber(const XNumber& n, std::vector<uint8_t>& out) {
    // The form is a tag byte and a payload: tags 1 to 6 are the machine integers, 7 a double, 8 an
    // integer fraction, 9 an extended number and 10 an extended fraction. ReadNumber branches on
    // the same numbers, so both functions must change together.
    switch (n.type) {
    case XNumber::TypeInt: {
        uint64_t bits = 0;
        switch (n.subtype) {
        // Signed 32-bit values go through uint32_t, so -1 becomes 0xFFFFFFFF with no sign
        // extension into the upper half of bits.
        case XNumber::SubInt: bits = static_cast<uint32_t>(n.intValue); break;
        case XNumber::SubUInt: bits = n.uintValue; break;
        case XNumber::SubLong: bits = static_cast<uint32_t>(n.longValue); break;
        case XNumber::SubULong: bits = n.ulongValue; break;
        case XNumber::SubInt64: bits = static_cast<uint64_t>(n.int64Value); break;
        case XNumber::SubUInt64: bits = n.uint64Value; break;
        default: return false;
        }
        // The tag is derived from the subtype constant, and ReadNumber gets the subtype back as
        // tag - 1. The order of these constants is therefore part of the stored format, and so is
        // the rule that those from SubInt64 on take eight bytes.
        out.push_back(static_cast<uint8_t>(n.subtype + 1));
        PutLE(out, bits, n.subtype >= XNumber::SubInt64 ? 8 : 4);
        return true;
    }
    case XNumber::TypeDouble: {
        uint64_t bits = 0;
        // The bit pattern is copied, not converted, so negative zero, infinities and NaN payloads
        // are stored bit for bit.
        std::memcpy(&bits, &n.doubleValue, sizeof bits);
        out.push_back(7);
        PutLE(out, bits, 8);
        return true;
    }
    case XNumber::TypeIntFraction: {
        // A fraction type without its object is written as a default-constructed fraction, so the
        // reader always finds the full five fields.
        IntFraction zero;
        const IntFraction& f = n.intFraction ? *n.intFraction : zero;
        out.push_back(8);
        for (int32_t v : {f.whole, f.numerator, f.denominator, f.sign, f.overflow})
            PutLE(out, static_cast<uint32_t>(v), 4);
        return true;
    }
    case XNumber::TypeExtNumber: {
        ExtremNumber zero;
        std::vector<uint8_t> form;
        // The inner form is built before the tag is pushed, so a number that cannot be written
        // adds no stray tag to out.
        if (!WriteExtremNumber(n.extNumber ? *n.extNumber : zero, form)) return false;
        out.push_back(9);
        return PutFramed(out, form);
    }
    case XNumber::TypeExtFraction: {
        ExtFraction zero;
        const ExtFraction& f = n.extFraction ? *n.extFraction : zero;
        std::vector<uint8_t> form;
        if (!WriteExtFraction(f, form)) return false;
        out.push_back(10);
        // The sign goes between the tag and the frame, because the fraction's own form holds just
        // its three parts.
        out.push_back(SignByte(f.sign));
        return PutFramed(out, form);
    }
    default: return false;
    }
}

int32_t NumberSize(const XNumber& n) { return SizeOf(n, WriteNumber); }

// Reads one number from the front of bytes and reports its length in consumed, which may be null.
// Bytes after the number are allowed here; a caller that knows the exact extent compares consumed
// with it. n is changed only once the payload has been read in full, so a failed read leaves the
// old number in place.
bool ReadNumber(XNumber& n, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    // Set before the first check, so every failing return reports 0 bytes.
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    uint8_t tag = 0;
    if (!r.Byte(&tag)) return false;
    const uint8_t* raw = nullptr;
    if (tag >= 1 && tag <= 6) {
        // Tags 5 and 6 are the 64-bit subtypes. The bytes 1, 5, 0, 0, 0 give tag 1, width 4 and
        // bits 5, so n becomes a SubInt of 5 and five bytes are consumed.
        const int width = tag >= 5 ? 8 : 4;
        if (!r.Take(static_cast<size_t>(width), &raw)) return false;
        const uint64_t bits = GetLE(raw, width);
        // The unsigned 64-bit case has a setter of its own, so values above the int64_t maximum
        // need no trip through a signed argument.
        if (tag == 6)
            n.SetUInt64(bits);
        else if (tag == 5)
            n.SetMachineInt(XNumber::SubInt64, static_cast<int64_t>(bits));
        else
            n.SetMachineInt(tag - 1, static_cast<int64_t>(bits));
    } else if (tag == 7) {
        if (!r.Take(8, &raw)) return false;
        const uint64_t bits = GetLE(raw, 8);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        n.SetDouble(d);
    } else if (tag == 8) {
        // Five little-endian 32-bit fields, in the order in which WriteNumber puts them: whole,
        // numerator, denominator, sign, overflow.
        if (!r.Take(20, &raw)) return false;
        auto f = std::make_unique<IntFraction>();
        f->whole = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw, 4)));
        f->numerator = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw + 4, 4)));
        f->denominator = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw + 8, 4)));
        f->sign = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw + 12, 4)));
        f->overflow = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw + 16, 4)));
        // Reset comes after the new object is complete and before type and pointer are set. In the
        // other order it would act on the new value instead of the old one.
        n.Reset();
        n.type = XNumber::TypeIntFraction;
        n.intFraction = f.release();
    } else if (tag == 9) {
        auto x = std::make_unique<ExtremNumber>();
        if (!ReadFramed(r, [&](const uint8_t* s, size_t len, int32_t* used) {
                return ReadExtremNumber(*x, s, len, used, depth + 1);
            }))
            return false;
        n.Reset();
        n.type = XNumber::TypeExtNumber;
        n.extNumber = x.release();
    } else if (tag == 10) {
        uint8_t signByte = 0;
        int32_t sign = 0;
        // A sign byte that SignFromByte does not accept fails the read before the frame is looked
        // at.
        if (!r.Byte(&signByte) || !SignFromByte(signByte, &sign)) return false;
        const uint8_t* span = nullptr;
        int32_t len = 0;
        if (!r.Framed(&span, &len)) return false;
        auto f = std::make_unique<ExtFraction>();
        // ReadExtFraction reports no length and insists on using up the span, so no comparison of
        // used and len is needed here.
        if (!ReadExtFraction(*f, span, static_cast<size_t>(len), depth + 1)) return false;
        // The sign is set on the finished fraction, because ReadExtFraction does not touch it.
        f->sign = sign;
        n.Reset();
        n.type = XNumber::TypeExtFraction;
        n.extFraction = f.release();
    }
    // An unknown tag is consumed alone and leaves the number as it was.
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// ------------------------------------------------------------- script value

bool WriteVariable(const XVariable& v, std::vector<uint8_t>& out) {
    // The form is built apart from out and appended at the end, so any of the failing returns
    // below leaves out untouched.
    std::vector<uint8_t> form;
    switch (v.kind) {
    case XVariable::KindNumber:
        form.push_back(0);
        if (v.number) {
            if (!PutEmbedded(form, *v.number, WriteNumber)) return false;
        } else {
            // Length 0 marks a number variable that holds no number. A real number form has at
            // least its tag byte, so the two cannot be confused.
            PutLength(form, 0);
        }
        break;
    case XVariable::KindString: {
        // Every byte of the text, zero bytes included: the form gives its
        // length.
        const std::string_view text = v.TextView();
        // Length codes are written from an int32_t, so a longer text is refused before the cast
        // could change its size.
        if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
        form.push_back(1);
        PutLength(form, static_cast<int32_t>(text.size()));
        form.insert(form.end(), text.begin(), text.end());
        break;
    }
    case XVariable::KindObject:
        // An object variable without its object has no form. This differs from an item in
        // WriteItem, where a missing matrix or formula is written as length 0.
        if (!v.object) return false;
        switch (v.subtype) {
        case XVariable::ObjFormula: {
            const FormulaHooks* hooks = GetFormulaHooks();
            if (!hooks || !hooks->serialize) return false;
            int32_t len = 0;
            // The hook's buffer is released with delete[], so a serialize hook must allocate it
            // with new[] and give up ownership. A null buffer or a negative length counts as
            // failure.
            std::unique_ptr<uint8_t[]> f(hooks->serialize(*static_cast<const EquationItem*>(v.object), &len));
            if (!f || len < 0) return false;
            form.push_back(2);
            PutLength(form, len);
            form.insert(form.end(), f.get(), f.get() + len);
            break;
        }
        case XVariable::ObjPoint: {
            const auto* p = static_cast<const XPoint*>(v.object);
            // A point has a fixed size, so it carries no length code: one tag byte and two 32-bit
            // values, 9 bytes in all. The date and time form below is also unframed, with 8 + 4
            // bytes after its tag.
            form.push_back(3);
            PutLE(form, static_cast<uint32_t>(p->x), 4);
            PutLE(form, static_cast<uint32_t>(p->y), 4);
            break;
        }
        case XVariable::ObjMatrix:
            form.push_back(4);
            if (!PutEmbedded(form, *static_cast<const XMatrix*>(v.object), WriteMatrix)) return false;
            break;
        case XVariable::ObjCoordItem:
            form.push_back(5);
            if (!PutEmbedded(form, *static_cast<const CoordItem*>(v.object), WriteCoordItem)) return false;
            break;
        case XVariable::ObjCoordMatrix:
            form.push_back(6);
            if (!PutEmbedded(form, *static_cast<const CoordMatrix*>(v.object), WriteCoordMatrix)) return false;
            break;
        default:
            // Handles of windows, files and databases have no stored form.
            return false;
        }
        break;
    case XVariable::KindDateTime:
        form.push_back(kDateTimeTag);
        PutLE(form, static_cast<uint64_t>(v.dateTime), 8);
        PutLE(form, static_cast<uint32_t>(v.dateMicros), 4);
        break;
    default: return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t VariableSize(const XVariable& v) { return SizeOf(v, WriteVariable); }

// Builds the value in a temporary and swaps it into v as the last step. Every earlier return
// leaves v as it was, and the temporary releases whatever had been read so far.
bool ReadVariable(XVariable& v, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    uint8_t tag = 0;
    if (!r.Byte(&tag) || tag > kDateTimeTag) return false;
    XVariable t;
    const uint8_t* span = nullptr;
    int32_t len = 0;
    // Date and point are handled first because they have fixed sizes. All the other tags are
    // followed by a length code, which the common branch reads once for them.
    if (tag == kDateTimeTag) {
        if (!r.Take(12, &span)) return false;
        const auto micros = static_cast<int32_t>(static_cast<uint32_t>(GetLE(span + 8, 4)));
        // The microseconds are the part within one second: 999999 is accepted, 1000000 and
        // negative values are refused.
        if (micros < 0 || micros > 999999) return false;
        t.SetDateTime(static_cast<int64_t>(GetLE(span, 8)), micros);
    } else if (tag == 3) {
        if (!r.Take(8, &span)) return false;
        t.SetPoint(XPoint{static_cast<int32_t>(static_cast<uint32_t>(GetLE(span, 4))),
                          static_cast<int32_t>(static_cast<uint32_t>(GetLE(span + 4, 4)))});
    } else {
        if (!r.Framed(&span, &len)) return false;
        const size_t n = static_cast<size_t>(len);
        int32_t used = 0;
        switch (tag) {
        case 0:
            // A zero-length frame still makes a number variable, with a null number; this is the
            // counterpart of the length 0 in WriteVariable.
            t.kind = XVariable::KindNumber;
            if (len > 0) {
                auto number = std::make_unique<XNumber>();
                // The number must fill its frame exactly. Without the comparison, leftover bytes
                // in the frame would be skipped unnoticed.
                if (!ReadNumber(*number, span, n, &used, depth + 1) || used != len) return false;
                t.number = number.release();
            }
            break;
        case 1: t.SetString(std::string_view(reinterpret_cast<const char*>(span), n)); break;
        case 2: {
            const FormulaHooks* hooks = GetFormulaHooks();
            if (!hooks || !hooks->deserialize) return false;
            EquationItem* f = hooks->deserialize(span, n, &used);
            if (!f) return false;
            // The formula goes to t before the length check, so that t releases it if the check
            // fails.
            t.SetFormula(f);
            if (used != len) return false;
            break;
        }
        case 4: {
            auto m = std::make_unique<XMatrix>();
            if (!ReadMatrix(*m, span, n, &used, depth + 1) || used != len) return false;
            t.SetMatrix(m.release());
            break;
        }
        case 5: {
            auto p = std::make_unique<CoordItem>();
            if (!ReadCoordItem(*p, span, n, &used, depth + 1) || used != len) return false;
            t.SetCoordItem(p.release());
            break;
        }
        case 6: {
            auto c = std::make_unique<CoordMatrix>();
            if (!ReadCoordMatrix(*c, span, n, &used, depth + 1) || used != len) return false;
            t.SetCoordMatrix(c.release());
            break;
        }
        default: return false;
        }
    }
    // The last step that touches v. Its name and flags are not among the swapped fields, so
    // reading a value does not rename the variable.
    SwapVariableValue(v, t);
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// ------------------------------------------------------------ variable item

bool WriteItem(const XVariableItem& item, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
    switch (item.kind) {
    // An item is a tag byte and one frame, for every kind. Length 0 stands for a missing value,
    // matrix, formula or coordinate matrix, so an item with a null pointer can be written and read
    // back as such.
    case XVariableItem::KindValue:
        form.push_back(0);
        if (item.value) {
            if (!PutEmbedded(form, *item.value, WriteVariable)) return false;
        } else {
            PutLength(form, 0);
        }
        break;
    case XVariableItem::KindMatrix:
        form.push_back(1);
        if (item.matrix) {
            if (!PutEmbedded(form, *item.matrix, WriteMatrix)) return false;
        } else {
            PutLength(form, 0);
        }
        break;
    case XVariableItem::KindFormula:
        form.push_back(2);
        if (item.formula) {
            const FormulaHooks* hooks = GetFormulaHooks();
            if (!hooks || !hooks->serialize) return false;
            int32_t len = 0;
            std::unique_ptr<uint8_t[]> f(hooks->serialize(*item.formula, &len));
            if (!f || len < 0) return false;
            PutLength(form, len);
            form.insert(form.end(), f.get(), f.get() + len);
        } else {
            PutLength(form, 0);
        }
        break;
    case XVariableItem::KindCoordMatrix:
        form.push_back(3);
        if (item.coordMatrix) {
            if (!PutEmbedded(form, *item.coordMatrix, WriteCoordMatrix)) return false;
        } else {
            PutLength(form, 0);
        }
        break;
    case XVariableItem::KindPair: {
        // Both members share one outer frame, and each has a length code of its own inside it. A
        // pair with no members is therefore two zero length codes, not an empty frame.
        std::vector<uint8_t> pair;
        for (const XVariable* member : {item.value, item.secondValue}) {
            if (member) {
                if (!PutEmbedded(pair, *member, WriteVariable)) return false;
            } else {
                PutLength(pair, 0);
            }
        }
        form.push_back(4);
        if (!PutFramed(form, pair)) return false;
        break;
    }
    default: return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t ItemSize(const XVariableItem& item) { return SizeOf(item, WriteItem); }

namespace {

// A framed variable form; length 0 leaves *out null.
bool ReadOptionalVariable(Reader& r, std::unique_ptr<XVariable>* out, int32_t depth) {
    const uint8_t* span = nullptr;
    int32_t len = 0;
    if (!r.Framed(&span, &len)) return false;
    // An absent member is a success, not a failure; the caller tells the cases apart by the null
    // pointer.
    if (len == 0) return true;
    auto v = std::make_unique<XVariable>();
    int32_t used = 0;
    if (!ReadVariable(*v, span, static_cast<size_t>(len), &used, depth) || used != len) return false;
    *out = std::move(v);
    return true;
}

}  // namespace

// Works like ReadVariable: the item is built in a temporary and swapped in at the end. Every kind
// is framed here, so the length is read once, before the switch.
bool ReadItem(XVariableItem& item, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    uint8_t tag = 0;
    if (!r.Byte(&tag) || tag > 4) return false;
    XVariableItem t;
    const uint8_t* span = nullptr;
    int32_t len = 0;
    if (!r.Framed(&span, &len)) return false;
    const size_t n = static_cast<size_t>(len);
    int32_t used = 0;
    switch (tag) {
    case 0:
        t.kind = XVariableItem::KindValue;
        if (len > 0) {
            auto v = std::make_unique<XVariable>();
            if (!ReadVariable(*v, span, n, &used, depth + 1) || used != len) return false;
            t.value = v.release();
        }
        break;
    case 1:
        t.kind = XVariableItem::KindMatrix;
        if (len > 0) {
            auto m = std::make_unique<XMatrix>();
            if (!ReadMatrix(*m, span, n, &used, depth + 1) || used != len) return false;
            t.matrix = m.release();
        }
        break;
    case 2:
        t.kind = XVariableItem::KindFormula;
        if (len > 0) {
            const FormulaHooks* hooks = GetFormulaHooks();
            if (!hooks || !hooks->deserialize) return false;
            EquationItem* f = hooks->deserialize(span, n, &used);
            if (!f) return false;
            // Stored in t before the length check, so the formula already has a holder when that
            // check returns early.
            t.formula = f;
            if (used != len) return false;
        }
        break;
    case 3:
        t.kind = XVariableItem::KindCoordMatrix;
        if (len > 0) {
            auto c = std::make_unique<CoordMatrix>();
            if (!ReadCoordMatrix(*c, span, n, &used, depth + 1) || used != len) return false;
            t.coordMatrix = c.release();
        }
        break;
    case 4: {
        t.kind = XVariableItem::KindPair;
        // A second reader limited to the pair's frame keeps a member's length code from reaching
        // into the bytes after the item.
        Reader pair(span, n);
        std::unique_ptr<XVariable> first;
        std::unique_ptr<XVariable> second;
        if (!ReadOptionalVariable(pair, &first, depth + 1)) return false;
        if (!ReadOptionalVariable(pair, &second, depth + 1)) return false;
        // The two members must use up the frame; extra bytes after the second one fail the read.
        if (!pair.AtEnd()) return false;
        t.value = first.release();
        t.secondValue = second.release();
        break;
    }
    default: return false;
    }
    SwapItemValue(item, t);
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// ------------------------------------------------------------------- matrix

bool WriteMatrix(const XMatrix& m, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
    const int32_t dims = m.GetDimCount();
    const int32_t count = m.GetCellCount();
    // The header is the dimension count, the cell count and a presence byte for the size list. A 2
    // x 3 matrix gives 2, 6, 1, then 2 again with the sizes 2 and 3, then six cells. A single
    // dimension of 5 gives 1, 5, 0 and five cells, because its size equals the cell count.
    PutLength(form, dims);
    PutLength(form, count);
    if (dims < 2) {
        form.push_back(0);
    } else {
        form.push_back(1);
        PutLength(form, dims);
        for (int32_t size : m.Dims()) PutLength(form, size);
    }
    // Stands in for null cells. Every position is written, since the form carries no cell indexes
    // and the reader places cells by their order.
    const XVariableItem empty;
    for (int32_t i = 0; i < count; ++i) {
        const XVariableItem* cell = m.CellAt(i);
        if (!PutEmbedded(form, cell ? *cell : empty, WriteItem)) return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t MatrixSize(const XMatrix& m) { return SizeOf(m, WriteMatrix); }

// Checks the header against the limits and the bytes left before it allocates, then reads the
// cells and hands everything to m in one step. Depth grows by one per call: a matrix at depth 0
// reads its items at 1, a value in an item at 2, and a matrix inside that value at 3.
bool ReadMatrix(XMatrix& m, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    int32_t dimCount = 0;
    int32_t count = 0;
    uint8_t present = 0;
    if (!r.Length(&dimCount) || !r.Length(&count) || !r.Byte(&present)) return false;
    if (dimCount > XMatrix::kMaxDimensions || count > XMatrix::kMaxMatrixCells) return false;
    // Each cell takes at least seven bytes: its length code and an empty item.
    if (static_cast<size_t>(count) > r.Left() / 7) return false;
    std::vector<int32_t> dims;
    if (dimCount < 2) {
        if (present != 0) return false;
        // One dimension takes its size from the cell count. With no dimensions the matrix must
        // have no cells.
        if (dimCount == 1)
            dims.push_back(count);
        else if (count != 0)
            return false;
    } else {
        if (present != 1) return false;
        int32_t k = 0;
        if (!r.Length(&k) || k != dimCount) return false;
        int64_t product = 1;
        for (int32_t i = 0; i < k; ++i) {
            int32_t size = 0;
            if (!r.Length(&size)) return false;
            dims.push_back(size);
            product *= size;
            // Holding the product just above the limit keeps a long list of sizes from overflowing
            // int64_t. The held value can still match no accepted count, and a later size of 0
            // still brings the product to 0.
            if (product > XMatrix::kMaxMatrixCells) product = XMatrix::kMaxMatrixCells + 1;
        }
        if (product != count) return false;
    }
    std::vector<XVariableItem*> cells(static_cast<size_t>(count), nullptr);
    // The vector holds raw pointers, so this guard deletes the cells read so far when a later cell
    // fails.
    struct Guard {
        std::vector<XVariableItem*>& cells;
        ~Guard() {
            for (XVariableItem* c : cells) delete c;
        }
    } guard{cells};
    for (int32_t i = 0; i < count; ++i) {
        auto cell = std::make_unique<XVariableItem>();
        if (!ReadFramed(
                r, [&](const uint8_t* s, size_t n, int32_t* used) { return ReadItem(*cell, s, n, used, depth + 1); }))
            return false;
        // An item that holds nothing is an empty cell.
        if (cell->kind == XVariableItem::KindValue && !cell->value) continue;
        cells[static_cast<size_t>(i)] = cell.release();
    }
    m.Adopt(std::move(dims), std::move(cells));
    // After Adopt the cells belong to m. Clearing the vector makes sure the guard finds no
    // pointers to delete, whatever the move left in it.
    cells.clear();
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// --------------------------------------------------------- coordinate item

bool WriteCoordItem(const CoordItem& p, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
    // Four optional numbers in fixed order, each with a presence byte. An item with x and y alone
    // gives 1, framed x, 1, framed y, 0, 0.
    for (const XNumber* value : {p.x, p.y, p.extra1, p.extra2}) {
        if (!value) {
            form.push_back(0);
            continue;
        }
        form.push_back(1);
        if (!PutEmbedded(form, *value, WriteNumber)) return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t CoordItemSize(const CoordItem& p) { return SizeOf(p, WriteCoordItem); }

// Reads all four slots before it changes p, so a failure in extra2 leaves even the old x in place.
bool ReadCoordItem(CoordItem& p, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    std::unique_ptr<XNumber> values[4];
    for (auto& value : values) {
        uint8_t present = 0;
        if (!r.Byte(&present) || present > 1) return false;
        if (present == 0) continue;
        value = std::make_unique<XNumber>();
        if (!ReadFramed(r, [&](const uint8_t* s, size_t n, int32_t* used) {
                return ReadNumber(*value, s, n, used, depth + 1);
            }))
            return false;
    }
    // p owns its numbers. They are replaced as a set, and a slot absent from the form becomes null
    // instead of keeping its old value.
    delete p.x;
    delete p.y;
    delete p.extra1;
    delete p.extra2;
    p.x = values[0].release();
    p.y = values[1].release();
    p.extra1 = values[2].release();
    p.extra2 = values[3].release();
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// ------------------------------------------------------- coordinate series

bool WriteCoordDistance(const CoordDistance& s, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
    // The series is written as start, end, step and points, each behind a presence byte. A series
    // with none of them is four zero bytes.
    for (const CoordItem* bound : {s.startItem, s.endItem}) {
        if (!bound) {
            form.push_back(0);
            continue;
        }
        form.push_back(1);
        if (!PutEmbedded(form, *bound, WriteCoordItem)) return false;
    }
    if (s.step) {
        form.push_back(1);
        if (!PutEmbedded(form, *s.step, WriteNumber)) return false;
    } else {
        form.push_back(0);
    }
    // An empty point list is written as a 0 byte with no count after it.
    if (s.points.empty()) {
        form.push_back(0);
    } else {
        if (s.points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
        form.push_back(1);
        PutLength(form, static_cast<int32_t>(s.points.size()));
        for (const CoordItem* point : s.points) {
            // Points have no presence byte, so a null point cannot be expressed and fails the
            // write.
            if (!point || !PutEmbedded(form, *point, WriteCoordItem)) return false;
        }
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t CoordDistanceSize(const CoordDistance& s) { return SizeOf(s, WriteCoordDistance); }

// Reads a series into a temporary and swaps it into s at the end. Beyond the layout it enforces
// the order of the points, so a series accepted here can be searched by x.
bool ReadCoordDistance(CoordDistance& s, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    CoordDistance t;
    // The items and numbers read below are allocated here, so the series is marked as their owner
    // before the first one is stored.
    t.owner = 1;
    for (CoordItem** bound : {&t.startItem, &t.endItem}) {
        uint8_t present = 0;
        if (!r.Byte(&present) || present > 1) return false;
        if (present == 0) continue;
        auto item = std::make_unique<CoordItem>();
        if (!ReadFramed(r, [&](const uint8_t* sp, size_t n, int32_t* used) {
                return ReadCoordItem(*item, sp, n, used, depth + 1);
            }))
            return false;
        *bound = item.release();
    }
    uint8_t present = 0;
    if (!r.Byte(&present) || present > 1) return false;
    if (present == 1) {
        auto step = std::make_unique<XNumber>();
        if (!ReadFramed(r, [&](const uint8_t* sp, size_t n, int32_t* used) {
                return ReadNumber(*step, sp, n, used, depth + 1);
            }))
            return false;
        t.step = step.release();
    }
    if (!r.Byte(&present) || present > 1) return false;
    if (present == 1) {
        int32_t count = 0;
        if (!r.Length(&count)) return false;
        // A point takes at least seven bytes: its length code and four
        // presence bytes.
        if (static_cast<size_t>(count) > r.Left() / 7) return false;
        t.points.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            auto point = std::make_unique<CoordItem>();
            if (!ReadFramed(r, [&](const uint8_t* sp, size_t n, int32_t* used) {
                    return ReadCoordItem(*point, sp, n, used, depth + 1);
                }))
                return false;
            // The search by x needs an x on every point, in ascending order.
            if (!point->x) return false;
            // Refuses a point whose predecessor has a greater x; equal neighbours pass. The x
            // values 1, 3, 3 are accepted, while 1, 3, 2 fail at the third point.
            if (!t.points.empty() && t.points.back()->x->CompareNumber(*point->x, kCmpGreater)) return false;
            t.points.push_back(point.release());
        }
    }
    std::swap(s.startItem, t.startItem);
    std::swap(s.endItem, t.endItem);
    std::swap(s.step, t.step);
    // The owner flag moves with the pointers it describes: s gets 1 for the new objects, and t
    // keeps the old flag with the old ones.
    std::swap(s.owner, t.owner);
    std::swap(s.points, t.points);
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// ------------------------------------------------------- coordinate matrix

bool WriteCoordMatrix(const CoordMatrix& c, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
    if (c.series.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    // A count and that many framed series. The current series and point are not stored.
    PutLength(form, static_cast<int32_t>(c.series.size()));
    for (const CoordDistance* s : c.series) {
        if (!s || !PutEmbedded(form, *s, WriteCoordDistance)) return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t CoordMatrixSize(const CoordMatrix& c) { return SizeOf(c, WriteCoordMatrix); }

// Reads every series into a temporary before c changes, so one bad series leaves c with its old
// series and its old position.
bool ReadCoordMatrix(CoordMatrix& c, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    int32_t count = 0;
    if (!r.Length(&count)) return false;
    // A series takes at least seven bytes: its length code and four bytes.
    if (static_cast<size_t>(count) > r.Left() / 7) return false;
    CoordMatrix t;
    t.series.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto s = std::make_unique<CoordDistance>();
        if (!ReadFramed(r, [&](const uint8_t* sp, size_t n, int32_t* used) {
                return ReadCoordDistance(*s, sp, n, used, depth + 1);
            }))
            return false;
        t.series.push_back(s.release());
    }
    std::swap(c.series, t.series);
    // The position referred to the old list and could lie outside the new one, so it goes back to
    // the start.
    c.currentSeries = 0;
    c.currentPoint = 0;
    c.restart = 0;
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

}  // namespace tv::byteform
