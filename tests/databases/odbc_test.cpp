// The ODBC layer of linked databases: connection strings of every kind,
// the driver search, and a real MariaDB server reached as the kind MySQL.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "databases/datastructure.h"
#include "databases/dbdata.h"
#include "databases/dbkinds.h"
#include "databases/dbtablehandle.h"
#include "databases/dbvalue.h"
#include "databases/externallayer.h"
#include "databases/externaltable.h"
#include "databases/odbcconnection.h"
#include "databases/odbclayer.h"
#include "digits/digitprimitives.h"
#include "digits/extremnumber.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "numbers/numberissues.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "settings/langwindow.h"
#include "settings/languageitem.h"
#include "server_script.h"

using namespace tv::databases;
using tv::platform::FromWide;
using tv::platform::ToWide;

namespace {

DbConnectionSettings Settings(int32_t kind, int32_t variant) {
    DbConnectionSettings s;
    s.kind = kind;
    s.variantIndex = variant;
    s.host = u"srv";
    s.database = u"db";
    s.login = u"sa";
    s.password = u"pw";
    return s;
}

TEST(ConnectionStrings, EveryKindAndVariant) {
    struct Case {
        int32_t kind, variant;
        const char* expected;
    };
    const Case cases[] = {
        {1, 0, "Driver={D};Server=srv;Database=db;Uid=sa;Pwd=pw"},
        {1, 1, "Driver={D};Server=srv;Database=db;Trusted_Connection = yes"},
        {1, 3, "Driver={D};Server=srv;Database=db;Trusted_Connection=yes;MARS_Connection=yes;"},
        {1, 6, "Provider=SQLNCLI;Server=srv;Database=db;Uid=sa;Pwd=pw;"},
        {1, 9, "Provider=sqloledb;Data Source=srv;Initial Catalog=db;User Id=sa;Password=pw"},
        {1, 10, ""},
        {2, 0, "DRIVER={D};DBQ=db;UID=sa;PWD=pw"},
        {2, 3, "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=db;Jet OLEDB:Database Password=pw;"},
        {3, 2, "Driver={D};Driverid=790;Dbq=\"db\";DefaultDir=C:;"},
        {4, 0, "DRIVER={D};SERVER=srv;DATABASE=db;UID=sa;PWD=pw;OPTION=35"},
        {4, 1, "Dsn=\"db\";Uid=sa;Pwd=pw;"},
        {4, 2, "DRIVER={D};SERVER=srv;DATABASE=db;USER=sa;PASSWORD=pw;"},
        {5, 1, "Dsn=db;Uid=sa;Pwd=pw;"},
        {6, 0, "DRIVER={D};SERVER=srv;DataBase=db;Protocol=TCPIP;Port=50000;UID=sa;PWD=pw"},
        {7, 3, "Driver={D};app=Tervalon;server=srv;port=3306;db=db;uid=sa;pwd=pw;"},
        {8, 1, "Driver={D};Server=srv;DataBase=srv:db;Uid=sa;Pwd=pw;"},
        {9, 0, "DRIVER={D};DBQ=db;Extensions=asc,csv,tab,txt"},
        {10, 2, "Driver={D};DriverID=277;Dbq=db"},
        {11, 4, "Driver=VFPOLEDB;Data Source=db;Collating Sequence=general;Password=pw;"},
        {12, 0, ""},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        DbConnectionSettings s = Settings(c.kind, c.variant);
        if (c.kind == 6) s.port = 50000;
        EXPECT_EQ(FromWide(BuildConnectionString(s, u"D")), c.expected) << c.kind << "/" << c.variant;
    }
    DbConnectionSettings access = Settings(2, 3);
    access.password.clear();
    EXPECT_EQ(FromWide(BuildConnectionString(access, u"D")), "Provider=Microsoft.ACE.OLEDB.12.0;Data Source =db");
    DbConnectionSettings composite = Settings(1, 5);
    composite.host = u"SQLEXPRESS\\\\C:\\data.mdf";
    EXPECT_EQ(FromWide(BuildConnectionString(composite, u"D")),
              "Driver={D};Server=.SQLEXPRESS;AttachDbFilename=C:\\data.mdf;Database=db;Trusted_Connection=Yes");
    // Excel without a driver forms no text at all.
    EXPECT_EQ(BuildConnectionString(Settings(3, 2), u""), u"");
    // A port other than MySQL's default reaches the server templates.
    DbConnectionSettings mysql = Settings(4, 0);
    mysql.port = 3307;
    EXPECT_EQ(FromWide(BuildConnectionString(mysql, u"D")),
              "DRIVER={D};SERVER=srv;DATABASE=db;UID=sa;PWD=pw;OPTION=35;PORT=3307;");
}

TEST(ConnectionStrings, ValuesCannotAddAttributes) {
    DbConnectionSettings s = Settings(4, 0);
    s.password = u"a;UID=root}";
    s.login = u" x";
    EXPECT_EQ(FromWide(BuildConnectionString(s, u"Dr}v")),
              "DRIVER={Dr}}v};SERVER=srv;DATABASE=db;UID={ x};PWD={a;UID=root}}};OPTION=35");
    // A quoted slot gives its quotes up for braces.
    DbConnectionSettings dsn = Settings(4, 1);
    dsn.database = u"my\"dsn;";
    EXPECT_EQ(FromWide(BuildConnectionString(dsn, u"D")), "Dsn={my\"dsn;};Uid=sa;Pwd=pw;");
}

TEST(DriverSearch, KindKeywordsThenTheNamesDebianRegisters) {
    // Several drivers of one kind, in the installer's order.
    const std::vector<std::u16string> installed = {u"ODBC Driver 17 for SQL Server", u"MariaDB Unicode",
                                                   u"SQL Server Native", u"MySQL ODBC 8.0 Unicode Driver",
                                                   u"SQL Server", u"FreeTDS"};
    struct Case {
        int32_t kind;
        std::vector<std::u16string> found;
    };
    const Case cases[] = {
        {1, {u"ODBC Driver 17 for SQL Server", u"SQL Server Native", u"SQL Server", u"FreeTDS"}},
        {4, {u"MySQL ODBC 8.0 Unicode Driver", u"MariaDB Unicode"}},
        {7, {u"FreeTDS"}},  // "SYBASE" is compared with its case
        {5, {}},
        {12, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchingDrivers(installed, KindDriverKeywords(c.kind)), c.found) << c.kind;
    // Three drivers hold "SQL Server": index -1 chooses the third, index 0 the first.
    OdbcDriverList list;
    list.index = -1;
    list.SearchIn(installed, {u"SQL Server"});
    EXPECT_EQ(list.names.size(), 3u);
    EXPECT_EQ(list.index, 2);
    EXPECT_EQ(list.chosenName, u"SQL Server");
    OdbcDriverList first;
    first.SearchIn(installed, {u"SQL Server"});
    EXPECT_EQ(first.chosenName, u"ODBC Driver 17 for SQL Server");
    OdbcDriverList none;
    none.SearchIn(installed, {u"Oracle"});
    EXPECT_TRUE(none.names.empty());
    EXPECT_EQ(none.chosenName, u"");
}

// The drivers as Debian's packages install them (/etc/odbcinst.ini:
// odbc-mariadb's "[MariaDB Unicode]", tdsodbc's "[FreeTDS]"), with no
// installer file of the tests' own.
TEST(DriverSearch, TheStockDebianDrivers) {
    ASSERT_EQ(getenv("ODBCSYSINI"), nullptr);
    OdbcDriverList mysql;
    EXPECT_TRUE(mysql.HasDriverForKind(kKindMySql));
    EXPECT_EQ(mysql.chosenName, u"MariaDB Unicode");
    for (int32_t kind : {1, 7}) {
        OdbcDriverList tds;
        EXPECT_TRUE(tds.HasDriverForKind(kind)) << kind;
        EXPECT_EQ(tds.chosenName, u"FreeTDS") << kind;
    }
    // Kinds without a Debian driver.
    for (int32_t kind : {2, 5, 6, 8, 9, 10, 11}) EXPECT_FALSE(OdbcDriverList().HasDriverForKind(kind)) << kind;
    // The retry order: every variant of every matching driver, then stop.
    DbConnectionSettings s = Settings(1, 0);
    OdbcDriverList retry;
    EXPECT_EQ(SelectDriver(&s, &retry), 1);
    EXPECT_EQ(retry.index, 0);
    EXPECT_EQ(retry.chosenName, u"FreeTDS");
    EXPECT_EQ(s.variantCount, 10);
    int attempts = 1;
    while (NextVariant(&s, &retry)) ++attempts;
    EXPECT_EQ(attempts, 10);
    DbConnectionSettings bad = Settings(12, 0);
    EXPECT_EQ(SelectDriver(&bad, &retry), 0);
    // Kinds without an installed driver report it and connect nothing.
    std::string error;
    EXPECT_EQ(OdbcLayer().Connect(Settings(5, 0), 1, &error), nullptr);
    EXPECT_NE(error.find("no ODBC driver for \"Oracle Database\" is installed"), std::string::npos) << error;
}

TEST(TableDefinitions, CreateStatementsQuoteNamesAndLiterals) {
    DbColumnSpec id;
    id.type = 3;
    id.name = "id";
    id.primaryKey = true;
    id.autoIncrement = true;
    DbColumnSpec note;
    note.type = 7;
    note.name = "it's";
    note.defaultValue = u"x'); DROP TABLE t; --\\";
    EXPECT_EQ(FromWide(BuildCreateTable(4, u"`", u"t`1", {id, note})),
              "CREATE TABLE IF NOT EXISTS `t``1` (`id` INT PRIMARY KEY AUTO_INCREMENT, `it's` TEXT DEFAULT "
              "'x''); DROP TABLE t; --\\\\')");
    EXPECT_EQ(FromWide(BuildCreateTable(5, u"\"", u"t", {id})), "CREATE TABLE \"t\" (\"id\" INTEGER, PRIMARY KEY (\"id\"))");
    // A text key is a VARCHAR where a long text cannot be a key; a precise
    // time keeps its microseconds on MySQL.
    DbColumnSpec code;
    code.type = 7;
    code.name = "code";
    code.primaryKey = true;
    DbColumnSpec at;
    at.type = 11;
    at.name = "at";
    at.secondDigits = 6;
    EXPECT_EQ(FromWide(BuildCreateTable(4, u"`", u"t", {code, at})),
              "CREATE TABLE IF NOT EXISTS `t` (`code` VARCHAR(255) PRIMARY KEY, `at` DATETIME(6))");
    EXPECT_EQ(FromWide(BuildCreateTable(1, u"[", u"t", {code})), "CREATE TABLE [t] ([code] VARCHAR(255) PRIMARY KEY)");
    EXPECT_EQ(FromWide(BuildCreateTable(5, u"\"", u"t", {code})),
              "CREATE TABLE \"t\" (\"code\" varchar2(300), PRIMARY KEY (\"code\"))");
    // Without a quote character only plain names pass.
    EXPECT_EQ(BuildCreateTable(4, u"", u"a b", {id}), u"");
    EXPECT_EQ(BuildCreateTable(3, u"`", u"t", {id}), u"");
}

TEST(LostSessions, DiagnosticsThatMeanTheSessionIsGone) {
    struct Case {
        int32_t number;
        const char16_t* state;
        bool lost;
    };
    const Case cases[] = {
        {5014, u"HY000", true},  // "Write error: Broken pipe (32)": the server stopped between statements
        {5013, u"HY000", true},  {2006, u"HY000", true}, {2013, u"HY000", true}, {2055, u"HY000", true},
        {2002, u"HY000", true},  {2003, u"HY000", true}, {0, u"08S01", true},    {0, u"08003", true},
        {0, u"HYT01", true},     {1064, u"42000", false}, {1050, u"42S01", false}, {1045, u"28000", false},
    };
    for (const Case& c : cases) {
        OdbcError e;
        e.number = c.number;
        e.state = c.state;
        EXPECT_EQ(IsConnectionLoss(e), c.lost) << c.number << " " << FromWide(c.state);
    }
}

// What a statement of a script says of its transaction, from its first
// words: the cases a script writes, in any case, after comments and blanks.
// (They stand in only for a server that cannot tell whether a transaction is
// open, and say which statement ended one; MariaDB's answer decides whether
// one is open, as the server tests show. A statement whose words do not
// show what it runs, such as a procedure, is a routine.)
TEST(Transactions, StatementsAreToldByTheirFirstWords) {
    const struct {
        const char16_t* statement;
        TxnWord word;
    } cases[] = {
        {u"START TRANSACTION", TxnWord::Begin},
        {u"  start transaction read only", TxnWord::Begin},
        {u"BEGIN", TxnWord::Begin},
        {u"begin work;", TxnWord::Begin},
        {u"BEGIN NOT ATOMIC SELECT 1; END", TxnWord::Routine},
        {u"COMMIT", TxnWord::Commit},
        {u"/* done */ commit work", TxnWord::Commit},
        {u"ROLLBACK", TxnWord::Rollback},
        {u"ROLLBACK WORK", TxnWord::Rollback},
        {u"COMMIT AND CHAIN", TxnWord::CommitChain},
        {u"commit work and no chain release", TxnWord::Commit},
        {u"ROLLBACK WORK AND CHAIN", TxnWord::RollbackChain},
        {u"ROLLBACK TO SAVEPOINT a", TxnWord::RollbackTo},
        {u"rollback work to a", TxnWord::RollbackTo},
        {u"XA START 'x9'", TxnWord::XaBegin},
        {u"xa begin 'x9', 'b', 7", TxnWord::XaBegin},
        {u"XA END 'x9'", TxnWord::XaEnd},
        {u"/* two phases */ XA PREPARE 'x9'", TxnWord::XaPrepare},
        {u"XA COMMIT 'x9' ONE PHASE", TxnWord::XaCommit},
        {u"XA ROLLBACK X'7839'", TxnWord::XaRollback},
        {u"XA RECOVER", TxnWord::Read},
        {u"CALL undo_all()", TxnWord::Routine},
        {u"EXECUTE stmt", TxnWord::Routine},
        {u"IF 1 THEN ROLLBACK; END IF", TxnWord::Routine},
        {u"SAVEPOINT s1", TxnWord::Other},
        {u"release savepoint s1", TxnWord::Other},
        {u"REPLACE INTO t VALUES (1)", TxnWord::Other},
        {u"delete from t", TxnWord::Other},
        {u"SET autocommit = 0", TxnWord::AutocommitOff},
        {u"set session AUTOCOMMIT=OFF", TxnWord::AutocommitOff},
        {u"SET @@autocommit := false", TxnWord::AutocommitOff},
        {u"SET @@session.autocommit = 1", TxnWord::AutocommitOn},
        {u"SET autocommit = ON", TxnWord::AutocommitOn},
        {u"SET NAMES utf8mb4", TxnWord::Read},
        {u"-- a table\nCREATE TABLE t (n INT)", TxnWord::ImplicitCommit},
        {u"# gone\n drop table t", TxnWord::ImplicitCommit},
        {u"TRUNCATE TABLE t", TxnWord::ImplicitCommit},
        {u"CREATE TEMPORARY TABLE tmp8 (a INT)", TxnWord::Other},
        {u"drop temporary table if exists tmp8", TxnWord::Other},
        {u"CREATE OR REPLACE TEMPORARY TABLE t (a INT)", TxnWord::Other},
        {u"CREATE OR REPLACE TABLE t (a INT)", TxnWord::ImplicitCommit},
        {u"(SELECT 1)", TxnWord::Read},
        {u"show tables", TxnWord::Read},
        {u"INSERT INTO t VALUES (1)", TxnWord::Other},
        {u"update t set n = 2", TxnWord::Other},
        {u"", TxnWord::Read},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(ClassifyStatement(c.statement)), static_cast<int>(c.word)) << FromWide(c.statement);
}

// --- against the server -------------------------------------------------

DbConnectionSettings ServerSettings() {
    DbConnectionSettings s;
    s.kind = kKindMySql;
    s.host = u"127.0.0.1";
    s.port = tvtest::MariaDbServer::Get().Port();
    s.database = ToWide(tvtest::MariaDbServer::kDatabase);
    s.login = ToWide(tvtest::MariaDbServer::kUser);
    s.password = ToWide(tvtest::MariaDbServer::kPassword);
    return s;
}

std::unique_ptr<OdbcConnection> Connect() {
    std::string error;
    auto c = OdbcLayer().Connect(ServerSettings(), 1, &error);
    EXPECT_TRUE(c) << error;
    return std::unique_ptr<OdbcConnection>(static_cast<OdbcConnection*>(c.release()));
}

// The shipped language files, the application's for the length of a scope.
class ShippedLanguage {
public:
    explicit ShippedLanguage(bool russian) {
        static CLanguageItem english, russianFile;
        static const bool loaded =
            english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml") &&
            russianFile.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml");
        EXPECT_TRUE(loaded);
        SetAppLanguages(russian ? &russianFile : &english, &english);
    }
    ~ShippedLanguage() { SetAppLanguages(nullptr, nullptr); }
};

std::u16string Text(const DbValue& v) {
    const auto* t = std::get_if<std::u16string>(&v);
    return t ? *t : u"<no text>";
}

TEST(MariaDb, ConnectsWithAQuotedPasswordAndReportsDriverErrors) {
    TV_REQUIRE_MARIADB();
    for (int variant : {0, 2}) {
        DbConnectionSettings s = ServerSettings();
        s.variantIndex = variant;
        std::string error;
        auto c = OdbcLayer().Connect(s, 1, &error);
        EXPECT_TRUE(c) << variant << ": " << error;
    }
    DbConnectionSettings wrong = ServerSettings();
    wrong.password = u"p;w}d";
    std::string error;
    EXPECT_EQ(OdbcLayer().Connect(wrong, 1, &error), nullptr);
    EXPECT_NE(error.find("(server code 1045, SQLSTATE 28000)"), std::string::npos) << error;  // access denied
    EXPECT_EQ(error.find("p;w}d"), std::string::npos);             // the password is never shown
    auto c = Connect();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->Execute(u"SELEC nothing"));
    ASSERT_FALSE(c->LastErrors().empty());
    EXPECT_EQ(c->LastErrors()[0].number, 1064);
    EXPECT_NE(c->LastErrors()[0].source.find(u"ma-"), std::u16string::npos);
}

// Where the server's own code says what failed and its SQLSTATE names
// something else (an unknown database comes as 42000, "syntax error or
// access violation"; a character a column's character set lacks as 22007,
// "invalid datetime format"), the code's meaning is said, in the
// interface's language, with the server's words and codes after it.
TEST(MariaDb, TheServersCodeSaysWhatFailed) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Execute(u"DROP TABLE IF EXISTS narrow"));
    ASSERT_TRUE(c->Execute(u"CREATE TABLE narrow (v VARCHAR(8)) CHARACTER SET utf8mb3"));
    const std::u16string grin = u"\U0001F600";  // four bytes in UTF-8
    std::vector<OdbcError> refusals;
    // Connecting to a database the server does not have.
    DbConnectionSettings unknown = ServerSettings();
    unknown.database = u"nosuch";
    std::string connectError;
    EXPECT_EQ(OdbcLayer().Connect(unknown, 1, &connectError), nullptr);
    // The same through a statement, and a four-byte character as a
    // statement's literal and as a value a table saves.
    EXPECT_FALSE(c->Execute(u"USE nosuch"));
    ASSERT_FALSE(c->LastErrors().empty());
    refusals.push_back(c->LastErrors()[0]);
    EXPECT_FALSE(c->Execute(u"INSERT INTO narrow VALUES ('" + grin + u"')"));
    ASSERT_FALSE(c->LastErrors().empty());
    refusals.push_back(c->LastErrors()[0]);
    auto t = c->OpenTable(u"narrow");
    ASSERT_TRUE(t && t->AddRow() && t->WriteValue(0, DbValue{u"a" + grin}));
    std::string saveError;
    EXPECT_FALSE(t->Save(&saveError));
    const std::string unknownEn = "unknown database: Unknown database 'nosuch' (server code 1049, SQLSTATE 42000)";
    EXPECT_NE(connectError.find(unknownEn), std::string::npos) << connectError;
    EXPECT_NE(saveError.find("incorrect value for the column: Incorrect string value: '\\xF0\\x9F\\x98\\x80' for "
                             "column `" + std::string(tvtest::MariaDbServer::kDatabase) + "`.`narrow`.`v` at row 1 "
                             "(server code 1366, SQLSTATE 22007)"),
              std::string::npos)
        << saveError;
    const struct {
        int32_t code;
        const char* english;
        const char* russian;
    } expected[] = {
        {1049, "unknown database: Unknown database 'nosuch'", "неизвестная база данных: Unknown database 'nosuch'"},
        {1366, "incorrect value for the column: Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column ",
         "неверное значение для столбца: Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column "},
    };
    for (bool russian : {false, true}) {
        ShippedLanguage language(russian);
        for (size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(refusals[i].number, expected[i].code) << i;
            const std::string text = FormatOdbcErrors({refusals[i]});
            EXPECT_EQ(text.rfind(russian ? expected[i].russian : expected[i].english, 0), 0u) << text;
            EXPECT_EQ(text.find(russian ? "синтаксическая" : "syntax error"), std::string::npos) << text;
            EXPECT_EQ(text.find(russian ? "формат" : "datetime"), std::string::npos) << text;
        }
    }
    // The table keeps the refused row: nothing went in.
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT COUNT(*) FROM narrow", &out));
    EXPECT_EQ(out, "0\n");
}

