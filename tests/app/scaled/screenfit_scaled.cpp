// The main window and every dialog of its menus on a screen at scale factor
// 2 (scaled_main.cpp: 2560 x 1440 or 1400 x 900 device pixels, so 1280 x
// 720 or 700 x 450 of the program's own), in English and in Russian: each
// window's frame lies wholly inside the screen's usable area, and so do its
// OK and Cancel buttons. Grabs under build/screenshots, named by the screen.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/editor/openfilespane.h"
#include "app/find/finddlg.h"
#include "app/find/findreplace.h"
#include "app/helpwindow/helpwindow.h"
#include "app/maintab1.h"
#include "app_fixture.h"
#include "qt_test_support.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;

QString ScreenName() {
    const char* screen = std::getenv("TV_TEST_SCREEN");
    return QString::fromLatin1(screen && *screen ? screen : "1400x900");
}

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

class ScreenFitTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun());
        AppFixture::TearDown();
    }
    // The program started in that language, its main window shown as the
    // program shows it (its own size and place).
    void StartIn(bool russian) {
        dialog.reset();
        app.reset();
        language = russian ? QStringLiteral("ru") : QStringLiteral("en");
        ShowAsTheProgramDoes(russian, QStringLiteral("fit.tvnscr"));
    }
    // The window's frame, and its OK and Cancel buttons, inside its
    // screen's usable area; a grab of it.
    void ExpectOnScreen(QWidget& window, const QString& what) {
        SCOPED_TRACE(what.toStdString());
        QApplication::processEvents();
        ASSERT_NE(window.screen(), nullptr);
        const QRect room = window.screen()->availableGeometry();
        EXPECT_TRUE(room.contains(window.frameGeometry()))
            << "frame " << Text(window.frameGeometry()) << " screen " << Text(room);
        for (const char* id : {"1", "2"}) {
            auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(id));
            if (!button || !button->isVisible()) continue;
            const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(room.contains(shown)) << "button " << id << " " << Text(shown);
            EXPECT_TRUE(window.geometry().contains(shown)) << "button " << id << " " << Text(shown);
        }
        tvtest::SaveScreenshot(window, QStringLiteral("scaled_") + ScreenName() + QLatin1Char('_') + what +
                                           QLatin1Char('_') + language);
        ++checked;
    }
    // The modal window a command opens, checked (and then more, when
    // given), then closed.
    void ExpectModalOnScreen(int command, const QString& what, const std::function<void(QWidget&)>& more = {}) {
        bool shown = false;
        tvtest::ModalWatch watch(QString(), [&](QWidget& window) {
            shown = true;
            ExpectOnScreen(window, what);
            if (more) more(window);
            if (auto* d = qobject_cast<QDialog*>(&window); d && d->isVisible()) d->reject();
            else window.close();
        });
        dialog->Command(command)->trigger();
        EXPECT_TRUE(shown) << what.toStdString();
    }
    // Closes the modal window of that object name when it comes, after
    // checking it.
    tvtest::ModalWatch* Nested(const QString& objectName, const QString& what, const QWidget* besides) {
        return new tvtest::ModalWatch(
            objectName,
            [this, what](QWidget& window) {
                ExpectOnScreen(window, what);
                static_cast<QDialog&>(window).reject();
            },
            besides);
    }

    QString language;
    int checked = 0;
};

