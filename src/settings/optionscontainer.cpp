// The options store: defaults, the table of option ids in file order, and
// reading and writing options.xml.
//
// Values read from the file are checked before they replace a field: the
// numbers that the settings dialog edits inside the ranges of its controls
// (digit counts, thread counts, iteration counts), digit types 0-4, choices
// and memory-size indexes inside their lists, other counts and sizes not
// negative, the prime-table name a plain file name, fonts complete. A bad
// value keeps the field as it was and the load goes on; the numbers and
// the graph density that are refused are kept as faults, which the load
// replaces by a default and the program reports (ValueFaults).
#include "settings/optionscontainer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <memory>
#include <numbers>

#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"
#include "foundation/sysinfo.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/memorypages.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/settingsfiles.h"
#include "settings/damagedfilemessage.h"
#include "settings/langwindow.h"

namespace {

// The box of an options folder that cannot be made: its text and, at the
// next index, its caption (section messages "settings").
constexpr int kTextFolderNotCreated = 14;

using tv::platform::FromWide;
using tv::platform::ToWide;
using tv::platform::Utf16ToUtf8;
using tv::platform::Utf8ToUtf16;

uint64_t (*g_memorySizeByIndex)(uint32_t) = MemorySizeByIndex;

constexpr int32_t kNoMax = INT32_MAX;
constexpr int32_t kLastMemoryIndex = OptionsContainer::kMemorySizeIndexCount - 1;

// How an option's value is written and read.
enum class Kind {
    Integer,     // decimal int, checked against [minValue, maxValue]
    Flag,        // bool field, "1"/"0", any non-zero integer reads as true
    Flag32,      // the same, kept in an int field
    Mantissa,    // int field written minus one
    AllThreads,  // int; a negative value reads as 0
    // ProgramMemorySizeIndex32: in the file 0 asks for the size to be
    // chosen at start-up and -1 is the smallest size (index 0), which a
    // store whose size is settled writes for its index 0.
    ProgramMemory,
    Simplenum,   // attribute "file"
    PiValue,
    ExpValue,
    Dencity,
    PrintFont,
    ScriptFont,
    StackSize,
    DbPath,
    LimitMax,  // written only while UseMaxLimit is set
};

struct OptionRow {
    const char* id;
    Kind kind;
    int32_t OptionsContainer::*intField = nullptr;
    bool OptionsContainer::*flagField = nullptr;
    int32_t minValue = INT32_MIN;
    int32_t maxValue = kNoMax;
    bool written = true;
    // The text must be a whole number: "1.5" is refused, not read as 1.
    bool wholeText = false;
};

using OC = OptionsContainer;

OptionRow Int(const char* id, int32_t OC::*f, int32_t lo = INT32_MIN, int32_t hi = kNoMax) {
    return OptionRow{id, Kind::Integer, f, nullptr, lo, hi, true};
}
OptionRow Count(const char* id, int32_t OC::*f) { return Int(id, f, 0, kNoMax); }
// A number the settings dialog edits with an up-down control: the range of
// the control on its settings page. Digit counts 0 to 1000000;
// iteration counts from 2; thread counts 2 to 512, their total 2 to 8192.
constexpr int32_t kMaxDigitOption = 1000000;
OptionRow Digits(const char* id, int32_t OC::*f) { return Int(id, f, 0, kMaxDigitOption); }
OptionRow MemIndex(const char* id, int32_t OC::*f) { return Int(id, f, 0, kLastMemoryIndex); }
OptionRow Flag(const char* id, bool OC::*f) { return OptionRow{id, Kind::Flag, nullptr, f, 0, 0, true}; }
OptionRow Special(const char* id, Kind k) { return OptionRow{id, k, nullptr, nullptr, 0, 0, true}; }
// A time limit in seconds: a whole number of them, nothing cut off unsaid.
OptionRow Seconds(const char* id, int32_t OC::*f) {
    OptionRow row = Int(id, f, 1, OC::kMaxDbTimeoutSeconds);
    row.wholeText = true;
    return row;
}

// The option ids in the order of the file. The last two are read only.
const std::array<OptionRow, 84>& OptionTable() {
    static const std::array<OptionRow, 84> table = {{
        Special("simplenum", Kind::Simplenum),
        Digits("DivExact", &OC::DivExact),
        Digits("RadExact", &OC::RadExact),
        Digits("LogExact", &OC::LogExact),
        Int("PiCount", &OC::PiCount, 2, 10000),
        Int("ExpCount", &OC::ExpCount, 2, 5000),
        Special("PiValue", Kind::PiValue),
        Special("ExpValue", Kind::ExpValue),
        Int("DegreezType", &OC::DegreezType),
        Int("DelMoreExist", &OC::DelMoreExist),
        Digits("DelMoreMuch", &OC::DelMoreMuch),
        Digits("DelMoreStep", &OC::DelMoreStep),
        Int("GraphicDrawMode", &OC::GraphicDrawMode, 0, 2),
        Flag("QuickRadical", &OC::QuickRadical),
        Flag("ExtremeTrigonometric", &OC::ExtremeTrigonometric),
        Int("TrigonometricExact", &OC::TrigonometricExact, 2, kMaxDigitOption),
        MemIndex("GraphicDrawBufferIndex", &OC::GraphicDrawBufferIndex),
        Flag("ViewConstAsExtnum", &OC::ViewConstAsExtnum),
        Int("overflowIntIndex", &OC::overflowIntIndex, 0, 2),
        Int("overflowDoubleIndex", &OC::overflowDoubleIndex, 0, 1),
        OptionRow{"mantissaType", Kind::Mantissa, &OC::mantissaType, nullptr, 1, 3, true},
        Flag("EnableExtNumber", &OC::EnableExtNumber),
        MemIndex("ScriptMemoryIndex", &OC::ScriptMemoryIndex),
        Flag("SaveGraphicalCoordinates", &OC::SaveGraphicalCoordinates),
        Special("DencityGraph", Kind::Dencity),
        Flag("PrintSyntaxHighlighting", &OC::PrintSyntaxHighlighting),
        Special("PrintFont", Kind::PrintFont),
        Special("ScriptFont", Kind::ScriptFont),
        Flag("printTransferLongString", &OC::printTransferLongString),
        Flag("printLineNumber", &OC::printLineNumber),
        Flag("ShowvarQuote", &OC::ShowvarQuote),
        Int("TypeNumber", &OC::TypeNumber, 0, 4),
        Digits("DigitRightTransform", &OC::DigitRightTransform),
        Special("StackSizeExecution", Kind::StackSize),
        Flag("OutputErrors", &OC::OutputErrors),
        Flag("DrawGraphicAsExtNumber", &OC::DrawGraphicAsExtNumber),
        Int("OutputErrorSizeIndex", &OC::OutputErrorSizeIndex, 0, 3),
        Count("OutputErrorBufferSize", &OC::OutputErrorBufferSize),
        Digits("SummExact", &OC::SummExact),
        Digits("SubtractExact", &OC::SubtractExact),
        Flag("IsStepThreads", &OC::IsStepThreads),
        Int("StepThreads", &OC::StepThreads, 2, 512),
        MemIndex("StepThreadsMemoryIndex", &OC::StepThreadsMemoryIndex),
        OptionRow{"ProgramMemorySizeIndex32", Kind::ProgramMemory, &OC::ProgramMemorySizeIndex32, nullptr,
                  OC::kSmallestMemoryChosen, kLastMemoryIndex, true},
        Digits("OutputDigitExact", &OC::OutputDigitExact),
        Flag("QuickDegree", &OC::QuickDegree),
        Flag("QuickCalc_UseSingleInMulti", &OC::QuickCalc_UseSingleInMulti),
        Int("AlternateRootIndex", &OC::AlternateRootIndex, 0, 1),
        Int("FastRootIndex", &OC::FastRootIndex, 2, kMaxDigitOption),
        Int("ExponentThreadMethodType", &OC::ExponentThreadMethodType),
        Flag("TransformAsOptionExact", &OC::TransformAsOptionExact),
        Flag("NoShowWarningMessage", &OC::NoShowWarningMessage),
        Flag("QuickCalc", &OC::QuickCalc),
        Flag("QuickCalcRadical", &OC::QuickCalcRadical),
        Flag("QuickCalcDegree", &OC::QuickCalcDegree),
        OptionRow{"AllThreadsCount", Kind::AllThreads, &OC::AllThreadsCount, nullptr, 2, 8192, true},
        Flag("IsRadicalThreads", &OC::IsRadicalThreads),
        Flag("IsLogarifmThreads", &OC::IsLogarifmThreads),
        Flag("UsingThreads", &OC::UsingThreads),
        MemIndex("RadicalThreadsMemoryIndex", &OC::RadicalThreadsMemoryIndex),
        MemIndex("LogarifmThreadsMemoryIndex", &OC::LogarifmThreadsMemoryIndex),
        Int("RadicalThreadMethodType", &OC::RadicalThreadMethodType, 0, 1),
        Int("LogarifmThreadMethodType", &OC::LogarifmThreadMethodType, 0, 1),
        OptionRow{"IsFuncThreads", Kind::Flag32, &OC::IsFuncThreads, nullptr, 0, 1, true},
        MemIndex("FuncThreadsMemoryIndex", &OC::FuncThreadsMemoryIndex),
        Int("RadicalThreads", &OC::RadicalThreads, 2, 512),
        Int("LogarifmThreads", &OC::LogarifmThreads, 2, 512),
        Int("FuncThreads", &OC::FuncThreads, 2, 512),
        Flag("UseMoreMemory", &OC::UseMoreMemory),
        Flag("UseMoreVirtualMemory", &OC::UseMoreVirtualMemory),
        MemIndex("GraphicsMemorySizeIndex32", &OC::GraphicsMemorySizeIndex32),
        Flag("UseMaxLimit", &OC::UseMaxLimit),
        Flag("UpdateVersionInfo", &OC::UpdateVersionInfo),
        Digits("NoIntegerDegreeExact", &OC::NoIntegerDegreeExact),
        Special("InternalDataBasePath", Kind::DbPath),
        Int("DbTableSizesIndex", &OC::DbTableSizesIndex, 0, 9),
        Flag("RunInThread", &OC::RunInThread),
        Flag("SingleMemoryInSingleThread", &OC::SingleMemoryInSingleThread),
        Flag("ThreadSyncronization", &OC::ThreadSyncronization),
        Seconds("DbConnectTimeout", &OC::DbConnectTimeout),
        Seconds("DbQueryTimeout", &OC::DbQueryTimeout),
        Special("LimitMaxNumber", Kind::LimitMax),
        OptionRow{"UseCustomPrintFont", Kind::Flag, nullptr, &OC::UseCustomPrintFont, 0, 0, false},
        OptionRow{"StackSizeExecution32", Kind::StackSize, nullptr, nullptr, 0, 0, false},
    }};
    return table;
}

// True when the text holds a digit after its leading white space and sign:
// a text without one is no number (a flag still reads it as 0).
bool HasLeadingDigit(std::string_view s) {
    size_t i = 0;
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f'))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// True when the text is a whole number and nothing else (blanks around it
// allowed): "12", " -3 ", not "1.5" or "12s".
bool IsWholeNumberText(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return false;
    const size_t last = s.find_last_not_of(" \t\r\n\v\f");
    std::string_view t = s.substr(first, last - first + 1);
    if (t.front() == '+' || t.front() == '-') t.remove_prefix(1);
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

// The built-in value of a field: the store's default as the loader leaves
// it before it reads a file (TrigonometricExact 1000). An option's own
// default is always accepted, inside its control's range or not (0 thread
// counts, a zero count of pi's digits).
const OptionsContainer& BuiltInOptions() {
    static const OptionsContainer* defaults = [] {
        auto* o = new OptionsContainer();
        o->TrigonometricExact = 1000;
        o->QuickRadical = false;
        return o;
    }();
    return *defaults;
}

// Decimal integer as the file holds it: leading white space, an optional
// sign, digits up to the first other character; no digits reads as 0.
// nullopt when the value does not fit 64 bits.
std::optional<int64_t> ParseInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t magnitude = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        uint64_t d = static_cast<uint64_t>(s[i] - '0');
        if (magnitude > (static_cast<uint64_t>(INT64_MAX) + 1 - d) / 10) return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    if (negative)
        return magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

std::optional<int32_t> ParseInt32(std::string_view s) {
    auto v = ParseInteger(s);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*v);
}

std::optional<double> ParseReal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    double v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

std::string RealText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    return std::string(buf, r.ptr);
}

// The ANSI texts of the store go to the file as UTF-8 and back.
std::string AnsiToUtf8(const std::string& ansi) { return Utf16ToUtf8(ToWide(ansi)); }
std::string Utf8ToAnsi(const std::string& utf8) { return FromWide(Utf8ToUtf16(utf8)); }

bool IsPlainFileName(const std::string& name) {
    if (name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

void PutLe32(std::string& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

int32_t GetLe32(const std::string& b, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return static_cast<int32_t>(u);
}

constexpr size_t kFontRecordBytes = 124;
constexpr size_t kLogFontBytes = 92;
// Room for the ANSI face name in the record (its zero aside), and the most
// bytes one character takes in an ANSI code page (UTF-8 being one).
constexpr size_t kFaceNameBytes = 31;
constexpr size_t kMaxCharBytes = 4;

}  // namespace

// ---------------------------------------------------------------- fonts

OptionsFont OptionsFont::FromPointSize(int points, std::u16string_view face) {
    OptionsFont f;
    f.lfHeight = -((points * 96 + 36) / 72);
    f.lfCharSet = 1;
    f.SetFaceName(face);
    return f;
}

std::u16string OptionsFont::FaceName() const {
    std::u16string s;
    for (char16_t c : lfFaceName) {
        if (c == 0) break;
        s += c;
    }
    return s;
}

void OptionsFont::SetFaceName(std::u16string_view face) {
    lfFaceName.fill(0);
    size_t n = std::min<size_t>(face.size(), lfFaceName.size() - 1);
    for (size_t i = 0; i < n; ++i) lfFaceName[i] = face[i];
}

std::string OptionsFont::ToRecordBytes() const {
    std::string out;
    out.reserve(kFontRecordBytes);
    PutLe32(out, lfHeight);
    PutLe32(out, lfWidth);
    PutLe32(out, lfEscapement);
    PutLe32(out, lfOrientation);
    PutLe32(out, lfWeight);
    for (uint8_t b :
         {lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily})
        out += static_cast<char>(b);
    for (char16_t c : lfFaceName) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    // The ANSI face name must leave room for its terminating zero.
    std::u16string face = FaceName();
    std::string ansi = FromWide(face);
    while (ansi.size() > kFaceNameBytes && !face.empty()) {
        face.pop_back();
        ansi = FromWide(face);
    }
    out += ansi;
    out.resize(kFontRecordBytes, '\0');
    return out;
}

std::string OptionsFont::ToHexText() const {
    std::string bytes = ToRecordBytes();
    return BytesToHex(bytes.data(), static_cast<int>(bytes.size()));
}

std::optional<OptionsFont> OptionsFont::FromHexText(std::string_view hex) {
    // An incomplete record or a character that is not a hex digit would
    // give a font of garbage: such a text is refused.
    if (hex.size() < kFontRecordBytes * 2) return std::nullopt;
    std::string digits(hex.substr(0, kFontRecordBytes * 2));
    for (char& c : digits) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    }
    std::string b = HexToBytes(digits.c_str()).value_or(std::string());
    if (b.size() < kFontRecordBytes) return std::nullopt;
    OptionsFont f;
    f.lfHeight = GetLe32(b, 0);
    f.lfWidth = GetLe32(b, 4);
    f.lfEscapement = GetLe32(b, 8);
    f.lfOrientation = GetLe32(b, 12);
    f.lfWeight = GetLe32(b, 16);
    uint8_t* bytes[] = {&f.lfItalic,       &f.lfUnderline,     &f.lfStrikeOut, &f.lfCharSet,
                        &f.lfOutPrecision, &f.lfClipPrecision, &f.lfQuality,   &f.lfPitchAndFamily};
    for (size_t i = 0; i < 8; ++i) *bytes[i] = static_cast<uint8_t>(b[20 + i]);
    // The ANSI name of bytes 92-123 wins over the one inside the record,
    // unless it is the record's name cut to fit its 31 bytes (a name of
    // multi-byte characters in a UTF-8 code page): then the whole name of
    // the record is the font's, so that a save and a load keep it.
    std::string ansi = b.substr(kLogFontBytes, kFontRecordBytes - kLogFontBytes);
    ansi = ansi.substr(0, ansi.find('\0'));
    const std::u16string ansiFace = ToWide(ansi);
    std::u16string recordFace;
    for (size_t i = 0; i < 32; ++i) {
        const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(b[28 + 2 * i]) |
                                                 (static_cast<unsigned char>(b[29 + 2 * i]) << 8));
        if (c == 0) break;
        recordFace += c;
    }
    const bool ansiWasCut = ansi.size() + kMaxCharBytes > kFaceNameBytes && recordFace.size() > ansiFace.size() &&
                            recordFace.compare(0, ansiFace.size(), ansiFace) == 0;
    f.SetFaceName(ansiWasCut ? recordFace : ansiFace);
    return f;
}

// ---------------------------------------------------------------- store

OptionsContainer::OptionsContainer()
    : PrintFont(OptionsFont::FromPointSize(14, u"Times New Roman")),
      ScriptFont(OptionsFont::FromPointSize(14, u"Times New Roman")),
      EDouble(std::numbers::e),
      PiDouble(std::numbers::pi) {}

OptionsContainer& AppOptions() {
    static OptionsContainer options;
    return options;
}

void OptionsContainer::SetMemorySizeFunction(uint64_t (*sizeByIndex)(uint32_t)) { g_memorySizeByIndex = sizeByIndex; }

std::filesystem::path OptionsContainer::OptionsFolder() { return tv::platform::UserDataFolder(); }

std::filesystem::path OptionsContainer::OptionsFilePath() { return OptionsFolder() / "options.xml"; }

int32_t OptionsContainer::DeriveMemoryIndex(uint64_t availableBytes, uint64_t (*sizeByIndex)(uint32_t)) {
    uint64_t quarter = availableBytes / 4;
    int32_t found = -1;
    for (int32_t i = 0; i <= kLastMemoryIndex; ++i) {
        if (sizeByIndex(static_cast<uint32_t>(i)) < quarter)
            found = i;
        else
            break;
    }
    // Not even the smallest size fits: the smallest is still the only
    // index the readers can use.
    return found < 0 ? 0 : found;
}

void OptionsContainer::ComputeReportLimit() {
    if (OutputErrorSizeIndex < 0 || OutputErrorSizeIndex > 3) return;
    ReportLimit = static_cast<int64_t>(OutputErrorBufferSize) << (10 * OutputErrorSizeIndex);
}

void OptionsContainer::ComputeDerivedSettings() {
    if (ProgramMemorySizeIndex32 < 0) {
        // The smallest size, chosen (kSmallestMemoryChosen); no index below
        // it has a size.
        ProgramMemorySizeIndex32 = 0;
        ProgramMemorySettled = true;
    } else if (ProgramMemorySizeIndex32 > 0) {
        ProgramMemorySettled = true;
    } else if (g_memorySizeByIndex) {
        uint64_t available = AvailablePhysicalMemory ? AvailablePhysicalMemory() : tv::platform::AvailableMemoryBytes();
        // Under an address-space limit the program can have no more than the
        // room the limit leaves it (the script worker's stack, a hundredth
        // of this size, is mapped whole at every run).
        if (const uint64_t limit = tv::platform::AddressSpaceLimit()) {
            const uint64_t used = tv::platform::AddressSpaceInUse();
            available = std::min(available, limit > used ? limit - used : 0);
        }
        ProgramMemorySizeIndex32 = DeriveMemoryIndex(available, g_memorySizeByIndex);
        ProgramMemorySettled = true;
    }
    ComputeReportLimit();
}

bool OptionsContainer::ReadOption(const std::string& id, xmlNodePtr element, std::vector<ValueFault>* faults) {
    const OptionRow* row = nullptr;
    for (const OptionRow& r : OptionTable())
        if (id == r.id) {
            row = &r;
            break;
        }
    if (!row) return false;  // unknown ids are skipped
    auto value = XmlDoc::GetAttributeUtf8(element, row->kind == Kind::Simplenum ? "file" : "text");
    if (!value) return false;  // a known id without its value keeps the field
    const std::string& v = *value;

    switch (row->kind) {
    case Kind::Integer:
    case Kind::Mantissa:
    case Kind::AllThreads:
    case Kind::ProgramMemory: {
        auto refuse = [&] {
            if (faults) faults->push_back(ValueFault{row->id, v, {}, row->kind == Kind::Mantissa ? row->minValue - 1 : row->minValue,
                                                     row->kind == Kind::Mantissa ? row->maxValue - 1 : row->maxValue, false});
            return false;
        };
        auto n = ParseInt32(v);
        if (!n || !HasLeadingDigit(v) || (row->wholeText && !IsWholeNumberText(v))) return refuse();
        int32_t x = *n;
        if (row->kind == Kind::Mantissa) {
            if (x == INT32_MAX) return refuse();
            x += 1;
        }
        if (row->kind == Kind::AllThreads && x < 0) x = 0;
        const bool builtIn = x == BuiltInOptions().*(row->intField);
        if (!builtIn && (x < row->minValue || x > row->maxValue)) return refuse();
        this->*(row->intField) = x;
        return true;
    }
    case Kind::Flag:
    case Kind::Flag32: {
        auto n = ParseInteger(v);
        if (!n) return false;
        if (row->kind == Kind::Flag)
            this->*(row->flagField) = *n != 0;
        else
            this->*(row->intField) = *n != 0 ? 1 : 0;
        return true;
    }
    case Kind::Simplenum: {
        std::string name = Utf8ToAnsi(v);
        if (!IsPlainFileName(name)) return false;
        simplenum = name;
        return true;
    }
    case Kind::PiValue:
    case Kind::ExpValue: return false;  // written from the constants, never read
    case Kind::Dencity: {
        auto d = ParseReal(v);
        // The distance between graph points must be a positive number.
        if (!d || !std::isfinite(*d) || *d <= 0) {
            if (faults) faults->push_back(ValueFault{row->id, v, {}, 0, 0, true});
            return false;
        }
        DencityGraph = *d;
        return true;
    }
    case Kind::PrintFont:
    case Kind::ScriptFont: {
        auto f = OptionsFont::FromHexText(v);
        if (!f) return false;
        (row->kind == Kind::PrintFont ? PrintFont : ScriptFont) = *f;
        return true;
    }
    case Kind::StackSize: {
        auto n = ParseInteger(v);
        if (!n || *n < 0) return false;
        StackSizeExecution = *n;
        return true;
    }
    case Kind::DbPath: {
        std::string path = Utf8ToAnsi(v);
        if (path.empty())
            InternalDataBasePath.reset();
        else
            InternalDataBasePath = path;
        return true;
    }
    case Kind::LimitMax: LimitMaxNumberText = Utf8ToUtf16(v); return true;
    }
    return false;
}

void OptionsContainer::ReadOptionsDocument(const XmlDoc& doc, std::set<std::string>* accepted,
                                           std::vector<ValueFault>* faults) {
    xmlNodePtr root = doc.Root();
    if (!root) return;
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        auto id = XmlDoc::GetAttributeUtf8(child, "id");
        if (!id) continue;
        std::vector<ValueFault> refused;
        const bool taken = ReadOption(*id, child, faults ? &refused : nullptr);
        if (taken && accepted)
            accepted->insert(*id == "StackSizeExecution32" ? "StackSizeExecution" : *id);  // its second name
        if (!faults) continue;
        // The last occurrence of an id counts: a value taken later clears an
        // earlier fault, a later fault replaces it.
        if (taken || !refused.empty())
            std::erase_if(*faults, [&](const ValueFault& f) { return f.id == *id; });
        for (ValueFault& f : refused) faults->push_back(std::move(f));
    }
}