TEST(MariaDb, EveryFieldKindWrittenAndReadBack) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    std::vector<DbColumnSpec> cols;
    const char* names[] = {"b", "by", "sh", "i", "i64", "u64", "d", "t", "lt", "dt", "tm", "dtm"};
    for (int code = 0; code < 12; ++code) {
        DbColumnSpec s;
        s.type = code;
        s.name = names[code];
        cols.push_back(s);
    }
    c->DropTable(u"kinds");
    auto t = c->CreateTable(u"kinds", cols);
    ASSERT_TRUE(t) << FormatOdbcErrors(c->LastErrors());
    EXPECT_EQ(t->GetColumnCount(), 12);
    ASSERT_TRUE(t->AddRow());
    EXPECT_TRUE(t->WriteValue(0, DbValue{true}));
    EXPECT_TRUE(t->WriteValue(1, DbValue{100}));
    EXPECT_TRUE(t->WriteValue(2, DbValue{-30000}));
    EXPECT_TRUE(t->WriteValue(3, DbValue{2000000000}));
    EXPECT_TRUE(t->WriteValue(4, DbValue{int64_t{-9007199254740993LL}}));  // not a double
    EXPECT_TRUE(t->WriteValue(5, DbValue{std::u16string(u"18446744073709551615")}));
    EXPECT_TRUE(t->WriteValue(6, DbValue{0.1}));
    EXPECT_TRUE(t->WriteValue(7, DbValue{std::u16string(u"Привет, 'мир'")}));
    EXPECT_TRUE(t->WriteValue(8, DbValue{std::u16string(5000, u'ж')}));
    EXPECT_TRUE(t->WriteValue(9, DbValue{std::u16string(u"12/31/2024")}));
    EXPECT_TRUE(t->WriteValue(10, DbValue{DbDateTime{10 * 3600 + 20 * 60 + 30}}));
    EXPECT_TRUE(t->WriteValue(11, DbValue{std::u16string(u"31.12.2024 23:59:58")}));
    // No value is NULL where the column takes it.
    EXPECT_TRUE(t->WriteValue(0, DbValue{}));
    EXPECT_FALSE(HasValue(t->ReadValue(0)));
    EXPECT_TRUE(t->WriteValue(0, DbValue{true}));
    std::string error;
    ASSERT_TRUE(t->Save(&error)) << error;

    // Read back by the mariadb client.
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "SELECT b, `by`, sh, i, i64, u64, d, t, CHAR_LENGTH(lt), dt, tm, dtm FROM kinds", &out)) << out;
    EXPECT_EQ(out,
              "1\t100\t-30000\t2000000000\t-9007199254740993\t18446744073709551615\t0.1\tПривет, 'мир'\t5000\t"
              "2024-12-31\t10:20:30\t2024-12-31 23:59:58\n");

    // And through a fresh open.
    auto back = c->OpenTable(u"kinds");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->MoveFirst());
    EXPECT_TRUE(back->ReadValue(0) == DbValue{1});  // MariaDB's BOOLEAN is TINYINT(1)
    EXPECT_TRUE(back->ReadValue(4) == DbValue{int64_t{-9007199254740993LL}});
    // Beyond the signed range: the whole number, which scripts read as an extreme number.
    EXPECT_TRUE(back->ReadValue(5) == DbValue{uint64_t{18446744073709551615ull}});
    EXPECT_EQ(back->GetColumnType(5), TypeExtNumber);
    EXPECT_TRUE(back->ReadValue(6) == DbValue{0.1});
    EXPECT_EQ(Text(back->ReadValue(7)), u"Привет, 'мир'");
    EXPECT_EQ(Text(back->ReadValue(8)).size(), 5000u);
    EXPECT_TRUE(back->ReadValue(9) == DbValue{DbDateTime{1735603200}});  // date -u -d 2024-12-31 +%s
    EXPECT_TRUE(back->ReadValue(11) == DbValue{DbDateTime{1735689598}});
    // A NULL field has no value (not false, not 0).
    ASSERT_TRUE(back->AddRow());
    ASSERT_TRUE(back->WriteValue(0, DbValue{}));
    ASSERT_TRUE(back->Save(nullptr));
    auto again = c->OpenTable(u"kinds");
    ASSERT_TRUE(again->Seek(1));
    EXPECT_FALSE(HasValue(again->ReadValue(0)));
    EXPECT_FALSE(HasValue(again->ReadValue(7)));
}

