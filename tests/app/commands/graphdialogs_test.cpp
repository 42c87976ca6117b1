// The main window's Graph constructor and Graph scale commands: each opens
// its dialog on the program's graph window (the graph page's); OK changes
// the window and asks for a drawing, Cancel leaves it as it was. A formula
// the graph could not draw is refused with a box that says why.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "../app_fixture.h"
#include "app/commandids.h"
#include "app/maintab2.h"
#include "commands_fixture.h"
#include "qt_test_support.h"
#include "graphs/graphdefs.h"
#include "graphs/ui/graphicsdialog.h"
#include "graphs/ui/graphicsscaledlg.h"
#include "graphs/window/graphwindow.h"
#include "settings/ui/controltexts.h"

using namespace std::chrono_literals;
using tv::graphs::GraphWindow;
using WindowClassesInterface::CGraphicsScaleDlg;
using WindowClassesInterface::GraphicsDialog;

namespace {

class GraphDialogCommandsTest : public tvtest::AppFixture {
protected:
    // Runs command; act answers the modal dialog of type T it opens.
    template <class T>
    static void AnswerNext(std::function<void(T&)> act, const std::function<void()>& command) {
        tvtest::ModalWatch watch = tvtest::WhenModal<T>(std::move(act));
        command();
        EXPECT_TRUE(watch.Acted()) << "the command opened no dialog";
    }
};

TEST_F(GraphDialogCommandsTest, ConstructorAndScaleWorkOnTheProgramsGraphWindow) {
    ASSERT_NE(MakeDialog(), nullptr);
    GraphWindow* graph = dialog->GraphPage()->Graph();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(GraphWindow::Current(), graph);
    ASSERT_EQ(graph->GraphCount(), 0u);

    // Cancel: nothing changes.
    AnswerNext<GraphicsDialog>([](GraphicsDialog& d) {
        d.OnAdd();
        d.reject();
    }, [&] { dialog->OnMenuGraphConstructor(); });
    EXPECT_EQ(graph->GraphCount(), 0u);

    // OK: the window plots the dialog's graphs.
    AnswerNext<GraphicsDialog>([](GraphicsDialog& d) {
        d.OnAdd();
        tv::settings::ui::Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("sin(x)"));
        d.accept();
    }, [&] { dialog->OnMenuGraphConstructor(); });
    ASSERT_EQ(graph->GraphCount(), 1u);
    EXPECT_EQ(graph->Graphs()[0]->FormulaText(), "sin(x)");

    // The graph page is not shown: the window keeps its commands queued.
    EXPECT_EQ(graph->QueuedCommands().back(), tv::graphs::kCommandDraw);

    // Deleting every graph draws the axes alone again.
    AnswerNext<GraphicsDialog>([](GraphicsDialog& d) {
        d.OnDelete();
        d.accept();
    }, [&] { dialog->OnMenuGraphConstructor(); });
    EXPECT_EQ(graph->GraphCount(), 0u);
    EXPECT_EQ(graph->QueuedCommands().back(), tv::graphs::kCommandUpdate);
    AnswerNext<GraphicsDialog>([](GraphicsDialog& d) {
        d.OnAdd();
        tv::settings::ui::Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("sin(x)"));
        d.accept();
    }, [&] { dialog->OnMenuGraphConstructor(); });
    ASSERT_EQ(graph->GraphCount(), 1u);

    // The scale dialog starts from the window's scale; OK writes it back
    // with the centre in the middle of the x range.
    AnswerNext<CGraphicsScaleDlg>([](CGraphicsScaleDlg& d) {
        EXPECT_EQ(d.xMin, -40.0);
        EXPECT_EQ(d.xMax, 40.0);
        EXPECT_EQ(d.divisions, 5.0);
        d.Edit(CGraphicsScaleDlg::kXMinEdit)->setText(QStringLiteral("-10"));
        d.Edit(CGraphicsScaleDlg::kXMaxEdit)->setText(QStringLiteral("30"));
        d.Edit(CGraphicsScaleDlg::kCentreXEdit)->setText(QStringLiteral("25"));
        d.accept();
    }, [&] { dialog->OnMenuGraphScale(); });
    tv::graphs::GraphScale s = graph->Scale();
    EXPECT_EQ(s.xMin, -10.0);
    EXPECT_EQ(s.xMax, 30.0);
    EXPECT_EQ(s.centreX, 10.0);

    // Cancel of the scale dialog keeps the scale; OK with a range that
    // makes no view is refused with a box and the dialog stays open.
    AnswerNext<CGraphicsScaleDlg>([](CGraphicsScaleDlg& d) {
        d.Edit(CGraphicsScaleDlg::kXMaxEdit)->setText(QStringLiteral("99"));
        d.reject();
    }, [&] { dialog->OnMenuGraphScale(); });
    boxes.Clear();
    AnswerNext<CGraphicsScaleDlg>([this](CGraphicsScaleDlg& d) {
        d.Edit(CGraphicsScaleDlg::kXMaxEdit)->setText(QStringLiteral("-50"));
        d.accept();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        d.reject();
    }, [&] { dialog->OnMenuGraphScale(); });
    s = graph->Scale();
    EXPECT_EQ(s.xMin, -10.0);
    EXPECT_EQ(s.xMax, 30.0);
}

