// What a save of a linked table promises, however many rows go in one
// statement, against the MariaDB test server: every statement reaches the
// table that was read (two databases on one server, USE between them); a
// deadlock that rolls back the script's transaction is said, and nothing is
// written outside it; a value the server would cut is refused as a one-row
// INSERT refuses it, or, where the server's sql_mode lets it store it cut,
// said with what was stored; a batch past the time limit goes again in
// smaller ones; batches stay under the server's largest packet; a stop with
// no time left to find out says "not known" for each row in flight; a row
// another client deleted leaves the table. The server's own rows (and its
// general log) are the judge.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "databases/dbvalue.h"
#include "databases/odbclayer.h"
#include "general_log.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "server_locks.h"
#include "server_script.h"

using namespace tv::databases;

namespace {

using tvtest::ConnectToServer;
using tvtest::GeneralLog;
using tvtest::MariaDbServer;
using tvtest::Rows;
using tvtest::ServerHolds;
using tvtest::Step;
using tvtest::WaitForStep;

std::string Text(const DbValue& v) {
    const auto* text = std::get_if<std::u16string>(&v);
    return text ? tv::platform::FromWide(*text) : "(no text)";
}

// Two databases on one server hold a table pu each; the script's session
// goes between them with USE. Each table's statements reach that table
// (named with its database, as the log shows), whatever the session uses
// now, and a session the server ended is made anew in the database the
// script chose.
TEST(BatchedSaves, EveryStatementReachesTheTableThatWasRead) {
    TV_REQUIRE_MARIADB();
    MariaDbServer& server = MariaDbServer::Get();
    tvtest::ServerDatabase("useother", true);
    auto c = ConnectToServer("usetrial", true);
    ASSERT_TRUE(c);
    for (const char* db : {"usetrial", "useother"})
        ASSERT_TRUE(server.Client(std::string("CREATE TABLE `") + db +
                                  "`.pu (id INT PRIMARY KEY, v VARCHAR(20)); INSERT INTO `" + db + "`.pu VALUES (7, '" +
                                  db + " 7')"));
    GeneralLog log;
    ASSERT_TRUE(c->Execute(u"USE useother"));
    auto other = c->OpenTable(u"pu");
    ASSERT_TRUE(c->Execute(u"USE usetrial"));
    auto trial = c->OpenTable(u"pu");
    ASSERT_TRUE(other && trial);
    auto add = [](DbTableSource& t, int32_t id, const char16_t* v) {
        return t.AddRow() && t.WriteValue(0, DbValue{id}) && t.WriteValue(1, DbValue{std::u16string(v)}) &&
               t.Save(nullptr);
    };
    // The INSERT into useother's table is first prepared while the session
    // uses usetrial; then the other way round.
    EXPECT_TRUE(add(*other, 1, u"other"));
    EXPECT_TRUE(add(*trial, 1, u"trial"));
    ASSERT_TRUE(c->Execute(u"USE useother"));
    ASSERT_TRUE(other->Seek(0));
    EXPECT_TRUE(other->WriteValue(1, DbValue{std::u16string(u"other 7 changed")}));
    EXPECT_TRUE(other->Save(nullptr));
    EXPECT_TRUE(trial->DeleteRow(0));
    EXPECT_TRUE(trial->Save(nullptr));
    EXPECT_EQ(Rows("SELECT id, v FROM useother.pu ORDER BY id"), "1\tother\n7\tother 7 changed\n");
    EXPECT_EQ(Rows("SELECT id, v FROM usetrial.pu ORDER BY id"), "1\ttrial\n");
    EXPECT_EQ(log.Changes(),
              "INSERT INTO `useother`.`pu` (`id`, `v`) VALUES (1, 'other')\n"
              "INSERT INTO `usetrial`.`pu` (`id`, `v`) VALUES (1, 'trial')\n"
              "UPDATE `useother`.`pu` SET `v` = 'other 7 changed' WHERE `id` = 7 LIMIT 1\n"
              "DELETE FROM `usetrial`.`pu` WHERE `id` = 7 LIMIT 1\n");

    // The server ends the session while it uses useother: the next session
    // uses useother too, so that a table opened by the script's name is
    // the one it chose.
    std::string id = Rows("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'tv' AND DB = 'useother'");
    ASSERT_FALSE(id.empty());
    id.pop_back();
    ASSERT_TRUE(server.Client("KILL " + id));
    ASSERT_TRUE(ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id, "0\n"));
    auto again = c->OpenTable(u"pu");
    ASSERT_TRUE(again) << c->LastError();
    EXPECT_EQ(again->GetRowCount(), 2);
    ASSERT_TRUE(again->Seek(1));
    EXPECT_EQ(Text(again->ReadValue(1)), "other 7 changed");
}

