// The run's error and warning collector: records, print formats, texts from
// the language files, and the hooks of kernels and numeric values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "digits/kernelhooks.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "formula/calcexpression.h"
#include "settings/languageitem.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

// Texts "T0".."T22" with a few real shapes; index 23 is missing.
std::string TestLanguage() {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language id=\"test\" version=\"1\">\n"
                    "<messages id=\"errmsg\">\n";
    for (int i = 0; i <= 22; ++i) {
        std::string t = "T";
        t += std::to_string(i);
        if (i == 9) t = "cut % and %";
        if (i == 22) t = "args: need %: got";
        s += 'k';
        s += std::to_string(i);
        s += '=';
        s += t;
        s += '\n';
    }
    return s + "</messages>\n</language>\n";
}

class CalcErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto path = dir_.path() / "test.xml";
        tvtest::WriteFileBytes(path, TestLanguage());
        ASSERT_TRUE(lang_.Load(path));
        list_.SetLanguages(&lang_, &lang_);
        ASSERT_TRUE(list_.LoadTexts());
        list_.SetReportWriter([this](const std::string& line) { report_.push_back(line); });
    }
    tvtest::TempDir dir_;
    CLanguageItem lang_;
    CalcErrorList list_;
    std::vector<std::string> report_;
};

TEST_F(CalcErrorsTest, ErrorCountFollowsRecordsAndClear) {
    list_.AddError(2, "f", 4, std::nullopt, 0);
    list_.AddError(13, "max", 4, std::nullopt, 3);
    EXPECT_EQ(list_.ErrorCount(), 2);
    list_.ClearErrors();
    EXPECT_EQ(list_.ErrorCount(), 0);
    EXPECT_EQ(list_.FormatError(0), "");
}

TEST_F(CalcErrorsTest, FormatErrorByCode) {
    struct Case { int code; int number; std::string text; };
    const Case cases[] = {
        {1, 0, "T2"}, {2, 0, "T3"}, {3, 0, "T4"}, {4, 0, "T5"}, {5, 0, "T8"}, {6, 0, "cut % and %"},
        {7, 0, "T10"}, {8, 0, "T14"}, {9, 0, "T15"}, {10, 0, "T16"}, {11, 0, "T20"}, {12, 0, "T21"},
        {13, 3, "args: need 3: got"}, {14, 0, "EMPTY"}, {99, 0, ""},
    };
    // Records keep the parser's line (from 0); the texts name it as the
    // editor's gutter does (from 1). The reason alone leaves the line out.
    for (const auto& c : cases) list_.AddError(c.code, nullptr, 7, std::nullopt, c.number);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string expected = std::string("T0 8 T1 \r\n").append(cases[i].text);
        EXPECT_EQ(list_.FormatError(i), expected) << "code " << cases[i].code;
        EXPECT_EQ(list_.ErrorReason(i), cases[i].text) << "code " << cases[i].code;
    }
    EXPECT_EQ(list_.ErrorReason(std::size(cases)), "");
    EXPECT_EQ(list_.CodeReason(3), "T4");
    EXPECT_EQ(list_.CodeReason(13), "args: need %");
}

TEST_F(CalcErrorsTest, PrintErrorsAndWarnings) {
    list_.AddError(13, "max", 12, std::nullopt, 3);
    list_.AddError(1, nullptr, 5, std::nullopt, 0);
    list_.PrintErrors();
    ASSERT_EQ(report_.size(), 2u);
    EXPECT_EQ(report_[0], "\r\nT17(T11 13 T12 max) :T0 13 T1 \r\nargs: need 3: got ");
    EXPECT_EQ(report_[1], "\r\nT17(T11 6) :T0 6 T1 \r\nT2 ");

    report_.clear();
    list_.AddWarning(1, "sum", 3, ExtNumberOperation::FromText("0.00025"), 7);
    list_.AddWarning(1, nullptr, 8, nullptr, 4);
    list_.AddWarning(2, nullptr, 9, nullptr, 4);
    EXPECT_EQ(list_.FormatWarning(0), "cut 7 and 7");
    EXPECT_EQ(list_.FormatWarning(2), "");
    EXPECT_EQ(list_.FormatWarning(3), "");
    list_.PrintWarnings();
    ASSERT_EQ(report_.size(), 3u);
    EXPECT_EQ(report_[0], "\r\nT10(T11 4 T12 sum\r\nT13 0.00025) :cut 7 and 7 ");
    EXPECT_EQ(report_[1], "\r\nT10(T11 9) :cut 4 and 4 ");
    EXPECT_EQ(report_[2], "\r\nT10(T11 10) : ");
    list_.ClearWarnings();
    EXPECT_EQ(list_.WarningCount(), 0u);
}

