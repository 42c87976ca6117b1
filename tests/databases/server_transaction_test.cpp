// Whether the script's transaction is open is the server's to say, against
// the MariaDB test server: a temporary table made or dropped, and COMMIT AND
// CHAIN, leave it open, so that a deadlock made by a second session, or the
// session killed, takes the rows saved in it with it, and that is said; a
// row refused in a table without transactions under autocommit off is a
// refused row, not a rolled-back transaction; after a transaction lost with
// its session the table shows what the server holds, and a save is refused
// until the script begins anew. The server's rows, its transactions
// (information_schema.INNODB_TRX) and its general log are the judge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "databases/dbvalue.h"
#include "general_log.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "server_locks.h"
#include "server_script.h"

namespace {

using tvtest::MariaDbServer;
using tvtest::Printed;
using tvtest::Rows;
using tvtest::ServerHolds;
using tvtest::Step;
using tvtest::WaitForStep;

const std::string kDeadlock =
    "serialization failure: Deadlock found when trying to get lock; try restarting transaction (server code 1213, "
    "SQLSTATE 40001)";

// The transactions the server holds open with changes in them for sessions
// of the database (of column what: their number, or their sessions).
std::string ScriptTransactions(const std::string& database, const std::string& what = "COUNT(*)") {
    return Rows("SELECT " + what + " FROM information_schema.INNODB_TRX t JOIN information_schema.PROCESSLIST p ON "
                "p.ID = t.trx_mysql_thread_id WHERE p.DB = '" + database + "' AND t.trx_rows_modified > 0");
}

// A case of TheServerSaysWhetherTheTransactionIsOpen: how the script begins,
// the statements it runs around its first save, whether a deadlock or a
// killed session ends the transaction, and the server's rows at the end.
struct TransactionCase {
    const char* name;
    const char* begin;
    std::vector<std::string> before, after;  // around the first save
    bool deadlock;                           // else the session is killed
    const char* held;
};

std::string Querydbs(const std::vector<std::string>& statements) {
    std::string text;
    for (const std::string& s : statements) text += "print(\"" + s + " \", querydb(db, \"" + s + "\"));\n";
    return text;
}

// The script of a case: it waits for step 1 between its saves of keys 1
// and 2 and its save of keys 10, 20, 11.
std::string TransactionScript(const TransactionCase& k) {
    return "db = opendb(\"server\");\n"
           "other = opendb(\"other\");\n"
           "t = opentable(db, \"dl\");\n"
           "print(\"begun \", querydb(db, \"" + std::string(k.begin) + "\"));\n" + Querydbs(k.before) +
           "addrowdb(t); savetodb(t, 0, 1); savetodb(t, 1, \"script\");\n"
           "print(\"first \", updatedb(t));\n" + Querydbs(k.after) +
           "addrowdb(t); savetodb(t, 0, 2); savetodb(t, 1, \"script\");\n"
           "print(\"second \", updatedb(t));\n"
           "print(\"ready\");\n" +
           WaitForStep(1) +
           "addrowdb(t); savetodb(t, 0, 10); savetodb(t, 1, \"script\");\n"
           "addrowdb(t); savetodb(t, 0, 20); savetodb(t, 1, \"script\");\n"
           "addrowdb(t); savetodb(t, 0, 11); savetodb(t, 1, \"script\");\n"
           "print(\"sent \", updatedb(t));\n"
           "print(\"commit \", querydb(db, \"COMMIT\"));\n"
           "dbmovefirst(t);\n"
           "while (dbtableend(t) == 0) { print(readfromdb(t, 0), \":\", readfromdb(t, 1)); dbmovenext(t); }\n"
           "print(\"rollback \", querydb(db, \"ROLLBACK\"));\n"
           "addrowdb(t); savetodb(t, 0, 30); savetodb(t, 1, \"after\");\n"
           "print(\"after \", updatedb(t));\n"
           "print(\"committed \", querydb(db, \"COMMIT\"));\n";
}

// What the script of a case prints (the boxes and warnings aside).
std::string TransactionPrinted(const TransactionCase& k) {
    auto answered = [](const std::vector<std::string>& list) {
        std::string text;
        for (const std::string& s : list) text += s + " 1\n";
        return text;
    };
    const std::string shown = std::string(k.held).find("1\tscript") != std::string::npos ? "1:script\n" : "";
    return "begun 1\n" + answered(k.before) + "first 1\n" + answered(k.after) + "second 1\nready\nsent 0\ncommit 0\n" +
           shown + "rollback 1\nafter 1\ncommitted 1\n";
}

// What the run says of the transaction rolled back by a deadlock or lost
// with the session.
std::vector<std::string> TransactionSaid(bool deadlock) {
    const std::string readAgain =
        "the rows of table \"dl\" were read again from the server: the transaction they were saved in was rolled "
        "back\n";
    if (deadlock)
        return {"the server rolled back the transaction the script had begun when it refused a statement of it (" +
                    kDeadlock + "): its statements are undone\n",
                readAgain,
                "refused: the transaction the script had begun was rolled back by the server; begin a new one (START "
                "TRANSACTION or BEGIN) or end it (ROLLBACK) first\n"};
    return {"the session with the server was lost, and with it the transaction the script had begun: the server "
            "rolled it back, and its statements are undone\n",
            readAgain,
            "refused: the transaction the script had begun was rolled back with the lost session; begin a new one "
            "(START TRANSACTION or BEGIN) or end it (ROLLBACK) first\n"};
}

// A script begins a transaction (or switches autocommit off), runs the
// statements of a case around its first save, saves key 2, and then either
// meets a deadlock made by a second session (its save of keys 10, 20, 11
// waits for the client's lock, and the client waits for key 2) or has its
// session killed by the server's root. Whatever the statements were, the
// server says the transaction was open (an InnoDB transaction of the
// script's session), rolls it back, and the script is told: the save
// answers 0, COMMIT is refused, the table shows what the server holds, and
// only ROLLBACK lets it write again. The general log shows that nothing of
// the save was sent after the deadlock.
TEST(ServerTransactions, TheServerSaysWhetherTheTransactionIsOpen) {
    TV_REQUIRE_MARIADB();
    const TransactionCase cases[] = {
        {"temporary table", "START TRANSACTION", {"CREATE TEMPORARY TABLE tmp8 (a INT)"}, {}, true, "30\tafter\n"},
        {"temporary table dropped", "START TRANSACTION", {"CREATE TEMPORARY TABLE tmp8 (a INT)"},
         {"DROP TEMPORARY TABLE tmp8"}, true, "30\tafter\n"},
        {"commit and chain", "START TRANSACTION", {}, {"COMMIT AND CHAIN"}, true, "1\tscript\n30\tafter\n"},
        {"autocommit off", "SET autocommit = 0", {"CREATE TEMPORARY TABLE tmp8 (a INT)"}, {}, true,
         "30\tafter\n"},
        {"temporary table, session killed", "START TRANSACTION", {"CREATE TEMPORARY TABLE tmp8 (a INT)"}, {}, false,
         "30\tafter\n"},
        {"commit and chain, session killed", "START TRANSACTION", {}, {"COMMIT AND CHAIN"}, false,
         "1\tscript\n30\tafter\n"},
    };
    int n = 0;
    for (const TransactionCase& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string database = "judged" + std::to_string(++n);
        tvtest::RunFolder folder({{"server", database}, {"other", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(tvtest::MakeDeadlockTables(database));
        const std::string script = TransactionScript(k);
        std::unique_ptr<tvtest::HeldLock> client;
        std::string openAtReady;
        tvtest::GeneralLog log;
        const tvtest::TvrunResult result =
            tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
                if (line != "ready") return;
                // The server holds the script's transaction open, whatever
                // the statements were.
                openAtReady = ScriptTransactions(database);
                if (!k.deadlock) {
                    std::string id = ScriptTransactions(database, "t.trx_mysql_thread_id");
                    ASSERT_FALSE(id.empty());
                    id.pop_back();
                    ASSERT_TRUE(MariaDbServer::Get().Client("KILL " + id));
                    EXPECT_TRUE(ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id,
                                            "0\n"));
                    // The client holds key 20: the script's save of it
                    // would wait, and must not be sent at all.
                    client = tvtest::RowLockOf(database, u"INSERT INTO dl VALUES (20, 'client')");
                    Step(database, 1);
                    return;
                }
                // The script's INSERT waits for the keys from 20 on: the
                // client's wait for key 2 closes the circle, and the server
                // ends the script's transaction.
                client = tvtest::DeadlockTheScript(database, 2);
            });
        ASSERT_FALSE(result.killed) << result.output;
        client.reset();
        EXPECT_EQ(openAtReady, "1\n") << result.output;
        EXPECT_EQ(Printed(result.output), TransactionPrinted(k)) << result.output;
        const std::vector<std::string> said = TransactionSaid(k.deadlock);
        for (const std::string& s : said)
            EXPECT_NE(result.output.find(s), std::string::npos) << s << "\n" << result.output;
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.dl ORDER BY id"), k.held);
        // Nothing of the save went to the server after the deadlock (rows
        // 10 and 11 would have been stored outside any transaction), nor
        // anything at all once the session was gone.
        const std::string sent = log.Changes("`" + database + "`.`dl`");
        EXPECT_EQ(sent.find("VALUES (10, 'script')\n"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("VALUES (11, 'script')\n"), std::string::npos) << sent;
        if (!k.deadlock) {
            EXPECT_EQ(sent.find("(20, 'script')"), std::string::npos) << sent;
        }
    }
}

// Autocommit off, and a save of keys 10, 1 (a key the table holds) and 11:
// in a MyISAM table the server keeps no transaction (its @@in_transaction
// stays 0), the duplicate is a refused row, and 10 and 11 go in; in an
// InnoDB table the duplicate undoes its own statement only, the
// transaction stays open, and COMMIT keeps 10 and 11. Either way nothing
// is said to be rolled back, and later statements go in.
TEST(ServerTransactions, ARefusedRowUnderAutocommitOffIsARefusedRow) {
    TV_REQUIRE_MARIADB();
    for (const char* engine : {"MyISAM", "InnoDB"}) {
        SCOPED_TRACE(engine);
        const std::string database = std::string("refusedrow") + engine;
        tvtest::RunFolder folder({{"server", database}, {"other", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                                "`.m (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=" + engine +
                                                "; INSERT INTO `" + database + "`.m VALUES (1, 'server'); "
                                                "CREATE TABLE `" + database + "`.go (n INT)"));
        const std::string script =
            "db = opendb(\"server\");\n"
            "other = opendb(\"other\");\n"
            "t = opentable(db, \"m\");\n"
            "print(\"off \", querydb(db, \"SET autocommit = 0\"));\n"
            "addrowdb(t); savetodb(t, 0, 10); savetodb(t, 1, \"script\");\n"
            "addrowdb(t); savetodb(t, 0, 1); savetodb(t, 1, \"script\");\n"
            "addrowdb(t); savetodb(t, 0, 11); savetodb(t, 1, \"script\");\n"
            "print(\"saved \", updatedb(t));\n"
            "print(\"ready\");\n" +
            WaitForStep(1) +
            "print(\"later \", querydb(db, \"INSERT INTO m VALUES (12, 'later')\"));\n"
            "print(\"commit \", querydb(db, \"COMMIT\"));\n"
            "dbmovefirst(t);\n"
            "while (dbtableend(t) == 0) { print(readfromdb(t, 0), \":\", readfromdb(t, 1)); dbmovenext(t); }\n";
        std::string open;
        tvtest::GeneralLog log;
        const tvtest::TvrunResult result =
            tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
                if (line != "ready") return;
                open = ScriptTransactions(database);
                Step(database, 1);
            });
        ASSERT_FALSE(result.killed) << result.output;
        // The server's own word: a transaction of the session only where
        // the table keeps them.
        EXPECT_EQ(open, std::string(engine) == "InnoDB" ? "1\n" : "0\n");
        EXPECT_EQ(Printed(result.output),
                  "off 1\nsaved 0\nready\nlater 1\ncommit 1\n1:server\n10:script\n11:script\n");
        EXPECT_NE(result.output.find("Warning(line 8 function updatedb) :The table m could not be saved: row 2 (id = 1) "
                                     "of table \"m\" was not inserted: "),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("Duplicate entry '1' for key 'PRIMARY'"), std::string::npos) << result.output;
        for (const char* unsaid : {"rolled back", "refused:", "were not sent"})
            EXPECT_EQ(result.output.find(unsaid), std::string::npos) << unsaid << "\n" << result.output;
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.m ORDER BY id"),
                  "1\tserver\n10\tscript\n11\tscript\n12\tlater\n");
        EXPECT_NE(log.Changes("(11, 'script')"), "") << log.Changes();
    }
}

