// The graph constructor offscreen: opening over a window with and without
// graphs, add, edit and delete (the question before a graph made by a
// script goes, answered by the recorded boxes), OK handing the graphs to the
// window after cancelling the compute pass over the old ones, Cancel
// leaving the window as it was, and grabs in English and Russian.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "../held_evaluators.h"
#include "foundation/commondialogs.h"
#include "graphs/pointevaluator.h"
#include "graphs/ui/graphicsdialog.h"
#include "graphs_ui_fixture.h"
#include "numbers/xnumber.h"
#include "qt_test_support.h"
#include "formula/equationitem.h"
#include "settings/ui/controltexts.h"

using namespace std::chrono_literals;
using tv::graphs::GraphWindow;
using tv::graphs::MakeRgb;
using tv::settings::ui::Control;
using WindowClassesInterface::GraphicsDialog;
namespace mb = tv::platform::mb;

namespace {

// Their enabled state goes with there being a current graph, and ExpectEditing checks them as one
// group. Control 1145 is left out because it also depends on the solid box: with a solid line it
// is disabled even while a graph is being edited, so the tests check it separately.
constexpr std::initializer_list<int> kEditingControls = {1059, 1058, 1064, 1043, 1061};

// Answers every colour dialog with red and keeps the colour it was offered.
class ColourPicker : public tv::foundation::CommonDialogProvider {
public:
    std::optional<tv::foundation::FileChoice> OpenFile(tv::foundation::WindowId, const std::u16string&,
                                                       const std::vector<tv::foundation::FileFilterPair>&,
                                                       const std::u16string&) override {
        return std::nullopt;
    }
    std::optional<tv::foundation::FileChoice> SaveFile(tv::foundation::WindowId, const std::u16string&,
                                                       const std::vector<tv::foundation::FileFilterPair>&,
                                                       const std::u16string&) override {
        return std::nullopt;
    }
    std::optional<std::u16string> BrowseFolder(tv::foundation::WindowId, const std::u16string&, uint32_t) override {
        return std::nullopt;
    }
    // Keeps the colour the dialog would open with, so that a test can check it, and returns red at
    // once without showing anything. The custom colours are left as they came.
    std::optional<uint32_t> ChooseColour(tv::foundation::WindowId, uint32_t initial,
                                         tv::foundation::CustomColours&) override {
        offered = initial;
        return MakeRgb(255, 0, 0);
    }
    // Starts at a value no test expects, so a later check for 0 also proves that ChooseColour was
    // called.
    uint32_t offered = 0xFFFFFFFF;
};

class GraphicsDialogTest : public graphtest::DialogTest {
protected:
    // Fields are widgets found by their number, while the buttons are actions of the dialog, so
    // the two need separate lookups.
    static bool Enabled(const GraphicsDialog& d, int id) { return Control(&d, id)->isEnabled(); }
    static bool ButtonEnabled(const GraphicsDialog& d, int id) { return d.Action(id)->isEnabled(); }
    // Checks the whole editing state in one call. Action 1079 is expected to be enabled in both
    // states, since a graph can be added to an empty list; 1080 and 1081 follow the fields. The id
    // is printed with a failure to tell which control of the loop was wrong.
    static void ExpectEditing(const GraphicsDialog& d, bool enabled) {
        for (int id : kEditingControls) EXPECT_EQ(Enabled(d, id), enabled) << id;
        EXPECT_EQ(ButtonEnabled(d, 1080), enabled);
        EXPECT_EQ(ButtonEnabled(d, 1081), enabled);
        EXPECT_TRUE(ButtonEnabled(d, 1079));
    }
    static QString RowText(const GraphicsDialog& d, int row) { return d.List()->item(row, 0)->text(); }
    // Selecting first makes the first key replace the old text. The text goes in as key presses,
    // so the edit's own input rules apply to it; setText would bypass them.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
};

TEST_F(GraphicsDialogTest, WithoutGraphsNothingIsEditableUntilAGraphIsAdded) {
    GraphicsDialog d(window.get());
    EXPECT_TRUE(d.Initialised());
    EXPECT_EQ(d.List()->rowCount(), 0);
    // With no rows there is no current graph, which the dialog reports as -1.
    EXPECT_EQ(d.CurrentIndex(), -1);
    ExpectEditing(d, false);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Graph constructor"));

    d.OnAdd();
    ExpectEditing(d, true);
    // The size is asserted, not just expected, because the next line takes element 0.
    ASSERT_EQ(d.Items().size(), 1u);
    const GraphItem& g = *d.Items()[0];
    EXPECT_EQ(g.FormulaText(), "x");
    // The default formula is already parsed when the graph is added, before any OK.
    EXPECT_TRUE(g.formula && g.formula->loaded);
    EXPECT_TRUE(g.active);
    EXPECT_EQ(g.colour, MakeRgb(0, 0, 255));
    EXPECT_EQ(g.lineStyle, 0);
    EXPECT_EQ(g.VariableName(), "x");
    EXPECT_EQ(g.lineWidth, 1.0);
    EXPECT_EQ(g.solid, 0);
    // This flag decides whether a delete asks first, so a graph added here can be deleted without
    // a question.
    EXPECT_FALSE(g.madeByScript);
    EXPECT_EQ(RowText(d, 0), QStringLiteral("x"));
    EXPECT_EQ(d.CurrentIndex(), 0);
    EXPECT_EQ(Control<QLineEdit>(&d, 1059)->text(), QStringLiteral("x"));
    EXPECT_EQ(Control<QLineEdit>(&d, 1151)->text(), QStringLiteral("1"));
    EXPECT_EQ(d.Swatch()->Colour(), MakeRgb(0, 0, 255));
    EXPECT_TRUE(Control(&d, 1145)->isEnabled());  // not solid: the style applies
}

TEST_F(GraphicsDialogTest, FieldsShowTheLastGraphAndOkKeepsWhatWasNotTouched) {
    AddWindowGraph("x^2", false);
    // The arguments after the formula are made by script, width 3, style 2 and solid 1. They
    // differ from an added graph's defaults, so a value lost between the window, the fields and OK
    // shows up below.
    AddWindowGraph("sin(x)", true, 3.0, 2, 1);
    GraphicsDialog d(window.get());
    ASSERT_EQ(d.List()->rowCount(), 2);
    EXPECT_EQ(RowText(d, 0), QStringLiteral("x^2"));
    EXPECT_EQ(d.CurrentIndex(), 1);  // the last row is shown
    ExpectEditing(d, true);
    EXPECT_EQ(Control<QLineEdit>(&d, 1059)->text(), QStringLiteral("sin(x)"));
    EXPECT_EQ(Control<QLineEdit>(&d, 1151)->text(), QStringLiteral("3"));
    EXPECT_EQ(Control<QComboBox>(&d, 1145)->currentIndex(), 2);
    EXPECT_TRUE(Control<QCheckBox>(&d, 1118)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(&d, 1043)->isChecked());
    // Nothing was edited, so this checks that the values shown in the fields come back to the
    // window unchanged, for the graph on show and for the other one.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const auto graphs = window->Graphs();
    ASSERT_EQ(graphs.size(), 2u);
    EXPECT_EQ(graphs[0]->FormulaText(), "x^2");
    EXPECT_EQ(graphs[1]->lineWidth, 3.0);
    EXPECT_EQ(graphs[1]->lineStyle, 2);
    EXPECT_EQ(graphs[1]->solid, 1);
    EXPECT_TRUE(graphs[1]->madeByScript);
}

TEST_F(GraphicsDialogTest, EditingTheFieldsChangesTheCurrentGraphOnly) {
    AddWindowGraph("x^2", false);
    AddWindowGraph("x", false);
    GraphicsDialog d(window.get());
    // The dialog is shown so that the table has laid out its rows before one is clicked. The
    // item's rectangle is in viewport coordinates, which is why the click goes to the viewport and
    // not to the table.
    d.show();
    // The first row becomes current by a click.
    QTest::mouseClick(d.List()->viewport(), Qt::LeftButton, {},
                      d.List()->visualItemRect(d.List()->item(0, 0)).center());
    // The dialog opens on the last row, 1, so 0 proves that the click moved it. The edits below
    // would otherwise go to the wrong graph.
    ASSERT_EQ(d.CurrentIndex(), 0);
    EXPECT_EQ(Control<QLineEdit>(&d, 1059)->text(), QStringLiteral("x^2"));

    Type(Control<QLineEdit>(&d, 1059), QStringLiteral("cos(x)*2"));
    // The row follows the edit while typing, before OK.
    EXPECT_EQ(RowText(d, 0), QStringLiteral("cos(x)*2"));
    // The keys 5, point, 5 leave 55 in the edit, hence the width of 55.0 expected after OK.
    Type(Control<QLineEdit>(&d, 1151), QStringLiteral("5.5"));  // digits only: the point is refused
    // Box 1043 starts checked for an active graph, so one click makes it inactive. Box 1118 is
    // clicked twice in all, on here and off again below, so the graph ends up not solid.
    Control<QCheckBox>(&d, 1043)->click();
    Control<QCheckBox>(&d, 1118)->click();
    EXPECT_FALSE(Control(&d, 1145)->isEnabled());  // a solid line has no style
    EXPECT_FALSE(Control(&d, 1154)->isEnabled());
    Control<QCheckBox>(&d, 1118)->click();
    EXPECT_TRUE(Control(&d, 1145)->isEnabled());
    auto* style = Control<QComboBox>(&d, 1145);
    // Setting the index from code does not emit activated, which Qt sends only for a choice by the
    // user. The test emits it by hand to take the same path.
    style->setCurrentIndex(4);
    emit style->activated(4);

    // The colour picker answers red, starting from the last colour picked.
    ColourPicker picker;
    // The provider is global and picker is a local, so it is taken out again right after the
    // click, before picker can go out of scope.
    tv::foundation::SetCommonDialogProvider(&picker);
    // Clears what earlier colour choices left behind, so the colour offered does not depend on
    // which tests ran before.
    tv::foundation::ResetChosenColours();
    QTest::mouseClick(d.Swatch(), Qt::LeftButton);
    tv::foundation::SetCommonDialogProvider(nullptr);
    EXPECT_EQ(picker.offered, 0u);
    EXPECT_EQ(d.Swatch()->Colour(), MakeRgb(255, 0, 0));
    tvtest::SaveScreenshot(d, QStringLiteral("graphs_constructor_edit"));

    d.accept();
    const auto graphs = window->Graphs();
    ASSERT_EQ(graphs.size(), 2u);
    const GraphItem& g = *graphs[0];
    EXPECT_EQ(g.FormulaText(), "cos(x)*2");
    EXPECT_TRUE(g.formula->loaded);  // parsed at OK
    EXPECT_EQ(g.lineWidth, 55.0);
    EXPECT_FALSE(g.active);
    EXPECT_EQ(g.solid, 0);
    EXPECT_EQ(g.lineStyle, 4);
    EXPECT_EQ(g.colour, MakeRgb(255, 0, 0));
    // The other graph is as it was.
    EXPECT_EQ(graphs[1]->FormulaText(), "x");
    EXPECT_TRUE(graphs[1]->active);
    // The colour chosen for row 0 has not spread to this graph, which keeps its 0.
    EXPECT_EQ(graphs[1]->colour, 0u);
}

TEST_F(GraphicsDialogTest, CopyPasteAndCutInTheFormulaEdit) {
    AddWindowGraph("x", false);
    GraphicsDialog d(window.get());
    d.show();
    QLineEdit* edit = Control<QLineEdit>(&d, 1059);
    // Copy, paste and cut arrive as key presses, so the edit gets the focus first.
    edit->setFocus();
    edit->setText(QStringLiteral("sin(x)"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sin(x)"));
    // End drops the selection. Without it the plus would replace the selected text instead of
    // following it.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("+"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("sin(x)+sin(x)"));
    EXPECT_EQ(RowText(d, 0), QStringLiteral("sin(x)+sin(x)"));
    // Seven characters are the first sin(x) and the plus, so the cut leaves the second sin(x) and
    // puts "sin(x)+" on the clipboard.
    edit->setSelection(0, 7);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("sin(x)"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sin(x)+"));
    d.reject();
}

// A formula that does not parse is refused at OK with the parser's reason;
// the window keeps its graphs and the dialog keeps the text to mend.
TEST_F(GraphicsDialogTest, AFormulaThatDoesNotParseIsRefusedWithTheParsersReason) {
    AddWindowGraph("x", false);
    GraphicsDialog d(window.get());
    Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("sin(x"));
    d.accept();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const std::u16string text = boxes.Boxes()[0].text;
    // The message must quote the formula as typed as well as give the reason.
    EXPECT_NE(text.find(u"sin(x"), std::u16string::npos);
    EXPECT_NE(text.find(u"Brackets do not match"), std::u16string::npos);
    EXPECT_EQ(boxes.Boxes()[0].style & mb::IconMask, mb::IconWarning);
    const auto graphs = window->Graphs();
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0]->FormulaText(), "x");
    ASSERT_EQ(d.Items().size(), 1u);
    // The window still has x while the dialog has the broken text, so the dialog edits its own
    // items and not the window's.
    EXPECT_EQ(d.Items()[0]->FormulaText(), "sin(x");
    // Mended, OK hands it over.
    Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("sin(x)"));
    // A refused OK leaves the dialog usable: the same object accepts once the text parses.
    d.accept();
    ASSERT_EQ(window->Graphs().size(), 1u);
    EXPECT_EQ(window->Graphs()[0]->FormulaText(), "sin(x)");
    EXPECT_TRUE(window->Graphs()[0]->formula->loaded);
}