// A warning that comes again at its line adds no record: the record counts
// it. Anything that tells two warnings apart (code, name, line, file, text,
// operation number, value) keeps them apart.
TEST_F(CalcErrorsTest, TheSameWarningAtItsLineIsOneRecordWithItsCount) {
    const auto included = ErrorSource::Make("/s/part.tvns", "/s/");
    struct Added {
        int32_t code;
        const char* name;
        int32_t line;
        const char* value;  // null: none
        int32_t operation;
        const char* text;  // null: none
        bool inIncluded;
    };
    const Added first{1, "sum", 3, "0.00025", 7, nullptr, false};
    const Added kinds[] = {
        first,
        {2, "sum", 3, "0.00025", 7, nullptr, false},       // another code
        {1, "sub", 3, "0.00025", 7, nullptr, false},       // another name
        {1, nullptr, 3, "0.00025", 7, nullptr, false},     // no name
        {1, "sum", 4, "0.00025", 7, nullptr, false},       // another line
        {1, "sum", 3, "0.00025", 7, nullptr, true},        // the same line of an included file
        {1, "sum", 3, "0.00035", 7, nullptr, false},       // another value
        {1, "sum", 3, nullptr, 7, nullptr, false},         // no value
        {1, "sum", 3, "0.00025", 8, nullptr, false},       // another operation number
        {1, "sum", 3, "0.00025", 7, "a text", false},      // a text of its own
        {1, "sum", 3, "0.00025", 7, "another text", false},
    };
    auto add = [&](const Added& a) {
        CalcErrorList::SourceScope scope(list_, a.inIncluded ? included.get() : nullptr);
        list_.AddWarning(a.code, a.name, a.line, a.value ? ExtNumberOperation::FromText(a.value) : nullptr,
                         a.operation, a.text ? std::optional<std::string>(a.text) : std::nullopt);
    };
    // Each kind three times, in turns: every one is found again among the
    // others.
    for (int round = 0; round < 3; ++round)
        for (const Added& a : kinds) add(a);
    const std::vector<CalcErrorList::RecordView> warnings = list_.Warnings();
    ASSERT_EQ(warnings.size(), std::size(kinds));
    for (size_t i = 0; i < warnings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(warnings[i].code, kinds[i].code);
        EXPECT_EQ(warnings[i].line, kinds[i].line);
        EXPECT_EQ(warnings[i].operationNumber, kinds[i].operation);
        EXPECT_EQ(warnings[i].file.has_value(), kinds[i].inIncluded);
        EXPECT_EQ(warnings[i].repeats, 2u);
    }
    // A hundred thousand more of the first: one record still.
    for (int i = 0; i < 100000; ++i) add(first);
    EXPECT_EQ(list_.WarningCount(), std::size(kinds));
    EXPECT_EQ(list_.Warnings()[0].repeats, 100002u);
    // A new run counts afresh.
    list_.ClearWarnings();
    add(first);
    add(first);
    ASSERT_EQ(list_.Warnings().size(), 1u);
    EXPECT_EQ(list_.Warnings()[0].repeats, 1u);
}

