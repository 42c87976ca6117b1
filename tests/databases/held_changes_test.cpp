// When the changes of a linked table reach the server, and what each save
// answers, against the MariaDB test server: the server's own rows, read
// with the mariadb client, against what the script was told. A statement
// whose end the program did not see (given up after DbQueryTimeout while a
// row lock of another session holds it, or cut off with a server that
// stopped) is found out by the next statement of the connection, and a
// transaction lost with its session is said, and not committed.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "databases/externallayer.h"
#include "databases/odbclayer.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "server_locks.h"
#include "server_script.h"

using namespace tv::databases;

namespace {

using tvtest::MariaDbServer;
using tvtest::ReadAll;
using tvtest::Rows;
using tvtest::RunServerScript;
using tvtest::ServerHolds;
using tvtest::Step;
using tvtest::WaitForStep;

// Table s5 of the script db_held: A's value is refused by the server,
// B's by the table before it is sent, C goes in, D is never saved; an
// edit, a deletion and an added row of another table are dropped by
// closetable, an emptying by closedb.
TEST(HeldChanges, ASaveAnswersForTheRowsItTried) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_held", "held");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_held.expected"));
    EXPECT_EQ(Rows("SELECT id, IFNULL(ti, 'NULL'), IFNULL(tm, 'NULL') FROM held.s5 ORDER BY id"), "3\t5\tNULL\n");
    EXPECT_EQ(Rows("SELECT id, n FROM held.kept ORDER BY id"), "1\t10\n2\t20\n3\t30\n");
}

// One rule for every kind of store: a row holding a value that savetodb
// refused is not written, and updatedb answers 0 and names it (a linked
// MariaDB table, an xls workbook, an internal database); the rows that went
// in stay. What the server, xlrd and LibreOffice (its xlsx copy read by
// openpyxl) hold afterwards, against what each call answered.
TEST(HeldChanges, ARowWithARefusedValueIsNotWrittenByAnyStore) {
    TV_REQUIRE_MARIADB();
    std::string xlrd, libreOffice;
    auto more = [&](DataBaseManager& manager, const std::filesystem::path& work) {
        const auto book = work / "book.xls";
        bool ok = false;
        const std::string made = tvtest::RunCommand(
            "/usr/bin/python3 -c \"import sys, xlwt; b = xlwt.Workbook(); b.add_sheet('First').write(0, 0, 'x'); "
            "b.save(sys.argv[1])\" " + book.string() + " 2>&1",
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
        const auto dump = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "dump_spreadsheet.py";
        bool ok = false;
        xlrd = tvtest::RunCommand("/usr/bin/python3 " + dump.string() + " " + book.string() + " 2>&1", &ok);
        bool found = false;
        const std::string soffice = tvtest::RunCommand("command -v soffice libreoffice | head -n 1", &found);
        if (!found || soffice.empty()) return;
        const std::string log = tvtest::RunCommand(soffice.substr(0, soffice.find('\n')) +
                                                       " -env:UserInstallation=file://" + (work / "profile").string() +
                                                       " --headless --convert-to xlsx --outdir " +
                                                       (work / "lo").string() + " " + book.string() + " 2>&1",
                                                   &ok);
        libreOffice =
            tvtest::RunCommand("/usr/bin/python3 " + dump.string() + " " + (work / "lo" / "book.xlsx").string() + " 2>&1",
                               &ok) +
            (ok ? "" : log);
    };
    const std::string out = RunServerScript("db_refusedrow", "refusedrow", "", more, after);
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_refusedrow.expected"));
    EXPECT_EQ(Rows("SELECT id, `when` FROM refusedrow.W ORDER BY id"), "100\t2024-02-29 23:59:58\n");
    // Row 1 (99) was left out; the row after it moved up.
    const std::string sheets = "sheets|First|W\nFirst|0|0|s|x\nW|0|0|s|id\nW|0|1|s|when\nW|1|0|n|100\n";
    EXPECT_EQ(xlrd, sheets + "W|1|1|n|45351.999976851854\n");
    if (libreOffice.empty()) GTEST_SKIP() << "LibreOffice is not installed";
    EXPECT_EQ(libreOffice, sheets + "W|1|1|s|2024-02-29 23:59:58\n");
}

}  // namespace