TEST(MariaDb, RowsAddedDeletedAndListedWithStatistics) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    const std::u16string name = u"it's `odd\"";  // every quote character in one name
    c->DropTable(name);
    DbColumnSpec n;
    n.type = 3;
    n.name = "n";
    DbColumnSpec s;
    s.type = 7;
    s.name = "na'me";
    auto t = c->CreateTable(name, {n, s});
    ASSERT_TRUE(t) << FormatOdbcErrors(c->LastErrors());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(t->AddRow());
        ASSERT_TRUE(t->WriteValue(0, DbValue{i}));
    }
    ASSERT_TRUE(t->Save(nullptr));
    // Writes to saved rows are UPDATEs of that row only, and a deletion
    // deletes row n; both reach the server with the next save.
    ASSERT_TRUE(t->Seek(2));
    ASSERT_TRUE(t->WriteValue(1, DbValue{std::u16string(u"two")}));
    ASSERT_TRUE(t->DeleteRow(3));
    EXPECT_EQ(t->GetRowCount(), 4);
    std::string out;
    const std::string select = "SELECT n, `na'me` FROM `it's ``odd\"` ORDER BY n";
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(select, &out)) << out;
    EXPECT_EQ(out, "0\tNULL\n1\tNULL\n2\tNULL\n3\tNULL\n4\tNULL\n");
    ASSERT_TRUE(t->Save(nullptr));
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(select, &out)) << out;
    EXPECT_EQ(out, "0\tNULL\n1\tNULL\n2\ttwo\n4\tNULL\n");

    std::vector<std::u16string> tables;
    std::vector<int64_t> sizes;
    ASSERT_TRUE(c->RefreshTables(&tables, &sizes));
    auto it = std::find(tables.begin(), tables.end(), name);
    ASSERT_NE(it, tables.end());
    const size_t at = static_cast<size_t>(it - tables.begin());
    EXPECT_EQ(c->RowCounts()[at], 4);
    EXPECT_EQ(c->ColumnCounts()[at], 2);
    std::vector<std::u16string> databases;
    ASSERT_TRUE(c->ListServerDatabases(&databases));
    EXPECT_NE(std::find(databases.begin(), databases.end(), u"tvtest"), databases.end());

    ASSERT_TRUE(t->ClearTable());
    EXPECT_EQ(t->GetRowCount(), 0);
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT COUNT(*) FROM `it's ``odd\"`", &out));
    EXPECT_EQ(out, "4\n");
    ASSERT_TRUE(t->Save(nullptr));
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT COUNT(*) FROM `it's ``odd\"`", &out));
    EXPECT_EQ(out, "0\n");
    EXPECT_TRUE(c->DropTable(name));
    EXPECT_FALSE(c->DropTable(name));  // a failing statement is reported
    EXPECT_FALSE(c->LastErrors().empty());
}

