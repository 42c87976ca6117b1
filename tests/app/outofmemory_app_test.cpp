// A run that runs out of memory in the main window: the two scripts that
// used to end the program (a 4000 x 4000 matrix filled cell by cell, an
// array of ten million cells) run with the run's heap held small, as when
// the machine's memory is used up. The window stays with every tab as it
// was (an unsaved one included), shows the allocator's box, the error count
// and the report line that names the statement, and the next Run works.
// A failed run gives its memory back before its box, so that under the
// machine's address-space limit the next run has its whole budget.
// Grabs under build/screenshots.
#include <sys/resource.h>

#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <atomic>

#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app/qtbridges.h"
#include "app_fixture.h"
#include "foundation/cxallocator.h"
#include "foundation/sysinfo.h"
#include "funclib/xfunclib.h"
#include "platform/processes.h"
#include "qt_test_support.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;

constexpr const char* kMatrixScript =
    "m = creatematrix();\n"
    "setmatrixsize(m, 4000, 4000);\n"
    "for (i = 0; i < 4000; i = i + 1) for (j = 0; j < 4000; j = j + 1) m[i][j] = i * j;\n"
    "print(m[3999][3999]);\n";
constexpr const char* kArrayScript = "for (i = 0; i < 10000000; i = i + 1) a[i] = i;\n";
constexpr const char* kNotes = "// notes not saved yet\nx = 1;\n";

class OutOfMemoryWindowTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        SetRunHeapLimitForTest(0);
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    ExecutionMonitor& Monitor() { return *dialog->ScriptsPage()->Monitor(); }
    bool RunToEnd() { return RunUntilEnded(); }
    // What the window holds: the tabs, their texts and modified marks.
    struct TabState {
        QString caption;
        std::u16string text;
        bool modified;
        bool operator==(const TabState&) const = default;
    };
    std::vector<TabState> Tabs() const {
        std::vector<TabState> tabs;
        for (int i = 0; i < Pane()->GetFileCount(); ++i)
            tabs.push_back({Pane()->GetTabText(i), Pane()->Editor(i)->Text(), Pane()->IsModified(i)});
        return tabs;
    }
};

TEST_F(OutOfMemoryWindowTest, TheRunEndsWithTheMessageAndTheWindowGoesOnWithItsTabs) {
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    const int notes = Pane()->AddFile(QStringLiteral("notes.tvnscr"), QStringLiteral("/tmp/scripts/notes.tvnscr"));
    Pane()->SetFileText(QString::fromUtf8(kNotes), notes);
    Pane()->SetModified(notes, true);
    const int matrix = Pane()->AddFile(QStringLiteral("matrix.tvnscr"), QStringLiteral("/tmp/scripts/matrix.tvnscr"));
    Pane()->SetFileText(QString::fromUtf8(kMatrixScript), matrix);
    const int array = Pane()->AddFile(QStringLiteral("array.tvnscr"), QStringLiteral("/tmp/scripts/array.tvnscr"));
    Pane()->SetFileText(QString::fromUtf8(kArrayScript), array);
    const std::vector<TabState> before = Tabs();

    SetRunHeapLimitForTest(uint64_t{24} << 20);
    const tvtest::AtScopeEnd unlimit([] { SetRunHeapLimitForTest(0); });
    struct Row {
        int tab;
        const char* line;  // as the gutter numbers it
        const char* grab;
    };
    for (const Row& row : {Row{matrix, "In line 2 an error was found", "outofmemory_matrix"},
                           Row{array, "In line 1 an error was found", "outofmemory_array"}}) {
        SCOPED_TRACE(row.grab);
        boxes.Clear();
        Pane()->SelectFile(row.tab);
        ASSERT_TRUE(RunToEnd());
        // The allocator's box, then the end-of-run box with the one error.
        const std::vector<tv::platform::RecordedBox> shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].caption, g_pXFuncLib->Texts().GetText(8));
        EXPECT_EQ(shown[0].text, g_pXFuncLib->Texts().GetText(9));
        std::u16string count = dialog->GetText(40);
        count.replace(count.find(u'%'), 1, u"1");
        EXPECT_EQ(shown[1].text, count);
        Monitor().FlushReport();
        const QString report = Monitor().ReportText();
        EXPECT_TRUE(report.contains(QString::fromUtf8(row.line))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Not enough memory"))) << report.toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("15992001"))) << report.toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(Tabs() == before);
        EXPECT_EQ(Pane()->ActiveIndex(), row.tab);
        tvtest::SaveScreenshot(*dialog, QString::fromUtf8(row.grab));
    }

    // The next run computes as usual, in the same window.
    SetRunHeapLimitForTest(0);
    boxes.Clear();
    Pane()->SelectFile(notes);
    Pane()->SetFileText(QStringLiteral("for (i = 0; i < 1000; i = i + 1) a[i] = i * i;\nprint(a[999]);\n"), notes);
    ASSERT_TRUE(RunToEnd());
    Monitor().FlushReport();
    EXPECT_EQ(Monitor().ReportText(), QStringLiteral("998001"));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Pane()->GetFileCount(), 3);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("outofmemory_next_run"));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST_F(OutOfMemoryWindowTest, UnderTheAddressSpaceLimitEachFailedRunLeavesTheNextItsWholeBudget) {
    GTEST_SKIP() << "a sanitizer's shadow memory does not live under an address-space limit";
}
#else
// Notes what the process maps as the box comes up.
class MappedAtBox : public tv::platform::RecordingMessageBoxService {
public:
    int Show(tv::platform::WindowId owner, const std::u16string& text, const std::u16string& caption,
             uint32_t style) override {
        mapped.store(tv::platform::AddressSpaceInUse());
        return RecordingMessageBoxService::Show(owner, text, caption, style);
    }
    std::atomic<uint64_t> mapped{0};
};

