#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/registrystore.h"

namespace tv::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// RAII wrapper of one iconv descriptor.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

// The descriptors a thread has opened, one per direction and code page, kept
// for the thread's life: opening one looks its conversion modules up (and
// loads them) every time, which cost more than most conversions. Each use
// starts from the initial state, as a new descriptor does. The cache lives
// in the thread's own storage, never on a heap: a run's heap ends before
// the threads that used it.
constexpr size_t kCachedConverters = 8;    // a thread uses two or three pairs
constexpr size_t kCodePageNameBytes = 16;  // "UTF-16LE", "ISO-8859-5", "CP1251"

class ConverterCache {
public:
    // Null when the names are too long to keep or the cache is full: the
    // caller opens its own.
    Converter* Get(const std::string& to, const std::string& from) {
        if (to.size() >= kCodePageNameBytes || from.size() >= kCodePageNameBytes) return nullptr;
        for (size_t i = 0; i < count_; ++i) {
            Entry& e = entries_[i];
            if (to == e.to && from == e.from) {
                if (e.converter->ok()) e.converter->reset();
                return &*e.converter;
            }
        }
        if (count_ == kCachedConverters) return nullptr;
        Entry& e = entries_[count_++];
        to.copy(e.to, to.size());
        e.to[to.size()] = '\0';
        from.copy(e.from, from.size());
        e.from[from.size()] = '\0';
        e.converter.emplace(to, from);
        return &*e.converter;
    }

private:
    struct Entry {
        char to[kCodePageNameBytes];
        char from[kCodePageNameBytes];
        std::optional<Converter> converter;
    };
    Entry entries_[kCachedConverters];
    size_t count_ = 0;
};

// A converter of the calling thread's cache, or one made in `own` when the
// cache cannot keep it.
Converter& ThreadConverter(const std::string& to, const std::string& from, std::optional<Converter>& own) {
    thread_local ConverterCache cache;
    if (Converter* c = cache.Get(to, from)) return *c;
    own.emplace(to, from);
    return *own;
}

// Converts as much as possible; on an invalid or unconvertible sequence
// calls onBad(in, inLeft, out) which must advance past it.
template <typename OnBad>
void RunIconv(Converter& cv, const char* in, size_t inLeft, std::string& out, OnBad onBad) {
    // A chunk at a time: a buffer for the whole output (four bytes an input
    // byte, zero-filled) cost a large script more than its conversion.
    constexpr size_t kChunk = 64 * 1024;
    std::vector<char> buf(std::min(inLeft * 4 + 16, kChunk));
    out.reserve(out.size() + inLeft);
    while (inLeft > 0) {
        char* inPtr = const_cast<char*>(in);
        char* outPtr = buf.data();
        size_t outLeft = buf.size();
        size_t r = iconv(cv.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buf.data(), static_cast<size_t>(outPtr - buf.data()));
        in = inPtr;
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (incomplete sequence at the end)
            onBad(in, inLeft, out);
            cv.reset();
        }
    }
}

void AppendUtf16LE(std::string& out, char16_t c) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
}

std::u16string FromLEBytes(const std::string& bytes) {
    std::u16string r;
    r.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        r += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return r;
}

}  // namespace

std::string CodePageName(int cp) {
    switch (cp) {
    case kCodePageUtf8: return "UTF-8";
    case kCodePageUtf16LE: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 866: return "CP866";
    case 437: return "CP437";
    case 850: return "CP850";
    default: break;
    }
    if (cp >= 1250 && cp <= 1258) return "CP" + std::to_string(cp);
    return {};
}

int ReadAnsiCodePageFromRegistry() {
    auto v = RegistryStore::Instance().GetString(RegRoot::LocalMachine,
                                                 "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP");
    if (!v) return 0;
    return std::atoi(v->c_str());
}

namespace {

int EffectiveOf(int codePage) { return codePage == 0 || CodePageName(codePage).empty() ? kCodePageUtf8 : codePage; }

// The effective ANSI code page, read from the registry again only when its
// machine root changed since: every conversion of a text asks for it, and
// the registry's lookup costs more than a short text's conversion. (The
// thread's own copy: no lock.)
int AnsiCodePage() {
    struct Kept {
        uint64_t generation = 0;
        int codePage = 0;
    };
    thread_local Kept kept;
    const uint64_t generation = RegistryStore::Instance().MachineGeneration();
    if (kept.codePage == 0 || kept.generation != generation) {
        kept.codePage = EffectiveOf(ReadAnsiCodePageFromRegistry());
        kept.generation = generation;
    }
    return kept.codePage;
}

// Code pages whose bytes 0 to 127 are the ASCII characters (every one the
// program knows but UTF-16): a text of such bytes converts one to one.
bool AsciiCompatible(int codePage) { return codePage != kCodePageUtf16LE && codePage != 1201; }

template <typename Char>
bool AllAscii(std::basic_string_view<Char> text) {
    for (Char c : text)
        if (static_cast<std::make_unsigned_t<Char>>(c) >= 0x80) return false;
    return true;
}

}  // namespace

