// The rows one updatedb sends to the MariaDB test server: each answered for
// on its own however many go in one statement, a stop of the run seen
// between statements (the rows not sent dropped with their count, the
// statement in flight ended on the server and judged), and no row the
// script never filled. The server's rows, read with the mariadb client,
// against what the save answered.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "databases/dbvalue.h"
#include "databases/odbclayer.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "server_locks.h"
#include "server_script.h"

using namespace tv::databases;

namespace {

using tvtest::MariaDbServer;
using tvtest::Rows;
using tvtest::ServerHolds;

// 10,000 added rows under autocommit, one updatedb; another session holds
// row 5000 back, so that the save is under way when Stop comes (SIGINT to
// tvrun, as F6 in the window): the run ends at once, the statement held
// back is ended on the server and said not carried out, the rows not sent
// are dropped with their count, and the server holds exactly the rows sent
// before, also once the lock goes. The statement held back is an INSERT of
// the rows 5000 to 5999, which goes in whole or not at all: it is judged
// with a probe or two, not with two for each of its thousand rows (which
// kept a stopped run going for seconds), and each of its rows is told the
// one fate.
TEST(SavedRows, AStopEndsASaveOfManyRowsBetweenItsStatements) {
    TV_REQUIRE_MARIADB();
    const std::string database = "stopmany";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.t (id INT PRIMARY KEY, v INT)"));
    auto lock = tvtest::RowLockOf(database, u"INSERT INTO t VALUES (5000, -1)");
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"t\");\n"
        "for (i = 0; i < 10000; i = i + 1) { addrowdb(t); savetodb(t, 0, i); savetodb(t, 1, i); }\n"
        "print(\"saving\");\n"
        "print(\"saved \", updatedb(t));\n"
        "print(\"never\");\n";
    bool underWay = false;
    std::chrono::steady_clock::time_point stoppedAt;
    // Prepared statements the server ran (the program's; the mariadb
    // client sends plain queries).
    auto executed = [] {
        const std::string out = Rows("SHOW GLOBAL STATUS LIKE 'Com_stmt_execute'");
        return std::stoll(out.substr(out.find('\t') + 1));
    };
    long long executedAtStop = 0;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 600, 600, {}, [&](const std::string& line, pid_t pid) {
            if (line != "saving") return;
            // The rows before 5000 are in, and the statement with row 5000
            // waits for the lock.
            underWay = ServerHolds("SELECT COUNT(*) FROM `" + database + "`.t", "5000\n") &&
                       ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'INSERT INTO%'",
                                   "1\n");
            executedAtStop = executed();
            stoppedAt = std::chrono::steady_clock::now();
            kill(pid, SIGINT);
        });
    // After the stop: the old session looked up and ended (a few
    // statements), the held-back INSERT judged by one of its rows.
    EXPECT_LT(executed() - executedAtStop, 40);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(30));
    ASSERT_FALSE(run.killed) << run.output.substr(0, 4000);
    EXPECT_TRUE(underWay);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output.find("never"), std::string::npos);
    for (const char* said :
         {"Warning(line 5 function updatedb) :The table t could not be saved: row 5000 (id = 5000) of table \"t\" was "
          "not inserted: the run was stopped before the server answered; the server may still carry the statement "
          "out\n",
          "Warning(line 5 function database) :row 5000 (id = 5000) of table \"t\": the server did not carry out the "
          "statement that was given up, so that change is not on the server\n",
          "Warning(line 5 function updatedb) :The table t could not be saved: the changes of table \"t\" were not "
          "sent, and are dropped: added rows: 4000 (the run was stopped before they were sent)\n"})
        EXPECT_NE(run.output.find(said), std::string::npos) << said;
    size_t notCarried = 0;
    for (size_t at = run.output.find("the server did not carry out"); at != std::string::npos;
         at = run.output.find("the server did not carry out", at + 1))
        ++notCarried;
    EXPECT_EQ(notCarried, 1000u);
    EXPECT_EQ(run.output.find("whether the server carried out"), std::string::npos);
    lock->Release();
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(id), MAX(id), SUM(id = v) FROM `" + database + "`.t"),
              "5000\t0\t4999\t5000\n");
}

// A FLOAT column keeps the nearest single-precision number: the row the
// script wrote holds that (as a fresh read of the table gives it), so that
// the row is found by its values again. Without a key a row is found by
// all its values: a later change and the deletion of a row whose FLOAT was
// written (an added one and a stored one) go in, where they were refused as
// rows another client had changed. Python: struct.unpack("f", struct.pack("f", 0.1)) =
// 0.10000000149011612, of 0.3 0.30000001192092896.
TEST(SavedRows, ARowWithAFloatWrittenIsFoundAgain) {
    TV_REQUIRE_MARIADB();
    const std::string database = "floats";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.f (a INT, x FLOAT); INSERT INTO `" +
                                            database + "`.f VALUES (1, 1.5)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"f\");\n"
        "dbseek(t, 0);\n"
        "print(\"stored \", savetodb(t, 1, 0.1), updatedb(t), \" \", readfromdb(t, 1));\n"
        "print(\"changed again \", savetodb(t, 0, 5), updatedb(t));\n"
        "addrowdb(t);\n"
        "dbseek(t, 1);\n"
        "print(\"added \", savetodb(t, 0, 7), savetodb(t, 1, 0.3), updatedb(t), \" \", readfromdb(t, 1));\n"
        "print(\"changed \", savetodb(t, 0, 8), updatedb(t));\n"
        "print(\"deleted \", deleterowdb(t, 1), updatedb(t));\n";
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {"--output-digits", "17"}, [](const std::string&, pid_t) {});
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(run.output,
              "stored 11 0.10000000149011612\nchanged again 11\nadded 111 0.30000001192092896\nchanged 11\n"
              "deleted 11\n");
    EXPECT_EQ(Rows("SELECT a, x FROM `" + database + "`.f"), "5\t0.1\n");
}

