// Every example of the help document runs through tvrun and gives the
// result the document states (one test per built-in), so that the help
// cannot drift from the program. The examples of windows, graphs and sound
// need the program's windows: the window tests run those
// (tests/app/help_test.cpp). The database examples find the registered
// database shop with its table fruit, made here first as the document's
// note on the group describes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
    const std::string cmd = "cd '" + work.string() + "' && TERVALON_CONFIG_DIR='" + (work / "config").string() +
                            "' TERVALON_DATA_DIR='" + (work / "data").string() + "' '" + TV_TVRUN_PATH +
                            "' --timeout 120 " + name + ".tvnscr > " + name + ".out 2>&1";
    const int raw = std::system(cmd.c_str());
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return tvtest::ReadFileBytes(work / (name + ".out"));
}

class HelpExampleTest : public ::testing::TestWithParam<tvtest::HelpExample> {};

TEST_P(HelpExampleTest, GivesWhatTheHelpStates) {
    const tvtest::HelpExample& e = GetParam();
    SCOPED_TRACE("examples.txt:" + std::to_string(e.line) + ": " + e.code);
    tvtest::TempDir work;
    fs::create_directories(work.path() / "config");
    fs::create_directories(work.path() / "data" / "databases");
    int status = 0;
    if (FindBuiltinSpec(e.name)->group == BuiltinGroup::Databases) {
        tvtest::WriteFileBytes(work.path() / "data" / "databases" / "shop.tvdml", kShopDescription);
        tvtest::WriteFileBytes(work.path() / "data" / "databases" / "shop.tvfdb", kShopTableFile);
        ASSERT_EQ(RunTvrun(work.path(), "setup", kShopSetup, &status), "1 3\n");
    }
    const std::string out = RunTvrun(work.path(), "example", tvtest::HelpExampleScript(e), &status);
    // The lines the document states, and nothing after them: no error and
    // no warning either.
    EXPECT_EQ(Lines(out), tvtest::HelpExampleExpectedLines(e)) << out;
    EXPECT_EQ(status, 0) << out;
}

std::string ExampleName(const ::testing::TestParamInfo<tvtest::HelpExample>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Help, HelpExampleTest, ::testing::ValuesIn(TvrunExamples()), ExampleName);

}  // namespace
