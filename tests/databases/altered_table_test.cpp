// A table another client alters after the script opened it, against the
// MariaDB test server: its engine changed to MyISAM before a save or in the
// middle of one, a trigger added before a save or in the middle of one. A
// save goes by what the server says of the table then (rows one by one into
// a table without transactions or with a trigger; the rows of a statement a
// table without transactions refused part-way found out one by one), ends a
// statement past the time limit by its session's own number, and shows what
// a trigger made of the values. The server's rows, its KILL count and its
// general log are the judge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "databases/dbvalue.h"
#include "databases/odbclayer.h"
#include "general_log.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "server_limits.h"
#include "server_locks.h"

using namespace tv::databases;

namespace {

using tvtest::MariaDbServer;
using tvtest::Rows;

long long Kills() {
    const std::string out = Rows("SHOW GLOBAL STATUS LIKE 'Com_kill'");
    return std::stoll(out.substr(out.find('\t') + 1));
}

// Adds the rows from..to-1 with id = v = i.
void AddRows(DbTableSource& t, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
        ASSERT_TRUE(t.AddRow() && t.WriteValue(0, DbValue{i}) && t.WriteValue(1, DbValue{i}));
}

// Removes the save's call hook whatever way a test ends.
struct NoCallHook {
    ~NoCallHook() { SetSaveCallHook({}); }
};

// The table went from InnoDB to MyISAM after opentable, or between two
// calls of one save (from its second call on); the key 1500 is on the server
// already (with another value). A save of the rows 0 to 1999 stores every
// other row once and names the one duplicate; no row the server stored is
// sent again, and none is said not inserted. Where the table changed before
// the save, its rows go one by one; where it changed in the middle, the
// INSERT the MyISAM table refused part-way left rows 1000 to 1499 stored,
// and they are found on the server instead of being sent again.
TEST(AlteredTables, AnEngineChangedByAnotherClient) {
    TV_REQUIRE_MARIADB();
    for (const bool midway : {false, true}) {
        SCOPED_TRACE(midway ? "in the middle of the save" : "after opentable");
        const std::string database = midway ? "enginemidway" : "enginealtered";
        auto c = tvtest::ConnectToServer(database, true);
        ASSERT_TRUE(c);
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                                "`.st (id INT PRIMARY KEY, v INT) ENGINE=InnoDB; INSERT INTO `" +
                                                database + "`.st VALUES (1500, -1)"));
        const std::string alter = "ALTER TABLE `" + database + "`.st ENGINE=MyISAM";
        auto t = c->OpenTable(u"st");
        ASSERT_TRUE(t);
        if (!midway) {
            ASSERT_TRUE(MariaDbServer::Get().Client(alter));
        }
        AddRows(*t, 0, 2000);
        NoCallHook noHook;
        bool altered = false;
        if (midway)
            SetSaveCallHook([&](uint32_t call) {
                if (call == 1) altered = MariaDbServer::Get().Client(alter);
            });
        tvtest::GeneralLog log;
        EXPECT_FALSE(t->Save(nullptr));
        SetSaveCallHook({});
        if (midway) {
            EXPECT_TRUE(altered);
        }
        const std::vector<std::string> failures = t->SaveFailures();
        ASSERT_EQ(failures.size(), 1u) << (failures.empty() ? "" : failures[0] + "\n" + failures.back());
        EXPECT_NE(failures[0].find("(id = 1500) of table \"st\" was not inserted: "), std::string::npos) << failures[0];
        EXPECT_NE(failures[0].find("Duplicate entry '1500' for key 'PRIMARY'"), std::string::npos) << failures[0];
        EXPECT_EQ(Rows("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + database + "'"),
                  "MyISAM\n");
        EXPECT_EQ(Rows("SELECT COUNT(*), SUM(id = v), MIN(v) FROM `" + database + "`.st"), "2000\t1999\t-1\n");
        // What the table shows: every row the server holds, once.
        EXPECT_EQ(t->GetRowCount(), 2000);
        // The rows the MyISAM table took as part of the refused INSERT were
        // not sent again; the rows after the duplicate went one by one.
        const std::string sent = log.Changes();
        const std::string one = "INSERT INTO `" + database + "`.`st` (`id`, `v`) VALUES ";
        EXPECT_EQ(sent.find(one + "(1200, 1200)\n") != std::string::npos, !midway);
        EXPECT_NE(sent.find(one + "(1600, 1600)\n"), std::string::npos);
        // Before the change, rows went in statements of several (two; the
        // server logs a statement it prepares anew for the altered table
        // twice); after it, one by one.
        EXPECT_EQ(Rows("SELECT COUNT(DISTINCT argument) FROM mysql.general_log WHERE command_type = 'Execute' AND "
                       "argument LIKE 'INSERT%), (%'"),
                  midway ? "2\n" : "0\n");
    }
}