// An InnoDB table whose trigger writes into a MyISAM table takes an INSERT
// of several rows as a statement without transactions: its rows go one by
// one, so that a value the server would cut is refused as the client's own
// one-row INSERT refuses it, and the trigger runs once for each row stored.
// Where the server's sql_mode lets it store a cut value, it is said with
// what the server stored, and the table shows that; so too in a statement of
// several rows (no trigger), whose warnings name the row.
TEST(BatchedSaves, ValuesTheServerWouldCutAreRefusedOrSaid) {
    TV_REQUIRE_MARIADB();
    auto c = ConnectToServer("cutvalues", true);
    ASSERT_TRUE(c);
    ASSERT_TRUE(MariaDbServer::Get().Client(
        "CREATE TABLE cutvalues.logged (id INT PRIMARY KEY, s VARCHAR(5), d DECIMAL(5,2), u VARCHAR(5) CHARACTER SET "
        "utf8mb3) ENGINE=InnoDB; CREATE TABLE cutvalues.plain LIKE cutvalues.logged; "
        "CREATE TABLE cutvalues.log (id INT) ENGINE=MyISAM; "
        "CREATE TRIGGER cutvalues.logs AFTER INSERT ON cutvalues.logged FOR EACH ROW "
        "INSERT INTO cutvalues.log VALUES (NEW.id)"));
    // Refused rows: the row, and the server's words (after the meaning of
    // its SQLSTATE).
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"row 1 (id = 2) of table \"%\" was not inserted: ",
         "Data too long for column 's' at row 1 (server code 1406, SQLSTATE 22001)"},
        {"row 2 (id = 3) of table \"%\" was not inserted: ",
         "Out of range value for column 'd' at row 1 (server code 1264, SQLSTATE 22003)"},
        {"row 3 (id = 4) of table \"%\" was not inserted: ",
         "Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column `cutvalues`.`%`.`u` at row 1 (server code 1366, "
         "SQLSTATE 22007)"},
    };
    struct Case {
        const char* table;
        bool strict;
        std::vector<std::string> stored;  // where the server stores what it can
    } cases[] = {
        {"logged", true, {}},
        {"plain", true, {}},
        {"logged", false,
         {"row 1 (id = 2) of table \"logged\" was stored other than sent: column \"s\" holds toolo, sent toolong (the "
          "server's warning: Data truncated for column 's' at row 1 (server code 1265))",
          "row 2 (id = 3) of table \"logged\" was stored other than sent: column \"d\" holds 999.99, sent 999.995 "
          "(the server's warning: Out of range value for column 'd' at row 1 (server code 1264))",
          "row 3 (id = 4) of table \"logged\" was stored other than sent: column \"u\" holds ?, sent \xF0\x9F\x98\x80 (the "
          "server's warning: Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column `cutvalues`.`logged`.`u` at row 1 "
          "(server code 1366))"}},
        {"plain", false,
         {"row 1 (id = 2) of table \"plain\" was stored other than sent: column \"s\" holds toolo, sent toolong (the "
          "server's warning: Data truncated for column 's' at row 2 (server code 1265))",
          "row 2 (id = 3) of table \"plain\" was stored other than sent: column \"d\" holds 999.99, sent 999.995 "
          "(the server's warning: Out of range value for column 'd' at row 3 (server code 1264))",
          "row 3 (id = 4) of table \"plain\" was stored other than sent: column \"u\" holds ?, sent \xF0\x9F\x98\x80 (the "
          "server's warning: Incorrect string value: '\\xF0\\x9F\\x98\\x80' for column `cutvalues`.`plain`.`u` at row 4 "
          "(server code 1366))"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.table) + (k.strict ? " strict" : " lax"));
        const std::string table = std::string("cutvalues.") + k.table;
        ASSERT_TRUE(MariaDbServer::Get().Client("DELETE FROM " + table + "; DELETE FROM cutvalues.log"));
        ASSERT_TRUE(c->Execute(k.strict ? u"SET sql_mode = DEFAULT" : u"SET sql_mode = ''"));
        auto t = c->OpenTable(tv::platform::ToWide(k.table));
        ASSERT_TRUE(t);
        const struct {
            int32_t id;
            const char16_t* s;
            const char16_t* d;
            const char16_t* u;
        } rows[] = {{1, u"ok", u"1.5", u"a"}, {2, u"toolong", u"2", u"b"}, {3, u"ok", u"999.995", u"c"},
                    {4, u"ok", u"4", u"\U0001F600"}, {5, u"fine", u"5", u"e"}};
        for (const auto& r : rows)
            ASSERT_TRUE(t->AddRow() && t->WriteValue(0, DbValue{r.id}) &&
                        t->WriteValue(1, DbValue{std::u16string(r.s)}) && t->WriteValue(2, DbValue{std::u16string(r.d)}) &&
                        t->WriteValue(3, DbValue{std::u16string(r.u)}));
        EXPECT_FALSE(t->Save(nullptr));
        const std::vector<std::string> failures = t->SaveFailures();
        if (k.strict) {
            ASSERT_EQ(failures.size(), refused.size());
            for (size_t i = 0; i < refused.size(); ++i) {
                auto named = [&](std::string text) {
                    if (const size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, k.table);
                    return text;
                };
                EXPECT_EQ(failures[i].rfind(named(refused[i].first), 0), 0u) << failures[i];
                EXPECT_TRUE(failures[i].ends_with(named(refused[i].second))) << failures[i];
            }
        } else {
            EXPECT_EQ(failures, k.stored);
        }
        // The table shows what the server holds, and the trigger ran once
        // for each row stored.
        EXPECT_EQ(Rows("SELECT id, s, d, u FROM " + table + " ORDER BY id"),
                  k.strict ? "1\tok\t1.50\ta\n5\tfine\t5.00\te\n"
                           : "1\tok\t1.50\ta\n2\ttoolo\t2.00\tb\n3\tok\t999.99\tc\n4\tok\t4.00\t?\n5\tfine\t5.00\te\n");
        std::string shown;
        for (uint32_t i = 0; t->Seek(i); ++i)
            shown += std::to_string(std::get<int32_t>(t->ReadValue(0))) + " " + Text(t->ReadValue(1)) + " " +
                     Text(t->ReadValue(3)) + "\n";
        EXPECT_EQ(shown, k.strict ? "1 ok a\n5 fine e\n" : "1 ok a\n2 toolo b\n3 ok c\n4 ok ?\n5 fine e\n");
        if (std::string(k.table) == "logged") {
            EXPECT_EQ(Rows("SELECT GROUP_CONCAT(id ORDER BY id) FROM cutvalues.log"),
                      k.strict ? "1,5\n" : "1,2,3,4,5\n");
        }
    }
}

