// The version check against a local HTTPS server on 127.0.0.1 with a
// throw-away certificate made for the test run, and its pieces: version
// parsing and comparison, the answer's first word, the host setting.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/registrystore.h"
#include "settings/optionscontainer.h"
#include "settings/versioncheck.h"
#include "test_support.h"

// The program has to declare environ itself; posix_spawn takes the child's environment as an
// argument, and the server gets this process's own.
extern char** environ;

namespace fs = std::filesystem;
using namespace tv::settings;

namespace {

// Passed explicitly as the own version, so the expected results below do not shift when the
// program's version is raised.
constexpr const char* kOwn = "1.4.20.1550";

TEST(VersionCompare, NumericPartByPart) {
    struct Row {
        const char* published;
        bool newer;
    };
    // Parts compare as numbers from the left: 1.10 is newer because 10 > 4, though as text "10"
    // sorts before "4". A missing part does not count as higher, so 1.4.20 is not newer than
    // 1.4.20.1550. Text that is not one to four dotted numbers is never newer, not even with a
    // line end after it, so a caller has to cut out the word first. 99999.0 is refused too,
    // although 99999 > 1: a part has an upper limit.
    const Row rows[] = {
        {"1.4.20.1550", false}, {"1.4.20.1551", true}, {"1.4.21", true},     {"1.5", true},
        {"2", true},            {"1.4.20", false},     {"1.4.19.9999", false}, {"1.10", true},
        {"0.9.99.9999", false}, {"", false},           {"1.4.x", false},     {"v1.5", false},
        {"1..5", false},        {"1.5.", false},       {"1.2.3.4.5", false}, {"99999.0", false},
        {"<html>", false},      {"1.4.20.1550\n", false},
    };
    for (const Row& r : rows) EXPECT_EQ(IsNewerVersion(r.published, kOwn), r.newer) << "'" << r.published << "'";
    EXPECT_FALSE(IsNewerVersion("2.0", ""));  // no own version: never newer
    EXPECT_TRUE(IsNewerVersion("1.10", "1.9"));
}

TEST(VersionCompare, FirstWordOfTheAnswer) {
    EXPECT_EQ(FirstAnswerWord("1.4.20.1550 2013-05-01"), "1.4.20.1550");
    EXPECT_EQ(FirstAnswerWord("   1.4.21  x y"), "1.4.21");
    // A line end separates words just as a blank does, so the \r never reaches the version parser,
    // which would refuse it.
    EXPECT_EQ(FirstAnswerWord("1.4.21\r\n2013-05-01"), "1.4.21");
    EXPECT_EQ(FirstAnswerWord(""), "");
    EXPECT_EQ(FirstAnswerWord("   "), "");
}

TEST(VersionCompare, WordsAndDateOfTheAnswer) {
    EXPECT_EQ(AnswerWord("1.5.0.0 3.7.2024 x", 0), "1.5.0.0");
    // The index counts from 0, and a run such as \r\n is one separator, not an empty word between
    // two. An index past the last word gives an empty string.
    EXPECT_EQ(AnswerWord("  1.5.0.0\r\n3.7.2024", 1), "3.7.2024");
    EXPECT_EQ(AnswerWord("1.5.0.0", 1), "");
    struct Row {
        const char* word;
        int32_t day, month, year;
    };
    // Reading is lenient: a missing, empty or non-numeric part becomes 0, a fourth part is
    // ignored, and a number too large is held at 999999999 instead of overflowing. "-5" gives 0,
    // not 5 or -5. Callers must therefore expect zeros in any field.
    const Row rows[] = {
        {"3.7.2024", 3, 7, 2024}, {"3.7", 3, 7, 0},   {"", 0, 0, 0},         {"x.y.z", 0, 0, 0},
        {"1.2.3.4", 1, 2, 3},     {"12..2020", 12, 0, 2020}, {"99999999999999.1.1", 999999999, 1, 1},
        {"-5.7.2024", 0, 7, 2024},
    };
    for (const Row& r : rows) {
        const AnswerDate d = ParseAnswerDate(r.word);
        EXPECT_EQ(d.day, r.day) << r.word;
        EXPECT_EQ(d.month, r.month) << r.word;
        EXPECT_EQ(d.year, r.year) << r.word;
    }
}

// An own version that cannot be read would make the check answer false without a word, as the
// empty one does above, so the built-in text is parsed here.
TEST(VersionCompare, ProgramVersionIsAVersion) {
    auto parts = ParseVersion(ProgramVersionText());
    ASSERT_TRUE(parts.has_value()) << ProgramVersionText();
    EXPECT_EQ(parts->size(), 4u);
}

TEST(VersionHost, SettingIsEmptyByDefaultAndOnlyAPlainHost) {
    using tv::platform::RegRoot;
    using tv::platform::RegValue;
    auto& store = tv::platform::RegistryStore::Instance();
    // The store is one object for the whole process, so this holds only while tests that set
    // VersionHost delete it again.
    EXPECT_EQ(VersionHostSetting(), "");
    store.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "VersionHost", RegValue::FromString("example.org:8443"));
    EXPECT_EQ(VersionHostSetting(), "example.org:8443");
    // Each of these would change the URL around the host: a path, a scheme, a blank, a user name
    // or a fragment. A refused setting reads as empty, which the check treats as no host at all.
    for (const char* bad : {"evil.org/x?app=", "http://example.org", "a b", "user@host", "h#frag"}) {
        store.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "VersionHost", RegValue::FromString(bad));
        EXPECT_EQ(VersionHostSetting(), "") << bad;
    }
    store.DeleteValue(RegRoot::CurrentUser, "Software\\Tervalon", "VersionHost");
}