// Triggers added after opentable: one that takes 10 ms a row and one that
// writes its text upper case before a row is inserted, one that does so
// before a row is updated. Under a query limit of one second, 300 rows
// (3 s as one statement) go one by one and all are stored, with no
// statement ended; the table shows what the server holds (R1, not r1), as
// after an update; a table without a key whose trigger changes the values
// its row is found by (n + 100) is read again.
TEST(AlteredTables, TriggersAddedAfterOpentable) {
    TV_REQUIRE_MARIADB();
    tvtest::Limits limits(30, 1);
    const std::string database = "triggered";
    auto c = tvtest::ConnectToServer(database, true);
    ASSERT_TRUE(c);
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                            "`.tr (id INT PRIMARY KEY, s VARCHAR(20)); CREATE TABLE `" + database +
                                            "`.kl (n INT, s VARCHAR(20))"));
    auto t = c->OpenTable(u"tr");
    auto keyless = c->OpenTable(u"kl");
    ASSERT_TRUE(t && keyless);
    const std::string in = "`" + database + "`.";
    ASSERT_TRUE(MariaDbServer::Get().Client(
        "CREATE TRIGGER " + in + "slow BEFORE INSERT ON " + in + "tr FOR EACH ROW SET @ignored = SLEEP(0.01);\n"
        "CREATE TRIGGER " + in + "upper BEFORE INSERT ON " + in + "tr FOR EACH ROW FOLLOWS slow SET NEW.s = UPPER(NEW.s);\n"
        "CREATE TRIGGER " + in + "upperagain BEFORE UPDATE ON " + in + "tr FOR EACH ROW SET NEW.s = UPPER(NEW.s);\n"
        "CREATE TRIGGER " + in + "klupper BEFORE INSERT ON " + in +
        "kl FOR EACH ROW SET NEW.n = NEW.n + 100, NEW.s = UPPER(NEW.s)"));
    for (int32_t i = 1; i <= 300; ++i)
        ASSERT_TRUE(t->AddRow() && t->WriteValue(0, DbValue{i}) &&
                    t->WriteValue(1, DbValue{u"r" + tv::platform::ToWide(std::to_string(i))}));
    const long long killsBefore = Kills();
    EXPECT_TRUE(t->Save(nullptr)) << t->LastError();
    EXPECT_EQ(Kills(), killsBefore);
    EXPECT_EQ(Rows("SELECT COUNT(*), SUM(BINARY s = BINARY CONCAT('R', id)) FROM " + in + "tr"), "300\t300\n");
    auto shown = [](DbTableSource& table, uint32_t row) {
        if (!table.Seek(row)) return std::string("(none)");
        const DbValue v = table.ReadValue(1);
        const auto* s = std::get_if<std::u16string>(&v);
        return s ? tv::platform::FromWide(*s) : std::string("(no text)");
    };
    EXPECT_EQ(shown(*t, 0), "R1");
    EXPECT_EQ(shown(*t, 299), "R300");
    ASSERT_TRUE(t->Seek(1) && t->WriteValue(1, DbValue{std::u16string(u"changed")}));
    EXPECT_TRUE(t->Save(nullptr)) << t->LastError();
    EXPECT_EQ(Rows("SELECT s FROM " + in + "tr WHERE id = 2"), "CHANGED\n");
    EXPECT_EQ(shown(*t, 1), "CHANGED");

    ASSERT_TRUE(keyless->AddRow() && keyless->WriteValue(0, DbValue{int32_t{1}}) &&
                keyless->WriteValue(1, DbValue{std::u16string(u"low")}));
    EXPECT_TRUE(keyless->Save(nullptr)) << keyless->LastError();
    EXPECT_EQ(Rows("SELECT n, s FROM " + in + "kl"), "101\tLOW\n");
    ASSERT_EQ(keyless->GetRowCount(), 1);
    ASSERT_TRUE(keyless->Seek(0));
    const DbValue n = keyless->ReadValue(0);
    EXPECT_TRUE(std::holds_alternative<int32_t>(n) && std::get<int32_t>(n) == 101);
    EXPECT_EQ(shown(*keyless, 0), "LOW");
}

// A trigger that takes 10 ms a row is added between two calls of a save of
// 1,300 rows under a query limit of one second: the second INSERT (300
// rows, 3 s) runs past the limit while its session runs the trigger's
// statement. It is ended by the session's own number (KILL QUERY of its
// connection id, as the general log shows), and its rows go again one by
// one (the table now has a trigger): every row is stored once, and the
// save answers 1.
TEST(AlteredTables, AStatementPastTheLimitIsEndedByItsSessionsNumber) {
    TV_REQUIRE_MARIADB();
    tvtest::Limits limits(30, 1);
    const std::string database = "endedbyid";
    auto c = tvtest::ConnectToServer(database, true);
    ASSERT_TRUE(c);
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.e (id INT PRIMARY KEY, v INT)"));
    auto t = c->OpenTable(u"e");
    ASSERT_TRUE(t);
    AddRows(*t, 0, 1300);
    NoCallHook noHook;
    bool added = false;
    SetSaveCallHook([&](uint32_t call) {
        if (call == 1)
            added = MariaDbServer::Get().Client("CREATE TRIGGER `" + database + "`.slow BEFORE INSERT ON `" +
                                                database + "`.e FOR EACH ROW SET @ignored = SLEEP(0.01)");
    });
    tvtest::GeneralLog log;
    const long long killsBefore = Kills();
    EXPECT_TRUE(t->Save(nullptr)) << t->LastError();
    SetSaveCallHook({});
    EXPECT_TRUE(added);
    EXPECT_GT(Kills(), killsBefore);
    EXPECT_EQ(Rows("SELECT COUNT(*), SUM(id = v), MIN(id), MAX(id) FROM `" + database + "`.e"), "1300\t1300\t0\t1299\n");
    // The statement was ended by the number of the session that ran it.
    const std::string session = Rows("SELECT DISTINCT thread_id FROM mysql.general_log WHERE command_type = 'Execute' "
                                     "AND argument LIKE 'INSERT INTO `" + database + "`.`e`%'");
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM mysql.general_log WHERE argument = 'KILL QUERY " +
                   session.substr(0, session.size() - 1) + "'"),
              "1\n")
        << session << log.Changes().substr(0, 2000);
}

}  // namespace
