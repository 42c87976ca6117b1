// The window under a file-size limit (as "ulimit -f 100" sets one): a run
// that writes past it (F5) gets the run's warning with the system's reason,
// "File too large", and keeps what fitted; a script saved past it says so
// in a box and keeps the file it had, with no temporary file left beside
// it; and the window, its tabs and the process go on. The limit is put on
// a process of its own: this test program again, running the disabled test
// below, whose end the test here reads (never SIGXFSZ).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/monitor/executionmonitor.h"
#include "app_fixture.h"
#include "platform/codepage.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace cmd = tv::app::cmd;

constexpr rlim_t kLimit = 100 * 1024;
// strerror(EFBIG), as Python's OSError gives it.
constexpr const char* kReason = "File too large";
constexpr const char* kChildVariable = "TV_FILE_SIZE_LIMIT_CHILD";

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class WindowFileSizeLimit : public tvtest::AppFixture {};

TEST_F(WindowFileSizeLimit, DISABLED_WritesPastTheLimitFailWithTheirReason) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in a process of its own, under the limit";
    const rlimit limit{kLimit, kLimit};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    tvtest::TempDir folder;
    CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();

    // F5 on a script that writes 256 KiB.
    const fs::path big = folder.path() / "big.txt";
    const int writing = pane->AddFile(QStringLiteral("write.tvnscr"),
                                      QString::fromStdString((folder.path() / "write.tvnscr").string()));
    pane->SetFileText(QStringLiteral("s = \"0123456789abcdef\";\nfor (i = 0; i < 14; i = i + 1) s = s + s;\n"
                                     "f = openfile(\"%1\", \"w\");\nwritefile(f, s, strlen(s));\nclosefile(f);\n"
                                     "print(\"after \", strlen(s));\n")
                          .arg(QString::fromStdString(big.string())),
                      writing);
    pane->SelectFile(writing);
    const int endsBefore = RunEnds();
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    ASSERT_TRUE(WaitRunEnds(endsBefore + 1));
    const QString report = dialog->ScriptsPage()->Monitor()->ReportText();
    EXPECT_TRUE(report.startsWith(QStringLiteral("after 262144\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("The file %1 could not be written: %2")
                                    .arg(QString::fromStdString(big.string()), QString::fromLatin1(kReason))))
        << report.toStdString();
    EXPECT_EQ(fs::file_size(big), static_cast<uintmax_t>(kLimit));
    EXPECT_TRUE(dialog->Command(cmd::Run)->isEnabled());

    // Save of a script longer than the limit: a box with the reason, and
    // the file as it was.
    const fs::path script = folder.path() / "long.tvnscr";
    tvtest::WriteFileBytes(script, "x = 1;\n");
    const std::vector<std::string> names = NamesIn(folder.path());
    const int saving = pane->AddFile(QStringLiteral("long.tvnscr"), QString::fromStdString(script.string()));
    pane->SetFileText(QStringLiteral("x = 2;\n").repeated(20000), saving);
    pane->SelectFile(saving);
    boxes.Clear();
    QTest::keyClick(dialog.get(), Qt::Key_S, Qt::ControlModifier);
    const std::vector<tv::platform::RecordedBox> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(tv::platform::Utf16ToUtf8(shown[0].text).find(kReason), std::string::npos)
        << tv::platform::Utf16ToUtf8(shown[0].text);
    EXPECT_EQ(tvtest::ReadFileBytes(script), "x = 1;\n");
    EXPECT_EQ(NamesIn(folder.path()), names);
    EXPECT_EQ(pane->GetFileCount(), 2);
}

TEST(WindowFileSizeLimitProcess, TheWindowGoesOnAndTheProcessEndsAsItChooses) {
    tvtest::TempDir folder;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=WindowFileSizeLimit.DISABLED_WritesPastTheLimitFailWithTheirReason";
    char also[] = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv{const_cast<char*>(self.c_str()), filter.data(), also, nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = (folder.path() / "child.log").string();
    posix_spawn_file_actions_t output;
    posix_spawn_file_actions_init(&output);
    posix_spawn_file_actions_addopen(&output, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&output, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &output, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&output);
    ASSERT_EQ(rc, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string said = tvtest::ReadFileBytes(log);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
}

}  // namespace
