// What the main window and its dialogs offer and say, each through the real
// window and its menus, in English and in Russian: Settings › Defaults puts
// the default settings back and the next run uses them; the commands on a
// tab are off without one; the calculator shows no earlier result as the
// one it works on or cancelled; the output page names the drawing methods
// by what draws them; the help window lies on its screen; the fields of the
// find and replace dialogs line up; the language dialog describes the
// language it opens with. Grabs go to build/screenshots.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <functional>

#include "app/calculator/calculatorpane.h"
#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/find/finddlg.h"
#include "app/find/findreplace.h"
#include "app/helpwindow/helpwindow.h"
#include "app/maintab1.h"
#include "app/maintab3.h"
#include "app/monitor/executionmonitor.h"
#include "app_fixture.h"
#include "commands/commands_fixture.h"
#include "kernel_latch.h"
#include "qt_test_support.h"
#include "settings/ui/languagedlg.h"
#include "settings/ui/optionsdlg.h"
#include "settings/ui/optionspages.h"

namespace {

namespace cmd = tv::app::cmd;
namespace mb = tv::platform::mb;
using namespace WindowClassesInterface;

class MainWindowStatesTest : public tvtest::AppFixture, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }
    bool Russian() const { return GetParam(); }
    QString Suffix() const { return Russian() ? QStringLiteral("_ru") : QStringLiteral("_en"); }
    // The main window of a start in the language of the test.
    void Start() {
        tv::platform::RegistryStore::Instance().SetValue(
            tv::platform::RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile",
            tv::platform::RegValue::FromString(Russian() ? "russian.xml" : "english.xml"));
        ShowDialog(&boxes);
    }
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    ExecutionMonitor& Monitor() const { return *dialog->ScriptsPage()->Monitor(); }
    // Runs the command, and look on the modal window of type T it opens.
    template <class T>
    bool WithModal(int command, const std::function<void(T&)>& look) {
        tvtest::ModalWatch watch = tvtest::WhenModal<T>([&](T& shown) {
            QApplication::processEvents();
            look(shown);
            if (shown.isVisible()) shown.reject();
        });
        dialog->OnCommand(command);
        return watch.Acted();
    }
    // The value the variables list shows for a name after a run of script.
    QString ShownValue(const QString& script, const QString& name) {
        if (Pane()->GetFileCount() == 0) dialog->OnCommand(cmd::New);
        Pane()->SetFileText(script, Pane()->ActiveIndex());
        EXPECT_TRUE(RunUntilEnded());
        QTreeWidget* list = Monitor().Variables();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name) return list->topLevelItem(i)->text(1);
        return QStringLiteral("(none)");
    }
};

// Defaults asks, puts the default settings on every page (the shipped
// options file's), OK saves them, and the run after it works with them.
TEST_P(MainWindowStatesTest, SettingsDefaultsPutsTheDefaultSettingsBack) {
    tvtest::WriteOptions({{"OutputDigitExact", "30"}, {"ShowvarQuote", "1"}, {"PiCount", "50"}});
    Start();
    ASSERT_EQ(AppOptions().OutputDigitExact, 30);
    const QString script = QStringLiteral("s = \"ab\";\nshowvar(s);\n");
    EXPECT_EQ(ShownValue(script, QStringLiteral("s")), QStringLiteral("\"ab\""));

    boxes.Clear();
    boxes.SetAnswer(mb::IdYes);
    QStringList drawModes;
    const bool seen = WithModal<OptionsDlg>(cmd::Settings, [&](OptionsDlg& settings) {
        tvtest::Find<QPushButton>(&settings, 1116)->click();
        settings.Tree()->setCurrentItem(settings.TreeItem(OptionsDlg::kOutputPage));
        QWidget* output = settings.Page(OptionsDlg::kOutputPage);
        EXPECT_EQ(tvtest::Find<QLineEdit>(output, 1222)->text(), QStringLiteral("20"));
        EXPECT_FALSE(tvtest::Find<QCheckBox>(output, 1118)->isChecked());
        QComboBox* modes = tvtest::Find<QComboBox>(output, 1055);
        for (int i = 0; i < modes->count(); ++i) drawModes << modes->itemText(i);
        tvtest::SaveScreenshot(settings, QStringLiteral("states_settings_defaults") + Suffix());
        tvtest::Find<QPushButton>(&settings, 1)->click();
    });
    boxes.SetAnswer(0);
    ASSERT_TRUE(seen);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Utf8(boxes.Boxes()[0].text),
              Russian() ? "Вернуть на всех страницах настройки по умолчанию? Кнопка ОК сохранит их и заново запустит "
                          "библиотеку вычислений с ними (константы пи и e будут снова прочитаны из своих файлов); "
                          "кнопка «Отмена» оставит прежние настройки. Папка внутренней базы данных останется прежней."
                        : "Put the default settings on every page? OK then saves them and starts the calculation "
                          "library again with them (the constants pi and e are read again from their files); Cancel "
                          "keeps the settings as they were. The folder of the internal databases stays as it is.");
    // The drawing methods say what draws here.
    const QStringList namedModes =
        Russian() ? QStringList{QStringLiteral("Qt, без сглаживания"), QStringLiteral("Qt, со сглаживанием"),
                                QStringLiteral("Qt, через внеэкранную поверхность")}
                  : QStringList{QStringLiteral("Qt, without smoothing"), QStringLiteral("Qt, with smoothing (antialiased)"),
                                QStringLiteral("Qt, through an off-screen surface")};
    EXPECT_EQ(drawModes, namedModes);

    // The settings are back, in the file too, and the library works with them.
    EXPECT_EQ(AppOptions().OutputDigitExact, 20);
    EXPECT_FALSE(AppOptions().ShowvarQuote);
    EXPECT_EQ(AppOptions().PiCount, 1000);
    const std::string saved = tvtest::ReadFileBytes(OptionsContainer::OptionsFilePath());
    EXPECT_NE(saved.find("<option id=\"OutputDigitExact\" text=\"20\"/>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<option id=\"ShowvarQuote\" text=\"0\"/>"), std::string::npos) << saved;
    EXPECT_EQ(ShownValue(script, QStringLiteral("s")), QStringLiteral("ab"));
}