int EffectiveCodePage(int codePage) { return codePage == 0 ? AnsiCodePage() : EffectiveOf(codePage); }

std::u16string ToWide(std::string_view text, int codePage) {
    if (text.empty()) return {};
    const int effective = EffectiveCodePage(codePage);
    if (AsciiCompatible(effective) && AllAscii(text)) return std::u16string(text.begin(), text.end());
    std::string name = CodePageName(effective);
    std::optional<Converter> own;
    Converter& cv = ThreadConverter("UTF-16LE", name, own);
    if (!cv.ok()) return {};
    std::string out;
    RunIconv(cv, text.data(), text.size(), out, [](const char*& in, size_t& left, std::string& o) {
        AppendUtf16LE(o, kReplacement);
        ++in;
        --left;
    });
    return FromLEBytes(out);
}

std::string FromWide(std::u16string_view text, int codePage, bool* lossy) {
    if (lossy) *lossy = false;
    if (text.empty()) return {};
    const int effective = EffectiveCodePage(codePage);
    if (AsciiCompatible(effective) && AllAscii(text)) return std::string(text.begin(), text.end());
    std::string name = CodePageName(effective);
    std::optional<Converter> own;
    Converter& cv = ThreadConverter(name, "UTF-16LE", own);
    if (!cv.ok()) return {};
    std::string in;
    in.reserve(text.size() * 2);
    for (char16_t c : text) AppendUtf16LE(in, c);
    std::string out;
    RunIconv(cv, in.data(), in.size(), out, [&](const char*& p, size_t& left, std::string& o) {
        if (lossy) *lossy = true;
        o += '?';
        // Skip one UTF-16 unit, or a whole surrogate pair.
        size_t step = 2;
        if (left >= 4) {
            char16_t hi =
                static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
            if (hi >= 0xD800 && hi <= 0xDBFF) step = 4;
        }
        if (step > left) step = left;
        p += step;
        left -= step;
    });
    return out;
}

std::string_view WideTextEncoding(std::string_view bytes) {
    using namespace std::string_view_literals;
    // A script in UTF-16 or UTF-32 holds zero bytes (its blanks and line
    // ends have one); without any, a mark is the first letters of a text in
    // a code page ("\xFF\xFE" is "яю" in CP1251).
    if (bytes.find('\0') == std::string_view::npos) return {};
    // A UTF-8 mark before wide text (an editor that put one before the text
    // it saved as UTF-16) is not part of it: the text after it is judged,
    // with its own characters in their places.
    if (bytes.starts_with("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
    // UTF-32LE's mark begins with UTF-16LE's: the longer one first.
    if (bytes.starts_with("\xFF\xFE\0\0"sv)) return "UTF-32LE";
    if (bytes.starts_with("\0\0\xFE\xFF"sv)) return "UTF-32BE";
    if (bytes.starts_with("\xFF\xFE"sv)) return "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF"sv)) return "UTF-16BE";
    // Zero bytes by their place in each group of four.
    const size_t n = std::min(bytes.size(), kWideTextSample) & ~size_t{3};
    if (n == 0) return {};
    size_t zeros[4] = {};
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] == '\0') ++zeros[i % 4];
    const size_t column = n / 4;
    if (zeros[0] + zeros[1] + zeros[2] + zeros[3] == 0) return {};
    // UTF-32: the top byte of every character is zero, and the next one
    // nearly always (characters beyond U+FFFF are rare).
    if (zeros[3] == column && zeros[2] * 8 >= column * 7 && zeros[0] < column) return "UTF-32LE";
    if (zeros[0] == column && zeros[1] * 8 >= column * 7 && zeros[3] < column) return "UTF-32BE";
    // UTF-16: a zero byte beside at least a quarter of the characters
    // (Latin letters, digits, blanks and line ends, of which a script is
    // mostly made), and hardly any on the other side.
    const size_t even = zeros[0] + zeros[2];
    const size_t odd = zeros[1] + zeros[3];
    const size_t characters = n / 2;
    if (odd * 4 >= characters && even * 8 <= odd) return "UTF-16LE";
    if (even * 4 >= characters && odd * 8 <= even) return "UTF-16BE";
    return {};
}

std::u16string Utf8ToUtf16(std::string_view text) { return ToWide(text, kCodePageUtf8); }

std::string Utf16ToUtf8(std::u16string_view text) { return FromWide(text, kCodePageUtf8); }

}  // namespace tv::platform
