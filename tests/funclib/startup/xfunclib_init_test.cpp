// Start-up of the library object against fixture Data folders: constants pi
// and e in both forms, the prime list, the tables, the option copies and
// the digit product table, the constants' replacement, and the exits when
// a constants file is missing.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "digits/kernelhooks.h"
#include "digits/threadlevels.h"
#include "foundation/cxallocator.h"
#include "foundation/sysinfo.h"
#include "funclib/builtintable.h"
#include "funclib/libconstants.h"
#include "funclib/namedcolors.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/xnumber.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "settings/languageitem.h"
#include "settings/langwindow.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// ToText hands over an array made with new[], which the char[] form of unique_ptr frees properly.
// A null result reads as an empty string.
std::string TextOf(const ExtremNumber* x) {
    std::unique_ptr<char[]> t(ExtNumberOperation::ToText(x, true));
    return t ? std::string(t.get()) : std::string();
}

// Reads a shipped file from the source tree, or from below the working directory when
// TV_SOURCE_DIR is not set.
std::string SourceData(const char* name) {
    const char* src = std::getenv("TV_SOURCE_DIR");
    return tvtest::ReadFileBytes(fs::path(src ? src : ".") / "data" / name);
}

// Each test gets its own program folder with small constants and prime files. Options and files
// have to be set before Start(), because Init reads them; what a test changes afterwards reaches
// the library only through calls such as UpdateSettings or ApplySettings.
class LibraryStartup : public ::testing::Test {
protected:
    void SetUp() override {
        // Set first, so that paths taken from the program folder lead into the temporary one and
        // not to the real installation.
        tv::platform::SetProgramFolderForTesting(program.path());
        fs::create_directories(program.path() / "Data" / "simplenums");
        OptionsContainer& o = AppOptions();
        o.PiCount = 5;
        o.ExpCount = 5;
        o.simplenum = "primes.txt";
        o.TypeNumber = 0;
        o.OutputErrors = false;
        WriteData("3.14159", "2.71828", "2\n3\n5\n7\n");
    }
    void TearDown() override {
        // The global pointer goes first, so it never points to a destroyed library; the folder
        // override goes last, while the temporary folder still exists.
        g_pXFuncLib = nullptr;
        lib.reset();
        tv::platform::SetProgramFolderForTesting({});
    }
    void WriteData(const std::string& pi, const std::string& e, const std::string& primes) {
        tvtest::WriteFileBytes(program.path() / "Data" / "pi.txt", pi);
        tvtest::WriteFileBytes(program.path() / "Data" / "eln.txt", e);
        tvtest::WriteFileBytes(program.path() / "Data" / "simplenums" / "primes.txt", primes);
    }
    // Publishes the object through g_pXFuncLib before Init, so code that Init reaches can already
    // find it there. A test that starts several libraries in turn clears the pointer and resets
    // lib between them.
    XFuncLib& Start() {
        lib = std::make_unique<XFuncLib>();
        g_pXFuncLib = lib.get();
        lib->Init();
        return *lib;
    }

    // Declared before lib and so destroyed after it: the folder outlives the library.
    tvtest::TempDir program;
    std::unique_ptr<XFuncLib> lib;
};

// Looks at the constructor alone: without Init no file is read and no global pointer is set.
TEST_F(LibraryStartup, ConstructionState) {
    XFuncLib l;
    EXPECT_EQ(l.digitProductTable, nullptr);
    EXPECT_FALSE(l.poolCreated);
    EXPECT_EQ(l.exactnessRule, 0);
    EXPECT_EQ(l.GetThreadLevels(), nullptr);
    for (const char* t : l.kernelTexts) EXPECT_STREQ(t, "0");
    // Written as a plain comparison inside EXPECT_TRUE, since pointers to member functions have no
    // useful printed form for EXPECT_EQ.
    EXPECT_TRUE(l.multiplicationOperation == &XFuncLib::Multiplication);
    EXPECT_TRUE(l.summationOperation == &XFuncLib::Summation);
}

