// Options store and options.xml: defaults, first run, value checks, the
// written form, save/load round trip, failures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <regex>

#include "foundation/errortryinfo.h"
#include "foundation/sysinfo.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace fs = std::filesystem;
using tv::platform::DefaultMessageBoxService;

namespace {

// Every test gets empty user folders and a program folder of its own with a
// Data folder it fills as it needs.
class OptionsTest : public ::testing::Test {
protected:
    // Runs before each test body, after the fixture's members are built, so program_ already has a
    // path. The message box service is shared by the whole process and is emptied here, which lets
    // a test count the boxes its own loads put up. With no memory size function installed, the
    // tests are independent of the machine's memory; those that expect a derived index install a
    // table themselves.
    void SetUp() override {
        fs::create_directories(program_.path() / "Data");
        tv::platform::SetProgramFolderForTesting(program_.path());
        DefaultMessageBoxService().Clear();
        OptionsContainer::SetMemorySizeFunction(nullptr);
    }
    // The program folder and the memory size function are static state that outlives the fixture.
    // Without this reset a later test in the same process would look for its seed in a folder that
    // belonged to this one, or derive sizes without the program's own table.
    void TearDown() override {
        tv::platform::SetProgramFolderForTesting({});
        OptionsContainer::SetMemorySizeFunction(MemorySizeByIndex);
    }
    // The seed is the program's copy of options.xml. It is copied when the user has no file and
    // also supplies values for options a user file leaves out, so a test that writes no seed sees
    // the built-in defaults instead.
    void WriteSeed(const std::string& text) { tvtest::WriteFileBytes(program_.path() / "Data" / "options.xml", text); }
    // Writing this file before LoadOptions makes the load take the user's file instead of copying
    // the seed. Calling it again replaces the whole text, including whatever an earlier load or
    // save in the same test left there.
    void WriteUserFile(const std::string& text) { tvtest::WriteFileBytes(OptionsContainer::OptionsFilePath(), text); }
    // The body goes in as raw markup, so a test can pass comments, stray text or elements with
    // other names as well as the output of Opt.
    static std::string Options(const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<options version=\"1.0\">" + body + "</options>\n";
    }
    // Nothing is escaped, so id and value must not hold quotes, ampersands or angle brackets. The
    // result is also searched for in saved files, so its spacing and attribute order have to match
    // what SaveOptions writes.
    static std::string Opt(const std::string& id, const std::string& value) {
        return "<option id=\"" + id + "\" text=\"" + value + "\"/>";
    }

    tvtest::IsolatedFolders folders_;
    tvtest::TempDir program_;
};

// These are the values before any load. LoadOptions applies a second set of defaults:
// TrigonometricExact is 0 here but 1000 once a load has begun, so the two sets must not be merged
// carelessly.
TEST_F(OptionsTest, ConstructorDefaults) {
    OptionsContainer o;
    EXPECT_EQ(o.OutputDigitExact, 12);
    EXPECT_EQ(o.DegreezType, 1);
    EXPECT_EQ(o.mantissaType, 1);
    EXPECT_EQ(o.GraphicDrawMode, 1);
    EXPECT_EQ(o.TrigonometricExact, 0);
    EXPECT_DOUBLE_EQ(o.DencityGraph, 0.01);
    EXPECT_DOUBLE_EQ(o.EDouble, std::numbers::e);
    EXPECT_DOUBLE_EQ(o.PiDouble, std::numbers::pi);
    EXPECT_EQ(o.ScriptFont.FaceName(), u"Times New Roman");
    // 14 * 96 / 72 is 18.67, which rounds to 19. The minus sign is the Windows font convention for
    // a height measured on the characters and not on the line cell.
    EXPECT_EQ(o.PrintFont.lfHeight, -19);  // 14 points at 96 dots per inch
    EXPECT_FALSE(o.InternalDataBasePath.has_value());
    EXPECT_EQ(o.OptionsDocument.Document(), nullptr);
}

// With no user file, the load copies the seed into the user's folder and reads its values. The
// second half changes the seed afterwards and expects the first value, 77, to stand.
TEST_F(OptionsTest, FirstRunSeedsFromTheDataFolder) {
    std::string seed = Options(Opt("DivExact", "77") + "<option id=\"simplenum\" file=\"primes.txt\"/>");
    WriteSeed(seed);
    // The folder itself is removed too, so the load has to create it before it can place the copy.
    fs::remove_all(OptionsContainer::OptionsFolder());
    OptionsContainer o;
    EXPECT_TRUE(o.LoadOptions());
    EXPECT_EQ(o.DivExact, 77);
    EXPECT_EQ(o.simplenum, "primes.txt");
    // The copy is compared byte for byte: the first run copies the seed and does not write the
    // options out again in the form a save would use.
    EXPECT_EQ(tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath()), seed);
    EXPECT_EQ(o.SeedFilePath, program_.path() / "Data" / "options.xml");
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());

    // An existing user file is read as it is, never re-seeded.
    WriteSeed(Options(Opt("DivExact", "1")));
    OptionsContainer again;
    EXPECT_TRUE(again.LoadOptions());
    EXPECT_EQ(again.DivExact, 77);
}

// Loading into a store that was already changed must not mix old and new values. The file names
// one option and there is no seed, so what the other fields hold afterwards comes from the
// loader's own defaults.
TEST_F(OptionsTest, LoaderSetsItsOwnDefaultsBeforeReading) {
    WriteUserFile(Options(Opt("DivExact", "3")));
    OptionsContainer o;
    // Set to the opposite of the loader's default, so that the check below can tell a real reset
    // from a field that was left alone.
    o.QuickRadical = true;
    ASSERT_TRUE(o.LoadOptions());
    EXPECT_EQ(o.TrigonometricExact, 1000);
    EXPECT_FALSE(o.QuickRadical);
    EXPECT_EQ(o.ReportFolder, tv::platform::UserDataFolder());
}

TEST_F(OptionsTest, MalformedFileReportsLineAndColumnAndKeepsDefaults) {
    WriteUserFile("<?xml version=\"1.0\"?>\n<options>\n<option id=\"DivExact\" text=\"5\">\n</options>\n");
    OptionsContainer o;
    EXPECT_FALSE(o.LoadOptions());
    // The value 5 stands before the error in the text, yet the field stays 0: a file that fails to
    // parse contributes none of its values, not even those read before the break.
    EXPECT_EQ(o.DivExact, 0);
    EXPECT_EQ(o.TrigonometricExact, 1000);
    EXPECT_EQ(o.LastLoadError.line, 4);
    EXPECT_GT(o.LastLoadError.column, 0);
    auto boxes = DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error reading options");
    // A search backwards from position 0 can match only at the start, so a result of 0 means the
    // message begins with this text.
    EXPECT_EQ(boxes[0].text.rfind(u"Error reading options!", 0), 0u);
    EXPECT_NE(boxes[0].text.find(u"Line 4, column "), std::u16string::npos);
    // The damaged file is kept aside as it was (without a seed there is no new file).
    EXPECT_EQ(tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath().string() + ".bad"),
              "<?xml version=\"1.0\"?>\n<options>\n<option id=\"DivExact\" text=\"5\">\n</options>\n");
    EXPECT_FALSE(fs::exists(OptionsContainer::OptionsFilePath()));
}