TEST(MariaDb, CopyTableIntoTheServer) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    c->DropTable(u"copied");
    DbColumnSpec a, b;
    a.type = 6;
    a.name = "x";
    b.type = 7;
    b.name = "label";
    // NULL stays NULL.
    const std::vector<std::vector<DbValue>> rows = {{DbValue{1.5}, DbValue{std::u16string(u"a;b'c")}},
                                                    {DbValue{3.0}, DbValue{}}};
    ASSERT_TRUE(c->CopyTable(u"copied", {a, b}, rows)) << FormatOdbcErrors(c->LastErrors());
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT x, label FROM copied ORDER BY x", &out));
    EXPECT_EQ(out, "1.5\ta;b'c\n3\tNULL\n");
}

TEST(MariaDb, AnInternalTableCopiedIntoTheServer) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    c->DropTable(u"from_internal");
    auto table = std::make_shared<DataStructure>();
    table->SetName("from_internal");
    table->SetColumnCount(4);
    const char* names[] = {"n", "label", "mixed", "flag"};
    for (uint32_t i = 0; i < 4; ++i) table->SetColumnName(i, names[i]);
    for (uint32_t r = 0; r < 3; ++r) {
        ASSERT_TRUE(table->AddRow());
        DBData cell;
        cell.SetInt64(9007199254740993LL + r);
        table->SetCellAt(r, 0, cell);
        if (r != 1) {  // row 1 has no label: NULL
            cell.SetString(r == 0 ? u"O'Brien; --" : u"ж");
            table->SetCellAt(r, 1, cell);
        }
        if (r == 0)
            cell.SetInt(5);
        else
            cell.SetString(u"five");
        table->SetCellAt(r, 2, cell);
        cell.SetBool(r == 2);
        table->SetCellAt(r, 3, cell);
    }
    DbTableHandle handle(0, std::make_unique<InternalTableSource>(table));
    ASSERT_TRUE(c->CopyTable(handle)) << FormatOdbcErrors(c->LastErrors());
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT n, label, mixed, flag FROM from_internal ORDER BY n", &out));
    EXPECT_EQ(out, "9007199254740993\tO'Brien; --\t5\t0\n9007199254740994\tNULL\tfive\t0\n"
                   "9007199254740995\tж\tfive\t1\n");
    // One kind per column gets its type; mixed values are kept as texts.
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'tvtest' AND "
        "TABLE_NAME = 'from_internal' ORDER BY ORDINAL_POSITION", &out));
    EXPECT_EQ(out, "n\tbigint\nlabel\ttext\nmixed\ttext\nflag\ttinyint\n");
}

