// Settings files that never lose what they hold: damaged options.xml and
// registry.xml moved aside and said (the old bytes checked byte for byte),
// saves merged with what another instance wrote, links kept as links, and
// the atomic writer's temporary file and folder sync.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "foundation/sysinfo.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "platform/settingsfiles.h"
#include "settings/damagedfilemessage.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using tv::platform::DefaultMessageBoxService;
using tv::platform::RegistryStore;
using tv::platform::RegRoot;
using tv::platform::RegValue;

namespace {

constexpr const char* kKey = "Software\\Tervalon";

fs::path ShippedData() { return fs::path(TV_BINARY_DIR) / "bin" / "Data"; }

// The value of one option as a file holds it, read by xmllint (not by us).
std::string FileOption(const fs::path& file, const std::string& id) {
    bool ok = false;
    std::string out = tvtest::RunCommand("xmllint --xpath 'string(/options/option[@id=\"" + id + "\"]/@text)' '" +
                                             file.string() + "' 2>/dev/null",
                                         &ok);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string RegistryFileValue(const fs::path& file, const std::string& name) {
    bool ok = false;
    std::string out = tvtest::RunCommand("xmllint --xpath 'string(//value[@name=\"" + name + "\"])' '" +
                                             file.string() + "' 2>/dev/null",
                                         &ok);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string AllBoxTexts() {
    std::string all;
    for (const auto& b : DefaultMessageBoxService().Boxes())
        all += tv::platform::Utf16ToUtf8(b.caption) + ": " + tv::platform::Utf16ToUtf8(b.text) + "\n";
    return all;
}

// Empty user folders (from the test main) and a program folder whose Data
// folder holds the shipped seed options and language files.
class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program_.path() / "Data" / "Languages");
        fs::copy_file(ShippedData() / "options.xml", program_.path() / "Data" / "options.xml");
        for (const char* l : {"english.xml", "russian.xml"})
            fs::copy_file(ShippedData() / "Languages" / l, program_.path() / "Data" / "Languages" / l);
        tv::platform::SetProgramFolderForTesting(program_.path());
        OptionsContainer::SetMemorySizeFunction(nullptr);
        Clean();
        tv::settings::InstallDamagedFileMessages();
        DefaultMessageBoxService().Clear();
    }
    void TearDown() override {
        Clean();
        tv::platform::SetProgramFolderForTesting({});
        OptionsContainer::SetMemorySizeFunction(MemorySizeByIndex);
    }
    static void Clean() {
        for (const fs::path& dir : {tv::platform::ConfigFolder(), tv::platform::UserDataFolder()}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        RegistryStore::Instance().Reload();
    }
    static fs::path OptionsFile() { return OptionsContainer::OptionsFilePath(); }
    static fs::path RegistryFile() { return tv::platform::ConfigFolder() / "registry.xml"; }

    tvtest::TempDir program_;
};

// ---- damaged files: a table of cases on real files

struct DamagedCase {
    const char* what;
    bool registry;               // registry.xml rather than options.xml
    std::string bytes;           // the damaged content
    bool damageAfterLoad;        // the file is damaged between the load and the write
    std::string olderBad;        // content of an older ".bad" already there ("" = none)
    const char* keptAs;          // name the damaged bytes must be found under
    const char* where;           // text the message must hold for the position ("" = none)
};

TEST_F(SettingsFilesTest, DamagedFilesAreKeptAsideAndSaid) {
    const std::string goodRegistry =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry>\n  <key path=\"Software\\Tervalon\">\n"
        "    <value name=\"LanguageFile\" type=\"string\">english.xml</value>\n"
        "    <value name=\"Options\" type=\"string\">options.xml</value>\n  </key>\n</registry>\n";
    const DamagedCase cases[] = {
        {"malformed options", false,
         "<?xml version=\"1.0\"?>\n<options>\n<option id=\"DivExact\" text=\"5\">\n</options>\n", false, "",
         "options.xml.bad", "Line 4, column "},
        {"empty options", false, "", false, "", "options.xml.bad", "Line 1, column "},
        {"options not UTF-8", false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><options a=\"\xff\"/>", false, "",
         "options.xml.bad", "Line 1, column "},
        {"an older damaged copy stays", false, "<options><option", false, "older damage\n", "options.xml.bad.2",
         "Line 1, column "},
        {"options damaged after the load", false, "\x01garbage", true, "", "options.xml.bad", "Line 1, column "},
        {"truncated registry, then one write", true, goodRegistry.substr(0, goodRegistry.size() / 2), false, "",
         "registry.xml.bad", "Line "},
        {"registry damaged after the load", true, "<registry><key", true, "", "registry.xml.bad", "Line 1, column "},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        DefaultMessageBoxService().Clear();
        const fs::path file = c.registry ? RegistryFile() : OptionsFile();
        const fs::path kept = file.parent_path() / c.keptAs;
        if (!c.olderBad.empty()) tvtest::WriteFileBytes(file.string() + ".bad", c.olderBad);

        if (c.registry) {
            auto& reg = RegistryStore::Instance();
            tvtest::WriteFileBytes(file, c.damageAfterLoad ? goodRegistry : c.bytes);
            reg.Reload();  // what start-up does
            if (c.damageAfterLoad) tvtest::WriteFileBytes(file, c.bytes);
            ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, kKey, "DefLanguageFile", RegValue::FromString("english.xml")),
                      tv::platform::RegStatus::Ok);
            EXPECT_EQ(RegistryFileValue(file, "DefLanguageFile"), "english.xml");
            // What was read before the damage is written again; nothing is invented.
            EXPECT_EQ(RegistryFileValue(file, "Options"), c.damageAfterLoad ? "options.xml" : "");
            reg.Reload();
            EXPECT_EQ(reg.GetString(RegRoot::CurrentUser, kKey, "DefLanguageFile"), "english.xml");
        } else {
            if (c.damageAfterLoad) {
                OptionsContainer o;
                ASSERT_TRUE(o.LoadOptions());
                o.RadExact = 77;
                tvtest::WriteFileBytes(file, c.bytes);
                ASSERT_TRUE(o.SaveOptions());
                EXPECT_EQ(FileOption(file, "RadExact"), "77");
            } else {
                tvtest::WriteFileBytes(file, c.bytes);
                OptionsContainer o;
                EXPECT_FALSE(o.LoadOptions());
                // The program goes on with the seed's values, and the file is the seed again.
                EXPECT_EQ(o.DivExact, 60);
                EXPECT_TRUE(o.EnableExtNumber);
                EXPECT_EQ(o.simplenum, "primes.txt");
                EXPECT_EQ(tvtest::ReadFileBytes(file), tvtest::ReadFileBytes(program_.path() / "Data" / "options.xml"));
                // What the settings dialog does next: a save writes the seed's
                // values, never zeroes.
                o.LogExact = 55;
                o.SaveFromDialog = true;
                ASSERT_TRUE(o.SaveOptions());
                EXPECT_EQ(FileOption(file, "DivExact"), "60");
                EXPECT_EQ(FileOption(file, "EnableExtNumber"), "1");
                EXPECT_EQ(FileOption(file, "LogExact"), "55");
            }
        }