TEST_F(ScreenFitTest, TheMainWindowAndEveryDialogLieInsideTheScreen) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        StartIn(russian);
        ExpectOnScreen(*dialog, QStringLiteral("main"));
        checked = 0;

        ExpectModalOnScreen(cmd::Settings, QStringLiteral("settings"));
        ExpectModalOnScreen(cmd::Languages, QStringLiteral("languages"));
        ExpectModalOnScreen(cmd::GraphConstructor, QStringLiteral("graph_constructor"));
        ExpectModalOnScreen(cmd::GraphScale, QStringLiteral("graph_scale"));
        ExpectModalOnScreen(cmd::PerformanceTest, QStringLiteral("performance_test"));
        ExpectModalOnScreen(cmd::About, QStringLiteral("about"));
        ExpectModalOnScreen(cmd::Font, QStringLiteral("font"));
        ExpectModalOnScreen(cmd::Open, QStringLiteral("open"));
        // Print: the choice, then the printer's dialog.
        {
            bool choiceShown = false;
            bool printerShown = false;
            tvtest::ModalWatch printer([](QWidget& w) { return w.objectName() != QStringLiteral("194"); },
                                       [&](QWidget& w) {
                                           printerShown = true;
                                           ExpectOnScreen(w, QStringLiteral("printer"));
                                           static_cast<QDialog&>(w).reject();
                                       });
            tvtest::ModalWatch choice(QStringLiteral("194"), [&](QWidget& w) {
                choiceShown = true;
                ExpectOnScreen(w, QStringLiteral("print_choice"));
                static_cast<QDialog&>(w).accept();
            });
            dialog->Command(cmd::Print)->trigger();
            EXPECT_TRUE(choiceShown);
            EXPECT_TRUE(printerShown);
        }
        // Database list, its Add dialog and that one's connection settings.
        ExpectModalOnScreen(cmd::DatabaseList, QStringLiteral("database_list"), [&](QWidget& list) {
            bool added = false;
            tvtest::ModalWatch add(
                QStringLiteral("200"),
                [&](QWidget& addWindow) {
                    added = true;
                    ExpectOnScreen(addWindow, QStringLiteral("database_add"));
                    std::unique_ptr<tvtest::ModalWatch> connect(
                        Nested(QStringLiteral("199"), QStringLiteral("connection_settings"), &addWindow));
                    // Linked, then its connection settings.
                    if (auto* linked = addWindow.findChild<QAbstractButton*>(QStringLiteral("1165"))) linked->click();
                    if (auto* settings = addWindow.findChild<QAbstractButton*>(QStringLiteral("1122"))) settings->click();
                    EXPECT_TRUE(connect->Acted());
                    static_cast<QDialog&>(addWindow).reject();
                },
                &list);
            if (auto* addButton = list.findChild<QAbstractButton*>(QStringLiteral("1122"))) addButton->click();
            EXPECT_TRUE(added);
        });

        // The modeless windows: Find, Replace, the help.
        dialog->Command(cmd::Find)->trigger();
        ASSERT_NE(dialog->FindReplace()->FindDialog(), nullptr);
        ExpectOnScreen(*dialog->FindReplace()->FindDialog(), QStringLiteral("find"));
        dialog->FindReplace()->FindDialog()->reject();
        dialog->Command(cmd::Replace)->trigger();
        ASSERT_NE(dialog->FindReplace()->ReplaceDialog(), nullptr);
        ExpectOnScreen(*dialog->FindReplace()->ReplaceDialog(), QStringLiteral("replace"));
        dialog->FindReplace()->ReplaceDialog()->reject();
        dialog->Command(cmd::Help)->trigger();
        HelpWindow* help = dialog->HelpWindowIfMade();
        ASSERT_NE(help, nullptr);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return help->isVisible(); }));
        ExpectOnScreen(*help, QStringLiteral("help"));
        help->close();

        // A message box of the program's own box service, with a long text:
        // on the screen, and its text whole.
        bool boxShown = false;
        tvtest::ModalWatch box(QString(), [&](QWidget& window) {
            boxShown = true;
            ExpectOnScreen(window, QStringLiteral("message_box"));
            auto* label = window.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label) EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            static_cast<QDialog&>(window).reject();
        });
        std::u16string longText;
        for (int i = 0; i < 40; ++i) longText += u"The server did not accept the connection within the time. ";
        tv::app::TheQtMessageBoxService().Show(dialog->WindowId(), longText + u"\nThe last line.", u"Tervalon",
                                               tv::platform::mb::Ok | tv::platform::mb::IconInformation);
        EXPECT_TRUE(boxShown);
        EXPECT_EQ(checked, 17);
    }
}

}  // namespace