namespace {

// The text of one written option as the store's fields give it.
std::string RowText(const OptionsContainer& o, const OptionRow& row) {
    switch (row.kind) {
    case Kind::Integer:
    case Kind::AllThreads: return std::to_string(o.*(row.intField));
    case Kind::Mantissa: return std::to_string(static_cast<int64_t>(o.*(row.intField)) - 1);
    case Kind::ProgramMemory: {
        const int32_t index = o.*(row.intField);
        return std::to_string(index == 0 && o.ProgramMemorySettled ? OptionsContainer::kSmallestMemoryChosen : index);
    }
    case Kind::Flag: return (o.*(row.flagField)) ? "1" : "0";
    case Kind::Flag32: return (o.*(row.intField)) != 0 ? "1" : "0";
    case Kind::Simplenum: return AnsiToUtf8(o.simplenum);
    case Kind::PiValue:
    case Kind::ExpValue:
        return o.ConstantText ? Utf16ToUtf8(o.ConstantText(row.kind == Kind::PiValue ? "pi" : "exp")) : std::string();
    case Kind::Dencity: return RealText(o.DencityGraph);
    case Kind::PrintFont: return o.PrintFont.ToHexText();
    case Kind::ScriptFont: return o.ScriptFont.ToHexText();
    case Kind::StackSize: return std::to_string(static_cast<uint64_t>(o.StackSizeExecution));
    case Kind::DbPath: return o.InternalDataBasePath ? AnsiToUtf8(*o.InternalDataBasePath) : std::string();
    case Kind::LimitMax: return Utf16ToUtf8(o.LimitMaxNumberText);
    }
    return {};
}

const char* ValueAttribute(const OptionRow& row) { return row.kind == Kind::Simplenum ? "file" : "text"; }

}  // namespace

