// Text buffers, copies, ANSI <-> UTF-16 conversion, hex text and the
// base-26 value of letter texts.
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/cxallocator.h"
#include "foundation/globfunctions.h"
#include "foundation/globfunctions_internal.h"
#include "platform/codepage.h"

namespace {

// Code pages read once per direction; -1 = not read yet. Two threads racing
// on the first conversion store the same number.
std::atomic<int> g_ansiToWideCodePage{-1};
std::atomic<int> g_wideToAnsiCodePage{-1};

int ResolveCodePage(int codePage, std::atomic<int>& cache) {
    if (codePage != 0) return codePage;
    int cp = cache.load(std::memory_order_relaxed);
    if (cp == -1) {
        cp = GetAnsiCodePage();
        cache.store(cp, std::memory_order_relaxed);
    }
    // Code page 0 means the platform's default ANSI code page, UTF-8 here.
    return cp == 0 ? tv::platform::kCodePageUtf8 : cp;
}

}  // namespace

namespace tv::foundation {

bool PassesPointerTest(const void* p) { return IsValidPointerValue(p, true); }

int AnsiCodePageInUse() { return ResolveCodePage(0, g_ansiToWideCodePage); }

int32_t DoubleToInt32(double v) {
    // The processor's conversion gives the "integer indefinite" value for
    // NaN and for values out of range; keep that instead of undefined behaviour.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace tv::foundation

std::unique_ptr<char[]> NewCharBuffer(int n) {
    if (n < 0) n = 0;
    return std::make_unique<char[]>(static_cast<size_t>(n) + 2);
}

std::unique_ptr<char16_t[]> NewWCharBuffer(int n) {
    if (n < 0) n = 0;
    return std::make_unique<char16_t[]>(static_cast<size_t>(n) + 2);
}

std::optional<std::string> DupString(const char* text, int length) {
    if (!tv::foundation::PassesPointerTest(text)) return std::nullopt;
    if (length <= 0) return std::string(text);
    return std::string(text, static_cast<size_t>(length));
}

std::optional<std::u16string> DupWString(const char16_t* text, int length) {
    if (!tv::foundation::PassesPointerTest(text)) return std::nullopt;
    if (length <= 0) return std::u16string(text);
    return std::u16string(text, static_cast<size_t>(length));
}

std::optional<std::u16string> AnsiToWide(const char* text, int length, int codePage) {
    const int cp = ResolveCodePage(codePage, g_ansiToWideCodePage);
    if (text == nullptr) return std::nullopt;
    const size_t n = length > 0 ? static_cast<size_t>(length) : std::strlen(text);
    return tv::platform::ToWide(std::string_view(text, n), cp);
}

std::optional<std::string> WideToAnsi(const char16_t* text, int length, int codePage) {
    const int cp = ResolveCodePage(codePage, g_wideToAnsiCodePage);
    if (text == nullptr) return std::nullopt;
    const size_t n = length > 0 ? static_cast<size_t>(length) : std::char_traits<char16_t>::length(text);
    if (n == 0) return std::nullopt;
    // The result is sized by the conversion itself, so multi-byte code pages
    // (UTF-8 Cyrillic takes two bytes a letter) come back whole.
    return tv::platform::FromWide(std::u16string_view(text, n), cp);
}

int GetAnsiCodePage() { return tv::platform::ReadAnsiCodePageFromRegistry(); }

char HexDigit(int value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}
}  // namespace

uint8_t HexPairToByte(char high, char low) { return static_cast<uint8_t>(HexValue(high) * 16 + HexValue(low)); }

std::optional<std::string> HexToBytes(const char* hex) {
    if (hex == nullptr) return std::nullopt;
    const size_t n = std::strlen(hex);
    std::string out(n, '\0');
    // An odd last digit pairs with the terminator, which counts 0.
    for (size_t i = 0; i < n; i += 2) out[i / 2] = static_cast<char>(HexPairToByte(hex[i], hex[i + 1]));
    return out;
}

std::string BytesToHex(const void* data, int count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t n = count > 0 ? static_cast<size_t>(count) : (bytes ? std::strlen(reinterpret_cast<const char*>(bytes)) : 0);
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += HexDigit(bytes[i] >> 4);
        out += HexDigit(bytes[i] & 0x0F);
    }
    return out;
}

bool HasNonAsciiChars(const char* text) {
    if (text == nullptr) return false;
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return true;
    return false;
}

int32_t LettersToNumber(const char* text, int length) {
    if (text == nullptr) return 0;
    const size_t n = length > 0 ? static_cast<size_t>(length) : std::strlen(text);
    int32_t sum = 0;
    int value = 0;  // a character that is no letter repeats the value to its right
    for (size_t i = 0; i < n; ++i) {
        const char c = text[n - 1 - i];
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a';
        sum = tv::foundation::DoubleToInt32(static_cast<double>(sum) + value * std::pow(26.0, static_cast<double>(i)));
    }
    return sum;
}
