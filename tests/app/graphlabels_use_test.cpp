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
#include <QLabel>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/maintab2.h"
#include "app_fixture.h"
#include "../graphs/label_ink.h"
#include "graphs/graphaxes.h"
#include "graphs/graphdefs.h"
#include "graphs/ui/graphicsdialog.h"
#include "graphs/ui/graphicsscaledlg.h"
#include "graphs/window/coordinfo.h"
#include "graphs/window/graphpane.h"
#include "graphs/window/graphrenderer.h"
#include "graphs/window/graphwindow.h"
#include "graphs/window/viewnotice.h"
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
    // The texts typed into the scale dialog's Minimum, Maximum and
    // Divisions.
    static void TypeScale(CGraphicsScaleDlg& d, const QString& min, const QString& max, const QString& divisions) {
        for (const auto& [id, text] : {std::pair{CGraphicsScaleDlg::kXMinEdit, min},
                                       {CGraphicsScaleDlg::kXMaxEdit, max},
                                       {CGraphicsScaleDlg::kDivisionsEdit, divisions}}) {
            QLineEdit* edit = d.Edit(id);
            edit->selectAll();
            QTest::keyClicks(edit, text);
        }
    }
    // View, Graph scale: the texts typed into Minimum, Maximum and
    // Divisions, then OK; the dialog grabbed before OK when a name is given.
    void Scale(const QString& min, const QString& max, const QString& divisions, const QString& dialogGrab = {}) {
        bool typed = false;
        tvtest::ModalWatch watch = tvtest::WhenModal<CGraphicsScaleDlg>([&](CGraphicsScaleDlg& d) {
            TypeScale(d, min, max, divisions);
            typed = true;
            if (!dialogGrab.isEmpty()) tvtest::SaveScreenshot(d, dialogGrab);
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
        });
        dialog->Command(cmd::GraphScale)->trigger();
        ASSERT_TRUE(typed);
        Settle();
    }
    // The font the window draws labels with (the antialiased back end,
    // the option's default), and its picture.
    QFont LabelFont() const { return graphtest::LabelFontOf(graph->Scale().height, false); }
    // Checks every drawn label against the row (the x axis about the
    // range's middle, the y axis about 0 with the same step; or against
    // yRow, when given, for the y axis), at least leastOnX of them on the
    // x axis, and against
    // the picture: each is found there, one line high, where the window
    // drew it, with nothing else (another label, an axis, a tick) within 2
    // pixels of its ink.
    void ExpectLabels(const Row& row, const QString& grab, const Row* yRow = nullptr, int leastOnX = 3) {
        SCOPED_TRACE(row.what);
        const std::vector<AxisLabel> labels = graph->DrawnLabels();
        ASSERT_FALSE(labels.empty());
        tv::graphs::GraphScale s = graph->Scale();
        s.DeriveYRange();
        const tv::graphs::ViewRange view = s.View();
        const double step = (s.xMax - s.xMin) / (2 * s.divisions);
        const QImage picture = graph->Picture();
        const QFontMetricsF metrics(LabelFont(), &picture);
        int onX = 0;
        for (const AxisLabel& l : labels) {
            const QString text = QString::fromStdU16String(l.text);
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(text.toStdString(), Expected(l.onYAxis && yRow ? *yRow : row, l.step))
                << (l.onYAxis ? "y " : "x ") << l.step;
            // On its tick: the label's value is the tick's.
            const double centre = l.onYAxis ? s.centreY : s.centreX;
            EXPECT_NEAR(l.value, centre + l.step * step, std::fabs(step) * 1e-12);
            // One line: the ink of the text drawn alone is no taller than
            // a line of the font.
            const graphtest::InkMask ink = graphtest::LabelAlone(picture, LabelFont(), true, l);
            int top = picture.height();
            int bottom = -1;
            int left = picture.width();
            int right = -1;
            for (const QPoint& p : ink.points) {
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
                left = std::min(left, p.x());
                right = std::max(right, p.x());
            }
            EXPECT_LE(bottom - top + 1, metrics.height() + 1);
            if (!l.onYAxis) {
                ++onX;
                // Centred on the tick's pixel (the range's middle at the
                // middle of the picture, width / (x max - x min) pixels a
                // unit), to the pixel.
                const double tickPixel = picture.width() / 2.0 + l.step * step * picture.width() / (s.xMax - s.xMin);
                if (l.step != 0) {
                    EXPECT_NEAR((left + right + 1) / 2.0, tickPixel, 2.0);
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
        }
        EXPECT_GE(onX, leastOnX);
        graphtest::ExpectLabelsStandApart(picture, labels, LabelFont(), true, 0.7);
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
    void ExpectPage(const Row& row, const QString& grab, const Row* yRow = nullptr, int leastOnX = 3) {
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
        // The curve at a quarter and at three quarters of the width, where
        // y = x/2 lies in the view.
        for (double share : {-0.5, 0.5}) {
            const double x = s.centreX + share * (s.xMax - s.xMin) / 2;
            if (!(x / 2 > view.yMin && x / 2 < view.yMax)) continue;
            const QPoint at(static_cast<int>(view.UnitToPixelX(x)), static_cast<int>(view.UnitToPixelY(x / 2)));
            EXPECT_GE(CountIn(picture, QRect(at - QPoint(3, 3), QSize(7, 7)), Blue), 3) << "curve at " << x;
        }
        int onY = 0;
        for (const AxisLabel& l : graph->DrawnLabels()) onY += l.onYAxis ? 1 : 0;
        EXPECT_GE(onY, 2);
        ExpectLabels(row, grab, yRow, leastOnX);
    }
    // View, Graph scale with values OK refuses: the one box's text (empty
    // without exactly one box) while the dialog stays open; then Cancel.
    QString ScaleRefused(const QString& min, const QString& max, const QString& divisions, const QString& grab) {
        QString said;
        bool typed = false;
        tvtest::ModalWatch watch = tvtest::WhenModal<CGraphicsScaleDlg>([&](CGraphicsScaleDlg& d) {
            TypeScale(d, min, max, divisions);
            typed = true;
            boxes.Clear();
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
            const auto shown = boxes.Boxes();
            EXPECT_EQ(shown.size(), 1u);
            if (shown.size() == 1) said = QString::fromStdU16String(shown[0].text);
            EXPECT_TRUE(d.isVisible());
            tvtest::SaveScreenshot(d, grab);
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
        });
        dialog->Command(cmd::GraphScale)->trigger();
        EXPECT_TRUE(typed);
        Settle();
        return said;
    }

    // Where the picture's axes cross (the middles of the rows and of the
    // columns with the most ink: the axes' lines), and the columns of the
    // tick marks on the x axis: the middles of the runs of ink 6 pixels
    // above it, but for the y axis's. In the picture's coordinates, where
    // pixel x spans x .. x + 1.
    struct AxesSeen {
        double cx = 0;
        double cy = 0;
        std::vector<double> ticks;
    };
    // The middle of the run of the largest counts.
    static double MiddleOfMost(const std::vector<int>& counts) {
        const int most = *std::max_element(counts.begin(), counts.end());
        const auto first = std::find(counts.begin(), counts.end(), most) - counts.begin();
        auto last = first;
        while (last + 1 < static_cast<std::ptrdiff_t>(counts.size()) && counts[static_cast<size_t>(last + 1)] == most)
            ++last;
        return (first + last + 1) / 2.0;
    }
    static AxesSeen AxesOf(const QImage& picture) {
        AxesSeen a;
        std::vector<int> rows(static_cast<size_t>(picture.height())), columns(static_cast<size_t>(picture.width()));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (graphtest::Ink(picture.pixel(x, y))) {
                    ++rows[static_cast<size_t>(y)];
                    ++columns[static_cast<size_t>(x)];
                }
        a.cy = MiddleOfMost(rows);
        a.cx = MiddleOfMost(columns);
        const int y = static_cast<int>(a.cy) - 6;
        for (int x = 0; x < picture.width();) {
            if (!graphtest::Ink(picture.pixel(x, y))) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < picture.width() && graphtest::Ink(picture.pixel(x, y))) ++x;
            const double middle = (from + x) / 2.0;
            if (std::fabs(middle - a.cx) > 3) a.ticks.push_back(middle);
        }
        return a;
    }

    // The ticks of the x axis lie evenly, a step (width / (2 x divisions)
    // pixels) apart from the crossing, as the picture shows them; and no
    // label of the x axis that would stand clear is left out: each label of
    // the row drawn alone centred on its tick 20 pixels below the axis
    // (with the crossing's as drawn), for every tick, every second, fifth
    // or tenth, the first of these sets in which the labels keep two
    // spaces' width apart from each other and from the y axis's ticks, and
    // lie inside the picture, is drawn whole.
    void ExpectEveryXLabelThatFits(const Row& row) {
        SCOPED_TRACE(row.what);
        const QImage picture = graph->Picture();
        const tv::graphs::GraphScale s = graph->Scale();
        const AxesSeen axes = AxesOf(picture);
        const double pitch = picture.width() / (2 * s.divisions);
        const QFontMetricsF metrics(LabelFont(), &picture);
        const double room = 2 * metrics.horizontalAdvance(QLatin1Char(' '));
        struct Candidate {
            int32_t step;
            std::string text;
            graphtest::InkMask ink;
        };
        std::vector<Candidate> candidates;
        std::vector<AxisLabel> drawn = graph->DrawnLabels();
        std::optional<graphtest::InkMask> crossing;
        for (const AxisLabel& l : drawn)
            if (!l.onYAxis && l.step == 0) crossing = graphtest::LabelAlone(picture, LabelFont(), true, l);
        ASSERT_FALSE(axes.ticks.empty());
        for (double t : axes.ticks) {
            const int32_t step = static_cast<int32_t>(std::lround((t - axes.cx) / pitch));
            EXPECT_NEAR(t, axes.cx + step * pitch, 1) << "the tick of step " << step;
            const std::string text = Expected(row, step);
            if (text.empty()) continue;
            const QString q = QString::fromStdString(text);
            const double left = t - metrics.horizontalAdvance(q) / 2;
            if (left < 0 || left + metrics.horizontalAdvance(q) > picture.width()) continue;
            candidates.push_back({step, text,
                                  graphtest::InkOf(graphtest::TextPicture(picture, LabelFont(), true, q, left,
                                                                          axes.cy + 20),
                                                   graphtest::Visible)});
        }
        ASSERT_FALSE(candidates.empty());
        const int clearOfTicks = static_cast<int>(std::ceil(10 + 1.7 + room));
        for (int32_t stride : {1, 2, 5, 10}) {
            std::vector<const graphtest::InkMask*> kept;
            if (crossing) kept.push_back(&*crossing);
            bool fits = true;
            for (const Candidate& c : candidates) {
                if (c.step % stride != 0) continue;
                for (const QPoint& p : c.ink.points) fits = fits && std::fabs(p.x() + 0.5 - axes.cx) >= clearOfTicks;
                kept.push_back(&c.ink);
            }
            for (size_t i = 0; i < kept.size() && fits; ++i)
                for (size_t j = i + 1; j < kept.size() && fits; ++j)
                    fits = graphtest::InkDistance(*kept[i], *kept[j]) >= room;
            if (!fits) continue;
            for (const Candidate& c : candidates) {
                if (c.step % stride != 0) continue;
                const bool there = std::any_of(drawn.begin(), drawn.end(), [&c](const AxisLabel& l) {
                    return !l.onYAxis && l.step == c.step && QString::fromStdU16String(l.text).toStdString() == c.text;
                });
                EXPECT_TRUE(there) << c.text << " would stand clear, every " << stride << ", and is not drawn";
            }
            return;
        }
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
            ExpectEveryXLabelThatFits(RowNamed(c.row));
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

// A narrow x axis at large values, typed into Graph scale: where a double
// cannot tell its ticks apart (1E+15 to 1000000000000001, a step of 1/14,
// where a double holds values 0.125 apart; 1 to 1.000000000000001, 5 units
// in the last place in all) the box says why and how wide the axis must
// be, and the view stays; the numbers from Python: math.ulp(1e15) * 1e4 =
// 1250 and 14 of those 17500; math.ulp(1.0) * 1e4 = 2.220446e-12 and 14 of
// those 3.108624e-11, rounded up. As narrow as a grid of their size is
// drawn, the labels read the exact ticks (rows "narrow at ..." of the
// table) and stand apart in the picture.
TEST_F(GraphLabelsTest, NarrowRangesAtLargeValuesAreRefusedOrReadApart) {
    struct Refused {
        const char* min;
        const char* max;
        const char* english;
        const char* russian;
    };
    const Refused refused[] = {
        {"1e15", "1000000000000001",
         "The x axis is too narrow for values as large as 1E+15: its grid lines would lie 0.0714 apart, and at that "
         "size they must lie at least 1250 apart to be drawn and labelled true. Make the x axis at least 1.75E+4 wide, "
         "or use fewer divisions.",
         "Ось X слишком узка для значений порядка 1E+15: линии сетки легли бы через 0.0714, а при такой величине "
         "значений они должны отстоять друг от друга не меньше чем на 1250, чтобы их можно было верно нарисовать и "
         "подписать. Сделайте ось X шириной не меньше 1.75E+4 или уменьшите число делений."},
        {"1", "1.000000000000001",
         "The x axis is too narrow for values as large as 1: its grid lines would lie 7.93E-17 apart, and at that size "
         "they must lie at least 2.23E-12 apart to be drawn and labelled true. Make the x axis at least 3.11E-11 wide, "
         "or use fewer divisions.",
         "Ось X слишком узка для значений порядка 1: линии сетки легли бы через 7.93E-17, а при такой величине "
         "значений они должны отстоять друг от друга не меньше чем на 2.23E-12, чтобы их можно было верно нарисовать "
         "и подписать. Сделайте ось X шириной не меньше 3.11E-11 или уменьшите число делений."},
    };
    struct Drawn {
        const char* row;
        const char* yRow;
        const char* min;
        const char* max;
        const char* grab;
    };
    const Drawn drawn[] = {
        {"narrow at 1E+15", "narrow at 1E+15, its y axis", "1e15", "1000000000017500", "graph_range_narrow_1e15"},
        {"narrow at 1", "narrow at 1, its y axis", "1", "1.0000000001", "graph_range_narrow_1"},
        {"narrow at -3E+9", "narrow at -3E+9, its y axis", "-3000000000.035", "-3000000000",
         "graph_range_narrow_-3e9"},
    };
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        const QString lang = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        StartIn(russian, QSize(1000, 720));
        AddCurve();
        for (const Refused& r : refused) {
            SCOPED_TRACE(r.max);
            const tv::graphs::GraphScale before = graph->Scale();
            const QString grab = QStringLiteral("graph_scale_refused_narrow_%1").arg(QLatin1String(r.min)) + lang;
            const QString said =
                ScaleRefused(QString::fromLatin1(r.min), QString::fromLatin1(r.max), QStringLiteral("7"), grab);
            EXPECT_EQ(said, QString::fromUtf8(russian ? r.russian : r.english));
            EXPECT_EQ(graph->XMin(), before.xMin);
            EXPECT_EQ(graph->XMax(), before.xMax);
        }
        for (const Drawn& d : drawn) {
            SCOPED_TRACE(d.row);
            const Row& row = RowNamed(d.row);
            Scale(QString::fromLatin1(d.min), QString::fromLatin1(d.max), QString::number(row.divisions));
            EXPECT_EQ(graph->XMax(), std::strtod(d.max, nullptr));
            // Labels of 14 and 15 digits leave room for two at least.
            ExpectPage(row, QString::fromLatin1(d.grab) + lang, &RowNamed(d.yRow), 2);
            ExpectEveryXLabelThatFits(row);
        }
    }
}

// The zoom and recentre tools at the limits of a drawn scale leave the
// view as it is and say why in a note at the pointer, in the interface's
// language: zooming out of -6E+300 to 6E+300 would pass 1E+300; zooming in
// on a range of 1E-300 would go below it; zooming in on 1E+15 +- 2E+4 (5
// divisions) halves it once to a step of 2000, and the next halving would
// make the grid finer than 1250 (Python: math.ulp(1e15) * 1e4); the
// recentre tool would move 8E+299 to 1E+300 past 1E+300. A zoom that is
// taken says nothing; the note stays while the pointer does.
TEST_F(GraphLabelsTest, TheViewToolsSayWhyTheyStop) {
    struct Stop {
        const char* min;
        const char* max;
        int tool;
        int takenFirst;  // clicks taken before the one that stops
        const char* english;
        const char* russian;
        double across = 0.5;  // where the clicks go, a share of the width
    };
    const Stop stops[] = {
        {"-6e299", "6e299", tv::graphs::kToolZoomOut, 0,
         "The view is not widened or moved further: a graph is drawn for values from -1E+300 to 1E+300 only.",
         "Вид не расширяется и не сдвигается дальше: график строится только для значений от -1E+300 до 1E+300."},
        {"-1e-300", "1e-300", tv::graphs::kToolZoomIn, 1,
         "The view is not narrowed further: the x axis must be at least 1E-300 wide.",
         "Вид больше не сужается: ось X должна быть шириной не меньше 1E-300."},
        {"999999999980000", "1000000000020000", tv::graphs::kToolZoomIn, 1,
         "The view stays as it is: at values as large as 1E+15 its grid lines would have to lie at least 1250 apart.",
         "Вид остаётся прежним: при значениях порядка 1E+15 линии сетки должны отстоять друг от друга не меньше "
         "чем на 1250."},
        // Recentred on a point right of the middle, 8E+299 to 1E+300 would
        // pass 1E+300.
        {"8e299", "1e300", tv::graphs::kToolRecentre, 0,
         "The view is not widened or moved further: a graph is drawn for values from -1E+300 to 1E+300 only.",
         "Вид не расширяется и не сдвигается дальше: график строится только для значений от -1E+300 до 1E+300.",
         0.75},
    };
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru" : "en");
        const QString lang = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        StartIn(russian, QSize(1000, 720));
        tv::graphs::GraphPane* pane = dialog->GraphPage()->Pane();
        for (const Stop& stop : stops) {
            SCOPED_TRACE(stop.max);
            Scale(QString::fromLatin1(stop.min), QString::fromLatin1(stop.max), QStringLiteral("5"));
            QTest::mouseClick(pane->ModeButton(stop.tool), Qt::LeftButton);
            const QPoint at(static_cast<int>(graph->width() * stop.across), graph->height() / 2);
            // The note the window shows, when it shows one.
            auto note = [&]() -> QLabel* {
                auto* label = graph->findChild<QLabel*>(QString::fromLatin1(tv::graphs::ViewNotice::kObjectName));
                return label && label->isVisible() ? label : nullptr;
            };
            for (int i = 0; i < stop.takenFirst; ++i) {
                const double span = graph->XMax() - graph->XMin();
                QTest::mouseClick(graph, Qt::LeftButton, {}, at);
                EXPECT_DOUBLE_EQ(graph->XMax() - graph->XMin(), span / 2);
                EXPECT_EQ(note(), nullptr);
                Settle();
            }
            const tv::graphs::GraphScale before = graph->Scale();
            QTest::mouseClick(graph, Qt::LeftButton, {}, at);
            EXPECT_EQ(graph->XMin(), before.xMin);
            EXPECT_EQ(graph->XMax(), before.xMax);
            QLabel* said = note();
            ASSERT_NE(said, nullptr);
            EXPECT_EQ(said->text(), QString::fromUtf8(russian ? stop.russian : stop.english));
            // Beside the pointer, wholly inside the graph.
            EXPECT_TRUE(graph->rect().contains(said->geometry()));
            const QRect box = said->geometry();
            const int dx = std::max({box.left() - at.x(), 0, at.x() - box.right()});
            const int dy = std::max({box.top() - at.y(), 0, at.y() - box.bottom()});
            EXPECT_LE(std::max(dx, dy), 24) << "the note lies away from the pointer";
            Settle();
            tvtest::SaveScreenshot(*dialog,
                                   QStringLiteral("graph_tool_stops_%1").arg(QLatin1String(stop.max)) + lang);
            // It stays while the pointer stays, and goes once it moves on.
            QTest::mouseMove(graph, at + QPoint(5, 5));
            EXPECT_NE(note(), nullptr);
            QTest::mouseMove(graph, at + QPoint(150, 100));
            EXPECT_EQ(note(), nullptr);
            pane->SetMode(tv::graphs::kToolPointer);
            Settle();
        }
    }
}

}  // namespace