        // The damaged bytes are kept, byte for byte, and an older copy is untouched.
        ASSERT_TRUE(fs::exists(kept));
        EXPECT_EQ(tvtest::ReadFileBytes(kept), c.bytes);
        if (!c.olderBad.empty()) {
            EXPECT_EQ(tvtest::ReadFileBytes(file.string() + ".bad"), c.olderBad);
        }

        // One box says which file, where, and where it went.
        const std::string said = AllBoxTexts();
        EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u) << said;
        EXPECT_NE(said.find(file.string()), std::string::npos) << said;
        EXPECT_NE(said.find(kept.string()), std::string::npos) << said;
        EXPECT_NE(said.find(c.where), std::string::npos) << said;
        if (!c.registry) {
            EXPECT_EQ(said.rfind("Error reading options: Error reading options!", 0), 0u) << said;
        }
    }
}

TEST_F(SettingsFilesTest, FilesThatAreNoFilesAreSaidAndLeftAlone) {
    // A folder in place of options.xml: said, the seed's values serve, and
    // nothing is moved or written over it.
    fs::create_directories(OptionsFile());
    OptionsContainer o;
    EXPECT_FALSE(o.LoadOptions());
    EXPECT_EQ(o.DivExact, 60);
    EXPECT_NE(AllBoxTexts().find("not a regular file"), std::string::npos) << AllBoxTexts();
    o.DivExact = 5;
    EXPECT_FALSE(o.SaveOptions());
    EXPECT_TRUE(fs::is_directory(OptionsFile()));
    fs::remove(OptionsFile());

    // A FIFO never blocks the start.
    ASSERT_EQ(mkfifo(OptionsFile().c_str(), 0600), 0);
    DefaultMessageBoxService().Clear();
    OptionsContainer p;
    EXPECT_FALSE(p.LoadOptions());
    EXPECT_EQ(p.DivExact, 60);
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u);
    EXPECT_TRUE(fs::is_fifo(OptionsFile()));

    // A folder in place of registry.xml: said at the load, and a write
    // refuses rather than replace what it could not read.
    fs::create_directories(RegistryFile());
    DefaultMessageBoxService().Clear();
    RegistryStore::Instance().Reload();
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u);
    EXPECT_EQ(RegistryStore::Instance().SetValue(RegRoot::CurrentUser, kKey, "X", RegValue::FromString("y")),
              tv::platform::RegStatus::AccessDenied);
    EXPECT_TRUE(fs::is_directory(RegistryFile()));
    fs::remove(RegistryFile());
}

