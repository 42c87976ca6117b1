// Web addresses, the top-level-domain list and the browser launcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "foundation/weburl.h"
#include "test_support.h"

namespace {

TEST(WebAddress, Table) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"https://", true},
        {"https://anything at all", true},
        {"http://x", true},
        {"hello", true},                        // no slash at all
        {"www.example.com/path/to", true},
        {"www.example.zz/path", false},         // zz is not listed
        {"1www.example.com/path", false},       // the first label starts with a digit
        {"localhost/path", false},              // a single label
        {"my-site.example.com/x", false},       // a hyphen is no identifier character
        {"a.b-c.org/x", true},                  // middle labels are not checked
        {"mail.yandex.RU/inbox", true},
        {"shop.Com/", true},
        {"/root/only", false},                  // empty host
        {"files.host.fi/x", false},             // the list holds fl, not fi
        {"files.host.fl/x", true},
        {"www.site.\xF0\xF4/", true},           // Cyrillic domain in Windows-1251
        {"www.site.\xD1\x80\xD1\x84/", false},  // the same name in UTF-8 is not listed
    };
    for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.text), c.expected) << c.text;
}

TEST(WebAddress, SchemeAfterOtherCharactersCountsFromTheTextStart) {
    // "see https://ab.com/x": offset 8 is "ps://ab.com/x", so the host is
    // "ps:", a single label (counted from the scheme it would be ab.com).
    EXPECT_FALSE(IsWebAddress("see https://ab.com/x"));
    // Offset 8 of this text lands inside the scheme: the host is "ps:".
    EXPECT_FALSE(IsWebAddress("xxxxhttps://go.example.org/p"));
    // "http://" found further on gives offset 7: the host is "8www.example.com"
    // (first label starts with a digit), or "www.example.com" without the 8.
    EXPECT_FALSE(IsWebAddress("abcdefg8www.example.com/http://"));
    EXPECT_TRUE(IsWebAddress("abcdefgwww.example.com/http://"));
}

TEST(WebAddress, TopLevelDomains) {
    for (const char* name : {"com", "COM", "Com", "org", "ru", "photography", "krd", "zw", "\xF3\xEA\xF0"})
        EXPECT_TRUE(IsTopLevelDomain(name)) << name;
    for (const char* name : {"", "fi", "comm", "co m", "example", "\xD1\x80\xD1\x84"}) EXPECT_FALSE(IsTopLevelDomain(name)) << name;
    EXPECT_FALSE(IsTopLevelDomain(nullptr));
}

class Opener : public ::testing::Test {
protected:
    void SetUp() override { ClearRecordedOpenTargets(); }
    void TearDown() override {
        SetUrlOpener({});
        ClearRecordedOpenTargets();
    }
};

TEST_F(Opener, TargetsGoToTheInstalledOpener) {
    EXPECT_TRUE(OpenUrlInBrowser("https://example.org/help.htm"));
    EXPECT_TRUE(OpenUrlInBrowser("/opt/tervalon/Help/tervalon.chm"));
    EXPECT_FALSE(OpenUrlInBrowser(nullptr));
    EXPECT_EQ(RecordedOpenTargets(),
              (std::vector<std::u16string>{u"https://example.org/help.htm", u"/opt/tervalon/Help/tervalon.chm"}));

    std::vector<std::u16string> seen;
    SetUrlOpener([&](const std::u16string& t) {
        seen.push_back(t);
        return false;  // the program could not be started
    });
    EXPECT_FALSE(OpenUrlInBrowser("\xD1\x84.txt"));  // UTF-8 in the default code page
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"ф.txt"}));
    EXPECT_EQ(RecordedOpenTargets().size(), 2u);
}

// xdg-open gets the target as its one argument, without a shell.
TEST_F(Opener, XdgOpenReceivesTheTargetAsOneArgument) {
    tvtest::TempDir bin;
    const auto log = bin.path() / "args";
    const auto script = bin.path() / "xdg-open";
    tvtest::WriteFileBytes(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + log.string() + ".tmp'\nmv '" +
                                       log.string() + ".tmp' '" + log.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (bin.path().string() + ":" + saved).c_str(), 1);

    SetUrlOpener(OpenWithXdgOpen);
    const std::string target = "https://example.org/a b;$(touch pwned)'\"`x`";
    const bool started = OpenUrlInBrowser(target.c_str());
    tvtest::WaitFor([&] { return std::filesystem::exists(log); });
    EXPECT_TRUE(started);
    EXPECT_EQ(tvtest::ReadFileBytes(log), "1|" + target + "|");
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // No xdg-open on the path: the opener reports that it could not start.
    setenv("PATH", (bin.path() / "empty").c_str(), 1);
    EXPECT_FALSE(OpenUrlInBrowser("https://example.org"));
    setenv("PATH", saved.c_str(), 1);
}

}  // namespace
