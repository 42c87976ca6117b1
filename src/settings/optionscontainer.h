// OptionsContainer: the options record of the application and the ids under
// which its values stand in options.xml.
//
// Every subsystem reads the fields directly (no accessors); the settings
// dialog writes them and calls SaveOptions. LoadOptions reads the file once
// at start-up (seeding it from Data/options.xml on first run), computes the
// derived settings and hands the report settings to the trace log.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "settings/xmldoc.h"

// The font record kept for the print and script fonts, laid out as the
// LOGFONTW record of the options file (92 bytes). The window layer maps it
// to a real font; here it is only kept and round-tripped.
struct OptionsFont {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    std::array<char16_t, 32> lfFaceName{};  // zero-terminated

    // A font made like a point-size font at 96 dots per inch: height
    // -(points * 96 / 72, rounded), the default character set (1), the face.
    static OptionsFont FromPointSize(int points, std::u16string_view face);
    std::u16string FaceName() const;
    void SetFaceName(std::u16string_view face);  // at most 31 code units kept

    // The 124-byte record of the file: the LOGFONTW record (little-endian),
    // then the face name in the ANSI code page, zero-padded to 32 bytes.
    std::string ToRecordBytes() const;
    // 248 upper-case hex digits of ToRecordBytes().
    std::string ToHexText() const;
    // Decodes 248 hex digits (more are ignored); the ANSI face name of bytes
    // 92-123 replaces the one inside the record. nullopt when the text is
    // shorter or holds a character that is not a hex digit.
    static std::optional<OptionsFont> FromHexText(std::string_view hex);

    bool operator==(const OptionsFont&) const = default;
};

class OptionsContainer {
public:
    // Number of ids written by SaveOptions with UseMaxLimit set (82: the 80
    // of the options file's description and the two database time limits),
    // and the number of option ids in all (83, with UseCustomPrintFont).
    static constexpr int kWrittenOptionCount = 82;
    static constexpr int kOptionIdCount = 83;
    // Entries of the memory-size table (indexes 0 to 43).
    static constexpr int kMemorySizeIndexCount = 44;
    // ProgramMemorySizeIndex32 in the file for the smallest size (index 0)
    // kept as chosen: the file's 0 asks for a size chosen from the free
    // memory at start-up, and the derived settings turn -1 into index 0.
    static constexpr int32_t kSmallestMemoryChosen = -1;

    OptionsContainer();

    // Reads options.xml from the user data folder (seeding it from the
    // program's Data folder when it is missing) and applies the derived
    // settings. A file that is missing where no copy of the seed can be
    // written (a read-only folder) reads as the seed, without a message.
    // False when the file could not be read: a damaged file, or one past
    // kMaxSettingsFileBytes (refused unread), is moved aside
    // (options.xml.bad) and replaced by the seed, whose values are then
    // used; a message box names the file, the line and column of the fault
    // (or the file's size) and where the file was kept. The temporary files
    // of saves killed midway are removed first, under the update lock.
    bool LoadOptions();
    // Writes the options to options.xml atomically, under the file's update
    // lock and merged with the file as it is then: an option this store did
    // not change since it loaded (or last saved) keeps the value the file
    // holds, so that another instance's change is not lost, and an option
    // that no file gave and nobody set is not written (the temporary files
    // of saves killed midway go first). False, with the old file untouched
    // and the reason in LastSaveError, when it could not be written.
    bool SaveOptions();

    // The path of options.xml and of its folder.
    static std::filesystem::path OptionsFilePath();
    static std::filesystem::path OptionsFolder();

    // The options file as SaveOptions writes it (UTF-8 text), merged with
    // onDisk, the file as it is now (null: every value from the fields).
    std::string BuildOptionsXml(const XmlDoc* onDisk = nullptr);
    // Reads the options from a parsed document (used by LoadOptions); the
    // ids whose values were taken go to accepted, the last refused value of
    // each id whose last value was refused to faults (both optional).
    struct ValueFault;
    void ReadOptionsDocument(const XmlDoc& doc, std::set<std::string>* accepted = nullptr,
                             std::vector<ValueFault>* faults = nullptr);
    // Notes what the store carries now as what was loaded (fromDocument: a
    // file gave the values, not only the defaults): a save then writes what
    // changed since and keeps the rest as the file holds it. LoadOptions and
    // a successful SaveOptions call it.
    void MarkLoaded(bool fromDocument);