TEST_F(SettingsFilesTest, DamagedSeedToo) {
    // Neither the user's file nor the seed can be read: both are said, the
    // built-in values serve, and a save writes only what was set.
    tvtest::WriteFileBytes(program_.path() / "Data" / "options.xml", "<options");
    tvtest::WriteFileBytes(OptionsFile(), "<options><");
    OptionsContainer o;
    EXPECT_FALSE(o.LoadOptions());
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 2u) << AllBoxTexts();
    EXPECT_NE(AllBoxTexts().find("built-in options"), std::string::npos) << AllBoxTexts();
    EXPECT_EQ(tvtest::ReadFileBytes(OptionsFile().string() + ".bad"), "<options><");
    EXPECT_FALSE(fs::exists(OptionsFile()));
    o.DivExact = 12;
    ASSERT_TRUE(o.SaveOptions());
    EXPECT_EQ(FileOption(OptionsFile(), "DivExact"), "12");
    bool ok = false;
    std::string count = tvtest::RunCommand("xmllint --xpath 'count(/options/option)' '" + OptionsFile().string() + "'", &ok);
    EXPECT_EQ(count, "3\n");  // DivExact and the two constants
}

TEST_F(SettingsFilesTest, MessagesComeFromTheLanguageFiles) {
    tv::platform::DamagedFile report{tv::platform::SettingsFileKind::UserRegistry, "/x/registry.xml",
                                     "/x/registry.xml.bad", 3, 14, "Premature end of data", {}};
    RegistryStore::Instance().SetValue(RegRoot::CurrentUser, kKey, "LanguageFile", RegValue::FromString("russian.xml"));
    auto [text, caption] = tv::settings::DamagedFileMessage(report);
    EXPECT_EQ(tv::platform::Utf16ToUtf8(caption), "Повреждённый файл настроек");
    EXPECT_EQ(tv::platform::Utf16ToUtf8(text),
              "Файл реестра /x/registry.xml не удаётся прочитать.\r\n"
              "Строка 3, позиция 14: Premature end of data\r\n"
              "Повреждённый файл сохранён как /x/registry.xml.bad.\r\n"
              "Значения из этого файла не используются: действуют значения программы по умолчанию.");

    RegistryStore::Instance().SetValue(RegRoot::CurrentUser, kKey, "LanguageFile", RegValue::FromString("english.xml"));
    report.kind = tv::platform::SettingsFileKind::Options;
    report.file = "/x/options.xml";
    report.keptAs.clear();
    report.line = 0;
    report.defaults = "/p/Data/options.xml";
    std::tie(text, caption) = tv::settings::DamagedFileMessage(report);
    EXPECT_EQ(tv::platform::Utf16ToUtf8(caption), "Error reading options");
    EXPECT_EQ(tv::platform::Utf16ToUtf8(text),
              "Error reading options!\r\nThe options file /x/options.xml cannot be read.\r\n"
              "Reason: Premature end of data\r\nThe program starts with the default options of /p/Data/options.xml.");
}