TEST_F(GraphicsDialogTest, DeletingAScriptGraphAsksFirst) {
    AddWindowGraph("x^2", true);
    AddWindowGraph("sin(x)", true);
    GraphicsDialog d(window.get());
    ASSERT_EQ(d.CurrentIndex(), 1);

    // No keeps it.
    boxes.SetAnswer(mb::IdNo);
    d.OnDelete();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The recorder keeps its boxes through the whole test, so the sizes checked below are running
    // totals: 1 after No, 2 after Yes, and 3 once the last script graph goes.
    const tv::platform::RecordedBox box = boxes.Boxes()[0];
    EXPECT_EQ(box.caption, u"Delete graph");
    EXPECT_EQ(box.text, u"This graph was drawn by a script. Delete it all the same?");
    // Buttons and icon are separate bit fields of one style value, so each is masked out before it
    // is compared.
    EXPECT_EQ(box.style & mb::ButtonMask, mb::YesNo);
    EXPECT_EQ(box.style & mb::IconMask, mb::IconQuestion);
    EXPECT_EQ(d.Items().size(), 2u);
    EXPECT_EQ(d.List()->rowCount(), 2);

    // Yes deletes it; the fields show the graph now at the last position.
    boxes.SetAnswer(mb::IdYes);
    d.OnDelete();
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    ASSERT_EQ(d.Items().size(), 1u);
    EXPECT_EQ(d.Items()[0]->FormulaText(), "x^2");
    EXPECT_EQ(d.List()->rowCount(), 1);
    // Row 1 was deleted and one graph is left, so the current index moves back to 0.
    EXPECT_EQ(d.CurrentIndex(), 0);
    EXPECT_EQ(Control<QLineEdit>(&d, 1059)->text(), QStringLiteral("x^2"));
    ExpectEditing(d, true);

    // A graph added in the dialog goes without a question.
    d.OnAdd();
    ASSERT_EQ(d.CurrentIndex(), 1);
    d.OnDelete();
    // Still 2: the added graph was not made by a script, so no box appeared.
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(d.Items().size(), 1u);

    // Deleting the last graph makes the fields uneditable again.
    d.OnDelete();
    // The graph left is x^2, made by a script, so this delete asks again and gets the Yes that is
    // still set.
    EXPECT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_TRUE(d.Items().empty());
    EXPECT_EQ(d.List()->rowCount(), 0);
    ExpectEditing(d, false);
    // With no graph left, fields change nothing and delete does nothing.
    d.OnDelete();
    EXPECT_EQ(boxes.Boxes().size(), 3u);

    d.accept();
    // An empty list is a valid result: OK then removes the window's graphs too.
    EXPECT_EQ(window->GraphCount(), 0u);
}