// A data folder that takes no file (read only, full): a missing options
// file reads as the seed without a message at start, every start; a save
// fails and keeps the reason for the settings dialog.
TEST_F(OptionsTest, MissingFileWhereNoCopyCanBeWrittenReadsTheSeedQuietly) {
    WriteSeed(Options(Opt("DivExact", "77")));
    fs::create_directories(OptionsContainer::OptionsFolder());
    const fs::path file = OptionsContainer::OptionsFilePath();
    // Every write there fails, as in a folder that cannot be written.
    tv::platform::SetAtomicWriteFailureForTesting(true);
    // The second round shows that the first left nothing behind that would change the outcome: no
    // half-written file, no message, and the seed's 77 again even though 5 was set and its save
    // refused.
    for (int start = 0; start < 2; ++start) {
        OptionsContainer o;
        EXPECT_TRUE(o.LoadOptions());
        EXPECT_EQ(o.DivExact, 77);
        EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
        EXPECT_FALSE(fs::exists(file));
        o.DivExact = 5;
        EXPECT_FALSE(o.SaveOptions());
        // The reason joins the full path to the system's error text. The settings dialog shows it,
        // so its wording is checked whole and not by a fragment.
        EXPECT_EQ(o.LastSaveError, "cannot write " + file.string() + ": Input/output error");
    }
    // The failure switch holds for the process until it is turned off. The loop above uses EXPECT
    // and no ASSERT, so this line is reached even when one of its checks fails.
    tv::platform::SetAtomicWriteFailureForTesting(false);
    OptionsContainer o;
    ASSERT_TRUE(o.LoadOptions());
    o.DivExact = 5;
    EXPECT_TRUE(o.SaveOptions());
    EXPECT_EQ(o.LastSaveError, "");
}

// With neither file available the load returns false and tells the user once, but the store
// remains usable with its defaults, such as 12 output digits.
TEST_F(OptionsTest, NoFileAndNoSeedKeepsDefaults) {
    OptionsContainer o;
    EXPECT_FALSE(o.LoadOptions());
    EXPECT_EQ(o.OutputDigitExact, 12);
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u);
}

// One row of the decoding table: the option's text in the file and the number the field must hold
// after the load. The getter widens to 64 bits, so that flags, 32-bit and 64-bit fields fit one
// table.
struct ValueCase {
    std::string id;
    std::string value;
    std::function<int64_t(const OptionsContainer&)> field;
    int64_t expected;
};

// There is no seed here, so a refused value falls back to the built-in default or to an earlier
// good value in the same file. A refused value does not make the load fail; LoadOptions must
// return true for every row.
TEST_F(OptionsTest, ValuesAreDecodedAndChecked) {
    auto divExact = [](const OptionsContainer& o) { return int64_t{o.DivExact}; };
    // Integer options accept leading blanks, a sign and trailing text, so "  +42abc" gives 42.
    // Flags turn any of the nonzero numbers tried here into 1. mantissaType is stored one lower
    // than the field: text 2 gives 3, while text 3 would give 4 and is refused, leaving 1. The
    // memory indexes run from 0 to 43, so 44 drops to 0.
    std::vector<ValueCase> cases = {
        {"DivExact", "  +42abc", divExact, 42},
        {"DivExact", "abc", divExact, 9},            // no number at all keeps the field
        {"DivExact", "-5", divExact, 9},             // a negative count keeps the field
        {"DivExact", "99999999999", divExact, 9},    // beyond 32 bits keeps the field
        {"EnableExtNumber", "2", [](const OptionsContainer& o) { return int64_t{o.EnableExtNumber}; }, 1},
        {"EnableExtNumber", "-1", [](const OptionsContainer& o) { return int64_t{o.EnableExtNumber}; }, 1},
        {"IsFuncThreads", "5", [](const OptionsContainer& o) { return int64_t{o.IsFuncThreads}; }, 1},
        {"mantissaType", "0", [](const OptionsContainer& o) { return int64_t{o.mantissaType}; }, 1},
        {"mantissaType", "2", [](const OptionsContainer& o) { return int64_t{o.mantissaType}; }, 3},
        {"mantissaType", "3", [](const OptionsContainer& o) { return int64_t{o.mantissaType}; }, 1},
        {"AllThreadsCount", "-3", [](const OptionsContainer& o) { return int64_t{o.AllThreadsCount}; }, 0},
        {"TypeNumber", "4", [](const OptionsContainer& o) { return int64_t{o.TypeNumber}; }, 4},
        {"TypeNumber", "5", [](const OptionsContainer& o) { return int64_t{o.TypeNumber}; }, 0},
        {"GraphicDrawMode", "3", [](const OptionsContainer& o) { return int64_t{o.GraphicDrawMode}; }, 1},
        {"overflowIntIndex", "2", [](const OptionsContainer& o) { return int64_t{o.overflowIntIndex}; }, 2},
        {"overflowDoubleIndex", "2", [](const OptionsContainer& o) { return int64_t{o.overflowDoubleIndex}; }, 0},
        {"ScriptMemoryIndex", "44", [](const OptionsContainer& o) { return int64_t{o.ScriptMemoryIndex}; }, 0},
        {"ScriptMemoryIndex", "43", [](const OptionsContainer& o) { return int64_t{o.ScriptMemoryIndex}; }, 43},
        {"ProgramMemorySizeIndex32", "-1", [](const OptionsContainer& o) { return int64_t{o.ProgramMemorySizeIndex32}; }, 0},
        {"DbTableSizesIndex", "10", [](const OptionsContainer& o) { return int64_t{o.DbTableSizesIndex}; }, 0},
        // A time limit of the database server is a second to a day; no
        // limit at all (0) keeps the default.
        {"DbConnectTimeout", "0", [](const OptionsContainer& o) { return int64_t{o.DbConnectTimeout}; }, 15},
        {"DbConnectTimeout", "3", [](const OptionsContainer& o) { return int64_t{o.DbConnectTimeout}; }, 3},
        {"DbQueryTimeout", "86401", [](const OptionsContainer& o) { return int64_t{o.DbQueryTimeout}; }, 60},
        {"DbQueryTimeout", "86400", [](const OptionsContainer& o) { return int64_t{o.DbQueryTimeout}; }, 86400},
        {"StepThreads", "-2", [](const OptionsContainer& o) { return int64_t{o.StepThreads}; }, 0},
        {"StackSizeExecution", "8589934592", [](const OptionsContainer& o) { return o.StackSizeExecution; }, 8589934592},
        {"StackSizeExecution32", "7", [](const OptionsContainer& o) { return o.StackSizeExecution; }, 7},
        {"UseCustomPrintFont", "1", [](const OptionsContainer& o) { return int64_t{o.UseCustomPrintFont}; }, 1},
    };
    for (const ValueCase& c : cases) {
        // DivExact=9 goes first so that the DivExact rows have an earlier good value to keep: "9"
        // followed by "abc" must leave 9, and "9" followed by "  +42abc" must give 42. For the
        // other rows it is just a harmless neighbour.
        WriteUserFile(Options(Opt("DivExact", "9") + Opt(c.id, c.value)));
        OptionsContainer o;
        ASSERT_TRUE(o.LoadOptions());
        EXPECT_EQ(c.field(o), c.expected) << c.id << "=" << c.value;
    }
}