void OptionsContainer::ReplaceFaultyValues(std::vector<ValueFault> faults, const std::set<std::string>& accepted,
                                           const XmlDoc* seed) {
    std::unique_ptr<OptionsContainer> shipped;
    std::set<std::string> shippedTaken;
    for (ValueFault& f : faults) {
        const OptionRow* row = nullptr;
        for (const OptionRow& r : OptionTable())
            if (f.id == r.id) row = &r;
        if (!row) continue;
        // An earlier value of the id in the same file stays; else the
        // shipped default, else the built-in one.
        if (!accepted.count(f.id)) {
            if (seed && !shipped) {
                shipped = std::make_unique<OptionsContainer>();
                shipped->TrigonometricExact = BuiltInOptions().TrigonometricExact;
                shipped->ReadOptionsDocument(*seed, &shippedTaken);
            }
            const OptionsContainer& from =
                shipped && shippedTaken.count(f.id) ? *shipped : BuiltInOptions();
            if (row->intField) this->*(row->intField) = from.*(row->intField);
            if (row->kind == Kind::Dencity) DencityGraph = from.DencityGraph;
        }
        f.usedInstead = RowText(*this, *row);
        // Counts as changed since the load, so that the next save writes it
        // over the bad value (also when it equals the value loaded).
        loadedTexts_.erase(f.id);
        ValueFaults.push_back(std::move(f));
    }
}