TEST_F(GraphicsDialogTest, CancelLeavesTheWindowAsItWas) {
    AddWindowGraph("x^2", true);
    AddWindowGraph("sin(x)", false);
    // Kept to compare the elements themselves later: the window must hold the same graph objects
    // after Cancel, not equal copies.
    const auto before = window->Graphs();
    {
        GraphicsDialog d(window.get());
        d.OnAdd();
        Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("tan(x)"));
        // Row 0 was made by a script, so its delete below needs a Yes to go through.
        boxes.SetAnswer(mb::IdYes);
        d.List()->setCurrentCell(0, 0);
        d.OnDelete();
        Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("x+1"));
        d.reject();
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    const auto after = window->Graphs();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[0]->FormulaText(), "x^2");
    EXPECT_EQ(after[1]->FormulaText(), "sin(x)");
    EXPECT_TRUE(after[0]->madeByScript);
}

// The pass over the old formula is held at its 20th point; OK cancels it
// there, and the new graph is computed.
TEST_F(GraphicsDialogTest, OkCancelsTheComputePassAndTheNewGraphsAreDrawn) {
    graphtest::HeldEvaluators evaluators(20, "sin(x)");
    // The window uses these evaluators from its pass. Locals go in reverse order, so the guard
    // declared next resets the window while evaluators still exists, and the dialog created
    // further down goes before the window it was given.
    window->SetEvaluators(&evaluators);
    // However the test ends, the window goes (cancelling and joining its
    // pass) before the evaluators it holds.
    const tvtest::AtScopeEnd windowFirst([this] { window.reset(); });
    window->ForceDrawMode(tv::graphs::kDrawSmooth);
    AddWindowGraph("sin(x)", true);
    window->show();
    // From here the pass is known to be stopped inside its 20th call, so the OK below meets a
    // running computation on any machine.
    ASSERT_TRUE(evaluators.WaitHolding());
    ASSERT_TRUE(window->IsComputing());

    GraphicsDialog d(window.get());
    boxes.SetAnswer(mb::IdYes);
    d.OnDelete();
    d.OnAdd();
    Control<QLineEdit>(&d, 1059)->setText(QStringLiteral("x/2"));
    d.accept();
    window->PostCommand(tv::graphs::kCommandDraw);  // as the main window does after OK
    // The pass over the old graph stops at the point it was cancelled at.
    ASSERT_TRUE(window->WaitUntilIdle(tvtest::kGenerousWait));
    EXPECT_TRUE(evaluators.cancelled.IsOpen());
    // The count is raised before the wait, so the held call is itself number 20. Exactly 20 means
    // that no further point of sin(x) was evaluated after the cancel let it go.
    EXPECT_EQ(evaluators.heldCalls.load(), 20);
    // The formula x/2 is not the held one, so its points are counted here and run without waiting.
    EXPECT_GT(evaluators.otherCalls.load(), 100);
    const auto graphs = window->Graphs();
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0]->FormulaText(), "x/2");
    // The point count is read under the graph's own mutex. The lock is declared after graphs, so
    // it is released before that list goes and before the window is reset.
    std::lock_guard<std::mutex> lock(graphs[0]->PointsMutex());
    EXPECT_GT(graphs[0]->PointCount(), 100);
}