// A row that addrowdb added and no savetodb filled is not inserted as a
// row of defaults; savetodb where the cursor stands past the last row says
// so. On a linked table addrowdb makes the new row the current one, so a
// script written for an internal table (addrowdb; dbmovenext; savetodb)
// writes past it.
TEST(SavedRows, NoRowOfDefaultsAndNoSilentWritePastTheLastRow) {
    TV_REQUIRE_MARIADB();
    const std::string database = "unfilled";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                            "`.e (id INT PRIMARY KEY AUTO_INCREMENT, v INT DEFAULT 7); INSERT INTO `" +
                                            database + "`.e VALUES (1, 1)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"e\");\n"
        "dbmovefirst(t);\n"
        "print(\"added \", addrowdb(t), \", rows \", countrowdb(t));\n"
        "print(\"next \", dbmovenext(t), \" \", dbtableend(t));\n"
        "print(\"written \", savetodb(t, \"v\", 5));\n"
        "print(\"saved \", updatedb(t), \", rows \", countrowdb(t));\n"
        // A row whose only value is the undefined one, written into the
        // key the server makes, is a row the script filled.
        "nothing = readfromdb(t, \"v\");\n"
        "addrowdb(t);\n"
        "savetodb(t, \"id\", nothing);\n"
        "print(\"made \", updatedb(t), \", rows \", countrowdb(t), \", v \", readfromdb(t, \"v\"));\n";
    const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [](const std::string&, pid_t) {});
    ASSERT_FALSE(run.killed) << run.output;
    for (const char* said :
         {"added 1, rows 2\n", "next 0 1\n", "written 0\n", "saved 0, rows 1\n", "made 1, rows 2, v 7\n",
          "Warning(line 6 function savetodb) :A value could not be written into the table e: there is no current row: "
          "the cursor stands past the last row",
          "Warning(line 7 function updatedb) :The table e could not be saved: row 1 (id = NULL) of table \"e\" was not "
          "inserted: no savetodb wrote a value into it, and it is not made a row of defaults\n"})
        EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
    EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.e ORDER BY id"), "1\t1\n2\t7\n");
}

// Added rows go in statements of many rows where the table keeps
// transactions (InnoDB), one by one where it does not (MyISAM); either way
// a row the server refuses (a key it holds) is named on its own, and every
// other row is in.
TEST(SavedRows, EachRowIsAnsweredForInStatementsOfManyRows) {
    TV_REQUIRE_MARIADB();
    for (const char* engine : {"InnoDB", "MyISAM"}) {
        SCOPED_TRACE(engine);
        const std::string database = std::string("manyrows") + engine;
        DbConnectionSettings settings = tvtest::ServerDatabase(database, true);
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.r (id INT PRIMARY KEY, name "
                                                "VARCHAR(20)) ENGINE=" + engine + "; INSERT INTO `" + database +
                                                "`.r VALUES (1500, 'there')"));
        std::string error;
        auto made = OdbcLayer().Connect(settings, 1, &error);
        ASSERT_TRUE(made) << error;
        auto t = made->OpenTable(u"r");
        ASSERT_TRUE(t);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_TRUE(t->AddRow());
            ASSERT_TRUE(t->WriteValue(0, DbValue{i}));
            ASSERT_TRUE(t->WriteValue(1, DbValue{std::u16string(u"row")}));
        }
        EXPECT_FALSE(t->Save(nullptr));
        const std::vector<std::string> failures = t->SaveFailures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].rfind("row 1501 (id = 1500) of table \"r\" was not inserted: integrity constraint "
                                    "violation: Duplicate entry '1500' for key 'PRIMARY' (server code 1062, SQLSTATE 23000)",
                                    0),
                  0u) << failures[0];
        EXPECT_NE(failures[0].find("Duplicate entry '1500'"), std::string::npos) << failures[0];
        EXPECT_EQ(t->GetRowCount(), 3000);
        EXPECT_EQ(Rows("SELECT COUNT(*), SUM(id), SUM(name = 'row') FROM `" + database + "`.r"),
                  "3000\t4498500\t2999\n");
        // Nothing is held any more: the next save sends nothing.
        EXPECT_TRUE(t->Save(nullptr));
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM `" + database + "`.r"), "3000\n");
    }
}

}  // namespace
