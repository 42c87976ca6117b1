// The byte-form codec of every value class (see byteform.h for the format
// and the rules the readers enforce). Writers build each embedded form in a
// buffer of its own, then append its length code and the form: the cost is
// linear in the form per nesting level.
#include "numbers/byteform.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "numbers/coordmatrix.h"
#include "numbers/extremnumber.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace tv::byteform {

namespace {

void PutLE(std::vector<uint8_t>& out, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Appends L(size of form) and the form; false when the form is too large
// for a length code.
bool PutFramed(std::vector<uint8_t>& out, const std::vector<uint8_t>& form) {
    if (form.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    PutLength(out, static_cast<int32_t>(form.size()));
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

template <class T, class W>
bool PutEmbedded(std::vector<uint8_t>& out, const T& object, W writer) {
    std::vector<uint8_t> form;
    if (!writer(object, form)) return false;
    return PutFramed(out, form);
}

template <class T, class W>
int32_t SizeOf(const T& object, W writer) {
    std::vector<uint8_t> form;
    if (!writer(object, form)) return -1;
    if (form.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
    return static_cast<int32_t>(form.size());
}

// A bounded cursor over one form.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t available) : p_(bytes), n_(bytes ? available : 0) {}

    size_t Used() const { return pos_; }
    size_t Left() const { return n_ - pos_; }
    bool AtEnd() const { return pos_ == n_; }
    bool PeekIsZero() const { return pos_ < n_ && p_[pos_] == 0; }

    bool Byte(uint8_t* b) {
        if (pos_ >= n_) return false;
        *b = p_[pos_++];
        return true;
    }
    bool Length(int32_t* v) {
        int32_t used = 0;
        const int32_t value = ReadLength(p_ + pos_, Left(), &used);
        if (value < 0) return false;
        pos_ += static_cast<size_t>(used);
        *v = value;
        return true;
    }
    bool Take(size_t k, const uint8_t** out) {
        if (k > Left()) return false;
        *out = p_ + pos_;
        pos_ += k;
        return true;
    }
    // L(len) and the span of len bytes after it.
    bool Framed(const uint8_t** span, int32_t* len) {
        if (!Length(len)) return false;
        return Take(static_cast<size_t>(*len), span);
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// Calls read(span, len, &consumed) on a framed form and insists that the
// embedded reader used exactly the framed length.
template <class F>
bool ReadFramed(Reader& r, F read) {
    const uint8_t* span = nullptr;
    int32_t len = 0;
    if (!r.Framed(&span, &len)) return false;
    int32_t consumed = 0;
    if (!read(span, static_cast<size_t>(len), &consumed)) return false;
    return consumed == len;
}

uint8_t SignByte(int32_t sign) { return sign == 0 ? 0 : (sign > 0 ? 1 : 2); }

bool SignFromByte(uint8_t b, int32_t* sign) {
    if (b > 2) return false;
    *sign = b == 0 ? 0 : (b == 1 ? 1 : -1);
    return true;
}

// ----------------------------------------------------------- extreme number

bool PutDigits(std::vector<uint8_t>& out, const NumberDigit* digits, uint32_t count, int32_t type) {
    if (count == 0) {
        out.push_back(0);
        return true;
    }
    if (!digits || count > kMaxDigitCount) return false;
    const int width = DigitWidth(type);
    const uint64_t base = DigitBase(type);
    PutLength(out, static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        if (static_cast<uint64_t>(digits[i]) >= base) return false;
        PutLE(out, digits[i], width);
    }
    return true;
}

bool GetDigits(Reader& r, int32_t type, NumberDigit** digits, uint32_t* count) {
    *digits = nullptr;
    *count = 0;
    // A single zero byte stands for no digits.
    if (r.PeekIsZero()) {
        uint8_t zero = 0;
        return r.Byte(&zero);
    }
    int32_t n = 0;
    if (!r.Length(&n)) return false;
    if (n == 0) return true;
    if (static_cast<uint32_t>(n) > kMaxDigitCount) return false;
    const int width = DigitWidth(type);
    const uint64_t base = DigitBase(type);
    const uint8_t* raw = nullptr;
    if (!r.Take(static_cast<size_t>(n) * static_cast<size_t>(width), &raw)) return false;
    std::unique_ptr<NumberDigit[]> cells(ExtremNumber::AllocDigits(static_cast<size_t>(n)));
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t d = GetLE(raw + static_cast<size_t>(i) * width, width);
        if (d >= base) return false;
        cells[i] = static_cast<NumberDigit>(d);
    }
    *digits = cells.release();
    *count = static_cast<uint32_t>(n);
    return true;
}

bool GetText(Reader& r, int32_t len, std::string* text) {
    const uint8_t* raw = nullptr;
    if (!r.Take(static_cast<size_t>(len), &raw)) return false;
    text->assign(reinterpret_cast<const char*>(raw), static_cast<size_t>(len));
    return true;
}

// ------------------------------------------------------------ numeric value

// Moves t's value fields into v (v's name and flags stay); t receives v's
// old value and releases it with itself.
void SwapVariableValue(XVariable& v, XVariable& t) {
    std::swap(v.kind, t.kind);
    std::swap(v.number, t.number);
    std::swap(v.text, t.text);
    std::swap(v.object, t.object);
    std::swap(v.subtype, t.subtype);
    std::swap(v.sharedObject, t.sharedObject);
}

void SwapItemValue(XVariableItem& item, XVariableItem& t) {
    std::swap(item.kind, t.kind);
    std::swap(item.value, t.value);
    std::swap(item.secondValue, t.secondValue);
    std::swap(item.matrix, t.matrix);
    std::swap(item.formula, t.formula);
    std::swap(item.coordMatrix, t.coordMatrix);
}

}  // namespace

// ---------------------------------------------------------------- framing

void PutLength(std::vector<uint8_t>& out, int32_t value) {
    uint32_t v = value < 0 ? 0u : static_cast<uint32_t>(value);
    int n = 0;
    uint32_t rest = v;
    do {
        ++n;
        rest /= 256;
    } while (rest != 0);
    out.push_back(static_cast<uint8_t>(n + 1));
    for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        v >>= 8;
    }
    out.push_back(0);
}

int32_t LengthCodeSize(int32_t value) {
    uint32_t v = value < 0 ? 0u : static_cast<uint32_t>(value);
    int32_t n = 0;
    do {
        ++n;
        v /= 256;
    } while (v != 0);
    return n + 2;
}

int32_t ReadLength(const uint8_t* bytes, size_t available, int32_t* used) {
    if (used) *used = 0;
    if (!bytes || available < 1) return -1;
    const uint8_t c = bytes[0];
    // At least one value byte and the closing zero; at most four value bytes.
    if (c < 2 || c > 5) return -1;
    if (available < static_cast<size_t>(c) + 1) return -1;
    if (bytes[c] != 0) return -1;
    uint64_t value = 0;
    for (int i = 0; i < c - 1; ++i) value |= static_cast<uint64_t>(bytes[1 + i]) << (8 * i);
    if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
    if (used) *used = c + 1;
    return static_cast<int32_t>(value);
}

uint8_t* ToBuffer(const std::vector<uint8_t>& form, int32_t* length) {
    auto* buffer = new uint8_t[form.size() + 2]();
    if (!form.empty()) std::memcpy(buffer, form.data(), form.size());
    if (length) *length = static_cast<int32_t>(form.size());
    return buffer;
}

// ----------------------------------------------------------- extreme number

bool WriteExtremNumber(const ExtremNumber& x, std::vector<uint8_t>& out) {
    if (x.digitType < 0 || x.digitType >= kDigitTypeCount) return false;
    std::vector<uint8_t> form;
    form.push_back(SignByte(x.sign));
    form.push_back(static_cast<uint8_t>(x.digitType));
    if (!PutDigits(form, x.intDigits, x.intCount, x.digitType)) return false;
    if (!PutDigits(form, x.fracDigits, x.fracCount, x.digitType)) return false;
    if (x.textsOwned == 1 && x.fractionTexts) {
        const char* num = x.fractionTexts->numerator ? x.fractionTexts->numerator : "";
        const char* den = x.fractionTexts->denominator ? x.fractionTexts->denominator : "";
        const size_t numLen = std::strlen(num);
        const size_t denLen = std::strlen(den);
        if (numLen > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
            denLen > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return false;
        form.push_back(1);
        PutLength(form, static_cast<int32_t>(numLen));
        PutLength(form, static_cast<int32_t>(denLen));
        form.insert(form.end(), num, num + numLen);
        form.insert(form.end(), den, den + denLen);
    } else {
        form.push_back(0);
    }
    if (x.exponentMode == kMantissaNormal) {
        form.push_back(1);
        PutLE(form, static_cast<uint32_t>(x.intExponent), 4);
    } else if (x.exponentMode == kMantissaExtreme && x.exponentNumber) {
        form.push_back(2);
        if (!PutEmbedded(form, *x.exponentNumber, WriteExtremNumber)) return false;
    } else {
        form.push_back(0);
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t ExtremNumberSize(const ExtremNumber& x) { return SizeOf(x, WriteExtremNumber); }

bool ReadExtremNumber(ExtremNumber& x, const uint8_t* bytes, size_t available, int32_t* consumed,
                      int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    ExtremNumber t;
    uint8_t b = 0;
    if (!r.Byte(&b) || !SignFromByte(b, &t.sign)) return false;
    if (!r.Byte(&b) || b >= kDigitTypeCount) return false;
    t.digitType = b;
    if (!GetDigits(r, t.digitType, &t.intDigits, &t.intCount)) return false;
    if (!GetDigits(r, t.digitType, &t.fracDigits, &t.fracCount)) return false;
    if (!r.Byte(&b) || b > 1) return false;
    if (b == 1) {
        int32_t numLen = 0;
        int32_t denLen = 0;
        if (!r.Length(&numLen) || !r.Length(&denLen)) return false;
        std::string num;
        std::string den;
        if (!GetText(r, numLen, &num) || !GetText(r, denLen, &den)) return false;
        auto texts = std::make_unique<FractionTexts>();
        texts->SetTexts(num.c_str(), den.c_str());
        t.fractionTexts = texts.release();
        t.textsOwned = 1;
    }
    if (!r.Byte(&b)) return false;
    if (b == 1) {
        const uint8_t* raw = nullptr;
        if (!r.Take(4, &raw)) return false;
        t.intExponent = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw, 4)));
        t.exponentMode = kMantissaNormal;
    } else if (b == 2) {
        auto exponent = std::make_unique<ExtremNumber>();
        if (!ReadFramed(r, [&](const uint8_t* s, size_t n, int32_t* used) {
                return ReadExtremNumber(*exponent, s, n, used, depth + 1);
            }))
            return false;
        t.exponentNumber = exponent.release();
        t.exponentMode = kMantissaExtreme;
    }
    // Any other marker leaves the number without an exponent.
    x = std::move(t);
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// --------------------------------------------------------- extended fraction

bool WriteExtFraction(const ExtFraction& f, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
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

int32_t ExtFractionSize(const ExtFraction& f) { return SizeOf(f, WriteExtFraction); }

bool ReadExtFraction(ExtFraction& f, const uint8_t* bytes, size_t available, int32_t depth) {
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    std::unique_ptr<ExtremNumber> parts[3];
    for (auto& part : parts) {
        uint8_t present = 0;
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
    switch (n.type) {
    case XNumber::TypeInt: {
        uint64_t bits = 0;
        switch (n.subtype) {
        case XNumber::SubInt: bits = static_cast<uint32_t>(n.intValue); break;
        case XNumber::SubUInt: bits = n.uintValue; break;
        case XNumber::SubLong: bits = static_cast<uint32_t>(n.longValue); break;
        case XNumber::SubULong: bits = n.ulongValue; break;
        case XNumber::SubInt64: bits = static_cast<uint64_t>(n.int64Value); break;
        case XNumber::SubUInt64: bits = n.uint64Value; break;
        default: return false;
        }
        out.push_back(static_cast<uint8_t>(n.subtype + 1));
        PutLE(out, bits, n.subtype >= XNumber::SubInt64 ? 8 : 4);
        return true;
    }
    case XNumber::TypeDouble: {
        uint64_t bits = 0;
        std::memcpy(&bits, &n.doubleValue, sizeof bits);
        out.push_back(7);
        PutLE(out, bits, 8);
        return true;
    }
    case XNumber::TypeIntFraction: {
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
        out.push_back(SignByte(f.sign));
        return PutFramed(out, form);
    }
    default:
        return false;
    }
}

int32_t NumberSize(const XNumber& n) { return SizeOf(n, WriteNumber); }

bool ReadNumber(XNumber& n, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    uint8_t tag = 0;
    if (!r.Byte(&tag)) return false;
    const uint8_t* raw = nullptr;
    if (tag >= 1 && tag <= 6) {
        const int width = tag >= 5 ? 8 : 4;
        if (!r.Take(static_cast<size_t>(width), &raw)) return false;
        const uint64_t bits = GetLE(raw, width);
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
        if (!r.Take(20, &raw)) return false;
        auto f = std::make_unique<IntFraction>();
        f->whole = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw, 4)));
        f->numerator = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw + 4, 4)));
        f->denominator = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw + 8, 4)));
        f->sign = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw + 12, 4)));
        f->overflow = static_cast<int32_t>(static_cast<uint32_t>(GetLE(raw + 16, 4)));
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
        if (!r.Byte(&signByte) || !SignFromByte(signByte, &sign)) return false;
        const uint8_t* span = nullptr;
        int32_t len = 0;
        if (!r.Framed(&span, &len)) return false;
        auto f = std::make_unique<ExtFraction>();
        if (!ReadExtFraction(*f, span, static_cast<size_t>(len), depth + 1)) return false;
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
    std::vector<uint8_t> form;
    switch (v.kind) {
    case XVariable::KindNumber:
        form.push_back(0);
        if (v.number) {
            if (!PutEmbedded(form, *v.number, WriteNumber)) return false;
        } else {
            PutLength(form, 0);
        }
        break;
    case XVariable::KindString: {
        const char* text = v.text ? v.text : "";
        const size_t len = std::strlen(text);
        if (len > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
        form.push_back(1);
        PutLength(form, static_cast<int32_t>(len));
        form.insert(form.end(), text, text + len);
        break;
    }
    case XVariable::KindObject:
        if (!v.object) return false;
        switch (v.subtype) {
        case XVariable::ObjFormula: {
            const FormulaHooks* hooks = GetFormulaHooks();
            if (!hooks || !hooks->serialize) return false;
            int32_t len = 0;
            std::unique_ptr<uint8_t[]> f(hooks->serialize(*static_cast<const EquationItem*>(v.object), &len));
            if (!f || len < 0) return false;
            form.push_back(2);
            PutLength(form, len);
            form.insert(form.end(), f.get(), f.get() + len);
            break;
        }
        case XVariable::ObjPoint: {
            const auto* p = static_cast<const XPoint*>(v.object);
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
    default:
        return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t VariableSize(const XVariable& v) { return SizeOf(v, WriteVariable); }

bool ReadVariable(XVariable& v, const uint8_t* bytes, size_t available, int32_t* consumed, int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    uint8_t tag = 0;
    if (!r.Byte(&tag) || tag > 6) return false;
    XVariable t;
    const uint8_t* span = nullptr;
    int32_t len = 0;
    if (tag == 3) {
        if (!r.Take(8, &span)) return false;
        t.SetPoint(XPoint{static_cast<int32_t>(static_cast<uint32_t>(GetLE(span, 4))),
                          static_cast<int32_t>(static_cast<uint32_t>(GetLE(span + 4, 4)))});
    } else {
        if (!r.Framed(&span, &len)) return false;
        const size_t n = static_cast<size_t>(len);
        int32_t used = 0;
        switch (tag) {
        case 0:
            t.kind = XVariable::KindNumber;
            if (len > 0) {
                auto number = std::make_unique<XNumber>();
                if (!ReadNumber(*number, span, n, &used, depth + 1) || used != len) return false;
                t.number = number.release();
            }
            break;
        case 1:
            t.SetString(std::string(reinterpret_cast<const char*>(span), n).c_str());
            break;
        case 2: {
            const FormulaHooks* hooks = GetFormulaHooks();
            if (!hooks || !hooks->deserialize) return false;
            EquationItem* f = hooks->deserialize(span, n, &used);
            if (!f) return false;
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
        default:
            return false;
        }
    }
    SwapVariableValue(v, t);
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// ------------------------------------------------------------ variable item

bool WriteItem(const XVariableItem& item, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
    switch (item.kind) {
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
    default:
        return false;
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
    if (len == 0) return true;
    auto v = std::make_unique<XVariable>();
    int32_t used = 0;
    if (!ReadVariable(*v, span, static_cast<size_t>(len), &used, depth) || used != len) return false;
    *out = std::move(v);
    return true;
}

}  // namespace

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
        Reader pair(span, n);
        std::unique_ptr<XVariable> first;
        std::unique_ptr<XVariable> second;
        if (!ReadOptionalVariable(pair, &first, depth + 1)) return false;
        if (!ReadOptionalVariable(pair, &second, depth + 1)) return false;
        if (!pair.AtEnd()) return false;
        t.value = first.release();
        t.secondValue = second.release();
        break;
    }
    default:
        return false;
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
    PutLength(form, dims);
    PutLength(form, count);
    if (dims < 2) {
        form.push_back(0);
    } else {
        form.push_back(1);
        PutLength(form, dims);
        for (int32_t size : m.Dims()) PutLength(form, size);
    }
    const XVariableItem empty;
    for (int32_t i = 0; i < count; ++i) {
        const XVariableItem* cell = m.CellAt(i);
        if (!PutEmbedded(form, cell ? *cell : empty, WriteItem)) return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t MatrixSize(const XMatrix& m) { return SizeOf(m, WriteMatrix); }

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
        if (dimCount == 1) dims.push_back(count);
        else if (count != 0) return false;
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
            if (product > XMatrix::kMaxMatrixCells) product = XMatrix::kMaxMatrixCells + 1;
        }
        if (product != count) return false;
    }
    std::vector<XVariableItem*> cells(static_cast<size_t>(count), nullptr);
    struct Guard {
        std::vector<XVariableItem*>& cells;
        ~Guard() {
            for (XVariableItem* c : cells) delete c;
        }
    } guard{cells};
    for (int32_t i = 0; i < count; ++i) {
        auto cell = std::make_unique<XVariableItem>();
        if (!ReadFramed(r, [&](const uint8_t* s, size_t n, int32_t* used) {
                return ReadItem(*cell, s, n, used, depth + 1);
            }))
            return false;
        // An item that holds nothing is an empty cell.
        if (cell->kind == XVariableItem::KindValue && !cell->value) continue;
        cells[static_cast<size_t>(i)] = cell.release();
    }
    m.Adopt(std::move(dims), std::move(cells));
    cells.clear();
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// --------------------------------------------------------- coordinate item

bool WriteCoordItem(const CoordItem& p, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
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
    if (s.points.empty()) {
        form.push_back(0);
    } else {
        if (s.points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
        form.push_back(1);
        PutLength(form, static_cast<int32_t>(s.points.size()));
        for (const CoordItem* point : s.points) {
            if (!point || !PutEmbedded(form, *point, WriteCoordItem)) return false;
        }
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t CoordDistanceSize(const CoordDistance& s) { return SizeOf(s, WriteCoordDistance); }

bool ReadCoordDistance(CoordDistance& s, const uint8_t* bytes, size_t available, int32_t* consumed,
                       int32_t depth) {
    if (consumed) *consumed = 0;
    if (depth > kMaxNesting) return false;
    Reader r(bytes, available);
    CoordDistance t;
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
            if (!t.points.empty() && t.points.back()->x->CompareNumber(*point->x, kCmpGreater)) return false;
            t.points.push_back(point.release());
        }
    }
    std::swap(s.startItem, t.startItem);
    std::swap(s.endItem, t.endItem);
    std::swap(s.step, t.step);
    std::swap(s.owner, t.owner);
    std::swap(s.points, t.points);
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

// ------------------------------------------------------- coordinate matrix

bool WriteCoordMatrix(const CoordMatrix& c, std::vector<uint8_t>& out) {
    std::vector<uint8_t> form;
    if (c.series.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    PutLength(form, static_cast<int32_t>(c.series.size()));
    for (const CoordDistance* s : c.series) {
        if (!s || !PutEmbedded(form, *s, WriteCoordDistance)) return false;
    }
    out.insert(out.end(), form.begin(), form.end());
    return true;
}

int32_t CoordMatrixSize(const CoordMatrix& c) { return SizeOf(c, WriteCoordMatrix); }

bool ReadCoordMatrix(CoordMatrix& c, const uint8_t* bytes, size_t available, int32_t* consumed,
                     int32_t depth) {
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
    c.currentSeries = 0;
    c.currentPoint = 0;
    c.restart = 0;
    if (consumed) *consumed = static_cast<int32_t>(r.Used());
    return true;
}

}  // namespace tv::byteform