// Values outside the ranges of their controls in the settings dialog (or
// no number, or beyond 32 bits) give way to the shipped default, and each
// is named once with the value used instead; the next save writes it.
TEST_F(OptionsTest, ValuesOutsideTheirControlsAreReplacedByTheDefaultAndNamed) {
    // The three precision options get different values, 60, 61 and 62, so a replacement taken from
    // the wrong option would show. Options missing from this seed, such as NoIntegerDegreeExact,
    // fall back to the built-in 0.
    WriteSeed(Options(Opt("DivExact", "60") + Opt("RadExact", "61") + Opt("LogExact", "62") + Opt("ExpCount", "1000") +
                      Opt("PiCount", "900") + Opt("AllThreadsCount", "2") + Opt("StepThreads", "4") +
                      Opt("OutputDigitExact", "20") + Opt("FastRootIndex", "7") + Opt("DencityGraph", "0.5")));
    // A row pairs a bad text with the fault record expected for it. lo and hi are the limits as
    // the fault reports them, in the file's form, which for mantissaType is one lower than the
    // field's.
    struct Row {
        const char* id;
        const char* value;
        int32_t OptionsContainer::*field;  // null: DencityGraph
        const char* usedInstead;
        int32_t lo, hi;
    };
    // The rows try both sides of the ranges, empty text, text without a number, and numbers beyond
    // 32 and 64 bits. Lower limits of 2 are tried with 1 or less: PiCount 1 is refused and becomes
    // 900, the seed's value. Zero is left out for these options, since it is taken as a built-in
    // default.
    const Row rows[] = {
        {"DivExact", "-5", &OptionsContainer::DivExact, "60", 0, 1000000},
        {"DivExact", "abc", &OptionsContainer::DivExact, "60", 0, 1000000},
        {"DivExact", "99999999999999999999", &OptionsContainer::DivExact, "60", 0, 1000000},
        {"DivExact", "1000001", &OptionsContainer::DivExact, "60", 0, 1000000},
        {"RadExact", "-2147483648", &OptionsContainer::RadExact, "61", 0, 1000000},
        {"LogExact", "", &OptionsContainer::LogExact, "62", 0, 1000000},
        {"ExpCount", "-1", &OptionsContainer::ExpCount, "1000", 2, 5000},
        {"ExpCount", "5001", &OptionsContainer::ExpCount, "1000", 2, 5000},
        {"PiCount", "1", &OptionsContainer::PiCount, "900", 2, 10000},
        {"AllThreadsCount", "100000", &OptionsContainer::AllThreadsCount, "2", 2, 8192},
        {"StepThreads", "513", &OptionsContainer::StepThreads, "4", 2, 512},
        {"OutputDigitExact", "-1", &OptionsContainer::OutputDigitExact, "20", 0, 1000000},
        {"FastRootIndex", "1", &OptionsContainer::FastRootIndex, "7", 2, 1000000},
        {"NoIntegerDegreeExact", "-3", &OptionsContainer::NoIntegerDegreeExact, "0", 0, 1000000},  // not in the seed
        {"TypeNumber", "5", &OptionsContainer::TypeNumber, "0", 0, 4},
        {"mantissaType", "3", &OptionsContainer::mantissaType, "0", 0, 2},  // the file's form, minus one
        {"DencityGraph", "0", nullptr, "0.5", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.id) + "=" + r.value);
        // The user file names just the bad option. The rest is filled from the seed, and since
        // exactly one fault is expected below, that filling must not be recorded as a fault.
        WriteUserFile(Options(Opt(r.id, r.value)));
        OptionsContainer o;
        ASSERT_TRUE(o.LoadOptions());
        ASSERT_EQ(o.ValueFaults.size(), 1u);
        const OptionsContainer::ValueFault& f = o.ValueFaults[0];
        EXPECT_EQ(f.id, r.id);
        EXPECT_EQ(f.value, r.value);
        EXPECT_EQ(f.usedInstead, r.usedInstead);
        // The flag tells the reader of a fault that the option is a real number. The integer
        // limits are compared only when it is false.
        EXPECT_EQ(f.real, r.field == nullptr);
        if (r.field) {
            EXPECT_EQ(f.minValue, r.lo);
            EXPECT_EQ(f.maxValue, r.hi);
            // The field is turned back to the file's form before comparing. For mantissaType the
            // default field value 1 becomes "0", which is what the fault names as used; the other
            // fields are compared unchanged.
            EXPECT_EQ(std::to_string(o.*(r.field) - (r.field == &OptionsContainer::mantissaType ? 1 : 0)),
                      r.usedInstead);
        } else {
            EXPECT_EQ(o.DencityGraph, 0.5);
        }
        EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty()) << "the program tells of them, not the loader";
        // The next save puts the value used in place of the bad one.
        ASSERT_TRUE(o.SaveOptions());
        const std::string written = tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath());
        // The search is for the complete element, so it proves the replacement is stored under
        // this option and not merely present somewhere in the file.
        EXPECT_NE(written.find(Opt(r.id, r.usedInstead)), std::string::npos) << written;
    }

    // Values inside the ranges, and each option's built-in default (0
    // thread counts and digits of pi), are taken without a word; a later
    // good value wins over an earlier bad one, an earlier good one stays.
    WriteUserFile(Options(Opt("DivExact", "1000000") + Opt("ExpCount", "2") + Opt("AllThreadsCount", "8192") +
                          Opt("StepThreads", "0") + Opt("PiCount", "0") + Opt("FastRootIndex", "0") +
                          Opt("TrigonometricExact", "1000") + Opt("RadExact", "-1") + Opt("RadExact", "7") +
                          Opt("LogExact", "8") + Opt("LogExact", "-1")));
    // The file above sits on the edges: 1000000, 2 and 8192 are the limits themselves, and the
    // zeros lie below the minimum of 2 but equal the built-in defaults.
    OptionsContainer o;
    ASSERT_TRUE(o.LoadOptions());
    EXPECT_EQ(o.DivExact, 1000000);
    EXPECT_EQ(o.ExpCount, 2);
    EXPECT_EQ(o.AllThreadsCount, 8192);
    EXPECT_EQ(o.StepThreads, 0);
    EXPECT_EQ(o.PiCount, 0);
    // -1 came first and 7 second. The good value also cancels the fault noted for the bad one,
    // which is why RadExact does not appear in the list checked below.
    EXPECT_EQ(o.RadExact, 7);
    EXPECT_EQ(o.LogExact, 8);
    // LogExact had 8 first and -1 second, so the field keeps 8 and the fault remains, naming the
    // value already in force instead of the seed's.
    ASSERT_EQ(o.ValueFaults.size(), 1u);
    EXPECT_EQ(o.ValueFaults[0].id, "LogExact");
    EXPECT_EQ(o.ValueFaults[0].usedInstead, "8");
}

// A file that names only some options is complete with the others as the
// shipped file has them (not with the store's built-in values: an empty
// prime-table name would end every start); a value the file names and the
// program cannot use is still replaced and named, and a damaged file still
// reported. A time limit of a server is a whole number of seconds: 1.5 is
// refused, not cut to 1.
TEST_F(OptionsTest, OptionsTheFileDoesNotNameTakeTheShippedValues) {
    // The real options file of the build is used as seed, so these checks follow the shipped
    // values when they change instead of repeating them.
    fs::path shipped = fs::path(TV_BINARY_DIR) / "bin" / "Data" / "options.xml";
    tvtest::WriteFileBytes(program_.path() / "Data" / "options.xml", tvtest::ReadFileBytes(shipped));
    // This store loads with no user file present and so holds exactly what the shipped file gives.
    // The rest of the test compares against it.
    OptionsContainer seedOnly;
    fs::remove_all(OptionsContainer::OptionsFolder());
    ASSERT_TRUE(seedOnly.LoadOptions());

    // Overwrites the copy that the load above has just placed, leaving a user file that names two
    // options.
    WriteUserFile(Options(Opt("DbConnectTimeout", "3") + Opt("DbQueryTimeout", "4")));
    OptionsContainer o;
    ASSERT_TRUE(o.LoadOptions());
    EXPECT_TRUE(o.ValueFaults.empty());
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
    EXPECT_EQ(o.DbConnectTimeout, 3);
    EXPECT_EQ(o.DbQueryTimeout, 4);
    EXPECT_EQ(o.simplenum, seedOnly.simplenum);
    // Without this the comparison before it would also pass if both names were empty, which is the
    // very case to be ruled out.
    EXPECT_FALSE(o.simplenum.empty());
    // The other options as the shipped file gives them.
    for (int32_t OptionsContainer::*field :
         {&OptionsContainer::DivExact, &OptionsContainer::PiCount, &OptionsContainer::AllThreadsCount,
          &OptionsContainer::OutputDigitExact, &OptionsContainer::GraphicsMemorySizeIndex32,
          &OptionsContainer::OutputErrorSizeIndex, &OptionsContainer::mantissaType})
        EXPECT_EQ(o.*field, seedOnly.*field);
    EXPECT_EQ(o.EnableExtNumber, seedOnly.EnableExtNumber);
    EXPECT_EQ(o.UsingThreads, seedOnly.UsingThreads);
    EXPECT_EQ(o.DencityGraph, seedOnly.DencityGraph);
    EXPECT_EQ(o.ScriptFont.FaceName(), seedOnly.ScriptFont.FaceName());
    // A save writes the options the file lacked.
    ASSERT_TRUE(o.SaveOptions());
    const std::string written = tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath());
    // The table's name is written in a file attribute, not in text as the other options are, so
    // Opt cannot build the expected element.
    EXPECT_NE(written.find("<option id=\"simplenum\" file=\"" + seedOnly.simplenum + "\"/>"), std::string::npos)
        << written;

    // Named values that cannot be used are replaced and named, missing ones filled quietly.
    for (const char* value : {"1.5", "2s", "0", "86401"}) {
        SCOPED_TRACE(value);
        // Time limits are read more strictly than the counts: "2s" is refused as a whole, while
        // DivExact takes the 42 from "42abc". 0 and 86401 are numbers but lie just outside the
        // range of 1 to 86400.
        WriteUserFile(Options(Opt("DbQueryTimeout", value)));
        OptionsContainer bad;
        ASSERT_TRUE(bad.LoadOptions());
        ASSERT_EQ(bad.ValueFaults.size(), 1u);
        EXPECT_EQ(bad.ValueFaults[0].id, "DbQueryTimeout");
        EXPECT_EQ(bad.ValueFaults[0].usedInstead, std::to_string(seedOnly.DbQueryTimeout));
        EXPECT_EQ(bad.DbQueryTimeout, seedOnly.DbQueryTimeout);
        EXPECT_EQ(bad.simplenum, seedOnly.simplenum);
    }
    // Blanks around a whole number are not part of the value and do no harm, in contrast to
    // letters or a fraction.
    WriteUserFile(Options(Opt("DbQueryTimeout", " 7 ")));
    OptionsContainer blanks;
    ASSERT_TRUE(blanks.LoadOptions());
    EXPECT_TRUE(blanks.ValueFaults.empty());
    EXPECT_EQ(blanks.DbQueryTimeout, 7);

    // A damaged file is still reported.
    WriteUserFile("<?xml version=\"1.0\"?>\n<options>\n<option id=\"DbQueryTimeout\" text=\"5\">\n</options>\n");
    OptionsContainer damaged;
    EXPECT_FALSE(damaged.LoadOptions());
    // One box in total also shows that the replaced time limits above put up none, since the
    // service has not been cleared since SetUp.
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u);
    // The shipped values reach the store even when the user's file cannot be parsed, so the name
    // of the prime table is not lost with it.
    EXPECT_EQ(damaged.simplenum, seedOnly.simplenum);
}