// A transaction lost with its session in the middle of a save of 3,000 rows
// (the session killed while its second INSERT waits for another client's
// lock): the save answers 0, and the table shows what the server holds (none
// of the rows) at once; a second updatedb, with nothing held, is refused too
// (of the database, once for all its tables) until the script ends the
// transaction; then the script writes again.
TEST(ServerTransactions, ATableShowsNoRowsOfATransactionLostWithItsSession) {
    TV_REQUIRE_MARIADB();
    const std::string database = "lostrows";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.r (id INT PRIMARY KEY, v INT)"));
    auto lock = tvtest::RowLockOf(database, u"INSERT INTO r VALUES (1500, -1)");
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"r\");\n"
        "print(\"begun \", querydb(db, \"START TRANSACTION\"));\n"
        "for (i = 0; i < 3000; i = i + 1) { addrowdb(t); savetodb(t, 0, i); savetodb(t, 1, i); }\n"
        "print(\"saving\");\n"
        "print(\"saved \", updatedb(t), \", rows \", countrowdb(t));\n"
        "print(\"again \", updatedb(t), \", rows \", countrowdb(t));\n"
        "u = opentable(db, \"r\");\n"
        "print(\"database \", updatedb(db));\n"
        "print(\"rollback \", querydb(db, \"ROLLBACK\"));\n"
        "addrowdb(t); savetodb(t, 0, 5000); savetodb(t, 1, 5000);\n"
        "print(\"after \", updatedb(t), \", rows \", countrowdb(t));\n";
    const tvtest::TvrunResult result =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
            if (line != "saving") return;
            // The first 1,000 rows are in the transaction, and the INSERT
            // with row 1500 waits for the lock.
            EXPECT_TRUE(ServerHolds("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT'",
                                    "1\n"));
            std::string id = Rows("SELECT trx_mysql_thread_id FROM information_schema.INNODB_TRX WHERE trx_state = "
                                  "'LOCK WAIT'");
            ASSERT_FALSE(id.empty());
            id.pop_back();
            ASSERT_TRUE(MariaDbServer::Get().Client("KILL " + id));
            EXPECT_TRUE(ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id, "0\n"));
            lock->Release();
        });
    ASSERT_FALSE(result.killed) << result.output.substr(0, 4000);
    EXPECT_EQ(Printed(result.output),
              "begun 1\nsaving\nsaved 0, rows 0\nagain 0, rows 0\ndatabase 0\nrollback 1\nafter 1, rows 1\n")
        << result.output.substr(0, 4000);
    // A save of the database (two tables) is refused once.
    const std::string refused = "refused: the transaction the script had begun was rolled back with the lost session";
    const size_t line = result.output.find("Warning(line 9 function updatedb)");
    ASSERT_NE(line, std::string::npos) << result.output.substr(0, 4000);
    const std::string databaseSaid = result.output.substr(line, result.output.find('\n', line) - line);
    EXPECT_NE(databaseSaid.find(refused), std::string::npos) << databaseSaid;
    EXPECT_EQ(databaseSaid.find(refused), databaseSaid.rfind(refused)) << databaseSaid;
    for (const char* said :
         {"the session with the server was lost, and with it the transaction the script had begun",
          "the rows of table \"r\" were read again from the server: the transaction they were saved in was rolled back",
          "Warning(line 7 function updatedb) :The table r could not be saved: refused: the transaction the script had "
          "begun was rolled back with the lost session"})
        EXPECT_NE(result.output.find(said), std::string::npos) << said << "\n" << result.output.substr(0, 4000);
    EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.r ORDER BY id"), "5000\t5000\n");
}

