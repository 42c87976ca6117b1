// Every example of the help document runs through tvrun and gives the
// result the document states (one test per built-in), so that the help
// cannot drift from the program; so do the examples the help and What's
// new give in their own words (docexamples.txt), and the scripts they show.
// Every such example in the documents' text, in each language, must be one
// of those: a new one that is not checked fails here. The examples of
// windows, graphs and sound need the program's windows: the window tests
// run those (tests/app/help_test.cpp). The database examples find the
// registered database shop with its table fruit, made here first as the
// document's note on the group describes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "funclib/builtintable.h"
#include "help_examples.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The registered internal database shop: its description and its table
// file before any table (the name is stored in the file, length-coded).
constexpr const char* kShopDescription =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<dboptions version=\"1.0\"><type value=\"file\"/>"
    "<stream name=\"shop\"/><file value=\"shop\"/></dboptions>\n";
const std::string kShopTableFile("\x02\x04\x00shop\x01\x00", 9);

// The table fruit, as the help's note on databases states it.
constexpr const char* kShopSetup = R"(db = opendb("shop");
t = createtabledb(db, "fruit", ("name", "price", "stock"), ("string", "float", "int"));
addrowdb(t); savetodb(t, "name", "apple"); savetodb(t, "price", 1.25); savetodb(t, "stock", 10);
addrowdb(t); dbmovenext(t); savetodb(t, "name", "pear"); savetodb(t, "price", 2.5); savetodb(t, "stock", 4);
addrowdb(t); dbmovenext(t); savetodb(t, "name", "plum"); savetodb(t, "price", 0.75); savetodb(t, "stock", 20);
print(updatedb(db), " ", countrowdb(t));
)";

bool NeedsWindows(const tvtest::HelpExample& e) {
    const BuiltinSpec* spec = FindBuiltinSpec(e.name);
    return spec && (spec->group == BuiltinGroup::Windows || spec->group == BuiltinGroup::Graphs ||
                    spec->group == BuiltinGroup::Sound);
}

std::vector<tvtest::HelpExample> TvrunExamples() {
    std::vector<tvtest::HelpExample> out;
    for (const tvtest::HelpExample& e : tvtest::ReadHelpExamples(TV_HELP_EXAMPLES))
        if (!NeedsWindows(e)) out.push_back(e);
    return out;
}

const fs::path kHelpFolder = fs::path(TV_DOC_EXAMPLES).parent_path();

std::vector<tvtest::HelpExample> DocExamples() { return tvtest::ReadHelpExamples(TV_DOC_EXAMPLES); }

std::vector<tvtest::HelpExample> TvrunDocExamples() {
    std::vector<tvtest::HelpExample> out;
    for (const tvtest::HelpExample& e : DocExamples())
        if (!tvtest::HelpExampleNeedsWindows(e)) out.push_back(e);
    return out;
}

// The files of a document in one language ("en", "ru").
std::vector<fs::path> DocumentFiles(const std::string& document, const std::string& lang) {
    if (document == "whatsnew") return {kHelpFolder / ("whatsnew." + lang + ".html")};
    return {kHelpFolder / ("builtins." + lang + ".txt"), kHelpFolder / ("guide." + lang + ".html")};
}

std::string HtmlUnescaped(std::string text) {
    for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), c);
    return text;
}

// The contents of every <tag>...</tag> of an HTML text, unescaped; with
// plainOnly, only of the elements without attributes (a block with an id is
// checked by a test of its own, with the fixture it needs).
std::vector<std::string> Elements(const std::string& html, const std::string& tag, bool plainOnly = false) {
    std::vector<std::string> out;
    const std::regex element("<" + tag + (plainOnly ? ">" : "[^>]*>") + "([\\s\\S]*?)</" + tag + ">");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), element); it != std::sregex_iterator(); ++it)
        out.push_back(HtmlUnescaped((*it)[1].str()));
    return out;
}

