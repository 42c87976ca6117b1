// Cell values of every table kind (see dbvalue.h).
#include "databases/dbvalue.h"

#include <charconv>
#include <cmath>

#include "digits/extremnumber.h"
#include "numbers/coordmatrix.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "platform/codepage.h"

namespace tv::databases {

namespace {

// A new[] text of the number library, as wide text.
std::u16string TakeText(char* text) {
    std::unique_ptr<char[]> owned(text);
    return owned ? tv::platform::ToWide(owned.get()) : std::u16string();
}

std::u16string Joined(const std::vector<std::u16string>& texts) {
    std::u16string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += u';';
        joined += texts[i];
    }
    return joined;
}

template <typename T>
std::u16string DecimalOf(T v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

}  // namespace

int32_t TypeOf(const DbValue& v) {
    struct Visitor {
        int32_t operator()(std::monostate) const { return TypeNone; }
        int32_t operator()(bool) const { return TypeBool; }
        int32_t operator()(uint8_t) const { return TypeByte; }
        int32_t operator()(int16_t) const { return TypeShort; }
        int32_t operator()(int32_t) const { return TypeInt; }
        int32_t operator()(int64_t) const { return TypeInt64; }
        int32_t operator()(uint64_t) const { return TypeExtNumber; }
        int32_t operator()(double) const { return TypeDouble; }
        int32_t operator()(const std::u16string&) const { return TypeString; }
        int32_t operator()(const DbFormula&) const { return TypeLongString; }
        int32_t operator()(const DbDateTime&) const { return TypeDateTime; }
        int32_t operator()(const std::shared_ptr<ExtremNumber>&) const { return TypeExtNumber; }
        int32_t operator()(const std::shared_ptr<ExtFraction>&) const { return TypeFraction; }
        int32_t operator()(const std::shared_ptr<XMatrix>&) const { return TypeArray; }
        int32_t operator()(const std::shared_ptr<CoordItem>&) const { return TypeCoord; }
        int32_t operator()(const std::shared_ptr<CoordMatrix>&) const { return TypeCoordArray; }
    };
    return std::visit(Visitor{}, v);
}

DbValue ExtNumberValue(const ExtremNumber& x) { return std::make_shared<ExtremNumber>(x); }
DbValue FractionValue(const ExtFraction& f) { return std::make_shared<ExtFraction>(f); }
DbValue ArrayValue(const XMatrix& m) { return std::make_shared<XMatrix>(m); }
DbValue CoordValue(const CoordItem& p) { return std::make_shared<CoordItem>(p); }
DbValue CoordArrayValue(const CoordMatrix& c) { return std::make_shared<CoordMatrix>(c); }

std::u16string ShortestDoubleText(double v) {
    if (std::isnan(v)) return u"nan";
    if (std::isinf(v)) return v > 0 ? u"inf" : u"-inf";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

std::optional<std::u16string> WrittenText(const DbValue& v) {
    struct Visitor {
        std::optional<std::u16string> operator()(std::monostate) const { return std::nullopt; }
        std::optional<std::u16string> operator()(bool) const { return std::nullopt; }
        std::optional<std::u16string> operator()(uint8_t x) const { return DecimalOf(x); }
        std::optional<std::u16string> operator()(int16_t x) const { return DecimalOf(x); }
        std::optional<std::u16string> operator()(int32_t x) const { return DecimalOf(x); }
        std::optional<std::u16string> operator()(int64_t x) const { return DecimalOf(x); }
        std::optional<std::u16string> operator()(uint64_t x) const { return DecimalOf(x); }
        std::optional<std::u16string> operator()(double x) const { return ShortestDoubleText(x); }
        std::optional<std::u16string> operator()(const std::u16string& t) const { return t; }
        std::optional<std::u16string> operator()(const DbFormula& f) const { return f.text; }
        std::optional<std::u16string> operator()(const DbDateTime&) const { return std::nullopt; }
        std::optional<std::u16string> operator()(const std::shared_ptr<ExtremNumber>& x) const {
            if (!x) return std::nullopt;
            return TakeText(ExtNumberOperation::ToText(x.get()));
        }
        std::optional<std::u16string> operator()(const std::shared_ptr<ExtFraction>& f) const {
            if (!f) return std::nullopt;
            return TakeText(f->ToText());
        }
        std::optional<std::u16string> operator()(const std::shared_ptr<XMatrix>& m) const {
            std::vector<std::u16string> texts;
            if (!m || !m->ToSafeArray(&texts)) return std::nullopt;
            return Joined(texts);
        }
        std::optional<std::u16string> operator()(const std::shared_ptr<CoordItem>& p) const {
            if (!p || !p->x || !p->y) return std::nullopt;
            return tv::platform::ToWide(p->x->GetText() + " , " + p->y->GetText());
        }
        std::optional<std::u16string> operator()(const std::shared_ptr<CoordMatrix>& c) const {
            std::vector<std::u16string> texts;
            if (!c || !c->ToSafeArray(&texts)) return std::nullopt;
            return Joined(texts);
        }
    };
    return std::visit(Visitor{}, v);
}

std::shared_ptr<ExtremNumber> ExtNumberFromDecimal(std::u16string_view text) {
    // Only what a server writes for a number: a sign, digits, a point, an
    // exponent.
    if (text.empty()) return nullptr;
    for (char16_t ch : text)
        if (!((ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'+' || ch == u'.' || ch == u'e' || ch == u'E'))
            return nullptr;
    const std::string narrow(text.begin(), text.end());
    return std::shared_ptr<ExtremNumber>(ExtNumberOperation::FromText(narrow.c_str()));
}

}  // namespace tv::databases
