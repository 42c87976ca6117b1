// The warnings, errors and boxes a run can give, in both shipped languages:
// each script below provokes some of them and runs through tvrun in English
// and in Russian. An English run shows no Cyrillic; a Russian run shows no
// English: its only Latin words are the names of built-ins, the script's own
// names (files, variables), the language's keywords and a few names of
// things (Tervalon, ASCII, FIFO). "EMPTY", the word of a text that neither
// language has, never shows. The texts themselves are the language files'
// (the English goldens compare their words); this walk checks that every
// text comes from them, in the language of the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "funclib/builtintable.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct WalkCase {
    const char* name;
    const char* script;
    const char* names;  // Latin words of the script that its messages may quote
    // Databases registered in the run's data folder: "calc" an internal
    // database, "book" an xlsx workbook (written by openpyxl)
    const char* databases = "";
};

// Each script ends in the messages it provokes; a script with an error
// stops there, so every error has a script of its own.
const WalkCase kCases[] = {
    // Warnings of numeric values and of the functions on them.
    {"domains",
     "x = ln(0);\n"
     "x = rad(-1, 2);\n"
     "x = pow(toextnumber(10), 1e9);\n"
     "x = noc(0, 0);\n"
     "x = tonumber(\"1e999999999\");\n"
     "s = \"abc\";\n"
     "z = s / 0;\n"
     "x = exp(1e10);\n"
     "x = toextnumber(\"1e999999999\");\n"
     "x = toextnumber(\"abc\");\n"
     "x = toextnumber(\"12abc\");\n"
     "x = arccosh(toextnumber(\"0.5\"));\n"
     "x = arctanh(toextnumber(1));\n"
     "x = arccotanh(toextnumber(\"0.5\"));\n"
     "x = arcsech(toextnumber(2));\n"
     "x = arccosech(toextnumber(0));\n"
     "x = cotanh(toextnumber(0));\n"
     "x = arcsin(toextnumber(2));\n"
     "x = arcsec(toextnumber(\"0.5\"));\n"
     "x = factorial(toextnumber(-1));\n"
     "x = toextnumber(0) ^ toextnumber(-1);\n"
     "x = pow(toextnumber(0), toextnumber(-1));\n",
     "abc"},
    {"repeated_warning", "for (i = 0; i < 3; i = i + 1) x = ln(0);\n", ""},
    {"division_by_zero", "x = 1 / 0;\n", ""},
    {"extreme_division_by_zero", "x = toextnumber(1) / toextnumber(0);\n", ""},
    {"remainder_by_zero", "a = 7;\nb = 0;\nx = a % b;\n", ""},
    {"matrix_size",
     "m = creatematrix();\nsetmatrixsize(m, 5000, 5000);\nsetmatrixsize(m, -1, 2);\nsetmatrixsize(m, \"abc\", 2);\n"
     "setmatrixsize(m, 4096.5, 2);\n",
     "abc"},
    {"files",
     "f = openfile(\"nofile.txt\", \"r\");\n"
     "t = readfile(f, 10);\n"
     "g = openfile(\"nodir/out.txt\", \"w\");\n",
     "nofile txt nodir out"},
    {"no_windows", "sw = createwindow(20, 20, 700, 500, 0);\ngw = creategraphwindow(sw, 10, 10, 640, 420);\n", ""},
    // The media box walks in the sound tests: a run of tvrun has no player.
    {"not_available", "playsound(\"nosound.wav\", 1);\n", "nosound wav"},
    // Errors of the script text, each stopping its run.
    {"unknown_function", "x = nosuch(1);\n", "nosuch"},
    {"argument_count", "function f(number a) { return a; }\nx = f(1, 2);\n", "number"},
    {"builtin_argument_count", "x = ln(1, 2, 3);\n", ""},
    {"string_open", "x = \"abc;\n", "abc"},
    {"comment_open", "x = 1; /* no end\n", "no end"},
    {"missing_semicolon", "x = 1\ny = 2;\n", ""},
    {"missing_brace", "if (1) { x = 1;\n", ""},
    {"extra_brace", "x = 1; }\n", ""},
    {"do_without_while", "do { x = 1; }\n", ""},
    {"else_without_if", "else { x = 1; }\n", ""},
    {"missing_operand", "x = 1 + ;\n", ""},
    {"bad_number", "x = 1.2.3;\n", ""},
    {"include_unreadable", "include(\"nofile.tvns\");\n", "nofile tvns"},
    {"include_not_regular", "include(\"/dev/null\");\n", "dev null"},
    {"include_name", "include(\"\");\n", ""},
    {"keyword_as_name", "while = 3;\n", ""},
    {"function_without_body", "function f(number a)\n", ""},
    {"calls_nesting", "function f(number a) { return f(a); }\nx = f(1);\n", ""},
    {"brackets_nesting", "x = ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
     "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
     "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1;\n", ""},
    {"index", "m[1] = 2;\nx = m[-1];\n", ""},
    {"non_ascii", "x = 1 + \xc3\xa9;\n", ""},
    // Refusals of databases and tables, each with its reason.
    {"databases",
     "a = opendb(\"nothing\");\n"
     "c = opendb(\"calc\");\n"
     "t = opentable(c, \"nosuch\");\n"
     "u = createtabledb(c, \"u\", \"x\", \"nosuchtype\");\n"
     "t = createtabledb(c, \"t\", \"x\");\n"
     "addrowdb(t);\n"
     "savetodb(t, \"y\", 5);\n"
     "savetodb(t, 7, 5);\n"
     "savetodb(t, -1, 5);\n"
     "savetodb(t, 0, a);\n"
     "v = createtabledb(c, \"v\", \"x\", \"int\", \"unique\");\n",
     // the script's names and the column words the refusal of a type or a
     // modifier lists
     "nothing calc nosuch nosuchtype bool byte short int bigint float string longstring datetime extnumber array "
     "coord coordarray extfraction timeprec boolean bit tinyint smallint integer double real text varchar char "
     "longtext date time timestamp unique null notnull primarykey autoinc default value",
     "calc"},
    {"workbook",
     "b = opendb(\"book\");\n"
     "t = opentable(b, \"nosheet\");\n"
     "s = opentable(b, \"Sheet\");\n"
     "addrowdb(s);\n"
     "savetodb(s, 0, 1);\n",
     "book nosheet Sheet xlsx", "book"},
};