// Without a seed, a refused text or font leaves the built-in value: an empty simplenum, a density
// of 0.01, or 14-point Times New Roman. The rows also fix how ids, element names and repeated
// options are treated.
TEST_F(OptionsTest, TextRealAndFontValuesAreChecked) {
    // The check receives the loaded store and the last member names the row in a failure. The
    // simplenum rows accept a plain file name and refuse a slash or backslash. The string of 248
    // letters G has the right length for a font record but no hexadecimal digits, so it tests the
    // digits apart from the length.
    struct Case {
        std::string body;
        std::function<bool(const OptionsContainer&)> check;
        const char* what;
    } cases[] = {
        {"<option id=\"simplenum\" file=\"../../etc/passwd\"/>", [](auto& o) { return o.simplenum.empty(); }, "path in simplenum"},
        {"<option id=\"simplenum\" file=\"a\\b.txt\"/>", [](auto& o) { return o.simplenum.empty(); }, "backslash in simplenum"},
        {"<option id=\"simplenum\" file=\"p2.txt\"/>", [](auto& o) { return o.simplenum == "p2.txt"; }, "plain simplenum"},
        {Opt("DencityGraph", "0.25"), [](auto& o) { return o.DencityGraph == 0.25; }, "real"},
        {Opt("DencityGraph", "0"), [](auto& o) { return o.DencityGraph == 0.01; }, "zero density"},
        {Opt("DencityGraph", "nan"), [](auto& o) { return o.DencityGraph == 0.01; }, "nan density"},
        {Opt("ScriptFont", "0A0B"), [](auto& o) { return o.ScriptFont == OptionsFont::FromPointSize(14, u"Times New Roman"); }, "short font"},
        {Opt("ScriptFont", std::string(248, 'G')), [](auto& o) { return o.ScriptFont.FaceName() == u"Times New Roman"; }, "non-hex font"},
        {Opt("InternalDataBasePath", ""), [](auto& o) { return !o.InternalDataBasePath; }, "empty path"},
        {Opt("InternalDataBasePath", "/srv/db"), [](auto& o) { return o.InternalDataBasePath == "/srv/db"; }, "path"},
        {Opt("LimitMaxNumber", "1e100"), [](auto& o) { return o.LimitMaxNumberText == u"1e100" && !o.UseMaxLimit; }, "limit read without UseMaxLimit"},
        {"<other id=\"DivExact\" text=\"4\"/><option id=\"Nonsense\" text=\"1\"/>text<!-- c -->",
         [](auto& o) { return o.DivExact == 4; }, "element name not looked at"},
        {Opt("DivExact", "4") + Opt("DivExact", "6"), [](auto& o) { return o.DivExact == 6; }, "last occurrence wins"},
        {"<option id=\"DivExact\"/>", [](auto& o) { return o.DivExact == 0; }, "no value attribute"},
    };
    // Each row gets a fresh store and its own file, so a value accepted by one row cannot carry
    // over into the next.
    for (const Case& c : cases) {
        WriteUserFile(Options(c.body));
        OptionsContainer o;
        ASSERT_TRUE(o.LoadOptions()) << c.what;
        EXPECT_TRUE(c.check(o)) << c.what;
    }
}

// The limit is the size times 1024 to the power of the unit index, with indexes 0 to 3. For
// example 3 with unit 1 gives 3 * 1024 = 3072, and 4 with unit 3 gives 4294967296. The product has
// to be formed in 64 bits: the last two rows exceed what a signed 32-bit number can hold.
TEST_F(OptionsTest, ReportLimitIsSixtyFourBit) {
    struct Case {
        int32_t size, unit;
        int64_t expected;
    } cases[] = {{5, 0, 5}, {3, 1, 3072}, {10, 2, 10485760}, {2, 3, 2147483648LL}, {4, 3, 4294967296LL}};
    for (const Case& c : cases) {
        OptionsContainer o;
        o.OutputErrorBufferSize = c.size;
        o.OutputErrorSizeIndex = c.unit;
        o.ComputeReportLimit();
        EXPECT_EQ(o.ReportLimit, c.expected) << c.size << " unit " << c.unit;
    }
    OptionsContainer o;
    // Unit 4 is outside the known units. The computation then leaves the limit as it was, so a
    // recognisable 77 is put there first.
    o.ReportLimit = 77;
    o.OutputErrorSizeIndex = 4;
    o.ComputeReportLimit();
    EXPECT_EQ(o.ReportLimit, 77);
}

// A table where two neighbouring indexes share a size: 0 and 1 give 512 KiB, 2 and 3 give 1 MiB,
// and so on up to 42 and 43. The pairs show which of two equal entries is chosen. Beyond 43 it
// returns 0, which marks the end of the table.
uint64_t FakeSizes(uint32_t index) { return index < 44 ? (uint64_t{1} << 19) << (index / 2) : 0; }