// ---- against a local server ----------------------------------------------

class VersionServer : public ::testing::Test {
protected:
    // One certificate and one server process serve the whole suite. Tests and server talk through
    // files in dir: "port" and "requests.log" come from the server, "reply" goes to it. A first
    // reply is in place before the server starts, so it never runs without one.
    static void SetUpTestSuite() {
        dir = new tvtest::TempDir();
        const fs::path d = dir->path();
        bool ok = false;
        // The address must stand in subjectAltName as an IP entry, because the client compares it
        // with the host it connects to. The certificate signs itself, so the same file later
        // serves as the client's CA file.
        tvtest::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + (d / "key.pem").string() +
                               "' -out '" + (d / "cert.pem").string() +
                               "' -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null",
                           &ok);
        ASSERT_TRUE(ok) << "openssl could not make the test certificate";
        SetReply(200, 0, "1.0");
        // Named strings, because argv keeps only their c_str() pointers and these must stay valid
        // until posix_spawn returns.
        const std::string script = TV_VERSION_SERVER_SCRIPT;
        const std::string folder = d.string(), cert = (d / "cert.pem").string(), key = (d / "key.pem").string();
        const char* argv[] = {"/usr/bin/python3", script.c_str(), folder.c_str(), cert.c_str(), key.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&serverPid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // The port file tells both that the server is up and which port it got; waiting can run
        // out, hence the check after it.
        tvtest::WaitFor([&] { return fs::exists(d / "port"); });
        ASSERT_TRUE(fs::exists(d / "port")) << "the test server did not start";
        host = "127.0.0.1:" + tvtest::ReadFileBytes(d / "port");
    }
    static void TearDownTestSuite() {
        // The guard matters when set-up failed early: kill with pid 0 would signal the whole
        // process group. waitpid collects the child before its folder is deleted.
        if (serverPid > 0) {
            kill(serverPid, SIGTERM);
            waitpid(serverPid, nullptr, 0);
            serverPid = 0;
        }
        SetVersionCheckTransportForTesting({});
        delete dir;
        dir = nullptr;
    }
    // Undoes what the previous test did to the process-wide transport, and drops the old log so
    // that Requests() shows this test's requests only.
    void SetUp() override {
        VersionCheckTransport t;
        t.caFile = (dir->path() / "cert.pem").string();
        t.timeoutMs = tvtest::kGenerousWaitMs;
        SetVersionCheckTransportForTesting(t);
        fs::remove(dir->path() / "requests.log");
    }
    // The file holds the status, the delay in seconds and then the body, as in
    // "200\n0.000000\n1.0". Writing to a second name and renaming keeps the server from reading a
    // half-written reply.
    static void SetReply(int status, double delay, const std::string& body) {
        tvtest::WriteFileBytes(dir->path() / "reply.tmp",
                               std::to_string(status) + "\n" + std::to_string(delay) + "\n" + body);
        fs::rename(dir->path() / "reply.tmp", dir->path() / "reply");
    }
    static std::string Requests() {
        const fs::path p = dir->path() / "requests.log";
        return fs::exists(p) ? tvtest::ReadFileBytes(p) : std::string();
    }