TEST_F(LibraryStartup, PiCountFiveKeepsFiveDigitsInTheValueAndFourInTheNumber) {
    XFuncLib& l = Start();
    ASSERT_NE(l.piValue, nullptr);
    ASSERT_NE(l.expValue, nullptr);
    EXPECT_DOUBLE_EQ(l.piValue->GetDouble(), 3.14159);
    EXPECT_DOUBLE_EQ(l.expValue->GetDouble(), 2.71828);
    EXPECT_EQ(l.piValue->builtinConstant, 1);
    // The number takes the text before the point and then five characters counting the point
    // itself: "3" and ".1415". The value counts five digits after the point, so it keeps the 9 as
    // well.
    EXPECT_EQ(TextOf(l.piNumber), "3.1415");
    EXPECT_EQ(TextOf(l.eNumber), "2.7182");
    EXPECT_EQ(l.piNumber->digitType, 0);
}

TEST_F(LibraryStartup, ShortFilesGiveAllTheirDigits) {
    struct Row {
        const char* file;
        int32_t count;
        double value;
        const char* number;
    };
    // A file with too few digits gives the value all of them, yet the number still ends one digit
    // earlier: 3.14 gives 3.14 and 3.1. In the last row a count of 3 cuts the value to 3.141 and
    // the number to 3.14.
    const Row rows[] = {
        {"3.14", 5, 3.14, "3.1"},             // shorter than PiCount
        {"3.14159", 7, 3.14159, "3.1415"},    // exactly PiCount characters
        {"3.14159\r\n", 5, 3.14159, "3.1415"},  // line end after the digits
        {"3.1415926535", 3, 3.141, "3.14"},   // the normal cut
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        WriteData(r.file, r.file, "2\n");
        AppOptions().PiCount = r.count;
        XFuncLib& l = Start();
        ASSERT_NE(l.piValue, nullptr);
        EXPECT_DOUBLE_EQ(l.piValue->GetDouble(), r.value);
        EXPECT_EQ(TextOf(l.piNumber), r.number);
        // Pointer first, then the object, as in TearDown; the next row then starts with no library
        // left over.
        g_pXFuncLib = nullptr;
        lib.reset();
    }
}

// The constants files are read in pieces, and only the digits the
// constants keep stay: the value keeps PiCount digits after the point, the
// number one fewer (the text up to the point and PiCount characters), a
// text without a point all of it, blanks at the end go, and a point or cut
// that falls in a later piece is found there.
TEST_F(LibraryStartup, ConstantsComeFromTheDigitsTheFileHolds) {
    const std::string longFraction = "3." + std::string(40000, '7');  // beyond the first pieces
    const std::string longInteger = std::string(20000, '1') + ".25";  // the point in a later piece
    struct Row {
        std::string file;
        int32_t count;
        std::string value;
        std::string number;
    };
    // With 20000 the value is "3." and 20000 digits, 20002 characters, and the number 20001. With
    // 50000 only 40000 digits exist, so the value is the whole text and the number one character
    // shorter. In the last row the number's single character is the point itself, which leaves the
    // bare integer. The blanks row gives its length, 12, because the \0 inside would otherwise end
    // the string early.
    const Row rows[] = {
        {"314159", 3, "314159", "314159"},
        {std::string("3.14159 \t\0\r\n", 12), 4, "3.1415", "3.141"},
        {longFraction, 20000, longFraction.substr(0, 20002), longFraction.substr(0, 20001)},
        {longFraction, 50000, longFraction, longFraction.substr(0, 40001)},  // all the file has
        {longInteger, 1, std::string(20000, '1') + ".2", std::string(20000, '1')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file.substr(0, 20) + " (" + std::to_string(r.file.size()) + " bytes), count " +
                     std::to_string(r.count));
        WriteData(r.file, "2.71828", "2\n");
        AppOptions().PiCount = r.count;
        XFuncLib& l = Start();
        ASSERT_NE(l.piValue, nullptr);
        // A double holds about 17 digits, so the value is compared through its full decimal text
        // here.
        ExtremNumber value;
        l.piValue->ToExtremNumber(&value);
        // Compared as booleans: a failure must not print 40,000 digits.
        EXPECT_TRUE(TextOf(&value) == r.value) << TextOf(&value).substr(0, 40);
        EXPECT_TRUE(TextOf(l.piNumber) == r.number) << TextOf(l.piNumber).substr(0, 40);
        g_pXFuncLib = nullptr;
        lib.reset();
    }
}