// The report line of a repeated warning ends with how many more times it
// came, in the language of the run; one that came once has no such words.
TEST(CalcErrorsLanguages, ARepeatedWarningSaysHowOftenItCameAgain) {
    CLanguageItem english, russian;
    ASSERT_TRUE(english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    const struct {
        const CLanguageItem* language;
        const char* repeated;
    } cases[] = {{&english, "(repeated 999999 times) "}, {&russian, "(повторений: 999999) "}};
    for (const auto& c : cases) {
        CalcErrorList list;
        list.SetLanguages(c.language, nullptr);
        ASSERT_TRUE(list.LoadTexts());
        std::vector<std::string> report;
        list.SetReportWriter([&](const std::string& line) { report.push_back(line); });
        for (int i = 0; i < 1000000; ++i) list.AddWarning(3, "ln", 4, nullptr, 0, std::string("no value"));
        list.AddWarning(3, "ln", 5, nullptr, 0, std::string("no value"));
        list.PrintWarnings();
        ASSERT_EQ(report.size(), 2u);
        // The line of line 6 (shown from 1) with no count, that of line 5
        // with its count after the text.
        const std::string once = report[1];
        EXPECT_TRUE(once.ends_with(":no value ")) << once;
        std::string repeated = once;
        repeated.replace(repeated.find(" 6 "), 3, " 5 ");
        EXPECT_EQ(report[0], repeated + c.repeated);
    }
}

// A run keeps its first warnings up to 16 MB of records, whatever way it
// ends; every new warning after them is counted by one last line, in the
// language of the run. Repeats of a kept warning still count in its line,
// and the lines survive the move out of a failed run's heap.
TEST(CalcErrorsLanguages, TheWarningsBeyondWhatARunKeepsAreCountedByOneLine) {
    CLanguageItem english, russian;
    ASSERT_TRUE(english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    const struct {
        const CLanguageItem* language;
        const char* counted;  // the note's text, "#" the count
    } cases[] = {
        {&english, "# more warnings of this run are not shown: a run keeps its first 16 MB of warnings"},
        {&russian, "Ещё предупреждений этого выполнения не показано: #; выполнение хранит только первые 16 МБ "
                   "предупреждений"},
    };
    // 40,000 different warnings of about 1 KB each: more than twice what a
    // run keeps.
    constexpr int kGiven = 40000;
    const std::string filler(1000, 'w');
    for (const auto& c : cases) {
        CalcErrorList list;
        list.SetLanguages(c.language, nullptr);
        ASSERT_TRUE(list.LoadTexts());
        for (int i = 0; i < kGiven; ++i) list.AddWarning(3, "f", i, nullptr, 0, filler + std::to_string(i));
        std::vector<CalcErrorList::RecordView> warnings = list.Warnings();
        ASSERT_GE(warnings.size(), 2u);
        const size_t kept = warnings.size() - 1;
        // The first ones, in order, and about 16 MB of them (their texts and
        // what each record takes besides).
        EXPECT_LT(kept * filler.size(), uint64_t{16} << 20);
        EXPECT_GT((kept + 1) * (filler.size() + 512), uint64_t{16} << 20);
        for (size_t i = 0; i < kept; ++i) ASSERT_EQ(warnings[i].line, static_cast<int32_t>(i));
        const CalcErrorList::RecordView& note = warnings.back();
        EXPECT_EQ(note.code, CalcErrorList::kWarningsNotKept);
        EXPECT_EQ(note.line, static_cast<int32_t>(kept));  // where the first one not kept came
        EXPECT_EQ(note.repeats + 1, kGiven - kept);
        // A kept one again counts in its own line; a new one, or one not
        // kept again, in the note.
        list.AddWarning(3, "f", 0, nullptr, 0, filler + "0");
        list.AddWarning(3, "f", kGiven, nullptr, 0, filler + std::to_string(kGiven));
        list.AddWarning(3, "f", kGiven - 1, nullptr, 0, filler + std::to_string(kGiven - 1));
        // The move out of a failed run's heap keeps the lines and the count.
        list.MoveRecords();
        list.AddWarning(3, "f", kGiven + 1, nullptr, 0, std::string("short"));
        warnings = list.Warnings();
        ASSERT_EQ(warnings.size(), kept + 1);
        EXPECT_EQ(warnings[0].repeats, 1u);
        const uint64_t notShown = kGiven - kept + 3;
        EXPECT_EQ(warnings.back().repeats + 1, notShown);

        std::vector<std::string> report;
        list.SetReportWriter([&](const std::string& line) { report.push_back(line); });
        list.PrintWarnings();
        ASSERT_EQ(report.size(), kept + 1);
        std::string text = c.counted;
        text.replace(text.find('#'), 1, std::to_string(notShown));
        EXPECT_TRUE(report.back().ends_with(") :" + text + " ")) << report.back();
        EXPECT_EQ(list.FormatWarning(kept), text);

        // A new run keeps its first ones again.
        list.ClearWarnings();
        list.AddWarning(3, "f", 1, nullptr, 0, std::string("again"));
        ASSERT_EQ(list.Warnings().size(), 1u);
        EXPECT_EQ(list.Warnings()[0].code, 3);
    }
}

TEST_F(CalcErrorsTest, ReportErrorIsNotRecorded) {
    int32_t three = 3;
    EXPECT_TRUE(list_.ReportError(13, 6, &three));
    EXPECT_TRUE(list_.ReportError(13, 6));
    EXPECT_TRUE(list_.ReportError(2, 9));
    EXPECT_TRUE(list_.ReportError(14, 1));
    EXPECT_EQ(list_.ErrorCount(), 0);
    ASSERT_EQ(report_.size(), 4u);
    EXPECT_EQ(report_[0], "T0 7 T1 args: need 3: got");
    EXPECT_EQ(report_[1], "T0 7 T1 args: need %");
    EXPECT_EQ(report_[2], "T0 10 T1 T3");
    EXPECT_EQ(report_[3], "T0 2 T1 EMPTYEMPTY");
}

TEST_F(CalcErrorsTest, HooksOfKernelsAndNumbersReachTheLists) {
    list_.ConnectHooks();
    list_.SetCurrentLine(21);
    tv::digits::GetKernelReportSink()->AddWarning(1, 3, 11, ExtNumberOperation::FromText("0.001"), 5);
    tv::digits::GetKernelReportSink()->AddError(15, 12);
    ReportNumberIssue(true, NumberIssueCode::DivisionByZero, "%", IssueText::RemainderByZero);
    ReportNumberIssue(false, NumberIssueCode::NoNumber, "+", IssueText::OperationNoNumber);
    list_.DisconnectHooks();
    EXPECT_EQ(tv::digits::GetKernelReportSink(), nullptr);
    EXPECT_EQ(GetNumberIssueSink(), nullptr);

    auto errors = list_.Errors();
    auto warnings = list_.Warnings();
    ASSERT_EQ(errors.size(), 2u);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].code, 1);
    EXPECT_EQ(warnings[0].line, 11);
    EXPECT_EQ(warnings[0].operationNumber, 5);
    EXPECT_TRUE(warnings[0].hasValue);
    EXPECT_EQ(errors[0].code, 15);
    EXPECT_EQ(errors[0].line, 12);
    EXPECT_EQ(errors[1].code, CalcErrorList::kNumberIssueBase + 2);
    EXPECT_EQ(errors[1].line, 21);
    EXPECT_EQ(errors[1].name, std::optional<std::string>("%"));
    // The issues' texts come from the language (this one has none of them).
    EXPECT_EQ(list_.FormatError(1), "T0 22 T1 \r\nEMPTY");
    EXPECT_EQ(warnings[1].code, CalcErrorList::kNumberIssueBase + 4);
    EXPECT_EQ(list_.ErrorCount(), 2);
}