TEST(MariaDb, RowTextsColumnTypesAndStatistics) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Execute(u"DROP TABLE IF EXISTS texts"));
    ASSERT_TRUE(c->Execute(u"CREATE TABLE texts (b BIT(1), ti TINYINT, u INT UNSIGNED, big BIGINT UNSIGNED, "
                           u"d DOUBLE, dt DATETIME, tm TIME, s VARCHAR(20), lt TEXT)"));
    ASSERT_TRUE(c->Execute(u"INSERT INTO texts VALUES (1, -5, 4000000000, 18446744073709551615, 2.5, "
                           u"'2024-12-31 23:59:58', '10:20:30', 'x', NULL)"));
    auto source = c->OpenTable(u"texts");
    ASSERT_TRUE(source);
    auto* item = dynamic_cast<DBTableItem*>(source.get());
    ASSERT_NE(item, nullptr);  // the tables of every external kind share one base
    ASSERT_TRUE(item->MoveFirst());
    std::vector<std::u16string> texts;
    ASSERT_TRUE(item->ReadRowTexts(&texts));
    std::vector<std::string> shown;
    for (const auto& t : texts) shown.push_back(FromWide(t));
    EXPECT_EQ(shown, (std::vector<std::string>{"TRUE", "-5", "4000000000", "18446744073709551615", "2.5",
                                               "31.12.2024 23:59:58", "10:20:30", "x", ""}));
    // The external column types (bool 0, byte 1, int 3, unsigned 64-bit 5,
    // double 6, date-time 11, time 10, text 7, long text 8).
    const int32_t expected[] = {0, 1, 3, 5, 6, 11, 10, 7, 8};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(item->ColumnType(i), expected[i]) << i;
    // An unsigned 32-bit value reads as a 64-bit integer; the BIT as a boolean.
    EXPECT_TRUE(item->ReadValue(2) == DbValue{int64_t{4000000000LL}});
    EXPECT_TRUE(item->ReadValue(0) == DbValue{true});
    EXPECT_FALSE(HasValue(item->ReadValue(8)));
    // Writing a boolean into the BIT column; reading it back from the server.
    EXPECT_TRUE(item->WriteValue(0, DbValue{false}));
    EXPECT_TRUE(item->Save(nullptr));
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT b + 0 FROM texts", &out));
    EXPECT_EQ(out, "0\n");
    // Statistics: rows and columns of the table, its bytes as the server counts them.
    int64_t rows = 0, columns = 0;
    const int64_t bytes = item->GetSize(&rows, &columns);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 9);
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "SELECT DATA_LENGTH + INDEX_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'tvtest' AND "
        "TABLE_NAME = 'texts'", &out));
    EXPECT_EQ(std::to_string(bytes) + "\n", out);
}

// A long value is read whole in few pieces (the first one small, then the
// rest at once where the driver tells its length), and a stop of the run
// between two pieces ends the read: the table is not opened.
TEST(MariaDb, LongValuesInGrowingPiecesAndAStopBetweenThem) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    constexpr int kChars = 3000000;  // 6 MB of UTF-16
    constexpr int kBytes = 1000000;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "DROP TABLE IF EXISTS longs; CREATE TABLE longs (t LONGTEXT, b LONGBLOB) CHARACTER SET utf8mb4; "
        "INSERT INTO longs VALUES (REPEAT('ж', " + std::to_string(kChars) + "), REPEAT(x'AB', " +
        std::to_string(kBytes) + "));"));
    std::vector<size_t> pieces;
    SetLongValuePieceHook([&](size_t bytes) { pieces.push_back(bytes); });
    const tvtest::AtScopeEnd unhook([] { SetLongValuePieceHook(nullptr); });
    auto t = c->OpenTable(u"longs");
    ASSERT_TRUE(t && t->MoveFirst());
    EXPECT_EQ(Text(t->ReadValue(0)), std::u16string(kChars, u'ж'));
    std::u16string hex;
    for (int i = 0; i < kBytes; ++i) hex += u"AB";
    EXPECT_EQ(Text(t->ReadValue(1)), hex);
    // One first piece of 64 KiB per value, then the rest in one.
    EXPECT_EQ(pieces, (std::vector<size_t>{65536, 65536}));

    std::atomic<bool> stop{false};
    const std::atomic<bool>* saved = SetThreadNumberStopFlag(&stop);
    pieces.clear();
    SetLongValuePieceHook([&](size_t bytes) {
        pieces.push_back(bytes);
        stop = true;
    });
    EXPECT_EQ(c->OpenTable(u"longs"), nullptr);
    EXPECT_EQ(pieces.size(), 1u);  // nothing was read after the stop
    EXPECT_TRUE(c->LastErrors().empty());  // a stop is no failure of the driver
    stop = false;
    SetLongValuePieceHook(nullptr);
    EXPECT_TRUE(c->OpenTable(u"longs"));
    SetThreadNumberStopFlag(saved);
}

// A text holding a zero byte is read whole, in the arrays of a block of
// rows (VARCHAR) and in the pieces of a long value (TEXT), and a save
// copies it whole.
TEST(MariaDb, TextsHoldingAZeroByteAreReadAndSavedWhole) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "DROP TABLE IF EXISTS zeros; CREATE TABLE zeros (id INT, v VARCHAR(10), t TEXT) CHARACTER SET utf8mb4; "
        "INSERT INTO zeros VALUES (1, CONCAT('a', CHAR(0), 'b'), CONCAT('ж', CHAR(0), 'b', CHAR(0)));"));
    const std::u16string short_(u"a\0b", 3), long_(u"ж\0b\0", 4);
    auto t = c->OpenTable(u"zeros");
    ASSERT_TRUE(t && t->MoveFirst());
    EXPECT_EQ(Text(t->ReadValue(1)), short_);
    EXPECT_EQ(Text(t->ReadValue(2)), long_);
    ASSERT_TRUE(t->AddRow());
    EXPECT_TRUE(t->WriteValue(0, DbValue{2}));
    EXPECT_TRUE(t->WriteValue(1, DbValue{short_}));
    EXPECT_TRUE(t->WriteValue(2, DbValue{long_}));
    std::string error;
    ASSERT_TRUE(t->Save(&error)) << error;
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT id, HEX(v), HEX(t) FROM zeros ORDER BY id", &out));
    EXPECT_EQ(out, "1\t610062\tD0B6006200\n2\t610062\tD0B6006200\n");
    // Read back as a fresh open gives them.
    auto back = c->OpenTable(u"zeros");
    ASSERT_TRUE(back && back->Seek(1));
    EXPECT_EQ(Text(back->ReadValue(1)), short_);
    EXPECT_EQ(Text(back->ReadValue(2)), long_);
    // A VARCHAR full of four-byte characters fills its array whole.
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "DROP TABLE IF EXISTS wide; CREATE TABLE wide (v VARCHAR(2)) CHARACTER SET utf8mb4; "
        "INSERT INTO wide VALUES (x'F09F9880F09F9881'), ('');"));
    auto wide = c->OpenTable(u"wide");
    ASSERT_TRUE(wide && wide->MoveFirst());
    EXPECT_EQ(Text(wide->ReadValue(0)), u"\U0001F600\U0001F601");
    ASSERT_TRUE(wide->Seek(1));
    EXPECT_EQ(Text(wide->ReadValue(0)), u"");
}

// The cache holds each row's values packed: a field written alone (to a
// longer or shorter value, another kind of value, NULL and back) leaves every
// other field of its row and of the rows beside it as it was, and the server
// holds what the client's own UPDATE of the same value holds in a twin table.
// With a key and without one (a row then found by all its comparable
// values, read back from the packed record of what the server holds).
TEST(MariaDb, EachFieldWrittenAloneLeavesTheRestOfItsRow) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    struct Change {
        uint32_t column;
        DbValue value;
        const char* sql;  // the client's UPDATE of the twin table
    };
    const Change changes[] = {
        {1, DbValue{std::u16string(u"a much longer name than before, \u0436")},
         "name = 'a much longer name than before, \u0436'"},
        {2, DbValue{std::u16string(20001, u'\u044e')}, "note = REPEAT('\u044e', 20001)"},
        {1, DbValue{std::u16string()}, "name = ''"},
        {3, DbValue{std::u16string(u"-123456789.125")}, "amount = -123456789.125"},
        {2, DbValue{}, "note = NULL"},
        {4, DbValue{uint64_t{18446744073709551615ull}}, "big = 18446744073709551615"},
        {5, DbValue{DbDateTime{1735689598, 999999}}, "at = '2024-12-31 23:59:58.999999'"},
        {6, DbValue{DbDateTime{10 * 3600 + 20 * 60 + 30}}, "span = '10:20:30'"},
        {7, DbValue{0.1}, "ratio = 0.1"},
        {2, DbValue{std::u16string(u"short again")}, "note = 'short again'"},
        {5, DbValue{}, "at = NULL"},
    };
    const std::string rows =
        "(1, 'row1', REPEAT('\u0436', 20000), 12.5, 18446744073709551615, '2024-12-31 23:59:58.123456', "
        "'-838:59:59', 0.1, x'00ff'), (2, '\u0442\u0435\u0441\u0442', NULL, NULL, 0, NULL, NULL, NULL, NULL), "
        "(3, 'row3', 'x', 1.25, 1, '1970-01-01 00:00:00', '00:00:01.5', -2.5, x'')";
    const std::string select = "SELECT id, name, CHAR_LENGTH(note), MD5(note), amount, big, at, span, ratio, HEX(raw) FROM ";
    for (const char* key : {" PRIMARY KEY", ""}) {
        SCOPED_TRACE(key);
        const std::string columns = "(id INT" + std::string(key) +
                                    ", name VARCHAR(40), note TEXT, amount DECIMAL(12,3), big BIGINT UNSIGNED, "
                                    "at DATETIME(6), span TIME(6), ratio DOUBLE, raw VARBINARY(8)) CHARACTER SET utf8mb4";
        ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
            "DROP TABLE IF EXISTS packed, packed_twin; CREATE TABLE packed " + columns + "; CREATE TABLE packed_twin " +
            columns + "; INSERT INTO packed VALUES " + rows + "; INSERT INTO packed_twin VALUES " + rows + ";"));
        auto t = c->OpenTable(u"packed");
        ASSERT_TRUE(t);
        for (const Change& change : changes) {
            SCOPED_TRACE(change.sql);
            ASSERT_TRUE(t->Seek(1));
            ASSERT_TRUE(t->WriteValue(change.column, change.value));
            std::string error;
            ASSERT_TRUE(t->Save(&error)) << error;
            ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
                std::string("UPDATE packed_twin SET ") + change.sql + " WHERE id = 2"));
            std::string ours, twin;
            ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(select + "packed ORDER BY id", &ours));
            ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(select + "packed_twin ORDER BY id", &twin));
            EXPECT_EQ(ours, twin);
            // The cache shows what the server holds, the rows beside too.
            auto fresh = c->OpenTable(u"packed");
            ASSERT_TRUE(fresh);
            for (int64_t row = 0; row < 3; ++row) {
                ASSERT_TRUE(t->Seek(row));
                ASSERT_TRUE(fresh->Seek(row));
                for (uint32_t col = 0; col < 9; ++col)
                    EXPECT_TRUE(t->ReadValue(col) == fresh->ReadValue(col)) << "row " << row << ", column " << col;
            }
        }
    }
}

