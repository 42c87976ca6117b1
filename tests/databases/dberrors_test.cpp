// Report texts of driver failures, the texts of field values and the
// markers of unreadable cells; the copy type words of the create-table
// dialog's type names.
#include <gtest/gtest.h>

#include <algorithm>

#include "databases/dberrors.h"
#include "databases/dbkinds.h"
#include "databases/externaltable.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "settings/langwindow.h"
#include "settings/languageitem.h"

using namespace tv::databases;
using tv::platform::FromWide;

namespace {

// What the driver reported, in the boxes' layout: the SQLSTATE where the
// system error stood, the driver's own number, and the SQLSTATE's text.
TEST(DbFailureTexts, TheDriversReportInBothBoxes) {
    DbFailure f;
    f.state = u"42S01";
    f.number = 1050;
    f.description = u"Table 'items' already exists";
    f.source = u"ma-3.1.15";
    EXPECT_EQ(FromWide(FailureReportText(f, u"")),
              "Table 'items' already exists\r\nSystem Error: 42S01;\r\nDescription: Table 'items' already "
              "exists;\r\nNumber: 1050;\r\nSource: ma-3.1.15;\r\nError message: Base table or view already "
              "exists;\r\n\r\n\r\n");
    // A context and the description stay two words.
    EXPECT_EQ(FromWide(FailureReportText(f, u"com error")).rfind("com error: Table 'items' already exists\r\n", 0), 0u);
    EXPECT_EQ(FromWide(FailureSummaryText(f)),
              "Errors: \nCode = 1050\nErrorMessage = 42S01 Base table or view already exists\nSource =  ma-3.1.15\n"
              "Description =  Table 'items' already exists");
    DbFailure lost;
    lost.state = u"08S01";
    lost.number = 2013;
    lost.description = u"Lost connection to server during query";
    EXPECT_EQ(FromWide(FailureLinesText({f, lost})),
              "Table 'items' already exists (SQLSTATE 42S01, error 1050)\r\n"
              "Lost connection to server during query (SQLSTATE 08S01, error 2013)");
    EXPECT_EQ(FromWide(DiagnosticText(1050, u"42S01", u"gone")), "Number = 1050;SQLSTATE = 42S01;Description = gone");
    // No Windows number is invented anywhere.
    for (const auto& text : {FailureReportText(f, u""), FailureSummaryText(f), FailureLinesText({f})}) {
        EXPECT_EQ(FromWide(text).find("2147"), std::string::npos);
        EXPECT_EQ(FromWide(text).find("Unspecified"), std::string::npos);
    }
}

TEST(DbFailureTexts, StandardTextsOfSqlStates) {
    EXPECT_EQ(FromWide(SqlStateText(u"HYT00")), "Timeout expired");
    EXPECT_EQ(FromWide(SqlStateText(u"42S02")), "Base table or view not found");
    EXPECT_EQ(FromWide(SqlStateText(u"42Z99")), "Syntax error or access violation");  // by its class
    EXPECT_EQ(FromWide(SqlStateText(u"HY109")), "General error of the driver");
    EXPECT_EQ(SqlStateText(u"ZZ000"), u"");
    EXPECT_EQ(SqlStateText(u""), u"");
}

TEST(FieldTexts, ValuesAndMarkers) {
    EXPECT_EQ(BoolVariantText(0), u"FALSE");
    EXPECT_EQ(BoolVariantText(1), u"FALSE");
    EXPECT_EQ(BoolVariantText(-1), u"TRUE");
    EXPECT_EQ(YesNoText(2), u"yes");
    EXPECT_EQ(YesNoText(0), u"no");

    EXPECT_EQ(FieldText(DbValue{}), u"");  // NULL
    EXPECT_EQ(FieldText(DbValue{true}), u"TRUE");
    EXPECT_EQ(FieldText(DbValue{false}), u"FALSE");
    EXPECT_EQ(FieldText(DbValue{uint64_t{18446744073709551615ull}}), u"18446744073709551615");  // not its low 32 bits
    EXPECT_EQ(FieldText(DbValue{int64_t{-9007199254740993LL}}), u"-9007199254740993");
    EXPECT_EQ(FieldText(DbValue{0.5}), u"0.5");
    // The shortest text that reads back as the same double (python3: repr(0.1), repr(1/3)).
    EXPECT_EQ(FieldText(DbValue{0.1}), u"0.1");
    EXPECT_EQ(FieldText(DbValue{1.0 / 3.0}), u"0.3333333333333333");
    EXPECT_EQ(FieldText(DbValue{std::u16string(u"ж'x")}), u"ж'x");
    // date -u -d @1735689598: 2024-12-31 23:59:58
    EXPECT_EQ(FieldText(DbValue{DbDateTime{1735689598}}), u"31.12.2024 23:59:58");
    EXPECT_EQ(FieldText(DbValue{DbDateTime{1735689598, 120}}), u"31.12.2024 23:59:58.000120");

    EXPECT_EQ(FieldValueText(FieldRead::Ok, DbValue{7}), u"7");
    EXPECT_EQ(FieldValueText(FieldRead::DriverError, DbValue{7}), u"<COM ERROR!!!>");
    EXPECT_EQ(FieldValueText(FieldRead::OtherError, DbValue{7}), u"<(DB)ERROR!!!>");
}

TEST(CopyTypes, TypeNamesOfTheCreateTableDialogPerKind) {
    struct Case {
        int32_t kind;
        const char16_t* name;
        const char* word;
    };
    const Case cases[] = {
        {4, u"INT", "INT"},           {4, u"TEXT", "VARCHAR(255)"},    {4, u"UINT64", "BIGINT UNSIGNED"},
        {4, u"BINARY", "LONGBLOB"},   {3, u"INT", "int"},              {5, u"TEXT", "varchar2(300)"},
        {6, u"TEXT", "VARCHAR(300)"}, {10, u"DOUBLE", "Number(45,15)"}, {11, u"TIME", "DateTime"},
        {1, u"BOOL", "BIT"},          {8, u"INT", ""},                  {9, u"INT", ""},
        {4, u"int", ""},              {4, u"FLOAT", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromWide(CopyColumnTypeWord(c.kind, c.name)), c.word) << c.kind << " " << FromWide(c.name);
    // The dialog's names win over the codes in CREATE TABLE.
    DbColumnSpec id;
    id.name = "id";
    id.typeName = u"INT";
    DbColumnSpec name;
    name.name = "name";
    name.type = 3;
    name.typeName = u"TEXT";
    EXPECT_EQ(FromWide(BuildCreateTable(4, u"`", u"t", {id, name})),
              "CREATE TABLE IF NOT EXISTS `t` (`id` INT, `name` VARCHAR(255))");
    // Kinds without types write the bare name.
    EXPECT_EQ(FromWide(BuildCreateTable(8, u"\"", u"t", {id})), "CREATE TABLE \"t\" (\"id\")");
}

// The reasons are found by position in the section "databases": the English
// file holds each built-in text word for word (so English reports read the
// same with or without the languages loaded), and the Russian file holds
// one text for each with the same "%" marks.
TEST(DbReasonTexts, TheLanguageFilesHoldEveryReasonInItsPlace) {
    CLanguageItem english, russian;
    ASSERT_TRUE(english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    LangWindow en(&english, nullptr), ru(&russian, nullptr);
    ASSERT_TRUE(en.LoadTexts(u"databases", u"messages"));
    ASSERT_TRUE(ru.LoadTexts(u"databases", u"messages"));
    const int count = static_cast<int>(DbReason::Count);
    ASSERT_EQ(en.CurrentTexts().size(), static_cast<size_t>(count));
    ASSERT_EQ(ru.CurrentTexts().size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::u16string builtIn(DbReasonBuiltIn(static_cast<DbReason>(i)));
        EXPECT_EQ(en.GetText(i), builtIn) << i;
        const std::u16string russianText = ru.GetText(i);
        EXPECT_EQ(std::count(russianText.begin(), russianText.end(), u'%'),
                  std::count(builtIn.begin(), builtIn.end(), u'%'))
            << i;
    }
}

}  // namespace