// An issue of numeric values reads in the collector's language, with its
// values in the "%" marks, and every issue has a text in both shipped files.
TEST(CalcErrorsLanguages, IssuesSpeakTheCollectorsLanguage) {
    CLanguageItem english, russian;
    ASSERT_TRUE(english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    const struct {
        const CLanguageItem* language;
        const char* logarithm;
        const char* tooManyCells;
    } cases[] = {
        {&english, "the logarithm needs a number above zero; the result is empty",
         "it would hold 7 cells, more than the 5 a matrix may hold"},
        {&russian, "логарифму нужно число больше нуля; результат пуст",
         "в ней было бы 7 ячеек, больше чем 5 ячеек, допустимых для матрицы"},
    };
    for (const auto& c : cases) {
        CalcErrorList list;
        list.SetLanguages(c.language, nullptr);
        ASSERT_TRUE(list.LoadTexts());
        list.ConnectHooks();
        ReportNumberIssue(false, NumberIssueCode::Domain, "ln", IssueText::LogarithmDomain);
        list.DisconnectHooks();
        EXPECT_EQ(list.FormatWarning(0), c.logarithm);
        EXPECT_EQ(list.FormatText(CalcErrorList::kTextMatrixTooManyCells, {"7", "5"}), c.tooManyCells);
        for (int i = static_cast<int>(IssueText::OperationNoNumber); i <= static_cast<int>(kLastIssueText); ++i) {
            const std::string text = list.FormatText(i, {});
            EXPECT_FALSE(text.empty() || text == "EMPTY") << i;
        }
    }
}

TEST_F(CalcErrorsTest, AppendsFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                list_.AddWarning(1, "w", t, ExtNumberOperation::FromInt(i), i);
                list_.AddError(2, nullptr, t, std::string("x"), 0);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(list_.WarningCount(), 1600u);
    EXPECT_EQ(list_.ErrorCount(), 1600);
}

TEST(CalcErrorsLanguages, ShippedFilesHoldEveryText) {
    const char* src = std::getenv("TV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    for (const char* name : {"english.xml", "russian.xml"}) {
        CLanguageItem lang;
        ASSERT_TRUE(lang.Load(std::filesystem::path(src) / "data" / "Languages" / name));
        LangWindow w(&lang, nullptr);
        ASSERT_TRUE(w.LoadTexts(u"errmsg", u"messages"));
        for (int i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 47, 51, 52, 53, 67, 68}) {
            EXPECT_NE(w.GetText(i), u"EMPTY") << name << " " << i;
            EXPECT_FALSE(w.GetText(i).empty()) << name << " " << i;
        }
        EXPECT_NE(w.GetText(22).find(u'%'), std::u16string::npos);
        EXPECT_NE(w.GetText(9).find(u'%'), std::u16string::npos);
        EXPECT_NE(w.GetText(CalcErrorList::kTextLineOfFile).find(u'%'), std::u16string::npos);
        // Texts that name what they are about hold their mark; the reasons
        // of a refused matrix size hold none (the size is in the line).
        for (int i : {CalcErrorList::kTextNotFunctionNamed, CalcErrorList::kTextWideText})
            EXPECT_NE(w.GetText(i).find(u'%'), std::u16string::npos) << name << " " << i;
        for (int i : {CalcErrorList::kTextMatrixSizeNotNumber, CalcErrorList::kTextMatrixSizeNotWhole}) {
            EXPECT_NE(w.GetText(i), u"EMPTY") << name << " " << i;
            EXPECT_EQ(w.GetText(i).find(u'%'), std::u16string::npos) << name << " " << i;
        }
    }
}

TEST(ClcOverflowError, DefaultAndCopy) {
    clcoverflow_error d;
    EXPECT_STREQ(d.what(), "null");
    EXPECT_EQ(d.code + d.detail1 + d.detail2 + d.detail3, 0);
    clcoverflow_error e("overflow", 2, 7, 9, 0);
    clcoverflow_error c(e);
    EXPECT_STREQ(c.what(), "overflow");
    EXPECT_EQ(c.code, 2);
    EXPECT_EQ(c.detail1, 7);
    EXPECT_EQ(c.detail2, 9);
    try {
        throw e;
    } catch (const std::overflow_error& x) {
        EXPECT_STREQ(x.what(), "overflow");
    }
}

}  // namespace