// A lock wait past the session's innodb_lock_wait_timeout (one second;
// another session holds key 5) in the script's transaction: by default the
// server undoes the statement only (the transaction stays open), and the
// save goes on row by row, so that COMMIT keeps the rest; under
// innodb_rollback_on_timeout it rolls back the whole transaction, nothing
// more is sent, COMMIT is refused and the table shows what the server
// holds.
TEST(ServerTransactionsZ, ALockWaitPastItsLimitRollsBackOnlyWhereTheServerDoes) {
    TV_REQUIRE_MARIADB();
    MariaDbServer& server = MariaDbServer::Get();
    struct Restore {
        ~Restore() {
            MariaDbServer::Get().Stop();
            MariaDbServer::Get().Restart();
        }
    } restore;
    for (const bool rollsBack : {false, true}) {
        SCOPED_TRACE(rollsBack ? "innodb_rollback_on_timeout" : "by default");
        if (rollsBack) {
            server.Stop();
            ASSERT_TRUE(server.Restart({"--innodb-rollback-on-timeout"})) << server.Error();
        }
        EXPECT_EQ(Rows("SELECT @@innodb_rollback_on_timeout"), rollsBack ? "1\n" : "0\n");
        const std::string database = rollsBack ? "waitrollsback" : "waitrefused";
        auto c = tvtest::ConnectToServer(database, true);
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->Execute(u"CREATE TABLE lw (id INT PRIMARY KEY, v INT)"));
        auto t = c->OpenTable(u"lw");
        ASSERT_TRUE(t);
        auto lock = tvtest::RowLockOf(database, u"INSERT INTO lw VALUES (5, -1)");
        ASSERT_TRUE(c->Execute(u"SET innodb_lock_wait_timeout = 1"));
        ASSERT_TRUE(c->Execute(u"START TRANSACTION"));
        auto add = [&](std::initializer_list<int32_t> keys) {
            for (int32_t k : keys)
                ASSERT_TRUE(t->AddRow() && t->WriteValue(0, tv::databases::DbValue{k}) &&
                            t->WriteValue(1, tv::databases::DbValue{k}));
        };
        add({1});
        EXPECT_TRUE(t->Save(nullptr)) << t->LastError();
        add({4, 5, 6});
        EXPECT_FALSE(t->Save(nullptr));
        const std::vector<std::string> failures = t->SaveFailures();
        ASSERT_FALSE(failures.empty());
        for (const std::string& f : failures)
            EXPECT_NE(f.find("Lock wait timeout exceeded"), std::string::npos) << f;
        if (!rollsBack) {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_NE(failures[0].find("(id = 5) of table \"lw\" was not inserted"), std::string::npos) << failures[0];
        }
        EXPECT_EQ(c->Execute(u"COMMIT"), !rollsBack) << c->LastError();
        if (rollsBack) {
            EXPECT_EQ(c->LastError(), "refused: the transaction the script had begun was rolled back by the server; "
                                      "begin a new one (START TRANSACTION or BEGIN) or end it (ROLLBACK) first");
        }
        lock->Release();
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.lw ORDER BY id"), rollsBack ? "" : "1\t1\n4\t4\n6\t6\n");
        EXPECT_EQ(t->GetRowCount(), rollsBack ? 0 : 3);
    }
}

}  // namespace