// Run, Find, Replace, Cut, Copy, Paste and Font have nothing to work on
// without a tab: they are off (menu, tool bar and keys), and on with one.
TEST_P(MainWindowStatesTest, CommandsOnATabAreOffWithoutOne) {
    Start();
    const int onATab[] = {cmd::Run,      cmd::Find,  cmd::ToolFind, cmd::Replace, cmd::ToolReplace,
                          cmd::Cut,      cmd::Copy,  cmd::Paste,    cmd::Font,    cmd::Print,
                          cmd::Close,    cmd::Save};
    auto expectAll = [&](bool on, const char* when) {
        for (int id : onATab) {
            EXPECT_EQ(dialog->Command(id)->isEnabled(), on) << id << " " << when;
            if (QWidget* button = dialog->ToolBar()->widgetForAction(dialog->Command(id)))
                EXPECT_EQ(button->isEnabled(), on) << id << " " << when;
        }
    };
    expectAll(false, "at start");
    tvtest::SaveScreenshot(*dialog, QStringLiteral("states_no_tab") + Suffix());
    // F5 and Ctrl+F start nothing and open nothing.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    QTest::keyClick(dialog.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(RunEnds(), 0);
    EXPECT_FALSE(ScriptRunActive());
    EXPECT_EQ(dialog->FindReplace()->FindDialog(), nullptr);

    dialog->OnCommand(cmd::New);
    expectAll(true, "with a tab");
    dialog->OnCommand(cmd::Close);
    ASSERT_EQ(Pane()->GetFileCount(), 0);
    expectAll(false, "after the last tab closed");
}

// While a formula works, and after it is cancelled, the result field shows
// no earlier result as if it were this one's.
TEST_P(MainWindowStatesTest, TheCalculatorShowsNoEarlierResultAsItsOwn) {
    Start();
    dialog->SwitchPage(2);
    CalculatorPane* calc = dialog->CalculatorPage()->Calculator();
    ASSERT_NE(calc, nullptr);
    calc->FormulaEdit()->setText(QStringLiteral("6*7"));
    calc->Calculate();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !calc->Working(); }));
    ASSERT_EQ(calc->ResultEdit()->toPlainText(), QStringLiteral("42"));
    {
        tvtest::KernelLatch latch;
        latch.StopWith([calc] { calc->Cancel(); });
        calc->FormulaEdit()->setText(QStringLiteral("toextnumber(3)^300000000"));
        QTest::mouseClick(calc->CalculateButton(), Qt::LeftButton);
        ASSERT_TRUE(latch.WaitHeld());
        EXPECT_EQ(calc->ResultEdit()->toPlainText(), QString());
        QTest::mouseClick(calc->CancelButton(), Qt::LeftButton);
        latch.Release();
        ASSERT_TRUE(tvtest::WaitUntil([&] { return !calc->Working(); }));
    }
    EXPECT_EQ(calc->LastOutcome(), CalculatorPane::Outcome::Cancelled);
    EXPECT_EQ(calc->ResultEdit()->toPlainText(), QString());
    EXPECT_EQ(calc->StatusLine()->text(),
              Russian() ? QStringLiteral("Вычисление отменено.") : QStringLiteral("The calculation was cancelled."));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("states_calculator_cancelled") + Suffix());
}

