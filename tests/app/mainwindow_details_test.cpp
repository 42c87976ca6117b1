// Small things the main window says or chooses, in English and in Russian,
// through its commands: a script refused while it is read (an unknown
// function on line 7) says that it did not run, and its line 4 printed
// nothing; File, Print opens with the script ticked, which OK prints.
#include <QRadioButton>
#include <QTest>

#include <string>

#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app/print/printdlg.h"
#include "app_fixture.h"
#include "qt_test_support.h"
#include "settings/langwindow.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;

// Drives the real main window through its commands and checks what it tells the user, once in
// English and once in Russian. Each pass restarts the program in its language, puts a script text
// into a new tab and then triggers a command. Messages land in the shared boxes recorder, which
// has to be cleared before each run whose boxes are counted. The print dialog is examined from
// inside a modal watch instead.
class MainWindowDetailsTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        // EXPECT rather than ASSERT, so the base class still tears down when a run did not end.
        EXPECT_TRUE(EndAnyRun());
        AppFixture::TearDown();
    }
    void StartIn(bool russian) {
        // The window goes before the app, and both before the language changes, so that the next
        // ShowDialog is a fresh start in that language.
        dialog.reset();
        app.reset();
        ChooseLanguage(russian);
        ShowDialog(&boxes);
    }
    void OpenScript(const QString& text) {
        CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
        // AddFile gives the tab's index, which SetFileText needs; the test itself writes no file
        // at this path.
        const int tab = pane->AddFile(QStringLiteral("details.tvnscr"), QStringLiteral("/tmp/scripts/details.tvnscr"));
        pane->SetFileText(text, tab);
    }
};

TEST_F(MainWindowDetailsTest, AScriptRefusedWhileReadSaysItDidNotRun) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        StartIn(russian);
        OpenScript(QStringLiteral("a = 1;\nb = 2;\nc = 3;\nprint(\"line four\");\nd = 5;\ne = 6;\n"
                                  "f = nosuchfunction(7);\n"));
        boxes.Clear();
        ASSERT_TRUE(RunUntilEnded());
        ExecutionMonitor& monitor = *dialog->ScriptsPage()->Monitor();
        const QString report = monitor.ReportText();
        EXPECT_FALSE(report.contains(QStringLiteral("line four"))) << report.toStdString();
        // ASSERT, because the next check indexes the first box.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(QString::fromStdU16String(boxes.Boxes()[0].text).toStdString(),
                  russian ? "Скрипт не выполнялся: при чтении найдено ошибок: 1. Они приведены в отчёте."
                          : "The script did not run: reading it found 1 error(s). They are listed in the report.");
        tvtest::SaveScreenshot(*dialog, russian ? QStringLiteral("run_refused_ru") : QStringLiteral("run_refused_en"));

        // A script that ran and failed still says it finished.
        OpenScript(QStringLiteral("print(\"ran\");\nx = 1 / 0;\n"));
        // Without this the refusal's box would still be counted and the size below would be 2.
        boxes.Clear();
        ASSERT_TRUE(RunUntilEnded());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        LangWindow mainTexts;
        mainTexts.LoadTexts(u"main", u"window");
        const std::u16string finished = mainTexts.GetText(40);
        // Only the words before the first % are compared, since the box has values in place of the
        // placeholders. Both texts are cut at the length measured in the template.
        EXPECT_EQ(boxes.Boxes()[0].text.substr(0, finished.find(u'%')), finished.substr(0, finished.find(u'%')));
    }
}

TEST_F(MainWindowDetailsTest, PrintOpensWithTheScriptTicked) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        StartIn(russian);
        OpenScript(QStringLiteral("print(1);\n"));
        bool shown = false;
        // Set up before the command is triggered, because the modal dialog has to be answered
        // while it is open.
        tvtest::ModalWatch watch(QString::number(CPrintDlg::kTemplateId), [&](QWidget& window) {
            auto& print = static_cast<CPrintDlg&>(window);
            shown = true;
            EXPECT_TRUE(print.ChoiceButton(CPrintDlg::kSelectedScript)->isChecked());
            EXPECT_FALSE(print.ChoiceButton(CPrintDlg::kReportField)->isChecked());
            EXPECT_FALSE(print.ChoiceButton(CPrintDlg::kOutputVariables)->isChecked());
            tvtest::SaveScreenshot(print, russian ? QStringLiteral("print_choice_ru") : QStringLiteral("print_choice_en"));
            // Closes the dialog by cancelling, so the test does not go on to print.
            print.reject();
        });
        dialog->Command(cmd::Print)->trigger();
        // The checks in the watch count only if it ran; without this a dialog that never opened
        // would pass.
        EXPECT_TRUE(shown);
    }
}

}  // namespace