void OptionsContainer::TakeShippedOptions(const XmlDoc& seed, const std::set<std::string>& present) {
    xmlNodePtr root = seed.Root();
    if (!root) return;
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        auto id = XmlDoc::GetAttributeUtf8(child, "id");
        if (id && !present.count(*id)) ReadOption(*id, child);
    }
}

std::map<std::string, std::string> OptionsContainer::FieldTexts() const {
    std::map<std::string, std::string> texts;
    for (const OptionRow& row : OptionTable())
        if (row.written) texts[row.id] = RowText(*this, row);
    return texts;
}

void OptionsContainer::MarkLoaded(bool fromDocument) {
    loadedTexts_ = FieldTexts();
    loaded_ = true;
    documentRead_ = fromDocument;
}

std::string OptionsContainer::BuildOptionsXml(const XmlDoc* onDisk) {
    // The file as it is now: its values as the loader takes them, and the
    // raw text of each id (the last occurrence, as the loader would read it).
    std::unique_ptr<OptionsContainer> fileValues;
    std::set<std::string> fileAccepted;
    std::map<std::string, std::string> fileRaw;
    if (onDisk && onDisk->Root()) {
        fileValues = std::make_unique<OptionsContainer>();
        fileValues->ReadOptionsDocument(*onDisk, &fileAccepted);
        for (xmlNodePtr child = onDisk->Root()->children; child; child = child->next) {
            auto id = XmlDoc::GetAttributeUtf8(child, "id");
            if (!id) continue;
            for (const OptionRow& row : OptionTable())
                if (*id == row.id) {
                    if (auto v = XmlDoc::GetAttributeUtf8(child, ValueAttribute(row))) fileRaw[*id] = *v;
                    break;
                }
        }
    }

    OptionsDocument.Recreate();
    xmlNodePtr root = OptionsDocument.CreateElement("options");
    XmlDoc::SetAttribute(root, "version", "1.0");
    XmlDoc::AppendChild(root, reinterpret_cast<xmlNodePtr>(OptionsDocument.Document()));

    bool useMaxLimit = UseMaxLimit;
    for (const OptionRow& row : OptionTable()) {
        if (!row.written) continue;
        const std::string mine = RowText(*this, row);
        auto before = loadedTexts_.find(row.id);
        const bool changed = !loaded_ || before == loadedTexts_.end() || before->second != mine;
        auto raw = fileRaw.find(row.id);
        std::optional<std::string> text;
        if (row.kind == Kind::PiValue || row.kind == Kind::ExpValue) {
            // Written from the library's constants; without them the file keeps its own.
            text = (mine.empty() && raw != fileRaw.end()) ? raw->second : mine;
        } else if (changed) {
            text = mine;
        } else if (fileAccepted.count(row.id)) {
            text = RowText(*fileValues, row);
        } else if (raw != fileRaw.end()) {
            text = raw->second;  // a value the loader refuses stays as the file has it
        } else if (documentRead_) {
            text = mine;  // the file lacks it: what was loaded (or the loader's default for a missing id)
        }
        if (row.kind == Kind::Flag && row.flagField == &OptionsContainer::UseMaxLimit && text)
            useMaxLimit = ParseInteger(*text).value_or(0) != 0;
        if (row.kind == Kind::LimitMax && !useMaxLimit) continue;
        if (!text) continue;  // neither loaded nor set: not written
        xmlNodePtr element = OptionsDocument.CreateElement("option");
        XmlDoc::SetAttribute(element, "id", row.id);
        XmlDoc::SetAttribute(element, ValueAttribute(row), *text);
        XmlDoc::AppendChild(element, root);
    }
    return OptionsDocument.Xml("version=\"1.0\" encoding=\"UTF-8\" ");
}