    // Derived settings: the program memory index when it is 0 (from the
    // available physical memory; kSmallestMemoryChosen becomes index 0),
    // and ReportLimit.
    void ComputeDerivedSettings();
    void ComputeReportLimit();
    // The largest memory-size index whose size is below a quarter of
    // availableBytes, clamped to the table (0 to 43).
    static int32_t DeriveMemoryIndex(uint64_t availableBytes, uint64_t (*sizeByIndex)(uint32_t));

    // The sizes of the memory-size table (MemorySizeByIndex; tests replace
    // it, null turns the derivation off); the function library's texts of pi
    // and e ("pi", "exp") for PiValue and ExpValue; the available physical
    // memory (MemAvailable of /proc/meminfo unless replaced).
    static void SetMemorySizeFunction(uint64_t (*sizeByIndex)(uint32_t));
    std::function<std::u16string(std::string_view constantName)> ConstantText;
    std::function<uint64_t()> AvailablePhysicalMemory;

    // What went wrong in the last LoadOptions (code 0 and empty message
    // when it read the file).
    XmlLoadError LastLoadError;
    // Why the last SaveOptions wrote nothing (empty after a save).
    std::string LastSaveError;

    // A value of options.xml that the program cannot use: outside the range
    // of the option's control in the settings dialog (or of the list it
    // picks from), not a whole number, beyond 32 bits, or (the graph
    // density) not a number above 0. The load uses another value instead:
    // an earlier one of the same id in the file, else the shipped default
    // (Data/options.xml), else the built-in one; the next save writes it.
    struct ValueFault {
        std::string id;
        std::string value;         // as the file holds it
        std::string usedInstead;   // as the file would hold it
        int32_t minValue = 0;      // the allowed whole numbers (real: none)
        int32_t maxValue = 0;
        bool real = false;         // DencityGraph: a number above 0
    };
    // The faults of the last LoadOptions, in the order of the file (one
    // per id: its last refused value). The program tells the user of them
    // once at start-up.
    std::vector<ValueFault> ValueFaults;