TEST_F(LibraryStartup, GlobalConstantsAndTables) {
    // Every start-up in this process appends a set of descriptors.
    const size_t before = BuiltinDescriptors().size();
    XFuncLib& l = Start();
    ASSERT_NE(g_ExtZero, nullptr);
    EXPECT_EQ(g_ExtZero->sign, 0);
    // Zero is kept as sign 0 with no digits at all, not as a single digit 0; code that reads
    // intDigits[0] must look at intCount first.
    EXPECT_EQ(g_ExtZero->intCount + g_ExtZero->fracCount, 0u);
    ASSERT_EQ(g_ExtOne->intCount, 1u);
    EXPECT_EQ(g_ExtOne->intDigits[0], 1u);
    EXPECT_EQ(g_ExtOne->sign, 1);
    EXPECT_EQ(g_ExtMinusOne->sign, -1);
    EXPECT_EQ(g_XNumberZero->GetInt(), 0);
    EXPECT_EQ(g_XNumberOne->GetInt(), 1);
    EXPECT_EQ(g_XNumberMinusOne->GetInt(), -1);
    EXPECT_EQ(g_XNumberUndefined->reservedFlag, 1);

    EXPECT_EQ(BuiltinDescriptors().size() - before, 155u);
    // The name list is two longer than one set of descriptors, so an index into one does not fit
    // the other by itself.
    EXPECT_EQ(l.builtinNames.size(), 157u);
    // The names are C strings, so they are compared by content; == on the pointers would only
    // compare addresses.
    auto has = [&](const char* n) {
        for (const char* s : l.builtinNames)
            if (std::string(s) == n) return true;
        return false;
    };
    for (const char* n : {"pi", "e", "getdatatypedb", "convertmatrix", "log", "dbseek", "showwindow", "updatewindow"})
        EXPECT_TRUE(has(n)) << n;
    ASSERT_EQ(l.colorNames.size(), 181u);
    EXPECT_STREQ(l.colorNames.front(), "color_AlizarinCrimson");
    EXPECT_STREQ(l.colorNames.back(), "color_Zinnwaldite");
    EXPECT_GE(l.logicalProcessors, 1);

    // A second start-up appends a second set; lookups find the first.
    const FuncInfo* first = FindBuiltinDescriptor("equal");
    // Calls Init again on the same object: 2 x 155 = 310 descriptors. The pointer found before
    // must still be the one returned, so appending may not move or replace the earlier
    // descriptors.
    l.Init();
    EXPECT_EQ(BuiltinDescriptors().size() - before, 310u);
    EXPECT_EQ(FindBuiltinDescriptor("equal"), first);
}

TEST_F(LibraryStartup, PrimeFileLinesInOrderEmptyLinesSkipped) {
    // Mixes both kinds of line end with empty lines in the middle and at the end; none of them may
    // become an empty prime.
    WriteData("3.14159", "2.71828", "2\r\n3\r\n\r\n5\n7\n\n\n\n");
    XFuncLib& l = Start();
    EXPECT_EQ(l.primeList, nullptr) << "read when first asked for";
    ASSERT_NE(l.PrimeList(), nullptr);
    // Copied into strings for a comparison by content, and before ClearPrimes, after which the
    // list is gone.
    std::vector<std::string> got(l.primeList->begin(), l.primeList->end());
    EXPECT_EQ(got, (std::vector<std::string>{"2", "3", "5", "7"}));
    l.ClearPrimes();
    // Clearing is final for this library: PrimeList() returns null instead of reading the file
    // again, so callers have to handle null.
    EXPECT_EQ(l.PrimeList(), nullptr);
    l.ClearPrimes();  // nothing to clear
}

