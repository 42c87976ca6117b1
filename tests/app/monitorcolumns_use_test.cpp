// The execution monitor's lists as a user meets them, in English and in
// Russian: while a kernel is held at its progress, the Call levels view
// (through its button) shows every column whole, the Done column's text
// included, at the default 1000 x 720, at 800 x 600 and at 2560 x 1440;
// the columns fit their texts and the last one takes the rest of the pane.
// The Threads view is held to the same. Grabs under build/screenshots.
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <string>

#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app_fixture.h"
#include "digits/threadlevels.h"
#include "kernel_latch.h"
#include "qt_test_support.h"

namespace {

namespace cmd = tv::app::cmd;
using tvtest::KernelLatch;
using WindowClassesInterface::ExecutionMonitor;

class MonitorColumnsTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun());
        AppFixture::TearDown();
    }
    void StartIn(bool russian) {
        dialog.reset();
        app.reset();
        ChooseLanguage(russian);
        ShowDialog(&boxes);
        CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
        const int tab = pane->AddFile(QStringLiteral("levels.tvnscr"), QStringLiteral("/tmp/scripts/levels.tvnscr"));
        pane->SetFileText(QStringLiteral("enable_extnumber(1);\ny = exp(toextnumber(\"2.5\"));\n"), tab);
    }
    ExecutionMonitor& Monitor() { return *dialog->ScriptsPage()->Monitor(); }

    // Every column of the list lies inside the pane and is at least as wide
    // as its header and texts need; together they fill the pane.
    static void ExpectColumnsWhole(QTreeWidget& list) {
        QHeaderView& header = *list.header();
        const QAbstractItemView& view = list;
        int total = 0;
        for (int c = 0; c < list.columnCount(); ++c) {
            SCOPED_TRACE(c);
            EXPECT_GE(header.sectionViewportPosition(c), 0);
            EXPECT_LE(header.sectionViewportPosition(c) + header.sectionSize(c), list.viewport()->width());
            EXPECT_GE(header.sectionSize(c), header.sectionSizeHint(c));
            EXPECT_GE(header.sectionSize(c), view.sizeHintForColumn(c));
            for (int row = 0; row < list.topLevelItemCount(); ++row) {
                const QString text = list.topLevelItem(row)->text(c);
                EXPECT_GT(header.sectionSize(c), list.fontMetrics().horizontalAdvance(text)) << text.toStdString();
            }
            total += header.sectionSize(c);
        }
        EXPECT_EQ(total, list.viewport()->width());
    }
};

TEST_F(MonitorColumnsTest, TheDoneColumnIsWholeAtEverySize) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        StartIn(russian);
        ExecutionMonitor& monitor = Monitor();
        QTest::mouseClick(monitor.ViewButton(2), Qt::LeftButton);
        const int endsBefore = RunEnds();
        {
            KernelLatch latch(tv::digits::kLevelExponential, KernelLatch::HoldAt::Progress);
            latch.StopWith([this] { dialog->OnCommand(cmd::Stop); });
            dialog->OnCommand(cmd::Run);
            ASSERT_TRUE(latch.WaitHeld());
            QTest::mouseClick(monitor.ViewButton(2), Qt::LeftButton);
            QTreeWidget& stack = *monitor.StackList();
            ASSERT_EQ(stack.topLevelItemCount(), 1);
            const QString done = stack.topLevelItem(0)->text(3);
            EXPECT_TRUE(QRegularExpression(russian ? QStringLiteral("^шагов: \\d+ из \\d+$")
                                                   : QStringLiteral("^\\d+ of \\d+ steps$"))
                            .match(done)
                            .hasMatch())
                << done.toStdString();
            const struct {
                QSize size;
                const char* grab;
            } sizes[] = {{{1000, 720}, "monitor_levels_1000"},
                         {{800, 600}, "monitor_levels_800"},
                         {{2560, 1440}, "monitor_levels_2560"}};
            for (const auto& s : sizes) {
                SCOPED_TRACE(s.grab);
                dialog->resize(s.size);
                QApplication::processEvents();
                monitor.OnTimer();
                QApplication::processEvents();
                ExpectColumnsWhole(stack);
                tvtest::SaveScreenshot(*dialog, QString::fromLatin1(s.grab) + (russian ? "_ru" : "_en"));
                QTest::mouseClick(monitor.ViewButton(3), Qt::LeftButton);
                QApplication::processEvents();
                ExpectColumnsWhole(*monitor.ThreadList());
                QTest::mouseClick(monitor.ViewButton(2), Qt::LeftButton);
            }
        }
        ASSERT_TRUE(WaitRunEnds(endsBefore + 1));
        dialog->resize(1000, 720);
    }
}

}  // namespace