// The derivation picks the highest index whose size is strictly below a quarter of the memory, and
// 0 when there is none. The result has to stay between 0 and 43 because it is used as a table
// index.
TEST_F(OptionsTest, DerivedMemoryIndexStaysInTheTable) {
    EXPECT_EQ(OptionsContainer::DeriveMemoryIndex(0, FakeSizes), 0);
    EXPECT_EQ(OptionsContainer::DeriveMemoryIndex(4 * 524288, FakeSizes), 0);  // index 0 not below a quarter
    // Four bytes more lift the quarter to 524289, one above the 524288 bytes of indexes 0 and 1.
    // Of the two equal sizes the higher index is taken.
    EXPECT_EQ(OptionsContainer::DeriveMemoryIndex(4 * 524288 + 4, FakeSizes), 1);
    // An enormous memory passes every entry. The search must end at the last index, 43, instead of
    // going on into the zeros behind it, which would also count as smaller than the quarter.
    EXPECT_EQ(OptionsContainer::DeriveMemoryIndex(UINT64_MAX, FakeSizes), 43);

    // With the program's own table (92 MiB at index 9, 128 MiB at 10).
    EXPECT_EQ(OptionsContainer::DeriveMemoryIndex(4 * 96468992ULL + 4, MemorySizeByIndex), 9);
    // Here the quarter equals the size at index 9 exactly. Equal is not below, so the choice drops
    // to 8.
    EXPECT_EQ(OptionsContainer::DeriveMemoryIndex(4 * 96468992ULL, MemorySizeByIndex), 8);
    EXPECT_EQ(OptionsContainer::DeriveMemoryIndex(UINT64_MAX, MemorySizeByIndex), 43);

    OptionsContainer::SetMemorySizeFunction(FakeSizes);
    WriteUserFile(Options(Opt("ProgramMemorySizeIndex32", "0")));
    OptionsContainer o;
    // The store asks this function for the free memory during the load, so it has to be replaced
    // before LoadOptions. The quarter is 1048577 bytes, which passes the 1 MiB of indexes 2 and 3
    // and gives 3.
    o.AvailablePhysicalMemory = [] { return uint64_t{4} * 1048576 + 4; };  // quarter just above 1 MiB
    ASSERT_TRUE(o.LoadOptions());
    EXPECT_EQ(o.ProgramMemorySizeIndex32, 3);
    // A nonzero index is the user's own choice and is taken as it stands. No memory function is
    // replaced for this store because none should influence the result.
    WriteUserFile(Options(Opt("ProgramMemorySizeIndex32", "7")));
    OptionsContainer p;
    ASSERT_TRUE(p.LoadOptions());
    EXPECT_EQ(p.ProgramMemorySizeIndex32, 7);
}

// The smallest program memory size (512 KiB, index 0) chosen in the
// settings is kept across restarts: the file holds it as -1, since a 0
// there asks for a size chosen from the free memory at start-up, which a
// file that holds 0 still means. A save that does not touch the size keeps
// the file's text for it; a store that never chose one (no derived
// settings) writes its 0 as that request.
TEST_F(OptionsTest, TheSmallestMemorySizeIsKeptAndAZeroStillAsksForOneChosenAtStart) {
    OptionsContainer::SetMemorySizeFunction(MemorySizeByIndex);
    const auto sixteenGiB = [] { return uint64_t{16} << 30; };
    // Takes the stored text straight from the file. Going through LoadOptions would hide the
    // difference under test, since both -1 and 0 can end as index 0 in the field.
    const auto saved = [] {
        const std::string file = tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath());
        std::smatch m;
        return std::regex_search(file, m, std::regex("id=\"ProgramMemorySizeIndex32\" text=\"([^\"]*)\""))
                   ? m[1].str()
                   : std::string("(none)");
    };
    WriteUserFile(Options(Opt("ProgramMemorySizeIndex32", "0") + Opt("DivExact", "3")));
    {
        OptionsContainer o;
        o.AvailablePhysicalMemory = sixteenGiB;
        ASSERT_TRUE(o.LoadOptions());
        EXPECT_EQ(o.ProgramMemorySizeIndex32, 19);  // 3 GiB, the largest size below a quarter of 16 GiB
        o.ProgramMemorySizeIndex32 = 0;             // as the memory page stores its first entry
        ASSERT_TRUE(o.SaveOptions());
    }
    EXPECT_EQ(saved(), "-1");
    // Two rounds are needed because each one saves: the second reads what the first wrote, so a
    // save that turned -1 back into 0 would show up as a derived 19.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        OptionsContainer o;
        o.AvailablePhysicalMemory = sixteenGiB;
        ASSERT_TRUE(o.LoadOptions());
        EXPECT_EQ(o.ProgramMemorySizeIndex32, 0);
        // -1 is a valid text for this option with a meaning of its own, although it would be out
        // of range for other indexes. It must not be listed among the replaced values.
        EXPECT_TRUE(o.ValueFaults.empty());
        // Changes an unrelated option, so the save has something new to write while the memory
        // size stays untouched.
        o.DivExact = 4 + restart;
        ASSERT_TRUE(o.SaveOptions());
        EXPECT_EQ(saved(), "-1");
    }
    // Another size chosen afterwards is written as its index.
    {
        OptionsContainer o;
        ASSERT_TRUE(o.LoadOptions());
        o.ProgramMemorySizeIndex32 = 1;
        ASSERT_TRUE(o.SaveOptions());
        EXPECT_EQ(saved(), "1");
    }

    // Starts over with the request for a derived size, to check that a saved 0 keeps that meaning
    // after the fixed sizes above.
    WriteUserFile(Options(Opt("ProgramMemorySizeIndex32", "0")));
    OptionsContainer o;
    o.AvailablePhysicalMemory = sixteenGiB;
    ASSERT_TRUE(o.LoadOptions());
    EXPECT_EQ(o.ProgramMemorySizeIndex32, 19);
    // This store skips LoadOptions, so its 0 is the constructor's value and not a choice. Writing
    // -1 here would fix the smallest size for a user who never asked for it.
    OptionsContainer neverLoaded;
    neverLoaded.DivExact = 7;
    ASSERT_TRUE(neverLoaded.SaveOptions());
    EXPECT_EQ(saved(), "0");
    OptionsContainer again;
    again.AvailablePhysicalMemory = sixteenGiB;
    ASSERT_TRUE(again.LoadOptions());
    EXPECT_EQ(again.ProgramMemorySizeIndex32, 19);
}

// Under an address-space limit the program memory size chosen at start-up
// is what the limit leaves the program, not the machine's free memory: the
// script worker's stack, a hundredth of it, is mapped whole at every run.
TEST_F(OptionsTest, TheDerivedMemorySizeKeepsToAnAddressSpaceLimit) {
    // Must come before any limit is set: such builds reserve huge address ranges and could not run
    // under one.
    if (!tvtest::kAddressSpaceLimitsWork) GTEST_SKIP() << "a sanitizer's shadow memory does not live under a limit";
    OptionsContainer::SetMemorySizeFunction(MemorySizeByIndex);
    WriteUserFile(Options(Opt("ProgramMemorySizeIndex32", "0")));
    // Builds a new store for every call, as a program start would. The check inside is an EXPECT
    // because ASSERT returns without a value and does not compile in a function that returns one.
    auto derived = [] {
        OptionsContainer o;
        o.AvailablePhysicalMemory = [] { return uint64_t{64} << 30; };
        EXPECT_TRUE(o.LoadOptions());
        return o.ProgramMemorySizeIndex32;
    };
    EXPECT_EQ(derived(), 25);  // 14 GiB, the largest size below a quarter of 64 GiB
    // About 1.25 GiB left: a quarter of it lies between 256 and 384 MiB.
    tvtest::AddressSpaceLimit limited(tv::platform::AddressSpaceInUse() + (uint64_t{5} << 28));
    ASSERT_TRUE(limited.Set());
    // The pretended 64 GiB are unchanged, so the lower result comes from the limit. The limit was
    // set relative to the address space already in use: what remains is about 1.25 GiB, a quarter
    // is about 320 MiB, and 256 MiB is the largest table size below that.
    EXPECT_EQ(derived(), 12);  // 256 MiB
}

// Loading and saving both hand the report settings to the global trace log. The size of 10 with
// unit 1 becomes 10 * 1024 = 10240 bytes on load; with unit 0 it becomes 10 on save.
TEST_F(OptionsTest, TraceLogReceivesTheReportSettings) {
    WriteUserFile(Options(Opt("OutputErrors", "1") + Opt("OutputErrorSizeIndex", "1") + Opt("OutputErrorBufferSize", "10")));
    // An existing trace file of five bytes makes the log continue with the next number, 1.dat, and
    // count those five bytes towards its total. It must be there before the load, which is when
    // the log looks at the folder.
    tvtest::WriteFileBytes(tv::platform::UserDataFolder() / "0.dat", "12345");
    OptionsContainer o;
    ASSERT_TRUE(o.LoadOptions());
    EXPECT_TRUE(g_ErrorTryInfo.Enabled());
    EXPECT_EQ(g_ErrorTryInfo.SizeLimit(), 10240);
    EXPECT_EQ(g_ErrorTryInfo.BaseFolder(), tv::platform::UserDataFolder());
    EXPECT_EQ(g_ErrorTryInfo.FileName(), tv::platform::UserDataFolder() / "1.dat");
    EXPECT_EQ(g_ErrorTryInfo.TotalSize(), 5);

    o.OutputErrors = false;
    o.OutputErrorSizeIndex = 0;
    ASSERT_TRUE(o.SaveOptions());
    EXPECT_FALSE(g_ErrorTryInfo.Enabled());
    EXPECT_EQ(g_ErrorTryInfo.SizeLimit(), 10);
    // The save changed the switch and the limit but did not move the log on to another file.
    EXPECT_EQ(g_ErrorTryInfo.FileName(), tv::platform::UserDataFolder() / "1.dat");
}