    static inline tvtest::TempDir* dir = nullptr;
    static inline pid_t serverPid = 0;
    static inline std::string host;
};

TEST_F(VersionServer, AnswersAsTheEndpointPublishes) {
    struct Row {
        int status;
        const char* body;
        bool newer;
        const char* what;
    };
    // The 404 and 500 rows carry a newer version on purpose: only the status can make them false.
    const Row rows[] = {
        {200, "1.4.20.1550 2013-05-01", false, "equal"},
        {200, "1.4.20.1551 2013-05-01", true, "newer"},
        {200, "  1.5.0.0 2014-01-01 extra", true, "newer after blanks"},
        {200, "1.4.21\n", true, "newer with a line end"},
        {200, "1.4.19.2000 2012-01-01", false, "older"},
        {200, "<html><body>maintenance</body></html>", false, "garbage"},
        {200, "", false, "empty"},
        {404, "1.9.0.0", false, "404"},
        {500, "1.9.0.0", false, "server error"},
    };
    for (const Row& r : rows) {
        SetReply(r.status, 0, r.body);
        EXPECT_EQ(CheckNewVersionWith(true, host, kOwn), r.newer) << r.what;
    }
    // Every request asked for the fixed path and query with the agent name.
    const std::string log = Requests();
    EXPECT_NE(log.find("/checkappversion.php?app=Tervalon\tTervalon\n"), std::string::npos) << log;
}

// The server answers only after ten minutes: the check gives up at its
// timeout, long before, and an answer that never came is no newer version.
TEST_F(VersionServer, TimeoutIsNotANewerVersion) {
    // Changes a copy of the current transport, so the test certificate stays accepted; otherwise a
    // failed handshake would give the same false.
    VersionCheckTransport t = CurrentVersionCheckTransport();
    t.timeoutMs = 300;
    SetVersionCheckTransportForTesting(t);
    SetReply(200, 600, "9.9.9.9");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CheckNewVersionWith(true, host, kOwn));
    EXPECT_LT(std::chrono::steady_clock::now() - start, tvtest::kGenerousWait);
}

TEST_F(VersionServer, UntrustedCertificateIsRefused) {
    SetVersionCheckTransportForTesting({});  // the system's certificates only
    SetReply(200, 0, "9.9.9.9");
    EXPECT_FALSE(CheckNewVersionWith(true, host, kOwn));
}

TEST_F(VersionServer, NoRequestWhenOffOrWithoutHost) {
    SetReply(200, 0, "9.9.9.9");
    EXPECT_FALSE(CheckNewVersionWith(false, host, kOwn));
    EXPECT_FALSE(CheckNewVersionWith(true, "", kOwn));
    // The result false could also come from a failed request; the empty log shows that none was
    // sent.
    EXPECT_EQ(Requests(), "");
}

TEST_F(VersionServer, OptionsStoreChecksThroughTheHostSetting) {
    using tv::platform::RegRoot;
    using tv::platform::RegValue;
    auto& store = tv::platform::RegistryStore::Instance();
    SetReply(200, 0, "9.9.9.9 2030-01-01");
    OptionsContainer options;
    options.UpdateVersionInfo = true;
    EXPECT_FALSE(options.CheckNewVersion());  // no host: no request
    EXPECT_EQ(Requests(), "");
    store.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "VersionHost", RegValue::FromString(host));
    EXPECT_TRUE(options.CheckNewVersion());
    // get() waits for the worker, so the request is over before the option, the reply and the
    // setting change below.
    EXPECT_TRUE(CheckNewVersionAsync(true).get());  // the same on a worker thread
    options.UpdateVersionInfo = false;
    EXPECT_FALSE(options.CheckNewVersion());
    options.UpdateVersionInfo = true;
    SetReply(200, 0, ProgramVersionText() + " 2013-05-01");
    EXPECT_FALSE(options.CheckNewVersion());
    store.DeleteValue(RegRoot::CurrentUser, "Software\\Tervalon", "VersionHost");
}

}  // namespace