namespace {

enum class FileState { Read, Missing, Unreadable, Damaged };

// Reads path as an options document: Unreadable for a file that is there
// and cannot be read (a folder, a FIFO, no permission), Damaged for bytes
// that are not a well-formed document and for a file past
// kMaxSettingsFileBytes, refused unread (its size in tooLarge, else 0).
FileState ReadOptionsFile(const std::filesystem::path& path, XmlDoc& doc, XmlLoadError& fault,
                          std::string* bytesRead = nullptr, uint64_t* tooLarge = nullptr) {
    std::string bytes;
    std::string why;
    bool missing = false;
    uint64_t size = 0;
    if (tooLarge) *tooLarge = 0;
    if (!tv::platform::ReadRegularFileUpTo(path, bytes, tv::platform::kMaxSettingsFileBytes, &size, &why, &missing)) {
        fault = XmlLoadError{0, why, 0, 0};
        if (tooLarge) *tooLarge = size;
        return missing ? FileState::Missing : size > 0 ? FileState::Damaged : FileState::Unreadable;
    }
    if (bytesRead) *bytesRead = bytes;
    return doc.LoadMemory(bytes, &fault) ? FileState::Read : FileState::Damaged;
}

}  // namespace

bool OptionsContainer::LoadOptions() {
    using tv::platform::DamagedFile;
    using tv::platform::SettingsFileKind;
    using tv::platform::ShowMessageBox;
    namespace mb = tv::platform::mb;

    tv::settings::InstallDamagedFileMessages();
    ReportFolder = tv::platform::UserDataFolder();
    QuickRadical = false;
    TrigonometricExact = 1000;
    SeedFilePath = tv::platform::JoinPath(tv::platform::ProgramFolder(), "\\Data\\options.xml");
    simplenum.clear();
    LastLoadError = XmlLoadError{};
    ProgramMemorySettled = false;
    loadedTexts_.clear();
    loaded_ = false;
    documentRead_ = false;

    const std::filesystem::path file = OptionsFilePath();
    const std::filesystem::path folder = OptionsFolder();
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        // Options load before the languages: the files the registry names
        // give the texts.
        if (ec)
            ShowMessageBox(0, StartupText(u"settings", u"messages", kTextFolderNotCreated, u"Error of creating folder!"),
                           StartupText(u"settings", u"messages", kTextFolderNotCreated + 1, u"Error"),
                           mb::Ok | mb::IconError);
    }

    // The shipped seed: the first run's file, and the values that serve
    // when the user's file is damaged. Read only when one of them is needed
    // (a user's readable file needs neither).
    XmlDoc seed;
    XmlLoadError seedFault;
    std::string seedBytes;
    uint64_t seedTooLarge = 0;
    std::optional<FileState> seedRead;
    auto seedState = [&] {
        if (!seedRead) seedRead = ReadOptionsFile(SeedFilePath, seed, seedFault, &seedBytes, &seedTooLarge);
        return *seedRead;
    };
    auto seedOk = [&] { return seedState() == FileState::Read; };

    std::vector<DamagedFile> reports;
    std::set<std::string> accepted;
    std::vector<ValueFault> faults;
    ValueFaults.clear();
    bool ok = false;
    {
        // Under the update lock: another instance never moves aside or
        // re-seeds a file this one is writing, nor the other way round.
        tv::platform::FileUpdateLock lock(file);
        // What saves killed midway left: no save is under way while the lock is held.
        if (lock.Held()) tv::platform::RemoveStaleTemporaries(file);
        if (!std::filesystem::exists(file, ec) && seedOk()) tv::platform::WriteFileAtomic(file, seedBytes);

        uint64_t tooLarge = 0;
        const FileState state = ReadOptionsFile(file, OptionsDocument, LastLoadError, nullptr, &tooLarge);
        if (state == FileState::Read) {
            ReadOptionsDocument(OptionsDocument, &accepted, &faults);
            // An option the file does not name at all takes its shipped
            // default (a file that holds only a few options is complete
            // with them); one it names with a value that cannot be used is
            // a fault, replaced and reported below.
            std::set<std::string> present;
            if (xmlNodePtr root = OptionsDocument.Root())
                for (xmlNodePtr child = root->children; child; child = child->next)
                    if (child->type == XML_ELEMENT_NODE)
                        if (auto id = XmlDoc::GetAttributeUtf8(child, "id")) {
                            present.insert(*id);
                            if (*id == "StackSizeExecution32") present.insert("StackSizeExecution");  // its second name
                        }
            const bool complete = std::all_of(OptionTable().begin(), OptionTable().end(), [&](const OptionRow& r) {
                return !r.written || r.kind == Kind::PiValue || r.kind == Kind::ExpValue || r.kind == Kind::LimitMax ||
                       present.count(r.id);
            });
            if (!complete && seedOk()) TakeShippedOptions(seed, present);
            ok = true;
            documentRead_ = true;
        } else if (state == FileState::Missing && seedOk()) {
            // Only missing, in a folder that took no copy of the seed (read
            // only, full): the seed's values are the defaults, and nothing is
            // wrong with them. The settings dialog says why a save fails,
            // when one is tried; a box at every start would say nothing new.
            ReadOptionsDocument(seed);
            ok = true;
            documentRead_ = true;
        } else {
            DamagedFile report{SettingsFileKind::Options, file, {}, LastLoadError.line, LastLoadError.column,
                               LastLoadError.message,     {},   tooLarge};
            // Bytes that do not parse are kept beside, never overwritten;
            // the user's file starts again from the seed.
            if (state == FileState::Damaged) {
                std::string moveError;
                if (auto aside = tv::platform::MoveAside(file, &moveError)) {
                    report.keptAs = *aside;
                    if (seedOk()) tv::platform::WriteFileAtomic(file, seedBytes);
                } else {
                    report.reason += "; " + moveError;
                }
            }
            if (seedOk()) {
                ReadOptionsDocument(seed);
                documentRead_ = true;
                report.defaults = SeedFilePath;
            }
            reports.push_back(report);
            if (seedState() == FileState::Damaged || seedState() == FileState::Unreadable)
                reports.push_back(DamagedFile{SettingsFileKind::Options,
                                              SeedFilePath,
                                              {},
                                              seedFault.line,
                                              seedFault.column,
                                              seedFault.message,
                                              {},
                                              seedTooLarge});
        }
    }
    // What the store now carries, before the derived settings: a derived
    // value counts as set and is written by the next save.
    MarkLoaded(documentRead_);
    // Values the program cannot use give way to defaults after that mark
    // (ReplaceFaultyValues): the next save writes the defaults in their
    // place.
    if (!faults.empty()) ReplaceFaultyValues(std::move(faults), accepted, seedOk() ? &seed : nullptr);
    for (const DamagedFile& r : reports) tv::platform::ReportDamagedFile(r);

    ComputeDerivedSettings();

    g_ErrorTryInfo.SetEnabled(OutputErrors);
    g_ErrorTryInfo.SetBaseFolder(ReportFolder);
    g_ErrorTryInfo.SetFileName(g_ErrorTryInfo.GetFreeFileName());
    g_ErrorTryInfo.SetSizeLimit(ReportLimit);
    return ok;
}