TEST_F(LibraryStartup, ShippedConstantsAndPrimesLoad) {
    // Overwrites the small fixture files, which SetUp has already written under the same names.
    fs::copy_file(fs::path(std::getenv("TV_SOURCE_DIR")) / "data" / "pi.txt", program.path() / "Data" / "pi.txt",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(std::getenv("TV_SOURCE_DIR")) / "data" / "eln.txt", program.path() / "Data" / "eln.txt",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(std::getenv("TV_SOURCE_DIR")) / "data" / "simplenums" / "primes.txt",
                  program.path() / "Data" / "simplenums" / "primes.txt", fs::copy_options::overwrite_existing);
    AppOptions().PiCount = 1000;
    AppOptions().ExpCount = 1000;
    XFuncLib& l = Start();
    const std::string pi = SourceData("pi.txt");
    const std::string e = SourceData("eln.txt");
    // One digit, the point and 999 decimals: a count of 1000 again leaves the number one decimal
    // short of the count.
    EXPECT_EQ(TextOf(l.piNumber), pi.substr(0, 1 + 1 + 999));
    EXPECT_EQ(TextOf(l.eNumber), e.substr(0, 1 + 1 + 999));
    ASSERT_NE(l.PrimeList(), nullptr);
    // The count and the last entry together catch a list that was cut off or has lines missing in
    // the middle.
    EXPECT_EQ(l.primeList->size(), 78498u);  // primes below 10^6
    EXPECT_STREQ(l.primeList->back(), "999983");
}

// The shipped digit files against MPFR: every one of the 100,000 digits.
TEST(ShippedConstants, DigitsAgreeWithMpfr) {
    constexpr size_t kDigits = 100000;
    struct Case {
        const char* file;
        bool isPi;
    };
    for (const Case c : {Case{"pi.txt", true}, Case{"eln.txt", false}}) {
        SCOPED_TRACE(c.file);
        // Only line ends are taken off, so the size check demands exactly "3." or "2." and 100,000
        // digits.
        std::string text = SourceData(c.file);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        ASSERT_EQ(text.size(), 2 + kDigits);
        mpfr_t x;
        // A decimal digit needs about 3.322 bits, so 3.33 is slightly generous, and 30 digits are
        // added as a reserve: 100030 x 3.33 gives about 333,100 bits.
        mpfr_init2(x, static_cast<mpfr_prec_t>((kDigits + 30) * 3.33));
        if (c.isPi) {
            // Rounding toward zero here and below, because the file holds cut digits, not rounded
            // ones; rounding to nearest could change the tail.
            mpfr_const_pi(x, MPFR_RNDZ);
        } else {
            // MPFR has no constant for e, so it is computed as exp(1). The 1 is exact, and only
            // the second step rounds.
            mpfr_set_ui(x, 1, MPFR_RNDN);
            mpfr_exp(x, x, MPFR_RNDZ);
        }
        mpfr_exp_t exp = 0;
        // The text has no point; exp tells where it belongs, and 1 means after the first digit.
        // Ten digits more than needed are asked for, so the end of MPFR's own text lies beyond the
        // compared part.
        char* s = mpfr_get_str(nullptr, &exp, 10, kDigits + 10, x, MPFR_RNDZ);
        ASSERT_EQ(exp, 1);
        const std::string ref = std::string(s, 1) + "." + std::string(s + 1, kDigits);
        // The string comes from MPFR's allocator and must go back through mpfr_free_str, not free
        // or delete.
        mpfr_free_str(s);
        mpfr_clear(x);
        ASSERT_EQ(text.size(), ref.size());
        // Finds the place of the first difference, so a failure prints a position instead of two
        // texts of 100,000 characters.
        size_t firstDiff = 0;
        while (firstDiff < ref.size() && ref[firstDiff] == text[firstDiff]) ++firstDiff;
        EXPECT_EQ(firstDiff, ref.size()) << "first wrong character at " << firstDiff;
    }
}