// Latin words every Russian run may show besides those of its script.
const char* const kAllowedWords[] = {
    "Tervalon", "ASCII", "FIFO", "do", "while", "if", "else", "include", "function", "number", "box",
    // the player element of the media system, named in its package's terms
    "playbin", "gstreamer", "plugins", "base",
    // kinds of files and columns as their programs name them
    "xls", "xlsx", "Excel", "BIFF", "XML", "ODBC", "NULL", "NOT", "TIME", "workbook", "DbConnectTimeout",
    "DbQueryTimeout",
};

// Writes the databases a case names into the data folder of its runs.
void RegisterDatabases(const fs::path& work, const std::string& databases) {
    const fs::path folder = work / "data" / "databases";
    fs::create_directories(folder);
    if (databases.find("calc") != std::string::npos) {
        tvtest::WriteFileBytes(folder / "calc.tvdml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<dboptions version=\"1.0\"><type "
                               "value=\"file\"/><stream name=\"calc\"/><file value=\"calc\"/></dboptions>\n");
        // The table file of a database "calc" without tables.
        tvtest::WriteFileBytes(folder / "calc.tvfdb", std::string("\x02\x04\x00" "calc" "\x01\x00", 9));
    }
    if (databases.find("book") != std::string::npos) {
        const fs::path book = work / "book.xlsx";
        const std::string make = "/usr/bin/python3 -c \"import openpyxl; b = openpyxl.Workbook(); b.active.title = "
                                 "'Sheet'; b.active['A1'] = 'x'; b.active['A2'] = 1; b.save('" +
                                 book.string() + "')\"";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        tvtest::WriteFileBytes(folder / "book.tvdml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<dboptions version=\"1.0\"><type "
                               "value=\"network\"/><stream name=\"book\"/><option host=\"\" login=\"\" port=\"0\" "
                               "password=\"\" dbtype=\"3\" database=\"" + book.string() + "\"/></dboptions>\n");
    }
}

// Runs the script in work with fresh config and data folders; the output
// (messages and boxes, the script prints nothing).
std::string RunTvrun(const fs::path& work, const WalkCase& c, bool russian) {
    const std::string name = std::string(c.name) + (russian ? "_ru" : "_en");
    tvtest::WriteFileBytes(work / (name + ".tvnscr"), c.script);
    RegisterDatabases(work, c.databases);
    const std::string cmd = "cd " + tvtest::ShellQuoted(work.string()) + " && " +
                            tvtest::TvrunCommand(TV_TVRUN_PATH, work / "config", work / "data",
                                                 (russian ? "--language russian.xml " : "") + name + ".tvnscr") +
                            " > " + name + ".out 2>&1";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw)) << cmd;
    // The folder of the run is no word of either language.
    std::string out = tvtest::ReadFileBytes(work / (name + ".out"));
    const std::string folder = work.string();
    for (size_t at = out.find(folder); at != std::string::npos; at = out.find(folder, at))
        out.replace(at, folder.size(), "");
    return out;
}

bool HasCyrillic(const std::string& utf8) {
    // The Cyrillic block U+0400..U+04FF is encoded with the lead bytes D0..D3.
    for (unsigned char b : utf8)
        if (b >= 0xD0 && b <= 0xD3) return true;
    return false;
}

std::vector<std::string> LatinWords(const std::string& text) {
    std::vector<std::string> words;
    static const std::regex word("[A-Za-z]{2,}");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back(it->str());
    return words;
}

std::set<std::string> AllowedWords(const WalkCase& c) {
    std::set<std::string> allowed(std::begin(kAllowedWords), std::end(kAllowedWords));
    for (const char* name : BuiltinNameList()) allowed.insert(name);
    std::istringstream names(c.names);
    for (std::string n; names >> n;) allowed.insert(n);
    return allowed;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Tests are named by their case; the case itself prints as its name.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class LanguageWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(LanguageWalkTest, EveryMessageIsInTheLanguageOfTheRun) {
    const WalkCase& c = GetParam();
    tvtest::TempDir work;
    const std::string english = RunTvrun(work.path(), c, false);
    const std::string russian = RunTvrun(work.path(), c, true);
    SCOPED_TRACE("English:\n" + english + "Russian:\n" + russian);

    // The script provokes something, and both runs say as much.
    const std::vector<std::string> en = Lines(english), ru = Lines(russian);
    ASSERT_FALSE(en.empty());
    EXPECT_EQ(en.size(), ru.size());
    EXPECT_EQ(english.find("EMPTY"), std::string::npos);
    EXPECT_EQ(russian.find("EMPTY"), std::string::npos);

    EXPECT_FALSE(HasCyrillic(english));
    const std::set<std::string> allowed = AllowedWords(c);
    for (const std::string& line : ru) {
        EXPECT_TRUE(HasCyrillic(line)) << line;
        for (const std::string& w : LatinWords(line)) EXPECT_TRUE(allowed.count(w)) << "\"" << w << "\" in: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, LanguageWalkTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

}  // namespace
