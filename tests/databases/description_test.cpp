// Description files: what is written (checked with xmllint), what is read,
// and the files that are refused.
#include <sys/stat.h>

#include "manager_fixture.h"
#include "platform/atomicfile.h"

namespace {

using tvtest::ManagerTest;

// Checks how the manager turns entries into .tvdml description files and back. Files it writes are
// queried from outside with xmllint through XPath, so the program's own parser does not vouch for
// its own output; hand-written XML goes straight to ParseDescription. XPath puts the expression
// between single quotes for the shell, so an expression must hold none itself. It strips the line
// ends xmllint adds, and a failed call returns the tool's message behind a prefix, which makes the
// comparison fail with the reason shown.
std::string XPath(const std::filesystem::path& file, const std::string& expression) {
    bool ok = false;
    std::string out = tvtest::RunCommand("xmllint --xpath '" + expression + "' '" + file.string() + "' 2>&1", &ok);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return ok ? out : "xmllint failed: " + out;
}

TEST_F(ManagerTest, InternalEntryHasThreeChildren) {
    auto entry = AddInternal("calc");
    ASSERT_TRUE(entry);
    const auto file = folder / "calc.tvdml";
    EXPECT_EQ(XPath(file, "count(/dboptions/*)"), "3");
    EXPECT_EQ(XPath(file, "string(/dboptions/@version)"), "1.0");
    // The position and the name are tested together: were the first child not a type element, the
    // node set would be empty and string() would give "", not "file".
    EXPECT_EQ(XPath(file, "string(/dboptions/*[1][self::type]/@value)"), "file");
    EXPECT_EQ(XPath(file, "string(/dboptions/*[2][self::stream]/@name)"), "calc");
    EXPECT_EQ(XPath(file, "string(/dboptions/*[3][self::file]/@value)"), "calc");
    const std::string text = tvtest::ReadFileBytes(file);
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n", 0), 0u) << text;
    // The word struct is needed: stat is also the name of the function called below.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ManagerTest, LinkedProtectedEntryWritesSettingsAndAccess) {
    StreamData entry;
    entry.kind = StreamData::KindLinked;
    entry.name = "remote";
    entry.settings = std::make_unique<DbConnectionSettings>();
    entry.settings->kind = 4;
    entry.settings->host = u"db.example.org";
    entry.settings->login = u"калькулятор";
    entry.settings->password = u"pw";
    entry.settings->port = 3307;
    entry.settings->database = u"sales";
    entry.isProtected = true;
    entry.password = "open sesame";
    entry.accessChange = false;
    entry.accessScript = true;
    ASSERT_TRUE(manager->WriteDescription(entry));
    const auto file = folder / "remote.tvdml";
    // Type, stream, option and access: a linked entry gets no file element. The positions 3 and 4
    // tested below pin the order of the last two.
    EXPECT_EQ(XPath(file, "count(/dboptions/*)"), "4");
    EXPECT_EQ(XPath(file, "string(/dboptions/type/@value)"), "network");
    EXPECT_EQ(XPath(file, "string(/dboptions/*[3][self::option]/@host)"), "db.example.org");
    EXPECT_EQ(XPath(file, "string(/dboptions/option/@login)"), "калькулятор");
    EXPECT_EQ(XPath(file, "string(/dboptions/option/@port)"), "3307");
    EXPECT_EQ(XPath(file, "string(/dboptions/option/@dbtype)"), "4");
    EXPECT_EQ(XPath(file, "string(/dboptions/option/@database)"), "sales");
    // Encrypting again and comparing works only while the same password under the same key gives
    // the same text; a random salt in EncryptPassword would break this line and the next.
    EXPECT_EQ(XPath(file, "string(/dboptions/option/@password)"), *manager->EncryptPassword("pw"));
    EXPECT_EQ(XPath(file, "string(/dboptions/*[4][self::access]/@password)"), *manager->EncryptPassword("open sesame"));
    EXPECT_EQ(XPath(file, "string(/dboptions/access/@accesschange)"), "0");
    EXPECT_EQ(XPath(file, "string(/dboptions/access/@accessscript)"), "1");
    // No password in clear anywhere in the file.
    EXPECT_EQ(tvtest::ReadFileBytes(file).find("sesame"), std::string::npos);

    // The way back: both passwords must come out in clear again, and the entry read is not open.
    auto back = manager->ReadDescription(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, StreamData::KindLinked);
    EXPECT_EQ(back->name, "remote");
    ASSERT_TRUE(back->settings);
    EXPECT_EQ(back->settings->login, u"калькулятор");
    EXPECT_EQ(back->settings->password, u"pw");
    EXPECT_EQ(back->settings->port, 3307);
    EXPECT_EQ(back->settings->kind, 4);
    EXPECT_TRUE(back->isProtected);
    EXPECT_EQ(back->password, "open sesame");
    EXPECT_FALSE(back->accessChange);
    EXPECT_TRUE(back->accessScript);
    EXPECT_FALSE(back->IsOpen());
}

TEST_F(ManagerTest, ReadingFollowsTheOrderOfTheElements) {
    struct Row {
        const char* what;
        const char* xml;
        // Otherwise the kind expected: 0 where the type element says file, 1 for network or when
        // no type element stands before.
        int32_t kind;        // -1: refused
        const char* name;
        bool settings;
    };
    // Elements take effect in document order. In the third row, stream sets the name to "shown"
    // and the later file element, under kind 0, replaces it with "stored"; under kind 1 the same
    // element changes nothing. An option counts only if the kind is 1 when it is met.
    const Row rows[] = {
        {"option before type is honoured (kind 1 by default)",
         "<dboptions><option host='h' port='12' dbtype='2'/><type value='network'/><stream name='n'/></dboptions>", 1,
         "n", true},
        {"option after type file is ignored",
         "<dboptions><type value='file'/><option host='h'/><stream name='n'/></dboptions>", 0, "n", false},
        {"file value names the entry",
         "<dboptions><type value='file'/><stream name='shown'/><file value='stored'/></dboptions>", 0, "stored",
         false},
        {"file under kind 1 is ignored", "<dboptions><stream name='n'/><file value='x'/></dboptions>", 1, "n", false},
        {"unknown type value keeps the kind",
         "<dboptions><type value='file'/><type value='cloud'/><stream name='n'/></dboptions>", 0, "n", false},
        {"other elements are ignored", "<dboptions><extra/><stream name='n'/></dboptions>", 1, "n", false},
        {"not XML", "<dboptions><stream name='n'></dboptions>", -1, "", false},
        {"a name that leaves the folder", "<dboptions><stream name='../../x'/></dboptions>", -1, "", false},
        {"a name with a separator", "<dboptions><type value='file'/><stream name='a/b'/></dboptions>", -1, "", false},
        {"no name", "<dboptions><type value='file'/></dboptions>", -1, "", false},
        {"an access password that is no cipher text",
         "<dboptions><stream name='n'/><access password='XYZ' accessscript='1'/></dboptions>", -1, "", false},
        {"an import's name", "<dboptions><type value='file'/><stream name='\\srv_1433-x-y_db'/></dboptions>", 0,
         "\\srv_1433-x-y_db", false},
        // A port that is no number would reach the default port unnoticed.
        {"a port that is no number", "<dboptions><option host='h' port='abc' dbtype='4'/><stream name='n'/></dboptions>",
         -1, "", false},
        {"a port beyond 65535", "<dboptions><option host='h' port='65536' dbtype='4'/><stream name='n'/></dboptions>",
         -1, "", false},
        {"a port with a sign", "<dboptions><option host='h' port='-1' dbtype='4'/><stream name='n'/></dboptions>", -1,
         "", false},
        {"no port: the driver's own", "<dboptions><option host='h' dbtype='4'/><stream name='n'/></dboptions>", 1, "n",
         true},
    };
    for (const Row& r : rows) {
        // Made anew for each row, so a message left by an earlier refusal cannot pass for this
        // row's.
        std::string error;
        auto entry = manager->ParseDescription(r.xml, &error);
        if (r.kind < 0) {
            EXPECT_FALSE(entry) << r.what;
            EXPECT_FALSE(error.empty()) << r.what;
            continue;
        }
        // Ends the whole test, not just this row, since the lines below dereference the entry.
        ASSERT_TRUE(entry) << r.what << ": " << error;
        EXPECT_EQ(entry->kind, r.kind) << r.what;
        EXPECT_EQ(entry->name, r.name) << r.what;
        EXPECT_EQ(entry->settings != nullptr, r.settings) << r.what;
    }
    // Blanks around the number are accepted: " 12 " reads as 12, while "abc" below is refused.
    auto honoured = manager->ParseDescription(
        "<dboptions><option host='h' port=' 12 ' dbtype='2' login='me'/><stream name='n'/></dboptions>");
    ASSERT_TRUE(honoured && honoured->settings);
    EXPECT_EQ(honoured->settings->port, 12);
    std::string why;
    EXPECT_FALSE(manager->ParseDescription(
        "<dboptions><option host='h' port='abc' dbtype='4'/><stream name='n'/></dboptions>", &why));
    // The message quotes the value as it stood in the file; both ends of the range are allowed, so
    // 65535 passes and 65536 does not.
    EXPECT_EQ(why, "the port \"abc\" is no number from 0 to 65535");
    EXPECT_EQ(honoured->settings->kind, 2);
    EXPECT_EQ(honoured->settings->password, u"");  // a missing attribute reads as empty
}

TEST_F(ManagerTest, WritingTwiceLeavesOneFileWithTheSecondContent) {
    StreamData entry;
    entry.kind = StreamData::KindInternal;
    entry.name = "twice";
    ASSERT_TRUE(manager->WriteDescription(entry));
    entry.isProtected = true;
    entry.password = "x";
    ASSERT_TRUE(manager->WriteDescription(entry));
    // Counts whatever is in the folder, so a temporary file left behind by either write would show
    // as a second one.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);
    // The access element can come only from the second write, as protection is set between the
    // two.
    EXPECT_EQ(XPath(folder / "twice.tvdml", "count(/dboptions/access)"), "1");
}

TEST_F(ManagerTest, FailedWriteKeepsTheOldDescription) {
    StreamData entry;
    entry.kind = StreamData::KindInternal;
    entry.name = "kept";
    ASSERT_TRUE(manager->WriteDescription(entry));
    const std::string before = tvtest::ReadFileBytes(folder / "kept.tvdml");
    // Changes what would be written: if the failing write got through after all, the bytes
    // compared below would differ.
    entry.kind = StreamData::KindLinked;
    tv::platform::SetAtomicWriteFailureForTesting(true);
    std::string error;
    EXPECT_FALSE(manager->WriteDescription(entry, &error));
    // Switched off before anything else is checked. The check between the two calls is an EXPECT,
    // which does not leave the test, so the switch cannot stay on for later tests.
    tv::platform::SetAtomicWriteFailureForTesting(false);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(tvtest::ReadFileBytes(folder / "kept.tvdml"), before);
    // Without a key, passwords cannot be stored: nothing is written.
    entry.isProtected = true;
    manager->SetCipherKey("");
    // The forced failure is off by now, so this refusal has another cause, and the file must still
    // hold the bytes of the first write.
    EXPECT_FALSE(manager->WriteDescription(entry));
    EXPECT_EQ(tvtest::ReadFileBytes(folder / "kept.tvdml"), before);
}

}  // namespace
