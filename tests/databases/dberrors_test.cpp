// Report texts of driver failures, the texts of field values and the
// markers of unreadable cells; the copy type words of the create-table
// dialog's type names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "databases/dberrors.h"
#include "databases/dbkinds.h"
#include "databases/externaltable.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/langwindow.h"
#include "settings/languageitem.h"

using namespace tv::databases;
using tv::platform::FromWide;

namespace {

// The shipped languages, made the application's for the length of a scope.
class LanguageScope {
public:
    explicit LanguageScope(bool russian) {
        static CLanguageItem english, russianFile;
        static const bool loaded =
            english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml") &&
            russianFile.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml");
        EXPECT_TRUE(loaded);
        SetAppLanguages(russian ? &russianFile : &english, &english);
    }
    ~LanguageScope() { SetAppLanguages(nullptr, nullptr); }
};

DbFailure Failure(const char16_t* state, int32_t number, const char16_t* description, const char16_t* source) {
    return DbFailure{state, number, description, source};
}

// A failure is said as the meaning of its SQLSTATE in the interface's
// language, the driver's words, and the server's code and the SQLSTATE at
// the end; the program's own diagnostics are its own words alone. No raw
// "Number = ...;SQLSTATE = ..." and no Windows number anywhere.
TEST(DbFailureTexts, TheReasonInWordsWithTheServersCodeAtTheEnd) {
    struct Case {
        DbFailure failure;
        const char* english;
        const char* russian;
    };
    const Case cases[] = {
        {Failure(u"42S02", 1146, u"Table 'refusals.nosuchtable' doesn't exist", u"ma-3.1.18"),
         "base table or view not found: Table 'refusals.nosuchtable' doesn't exist (server code 1146, SQLSTATE 42S02)",
         "базовая таблица или представление не найдены: Table 'refusals.nosuchtable' doesn't exist (код сервера 1146, "
         "SQLSTATE 42S02)"},
        // By its class where the code has no text of its own; blanks and line
        // ends the driver leaves at the end go.
        {Failure(u"42Z99", 1064, u"You have an error in your SQL syntax \r\n", u"ma-3.1.18"),
         "syntax error or access violation: You have an error in your SQL syntax (server code 1064, SQLSTATE 42Z99)",
         "синтаксическая ошибка или нарушение доступа: You have an error in your SQL syntax (код сервера 1064, "
         "SQLSTATE 42Z99)"},
        // Where a MySQL or MariaDB server's code says what failed and its
        // state does not, the code's meaning stands in the state's place.
        {Failure(u"42000", 1049, u"Unknown database 'nosuch'", u"ma-3.1.15"),
         "unknown database: Unknown database 'nosuch' (server code 1049, SQLSTATE 42000)",
         "неизвестная база данных: Unknown database 'nosuch' (код сервера 1049, SQLSTATE 42000)"},
        {Failure(u"22007", 1366, u"Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column `d`.`t`.`v` at row 1",
                 u"ma-3.1.15"),
         "incorrect value for the column: Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column `d`.`t`.`v` at "
         "row 1 (server code 1366, SQLSTATE 22007)",
         "неверное значение для столбца: Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column `d`.`t`.`v` at "
         "row 1 (код сервера 1366, SQLSTATE 22007)"},
        {Failure(u"HY000", 1205, u"Lock wait timeout exceeded; try restarting transaction", u"MySQL"),
         "lock wait timeout exceeded: Lock wait timeout exceeded; try restarting transaction (server code 1205, "
         "SQLSTATE HY000)",
         "превышено время ожидания блокировки: Lock wait timeout exceeded; try restarting transaction (код сервера "
         "1205, SQLSTATE HY000)"},
        // Another driver's numbers are its own: the state's meaning.
        {Failure(u"42000", 1049, u"odd", u"FreeTDS"), "syntax error or access violation: odd (server code 1049, "
         "SQLSTATE 42000)", "синтаксическая ошибка или нарушение доступа: odd (код сервера 1049, SQLSTATE 42000)"},
        // A state outside the standard's classes, no number.
        {Failure(u"ZZ000", 0, u"odd", u"x"), "odd (SQLSTATE ZZ000)", "odd (SQLSTATE ZZ000)"},
        // The program's own reason (a time limit) is said as it stands.
        {Failure(u"HYT01", 0, u"the server did not accept the connection within 1 second", kProgramSource),
         "the server did not accept the connection within 1 second",
         "the server did not accept the connection within 1 second"},
        // Nothing but a state; nothing at all.
        {Failure(u"08S01", 2013, u"", u"ma"), "communication link failure (server code 2013, SQLSTATE 08S01)",
         "сбой канала связи (код сервера 2013, SQLSTATE 08S01)"},
        {Failure(u"", 0, u"", u""), "the driver reported a failure without a diagnostic",
         "драйвер сообщил о сбое без диагностики"},
    };
    for (bool russian : {false, true}) {
        LanguageScope language(russian);
        for (const Case& c : cases) {
            const std::string text = tv::platform::Utf16ToUtf8(FailureText(c.failure));
            EXPECT_EQ(text, russian ? c.russian : c.english);
            EXPECT_EQ(text.find("Number ="), std::string::npos);
            EXPECT_EQ(text.find("2147"), std::string::npos);
        }
        // Several failures: one a line, a repeated one once.
        const DbFailure lost = Failure(u"08S01", 2013, u"Lost connection to server during query", u"ma");
        const DbFailure exists = Failure(u"42S01", 1050, u"Table 'items' already exists", u"ma");
        EXPECT_EQ(FailureText(std::vector<DbFailure>{exists, lost, lost}),
                  FailureText(exists) + u"\n" + FailureText(lost));
        EXPECT_EQ(FailureText(std::vector<DbFailure>{}), u"");
        EXPECT_EQ(tv::platform::Utf16ToUtf8(FailureCaption()),
                  russian ? "Tervalon: ошибка базы данных" : "Tervalon Database Error");
    }
    // Before any language is loaded: the English built in.
    EXPECT_EQ(FromWide(FailureText(cases[0].failure)), cases[0].english);
    EXPECT_EQ(FailureCaption(), u"Tervalon Database Error");
}

// A failure shows in one box, its first letter in capitals, unless the
// thread works for a dialog that says it in its own box.
TEST(DbFailureTexts, OneBoxUnlessTheDialogSaysIt) {
    tv::platform::RecordingMessageBoxService& boxes = tv::platform::DefaultMessageBoxService();
    boxes.Clear();
    const DbFailure missing = Failure(u"42S02", 1146, u"Table 't' doesn't exist", u"ma");
    {
        LanguageScope language(true);
        ShowFailureBox({missing});
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(tv::platform::Utf16ToUtf8(boxes.Boxes()[0].text),
                  "Базовая таблица или представление не найдены: Table 't' doesn't exist (код сервера 1146, "
                  "SQLSTATE 42S02)");
        EXPECT_EQ(boxes.Boxes()[0].caption, u"Tervalon: ошибка базы данных");
        EXPECT_EQ(boxes.Boxes()[0].style, tv::platform::mb::Ok | tv::platform::mb::IconError);
    }
    boxes.Clear();
    {
        FailuresToldByCaller dialog;
        EXPECT_FALSE(FailureBoxesShown());
        {
            FailuresToldByCaller nested;
            ShowFailureBox({missing});
        }
        ShowFailureBox({missing});
        // Another thread shows its boxes.
        std::thread other([&] { EXPECT_TRUE(FailureBoxesShown()); });
        other.join();
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(FailureBoxesShown());
    ShowFailureBox({});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(FromWide(boxes.Boxes()[0].text), "The driver reported a failure without a diagnostic");
    boxes.Clear();
}

TEST(DbFailureTexts, StandardTextsOfSqlStates) {
    EXPECT_EQ(FromWide(ServerCodeText(1049)), "unknown database");
    EXPECT_EQ(ServerCodeText(1146), u"");  // its state says it: base table or view not found
    EXPECT_EQ(ServerCodeText(0), u"");
    EXPECT_EQ(FromWide(SqlStateText(u"HYT00")), "timeout expired");
    EXPECT_EQ(FromWide(SqlStateText(u"42S02")), "base table or view not found");
    EXPECT_EQ(FromWide(SqlStateText(u"42Z99")), "syntax error or access violation");  // by its class
    EXPECT_EQ(FromWide(SqlStateText(u"HY109")), "general error of the driver");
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
    // The meanings of SQLSTATEs likewise, in the section "sqlstates".
    ASSERT_TRUE(en.LoadTexts(u"sqlstates", u"messages"));
    ASSERT_TRUE(ru.LoadTexts(u"sqlstates", u"messages"));
    const std::vector<std::u16string_view> states = SqlStateBuiltIns();
    ASSERT_EQ(en.CurrentTexts().size(), states.size());
    ASSERT_EQ(ru.CurrentTexts().size(), states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(en.GetText(static_cast<int>(i)), std::u16string(states[i])) << i;
        EXPECT_FALSE(ru.GetText(static_cast<int>(i)).empty()) << i;
    }
    // The meanings of server codes likewise, in the section "server_codes",
    // each named by its code.
    ASSERT_TRUE(en.LoadTexts(u"server_codes", u"messages"));
    ASSERT_TRUE(ru.LoadTexts(u"server_codes", u"messages"));
    const auto codes = ServerCodeBuiltIns();
    ASSERT_EQ(en.CurrentTexts().size(), codes.size());
    ASSERT_EQ(ru.CurrentTexts().size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(en.GetText(static_cast<int>(i)), std::u16string(codes[i].second)) << codes[i].first;
        EXPECT_FALSE(ru.GetText(static_cast<int>(i)).empty()) << codes[i].first;
    }
    // Each file names them by their codes, in the same order.
    for (const char* file : {"english.xml", "russian.xml"}) {
        std::ifstream in(tv::platform::ProgramDataFolder() / "Languages" / file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("<messages id=\"server_codes\">");
        ASSERT_NE(at, std::string::npos) << file;
        const std::string section = text.substr(at, text.find("</messages>", at) - at);
        std::vector<int32_t> named;
        for (size_t k = section.find("code_"); k != std::string::npos; k = section.find("code_", k + 1))
            named.push_back(std::atoi(section.c_str() + k + 5));
        ASSERT_EQ(named.size(), codes.size()) << file;
        for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(named[i], codes[i].first) << file << " " << i;
    }
}

}  // namespace
