// A run that runs out of memory in the main window: the two scripts that
// used to end the program (a 4000 x 4000 matrix filled cell by cell, an
// array of ten million cells) run with the run's heap held small, as when
// the machine's memory is used up. The window stays with every tab as it
// was (an unsaved one included), shows the allocator's box, the error count
// and the report line that names the statement, and the next Run works.
// A failed run gives its memory back before its box, so that under the
// machine's address-space limit the next run has its whole budget.
// Grabs under build/screenshots.
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <optional>

#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app/qtbridges.h"
#include "app_fixture.h"
#include "foundation/cxallocator.h"
#include "formula/calcexpression.h"
#include "foundation/sysinfo.h"
#include "funclib/xfunclib.h"
#include "platform/codepage.h"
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
        // Warnings no longer fill a run's memory by themselves (a run keeps
        // its first 16 MB of them): array cells after them do.
        {"warnings, each its own, then array cells",
         "m = creatematrix();\nfor (i = 0; i < 70000; i = i + 1) setmatrixsize(m, -1 - i, 2);\n"
         "for (i = 0; i < 100000000; i = i + 1) a[i] = i;\n",
         "outofmemory_budget_warnings"},
    };
    tvtest::AddressSpaceLimit limited(limit);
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

// A run that gives many different warnings, whether it ends by itself or
// is stopped: the report shows its first warnings (16 MB of them) and one
// line that counts the rest, the end-of-run box counts those lines, and
// the next run has its memory. Under the machine's address-space limit
// (sanitizer builds: without it), which the warnings of such a run once
// filled, so that the report stayed empty and the next run failed.
TEST_F(OutOfMemoryWindowTest, ManyDifferentWarningsAreTheFirstOnesAndALineThatCountsTheRest) {
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    const int tab = Pane()->AddFile(QStringLiteral("warnings.tvnscr"), QStringLiteral("/tmp/scripts/warnings.tvnscr"));
    SetRunHeapLimitForTest(0);
    Pane()->SetFileText(QStringLiteral("print(1);\n"), tab);
    ASSERT_TRUE(RunToEnd());
    std::optional<tvtest::AddressSpaceLimit> limited;
    if (tvtest::kAddressSpaceLimitsWork) {
        // A budget of 256 MiB beside what the process maps now, the run's
        // reserve and room for what other threads of the process map.
        const uint64_t budget = uint64_t{256} << 20;
        const uint64_t others = uint64_t{192} << 20;
        const uint64_t used = tv::platform::AddressSpaceInUse();
        limited.emplace(std::max(used + (uint64_t{64} << 20) + budget + others, (used + budget + others) / 15 * 16));
        ASSERT_TRUE(limited->Set());
    }
    constexpr int kGiven = 70000;
    struct Row {
        const char* what;
        QString script;
        bool stop;  // stopped once it gave more warnings than a run keeps
        const char* grab;
    };
    const Row rows[] = {
        {"ending by itself",
         QStringLiteral("print(\"start\");\nm = creatematrix();\nfor (i = 0; i < %1; i = i + 1) setmatrixsize(m, -1 - i, 2);\n"
                        "print(\"done\");\n")
             .arg(kGiven),
         false, "warnings_kept_ended"},
        {"stopped",
         QStringLiteral("print(\"start\");\nm = creatematrix();\ni = 0;\nwhile (1) {\n  i = i + 1;\n  setmatrixsize(m, -i, 2);\n}\n"),
         true, "warnings_kept_stopped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        boxes.Clear();
        Pane()->SetFileText(row.script, tab);
        if (row.stop) {
            const int before = RunEnds();
            dialog->OnCommand(cmd::Run);
            ASSERT_TRUE(tvtest::WaitUntil([] { return ProgramRunErrors().UnkeptWarningCount() > 0; }));
            dialog->OnCommand(cmd::Stop);
            ASSERT_TRUE(WaitRunEnds(before + 1));
        } else {
            ASSERT_TRUE(RunToEnd());
        }
        Monitor().FlushReport();
        const QStringList lines = Monitor().ReportText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3) << Monitor().ReportText().left(2000).toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("start"));
        if (!row.stop) {
            EXPECT_EQ(lines[1], QStringLiteral("done"));
        }
        // The first warnings, in order, each once.
        const QString warning = QStringLiteral("Warning(line %1 function setmatrixsize) :The matrix cannot take the size -%2 x 2");
        const int line = row.stop ? 6 : 3;
        auto isWarning = [&](int at, int size) {
            return at < lines.size() && lines[at].startsWith(warning.arg(line).arg(size) + QLatin1Char(':'));
        };
        int first = 0;
        while (first < lines.size() && !isWarning(first, 1)) ++first;
        ASSERT_LT(first, lines.size()) << lines[1].toStdString();
        int kept = 0;
        while (isWarning(first + kept, kept + 1)) ++kept;
        EXPECT_GT(kept, 10000);
        // Then one line that counts the others.
        ASSERT_EQ(first + kept + 1, lines.size()) << lines.last().toStdString();
        const uint64_t notShown = ProgramRunErrors().UnkeptWarningCount();
        if (!row.stop) {
            EXPECT_EQ(notShown, static_cast<uint64_t>(kGiven - kept));
        }
        EXPECT_EQ(lines.last().trimmed(),
                  QStringLiteral("Warning(line %1) :%2 more warnings of this run are not shown: a run keeps its first 16 MB of warnings")
                      .arg(line)
                      .arg(notShown));
        // The end-of-run box counts the report's warning lines.
        std::u16string count = dialog->GetText(40);
        count.replace(count.find(u'%'), 1, tv::platform::ToWide(std::to_string(kept + 1)));
        const std::vector<tv::platform::RecordedBox> shown = boxes.Boxes();
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& box) { return box.text == count; }));
        EXPECT_TRUE(std::none_of(shown.begin(), shown.end(),
                                 [](const auto& box) { return box.text == g_pXFuncLib->Texts().GetText(9); }));
        tvtest::SaveScreenshot(*dialog, QString::fromUtf8(row.grab));

        boxes.Clear();
        Pane()->SetFileText(QStringLiteral("print(6 * 7);\n"), tab);
        ASSERT_TRUE(RunToEnd());
        Monitor().FlushReport();
        EXPECT_EQ(Monitor().ReportText().toStdString(), "42");
        EXPECT_TRUE(boxes.Boxes().empty());
    }
}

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