// The process's address-space limit for a test (as "ulimit -v" sets it),
// put back as it was at the end.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t bytes) {
        getrlimit(RLIMIT_AS, &before_);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &before_); }
    bool Set() const { return set_; }

private:
    rlimit before_{};
    bool set_ = false;
};

// Under an address-space limit the budget of a run is what the process
// leaves of it. Each script fills that budget and fails; the memory box
// comes when the run's memory is back, and then a small script has the
// whole budget again, in the same window.
TEST_F(OutOfMemoryWindowTest, UnderTheAddressSpaceLimitEachFailedRunLeavesTheNextItsWholeBudget) {
    MappedAtBox boxes;
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    const int tab = Pane()->AddFile(QStringLiteral("fill.tvnscr"), QStringLiteral("/tmp/scripts/fill.tvnscr"));
    SetRunHeapLimitForTest(0);
    // A first run maps what the process keeps from then on (the worker's
    // stack until the next run replaces it, the C runtime's heap of the
    // worker): the budget is measured beside them.
    Pane()->SetFileText(QStringLiteral("print(1);\n"), tab);
    ASSERT_TRUE(RunToEnd());

    // A budget of 64 MiB: the limit leaves the run's reserve (a sixteenth of
    // the limit, 64 MiB at least) beside what the process maps now.
    const uint64_t stack =
        std::max<uint64_t>(MemorySizeByIndex(static_cast<uint32_t>(AppOptions().ProgramMemorySizeIndex32)) / 100,
                           uint64_t{64} << 20);
    const uint64_t budget = uint64_t{64} << 20;
    const uint64_t used = tv::platform::AddressSpaceInUse();
    // Room for what other threads of the process may map meanwhile (a
    // thread Qt's pool starts takes a C-runtime arena of 64 MiB): it widens
    // every run's budget alike, and a run that kept its memory still leaves
    // the next one nothing.
    const uint64_t others = uint64_t{192} << 20;
    const uint64_t limit =
        std::max(used + (uint64_t{64} << 20) + budget + others, (used + budget + others) / 15 * 16);
    struct Row {
        const char* what;
        const char* script;
        const char* grab;
    };
    const Row rows[] = {
        {"array cells", "for (i = 0; i < 100000000; i = i + 1) a[i] = i;\n", "outofmemory_budget_array"},
        {"matrix cells",
         "m = creatematrix();\nsetmatrixsize(m, 4000, 4000);\n"
         "for (i = 0; i < 4000; i = i + 1) for (j = 0; j < 4000; j = j + 1) m[i][j] = i * j;\n",
         "outofmemory_budget_matrix"},
        {"warnings, each its own",
         "m = creatematrix();\nfor (i = 0; i < 100000000; i = i + 1) setmatrixsize(m, -1 - i, 2);\n",
         "outofmemory_budget_warnings"},
    };
    AddressSpaceLimit limited(limit);
    ASSERT_TRUE(limited.Set());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint64_t before = tv::platform::AddressSpaceInUse();
        boxes.Clear();
        boxes.mapped.store(0);
        Pane()->SetFileText(QString::fromUtf8(row.script), tab);
        ASSERT_TRUE(RunToEnd());
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes()[0].text, g_pXFuncLib->Texts().GetText(9));
        // The run's memory is back before its box: what the process maps
        // then is what it mapped before the run, give or take the worker's
        // stack and a part of the budget.
        EXPECT_LT(boxes.mapped.load(), before + stack + budget / 2)
            << "before " << before << ", at the box " << boxes.mapped.load();
        tvtest::SaveScreenshot(*dialog, QString::fromUtf8(row.grab));

        boxes.Clear();
        Pane()->SetFileText(QStringLiteral("print(6 * 7);\n"), tab);
        ASSERT_TRUE(RunToEnd());
        Monitor().FlushReport();
        EXPECT_EQ(Monitor().ReportText().toStdString(), "42");
        EXPECT_TRUE(boxes.Boxes().empty());
    }
    tvtest::SaveScreenshot(*dialog, QStringLiteral("outofmemory_budget_next_run"));
}
#endif