bool OptionsContainer::SaveOptions() {
    using tv::platform::DamagedFile;
    using tv::platform::SettingsFileKind;

    const std::filesystem::path file = OptionsFilePath();
    std::error_code ec;
    std::filesystem::create_directories(OptionsFolder(), ec);
    LastSaveError.clear();
    std::vector<DamagedFile> reports;
    bool ok = false;
    {
        // Lock, read the file as it is now, change it, write it: another
        // instance's save in between is merged, not overwritten.
        tv::platform::FileUpdateLock lock(file);
        if (lock.Held()) tv::platform::RemoveStaleTemporaries(file);
        XmlDoc onDisk;
        XmlLoadError fault;
        uint64_t tooLarge = 0;
        const FileState state = ReadOptionsFile(file, onDisk, fault, nullptr, &tooLarge);
        const bool haveDisk = state == FileState::Read;
        bool mayWrite = true;
        if (state == FileState::Damaged) {
            DamagedFile report{
                SettingsFileKind::Options, file, {}, fault.line, fault.column, fault.message, {}, tooLarge};
            std::string moveError;
            if (auto aside = tv::platform::MoveAside(file, &moveError)) {
                report.keptAs = *aside;
            } else {
                report.reason += "; " + moveError;
                mayWrite = false;  // never written over while its bytes are not kept elsewhere
            }
            reports.push_back(report);
        } else if (state == FileState::Unreadable) {
            mayWrite = false;  // there, but not readable: not ours to replace unseen
        }
        if (mayWrite) {
            std::string text = BuildOptionsXml(haveDisk ? &onDisk : nullptr);
            ok = tv::platform::WriteFileAtomic(file, text, &LastSaveError);
        } else {
            LastSaveError = fault.message.empty() ? "the file there cannot be replaced" : fault.message;
        }
    }
    if (ok) MarkLoaded(true);
    SaveFromDialog = false;
    for (const DamagedFile& r : reports) tv::platform::ReportDamagedFile(r);

    ComputeReportLimit();
    g_ErrorTryInfo.SetEnabled(OutputErrors);
    g_ErrorTryInfo.SetBaseFolder(ReportFolder);
    g_ErrorTryInfo.SetSizeLimit(ReportLimit);
    return ok;
}