TEST_F(SettingsFilesTest, RegistryDamageFoundBeforeAnyReporterWaitsForOne) {
    tv::platform::SetDamagedFileReporter(nullptr);
    tvtest::WriteFileBytes(RegistryFile(), "<registry>");
    RegistryStore::Instance().Reload();
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
    EXPECT_EQ(tvtest::ReadFileBytes(RegistryFile().string() + ".bad"), "<registry>");
    tv::settings::InstallDamagedFileMessages();  // as the options loader does at start-up
    ASSERT_EQ(DefaultMessageBoxService().Boxes().size(), 1u);
    EXPECT_NE(AllBoxTexts().find("registry.xml.bad"), std::string::npos);
}

// ---- saves merge with what another instance wrote

TEST_F(SettingsFilesTest, SaveKeepsWhatAnotherInstanceWrote) {
    OptionsContainer first;
    OptionsContainer second;
    ASSERT_TRUE(first.LoadOptions());
    ASSERT_TRUE(second.LoadOptions());
    first.DivExact = 101;
    ASSERT_TRUE(first.SaveOptions());
    second.RadExact = 102;
    ASSERT_TRUE(second.SaveOptions());
    EXPECT_EQ(FileOption(OptionsFile(), "DivExact"), "101");
    EXPECT_EQ(FileOption(OptionsFile(), "RadExact"), "102");
    // A second save of the first keeps the second's change too, and a value
    // the first changes again wins.
    first.DivExact = 103;
    ASSERT_TRUE(first.SaveOptions());
    EXPECT_EQ(FileOption(OptionsFile(), "DivExact"), "103");
    EXPECT_EQ(FileOption(OptionsFile(), "RadExact"), "102");
    // A value the loader refuses is kept as the file has it, not replaced.
    std::string text = tvtest::ReadFileBytes(OptionsFile());
    const std::string from = "<option id=\"TypeNumber\" text=\"0\"/>";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "<option id=\"TypeNumber\" text=\"9\"/>");
    tvtest::WriteFileBytes(OptionsFile(), text);
    second.LogExact = 104;
    ASSERT_TRUE(second.SaveOptions());
    EXPECT_EQ(FileOption(OptionsFile(), "TypeNumber"), "9");
    EXPECT_EQ(FileOption(OptionsFile(), "LogExact"), "104");
}

// The writers run as separate processes (this executable, the disabled test
// below) or as threads; each loads, waits until all have loaded, changes one
// setting and saves at the same moment as the others.
constexpr int kWriters = 4;
const char* const kWriterFields[kWriters] = {"DivExact", "RadExact", "LogExact", "SummExact"};

int32_t& WriterField(OptionsContainer& o, int k) {
    int32_t* fields[kWriters] = {&o.DivExact, &o.RadExact, &o.LogExact, &o.SummExact};
    return *fields[k];
}

