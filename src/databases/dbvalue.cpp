// Cell values of every table kind (see dbvalue.h).
#include "databases/dbvalue.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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
    // Takes ownership before converting, so the buffer is released with delete[] even when the
    // conversion throws. A null text gives an empty string.
    std::unique_ptr<char[]> owned(text);
    return owned ? tv::platform::ToWide(owned.get()) : std::u16string();
}

// The separator goes before every text but the first, so an empty cell keeps its place: "1", ""
// and "3" give "1;;3". An empty list gives an empty text.
std::u16string Joined(const std::vector<std::u16string>& texts) {
    std::u16string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += u';';
        joined += texts[i];
    }
    return joined;
}

// For integers only. to_chars writes a uint8_t as a number, not as a character, and the longest
// 64-bit value takes 20 characters, so the buffer always suffices and the result needs no error
// check.
template <typename T>
std::u16string DecimalOf(T v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

}  // namespace

// The code follows from the alternative held, not from its content: a null shared pointer still
// reports the code of its object type, so a code other than TypeNone does not promise an object to
// read.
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

// This and the four functions below copy the object into a new shared one, so a later change to
// the argument does not reach the value.
DbValue ExtNumberValue(const ExtremNumber& x) { return std::make_shared<ExtremNumber>(x); }
DbValue FractionValue(const ExtFraction& f) { return std::make_shared<ExtFraction>(f); }
DbValue ArrayValue(const XMatrix& m) { return std::make_shared<XMatrix>(m); }
DbValue CoordValue(const CoordItem& p) { return std::make_shared<CoordItem>(p); }
DbValue CoordArrayValue(const CoordMatrix& c) { return std::make_shared<CoordMatrix>(c); }

std::u16string ShortestDoubleText(double v) {
    // Tested before to_chars, so that a NaN gives the same text whatever its sign bit.
    if (std::isnan(v)) return u"nan";
    if (std::isinf(v)) return v > 0 ? u"inf" : u"-inf";
    char buf[64];
    // Without a format or precision to_chars picks the shortest text that reads back exactly,
    // independent of the locale: 0.1 gives "0.1", not its long binary expansion.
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
            // The variant can hold a null pointer, so each object overload tests for one before
            // using it.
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
            // A coordinate may lack either number; half a coordinate is not written.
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
    // Checks the characters only, not their order: blanks or "inf" stop here, while "1-2" passes
    // and is left to FromText.
    for (char16_t ch : text)
        if (!((ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'+' || ch == u'.' || ch == u'e' || ch == u'E'))
            return nullptr;
    // Narrowing unit by unit loses nothing, since only ASCII characters got past the loop.
    const std::string narrow(text.begin(), text.end());
    // The shared pointer takes over the number FromText returns; a null result stays null.
    return std::shared_ptr<ExtremNumber>(ExtNumberOperation::FromText(narrow.c_str()));
}

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

}  // namespace

std::u16string SecondsText(const DbDateTime& t) {
    // Besides being the short way, this leaves 1 to 999999 microseconds for the code below, so the
    // complement of a negative value stays under a full second and the fraction always keeps a
    // digit after its zeros are cut.
    if (t.micros == 0) return DecimalOf(t.seconds);
    // -2 s and 500000 microseconds are -1.5 s: the sign goes on the whole.
    const bool negative = t.seconds < 0;
    // Adding 1 before negating undoes the rounding down and also keeps the lowest 64-bit value
    // from overflowing. For -2 s and 500000 microseconds, whole is 1 and micros 500000, giving
    // "-1.5".
    const uint64_t whole = negative ? static_cast<uint64_t>(-(t.seconds + 1)) : static_cast<uint64_t>(t.seconds);
    const int64_t micros = negative ? kMicrosPerSecond - t.micros : t.micros;
    char fraction[24];
    // Padded to six digits because leading zeros carry the scale: 4500 microseconds become
    // "004500", then "0045".
    std::snprintf(fraction, sizeof fraction, "%06lld", static_cast<long long>(micros));
    std::string digits(fraction);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    std::u16string text;
    // Written apart from the digits because whole can be 0: -1 s and 750000 microseconds are
    // "-0.25".
    if (negative) text.push_back(u'-');
    text.append(DecimalOf(whole));
    text.push_back(u'.');
    text.append(digits.begin(), digits.end());
    return text;
}

std::optional<DbDateTime> DateTimeOfSeconds(double seconds) {
    // Within the 64-bit range, with room for the rounding below.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18) return std::nullopt;
    // floor, not truncation, keeps the microseconds from being negative: -1.25 gives -2 and a
    // remainder of 0.75, so 750000.
    const double whole = std::floor(seconds);
    auto micros = static_cast<int64_t>(std::llround((seconds - whole) * static_cast<double>(kMicrosPerSecond)));
    auto s = static_cast<int64_t>(whole);
    // Rounding can fill up the second: 4.9999997 leaves 999999.7 microseconds, which round to
    // 1000000 and become 5 s and 0. The limit tested above leaves room for the increment.
    if (micros >= kMicrosPerSecond) {
        micros -= kMicrosPerSecond;
        ++s;
    }
    return DbDateTime{s, static_cast<int32_t>(micros)};
}

std::optional<DbDateTime> DateTimeOfDecimal(std::u16string_view text) {
    size_t at = 0;
    while (at < text.size() && text[at] == u' ') ++at;
    bool negative = false;
    // At most one sign is taken, and a blank after it ends the number, so "- 5" is refused at the
    // end.
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
    uint64_t whole = 0;
    // Counts digits on both sides of the point, so ".5" and "5." are accepted but "." alone is
    // not.
    size_t digits = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits) {
        const uint64_t d = static_cast<uint64_t>(text[at] - u'0');
        // Tested before multiplying, so whole never wraps. The largest number let through is
        // INT64_MAX - 1, which leaves room for the step down by one second below.
        if (whole > (static_cast<uint64_t>(INT64_MAX) - 1 - d) / 10) return std::nullopt;
        whole = whole * 10 + d;
    }
    int64_t micros = 0;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        int places = 0;
        for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++places, ++digits) {
            const int d = text[at] - u'0';
            // Later digits may only be zeros: "1.2500000" is read as 1.25, while "1.0000001" is
            // refused rather than rounded.
            if (places < 6)
                micros = micros * 10 + d;
            else if (d != 0)
                return std::nullopt;  // finer than a microsecond
        }
        // Scales a short fraction up to microseconds: ".25" was read as 25 and becomes 250000.
        for (; places < 6; ++places) micros *= 10;
    }
    while (at < text.size() && text[at] == u' ') ++at;
    // Anything left over refuses the whole text, an exponent included: "1e5" stops at the "e".
    if (digits == 0 || at != text.size()) return std::nullopt;
    auto seconds = static_cast<int64_t>(whole);
    if (negative && (seconds != 0 || micros != 0)) {
        // -1.5 s is -2 s and 500000 microseconds.
        seconds = -seconds;
        // Only a fraction borrows a second: "-12.25" goes from -12 and 250000 to -13 and 750000.
        // For "-3" the complement would be 1000000, outside the range of micros.
        if (micros != 0) {
            --seconds;
            micros = kMicrosPerSecond - micros;
        }
    }
    // duration keeps its default of false; a caller reading a length of time has to set it.
    return DbDateTime{seconds, static_cast<int32_t>(micros)};
}

}  // namespace tv::databases