namespace {

// An added row whose INSERT was given up is not sent again: the next save
// first finds out whether the server carried it out (the session left
// behind is ended on the server and waited for), says which, and goes on;
// the server then holds exactly what the script was told.
TEST(GivenUp, TheNextStatementFindsOutWhatBecameOfARow) {
    TV_REQUIRE_MARIADB();
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"t\");\n"
        "print(\"ready\");\n" +
        WaitForStep(1) +
        "addrowdb(t);\n"
        "savetodb(t, \"id\", 1);\n"
        "savetodb(t, \"v\", 10);\n"
        "print(\"given up \", updatedb(t));\n" +
        WaitForStep(2) +
        "addrowdb(t);\n"
        "savetodb(t, \"id\", 2);\n"
        "savetodb(t, \"v\", 20);\n"
        "print(\"next \", updatedb(t), \", rows \", countrowdb(t), \", again \", updatedb(t));\n";
    const std::string limit =
        "the server did not answer within 2 seconds, and the statement was given up; the "
        "server may still carry it out (Settings, Database page: \"Give up a statement after (seconds)\" sets the "
        "time); whether "
        "the server carried the statement out is found out when the connection is made again";
    struct Case {
        bool carriedOut;
        const char* rows;
        const char* told;
        const char* next;
    } cases[] = {
        {true, "1\t10\n2\t20\n", "the server did carry out the statement that was given up", "next 1, rows 2, again 1"},
        {false, "2\t20\n", "the server did not carry out the statement that was given up", "next 1, rows 1, again 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carriedOut ? "carried out" : "not carried out");
        const std::string database = c.carriedOut ? "givenup1" : "givenup2";
        tvtest::RunFolder folder({{"server", database}, {"other", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                                "`.t (id INT PRIMARY KEY, v INT); "
                                                "CREATE TABLE `" +
                                                database + "`.go (n INT)"));
        std::unique_ptr<tvtest::HeldLock> lock;
        const tvtest::TvrunResult run =
            tvtest::RunTvrun(folder.Path(), script, 30, 2, {}, [&](const std::string& line, pid_t) {
                if (line == "ready") {
                    lock = tvtest::RowLockOf(database, u"INSERT INTO t VALUES (1, 99)");
                    Step(database, 1);
                } else if (line.rfind("given up ", 0) == 0) {
                    if (c.carriedOut) {
                        // The lock goes: the INSERT left behind goes in.
                        lock->Release();
                        EXPECT_TRUE(ServerHolds("SELECT id, v FROM `" + database + "`.t", "1\t10\n"));
                    }
                    Step(database, 2);
                }
            });
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_NE(run.output.find("given up 0\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(std::string(c.next) + "\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Warning(line 9 function updatedb) :The table t could not be saved: row 0 (id = 1) "
                                  "of table \"t\" was not inserted: " +
                                  limit),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("Warning(line 14 function database) :row 0 (id = 1) of table \"t\": " +
                                  std::string(c.told)),
                  std::string::npos)
            << run.output;
        lock.reset();
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.t ORDER BY id"), c.rows);
    }
}

// A save that a stop (Stop in the window, SIGINT to tvrun) ends while the
// server holds its statement back: the statement is ended on the server and
// judged before the run ends, so that the server does not carry it out
// once the lock goes.
TEST(GivenUp, AStoppedSaveEndsTheStatementItGaveUp) {
    TV_REQUIRE_MARIADB();
    const std::string database = "stoppedsave";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.t (id INT PRIMARY KEY, v INT)"));
    auto lock = tvtest::RowLockOf(database, u"INSERT INTO t VALUES (1, 99)");
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"t\");\n"
        "addrowdb(t);\n"
        "savetodb(t, \"id\", 1);\n"
        "print(\"saving\");\n"
        "print(\"saved \", updatedb(t));\n"
        "print(\"never\");\n";
    bool waiting = false;
    std::chrono::steady_clock::time_point stoppedAt;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 600, 600, {}, [&](const std::string& line, pid_t pid) {
            if (line != "saving") return;
            // Stopped once the server holds the INSERT back.
            waiting = ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'INSERT INTO%'",
                                  "1\n");
            stoppedAt = std::chrono::steady_clock::now();
            kill(pid, SIGINT);
        });
    // The run ends at once, far within the statement's limit of 600 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(30));
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_TRUE(waiting);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(run.output.find("never"), std::string::npos) << run.output;
    for (const char* said :
         {"Warning(line 6 function updatedb) :The table t could not be saved: row 0 (id = 1) of table \"t\" was not "
          "inserted: the run was stopped before the server answered; the server may still carry the statement out\n",
          "Warning(line 6 function database) :row 0 (id = 1) of table \"t\": the server did not carry out the "
          "statement that was given up, so that change is not on the server\n"})
        EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
    // The lock goes: what the stop ended stays undone.
    lock->Release();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM `" + database + "`.t"), "0\n");
}

// A transaction of the script whose session is given up is rolled back
// with it: the next statement says so, statements are refused until the
// script begins a new transaction (or ends the old one), COMMIT answers 0,
// and the statement given up is found to have been ended on the server.
TEST(GivenUp, ALostTransactionIsSaidAndNotCommitted) {
    TV_REQUIRE_MARIADB();
    const std::string database = "lostwork";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.tx (id INT PRIMARY KEY); CREATE TABLE `" +
                                            database + "`.go (n INT)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "print(\"begin \", querydb(db, \"START TRANSACTION\"));\n"
        "print(\"first \", querydb(db, \"INSERT INTO tx VALUES (1)\"));\n"
        "print(\"ready\");\n" +
        WaitForStep(1) +
        "print(\"second \", querydb(db, \"INSERT INTO tx VALUES (2)\"));\n"
        "print(\"third \", querydb(db, \"INSERT INTO tx VALUES (3)\"));\n"
        "print(\"commit \", querydb(db, \"COMMIT\"));\n"
        "print(\"begun again \", querydb(db, \"START TRANSACTION\"));\n"
        "print(\"fourth \", querydb(db, \"INSERT INTO tx VALUES (4)\"));\n"
        "print(\"committed \", querydb(db, \"COMMIT\"));\n";
    std::unique_ptr<tvtest::HeldLock> lock;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 2, {}, [&](const std::string& line, pid_t) {
            if (line != "ready") return;
            lock = tvtest::RowLockOf(database, u"INSERT INTO tx VALUES (2)");
            Step(database, 1);
        });
    ASSERT_FALSE(run.killed) << run.output;
    for (const char* line : {"begin 1\n", "first 1\n", "second 0\n", "third 0\n", "commit 0\n", "begun again 1\n",
                             "fourth 1\n", "committed 1\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    for (const char* warning :
         {"Warning(line 8 function database) :the session with the server was lost, and with it the transaction the "
          "script had begun: the server rolled it back, and its statements are undone",
          "Warning(line 8 function database) :refused: the transaction the script had begun was rolled back with "
          "the lost session; begin a new one (START TRANSACTION or BEGIN) or end it (ROLLBACK) first",
          "Warning(line 9 function database) :refused: the transaction",
          "Warning(line 10 function database) :the statement given up at line 7 was still running on the server and "
          "was ended there before it finished"})
        EXPECT_NE(run.output.find(warning), std::string::npos) << warning << "\n" << run.output;
    lock.reset();
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.tx ORDER BY id"), "4\n");
}

// The same after a server killed and started again, under autocommit off:
// the new session has autocommit off again, the rows of a table saved in
// the lost transaction are read again from the server, and only what was
// committed afterwards stays.
TEST(GivenUpZ, ATransactionLostWithARestartedServer) {
    TV_REQUIRE_MARIADB();
    const std::string database = "restarted";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.tx (id INT PRIMARY KEY)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"tx\");\n"
        "print(\"off \", querydb(db, \"SET autocommit = 0\"));\n"
        "addrowdb(t);\n"
        "savetodb(t, 0, 1);\n"
        "print(\"saved \", updatedb(t), \", rows \", countrowdb(t));\n"
        "print(\"ready\");\n"
        "k = 0;\n"
        "while (querydb(other, \"SELECT 1\") == 1 && k < 3000) { sleep(20); k = k + 1; }\n"
        "while (querydb(other, \"SELECT 1\") == 0 && k < 3000) { sleep(20); k = k + 1; }\n"
        "print(\"back\");\n"
        "print(\"second \", querydb(db, \"INSERT INTO tx VALUES (2)\"));\n"
        "print(\"third \", querydb(db, \"INSERT INTO tx VALUES (3)\"));\n"
        "print(\"commit \", querydb(db, \"COMMIT\"));\n"
        "print(\"ended \", querydb(db, \"ROLLBACK\"), \", rows \", countrowdb(t));\n"
        "print(\"fifth \", querydb(db, \"INSERT INTO tx VALUES (5)\"));\n"
        "print(\"sixth \", querydb(db, \"INSERT INTO tx VALUES (6)\"));\n"
        "print(\"undone \", querydb(db, \"ROLLBACK\"));\n"
        "print(\"seventh \", querydb(db, \"INSERT INTO tx VALUES (7)\"), \", committed \", "
        "querydb(db, \"COMMIT\"));\n";
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
            if (line != "ready") return;
            MariaDbServer::Get().Stop();
            EXPECT_TRUE(MariaDbServer::Get().Restart()) << MariaDbServer::Get().Error();
        });
    ASSERT_FALSE(run.killed) << run.output;
    for (const char* line : {"off 1\n", "saved 1, rows 1\n", "back\n", "second 0\n", "third 0\n", "commit 0\n",
                             "ended 1, rows 0\n", "fifth 1\n", "sixth 1\n", "undone 1\n", "seventh 1, committed 1\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    for (const char* warning :
         {"Warning(line 13 function database) :the session with the server was lost, and with it the transaction",
          "Warning(line 13 function database) :refused: the transaction",
          "Warning(line 14 function database) :refused: the transaction",
          "Warning(line 16 function database) :the rows of table \"tx\" were read again from the server: the "
          "transaction they were saved in was rolled back"})
        EXPECT_NE(run.output.find(warning), std::string::npos) << warning << "\n" << run.output;
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.tx ORDER BY id"), "7\n");
}