// ---- the written file

OptionsContainer NonDefaultOptions() {
    // Starts from the constructor's defaults and sets the stored fields to values that survive the
    // loader's checks. A value out of range would be replaced on load and make the round trip fail
    // for the wrong reason.
    OptionsContainer o;
    // The counter runs on through both integer lists, so no two of those fields share a value and
    // an id written from the wrong field is noticed. The first list receives 101 to 123.
    int32_t n = 1;
    for (int32_t* f : {&o.DivExact, &o.RadExact, &o.LogExact, &o.DelMoreMuch, &o.DelMoreStep, &o.NoIntegerDegreeExact,
                       &o.OutputDigitExact, &o.TrigonometricExact, &o.PiCount, &o.ExpCount, &o.DelMoreExist,
                       &o.DegreezType, &o.StepThreads, &o.RadicalThreads, &o.LogarifmThreads, &o.FuncThreads,
                       &o.AllThreadsCount, &o.ExponentThreadMethodType, &o.FastRootIndex, &o.DigitRightTransform,
                       &o.OutputErrorBufferSize, &o.SummExact, &o.SubtractExact})
        *f = 100 + n++;
    // These are table indexes with an upper limit of 43. The counter stands at 24 here, so the
    // eight fields receive 34 to 41. Adding fields to either list moves these numbers up, and more
    // than two additions in total would push the last one past 43.
    for (int32_t* f : {&o.StepThreadsMemoryIndex, &o.RadicalThreadsMemoryIndex, &o.LogarifmThreadsMemoryIndex,
                       &o.FuncThreadsMemoryIndex, &o.GraphicDrawBufferIndex, &o.ScriptMemoryIndex,
                       &o.ProgramMemorySizeIndex32, &o.GraphicsMemorySizeIndex32})
        *f = 10 + n++;
    // UseMaxLimit has to be among these: without it the save leaves LimitMaxNumber out and the
    // text set further down would not come back.
    for (bool* f : {&o.EnableExtNumber, &o.PrintSyntaxHighlighting, &o.ShowvarQuote, &o.UsingThreads,
                    &o.IsStepThreads, &o.IsRadicalThreads, &o.IsLogarifmThreads, &o.ExtremeTrigonometric,
                    &o.QuickRadical, &o.QuickDegree, &o.ViewConstAsExtnum, &o.SaveGraphicalCoordinates,
                    &o.printTransferLongString, &o.printLineNumber, &o.UseMaxLimit, &o.OutputErrors,
                    &o.TransformAsOptionExact, &o.DrawGraphicAsExtNumber, &o.NoShowWarningMessage, &o.QuickCalc,
                    &o.QuickCalcRadical, &o.QuickCalcDegree, &o.QuickCalc_UseSingleInMulti, &o.UseMoreMemory,
                    &o.UseMoreVirtualMemory, &o.UpdateVersionInfo, &o.RunInThread, &o.SingleMemoryInSingleThread,
                    &o.ThreadSyncronization})
        *f = true;
    // The fields from here on have small ranges of their own and cannot take the counter's values.
    // Several sit at their upper limit, such as mantissaType 3, TypeNumber 4, DbTableSizesIndex 9
    // and DbQueryTimeout 86400.
    o.IsFuncThreads = 1;
    o.mantissaType = 3;
    o.GraphicDrawMode = 2;
    o.overflowIntIndex = 2;
    o.overflowDoubleIndex = 1;
    o.TypeNumber = 4;
    o.AlternateRootIndex = 1;
    o.RadicalThreadMethodType = 1;
    o.LogarifmThreadMethodType = 1;
    o.OutputErrorSizeIndex = 2;
    o.DbTableSizesIndex = 9;
    o.DbConnectTimeout = 7;
    o.DbQueryTimeout = 86400;
    o.DencityGraph = 0.125;
    // This is 2 to the power of 33, plus 1. Cut to 32 bits it would become 1, so a narrow
    // conversion on either side cannot pass unnoticed.
    o.StackSizeExecution = 8589934593LL;
    o.simplenum = "простые.txt";
    // Letters outside ASCII, an ampersand and double quotes in one value: the save has to escape
    // them for an XML attribute and the load has to undo that.
    o.InternalDataBasePath = "/data/базы & \"db\"";
    // More digits than a double can hold. It comes back unchanged only because the limit is stored
    // as text and not converted to a number.
    o.LimitMaxNumberText = u"123456789012345678901234567890.5";
    o.PrintFont = OptionsFont::FromPointSize(11, u"Arial");
    o.PrintFont.lfWeight = 700;
    o.PrintFont.lfItalic = 1;
    // A face name has room for 32 units including the terminating zero, so 31 is the longest name
    // that fits uncut.
    o.ScriptFont = OptionsFont::FromPointSize(9, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");  // 31 characters
    o.ScriptFont.lfPitchAndFamily = 0x31;
    return o;
}

// The fields compared after a round trip. A new stored option belongs both here and in
// NonDefaultOptions; if it is missing here its loss goes unnoticed, and if it is missing there
// only its default is tested. UseCustomPrintFont is absent because it is read but not written.
#define TV_OPTION_FIELDS(X)                                                                                     \
    X(EnableExtNumber) X(PrintSyntaxHighlighting) X(PrintFont) X(ScriptFont) X(DivExact) X(RadExact)          \
    X(LogExact) X(DelMoreMuch) X(DelMoreStep) X(NoIntegerDegreeExact) X(OutputDigitExact)                       \
    X(TrigonometricExact) X(PiCount) X(ExpCount) X(DelMoreExist) X(DegreezType) X(mantissaType)               \
    X(ShowvarQuote) X(UsingThreads) X(IsStepThreads) X(IsRadicalThreads) X(IsLogarifmThreads)                   \
    X(StepThreadsMemoryIndex) X(RadicalThreadsMemoryIndex) X(LogarifmThreadsMemoryIndex) X(StepThreads)        \
    X(RadicalThreads) X(LogarifmThreads) X(FuncThreads) X(FuncThreadsMemoryIndex) X(IsFuncThreads)             \
    X(AllThreadsCount) X(ExponentThreadMethodType) X(RadicalThreadMethodType) X(LogarifmThreadMethodType)     \
    X(ExtremeTrigonometric) X(QuickRadical) X(QuickDegree) X(ViewConstAsExtnum) X(AlternateRootIndex)          \
    X(FastRootIndex) X(GraphicDrawMode) X(GraphicDrawBufferIndex) X(overflowIntIndex) X(overflowDoubleIndex)   \
    X(ScriptMemoryIndex) X(SaveGraphicalCoordinates) X(printTransferLongString) X(printLineNumber)             \
    X(DencityGraph) X(TypeNumber) X(DigitRightTransform) X(simplenum) X(UseMaxLimit) X(LimitMaxNumberText)     \
    X(StackSizeExecution) X(OutputErrors) X(OutputErrorBufferSize) X(OutputErrorSizeIndex) X(SummExact)       \
    X(SubtractExact) X(ProgramMemorySizeIndex32) X(GraphicsMemorySizeIndex32) X(TransformAsOptionExact)       \
    X(DrawGraphicAsExtNumber) X(NoShowWarningMessage) X(QuickCalc) X(QuickCalcRadical) X(QuickCalcDegree)     \
    X(QuickCalc_UseSingleInMulti) X(UseMoreMemory) X(UseMoreVirtualMemory) X(UpdateVersionInfo)               \
    X(InternalDataBasePath) X(DbTableSizesIndex) X(RunInThread) X(SingleMemoryInSingleThread)                 \
    X(ThreadSyncronization) X(DbConnectTimeout) X(DbQueryTimeout)

// Each field passes through the writer, the XML text and the loader's checks. Comparing against
// the store that was saved, instead of literal values, keeps the test in step with
// NonDefaultOptions.
TEST_F(OptionsTest, SaveThenLoadGivesEveryFieldBack) {
    OptionsContainer saved = NonDefaultOptions();
    ASSERT_TRUE(saved.SaveOptions());
    OptionsContainer loaded;
    ASSERT_TRUE(loaded.LoadOptions());
// Expands to one check per field and adds the field's name to the failure text, since the expanded
// line number is the same for the whole list.
#define TV_CHECK_FIELD(f) EXPECT_TRUE(saved.f == loaded.f) << #f;
    TV_OPTION_FIELDS(TV_CHECK_FIELD)
#undef TV_CHECK_FIELD
    EXPECT_EQ(loaded.ScriptFont.FaceName(), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
    // The limit is not stored but computed again during the load. The buffer size is 121 and unit
    // 2 means 1048576 bytes, so the result is 126877696.
    EXPECT_EQ(loaded.ReportLimit, 10LL * 1048576 * 0 + (int64_t{saved.OutputErrorBufferSize} << 20));

    // A second save of what was loaded gives the same bytes.
    std::string first = tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath());
    // The first file's bytes were read before this line because the save overwrites the same path.
    // Equal bytes mean that repeated saves do not let numbers, fonts or escapes drift.
    ASSERT_TRUE(loaded.SaveOptions());
    EXPECT_EQ(tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath()), first);
}