// The table holds a times b at [a][b] for all digits of the current base: type 0 has base 10, type
// 1 base 16, type 2 base 256. Its largest entry is therefore (base - 1) squared, such as 255 x 255
// = 65025, and code may index it only with digits below productTableBase.
TEST_F(LibraryStartup, ProductTableIsRebuiltOnlyWhenTheDigitTypeChanges) {
    XFuncLib& l = Start();
    l.UpdateSettings();
    ASSERT_NE(l.digitProductTable, nullptr);
    EXPECT_EQ(l.productTableBase, 10);
    EXPECT_EQ(l.digitProductTable[7][8], 56);
    EXPECT_EQ(l.digitProductTable[9][9], 81);
    int32_t** first = l.digitProductTable;
    l.UpdateSettings();  // same type: kept
    // The same pointer shows that the table was not built again; pointers into it stay good as
    // long as the type does.
    EXPECT_EQ(l.digitProductTable, first);

    AppOptions().TypeNumber = 2;
    l.UpdateSettings();
    EXPECT_EQ(l.productTableBase, 256);
    EXPECT_EQ(l.digitProductTable[255][255], 65025);
    EXPECT_EQ(l.digitProductTable[16][3], 48);
    EXPECT_EQ(l.productTableType, 2);

    AppOptions().TypeNumber = 4;  // no table of its own; the old one stays
    l.UpdateSettings();
    // The base still describes the table that was kept, not the type now selected, so the two have
    // to be read together.
    EXPECT_EQ(l.productTableBase, 256);
    EXPECT_NE(l.digitProductTable, nullptr);

    // 16 GiB is 65536 x 65536 entries of four bytes. With this type the pointer is null, so a user
    // of the table must test it first.
    AppOptions().TypeNumber = 3;  // would need 16 GiB: none
    l.UpdateSettings();
    EXPECT_EQ(l.digitProductTable, nullptr);

    // From no table at all a later type change builds one again.
    AppOptions().TypeNumber = 1;
    l.UpdateSettings();
    EXPECT_EQ(l.productTableBase, 16);
    EXPECT_EQ(l.digitProductTable[15][15], 225);
}

TEST_F(LibraryStartup, ApplySettingsCopiesTheOptions) {
    XFuncLib& l = Start();
    OptionsContainer& o = AppOptions();
    o.TypeNumber = 1;
    // The numbers all differ, so a value copied into the wrong field shows up. The copies go to
    // three places: options, libOptions and, for DelMoreExist, the library object itself.
    o.DivExact = 11;
    o.RadExact = 12;
    o.LogExact = 13;
    o.SummExact = 14;
    o.SubtractExact = 15;
    o.DelMoreExist = 1;
    o.DelMoreMuch = 16;
    o.DelMoreStep = 17;
    o.DegreezType = 0;
    o.mantissaType = 3;
    o.ShowvarQuote = true;
    o.UsingThreads = true;
    o.IsRadicalThreads = true;
    o.IsFuncThreads = 1;
    o.AllThreadsCount = -4;
    o.StepThreads = 3;
    o.FuncThreadsMemoryIndex = 9;
    l.ApplySettings();
    EXPECT_EQ(l.options.TypeNumber, 1);
    EXPECT_EQ(l.options.DivExact, 11);
    EXPECT_EQ(l.libOptions.RadExact, 12);
    EXPECT_EQ(l.libOptions.LogExact, 13);
    EXPECT_EQ(l.options.SummExact, 14);
    EXPECT_EQ(l.options.SubtractExact, 15);
    EXPECT_EQ(l.DelMoreExist, 1);
    EXPECT_EQ(l.options.DelMoreMuch, 16);
    EXPECT_EQ(l.options.DelMoreStep, 17);
    EXPECT_EQ(l.libOptions.DegreezType, 0);
    EXPECT_EQ(l.options.mantissaType, 3);
    EXPECT_TRUE(l.libOptions.ShowvarQuote);
    EXPECT_TRUE(l.libOptions.UsingThreads);
    EXPECT_TRUE(l.libOptions.IsRadicalThreads);
    // The one thread switch this test does not turn on; it must not follow its neighbours.
    EXPECT_FALSE(l.libOptions.IsStepThreads);
    EXPECT_TRUE(l.libOptions.IsFuncThreads);
    EXPECT_EQ(l.libOptions.AllThreadsCount, 0);  // negative reads as 0
    EXPECT_EQ(l.libOptions.StepThreads, 3);
    EXPECT_EQ(l.libOptions.FuncThreadsMemoryIndex, 9);
}