// The report of a warning given in a loop: one line, with how many more
// times it came.
TEST_F(OutOfMemoryWindowTest, AWarningInALoopIsOneLineOfTheReport) {
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    const int tab = Pane()->AddFile(QStringLiteral("loop.tvnscr"), QStringLiteral("/tmp/scripts/loop.tvnscr"));
    Pane()->SetFileText(QStringLiteral("for (i = 0; i < 10000; i = i + 1) {\n  x = ln(0);\n}\nx = ln(0);\n"), tab);
    ASSERT_TRUE(RunToEnd());
    Monitor().FlushReport();
    const QStringList lines = Monitor().ReportText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << Monitor().ReportText().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("line 2"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].trimmed().endsWith(QStringLiteral("(repeated 9999 times)"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("line 4"))) << lines[1].toStdString();
    EXPECT_FALSE(lines[1].contains(QStringLiteral("repeated"))) << lines[1].toStdString();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("warnings_repeated_report"));
}

TEST_F(OutOfMemoryWindowTest, AValueTheWindowCannotShowStopsTheRunAndTheWindowGoesOn) {
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    const int tab = Pane()->AddFile(QStringLiteral("show.tvnscr"), QStringLiteral("/tmp/scripts/show.tvnscr"));
    // A 4 MiB text, which the run's heap holds; the window's copy of it
    // (twice as long in UTF-16) is refused outside the run's heap.
    struct Row {
        const char* what;
        const char* show;
        const char* grab;
    };
    for (const Row& row : {Row{"the variables list", "showvar(a);", "outofmemory_window_variables"},
                           Row{"the report", "print(a);", "outofmemory_window_report"}}) {
        SCOPED_TRACE(row.what);
        boxes.Clear();
        Pane()->SetFileText(QStringLiteral("print(\"start\");\na = \"0123456789abcdef\";\n"
                                           "for (i = 0; i < 18; i = i + 1) a = a + a;\n%1\nwhile (1) n = 1;\n")
                                .arg(QString::fromUtf8(row.show)),
                            tab);
        // Every back end but the run's heap.
        SetAllocFailureMaskForTest(0xFFu & ~(1u << (kMemoryPrivateHeap + 1)), size_t{6} << 20);
        const bool ended = RunToEnd();
        SetAllocFailureMaskForTest(0);
        ASSERT_TRUE(ended);
        // One box (the memory manager's, from the window's own failure), the
        // run stopped in its endless last line, the window with its tab.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].caption, g_pXFuncLib->Texts().GetText(8));
        EXPECT_EQ(Monitor().ReportText(), QStringLiteral("start"));
        EXPECT_EQ(Pane()->GetFileCount(), 1);
        EXPECT_TRUE(dialog->isVisible());
        tvtest::SaveScreenshot(*dialog, QString::fromUtf8(row.grab));
    }
    Pane()->SetFileText(QStringLiteral("print(\"again\");\n"), tab);
    ASSERT_TRUE(RunToEnd());
    Monitor().FlushReport();
    EXPECT_EQ(Monitor().ReportText(), QStringLiteral("again"));
}

}  // namespace