TEST_F(OptionsTest, WrittenFileIsValidXmlWithTheIdsInOrder) {
    OptionsContainer o = NonDefaultOptions();
    // The texts for PiValue and ExpValue come from this function when it is set. Any name other
    // than pi gets the second text, so the script below can tell the two apart.
    o.ConstantText = [](std::string_view name) { return name == "pi" ? std::u16string(u"3.14") : std::u16string(u"2.71"); };
    ASSERT_TRUE(o.SaveOptions());
    fs::path file = OptionsContainer::OptionsFilePath();
    bool ok = false;
    // An outside parser judges the file, so a mistake shared by the program's own reader and
    // writer cannot hide. The path is quoted for the shell.
    tvtest::RunCommand("xmllint --noout '" + file.string() + "' 2>&1", &ok);
    EXPECT_TRUE(ok) << "xmllint rejected the options file";

    // The order of the file as the options file's description gives it.
    const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
expected = """simplenum DivExact RadExact LogExact PiCount ExpCount PiValue ExpValue DegreezType DelMoreExist
DelMoreMuch DelMoreStep GraphicDrawMode QuickRadical ExtremeTrigonometric TrigonometricExact GraphicDrawBufferIndex
ViewConstAsExtnum overflowIntIndex overflowDoubleIndex mantissaType EnableExtNumber ScriptMemoryIndex
SaveGraphicalCoordinates DencityGraph PrintSyntaxHighlighting PrintFont ScriptFont printTransferLongString
printLineNumber ShowvarQuote TypeNumber DigitRightTransform StackSizeExecution OutputErrors DrawGraphicAsExtNumber
OutputErrorSizeIndex OutputErrorBufferSize SummExact SubtractExact IsStepThreads StepThreads StepThreadsMemoryIndex
ProgramMemorySizeIndex32 OutputDigitExact QuickDegree QuickCalc_UseSingleInMulti AlternateRootIndex FastRootIndex
ExponentThreadMethodType TransformAsOptionExact NoShowWarningMessage QuickCalc QuickCalcRadical QuickCalcDegree
AllThreadsCount IsRadicalThreads IsLogarifmThreads UsingThreads RadicalThreadsMemoryIndex LogarifmThreadsMemoryIndex
RadicalThreadMethodType LogarifmThreadMethodType IsFuncThreads FuncThreadsMemoryIndex RadicalThreads LogarifmThreads
FuncThreads UseMoreMemory UseMoreVirtualMemory GraphicsMemorySizeIndex32 UseMaxLimit UpdateVersionInfo
NoIntegerDegreeExact InternalDataBasePath DbTableSizesIndex RunInThread SingleMemoryInSingleThread
ThreadSyncronization DbConnectTimeout DbQueryTimeout LimitMaxNumber""".split()
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "options" and root.attrib == {"version": "1.0"}, root.attrib
ids = [e.get("id") for e in root]
assert ids == expected, [(i, a, b) for i, (a, b) in enumerate(zip(ids, expected)) if a != b][:3] or (len(ids), len(expected))
for e in root:
    assert e.tag == "option" and list(e.attrib)[0] == "id" and len(e.attrib) == 2, e.attrib
    assert (e.text or "") == ""
v = {e.get("id"): e.get("file" if e.get("id") == "simplenum" else "text") for e in root}
assert v["mantissaType"] == "2" and v["DencityGraph"] == "0.125" and v["StackSizeExecution"] == "8589934593", v
assert v["PiValue"] == "3.14" and v["ExpValue"] == "2.71" and v["simplenum"] == "простые.txt"
assert v["LimitMaxNumber"] == "123456789012345678901234567890.5"
assert len(v["PrintFont"]) == 248 and v["PrintFont"] == v["PrintFont"].upper()
print("ok")
)PY";
    // The script reads the file with Python's XML parser and checks the exact sequence of ids, two
    // attributes per option with id first, and a few converted values: mantissaType 3 has to
    // appear as 2, and a font as 248 upper-case hexadecimal digits. A new option has to be added
    // to the expected list at the place where it is written.
    tvtest::WriteFileBytes(fs::path(program_.path()) / "check.py", script);
    std::string out = tvtest::RunCommand("/usr/bin/python3 '" + (program_.path() / "check.py").string() + "' '" +
                                             file.string() + "' 2>&1",
                                         &ok);
    EXPECT_TRUE(ok) << out;
    // Error output is merged into the result, so a warning from the script also fails this
    // comparison, even if the script ends well.
    EXPECT_EQ(out, "ok\n");

    std::string text = tvtest::ReadFileBytes(file);
    // Checks the raw opening bytes, because a parser reports neither the spacing of the
    // declaration nor the missing line break after the opening tag.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<options version=\"1.0\"><option id=\"simplenum\" file=", 0), 0u);
}

// Some ids are read but not written, and others are written only under conditions. The input holds
// one of each kind, and the saved text is searched for what should be gone, renamed or kept.
TEST_F(OptionsTest, OneSidedIds) {
    WriteUserFile(Options(Opt("UseCustomPrintFont", "1") + Opt("StackSizeExecution32", "7") + Opt("LimitMaxNumber", "5") +
                          Opt("PiValue", "9")));
    OptionsContainer o;
    ASSERT_TRUE(o.LoadOptions());
    EXPECT_TRUE(o.UseCustomPrintFont);
    ASSERT_TRUE(o.SaveOptions());
    std::string text = tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath());
    EXPECT_EQ(text.find("UseCustomPrintFont"), std::string::npos);
    EXPECT_EQ(text.find("StackSizeExecution32"), std::string::npos);
    // The 7 arrived under the id StackSizeExecution32, but both ids fill the same field, and the
    // save writes it under this name alone.
    EXPECT_NE(text.find("<option id=\"StackSizeExecution\" text=\"7\"/>"), std::string::npos);
    EXPECT_EQ(text.find("LimitMaxNumber"), std::string::npos);  // UseMaxLimit is off
    // Without the library's constants the file keeps the text it has.
    EXPECT_NE(text.find("<option id=\"PiValue\" text=\"9\"/>"), std::string::npos);
    // The input file had no ExpValue, so there is no text to keep, and the option is written with
    // an empty one to keep its place in the file.
    EXPECT_NE(text.find("<option id=\"ExpValue\" text=\"\"/>"), std::string::npos);
    // The field holds its default 1, which the file stores one lower.
    EXPECT_NE(text.find("<option id=\"mantissaType\" text=\"0\"/>"), std::string::npos);
    // The shortest decimal text that stands for the value is written, not the long expansion of
    // the nearest binary number.
    EXPECT_NE(text.find("<option id=\"DencityGraph\" text=\"0.01\"/>"), std::string::npos);
}