// The names are matched exactly, and the one for e is "exp". The new digits replace the value
// scripts see, while piNumber keeps the digits read at start-up.
TEST_F(LibraryStartup, SetConstantDigitsReplacesPiOrEOnly) {
    XFuncLib& l = Start();
    OptionsContainer& o = AppOptions();
    o.SetConstantDigits("3.14", "Pi");  // letter case differs: nothing
    EXPECT_DOUBLE_EQ(l.piValue->GetDouble(), 3.14159);
    o.SetConstantDigits("3.14", "pi");
    // Asserted, not expected, because extNumber is read next and is meaningful only for this type.
    ASSERT_EQ(l.piValue->type, XNumber::TypeExtNumber);
    EXPECT_EQ(TextOf(l.piValue->extNumber), "3.14");
    EXPECT_EQ(l.piValue->builtinConstant, 1);
    EXPECT_EQ(TextOf(l.piNumber), "3.1415");  // only the script value changes
    o.SetConstantDigits("2.5", "exp");
    EXPECT_EQ(TextOf(l.expValue->extNumber), "2.5");
    // The next save writes the new constant as PiValue.
    const std::string xml = o.BuildOptionsXml();
    EXPECT_NE(xml.find("id=\"PiValue\" text=\"3.14\""), std::string::npos) << xml.substr(0, 2000);
}

TEST_F(LibraryStartup, SetConstantDigitsWaitsForTheRunningScript) {
    XFuncLib& l = Start();
    // While a run is marked active the new digits are held back, so one script does not see two
    // values of pi. Ending the run applies them, with no further call needed.
    l.MarkScriptRunActive(true);
    AppOptions().SetConstantDigits("3.5", "pi");
    EXPECT_DOUBLE_EQ(l.piValue->GetDouble(), 3.14159);  // unchanged during the run
    l.MarkScriptRunActive(false);
    EXPECT_EQ(TextOf(l.piValue->extNumber), "3.5");
}

TEST_F(LibraryStartup, LoadTextsReadsTheFunclibSection) {
    XFuncLib& l = Start();
    const fs::path langs = fs::path(std::getenv("TV_SOURCE_DIR")) / "data" / "Languages";
    CLanguageItem english;
    ASSERT_TRUE(english.Load(langs / "english.xml"));
    // The application keeps pointers to this local object, so they are set to null at the end,
    // before it is destroyed. LoadTexts comes after, as it reads from the language set here.
    SetAppLanguages(&english, &english);
    l.LoadTexts();
    EXPECT_EQ(l.Texts().GetTextUtf8(tv::funclib::kTextCannotLoadPrimes), "Cannot load Simple Number file. Program exit");
    EXPECT_EQ(l.Texts().GetTextUtf8(tv::funclib::kTextStartupErrorCaption), "Tervalon error");
    SetAppLanguages(nullptr, nullptr);
}