// The help window lies wholly on the screen, title bar included, over the
// main window where there is room.
TEST_P(MainWindowStatesTest, TheHelpWindowLiesOnItsScreen) {
    Start();
    const QRect available = dialog->screen()->availableGeometry();
    // The main window low on the screen, as a user may leave it.
    dialog->resize(available.width() * 3 / 4, available.height() * 2 / 3);
    dialog->move(available.right() - dialog->frameGeometry().width() + 1,
                 available.bottom() - dialog->frameGeometry().height() + 1);
    QApplication::processEvents();
    dialog->OnCommand(cmd::Help);
    HelpWindow* help = dialog->HelpWindowIfMade();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_TRUE(available.contains(help->frameGeometry())) << help->frameGeometry().y() << " "
                                                           << help->frameGeometry().height();
    tvtest::SaveScreenshot(*help, QStringLiteral("states_help_window") + Suffix());
    help->close();
}

// The fields of the find and replace dialogs stand in one column, level
// with their labels; the check boxes on one line.
TEST_P(MainWindowStatesTest, TheFieldsOfFindAndReplaceLineUp) {
    Start();
    dialog->OnCommand(cmd::New);
    dialog->OnCommand(cmd::Find);
    dialog->OnCommand(cmd::Replace);
    CFindDlg* find = dialog->FindReplace()->FindDialog();
    CReplaceDlg* replace = dialog->FindReplace()->ReplaceDialog();
    ASSERT_NE(find, nullptr);
    ASSERT_NE(replace, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(replace));
    auto level = [](QWidget* a, QWidget* b) { return std::abs(a->geometry().center().y() - b->geometry().center().y()) <= 1; };
    // Replace: labels and fields in columns, the scope list as wide as the fields.
    QWidget* searchLabel = tvtest::Find(replace, 1057);
    QWidget* replaceLabel = tvtest::Find(replace, 1066);
    QWidget* searchEdit = tvtest::Find(replace, 1058);
    QWidget* replaceEdit = tvtest::Find(replace, 1228);
    QWidget* scope = tvtest::Find(replace, 1069);
    EXPECT_EQ(searchLabel->geometry().right(), replaceLabel->geometry().right());
    EXPECT_EQ(searchEdit->geometry().left(), replaceEdit->geometry().left());
    EXPECT_EQ(searchEdit->geometry().right(), replaceEdit->geometry().right());
    EXPECT_EQ(scope->geometry().left(), tvtest::Find(replace, 1061)->geometry().left());
    EXPECT_EQ(scope->geometry().right(), searchEdit->geometry().right());
    EXPECT_TRUE(level(searchLabel, searchEdit));
    EXPECT_TRUE(level(replaceLabel, replaceEdit));
    EXPECT_TRUE(level(searchEdit, tvtest::Find(replace, 1)));
    EXPECT_TRUE(level(replaceEdit, tvtest::Find(replace, 1071)));
    EXPECT_EQ(tvtest::Find(replace, 1061)->geometry().top(), tvtest::Find(replace, 1070)->geometry().top());
    // Every text is whole.
    for (QLabel* label : replace->findChildren<QLabel*>())
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
    tvtest::SaveScreenshot(*replace, QStringLiteral("states_replace_dialog") + Suffix());
    // Find: the field level with its label, the check boxes on one line.
    EXPECT_TRUE(level(tvtest::Find(find, 1057), tvtest::Find(find, 1058)));
    EXPECT_EQ(tvtest::Find(find, 1061)->geometry().top(), tvtest::Find(find, 1062)->geometry().top());
    tvtest::SaveScreenshot(*find, QStringLiteral("states_find_dialog") + Suffix());
}

// The language dialog opens with the current language selected and
// describes it.
TEST_P(MainWindowStatesTest, TheLanguageDialogDescribesTheLanguageSelected) {
    Start();
    const bool seen = WithModal<CLanguageDlg>(cmd::Languages, [&](CLanguageDlg& languages) {
        ASSERT_NE(languages.SelectedEntry(), nullptr);
        EXPECT_EQ(languages.SelectedEntry()->text(), Russian() ? QStringLiteral("Russian") : QStringLiteral("English"));
        EXPECT_EQ(tvtest::Find<QPlainTextEdit>(&languages, 1078)->toPlainText(),
                  Russian() ? QStringLiteral("Русский: тексты программы на русском языке.")
                            : QStringLiteral("English: the texts of the program in English."));
        tvtest::SaveScreenshot(languages, QStringLiteral("states_languages") + Suffix());
    });
    EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowStatesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Russian" : "English");
                         });

}  // namespace