// A save that cannot finish returns false and leaves the previous file whole, so the user loses
// the change but not the settings stored before.
TEST_F(OptionsTest, FailedSaveKeepsTheOldFileAndSaysSo) {
    WriteUserFile(Options(Opt("DivExact", "3")));
    std::string before = tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath());
    OptionsContainer o;
    ASSERT_TRUE(o.LoadOptions());
    o.DivExact = 44;
    o.SaveFromDialog = true;
    // Turned on after the load and off again right after the save. The check between them is an
    // EXPECT, so a failure there cannot leave the switch on for later tests.
    tv::platform::SetAtomicWriteFailureForTesting(true);
    EXPECT_FALSE(o.SaveOptions());
    tv::platform::SetAtomicWriteFailureForTesting(false);
    // The mark set above applies to one save and is cleared even when that save fails; otherwise a
    // later save from elsewhere would be taken for one from the dialog.
    EXPECT_FALSE(o.SaveFromDialog);
    EXPECT_EQ(tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath()), before);
}

// Guards the shipped file against the loader: if a check became stricter than the values delivered
// with the program, a new user would start with silently altered settings.
TEST_F(OptionsTest, ShippedSeedIsReadWithoutLosingAValue) {
    fs::path shipped = fs::path(TV_BINARY_DIR) / "bin" / "Data" / "options.xml";
    tvtest::WriteFileBytes(program_.path() / "Data" / "options.xml", tvtest::ReadFileBytes(shipped));
    OptionsContainer o;
    ASSERT_TRUE(o.LoadOptions());
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
    EXPECT_TRUE(o.EnableExtNumber);
    EXPECT_GE(o.DivExact, 30);
    EXPECT_GE(o.RadExact, 30);
    EXPECT_GE(o.LogExact, 30);
    EXPECT_GE(o.PiCount, 1000);
    EXPECT_GE(o.ExpCount, 1000);
    EXPECT_EQ(o.AllThreadsCount, 2);
    EXPECT_FALSE(o.simplenum.empty());
    // A name that passes the loader's check can still point to nothing, so the prime table is
    // looked up among the files delivered next to the seed.
    EXPECT_TRUE(fs::exists(fs::path(TV_BINARY_DIR) / "bin" / "Data" / "simplenums" / o.simplenum)) << o.simplenum;

    // Every value of the seed survives the checks: a save writes the same
    // values back (the constants' texts aside).
    ASSERT_TRUE(o.SaveOptions());
    // Compares the two files as tables of id and value, ignoring order and layout. An id found on
    // one side only counts as a difference, so a new option has to be added to the shipped file
    // too. PiValue and ExpValue must exist in both files, since removing a missing key ends the
    // script with an error.
    const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
def values(p):
    return {e.get("id"): e.get("file" if e.get("id") == "simplenum" else "text") for e in ET.parse(p).getroot() if e.tag == "option"}
a, b = values(sys.argv[1]), values(sys.argv[2])
a.pop("PiValue"); a.pop("ExpValue"); b.pop("PiValue"); b.pop("ExpValue")
diff = {k: (a.get(k), b.get(k)) for k in set(a) | set(b) if a.get(k) != b.get(k)}
print(diff if diff else "same")
)PY";
    tvtest::WriteFileBytes(program_.path() / "cmp.py", script);
    bool ok = false;
    std::string out = tvtest::RunCommand("/usr/bin/python3 '" + (program_.path() / "cmp.py").string() + "' '" +
                                             shipped.string() + "' '" + OptionsContainer::OptionsFilePath().string() +
                                             "' 2>&1",
                                         &ok);
    // Any difference is printed as the id with both values, and a script error arrives in the same
    // text, so a failed comparison already shows the cause.
    EXPECT_EQ(out, "same\n");
}

// ---- fonts

TEST(OptionsFontTest, RecordMatchesAnIndependentEncoder) {
    bool ok = false;
    // Builds the expected record without the program's code: five little-endian 32-bit numbers (20
    // bytes), eight single bytes, the name in UTF-16 padded to 64 bytes and the name in single
    // bytes padded to 32. That makes 124 bytes, or 248 hexadecimal digits.
    std::string expected = tvtest::RunCommand(
        "/usr/bin/python3 -c \"import struct;f='Times New Roman';"
        "r=struct.pack('<5i8B',-19,0,0,0,0,0,0,0,1,0,0,0,0)+f.encode('utf-16-le').ljust(64,b'\\0')+f.encode().ljust(32,b'\\0');"
        "print(r.hex().upper(),end='')\"",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(OptionsFont::FromPointSize(14, u"Times New Roman").ToHexText(), expected);
}

TEST(OptionsFontTest, AnsiFaceNameWinsAndLowerCaseHexIsRead) {
    // The record is altered so that its two names disagree: the UTF-16 name stays Inside while the
    // ANSI one becomes Outside. The decoded name then shows which of them the reader follows.
    OptionsFont f = OptionsFont::FromPointSize(10, u"Inside");
    std::string bytes = f.ToRecordBytes();
    std::string outside = "Outside";
    // The ANSI name starts at 92, after 28 bytes of numbers and 64 bytes of UTF-16. Clearing the
    // field first guarantees a terminating zero after the new name.
    std::fill(bytes.begin() + 92, bytes.end(), '\0');
    std::copy(outside.begin(), outside.end(), bytes.begin() + 92);
    std::string hex;
    const char* d = "0123456789abcdef";
    // The high half of the byte goes first. Taking the bytes as unsigned matters, because a
    // negative char would give an index outside the digit string.
    for (unsigned char c : bytes) hex += {d[c >> 4], d[c & 15]};
    auto back = OptionsFont::FromHexText(hex + "FFFF");  // text beyond the record is ignored
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->FaceName(), u"Outside");
    EXPECT_EQ(back->lfHeight, f.lfHeight);
    // One digit short of the 248 needed: an incomplete record is refused outright and not padded
    // with zeros.
    EXPECT_FALSE(OptionsFont::FromHexText(hex.substr(0, 247)).has_value());
}

TEST(OptionsFontTest, LongFaceNamesAreCutToFit) {
    OptionsFont f;
    // The name has 36 characters. The last five are dropped, leaving 31 and room for the
    // terminating zero.
    f.SetFaceName(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij");
    EXPECT_EQ(f.FaceName().size(), 31u);
    auto back = OptionsFont::FromHexText(f.ToHexText());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->FaceName(), f.FaceName());
}

TEST(OptionsFontTest, FaceNameLongerThanItsAnsiRoomSurvives) {
    // 20 Cyrillic letters take 40 bytes in the UTF-8 code page: the ANSI
    // copy of the record holds a cut name, the UTF-16 one the whole name.
    const std::u16string face = u"Шрифтсдлиннымименем1";
    // The name is 20 units long and fits the UTF-16 field easily, but Cyrillic letters take two
    // bytes each in UTF-8, which is more than the ANSI field can hold.
    OptionsFont f = OptionsFont::FromPointSize(12, face);
    const std::string bytes = f.ToRecordBytes();
    // The ANSI field covers bytes 92 to 123, so its terminating zero may stand at 123 at the
    // latest. If none were found, the search result would be huge and the check would fail.
    EXPECT_LE(bytes.find('\0', 92), 92u + 31u);
    auto back = OptionsFont::FromHexText(f.ToHexText());
    ASSERT_TRUE(back.has_value());
    // The reader normally follows the ANSI name, as the test with Outside shows. Here that name is
    // just a cut form of the UTF-16 one, and the whole name has to win.
    EXPECT_EQ(back->FaceName(), face);
    // Encoding the result again gives the same text, so repeated loading and saving does not
    // shorten the name step by step.
    EXPECT_EQ(back->ToHexText(), f.ToHexText());
}

}  // namespace