// 1,000 rows of 4,000 characters (8,000 bytes of UTF-8 each) against a
// server that takes packets of 512 KiB: each INSERT stays under it, where
// one of a megabyte lost the session.
TEST(BatchedSaves, BatchesStayUnderTheServersLargestPacket) {
    TV_REQUIRE_MARIADB();
    MariaDbServer& server = MariaDbServer::Get();
    ASSERT_TRUE(server.Client("SET GLOBAL max_allowed_packet = 524288"));
    struct Restore {
        ~Restore() {
            MariaDbServer::Get().Client(std::string("SET GLOBAL max_allowed_packet = ") + MariaDbServer::kMaxPacket);
        }
    } restore;
    auto c = ConnectToServer("packets", true);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Execute(u"CREATE TABLE big (id INT PRIMARY KEY, v TEXT) CHARACTER SET utf8mb4"));
    auto t = c->OpenTable(u"big");
    ASSERT_TRUE(t);
    const std::u16string text(4000, u'ж');
    for (int32_t i = 0; i < 1000; ++i) ASSERT_TRUE(t->AddRow() && t->WriteValue(0, DbValue{i}) && t->WriteValue(1, DbValue{text}));
    EXPECT_TRUE(t->Save(nullptr)) << t->LastError();
    EXPECT_EQ(Rows("SELECT COUNT(*), SUM(CHAR_LENGTH(v) = 4000) FROM packets.big"), "1000\t1000\n");
}

