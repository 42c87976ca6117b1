// The graph's axis labels as a user meets them, in English and in Russian:
// View, Graph scale on the main window's graph page, Minimum -40, Maximum
// 40 and 3 or 7 divisions typed into the dialog, OK; then at 800 x 600 a
// zoom out with the pane's tool. Every label the window draws is the exact
// value at its tick (rows of tests/graphs/axislabels_table.inc, made with
// fractions) rounded to nearest at the decimals of its axis, sits centred
// on its tick, agrees with the mouse read-out there, is one line, and no
// two labels' text rectangles (measured here in the font the window
// draws with) meet. Grabs under build/screenshots.
#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/maintab2.h"
#include "app_fixture.h"
#include "graphs/graphaxes.h"
#include "graphs/graphdefs.h"
#include "graphs/ui/graphicsscaledlg.h"
#include "graphs/window/graphpane.h"
#include "graphs/window/graphrenderer.h"
#include "graphs/window/graphwindow.h"
#include "qt_test_support.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace std::chrono_literals;
using tv::graphs::AxisLabel;
using tv::graphs::GraphWindow;
using WindowClassesInterface::CGraphicsScaleDlg;

struct Row {
    const char* what;
    const char* xMin;
    const char* xMax;
    int divisions;
    const char* centre;
    int32_t decimals;
    int32_t firstStep;
    std::vector<const char*> texts;
};
const Row kRows[] = {
#include "../graphs/axislabels_table.inc"
};

const Row& RowNamed(const std::string& what) {
    for (const Row& r : kRows)
        if (what == r.what) return r;
    ADD_FAILURE() << "no row " << what;
    return kRows[0];
}

// The text a row expects at a step, or empty beyond the row.
std::string Expected(const Row& row, int32_t step) {
    const int32_t k = step - row.firstStep;
    return k >= 0 && k < static_cast<int32_t>(row.texts.size()) ? row.texts[static_cast<size_t>(k)] : std::string();
}

class GraphLabelsTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun());
        AppFixture::TearDown();
    }
    // A start of the program in that language, the graph page shown
    // through its button.
    void StartIn(bool russian, QSize size) {
        dialog.reset();
        app.reset();
        ChooseLanguage(russian);
        ShowDialog(&boxes);
        dialog->resize(size);
        auto* pageButton = dialog->findChild<QAbstractButton*>(QString::number(tv::app::ctl::PageGraph));
        ASSERT_NE(pageButton, nullptr);
        QTest::mouseClick(pageButton, Qt::LeftButton);
        graph = dialog->GraphPage()->Graph();
        ASSERT_NE(graph, nullptr);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return graph->IsStarted() && graph->isVisible(); }));
        graph->SetDrawSpacing(0ms);
        Settle();
    }
    // The window's drawing of its present size and scale has finished.
    void Settle() {
        QApplication::processEvents();
        ASSERT_TRUE(tvtest::WaitUntil([&] { return graph->WaitUntilIdle(1ms); }));
        QApplication::processEvents();
    }
    // View, Graph scale: the texts typed into Minimum, Maximum and
    // Divisions, then OK.
    void Scale(const QString& min, const QString& max, const QString& divisions) {
        bool typed = false;
        tvtest::ModalWatch watch = tvtest::WhenModal<CGraphicsScaleDlg>([&](CGraphicsScaleDlg& d) {
            for (const auto& [id, text] : {std::pair{CGraphicsScaleDlg::kXMinEdit, min},
                                           {CGraphicsScaleDlg::kXMaxEdit, max},
                                           {CGraphicsScaleDlg::kDivisionsEdit, divisions}}) {
                QLineEdit* edit = d.Edit(id);
                edit->selectAll();
                QTest::keyClicks(edit, text);
            }
            typed = true;
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
        });
        dialog->Command(cmd::GraphScale)->trigger();
        ASSERT_TRUE(typed);
        Settle();
    }
    // Checks every drawn label against the row (the x axis about the
    // range's middle, the y axis about 0 with the same step).
    void ExpectLabels(const Row& row, const QString& grab) {
        SCOPED_TRACE(row.what);
        const std::vector<AxisLabel> labels = graph->DrawnLabels();
        ASSERT_FALSE(labels.empty());
        tv::graphs::GraphScale s = graph->Scale();
        s.DeriveYRange();
        const tv::graphs::ViewRange view = s.View();
        const double step = (s.xMax - s.xMin) / (2 * s.divisions);
        const QImage picture = graph->Picture();
        // The font the window draws labels with (plain or smooth mode).
        QFont font(QString::fromLatin1(tv::graphs::kLabelFace));
        font.setPointSizeF(static_cast<float>(s.height) / tv::graphs::kLabelFontHeight * tv::graphs::kLabelFontPoints);
        const QFontMetricsF metrics(font, &picture);
        std::vector<QRectF> rects;
        int onX = 0;
        for (const AxisLabel& l : labels) {
            const QString text = QString::fromStdU16String(l.text);
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(text.toStdString(), Expected(row, l.step)) << (l.onYAxis ? "y " : "x ") << l.step;
            // On its tick: the label's value is the tick's.
            const double centre = l.onYAxis ? s.centreY : s.centreX;
            EXPECT_NEAR(l.value, centre + l.step * step, std::fabs(step) * 1e-12);
            if (!l.onYAxis) {
                ++onX;
                if (l.step != 0) EXPECT_NEAR(l.left + l.width / 2, view.UnitToPixelX(l.value), 0.5);
                // The mouse over the tick reads what the label reads, to a
                // pixel's width and the label's rounding.
                const int px = static_cast<int>(std::lround(view.UnitToPixelX(l.value)));
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("^X = (\\S+),")).match(graph->CoordinateText(QPoint(px, 5)));
                ASSERT_TRUE(m.hasMatch());
                const double unitsPerPixel = (s.xMax - s.xMin) / s.width;
                EXPECT_NEAR(m.captured(1).toDouble(), text.toDouble(), 1.5 * unitsPerPixel + std::fabs(step) / 100);
            }
            // One line: the text's own box, where it is drawn, is one line
            // high and inside the rectangle the window gave it.
            QRectF box = metrics.boundingRect(text);
            box.translate(l.left, l.top + metrics.ascent());
            EXPECT_LE(box.height(), metrics.height() + 1);
            rects.push_back(box);
        }
        EXPECT_GE(onX, 3);
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(rects[i].intersects(rects[j]))
                    << QString::fromStdU16String(labels[i].text).toStdString() << " meets "
                    << QString::fromStdU16String(labels[j].text).toStdString();
        tvtest::SaveScreenshot(*dialog, grab);
    }

    GraphWindow* graph = nullptr;
};

TEST_F(GraphLabelsTest, LabelsReadTheTickValuesOnOneLineApart) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        const QString lang = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        StartIn(russian, QSize(1000, 720));
        Scale(QStringLiteral("-40"), QStringLiteral("40"), QStringLiteral("3"));
        EXPECT_EQ(graph->Scale().divisions, 3);
        ExpectLabels(RowNamed("divisions 3"), QStringLiteral("graph_labels_thirds") + lang);
        Scale(QStringLiteral("-40"), QStringLiteral("40"), QStringLiteral("7"));
        ExpectLabels(RowNamed("divisions 7"), QStringLiteral("graph_labels_sevenths") + lang);

        // 800 x 600, then one click of the zoom-out tool on the graph.
        dialog->resize(800, 600);
        Settle();
        ExpectLabels(RowNamed("divisions 7"), QStringLiteral("graph_labels_sevenths_800") + lang);
        QToolButton* zoomOut = dialog->GraphPage()->Pane()->ModeButton(tv::graphs::kToolZoomOut);
        ASSERT_NE(zoomOut, nullptr);
        QTest::mouseClick(zoomOut, Qt::LeftButton);
        QTest::mouseClick(graph, Qt::LeftButton, {}, graph->rect().center());
        Settle();
        EXPECT_DOUBLE_EQ(graph->Scale().xMax - graph->Scale().xMin, 160);
        ExpectLabels(RowNamed("divisions 7 zoomed out"), QStringLiteral("graph_labels_zoomed_out_800") + lang);
        dialog->GraphPage()->Pane()->SetMode(tv::graphs::kToolPointer);
    }
}

}  // namespace