// The bytes of this process in memory (its resident pages).
int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Reading a table costs no mapping of memory per row: a short text or a
// DECIMAL's digits take the bytes of their value, not a buffer of the
// long-value reader's first piece each (64 KiB, which the memory manager
// maps on its own: a mapping made and unmapped per field).
TEST(MariaDb, ShortTextsOfManyRowsTakeTheirOwnSizeOnly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the resident size under AddressSanitizer counts its redzones and its quarantine of freed blocks";
#endif
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    constexpr int kRows = 3000;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "DROP TABLE IF EXISTS many; CREATE TABLE many (id INT, name VARCHAR(40), value DECIMAL(20,4)); "
        "INSERT INTO many SELECT seq, CONCAT('row', seq), seq / 4 FROM seq_1_to_" + std::to_string(kRows) + ";"));
    const int64_t before = ResidentBytes();
    auto t = c->OpenTable(u"many");
    ASSERT_TRUE(t);
    const int64_t grown = ResidentBytes() - before;
    EXPECT_EQ(t->GetRowCount(), kRows);
    ASSERT_TRUE(t->Seek(kRows - 1));
    EXPECT_EQ(Text(t->ReadValue(1)), u"row" + ToWide(std::to_string(kRows)));
    // Two short values a row: well under a few MiB in all; a piece-sized
    // buffer each would hold 6000 x 64 KiB = 375 MiB.
    EXPECT_LT(grown, int64_t{32} << 20) << grown;
}

// Runs last: the server stops under an open connection and comes back.
TEST(MariaDbZ, LostConnectionFailsAndTheNextConnectWorks) {
    TV_REQUIRE_MARIADB();
    auto c = Connect();
    ASSERT_TRUE(c);
    c->DropTable(u"lost");
    DbColumnSpec n;
    n.type = 3;
    n.name = "n";
    auto t = c->CreateTable(u"lost", {n});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->AddRow());
    ASSERT_TRUE(t->WriteValue(0, DbValue{}));
    ASSERT_TRUE(t->Save(nullptr));
    tvtest::MariaDbServer::Get().Stop();
    const DbValue v{7};
    EXPECT_TRUE(t->WriteValue(0, v));  // held by the table
    EXPECT_FALSE(t->Save(nullptr));
    EXPECT_FALSE(c->Execute(u"SELECT 1"));
    EXPECT_FALSE(c->LastErrors().empty());
    std::string error;
    EXPECT_EQ(OdbcLayer().Connect(ServerSettings(), 1, &error), nullptr);
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Restart()) << tvtest::MariaDbServer::Get().Error();
    EXPECT_TRUE(Connect());
    // The old connection comes back by itself; the change it could not
    // send is not on the server, and the table shows what the server holds.
    EXPECT_TRUE(c->Execute(u"SELECT 1")) << FormatOdbcErrors(c->LastErrors());
    EXPECT_FALSE(HasValue(t->ReadValue(0)));
    EXPECT_TRUE(t->WriteValue(0, v));
    EXPECT_TRUE(t->Save(nullptr)) << FormatOdbcErrors(c->LastErrors());
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT n FROM lost", &out));
    EXPECT_EQ(out, "7\n");
}

}  // namespace

namespace {

using tvtest::ReadAll;
using tvtest::RunServerScript;

TEST(MariaDbScript, BuiltinsAgainstTheServer) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_server", "scripted");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_server.expected"));
    std::string rows;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT id, name, price FROM scripted.items ORDER BY id", &rows));
    EXPECT_EQ(rows, "1\tquill\t1.25\n3\tO'Brien; DROP TABLE items\t0.5\n");
}

// DECIMAL columns keep every digit (an extreme number while extreme numbers
// are on), a DATETIME takes a year-month-day text and refuses a day that
// does not exist with a warning, a BLOB reads and takes hexadecimal text.
TEST(MariaDbScript, DecimalDateAndBinaryColumnsThroughTheBuiltins) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_values", "values", "--output-digits 60");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_values.expected"));
    std::string rows;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT wide, narrow, at, HEX(data) FROM `values`.v", &rows));
    EXPECT_EQ(rows, "2.000000000000000000000000000003\t12.34\t2001-02-03 04:05:06\tCAFE01\n");
}

// A row is found again by what the server holds: a DATETIME(6) key, a
// negative or long TIME in a table without a key; an added row takes its
// generated key and its defaults from the server; a change or deletion
// that reaches no row fails, with the table and the row named, and so does
// the next save.
TEST(MariaDbScript, EditsReachTheirRowOrFailWithItNamed) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_edits", "edits");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_edits.expected"));
    std::string rows;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "SELECT at, n FROM edits.stamped ORDER BY at; SELECT at, span, n FROM edits.loose ORDER BY n; "
        "SELECT COUNT(*) FROM edits.counted",
        &rows));
    EXPECT_EQ(rows,
              "2024-01-01 12:00:00.000000\t20\n2024-01-01 12:00:00.123456\t10\n"
              "2024-01-01 12:00:00.123456\t-12:30:00\t11\n2024-01-01 12:00:00.500000\t30:00:00\t12\n0\n");
}

// Texts holding zero bytes keep every byte in a script: read from a VARCHAR
// and a TEXT cell, through the text built-ins, joins and comparisons, and
// written back into another row, an added row and an internal table.
TEST(MariaDbScript, TextsHoldingZeroBytesKeepEveryByte) {
    TV_REQUIRE_MARIADB();
    auto more = [](DataBaseManager& manager, const std::filesystem::path&) {
        std::string error;
        auto inner = manager.AddDatabase(StreamData::KindInternal, nullptr, "inner", &error);
        EXPECT_TRUE(inner && manager.RegisterDatabase(inner, &error)) << error;
    };
    // tvrun writes a zero byte as it is; the expected output shows each as
    // <0>, which the script prints nowhere else.
    std::string out = RunServerScript("db_zero_bytes", "zerobytes", "", more);
    for (size_t zero = out.find('\0'); zero != std::string::npos; zero = out.find('\0', zero))
        out.replace(zero, 1, "<0>");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_zero_bytes.expected"));
    std::string rows;
    ASSERT_TRUE(
        tvtest::MariaDbServer::Get().Client("SELECT id, HEX(v), HEX(t) FROM zerobytes.zeros ORDER BY id", &rows));
    // ' x', 0, 0, 'Yz ' is 20 78 00 00 59 7A 20; row 2 holds 'a', 0, 'b'
    // and the join with "-"; row 3 the two bytes after 'a' and the join
    // without the dash.
    EXPECT_EQ(rows,
              "1\t610062\t20780000597A20\n"
              "2\t610062\t6100622D20780000597A20\n"
              "3\t0062\t61006220780000597A20\n");
}