// Whether a piece of code a document writes is an example with a value: a
// small sum of numbers (1/0, 3^40), or a call of a built-in whose arguments
// are all given (numbers, texts, colours, constants, further calls), not
// names of the reader's own (toextnumber(x)).
bool IsExample(const std::string& code) {
    static const std::regex sum("^\\s*-?[0-9.]+\\s*[-+*/^%]\\s*-?[0-9.]+\\s*$");
    if (std::regex_match(code, sum)) return true;
    static const std::regex call("^([a-z_]+)\\((.*)\\)$");
    std::smatch m;
    if (!std::regex_match(code, m, call) || !FindBuiltinSpec(m[1].str())) return false;
    // The names in the arguments, outside texts.
    const std::string args = m[2].str();
    bool quoted = false;
    for (size_t i = 0; i < args.size();) {
        const char c = args[i];
        if (c == '"') quoted = !quoted;
        if (quoted || !(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < args.size() && (std::isalnum(static_cast<unsigned char>(args[end])) || args[end] == '_')) ++end;
        const std::string name = args.substr(i, end - i);
        const bool known = FindBuiltinSpec(name) || name.rfind("color_", 0) == 0 || name == "pi" || name == "e";
        if (!known) return false;
        i = end;
    }
    return true;
}

// The examples a document's text gives: in HTML, the code it writes; in the
// built-ins' lines, the calls it states a value of ("mod(-7, 2) is -1").
std::set<std::string> ExamplesInText(const fs::path& file) {
    const std::string text = tvtest::ReadFileBytes(file);
    std::set<std::string> out;
    if (file.extension() == ".html") {
        for (const std::string& code : Elements(text, "code"))
            if (IsExample(code)) out.insert(code);
        return out;
    }
    static const std::regex stated("([a-z_]+\\((?:[^()]|\\([^()]*\\))*\\)) (?:is|gives|равно|даёт) [-0-9\"]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), stated); it != std::sregex_iterator(); ++it)
        if (IsExample((*it)[1].str())) out.insert((*it)[1].str());
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Runs script in work (its folder of files) with fresh config and data
// folders; the output, and the exit status in status.
std::string RunTvrun(const fs::path& work, const std::string& name, const std::string& script, int* status) {
    tvtest::WriteFileBytes(work / (name + ".tvnscr"), script);
    const std::string cmd = "cd " + tvtest::ShellQuoted(work.string()) + " && " +
                            tvtest::TvrunCommand(TV_TVRUN_PATH, work / "config", work / "data", name + ".tvnscr") +
                            " > " + name + ".out 2>&1";
    const int raw = std::system(cmd.c_str());
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return tvtest::ReadFileBytes(work / (name + ".out"));
}

// Runs the example in a fresh folder (with the database shop when asked):
// the lines the document states, and nothing after them but the errors and
// warnings it states.
void ExpectTvrunGivesWhatIsStated(const tvtest::HelpExample& e, bool withShop) {
    tvtest::TempDir work;
    fs::create_directories(work.path() / "config");
    fs::create_directories(work.path() / "data" / "databases");
    int status = 0;
    if (withShop) {
        tvtest::WriteFileBytes(work.path() / "data" / "databases" / "shop.tvdml", kShopDescription);
        tvtest::WriteFileBytes(work.path() / "data" / "databases" / "shop.tvfdb", kShopTableFile);
        ASSERT_EQ(RunTvrun(work.path(), "setup", kShopSetup, &status), "1 3\n");
    }
    const std::string out = RunTvrun(work.path(), "example", tvtest::HelpExampleScript(e), &status);
    EXPECT_EQ(Lines(out), tvtest::HelpExampleExpectedLines(e)) << out;
    EXPECT_EQ(status, tvtest::HelpExampleEndsWithError(e) ? 1 : 0) << out;
}

class HelpExampleTest : public ::testing::TestWithParam<tvtest::HelpExample> {};

TEST_P(HelpExampleTest, GivesWhatTheHelpStates) {
    const tvtest::HelpExample& e = GetParam();
    SCOPED_TRACE("examples.txt:" + std::to_string(e.line) + ": " + e.code);
    ExpectTvrunGivesWhatIsStated(e, FindBuiltinSpec(e.name)->group == BuiltinGroup::Databases);
}

std::string ExampleName(const ::testing::TestParamInfo<tvtest::HelpExample>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Help, HelpExampleTest, ::testing::ValuesIn(TvrunExamples()), ExampleName);

// ---- the examples the documents give in their own words ----------------------------------------

class DocExampleTest : public ::testing::TestWithParam<tvtest::HelpExample> {};

TEST_P(DocExampleTest, GivesWhatTheDocumentStates) {
    const tvtest::HelpExample& e = GetParam();
    SCOPED_TRACE("docexamples.txt:" + std::to_string(e.line) + ": " + e.code);
    ExpectTvrunGivesWhatIsStated(e, false);
}

std::string DocExampleName(const ::testing::TestParamInfo<tvtest::HelpExample>& info) {
    return info.param.name + "_line" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Documents, DocExampleTest, ::testing::ValuesIn(TvrunDocExamples()), DocExampleName);

// Each listed example stands in its document, letter for letter, in every
// language; and every example a document's text gives is listed, so none
// goes unchecked.
TEST(DocExamples, AreTheDocumentsOwnAndCoverThem) {
    const std::vector<tvtest::HelpExample> examples = DocExamples();
    ASSERT_FALSE(examples.empty());
    for (const std::string document : {"help", "whatsnew"}) {
        std::set<std::string> listed;
        for (const tvtest::HelpExample& e : examples)
            if (e.name == document) listed.insert(tvtest::HelpExampleShownCode(e));
        for (const std::string lang : {"en", "ru"}) {
            SCOPED_TRACE(document + " " + lang);
            std::string all;  // the documents' text, their markup's characters read back
            for (const fs::path& file : DocumentFiles(document, lang)) {
                const std::string text = tvtest::ReadFileBytes(file);
                ASSERT_FALSE(text.empty()) << file;
                all += HtmlUnescaped(text);
                for (const std::string& found : ExamplesInText(file))
                    EXPECT_TRUE(listed.count(found)) << file.filename() << " gives an example docexamples.txt lacks: "
                                                     << found;
            }
            for (const std::string& code : listed)
                EXPECT_NE(all.find(code), std::string::npos) << "not in the document: " << code;
        }
    }
}

// The scripts the documents show run without an error or a warning.
TEST(DocExamples, TheScriptsTheDocumentsShowRunCleanly) {
    int scripts = 0;
    for (const std::string name : {"guide.en.html", "guide.ru.html", "whatsnew.en.html", "whatsnew.ru.html"}) {
        for (const std::string& script : Elements(tvtest::ReadFileBytes(kHelpFolder / name), "pre", true)) {
            SCOPED_TRACE(name + ":\n" + script);
            ++scripts;
            tvtest::TempDir work;
            fs::create_directories(work.path() / "config");
            fs::create_directories(work.path() / "data");
            int status = 0;
            const std::string out = RunTvrun(work.path(), "shown", script + "\n", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(out.find("Error("), std::string::npos) << out;
            EXPECT_EQ(out.find("Warning("), std::string::npos) << out;
        }
    }
    EXPECT_GE(scripts, 2);
}

// The text of the guide's <pre id="..."> block, its entities resolved;
// empty when there is none.
std::string GuideBlock(const std::string& html, const std::string& id) {
    const std::string open = "<pre id=\"" + id + "\">";
    const size_t start = html.find(open);
    if (start == std::string::npos) return {};
    const size_t from = start + open.size();
    std::string text = html.substr(from, html.find("</pre>", from) - from);
    for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"},
                                    {"&amp;", "&"}})
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, entity.size(), c);
    return text;
}

// The guide's example of a workbook, in each language's guide, writes what
// the guide says it writes: a sheet's first row, the column names, is row
// 0 and counts among the rows.
TEST(HelpGuideExampleTest, TheWorkbookExampleWritesWhatTheGuideStates) {
    tvtest::TempDir work;
    fs::create_directories(work.path() / "config");
    fs::create_directories(work.path() / "data" / "databases");
    // The workbook from another program (xlwt), as the guide describes it.
    const fs::path book = work.path() / "sheets.xls";
    ASSERT_TRUE(tvtest::WriteGuideWorkbook(book));
    tvtest::WriteFileBytes(work.path() / "data" / "databases" / "sheets.tvdml",
                           tvtest::LinkedWorkbookDescription("sheets", book));
    for (const char* guide : {"guide.en.html", "guide.ru.html"}) {
        SCOPED_TRACE(guide);
        const std::string html = tvtest::ReadFileBytes(fs::path(TV_HELP_GUIDE_DIR) / guide);
        const std::string script = GuideBlock(html, "workbook-example");
        const std::string stated = GuideBlock(html, "workbook-example-output");
        ASSERT_FALSE(script.empty());
        ASSERT_FALSE(stated.empty());
        int status = 0;
        const std::string out = RunTvrun(work.path(), "workbook", script + "\n", &status);
        EXPECT_EQ(Lines(out), Lines(stated)) << out;
        EXPECT_EQ(status, 0) << out;
    }
}

// The guide's example of a misspelt name, in each language's guide, writes
// what the guide says: the line that uses the name is left out, and the
// run reports nothing.
TEST(HelpGuideExampleTest, TheUnknownNameExampleWritesWhatTheGuideStates) {
    tvtest::TempDir work;
    fs::create_directories(work.path() / "config");
    fs::create_directories(work.path() / "data");
    for (const char* guide : {"guide.en.html", "guide.ru.html"}) {
        SCOPED_TRACE(guide);
        const std::string html = tvtest::ReadFileBytes(fs::path(TV_HELP_GUIDE_DIR) / guide);
        const std::string script = GuideBlock(html, "unknown-name-example");
        const std::string stated = GuideBlock(html, "unknown-name-example-output");
        ASSERT_FALSE(script.empty());
        ASSERT_FALSE(stated.empty());
        int status = 0;
        const std::string out = RunTvrun(work.path(), "unknown", script + "\n", &status);
        EXPECT_EQ(Lines(out), Lines(stated)) << out;
        EXPECT_EQ(status, 0) << out;
    }
}

}  // namespace