// An UPDATE of a row another client deleted since it was read changes
// nothing, is said, and the row leaves the script's table, with a key and
// without one.
TEST(BatchedSaves, ARowAnotherClientDeletedLeavesTheTable) {
    TV_REQUIRE_MARIADB();
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "key" : "no key");
        auto c = ConnectToServer("deletedrow", true);
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->Execute(keyed ? u"CREATE TABLE d (id INT PRIMARY KEY, v INT)" : u"CREATE TABLE d (id INT, v INT)"));
        ASSERT_TRUE(c->Execute(u"INSERT INTO d VALUES (1, 10), (2, 20), (3, 30)"));
        auto t = c->OpenTable(u"d");
        ASSERT_TRUE(t);
        ASSERT_TRUE(MariaDbServer::Get().Client("DELETE FROM deletedrow.d WHERE id = 2"));
        ASSERT_TRUE(t->Seek(1));
        ASSERT_TRUE(t->WriteValue(1, DbValue{int32_t{21}}));
        EXPECT_FALSE(t->Save(nullptr));
        ASSERT_EQ(t->SaveFailures().size(), 1u);
        EXPECT_EQ(t->SaveFailures()[0], keyed ? "row 1 (id = 2) of table \"d\" is not on the server as the table read "
                                                "it (another client changed or deleted it); nothing was changed"
                                              : "row 1 (id = 2, v = 20) of table \"d\" is not on the server as the "
                                                "table read it (another client changed or deleted it); nothing was "
                                                "changed");
        EXPECT_EQ(t->GetRowCount(), 2);
        std::string shown;
        for (uint32_t i = 0; t->Seek(i); ++i) shown += std::to_string(std::get<int32_t>(t->ReadValue(0))) + " ";
        EXPECT_EQ(shown, "1 3 ");
        EXPECT_EQ(Rows("SELECT id, v FROM deletedrow.d ORDER BY id"), "1\t10\n3\t30\n");
    }
}