// DATETIME(6) and TIME values read and written without losing microseconds
// or the sign; what a column cannot hold is refused with a warning.
TEST(MariaDbScript, MicrosecondsAndSignedDurationsBothWays) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_times", "times", "--output-digits 20");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_times.expected"));
    std::string rows;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "SELECT id, IFNULL(at, '-'), IFNULL(whole, '-'), span, IFNULL(day, '-') FROM times.times ORDER BY id", &rows));
    EXPECT_EQ(rows,
              "1\t2024-01-01 12:00:01.123456\t2024-01-01 12:00:00\t23:59:59.000000\t2024-03-01\n"
              "2\t2024-01-01 12:00:00.654321\t-\t838:59:59.000000\t-\n"
              "3\t1970-01-01 00:00:00.500000\t-\t-00:00:00.500000\t-\n"
              "4\t9999-12-31 23:59:59.999999\t-\t00:00:00.000000\t-\n");
}

// A date of the server stays a date on its way through a script (what was
// read as seconds since 1970): printed as a date, written back to the
// server to the microsecond, into an xls workbook as a date serial with a
// date format (read back by xlrd and LibreOffice), into an internal table
// and an array there as a date that reads back as one.
TEST(MariaDbScript, DatesStayDatesThroughAScript) {
    TV_REQUIRE_MARIADB();
    std::string xlrd, csv, lastError;
    bool libreOffice = false;
    auto more = [&](DataBaseManager& manager, const std::filesystem::path& work) {
        const auto book = work / "book.xls";
        bool ok = false;
        const std::string made = tvtest::RunCommand(
            "/usr/bin/python3 -c \"import sys, xlwt; b = xlwt.Workbook(); b.add_sheet('Dates').write(0, 0, 'at'); "
            "b.save(sys.argv[1])\" " +
                book.string() + " 2>&1",
            &ok);
        ASSERT_TRUE(ok) << made;
        InstallExternalLayer();  // workbooks as well as servers
        DbConnectionSettings sheets;
        sheets.kind = kKindExcel;
        sheets.database = tv::platform::Utf8ToUtf16(book.string());
        std::string error;
        auto entry = manager.AddDatabase(StreamData::KindLinked, &sheets, "book", &error);
        EXPECT_TRUE(entry && manager.RegisterDatabase(entry, &error)) << error;
        auto inner = manager.AddDatabase(StreamData::KindInternal, nullptr, "inner", &error);
        EXPECT_TRUE(inner && manager.RegisterDatabase(inner, &error)) << error;
        InstallOdbcLayer();
    };
    auto after = [&](const std::filesystem::path& work) {
        const auto book = work / "book.xls";
        // The cell as xlrd reads it, and its serial against the exact one:
        // days since 30 December 1899 as a fraction, rounded once.
        const std::string script =
            "import sys, xlrd\n"
            "from fractions import Fraction\n"
            "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
            "x = b.sheet_by_name('Dates').cell(1, 0)\n"
            "exact = float(Fraction(1709251198123456, 86400 * 10**6) + 25569)\n"
            "print(x.ctype, b.format_map[b.xf_list[x.xf_index].format_key].format_str, "
            "xlrd.xldate.xldate_as_datetime(x.value, b.datemode), x.value == exact)\n";
        tvtest::WriteFileBytes(work / "read.py", script);
        bool ok = false;
        xlrd =
            tvtest::RunCommand("/usr/bin/python3 " + (work / "read.py").string() + " " + book.string() + " 2>&1", &ok);
        bool found = false;
        const std::string soffice = tvtest::RunCommand("command -v soffice libreoffice | head -n 1", &found);
        if (!found || soffice.empty()) return;
        libreOffice = true;
        lastError = tvtest::RunCommand(soffice.substr(0, soffice.find('\n')) + " -env:UserInstallation=file://" +
                                           (work / "profile").string() + " --headless --convert-to csv --outdir " +
                                           (work / "lo").string() + " " + book.string() + " 2>&1",
                                       &ok);
        csv = tvtest::ReadFileBytes(work / "lo" / "book.csv");
    };
    const std::string out = RunServerScript("db_dates", "dates", "--output-digits 20", more, after);
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_dates.expected"));
    std::string rows;
    ASSERT_TRUE(
        tvtest::MariaDbServer::Get().Client("SELECT id, at, IFNULL(day, '-') FROM dates.events ORDER BY id", &rows));
    EXPECT_EQ(rows, "1\t2024-02-29 23:59:58.123456\t2024-02-29\n2\t2024-02-29 23:59:58.123456\t2024-02-29\n");
    // A date cell (type 3) of a date format that shows milliseconds, at the
    // serial of the microsecond (xlrd keeps milliseconds).
    EXPECT_EQ(xlrd, "3 yyyy-mm-dd hh:mm:ss.000 2024-02-29 23:59:58.123000 True\n");
    if (!libreOffice) GTEST_SKIP() << "LibreOffice is not installed";
    EXPECT_EQ(csv, "at\n2024-02-29 23:59:58.123\n") << lastError;
}

// A database, a table or a column that is not there is named in a warning;
// the undefined value is NULL where the column takes it.
TEST(MariaDbScript, MissingNamesAreNamedAndUndefinedIsNull) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_refusals", "refusals");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_refusals.expected"));
    std::string rows;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT id, IFNULL(name, 'NULL'), age FROM refusals.people", &rows));
    EXPECT_EQ(rows, "1\tNULL\t30\n2\tNULL\t40\n");
}

// A value reaches the server as the server's own INSERT of the same value
// stores it: the rows a script wrote equal those the mariadb client inserts
// (a fraction into an integer column rounded, halves away from zero, from a
// number or a text); a DATE or DECIMAL column that keeps less than the value
// stores what the client's INSERT stores, and the script is told; a row
// reads the values the server computes for it after it changed.
TEST(MariaDbScript, ValuesAreStoredAsTheServersOwnInsertStoresThem) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_rounding", "rounding");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_rounding.expected"));
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    std::string made;
    ASSERT_TRUE(server.Client(
        "USE rounding; CREATE TABLE rr LIKE r; INSERT INTO rr VALUES (1, 2.7, 2.7, 2.7, 2.7, NULL), "
        "(2, -2.5, -2.5, -2.5, -2.5, NULL), (3, 0.9, 0.9, 0.9, 0.9, 0.9), (4, '2.7', '2.7', '2.7', '2.7', NULL), "
        "(5, '-2.5', '-2.5', '-2.5', '-2.5', NULL), (6, 1.5, 1.5, 1.5, 1.5, NULL), (7, '1e2', ' 1e2 ', '1e2', '1e2', NULL); "
        "CREATE TABLE dd LIKE d; INSERT INTO dd VALUES (1, '2024-02-29 23:59:58', '2024-02-29 23:59:58', 1.005, '-1.005'), "
        "(2, '2024-03-01 00:00:00', '2024-03-01 10:00', 1.5, '2.50');",
        &made))
        << made;
    for (const char* table : {"r", "d"}) {
        std::string ours, reference;
        ASSERT_TRUE(server.Client("SELECT * FROM rounding." + std::string(table) + " ORDER BY id", &ours)) << ours;
        ASSERT_TRUE(server.Client("SELECT * FROM rounding." + std::string(table) + std::string(table) + " ORDER BY id",
                                  &reference))
            << reference;
        EXPECT_EQ(ours, reference) << table;
        EXPECT_NE(ours, "") << table;
    }
    // The values the server computed, as the script read them after its changes.
    std::string computed;
    ASSERT_TRUE(server.Client("SELECT a, b, s, v FROM rounding.g; SELECT a, b, s FROM rounding.k", &computed));
    EXPECT_EQ(computed, "5\t3\t15\t8\n5\t4\t20\n");
    EXPECT_NE(out.find("product 15, sum 8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("b 4 1, saved 1\nproduct 20\n"), std::string::npos) << out;
    // A DECIMAL value the server refuses once rounded: no row; the text
    // "-0.4" where the number -0.4 is refused: 0.
    std::string big;
    ASSERT_TRUE(server.Client("SELECT id, IFNULL(m, '-'), u FROM rounding.big", &big));
    EXPECT_EQ(big, "2\t-\t0\n");
}

// FLOAT(7,2) and DOUBLE(7,2) keep two digits after the point: the script
// holds and is told what the server stored, and a later change of the row,
// found by its values, is stored.
TEST(MariaDbScript, FixedPlacesOfFloatColumnsAreKeptAndTold) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_floats", "floats");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_floats.expected"));
    std::string rows;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT a, f, g, h FROM floats.fl", &rows));
    EXPECT_EQ(rows, "5\t2.5\t2.35\t0.12\n");
}

