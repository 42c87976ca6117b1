// The main window's Graph constructor and Graph scale commands: each opens
// its dialog on the program's graph window (the graph page's); OK changes
// the window and asks for a drawing, Cancel leaves it as it was.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

#include "../app_fixture.h"
#include "app/maintab2.h"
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
    // Answers the next modal dialog of type T with what act does.
    template <class T, class F>
    static void AnswerNext(F act) {
        QTimer::singleShot(0, [act] {
            auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            act(*d);
        });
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
    });
    dialog->OnMenuGraphConstructor();
    EXPECT_EQ(graph->GraphCount(), 0u);

    // OK: the window plots the dialog's graphs.
    AnswerNext<GraphicsDialog>([](GraphicsDialog& d) {
        d.OnAdd();
        tv::settings::ui::Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("sin(x)"));
        d.accept();
    });
    dialog->OnMenuGraphConstructor();
    ASSERT_EQ(graph->GraphCount(), 1u);
    EXPECT_EQ(graph->Graphs()[0]->FormulaText(), "sin(x)");

    // The graph page is not shown: the window keeps its commands queued.
    EXPECT_EQ(graph->QueuedCommands().back(), tv::graphs::kCommandDraw);

    // Deleting every graph draws the axes alone again.
    AnswerNext<GraphicsDialog>([](GraphicsDialog& d) {
        d.OnDelete();
        d.accept();
    });
    dialog->OnMenuGraphConstructor();
    EXPECT_EQ(graph->GraphCount(), 0u);
    EXPECT_EQ(graph->QueuedCommands().back(), tv::graphs::kCommandUpdate);
    AnswerNext<GraphicsDialog>([](GraphicsDialog& d) {
        d.OnAdd();
        tv::settings::ui::Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("sin(x)"));
        d.accept();
    });
    dialog->OnMenuGraphConstructor();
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
    });
    dialog->OnMenuGraphScale();
    tv::graphs::GraphScale s = graph->Scale();
    EXPECT_EQ(s.xMin, -10.0);
    EXPECT_EQ(s.xMax, 30.0);
    EXPECT_EQ(s.centreX, 10.0);

    // Cancel of the scale dialog keeps the scale; OK with a range that
    // makes no view is refused with a box and the dialog stays open.
    AnswerNext<CGraphicsScaleDlg>([](CGraphicsScaleDlg& d) {
        d.Edit(CGraphicsScaleDlg::kXMaxEdit)->setText(QStringLiteral("99"));
        d.reject();
    });
    dialog->OnMenuGraphScale();
    boxes.Clear();
    AnswerNext<CGraphicsScaleDlg>([this](CGraphicsScaleDlg& d) {
        d.Edit(CGraphicsScaleDlg::kXMaxEdit)->setText(QStringLiteral("-50"));
        d.accept();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        d.reject();
    });
    dialog->OnMenuGraphScale();
    s = graph->Scale();
    EXPECT_EQ(s.xMin, -10.0);
    EXPECT_EQ(s.xMax, 30.0);
}

}  // namespace