void WaitForGo(int fd) {
    char c;
    while (read(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

// This executable again as a writer (the disabled test SettingsWriter.<test>)
// on this process's folders: it writes a byte to readyFd when it is ready
// and reads goFd to go on. The process id, or -1.
pid_t SpawnWriter(const std::string& test, const std::string& spec, const fs::path& program, int readyFd, int goFd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("TV_WRITER_SPEC=" + spec);
    env.push_back("TV_WRITER_CONFIG_DIR=" + tv::platform::ConfigFolder().string());
    env.push_back("TV_WRITER_DATA_DIR=" + tv::platform::UserDataFolder().string());
    env.push_back("TV_WRITER_PROGRAM_DIR=" + program.string());
    env.push_back("TV_WRITER_READY_FD=" + std::to_string(readyFd));
    env.push_back("TV_WRITER_GO_FD=" + std::to_string(goFd));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SettingsWriter.DISABLED_" + test;
    char also[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), also, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    return rc == 0 ? pid : -1;
}

TEST(SettingsWriter, DISABLED_Child) {
    const char* spec = std::getenv("TV_WRITER_SPEC");
    ASSERT_NE(spec, nullptr);
    setenv("TERVALON_CONFIG_DIR", std::getenv("TV_WRITER_CONFIG_DIR"), 1);
    setenv("TERVALON_DATA_DIR", std::getenv("TV_WRITER_DATA_DIR"), 1);
    tv::platform::SetProgramFolderForTesting(std::getenv("TV_WRITER_PROGRAM_DIR"));
    OptionsContainer::SetMemorySizeFunction(nullptr);
    const int k = spec[1] - '0';
    const int readyFd = std::atoi(std::getenv("TV_WRITER_READY_FD"));
    const int goFd = std::atoi(std::getenv("TV_WRITER_GO_FD"));
    if (spec[0] == 'o') {
        OptionsContainer o;
        ASSERT_TRUE(o.LoadOptions());
        ASSERT_EQ(write(readyFd, "r", 1), 1);
        WaitForGo(goFd);
        WriterField(o, k) = 1000 + k;
        ASSERT_TRUE(o.SaveOptions());
    } else {
        auto& reg = RegistryStore::Instance();
        ASSERT_EQ(write(readyFd, "r", 1), 1);
        WaitForGo(goFd);
        ASSERT_EQ(reg.SetValue(RegRoot::CurrentUser, kKey, "Writer" + std::to_string(k), RegValue::FromDword(1000 + k)),
                  tv::platform::RegStatus::Ok);
    }
}

TEST_F(SettingsFilesTest, FourWritersAtOnceAllSurvive) {
    for (const char* mode : {"options-processes", "registry-processes", "options-threads"}) {
        SCOPED_TRACE(mode);
        Clean();
        const bool registry = mode[0] == 'r';
        const bool threads = std::string(mode).find("threads") != std::string::npos;
        {
            OptionsContainer seeded;  // the file exists before the writers start
            ASSERT_TRUE(seeded.LoadOptions());
        }
        if (registry) {
            ASSERT_EQ(RegistryStore::Instance().SetValue(RegRoot::CurrentUser, kKey, "Before", RegValue::FromString("x")),
                      tv::platform::RegStatus::Ok);
        }
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
        ASSERT_EQ(fcntl(go[0], F_SETFD, 0), 0);  // the children inherit the read end only

        std::vector<pid_t> children;
        std::vector<std::thread> writers;
        for (int k = 0; k < kWriters; ++k) {
            if (threads) {
                writers.emplace_back([k, &ready, &go] {
                    OptionsContainer o;
                    EXPECT_TRUE(o.LoadOptions());
                    EXPECT_EQ(write(ready[1], "r", 1), 1);
                    WaitForGo(go[0]);
                    WriterField(o, k) = 1000 + k;
                    EXPECT_TRUE(o.SaveOptions());
                });
                continue;
            }
            const pid_t pid = SpawnWriter("Child", std::string(registry ? "r" : "o") + std::to_string(k),
                                          program_.path(), ready[1], go[0]);
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        // Everyone has loaded the same file; then all save at once.
        for (int k = 0; k < kWriters; ++k) {
            char c;
            ASSERT_EQ(read(ready[0], &c, 1), 1);
        }
        close(go[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer exit status " << status;
        }
        for (std::thread& t : writers) t.join();
        close(go[0]);
        close(ready[0]);
        close(ready[1]);

        for (int k = 0; k < kWriters; ++k) {
            if (registry) {
                EXPECT_EQ(RegistryFileValue(RegistryFile(), "Writer" + std::to_string(k)), std::to_string(1000 + k));
            } else {
                EXPECT_EQ(FileOption(OptionsFile(), kWriterFields[k]), std::to_string(1000 + k)) << kWriterFields[k];
            }
        }
        // What was there before the writers stays too.
        if (registry) {
            EXPECT_EQ(RegistryFileValue(RegistryFile(), "Before"), "x");
        } else {
            EXPECT_EQ(FileOption(OptionsFile(), "EnableExtNumber"), "1");
        }
    }
}

// A writer killed in the middle of its save: it says it is ready once its
// temporary file is open (the update lock held), and waits there to be
// killed.
TEST(SettingsWriter, DISABLED_KilledMidway) {
    const char* spec = std::getenv("TV_WRITER_SPEC");
    ASSERT_NE(spec, nullptr);
    setenv("TERVALON_CONFIG_DIR", std::getenv("TV_WRITER_CONFIG_DIR"), 1);
    setenv("TERVALON_DATA_DIR", std::getenv("TV_WRITER_DATA_DIR"), 1);
    tv::platform::SetProgramFolderForTesting(std::getenv("TV_WRITER_PROGRAM_DIR"));
    OptionsContainer::SetMemorySizeFunction(nullptr);
    const int readyFd = std::atoi(std::getenv("TV_WRITER_READY_FD"));
    const int goFd = std::atoi(std::getenv("TV_WRITER_GO_FD"));
    tv::platform::SetAtomicWriteObserverForTesting([&](int) {
        EXPECT_EQ(write(readyFd, "r", 1), 1);
        WaitForGo(goFd);  // never opened: the parent kills this process
    });
    if (spec[0] == 'o') {
        OptionsContainer o;
        o.LoadOptions();
        o.DivExact = 999;
        o.SaveOptions();
    } else {
        RegistryStore::Instance().SetValue(RegRoot::CurrentUser, kKey, "Killed", RegValue::FromString("x"));
    }
}

std::vector<std::string> HiddenTemporaries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Saves killed midway (kill -9) leave their temporary files; the next load
// or save of the same file removes them under the lock, and the file stays
// as it was before the killed save.
TEST_F(SettingsFilesTest, TemporariesOfKilledSavesGoAtTheNextLoadOrSave) {
    struct Case {
        const char* what;
        bool registry;
        bool nextIsSave;
    };
    const Case cases[] = {
        {"options, then a load", false, false},
        {"options, then a save", false, true},
        {"registry, then a load", true, false},
        {"registry, then a save", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        OptionsContainer loaded;  // the file is there before the writers start
        ASSERT_TRUE(loaded.LoadOptions());
        ASSERT_EQ(RegistryStore::Instance().SetValue(RegRoot::CurrentUser, kKey, "Before", RegValue::FromString("x")),
                  tv::platform::RegStatus::Ok);
        const fs::path file = c.registry ? RegistryFile() : OptionsFile();
        const std::string before = tvtest::ReadFileBytes(file);
        // Two writers killed, one after the other, each in its save: the
        // second's own load or save removed what the first left.
        const std::string prefix = "." + file.filename().string() + ".tmp";
        std::vector<std::string> left;
        for (int round = 0; round < 2; ++round) {
            int ready[2], go[2];
            ASSERT_EQ(pipe(ready), 0);
            ASSERT_EQ(pipe(go), 0);
            const pid_t pid = SpawnWriter("KilledMidway", c.registry ? "r" : "o", program_.path(), ready[1], go[0]);
            ASSERT_GT(pid, 0);
            char byte = 0;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            ASSERT_EQ(kill(pid, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
            const std::vector<std::string> now = HiddenTemporaries(file.parent_path());
            ASSERT_EQ(now.size(), 1u);
            EXPECT_EQ(now[0].rfind(prefix, 0), 0u) << now[0];
            EXPECT_NE(now, left);
            left = now;
        }
        EXPECT_EQ(tvtest::ReadFileBytes(file), before);

        // Names of that form that no write of the file made stay.
        const fs::path folder = file.parent_path();
        const std::vector<std::string> others = {prefix + "Ab12C",         prefix + "Ab12Cde", prefix + "Ab-2Cd",
                                                 ".recents.lst.tmpAb12Cd", prefix + "Folder",  prefix + "LinkXy"};
        for (size_t i = 0; i + 2 < others.size(); ++i) tvtest::WriteFileBytes(folder / others[i], "other");
        fs::create_directory(folder / others[others.size() - 2]);
        fs::create_symlink(file, folder / others.back());

        if (c.registry && c.nextIsSave) {
            ASSERT_EQ(
                RegistryStore::Instance().SetValue(RegRoot::CurrentUser, kKey, "After", RegValue::FromString("y")),
                tv::platform::RegStatus::Ok);
            EXPECT_EQ(RegistryFileValue(file, "After"), "y");
        } else if (c.registry) {
            RegistryStore::Instance().Reload();
        } else if (c.nextIsSave) {
            loaded.DivExact = 61;
            ASSERT_TRUE(loaded.SaveOptions());
            EXPECT_EQ(FileOption(file, "DivExact"), "61");
        } else {
            OptionsContainer o;
            ASSERT_TRUE(o.LoadOptions());
            EXPECT_EQ(o.DivExact, 60);
        }
        std::vector<std::string> expected = others;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(HiddenTemporaries(folder), expected);
        EXPECT_EQ(RegistryFileValue(RegistryFile(), "Before"), "x");
        EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty()) << AllBoxTexts();
        for (const std::string& name : others) fs::remove(folder / name);
    }
}

// A file past the bound of a settings file is refused before it is read,
// said with its size, and kept aside as a damaged one; one of exactly the
// bound is read (and, holding no document, is damaged).
TEST_F(SettingsFilesTest, FilesPastTheBoundAreRefusedUnreadAndKeptAside) {
    const uint64_t bound = tv::platform::kMaxSettingsFileBytes;
    struct Case {
        const char* what;
        bool registry;
        uint64_t size;
        bool refused;
    };
    const Case cases[] = {
        {"options of the bound", false, bound, false},
        {"options past the bound", false, bound + 1, true},
        {"registry past the bound", true, bound + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        DefaultMessageBoxService().Clear();
        const fs::path file = c.registry ? RegistryFile() : OptionsFile();
        // Holes read as zero bytes: "<a" and then nothing any parser takes.
        tvtest::WriteFileBytes(file, "<a");
        fs::resize_file(file, c.size);
        if (c.registry) {
            RegistryStore::Instance().Reload();
        } else {
            OptionsContainer o;
            EXPECT_FALSE(o.LoadOptions());
            EXPECT_EQ(o.DivExact, 60);  // the seed's values serve
        }
        const fs::path kept = file.string() + ".bad";
        ASSERT_TRUE(fs::exists(kept));
        EXPECT_EQ(fs::file_size(kept), c.size);
        EXPECT_EQ(tvtest::ReadFileBytes(kept).substr(0, 2), "<a");
        const std::string said = AllBoxTexts();
        EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u) << said;
        const std::string sizeText = "Reason: the file holds " + std::to_string(c.size) + " bytes, more than the " +
                                     std::to_string(bound) +
                                     " bytes a settings or language file may hold; it was not read\r\n";
        EXPECT_EQ(said.find(sizeText) != std::string::npos, c.refused) << said;
        EXPECT_EQ(said.find("Line 1, column ") != std::string::npos, !c.refused) << said;
        EXPECT_NE(said.find(kept.string()), std::string::npos) << said;
        fs::remove(kept);
    }
    // The program's own registry file is said and left where it is.
    Clean();
    DefaultMessageBoxService().Clear();
    const fs::path machine = program_.path() / "Data" / "registry.xml";
    tvtest::WriteFileBytes(machine, "<a");
    fs::resize_file(machine, bound + 1);
    RegistryStore::Instance().Reload();
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u) << AllBoxTexts();
    EXPECT_NE(AllBoxTexts().find("The program's registry file " + machine.string() +
                                 " cannot be read.\r\nReason: "
                                 "the file holds " +
                                 std::to_string(bound + 1)),
              std::string::npos)
        << AllBoxTexts();
    EXPECT_EQ(fs::file_size(machine), bound + 1);
}

// ---- links and the atomic writer

TEST_F(SettingsFilesTest, LinkedOptionsFileStaysALink) {
    tvtest::TempDir dotfiles;
    const fs::path target = dotfiles.path() / "tervalon-options.xml";
    fs::copy_file(program_.path() / "Data" / "options.xml", target);
    fs::create_symlink(target, OptionsFile());
    OptionsContainer o;
    ASSERT_TRUE(o.LoadOptions());
    o.DivExact = 31;
    ASSERT_TRUE(o.SaveOptions());
    EXPECT_TRUE(fs::is_symlink(OptionsFile()));
    EXPECT_EQ(fs::read_symlink(OptionsFile()), target);
    EXPECT_EQ(FileOption(target, "DivExact"), "31");

    // A damaged target is moved aside beside itself; the link stays and
    // leads to the seed written anew.
    tvtest::WriteFileBytes(target, "<options>");
    OptionsContainer p;
    EXPECT_FALSE(p.LoadOptions());
    EXPECT_TRUE(fs::is_symlink(OptionsFile()));
    EXPECT_EQ(tvtest::ReadFileBytes(target.string() + ".bad"), "<options>");
    EXPECT_EQ(FileOption(target, "DivExact"), "60");

    // A relative link, and a chain of two.
    fs::remove(OptionsFile());
    fs::create_symlink("middle.xml", OptionsFile());
    fs::create_symlink(target, tv::platform::UserDataFolder() / "middle.xml");
    EXPECT_EQ(tv::platform::ResolveLinkTarget(OptionsFile()), target);
    ASSERT_TRUE(tv::platform::WriteFileAtomic(OptionsFile(), "x"));
    EXPECT_TRUE(fs::is_symlink(OptionsFile()));
    EXPECT_EQ(tvtest::ReadFileBytes(target), "x");

    // A loop of links is refused, and nothing is written.
    fs::remove(OptionsFile());
    fs::create_symlink("loop.xml", OptionsFile());
    fs::create_symlink("options.xml", tv::platform::UserDataFolder() / "loop.xml");
    std::string error;
    EXPECT_FALSE(tv::platform::WriteFileAtomic(OptionsFile(), "y", &error));
    EXPECT_NE(error.find("links"), std::string::npos) << error;
}

TEST_F(SettingsFilesTest, AtomicWriterKeepsModeAndLeavesNoTemporaryFile) {
    const fs::path file = tv::platform::UserDataFolder() / "f.txt";
    tvtest::WriteFileBytes(file, "old");
    chmod(file.c_str(), 0600);
    // A program started while the file is written never inherits the
    // temporary file: it is open close-on-exec.
    int fdFlags = -1;
    tv::platform::SetAtomicWriteObserverForTesting([&](int fd) { fdFlags = fcntl(fd, F_GETFD); });
    {
        const tvtest::AtScopeEnd unobserve([] { tv::platform::SetAtomicWriteObserverForTesting({}); });
        ASSERT_TRUE(tv::platform::WriteFileAtomic(file, "new"));
    }
    ASSERT_GE(fdFlags, 0);
    EXPECT_TRUE(fdFlags & FD_CLOEXEC);
    EXPECT_EQ(tvtest::ReadFileBytes(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    // The failure hook: the old file stays byte for byte.
    tv::platform::SetAtomicWriteFailureForTesting(true);
    EXPECT_FALSE(tv::platform::WriteFileAtomic(file, "lost"));
    tv::platform::SetAtomicWriteFailureForTesting(false);
    EXPECT_EQ(tvtest::ReadFileBytes(file), "new");
}

}  // namespace
