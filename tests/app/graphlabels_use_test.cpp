// The graph's axis labels as a user meets them, in English and in Russian:
// View, Graph scale on the main window's graph page, Minimum -40, Maximum
// 40 and 3 or 7 divisions typed into the dialog, OK; then at 800 x 600 a
// zoom out with the pane's tool. Every label the window draws is the exact
// value at its tick (rows of tests/graphs/axislabels_table.inc, made with
// fractions) rounded to nearest at the decimals of its axis, sits centred
// on its tick, agrees with the mouse read-out there, is one line, and no
// two labels' text rectangles (measured here in the font the window
// draws with) meet. Grabs under build/screenshots.
//
// Ranges far beyond single precision and far below 1 the same way, with
// the curve y = x/2 that View, Graph constructor adds: -1e39..1e39,
// -1e300..1e300, -1e15..1e15 in 7 divisions, -1e-20..1e-20,
// -1e-300..1e-300, and -40..40 to show an ordinary range unchanged. Each
// page shows the axes, the grid and the curve where y = x/2 puts it, and
// labels of the table's rows with ink in them, none across an axis. The
// mouse read-out reads the new scale as soon as it changes (grabs
// graph_range_*).
#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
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
#include "graphs/ui/graphicsdialog.h"
#include "graphs/ui/graphicsscaledlg.h"
#include "graphs/window/coordinfo.h"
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
using WindowClassesInterface::GraphicsDialog;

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

// The curve is blue (a new graph's colour): blue well above red and green.
bool Blue(QRgb c) { return qBlue(c) > 150 && qRed(c) + 60 < qBlue(c) && qGreen(c) + 60 < qBlue(c); }
bool Dark(QRgb c) { return qGray(c) < 110; }