    // ---- fields, in their order of declaration ----
    XmlDoc OptionsDocument;
    std::filesystem::path SeedFilePath;  // program folder + "\Data\options.xml"
    bool SaveFromDialog = false;
    bool EnableExtNumber = false;
    bool PrintSyntaxHighlighting = false;
    bool UseCustomPrintFont = false;
    OptionsFont PrintFont;
    OptionsFont ScriptFont;
    int32_t DivExact = 0;
    int32_t RadExact = 0;
    int32_t LogExact = 0;
    int32_t DelMoreMuch = 0;
    int32_t DelMoreStep = 0;
    int32_t NoIntegerDegreeExact = 0;
    int32_t OutputDigitExact = 12;
    int32_t TrigonometricExact = 0;
    int32_t PiCount = 0;
    int32_t ExpCount = 0;
    int32_t DelMoreExist = 0;
    int32_t DegreezType = 1;
    int32_t mantissaType = 1;
    bool ShowvarQuote = false;
    bool UsingThreads = false;
    bool IsStepThreads = false;
    bool IsRadicalThreads = false;
    bool IsLogarifmThreads = false;
    int32_t StepThreadsMemoryIndex = 0;
    int32_t RadicalThreadsMemoryIndex = 0;
    int32_t LogarifmThreadsMemoryIndex = 0;
    int32_t StepThreads = 0;
    int32_t RadicalThreads = 0;
    int32_t LogarifmThreads = 0;
    int32_t FuncThreads = 0;
    int32_t FuncThreadsMemoryIndex = 0;
    int32_t IsFuncThreads = 0;
    int32_t AllThreadsCount = 0;
    int32_t ExponentThreadMethodType = 0;
    int32_t RadicalThreadMethodType = 0;
    int32_t LogarifmThreadMethodType = 0;
    double EDouble;
    double PiDouble;
    bool ExtremeTrigonometric = false;
    bool QuickRadical = false;
    bool QuickDegree = false;
    bool ViewConstAsExtnum = false;
    int32_t AlternateRootIndex = 0;
    int32_t FastRootIndex = 0;
    int32_t GraphicDrawMode = 1;
    int32_t GraphicDrawBufferIndex = 0;
    int32_t overflowIntIndex = 0;
    int32_t overflowDoubleIndex = 0;
    int32_t ScriptMemoryIndex = 0;
    bool SaveGraphicalCoordinates = false;
    bool printTransferLongString = false;
    bool printLineNumber = false;
    double DencityGraph = 0.01;
    int32_t TypeNumber = 0;
    int32_t DigitRightTransform = 0;
    std::string simplenum;  // ANSI file name in Data/simplenums, empty = none
    bool UseMaxLimit = false;
    // The limit of numeric values as its number text; the numbers layer
    // turns it into its value (and renders a changed limit back into it).
    std::u16string LimitMaxNumberText;
    int64_t StackSizeExecution = 0;
    bool OutputErrors = false;
    std::filesystem::path ReportFolder;  // folder of the trace files
    int32_t OutputErrorBufferSize = 0;
    int32_t OutputErrorSizeIndex = 0;
    int64_t ReportLimit = 0;  // bytes
    int32_t SummExact = 0;
    int32_t SubtractExact = 0;
    int32_t ProgramMemorySizeIndex32 = 0;
    // Whether ProgramMemorySizeIndex32 holds a size: the derived settings
    // settle it (a 0 read from the file is chosen from the free memory
    // then). Settled, its index 0 is the smallest size (512 KiB), which the
    // file holds as kSmallestMemoryChosen, since a 0 there asks for the size
    // to be chosen at start-up. Not in the file.
    bool ProgramMemorySettled = false;
    int32_t GraphicsMemorySizeIndex32 = 0;
    bool TransformAsOptionExact = false;
    bool DrawGraphicAsExtNumber = false;
    bool NoShowWarningMessage = false;
    bool QuickCalc = false;
    bool QuickCalcRadical = false;
    bool QuickCalcDegree = false;
    bool QuickCalc_UseSingleInMulti = false;
    bool UseMoreMemory = false;
    bool UseMoreVirtualMemory = false;
    bool UpdateVersionInfo = false;
    std::optional<std::string> InternalDataBasePath;  // ANSI; nullopt until set
    int32_t DbTableSizesIndex = 0;
    bool RunInThread = false;
    bool SingleMemoryInSingleThread = false;
    bool ThreadSyncronization = false;
    // Seconds a database server may take to accept a connection, and to
    // answer a statement, before the program gives up on it (a hung server
    // or a cut network must not hold a run for good).
    int32_t DbConnectTimeout = 15;
    int32_t DbQueryTimeout = 60;
    // The longest either limit may be: a day.
    static constexpr int32_t kMaxDbTimeoutSeconds = 86400;

    // Whether the version host publishes a newer version than this program
    // (versioncheck.h). False without a request while UpdateVersionInfo is
    // off or no host is set. Blocks until the answer or a timeout: the
    // window layer calls it from a worker thread.
    bool CheckNewVersion();
    // Replaces the function library's constant "pi" or "exp" by the number
    // the decimal digit text gives; other names change nothing
    // (constantdigits.h).
    void SetConstantDigits(const char* digits, const char* name);

private:
    // False when the id is unknown or its value was refused; a value that
    // was refused as unusable goes to faults (when given).
    bool ReadOption(const std::string& id, xmlNodePtr element, std::vector<ValueFault>* faults = nullptr);
    // Puts a usable value in place of each fault of the user's file (see
    // ValueFaults); seed: the shipped file, when it could be read.
    void ReplaceFaultyValues(std::vector<ValueFault> faults, const std::set<std::string>& accepted,
                             const XmlDoc* seed);
    // Reads from the shipped file every option of it whose id is not in
    // present (the ids the user's file holds): an option missing from the
    // user's file takes its shipped default.
    void TakeShippedOptions(const XmlDoc& seed, const std::set<std::string>& present);
    // The text of every written option as the fields give it now.
    std::map<std::string, std::string> FieldTexts() const;

    // What the load (or the last save) left, to tell a value this store
    // changed from one it only carries: the options' texts then, whether
    // they were taken at all, and whether a file gave the values.
    std::map<std::string, std::string> loadedTexts_;
    bool loaded_ = false;
    bool documentRead_ = false;
};

// The application's options store (CTervalonApp's options member), for the
// engine subsystems that read options without the application object.
OptionsContainer& AppOptions();
