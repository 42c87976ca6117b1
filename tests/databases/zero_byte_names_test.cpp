// Every place where a script's text becomes a name outside the run or an SQL
// statement, given a text holding a zero byte: the call is refused with a
// warning that names the text, and nothing is run or opened. Without the
// refusal the system and the server would read each text up to its zero
// byte only: "DELETE FROM victim" + zero + "..." deletes every row of
// victim, "report" + zero + ".bak" overwrites report. The judges are the
// MariaDB test server (its rows, its tables and its general log of every
// statement and connection) and the file system (a file keeps its bytes, a
// file is not made).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "databases/databasemanager.h"
#include "mariadb_server.h"
#include "server_locks.h"
#include "server_script.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using tvtest::MariaDbServer;
using tvtest::Rows;

// One place: the script's line (prints its label and the call's answer)
// with @ where a text in quotes holds the zero byte, the line it prints, the
// warning's words with @ where the text shows the zero byte, and what the
// server's general log must not hold (empty: the place is not the server's).
// Each place runs twice: the zero byte written as the literal's escape \0,
// and joined from a text the server gave (a cell's byte).
struct Place {
    const char* label;
    std::string line;
    std::string printed;
    std::string warning;
    std::string notLogged;
};

std::string ReplacedAll(std::string text, const std::string& mark, const std::string& by) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(ZeroByteNames, EveryNameAndStatementWithAZeroByteIsRefusedAndNothingRunsOrOpens) {
    TV_REQUIRE_MARIADB();
    const std::string database = "zeronames";
    tvtest::RunFolder folder({{"server", database}, {"spare", "zerospare"}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    MariaDbServer& server = MariaDbServer::Get();
    // The server's objects, made by its root; a cell holds the name
    // "victim", a zero byte and "z", so that a script reads a text with a
    // zero byte from the server itself.
    ASSERT_TRUE(server.Client("USE `" + database +
                              "`; CREATE TABLE victim (id INT PRIMARY KEY); INSERT INTO victim VALUES (1), (2), (3);"
                              "CREATE TABLE opened (id INT); CREATE TABLE kept (id INT); CREATE TABLE dropme (id INT);"
                              "CREATE TABLE cols (id INT PRIMARY KEY, v INT, vx INT); INSERT INTO cols VALUES (1, 10, 20);"
                              "CREATE TABLE names (n VARCHAR(20)); INSERT INTO names VALUES (CONCAT('victim', CHAR(0), 'z'))"));
    {
        DataBaseManager manager(folder.Path() / "data" / "databases");
        manager.StartUp();
        std::string error;
        auto inner = manager.AddDatabase(StreamData::KindInternal, nullptr, "inner", &error);
        ASSERT_TRUE(inner && manager.RegisterDatabase(inner, &error)) << error;
    }
    // The files: one that an open for writing would empty, one that an
    // open for reading would read.
    const fs::path files = folder.Path() / "files";
    fs::create_directories(files);
    std::ofstream(files / "report") << "precious";
    std::ofstream(files / "secret") << "secret bytes";
    const std::string dir = files.string() + "/";

    const std::vector<Place> places = {
        {"query", "querydb(db, \"DROP TABLE dropme@ IF EXISTS\")", "0",
         R"(The SQL statement "DROP TABLE dropme@ IF EXISTS")", "DROP TABLE dropme"},
        {"query end", "querydb(db, \"TRUNCATE victim@\")", "0", R"(The SQL statement "TRUNCATE victim@")",
         "TRUNCATE victim"},
        {"opendb", "gettype(opendb(\"spare@x\"))", "0", R"(The database name "spare@x")", "zerospare"},
        {"opentable", "gettype(opentable(db, \"opened@x\"))", "0", R"(The table name "opened@x")", "opened"},
        {"savetodb", "savetodb(cols, \"v@x\", 99)", "0", R"(The column name "v@x")", "UPDATE `"},
        {"readfromdb", "\"[\", readfromdb(cols, \"v@x\"), \"]\"", "[ ]", R"(The column name "v@x")", ""},
        {"getdatatypedb", "\"[\", getdatatypedb(cols, \"vx@\"), \"]\"", "[ ]", R"(The column name "vx@")", ""},
        {"createtabledb name", "gettype(createtabledb(db, \"made1@\", (\"a\", \"b\"), (\"int\", \"int\")))", "0",
         R"(The table name "made1@")", "made1"},
        {"createtabledb column", "gettype(createtabledb(db, \"made2\", (\"a\", \"b@c\"), (\"int\", \"int\")))", "0",
         R"(The column name "b@c")", "made2"},
        {"createtabledb type", "gettype(createtabledb(db, \"made3\", (\"a\", \"b\"), (\"int\", \"int@\")))", "0",
         R"(The column type "int@")", "made3"},
        {"createtabledb default",
         "gettype(createtabledb(db, \"made4\", (\"a\", \"b\"), (\"int\", \"string\"), (\"primarykey\", \"default=x@y\")))",
         "0", R"(The column modifiers "default=x@y")", "made4"},
        {"deletetabledb", "deletetabledb(db, \"kept@x\")", "0", R"(The table name "kept@x")", "kept"},
        {"internal createtabledb", "gettype(createtabledb(inner, \"n@\", (\"a\", \"b\")))", "0",
         R"(The table name "n@")", ""},
        {"internal opentable", "gettype(opentable(inner, \"m@\"))", "0", R"(The table name "m@")", ""},
        {"internal savetodb", "savetodb(m, \"a@\", 5)", "0", R"(The column name "a@")", ""},
        {"internal deletetabledb", "deletetabledb(inner, \"m@\")", "0", R"(The table name "m@")", ""},
        // Files: the name the system would read is a file that exists.
        {"openfile w", "\"[\", writefile(openfile(\"" + dir + "report@.bak\", \"w\"), \"lost\", 4), \"]\"", "[ ]",
         "The file name \"" + dir + R"(report@.bak")", ""},
        {"openfile r", "\"[\", readfile(openfile(\"" + dir + "secret@.nothere\", \"r\"), 100), \"]\"", "[ ]",
         "The file name \"" + dir + R"(secret@.nothere")", ""},
        {"openfile a", "\"[\", writefile(openfile(\"" + dir + "fresh@\", \"a\"), \"new\", 3), \"]\"", "[ ]",
         "The file name \"" + dir + R"(fresh@")", ""},
        {"openfile r+", "\"[\", writefile(openfile(\"" + dir + "report@\", \"r+\"), \"lost\", 4), \"]\"", "[ ]",
         "The file name \"" + dir + R"(report@")", ""},
        // A mode with a zero byte is no mode: the file is not made.
        {"openfile mode", "\"[\", writefile(openfile(\"" + dir + "fresh2\", \"w@+\"), \"new\", 3), \"]\"", "[ ]",
         "The file " + dir + "fresh2 could not be opened: Invalid argument", ""},
        // Last: were it run, the statements after it would go to another
        // database.
        {"query use", "querydb(db, \"USE zerospare@x\")", "0", R"(The SQL statement "USE zerospare@x")",
         "USE zerospare"},
    };

    // The preamble: the databases and tables the places use, z the zero
    // byte of the cell. A DELETE whose table's name is the cell itself comes
    // first: read up to its zero byte it would delete every row of victim.
    const std::vector<std::string> preamble = {
        "db = opendb(\"server\");",
        "inner = opendb(\"inner\");",
        "m = createtabledb(inner, \"m\", (\"a\", \"b\"));",
        "names = opentable(db, \"names\");",
        "dbmovefirst(names);",
        "cell = readfromdb(names, \"n\");",
        "z = substr(cell, 6, 1);",
        "cols = opentable(db, \"cols\");",
        "dbmovefirst(cols);",
        "print(\"cell \", strlen(cell), \" \", strlen(z), \" \", asc(z));",
        "print(\"query from a cell: \", querydb(db, \"DELETE FROM \" + cell + \" WHERE id = 2\"));",
    };
    const int32_t cellQueryLine = static_cast<int32_t>(preamble.size());
    std::string script;
    for (const std::string& line : preamble) script += line + "\n";
    for (const Place& p : places) {
        for (const char* form : {"literal", "joined"}) {
            const std::string zero = form == std::string("literal") ? "\\0" : "\" + z + \"";
            script += "print(\"" + std::string(p.label) + " " + form + ": \", " + ReplacedAll(p.line, "@", zero) + ");\n";
        }
    }
    script += "print(\"saved \", updatedb(cols), \" tables \", counttablesdb(inner));\n";

    ASSERT_TRUE(server.Client("SET GLOBAL log_output = 'TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log = ON"));
    const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [](const std::string&, pid_t) {});
    ASSERT_TRUE(server.Client("SET GLOBAL general_log = OFF"));
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_NE(run.output.find("cell 8 1 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("query from a cell: 0\n"), std::string::npos) << run.output;
    // The words of the refusal, once in full.
    EXPECT_NE(run.output.find("Warning(line " + std::to_string(cellQueryLine) +
                              " function querydb) :The SQL statement \"DELETE FROM victim\\0z WHERE id = 2\" holds a "
                              "zero byte and is refused: nothing was opened or sent"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%DELETE FROM victim%'"), "0\n");
    for (const char* form : {"literal", "joined"}) {
        for (const Place& p : places) {
            SCOPED_TRACE(std::string(p.label) + " " + form);
            EXPECT_NE(run.output.find(std::string(p.label) + " " + form + ": " + p.printed + "\n"), std::string::npos)
                << run.output;
            const std::string warning = ReplacedAll(p.warning, "@", "\\0");
            const size_t first = run.output.find(warning);
            EXPECT_NE(first, std::string::npos) << run.output;
            // Said for each form: each call refuses its own text.
            if (first != std::string::npos && warning.find("\\0") != std::string::npos) {
                EXPECT_NE(run.output.find(warning, first + 1), std::string::npos) << run.output;
            }
            if (p.notLogged.empty()) continue;
            EXPECT_EQ(Rows("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%" + p.notLogged + "%'"), "0\n");
        }
    }
    EXPECT_NE(run.output.find("saved 1 tables 1\n"), std::string::npos) << run.output;
    // The file object of a refused name names it so in its later warnings.
    EXPECT_NE(run.output.find("The file object holds no open file: \"" + dir + "report\\0.bak\"\n"), std::string::npos)
        << run.output;
    // The program's own statements are in the log: it was on.
    EXPECT_NE(Rows("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%cols%'"), "0\n");

    // The server holds what it held.
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.victim ORDER BY id"), "1\n2\n3\n");
    EXPECT_EQ(Rows("SELECT id, v, vx FROM `" + database + "`.cols"), "1\t10\t20\n");
    EXPECT_EQ(Rows("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + database +
                   "' ORDER BY table_name"),
              "cols\ndropme\nkept\nnames\nopened\nvictim\n");
    // The files too: report keeps its bytes, no file is made.
    EXPECT_EQ(ReadFile(files / "report"), "precious");
    EXPECT_EQ(ReadFile(files / "secret"), "secret bytes");
    EXPECT_EQ(run.output.find("secret bytes"), std::string::npos) << run.output;
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(files)) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"report", "secret"}));
}

}  // namespace