TEST_F(GraphicsDialogTest, GrabsInEnglishAndRussian) {
    AddWindowGraph("sin(x)", true, 2.0, 1, 0);
    AddWindowGraph("x^2/10", false);
    for (bool russian : {false, true}) {
        // The language is switched before the dialog is built, so each round makes a new dialog
        // whose texts are all in one language.
        graphtest::UseLanguage(russian);
        GraphicsDialog d(window.get());
        d.resize(560, 320);
        d.show();
        // Lets pending layout and paint events run before the texts are checked and the picture is
        // taken.
        QApplication::processEvents();
        const QString caption = d.windowTitle();
        EXPECT_EQ(caption, russian ? QStringLiteral("Конструктор графиков") : QStringLiteral("Graph constructor"));
        EXPECT_EQ(Control<QLabel>(&d, 1058)->text(),
                  russian ? QStringLiteral("Формула:") : QStringLiteral("Formula:"));
        EXPECT_EQ(Control<QComboBox>(&d, 1145)->itemText(5),
                  russian ? QStringLiteral("Без линии") : QStringLiteral("No line"));
        EXPECT_EQ(d.Action(1080)->toolTip(),
                  russian ? QStringLiteral("Удалить график") : QStringLiteral("Delete the graph"));
        EXPECT_EQ(d.List()->horizontalHeaderItem(0)->text(),
                  russian ? QStringLiteral("Графики") : QStringLiteral("Graphs"));
        tvtest::SaveScreenshot(d, russian ? QStringLiteral("graphs_constructor_ru") : QStringLiteral("graphs_constructor_en"));
        // Closing with Cancel leaves the window's two graphs as they were for the next round.
        d.reject();
    }
}

}  // namespace