// The script began a transaction and saved key 1; another client holds the
// keys from 20 on (a locking read; and more rows, so that InnoDB picks the
// script's transaction to roll back) and waits for key 1, while the script
// sends 20 (in a batch of three rows, or on its own by querydb). The server
// rolls back the script's whole transaction: that is said, nothing more of
// the save is sent, COMMIT is refused, the table shows what the server holds
// (none of the script's rows), and after ROLLBACK the script writes again.
TEST(BatchedSaves, ADeadlockThatRollsBackTheTransactionIsSaid) {
    TV_REQUIRE_MARIADB();
    const std::string deadlock =
        "serialization failure: Deadlock found when trying to get lock; try restarting transaction (server code 1213, "
        "SQLSTATE 40001)";
    struct Case {
        const char* name;
        const char* send;  // the script's lines that meet the other client
        std::vector<std::string> said;
    } cases[] = {
        {"batch",
         "addrowdb(t); savetodb(t, 0, 10); savetodb(t, 1, \"script\");\n"
         "addrowdb(t); savetodb(t, 0, 20); savetodb(t, 1, \"script\");\n"
         "addrowdb(t); savetodb(t, 0, 11); savetodb(t, 1, \"script\");\n"
         "print(\"sent \", updatedb(t));\n",
         {"Warning(line 12 function updatedb) :The table dl could not be saved: row 1 (id = 10) of table \"dl\" was not "
          "inserted: " + deadlock + "\n",
          "Warning(line 12 function updatedb) :The table dl could not be saved: row 2 (id = 20) of table \"dl\" was not "
          "inserted: " + deadlock + "\n",
          "Warning(line 12 function updatedb) :The table dl could not be saved: row 3 (id = 11) of table \"dl\" was not "
          "inserted: " + deadlock + "\n"}},
        {"querydb", "\n\n\nprint(\"sent \", querydb(db, \"INSERT INTO dl VALUES (20, 'script')\"));\n", {}},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string database = "deadlock" + std::to_string(++n);
        tvtest::RunFolder folder({{"server", database}, {"other", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(tvtest::MakeDeadlockTables(database));
        const std::string script =
            "db = opendb(\"server\");\n"
            "other = opendb(\"other\");\n"
            "t = opentable(db, \"dl\");\n"
            "print(\"begun \", querydb(db, \"START TRANSACTION\"));\n"
            "addrowdb(t); savetodb(t, 0, 1); savetodb(t, 1, \"script\");\n"
            "print(\"first \", updatedb(t));\n"
            "print(\"ready\");\n" +
            WaitForStep(1) + k.send +
            "print(\"commit \", querydb(db, \"COMMIT\"));\n"
            "dbmovefirst(t);\n"
            "while (dbtableend(t) == 0) { print(readfromdb(t, 0), \":\", readfromdb(t, 1)); dbmovenext(t); }\n"
            "print(\"rollback \", querydb(db, \"ROLLBACK\"));\n"
            "addrowdb(t); savetodb(t, 0, 30); savetodb(t, 1, \"after\");\n"
            "print(\"after \", updatedb(t));\n";
        std::unique_ptr<tvtest::HeldLock> client;
        const tvtest::TvrunResult run =
            tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
                if (line != "ready") return;
                // The script's INSERT waits for the keys from 20 on: the
                // client's wait for key 1 closes the circle, and the server
                // ends the script's transaction.
                client = tvtest::DeadlockTheScript(database, 1);
            });
        ASSERT_FALSE(run.killed) << run.output;
        // What the script printed (the boxes of the refusal and the run's
        // warnings aside).
        EXPECT_EQ(tvtest::Printed(run.output), "begun 1\nfirst 1\nready\nsent 0\ncommit 0\nrollback 1\nafter 1\n");
        std::vector<std::string> said = {
            "Warning(line 12 function database) :the server rolled back the transaction the script had begun when it "
            "refused a statement of it (" + deadlock + "): its statements are undone\n",
            "Warning(line 12 function database) :the rows of table \"dl\" were read again from the server: the "
            "transaction they were saved in was rolled back\n",
            "Warning(line 13 function database) :refused: the transaction the script had begun was rolled back by the "
            "server; begin a new one (START TRANSACTION or BEGIN) or end it (ROLLBACK) first\n"};
        said.insert(said.end(), k.said.begin(), k.said.end());
        for (const std::string& s : said) EXPECT_NE(run.output.find(s), std::string::npos) << s << "\n" << run.output;
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.dl ORDER BY id"), "30\tafter\n");
    }
}

// 3,000 added rows in a transaction under a query limit of 3 s; another
// client holds key 1500 back, so that the INSERT of the rows 1000 to 1999
// is still waiting when the limit passes. It is ended on the server (the
// session and the transaction go on), the client lets go, and the rows go
// again in smaller statements: every row is stored, updatedb and COMMIT
// answer 1, and nothing is said.
TEST(BatchedSaves, ABatchPastTheTimeLimitGoesAgainInSmallerOnes) {
    TV_REQUIRE_MARIADB();
    const std::string database = "overdue";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.o (id INT PRIMARY KEY, v INT)"));
    auto kills = [] {
        const std::string out = Rows("SHOW GLOBAL STATUS LIKE 'Com_kill'");
        return std::stoll(out.substr(out.find('\t') + 1));
    };
    const long long killsBefore = kills();
    auto lock = tvtest::RowLockOf(database, u"INSERT INTO o VALUES (1500, -1)");
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"o\");\n"
        "for (i = 0; i < 3000; i = i + 1) { addrowdb(t); savetodb(t, 0, i); savetodb(t, 1, i); }\n"
        "print(\"begun \", querydb(db, \"START TRANSACTION\"));\n"
        "print(\"saving\");\n"
        "print(\"saved \", updatedb(t));\n"
        "print(\"committed \", querydb(db, \"COMMIT\"));\n";
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 3, {}, [&](const std::string& line, pid_t) {
            if (line != "saving") return;
            // The batch held by the lock is ended on the server before the
            // lock goes: that is what sends it again in smaller statements.
            tvtest::WaitFor([&] { return kills() != killsBefore; });
            lock->Release();
        });
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(run.output, "begun 1\nsaving\nsaved 1\ncommitted 1\n");
    EXPECT_GT(kills(), killsBefore);
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(id), MAX(id), SUM(id = v) FROM `" + database + "`.o"),
              "3000\t0\t2999\t3000\n");
}