int CountIn(const QImage& picture, const QRect& area, bool (*match)(QRgb)) {
    int count = 0;
    const QRect r = area.intersected(picture.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (match(picture.pixel(x, y))) ++count;
    return count;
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
    // Divisions, then OK; the dialog grabbed before OK when a name is given.
    void Scale(const QString& min, const QString& max, const QString& divisions, const QString& dialogGrab = {}) {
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
            if (!dialogGrab.isEmpty()) tvtest::SaveScreenshot(d, dialogGrab);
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
                if (l.step != 0) {
                    EXPECT_NEAR(l.left + l.width / 2, view.UnitToPixelX(l.value), 0.5);
                }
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

    // View, Graph constructor: one graph y = x/2, 2 pixels wide, OK.
    void AddCurve() {
        bool added = false;
        tvtest::ModalWatch watch = tvtest::WhenModal<GraphicsDialog>([&](GraphicsDialog& d) {
            d.OnAdd();
            d.findChild<QLineEdit*>(QStringLiteral("1059"))->setText(QStringLiteral("x/2"));
            d.findChild<QLineEdit*>(QStringLiteral("1151"))->setText(QStringLiteral("2"));
            added = true;
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
        });
        dialog->Command(cmd::GraphConstructor)->trigger();
        ASSERT_TRUE(added);
        ASSERT_EQ(graph->GraphCount(), 1u);
        EXPECT_EQ(graph->Graphs()[0]->FormulaText(), "x/2");
        Settle();
    }
    // The page as the user sees it: axes, the curve y = x/2 where it
    // belongs, and labels with ink in them, none across an axis; then the
    // labels' texts and places (ExpectLabels), and the grab.
    void ExpectPage(const Row& row, const QString& grab) {
        SCOPED_TRACE(row.what);
        tv::graphs::GraphScale s = graph->Scale();
        s.DeriveYRange();
        const tv::graphs::ViewRange view = s.View();
        EXPECT_TRUE(std::isfinite(view.yMin) && std::isfinite(view.yMax));
        const QImage picture = graph->Picture();
        EXPECT_EQ(picture.size(), graph->size());
        const int cx = static_cast<int>(view.UnitToPixelX(s.centreX));
        const int cy = static_cast<int>(view.UnitToPixelY(s.centreY));
        EXPECT_NEAR(cx, picture.width() / 2, 1);
        EXPECT_NEAR(cy, picture.height() / 2, 1);
        // The axes: black lines through the whole picture.
        EXPECT_GE(CountIn(picture, QRect(0, cy - 1, picture.width(), 3), Dark), picture.width() * 9 / 10);
        EXPECT_GE(CountIn(picture, QRect(cx - 1, 0, 3, picture.height()), Dark), picture.height() * 9 / 10);
        // The curve at a quarter and at three quarters of the width.
        for (double share : {-0.5, 0.5}) {
            const double x = s.centreX + share * (s.xMax - s.xMin) / 2;
            const QPoint at(static_cast<int>(view.UnitToPixelX(x)), static_cast<int>(view.UnitToPixelY(x / 2)));
            EXPECT_GE(CountIn(picture, QRect(at - QPoint(3, 3), QSize(7, 7)), Blue), 3) << "curve at " << x;
        }
        QFont font(QString::fromLatin1(tv::graphs::kLabelFace));
        font.setPointSizeF(static_cast<float>(s.height) / tv::graphs::kLabelFontHeight * tv::graphs::kLabelFontPoints);
        const QFontMetricsF metrics(font, &picture);
        int onY = 0;
        for (const AxisLabel& l : graph->DrawnLabels()) {
            const QString text = QString::fromStdU16String(l.text);
            SCOPED_TRACE(text.toStdString());
            onY += l.onYAxis ? 1 : 0;
            QRectF box = metrics.boundingRect(text);
            box.translate(l.left, l.top + metrics.ascent());
            EXPECT_GE(CountIn(picture, box.toAlignedRect(), Dark), 3);
            // The ink of the text keeps off the axes' lines.
            QRectF ink = metrics.tightBoundingRect(text);
            ink.translate(l.left, l.top + metrics.ascent());
            EXPECT_FALSE(ink.intersects(QRectF(cx - 1, 0, 2, picture.height()))) << "across the y axis";
            EXPECT_FALSE(ink.intersects(QRectF(0, cy - 1, picture.width(), 2))) << "across the x axis";
            EXPECT_FALSE(tv::graphs::LabelMeetsYAxis(l, cx));
        }
        EXPECT_GE(onY, 2);
        ExpectLabels(row, grab);
    }
    // How many labels of the x axis the last drawing kept.
    int XLabelCount() const {
        int n = 0;
        for (const AxisLabel& l : graph->DrawnLabels()) n += l.onYAxis ? 0 : 1;
        return n;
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

TEST_F(GraphLabelsTest, WideAndTinyRangesDrawReadableLabels) {
    struct Case {
        const char* row;
        const char* min;
        const char* max;
        const char* divisions;
        const char* grab;
    };
    const Case cases[] = {
        {"1E+39, beyond single precision", "-1e39", "1e39", "5", "graph_range_1e39"},
        {"1E+300", "-1e300", "1e300", "5", "graph_range_1e300"},
        {"1E+15, divisions 7", "-1e15", "1e15", "7", "graph_range_1e15_7div"},
        {"1E-20", "-1e-20", "1e-20", "5", "graph_range_1e-20"},
        {"1E-300", "-1e-300", "1e-300", "5", "graph_range_1e-300"},
        {"default scale", "-40", "40", "5", "graph_range_ordinary"},
    };
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        const QString lang = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        StartIn(russian, QSize(1000, 720));
        AddCurve();
        for (const Case& c : cases) {
            const QString grab = QString::fromLatin1(c.grab) + lang;
            Scale(QString::fromLatin1(c.min), QString::fromLatin1(c.max), QString::fromLatin1(c.divisions),
                  grab + QStringLiteral("_dialog"));
            EXPECT_EQ(graph->XMax(), std::strtod(c.max, nullptr));
            ExpectPage(RowNamed(c.row), grab);
            // 14 x labels of 7 divisions stand apart on the 1000-pixel page
            // once they read 3 digits, every other one at the least.
            if (std::string(c.divisions) == "7") {
                EXPECT_GE(XLabelCount(), 7);
            }
        }
    }
}

// The mouse read-out follows a scale change at once: the point under the
// mouse reads in the new scale as soon as Graph scale's OK or a zoom
// changed it, with no mouse move; large and tiny values in exponent form
// with the digits a pixel tells apart.
TEST_F(GraphLabelsTest, TheMouseReadOutFollowsAScaleChange) {
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        StartIn(russian, QSize(1000, 720));
        tv::graphs::CoordInfo* strip = dialog->GraphPage()->Pane()->Strip();
        ASSERT_NE(strip, nullptr);
        const QPoint under(graph->width() * 3 / 4, graph->height() / 4);
        // What the strip shows reads the point under the mouse in the scale
        // the window has now, to a pixel.
        auto expectReadsUnder = [&](const char* form) {
            const QString text = strip->Text();
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(text, graph->CoordinateText(under));
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^X = (\\S+), Y =  (\\S+)$")).match(text);
            ASSERT_TRUE(m.hasMatch());
            tv::graphs::GraphScale s = graph->Scale();
            s.DeriveYRange();
            const tv::graphs::ViewRange view = s.View();
            const double pixel = (s.xMax - s.xMin) / s.width;
            EXPECT_NEAR(m.captured(1).toDouble(), view.PixelToUnitX(under.x()), pixel);
            EXPECT_NEAR(m.captured(2).toDouble(), view.PixelToUnitY(under.y()), pixel);
            EXPECT_TRUE(text.contains(QString::fromLatin1(form)));
        };
        // (From elsewhere: a move to where the mouse already is moves nothing.)
        QTest::mouseMove(graph, under / 2);
        QTest::mouseMove(graph, under);
        QApplication::processEvents();
        expectReadsUnder("X = ");
        const QString before = strip->Text();

        Scale(QStringLiteral("-1e39"), QStringLiteral("1e39"), QStringLiteral("5"));
        expectReadsUnder("E+38, Y =  ");
        tvtest::SaveScreenshot(*dialog, russian ? QStringLiteral("graph_range_readout_1e39_ru")
                                                : QStringLiteral("graph_range_readout_1e39_en"));
        Scale(QStringLiteral("-1e-20"), QStringLiteral("1e-20"), QStringLiteral("5"));
        expectReadsUnder("E-21, Y =  ");

        // One click of the zoom-out tool, at the same point: the range
        // doubles about the centre.
        const QString tiny = strip->Text();
        dialog->GraphPage()->Pane()->SetMode(tv::graphs::kToolZoomOut);
        QTest::mouseClick(graph, Qt::LeftButton, {}, under);
        dialog->GraphPage()->Pane()->SetMode(tv::graphs::kToolPointer);
        EXPECT_DOUBLE_EQ(graph->XMax(), 2e-20);
        expectReadsUnder("E-2");
        EXPECT_NE(strip->Text(), tiny);

        Scale(QStringLiteral("-40"), QStringLiteral("40"), QStringLiteral("5"));
        EXPECT_EQ(strip->Text(), before);
        Settle();
        tvtest::SaveScreenshot(*dialog, russian ? QStringLiteral("graph_range_readout_ru")
                                                : QStringLiteral("graph_range_readout_en"));
    }
}

}  // namespace