TEST_F(LibraryStartup, NewThreadLevelsReplacesTheContext) {
    XFuncLib& l = Start();
    ThreadLevelsContext* a = l.NewThreadLevels();
    ThreadLevelsContext* b = l.NewThreadLevels();
    EXPECT_NE(a, b);
    // The library follows the newest context, so a pointer from an earlier call is no longer the
    // current one.
    EXPECT_EQ(l.GetThreadLevels(), b);
}

TEST_F(LibraryStartup, KernelLevelsReachTheCurrentContext) {
    XFuncLib& l = Start();
    ThreadLevelsContext* c = l.NewThreadLevels();
    // The maps are entered and thread 0 is added before a level opens, so that the level has a
    // place to be recorded. The end of the test undoes both in reverse order.
    EnterThreadLevelMaps();
    c->AddThread(0);
    {
        // The kernel reports through this scope and knows nothing of the library; the hooks lead
        // to the current context. Value's first argument selects the field: 1 sets the total, 0
        // what is done.
        tv::digits::LevelScope level(tv::digits::kLevelMultiplication);
        level.Value(1, 40);
        level.Value(0, 10);
        level.Text("digits");
        EXPECT_EQ(GetLevelDepth(), 1);
    }
    EXPECT_EQ(GetLevelDepth(), 0);
    // Leaving the scope lowers the depth to 0, yet the entry with its last values can still be
    // read.
    auto levels = c->GetLevels(0);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].code, 7);
    EXPECT_EQ(levels[0].done, 10);
    EXPECT_EQ(levels[0].total, 40);
    EXPECT_EQ(levels[0].text, "digits");
    c->RemoveThread(0);
    LeaveThreadLevelMaps();
}

TEST_F(LibraryStartup, PrivateHeapSizeFromTheProgramMemoryOption) {
    // Set before Start(), because the heap size is taken from the option during start-up; the
    // option is an index, which MemorySizeByIndex turns into a size.
    AppOptions().ProgramMemorySizeIndex32 = 5;
    XFuncLib& l = Start();
    EXPECT_TRUE(l.HeapOwner().PrivateHeapFlag());
    EXPECT_EQ(l.HeapOwner().InitialHeapSize(), MemorySizeByIndex(5));
}

// ---- the exits of a start-up that cannot go on -----------------------------

class LibraryStartupDeath : public LibraryStartup {
protected:
    void SetUp() override {
        // The threadsafe style runs the test binary again for the child and repeats the test up to
        // the exit statement, instead of only forking a process that may have threads. Files and
        // options set before EXPECT_EXIT are therefore set up anew in the child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        LibraryStartup::SetUp();
    }
};

TEST_F(LibraryStartupDeath, MissingPiFileEndsTheProgramWithItsMessage) {
    fs::remove(program.path() / "Data" / "pi.txt");
    // Both parts must hold: the exit code, and the pattern found in what the child writes to
    // stderr.
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(tv::funclib::kStartupFailureExitCode),
                "Cannot load Datapi.txt from Application folder. Program exit");
}

TEST_F(LibraryStartupDeath, MissingEFileEndsTheProgramWithItsMessage) {
    // pi.txt stays in place, so the exit can come only from the second constants file.
    fs::remove(program.path() / "Data" / "eln.txt");
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(tv::funclib::kStartupFailureExitCode),
                "Cannot load Dataeln.txt from Application folder. Program exit");
}

TEST_F(LibraryStartupDeath, ConstantsFileThatIsNoDecimalTextIsDamaged) {
    // An exponent would ask for millions of digits at every start.
    WriteData("3E99999999", "2.71828", "2\n");
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(tv::funclib::kStartupFailureExitCode),
                "Cannot load Datapi.txt from Application folder. Program exit");
    // The pi file is made good again, so that the message can only be about e. Here a sign stands
    // among the digits.
    WriteData("3.14159", "2.7-1828\n", "2\n");
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(tv::funclib::kStartupFailureExitCode),
                "Cannot load Dataeln.txt from Application folder. Program exit");
    // A blank between digits is no end of the text.
    WriteData("3.14159", "2.71 828\n", "2\n");
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(tv::funclib::kStartupFailureExitCode),
                "Cannot load Dataeln.txt from Application folder. Program exit");
}

