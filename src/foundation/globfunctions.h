// The global utility functions every subsystem calls: text buffers, copies
// and code-page conversion, hex text, number texts, text tests, dates,
// trimming, tokens and quoted texts, files and folders.
//
// Results are owned values (std::string, std::u16string, std::vector);
// where a function can give "no text" as opposed to an empty one, the
// result is a std::optional. Narrow texts are in the machine's ANSI code
// page; AnsiToWide and WideToAnsi are the only bridges to UTF-16.
// Narrow text arguments are zero-terminated unless a length is given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// ---------------------------------------------------------------------------
// Text buffers, code-page conversion and hex text
// ---------------------------------------------------------------------------

// A zero-filled narrow buffer of n + 2 bytes (n below 0 counts as 0).
std::unique_ptr<char[]> NewCharBuffer(int n);
// A zero-filled wide buffer of n + 2 characters.
std::unique_ptr<char16_t[]> NewWCharBuffer(int n);

// A copy of the first length units (0 = up to the terminator); with a
// length, exactly that many units are copied, zeros included. No result when
// text fails the pointer test.
std::optional<std::string> DupString(const char* text, int length = 0);
std::optional<std::u16string> DupWString(const char16_t* text, int length = 0);

// ANSI (or codePage) text to UTF-16. length 0 = up to the terminator; an
// explicit length converts exactly that many bytes. No result for a null
// text; an empty text gives an empty result. Invalid bytes become U+FFFD.
std::optional<std::u16string> AnsiToWide(const char* text, int length = 0, int codePage = 0);
// UTF-16 to ANSI (or codePage) text; characters the code page cannot hold
// become '?'. No result for a null or empty text.
std::optional<std::string> WideToAnsi(const char16_t* text, int length = 0, int codePage = 0);

// The machine's ANSI code page number from the registry, 0 when unreadable.
int GetAnsiCodePage();

// Upper-case hex digit of 0..15.
char HexDigit(int value);
// The byte two hex digits give; anything but '0'-'9' and 'A'-'F' counts 0.
uint8_t HexPairToByte(char high, char low);
// Bytes from hex text: a buffer as long as the text, the decoded bytes
// first (half the text's length, rounded up), zeros after. No result for null.
std::optional<std::string> HexToBytes(const char* hex);
// Hex text of count bytes (count 0 = data read as a zero-terminated text).
std::string BytesToHex(const void* data, int count = 0);
// True when a byte of the text is 0x80 or above.
bool HasNonAsciiChars(const char* text);
// The letters read as a base-26 number whose digit A (or a) is 0.
int32_t LettersToNumber(const char* text, int length = 0);

// ---------------------------------------------------------------------------
// Number text, text tests and dates
// ---------------------------------------------------------------------------

std::string IntToString(int32_t value);
std::string Int64ToString(int64_t value);
std::u16string IntToWString(int32_t value);
std::u16string Int64ToWString(int64_t value);
std::u16string UInt64ToWString(uint64_t value);
// 40 significant digits in general notation, without a final point.
std::string DoubleToString(double value);
// As DoubleToString, wide; no result for infinities and NaN.
std::optional<std::u16string> DoubleToWString(double value);

bool IsFiniteDouble(double x);
bool IsNumberText(const char* text, bool allowPoint);
// The same rule for a text the caller holds (no pointer test: a view is
// never a stray pointer); the loader asks it for every token.
bool IsNumberText(std::string_view text, bool allowPoint);
bool IsIdentifier(const char* text);
double RoundUpDecimals(double x, int n);
std::string TruncateDecimals(const char* text, int n);
std::u16string TruncateDecimalsW(const char16_t* text, int n);
int Sign(int value);

template <typename T>
requires std::is_integral_v<T>
void SwapInts(T& a, T& b) {
    T t = a;
    a = b;
    b = t;
}

int CountBits(uint32_t value);
// Advances a mixed-radix counter whose last position is the least
// significant; true only when no carry was needed.
bool NextIndexCombination(int32_t* digits, const int32_t* limits, int n);

// A date and time as the timestamp text shows it.
struct DateTimeFields {
    int16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    int32_t milliseconds = 0;
};

// The platform's broken-down system time record, with its field names.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// Automation date: days since 30 December 1899, the fraction the time of
// day. The calendar fields of a date, rounded to the second; every field is
// -1 for a date out of the range 1 January 100 .. 31 December 9999.
struct AutomationDateFields {
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    bool valid = false;
};
AutomationDateFields SplitAutomationDate(double date);

// day.month.year hour:minute:second (or month/day/year ...), no padding.
std::u16string& FormatDateTime(std::u16string& out, double date, bool slashes);
// "%02i.%02i.%04i %02i:%02i:%02i.%04i" (or with slashes, month first).
std::u16string& FormatTimestamp(std::u16string& out, const DateTimeFields& fields, bool slashes);
// The UTC timestamp text of seconds since 1970; out is emptied when the
// time cannot be shown as a calendar date.
std::u16string& FormatTimeT(std::u16string& out, int64_t time, bool slashes);
// A date-time as scripts show it: "dd.mm.yyyy hh:mm:ss" in UTC, with
// ".ffffff" after it when there is a fraction of a second (micros 0 to
// 999999). Unlike FormatTimeT it has no millisecond field: a fraction is
// shown only when there is one, and then to the microsecond. A time whose
// year is beyond what the calendar fields hold is shown as its seconds.
std::string DateTimeValueText(int64_t seconds, int32_t micros);
// Local-time conversions to seconds since 1970.
int64_t DateTimeToTimeT(double date);
int64_t SystemTimeToTimeT(const SYSTEMTIME& st);