// A save loop while the server stops and comes back: every row whose save
// answered 1 is on the server, every row answered 0 is not (none is written
// by a later save), unless the next session says that the server carried
// its statement out after all.
TEST(GivenUpZ, EverySaveAnswersWhatTheServerHoldsAcrossARestart) {
    TV_REQUIRE_MARIADB();
    const std::string database = "saveloop";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.r (id INT PRIMARY KEY)"));
    // Rows 1-10 before the stop, 11-15 while the server is away, 16-25 once
    // it is back (the script waits for each through a second connection).
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"r\");\n"
        "k = 0;\n"
        "for (i = 1; i <= 25; i = i + 1) {\n"
        "  if (i == 11) {\n"
        "    print(\"stop\");\n"
        "    while (querydb(other, \"SELECT 1\") == 1 && k < 3000) { sleep(20); k = k + 1; }\n"
        "  }\n"
        "  if (i == 16) {\n"
        "    print(\"start\");\n"
        "    while (querydb(other, \"SELECT 1\") == 0 && k < 3000) { sleep(20); k = k + 1; }\n"
        "  }\n"
        "  addrowdb(t);\n"
        "  savetodb(t, 0, i);\n"
        "  print(\"row \", i, \" \", updatedb(t));\n"
        "}\n";
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
            if (line == "stop") {
                MariaDbServer::Get().Stop();
            } else if (line == "start") {
                EXPECT_TRUE(MariaDbServer::Get().Restart()) << MariaDbServer::Get().Error();
            }
        });
    ASSERT_FALSE(run.killed) << run.output;
    std::set<int> answered1, answered0, carriedOut;
    const std::regex rowLine("row ([0-9]+) ([01])\n");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), rowLine), end; it != end; ++it)
        ((*it)[2] == "1" ? answered1 : answered0).insert(std::stoi((*it)[1]));
    const std::regex carried("\\(id = ([0-9]+)\\) of table \"r\": the server did carry out");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), carried), end; it != end; ++it)
        carriedOut.insert(std::stoi((*it)[1]));
    EXPECT_EQ(answered1.size() + answered0.size(), 25u) << run.output;
    for (int i = 1; i <= 10; ++i) EXPECT_TRUE(answered1.count(i)) << i << run.output;
    for (int i = 11; i <= 15; ++i) EXPECT_TRUE(answered0.count(i)) << i << run.output;
    for (int i = 16; i <= 25; ++i) EXPECT_TRUE(answered1.count(i)) << i << run.output;
    std::string expected;
    for (int i = 1; i <= 25; ++i)
        if (answered1.count(i) || carriedOut.count(i)) expected += std::to_string(i) + "\n";
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.r ORDER BY id"), expected) << run.output;
}

}  // namespace