// Every integer and DECIMAL column kind against a table of numbers and
// texts: what a script's savetodb and updatedb leave in the table equals
// what the mariadb client's own INSERT of the same literal stores (a number
// as a decimal literal, a text as a quoted one) in the session's default
// sql_mode: a fraction rounded halves away from zero, a text that rounds
// to a number the column holds taken ("-0.4" is 0 in an unsigned column,
// where the number -0.4 is refused), a value the column cannot hold in
// neither table, and no text that is not a decimal number in a DOUBLE or
// FLOAT column either (hexadecimal, infinity, blanks alone: the C library
// reads those).
TEST(MariaDbScript, NumbersAndTextsGoInAsTheClientsInsertStoresThem) {
    TV_REQUIRE_MARIADB();
    const std::vector<std::string> kinds = {
        "TINYINT",  "TINYINT UNSIGNED", "SMALLINT", "SMALLINT UNSIGNED", "MEDIUMINT",     "MEDIUMINT UNSIGNED",
        "INT",      "INT UNSIGNED",     "BIGINT",   "BIGINT UNSIGNED",   "DECIMAL(5,2)",  "DECIMAL(5,2) UNSIGNED",
        "DECIMAL(20,0)", "DECIMAL(30,10)", "BOOLEAN", "DOUBLE", "FLOAT", "FLOAT(7,2)", "DOUBLE(7,2)"};
    // Script literals; a text is quoted alike in the script and in SQL.
    const std::vector<std::string> numbers = {
        "0", "1", "-1", "0.4", "-0.4", "0.5", "-0.5", "2.5", "-2.5", "2.7", "127.4", "127.5", "-128.4", "-128.5",
        "255.5", "32767.5", "-32768.5", "65535.5", "8388607.5", "16777215.5", "2147483647.5", "-2147483648.5",
        "4294967295.5", "999.994", "999.995", "-999.995", "1.005", "0.001", "-0.001", "-0.005", "12345.678",
        "1000", "100000", "123456789012"};
    const std::vector<std::string> texts = {
        "-0.4", "-0.49", "-0.5", "0.5", "0.49", "2.5", "-2.5", "2.7", "127.4", "127.5", "-128.4", "-128.5", "255.4",
        "255.5", " 7 ", "+3", ".5", "5.", "1e2", "1E+2", "-4e-1", "-0", "-0.0", "0x10", "7x", "", " ", "1/2",
        "1 1/2", "1e400", "-1e400", "0.49999999999999999999", "65535.4", "-32768.6", "4294967295.4",
        "18446744073709551615.4", "18446744073709551615.5", "-9223372036854775808.4", "-9223372036854775808.5",
        "9223372036854775807.5", "999.994", "999.995", "-999.995", "1.005", "-0.001", "-0.005", "0.005",
        "1e-3", "12345.678", "-0.0001", "00012.50", "1.5e1", ".", "-", "1e", "1,5", "١", "0X1A", "0x1p3", "inf",
        "-infinity", "nan", "   ",
        // Exponents the server weighs against the digits read: 1e-300 it
        // refuses in an integer column, though 1e-30 is 0 there.
        "1e-30", "1e-300", "1e-400", "4.9e-324", "1e-209", "1e-210", "1.0e-199", "1.0e-200", "0e+300", "0.0e+219",
        "0.000000000000000000001e-0", "99999999999999999999e-219", "12345678901234567890.12e-209"};
    std::vector<std::pair<std::string, std::string>> values;  // script, SQL
    for (const auto& n : numbers) values.emplace_back(n, n);
    for (const auto& t : texts) values.emplace_back("\"" + t + "\"", "'" + t + "'");

    const std::string database = "literals";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    std::string made = "DELIMITER //\nBEGIN NOT ATOMIC\nDECLARE CONTINUE HANDLER FOR SQLEXCEPTION, SQLWARNING BEGIN END;\n";
    std::string script = "db = opendb(\"server\");\n";
    for (size_t k = 0; k < kinds.size(); ++k) {
        const std::string ours = "k" + std::to_string(k), theirs = "c" + std::to_string(k);
        ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("CREATE TABLE `" + database + "`." + ours +
                                                        " (id INT PRIMARY KEY, v " + kinds[k] + "); CREATE TABLE `" +
                                                        database + "`." + theirs + " LIKE `" + database + "`." + ours));
        script += "t = opentable(db, \"" + ours + "\");\n";
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string id = std::to_string(i);
            script += "addrowdb(t); dbseek(t, " + id + "); savetodb(t, \"id\", " + id + "); savetodb(t, \"v\", " +
                      values[i].first + ");\n";
            made += "INSERT INTO `" + database + "`." + theirs + " VALUES (" + id + ", " + values[i].second + ");\n";
        }
        script += "print(\"" + ours + " \", updatedb(t));\nclosetable(t);\n";
    }
    made += "END//\n";
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(made, &out)) << out;
    const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 15, 60, {}, [](const std::string&, pid_t) {});
    ASSERT_FALSE(run.killed) << run.output;
    for (size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k]);
        std::string ours, theirs;
        ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
            "SELECT id, v FROM `" + database + "`.k" + std::to_string(k) + " ORDER BY id", &ours)) << ours;
        ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
            "SELECT id, v FROM `" + database + "`.c" + std::to_string(k) + " ORDER BY id", &theirs)) << theirs;
        EXPECT_NE(theirs, "");
        // Row by row, each with the literal it was given.
        std::map<int, std::string> a, b;
        auto rows = [](const std::string& text, std::map<int, std::string>* into) {
            std::istringstream in(text);
            std::string line;
            while (std::getline(in, line)) (*into)[std::stoi(line)] = line.substr(line.find('\t') + 1);
        };
        rows(ours, &a);
        rows(theirs, &b);
        for (size_t i = 0; i < values.size(); ++i) {
            const auto x = a.find(static_cast<int>(i)), y = b.find(static_cast<int>(i));
            EXPECT_EQ(x == a.end() ? "(none)" : x->second, y == b.end() ? "(none)" : y->second)
                << "value " << values[i].first;
        }
    }
}

// The server stops while a script runs: the statements give warnings and
// no values, the run neither crashes nor hangs, and the connection comes
// back when the server does. Runs last (it restarts the server). The first
// statement after the stop fails with whatever the socket saw ("server has
// gone away", or "Write error: Broken pipe"); either must lead to a new
// session once the server is back.
TEST(MariaDbZ, ServerStoppedDuringARun) {
    TV_REQUIRE_MARIADB();
    tvtest::RunFolder folder(std::vector<std::pair<std::string, std::string>>{{"server", "lostrun"}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    const tvtest::TvrunResult run = tvtest::RunTvrun(
        folder.Path(), ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_lost.tvnscr"), 15, 60, {},
        [](const std::string& line, pid_t) {
            if (line.rfind("ready", 0) == 0) tvtest::MariaDbServer::Get().Stop();
            if (line.rfind("while stopped", 0) == 0) {
                EXPECT_TRUE(tvtest::MariaDbServer::Get().Restart()) << tvtest::MariaDbServer::Get().Error();
            }
        });
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_NE(run.output.find("while stopped 0 ["), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("after restart 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Warning("), std::string::npos) << run.output;
    EXPECT_GE(run.exitCode, 0) << run.output;
}

}  // namespace