TEST_F(LibraryStartupDeath, EmptyPrimeFileEndsTheProgram) {
    // The list itself is read only when first asked for, yet an empty file already ends Start():
    // start-up checks the file without filling primeList.
    WriteData("3.14159", "2.71828", "");
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(tv::funclib::kStartupFailureExitCode),
                "Cannot load Simple Number file. Program exit");
}

TEST_F(LibraryStartupDeath, MessageComesFromTheLanguageFileTheRegistryNames) {
    fs::create_directories(program.path() / "Data" / "Languages");
    std::string lines;
    // Twenty filler lines come first, so the caption stands at place 20 and the pi message at 21,
    // counted from 0.
    for (int i = 0; i < 20; ++i) lines += "t" + std::to_string(i) + "=x\n";
    lines += "caption=Fixture caption\npi=Fixture: no pi file\n";
    tvtest::WriteFileBytes(program.path() / "Data" / "Languages" / "fixture.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language id=\"fixture\">\n"
                           "<messages id=\"funclib\">\n" + lines + "</messages>\n</language>\n");
    // No language is set through SetAppLanguages here, so the library has to find the file itself,
    // by this name in Data/Languages.
    tv::platform::RegistryStore::Instance().SetValue(tv::platform::RegRoot::CurrentUser, "Software\\Tervalon",
                                                     "LanguageFile",
                                                     tv::platform::RegValue::FromString("fixture.xml"));
    fs::remove(program.path() / "Data" / "pi.txt");
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(tv::funclib::kStartupFailureExitCode), "Fixture: no pi file");
}

}  // namespace

// A damaged options file is said by the options loader; start-up goes on
// with the seed's prime file. Without any options naming one, the message
// speaks of the options file, not of a prime file.
TEST_F(LibraryStartupDeath, DamagedOptionsFileIsNoPrimeFileProblem) {
    // The user's options file breaks off inside a tag, while the file written next, in the
    // program's Data folder, is the intact seed.
    tvtest::WriteFileBytes(OptionsContainer::OptionsFilePath(), "<options><option id=");
    tvtest::WriteFileBytes(program.path() / "Data" / "options.xml",
                           "<?xml version=\"1.0\"?><options><option id=\"simplenum\" file=\"primes.txt\"/>"
                           "<option id=\"PiCount\" text=\"5\"/><option id=\"ExpCount\" text=\"5\"/></options>");
    OptionsContainer& o = AppOptions();
    // False reports the damaged file, but the options are filled from the seed all the same, so
    // the result alone does not mean that they are unusable.
    EXPECT_FALSE(o.LoadOptions());
    EXPECT_EQ(o.simplenum, "primes.txt");
    XFuncLib& l = Start();
    ASSERT_NE(l.PrimeList(), nullptr);
    // The four lines SetUp wrote, which shows that the seed's name led to the fixture's prime
    // file.
    EXPECT_EQ(l.primeList->size(), 4u);

    fs::remove(program.path() / "Data" / "options.xml");
    // Written again so that the second load meets a damaged file whatever the first one left
    // behind; this time there is no seed either.
    tvtest::WriteFileBytes(OptionsContainer::OptionsFilePath(), "<options><option id=");
    EXPECT_FALSE(o.LoadOptions());
    // The name from the first load is cleared, not kept, and the empty name is what leads to the
    // message below.
    EXPECT_EQ(o.simplenum, "");
    // The pattern is a regular expression, so the message's own parentheses are escaped, and .*
    // stands for the path, which changes with the temporary folder.
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(tv::funclib::kStartupFailureExitCode),
                "The options name no prime-number file \\(option simplenum of .*options.xml\\)");
}