// Service, Graph constructor through the menu command, typed as a user
// types: a formula in another name than the graph's variable would draw
// nothing, so OK refuses it with a box that names that name (in the
// interface's language), and the dialog stays open on it; the same graph in
// its variable is taken.
TEST_F(GraphDialogCommandsTest, TheConstructorRefusesAFormulaInAnotherNameAndSaysWhich) {
    ASSERT_NE(MakeDialog(), nullptr);
    tv::app::InstallQtBridges();
    GraphWindow* graph = dialog->GraphPage()->Graph();
    ASSERT_NE(graph, nullptr);
    const CLanguageItem* startLanguage = AppLanguage();
    const CLanguageItem* startDefault = AppDefLanguage();
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "Russian" : "English");
        tvtest::UseLanguage(russian);
        const QString suffix = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        const QString expected =
            russian ? QStringLiteral("Формула sin(t) использует t, а график не знает других имён, кроме своей переменной x "
                                     "(и pi, e, цветов): он ничего бы не нарисовал. Запишите формулу через x, например sin(x).")
                    : QStringLiteral("The formula sin(t) uses t, but a graph knows no name besides its variable x (and pi, "
                                     "e, the colours): it would draw nothing. Write the formula in x, for example sin(x).");
        // The program's own boxes, grabbed as they stand over the dialog.
        tv::platform::SetMessageBoxService(&tv::app::TheQtMessageBoxService());
        QString boxText;
        bool stayedOpen = false;
        AnswerNext<GraphicsDialog>([&](GraphicsDialog& d) {
            d.OnAdd();
            auto* edit = tv::settings::ui::Control<QLineEdit>(&d, GraphicsDialog::kFormulaEdit);
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("sin(t)"));
            auto* ok = tv::settings::ui::Control<QPushButton>(&d, 1);
            // The box is modal over the dialog: it is looked at once it shows.
            tvtest::ModalWatch boxWatch = tvtest::WhenModal<QMessageBox>([&](QMessageBox& box) {
                QApplication::processEvents();
                boxText = box.text();
                tvtest::SaveScreenshot(box, QStringLiteral("graph_constructor_unknown_name_box") + suffix);
                box.accept();
            });
            QTest::mouseClick(ok, Qt::LeftButton);
            stayedOpen = d.isVisible();
            QApplication::processEvents();
            tvtest::SaveScreenshot(d, QStringLiteral("graph_constructor_unknown_name") + suffix);
            EXPECT_EQ(edit->text(), QStringLiteral("sin(t)"));
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("sin(x) + pi"));
            QTest::mouseClick(ok, Qt::LeftButton);
        }, [&] { dialog->OnCommand(tv::app::cmd::GraphConstructor); });
        tv::platform::SetMessageBoxService(&boxes);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(boxText, expected);
        ASSERT_EQ(graph->GraphCount(), 1u);
        EXPECT_EQ(graph->Graphs()[0]->FormulaText(), "sin(x) + pi");
        // The next round starts without graphs.
        AnswerNext<GraphicsDialog>([](GraphicsDialog& d) {
            d.OnDelete();
            d.accept();
        }, [&] { dialog->OnCommand(tv::app::cmd::GraphConstructor); });
        ASSERT_EQ(graph->GraphCount(), 0u);
    }
    SetAppLanguages(startLanguage, startDefault);
}

}  // namespace