// 150 added rows whose trigger takes 8 ms a row (1.2 s in all) under a query
// limit of 1 s: each row is far below the limit, and all go in.
TEST(BatchedSaves, ASlowTriggerUnderAShortLimitStoresEveryRow) {
    TV_REQUIRE_MARIADB();
    const std::string database = "slowtrigger";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                            "`.s (id INT PRIMARY KEY, v INT); CREATE TRIGGER `" + database +
                                            "`.slow BEFORE INSERT ON `" + database +
                                            "`.s FOR EACH ROW SET @ignored = SLEEP(0.008)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"s\");\n"
        "for (i = 0; i < 150; i = i + 1) { addrowdb(t); savetodb(t, 0, i); savetodb(t, 1, i); }\n"
        "print(\"saved \", updatedb(t));\n";
    const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 30, 1, {}, [](const std::string&, pid_t) {});
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(run.output, "saved 1\n");
    EXPECT_EQ(Rows("SELECT COUNT(*), SUM(id = v) FROM `" + database + "`.s"), "150\t150\n");
}

// A stop while an INSERT of 1,000 rows waits for another client's lock, and
// the server frozen: the second of a stop's settling runs out before the
// server can be asked. Each row in flight is said not known, once, and the
// server's rows agree with that either way.
TEST(BatchedSaves, AStopWithNoTimeToFindOutSaysNotKnown) {
    TV_REQUIRE_MARIADB();
    const std::string database = "stopfrozen";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    MariaDbServer& server = MariaDbServer::Get();
    ASSERT_TRUE(server.Client("CREATE TABLE `" + database + "`.t (id INT PRIMARY KEY, v INT)"));
    auto lock = tvtest::RowLockOf(database, u"INSERT INTO t VALUES (1500, -1)");
    struct ThawAtEnd {
        ~ThawAtEnd() { MariaDbServer::Get().Thaw(); }
    } thaw;
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"t\");\n"
        "for (i = 0; i < 3000; i = i + 1) { addrowdb(t); savetodb(t, 0, i); savetodb(t, 1, i); }\n"
        "print(\"saving\");\n"
        "print(\"saved \", updatedb(t));\n";
    bool frozen = false;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 600, 600, {}, [&](const std::string& line, pid_t pid) {
            if (line != "saving") return;
            // The first 1,000 rows are in, and the INSERT with row 1500 waits
            // for the lock: that is the statement in flight at the stop.
            EXPECT_TRUE(ServerHolds("SELECT COUNT(*) FROM `" + database + "`.t", "1000\n"));
            EXPECT_TRUE(ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'INSERT INTO%'",
                                    "1\n"));
            frozen = server.Freeze();
            kill(pid, SIGINT);
        });
    server.Thaw();
    ASSERT_FALSE(run.killed) << run.output.substr(0, 4000);
    ASSERT_TRUE(frozen);
    EXPECT_EQ(run.exitCode, 3);
    const std::string notKnown =
        " of table \"t\": whether the server carried out the statement that was given up is not known: the run was "
        "stopped, and the server could not be asked within the 1000 ms a stop leaves for it\n";
    size_t told = 0;
    for (size_t at = run.output.find(notKnown); at != std::string::npos; at = run.output.find(notKnown, at + 1)) ++told;
    EXPECT_EQ(told, 1000u) << run.output.substr(0, 4000);
    EXPECT_NE(run.output.find("Warning(line 5 function database) :row 1500 (id = 1500)" + notKnown), std::string::npos);
    EXPECT_EQ(run.output.find("carry out the statement that was given up"), std::string::npos);
    lock->Release();
    const std::string rows = Rows("SELECT COUNT(*) FROM `" + database + "`.t");
    EXPECT_TRUE(rows == "1000\n" || rows == "2000\n") << rows;
}

}  // namespace