// ---------------------------------------------------------------------------
// Trimming, tokens and quoted texts (no null text is accepted)
// ---------------------------------------------------------------------------

// Without leading and trailing ' ' and '\t'. The forms of a string_view
// read every byte of it (a zero byte is kept as any other byte).
std::string TrimText(const char* text);
std::string TrimText(std::string_view text);
// Without leading and trailing ' ' and '\t', then without trailing line breaks.
std::u16string TrimTextW(const char16_t* text);
// Without leading (TrimLeft) or trailing (TrimRight) ' ', '\t', '\r', '\n'.
std::string TrimLeft(const char* text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(const char* text);
std::string TrimRight(std::string_view text);

// The next token from position on, or no result at the end; position moves
// past the token and its separator.
std::optional<std::string> GetNextToken(const char* text, const char* separators, uint32_t& position,
                                        bool wholeSeparator);
// Appends the tokens of text to list (the list is not cleared first).
void SplitText(std::vector<std::string>& list, const char* text, const char* separators, bool wholeSeparator, bool trim,
               bool dropEmpty);
// The elements, each followed by separator except the last (unless trailing).
std::string JoinStrings(const std::vector<std::string>& list, const char* separator, bool trailing);
// The content of the first quoted part with its escapes resolved (a \0
// escape is a zero byte of the content).
std::string UnquoteString(const char* text);
// The text as a double-quoted literal that UnquoteString reads back whole:
// the quote, the backslash, line breaks, tabs and zero bytes escaped (\0,
// and a digit right after it as a numeric escape of its own).
std::string QuoteString(std::string_view text);
// True when the text is double-quoted literals with only blanks around them.
bool IsQuotedString(const char* text);

// ---------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------

// Narrow paths are ANSI texts; on this system '/' separates folders, and the
// path functions accept '\' as well so that names built the Windows way work.
bool FileExistsA(const char* path);
bool FileExistsW(const char16_t* path);
bool FileExistsStr(const std::u16string& path);
// Size in bytes, 0 when unknown (64-bit: files over 4 GiB report their size).
uint64_t GetFileSizeA(const char* path);
uint64_t GetFileSizeW(const char16_t* path);
// The whole file (its bytes; the string's terminator follows them), or no
// result after an error box.
std::optional<std::string> ReadWholeFile(const char* path);
// As ReadWholeFile; size receives the number of bytes read (0 when nothing
// was read); it is left alone when the file is missing or cannot be opened.
std::optional<std::string> ReadWholeFileSized(const char* path, uint64_t& size);
// As ReadWholeFile (the same checks and boxes), but the bytes are handed to
// `take` piece by piece as they are read instead of being kept whole; false
// where ReadWholeFile gives nothing.
bool ReadWholeFileInPieces(const char* path, const std::function<void(std::string_view)>& take);
// Replaces the file with count bytes of data. The bytes go to a temporary
// file that is renamed over the old one, so a failed write keeps the old
// file. False (after an error box) on failure, and for count 0.
bool WriteWholeFile(const char* path, const void* data, uint64_t count);

// The folder of the program file, without a final separator.
std::u16string GetAppFolder();
// Up to and including the last '\' or '/'; empty when there is none.
std::string GetDirectoryPart(const char* path);
// Before the first '\' or '/'; the whole path when there is none.
std::string GetFirstPathPart(const char* path);
// The last element; separators at the end are ignored.
std::string GetFileNamePart(const char* path);
// The extension of the last element without its point, or no result. '/'
// always separates; '\' separates too unless slashes is set.
std::optional<std::string> GetFileExtension(const char* path, bool slashes);
std::optional<std::u16string> GetFileExtensionW(const char16_t* path, bool slashes);
std::u16string& GetFileExtensionStr(std::u16string& out, const std::u16string& path, bool slashes);
// Full paths of the files (not folders) in folder (or folder/subFolder)
// whose names match mask ('*' and '?', letter case ignored).
std::vector<std::string> FindFiles(const char* folder, const char* mask, const char* subFolder);
// Two parts of a text joined by "\\" or "//": the text before the first such
// separator and the rest after it; without one, the text and an empty text.
std::vector<std::string> SplitPathParts(const char* text);

// What the save-file dialog does with the name the user typed: filter is
// pairs of description and pattern, each zero-terminated; filterIndex counts
// from 1. The pattern's extension is appended unless it is "*" or the name
// already ends with it.
std::u16string AddFilterExtension(const std::u16string& name, const char16_t* filter, int filterIndex);

namespace tv::foundation {

// The allocator's pointer test with its code test (IsValidPointerValue):
// null, values up to 303, the debug fill patterns and unmapped addresses fail.
bool PassesPointerTest(const void* p);

// A narrow ANSI path as the file system spells it (UTF-8), '\' kept.
std::string NativePath(const char* ansiPath);

}  // namespace tv::foundation
