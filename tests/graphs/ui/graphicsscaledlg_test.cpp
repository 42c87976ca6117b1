// The scale dialog offscreen: the centre rule (OK hands back the middle of
// the x range as centre X), values that come back unchanged, text that is
// not a number, a preview that draws the graph window's picture of the
// values OK hands back (and nothing for values OK refuses), and grabs in
// English and Russian.
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "graphs/graphaxes.h"
#include "graphs/ui/graphicsscaledlg.h"
#include "graphs/window/graphrenderer.h"
#include "graphs_ui_fixture.h"
#include "qt_test_support.h"
#include "settings/ui/controltexts.h"

using WindowClassesInterface::CGraphicsScaleDlg;
using WindowClassesInterface::GraphicScale;

namespace {

struct Values {
    double centreX, centreY, divisions, xMin, xMax;
};

class ScaleDialogTest : public graphtest::DialogTest {
protected:
    // The dialog opened on v and shown (its preview painted).
    static void Open(CGraphicsScaleDlg& d, const Values& v) {
        d.centreX = v.centreX;
        d.centreY = v.centreY;
        d.divisions = v.divisions;
        d.xMin = v.xMin;
        d.xMax = v.xMax;
        d.OnInitDialog();
        d.resize(640, 360);
        d.show();
        QApplication::processEvents();
    }
    static void Type(CGraphicsScaleDlg& d, int id, const QString& text) {
        QLineEdit* e = d.Edit(id);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // OK on a dialog whose values it refuses: the dialog stays, and one
    // warning box says why; its text (empty without exactly one box).
    QString RefusedAtOk(CGraphicsScaleDlg& d) {
        boxes.Clear();
        d.accept();
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
        const auto shown = boxes.Boxes();
        EXPECT_EQ(shown.size(), 1u);
        if (shown.size() != 1) return QString();
        EXPECT_EQ(shown[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconWarning);
        return QString::fromStdU16String(shown[0].text);
    }
    // The dialog opened on the default scale, its preview antialiased, and
    // the texts typed into Minimum, Maximum and one more field.
    static void OpenAndType(CGraphicsScaleDlg& d, const char* min, const char* max, int id, const char* text) {
        d.Preview()->ForceDrawMode(1);
        Open(d, {0, 0, 5, -40, 40});
        Type(d, CGraphicsScaleDlg::kXMinEdit, QString::fromLatin1(min));
        Type(d, CGraphicsScaleDlg::kXMaxEdit, QString::fromLatin1(max));
        Type(d, id, QString::fromLatin1(text));
    }
};

TEST_F(ScaleDialogTest, OkHandsBackTheMiddleOfTheXRangeAsCentre) {
    struct Row {
        const char* what;
        Values in;
        int edit;  // 0: nothing typed
        const char* typed;
        Values out;
    };
    const Row rows[] = {
        {"default, untouched", {0, 0, 5, -40, 40}, 0, "", {0, 0, 5, -40, 40}},
        {"binary values come back unchanged", {2.375, 0, 5, 1.5, 3.25}, 0, "", {2.375, 0, 5, 1.5, 3.25}},
        {"centre Y stays", {0, 3.5, 4, -8, 8}, 0, "", {0, 3.5, 4, -8, 8}},
        {"a typed centre X goes to the middle", {0, 0, 5, -40, 40}, CGraphicsScaleDlg::kCentreXEdit, "10",
         {0, 0, 5, -40, 40}},
        {"a new x max moves the centre", {0, 0, 5, -40, 40}, CGraphicsScaleDlg::kXMaxEdit, "80", {20, 0, 5, -40, 80}},
        {"a new x min moves the centre", {0, 0, 5, -40, 40}, CGraphicsScaleDlg::kXMinEdit, "0", {20, 0, 5, 0, 40}},
        {"divisions are the whole part of the number", {0, 0, 5, -40, 40}, CGraphicsScaleDlg::kDivisionsEdit, "7.9",
         {0, 0, 7, -40, 40}},
        {"divisions written with an exponent", {0, 0, 5, -40, 40}, CGraphicsScaleDlg::kDivisionsEdit, " 1e1 ",
         {0, 0, 10, -40, 40}},
        {"a number with blanks around it", {0, 0, 5, -40, 40}, CGraphicsScaleDlg::kXMaxEdit, " 1e2 ", {30, 0, 5, -40, 100}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CGraphicsScaleDlg d;
        Open(d, r.in);
        if (r.edit) Type(d, r.edit, QString::fromUtf8(r.typed));
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_DOUBLE_EQ(d.centreX, r.out.centreX);
        EXPECT_DOUBLE_EQ(d.centreY, r.out.centreY);
        EXPECT_DOUBLE_EQ(d.divisions, r.out.divisions);
        EXPECT_DOUBLE_EQ(d.xMin, r.out.xMin);
        EXPECT_DOUBLE_EQ(d.xMax, r.out.xMax);
    }
}

// A value that is no number is refused at OK, as an empty or backwards
// range is: one box that quotes the text, in the interface's language, the
// dialog stays open on that edit and nothing is handed back.
TEST_F(ScaleDialogTest, AValueThatIsNoNumberIsRefusedAndNothingMoves) {
    struct Row {
        int edit;
        const char* typed;
    };
    const Row rows[] = {
        {CGraphicsScaleDlg::kXMinEdit, "abc"},  {CGraphicsScaleDlg::kXMinEdit, "--"},
        {CGraphicsScaleDlg::kXMinEdit, ""},     {CGraphicsScaleDlg::kXMaxEdit, "1e2xyz"},
        {CGraphicsScaleDlg::kCentreYEdit, "y"}, {CGraphicsScaleDlg::kCentreXEdit, "1,5"},
        {CGraphicsScaleDlg::kDivisionsEdit, "many"},  {CGraphicsScaleDlg::kDivisionsEdit, "7abc"},
        {CGraphicsScaleDlg::kDivisionsEdit, "1e2xyz"}, {CGraphicsScaleDlg::kDivisionsEdit, ""},
    };
    for (bool russian : {false, true}) {
        graphtest::UseLanguage(russian);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(russian ? "ru " : "en ") + std::to_string(r.edit) + " " + r.typed);
            CGraphicsScaleDlg d;
            Open(d, {0, 0, 5, -40, 40});
            Type(d, r.edit, QString::fromUtf8(r.typed));
            if (!*r.typed) QTest::keyClick(d.Edit(r.edit), Qt::Key_Delete);
            const QString text = RefusedAtOk(d);
            EXPECT_TRUE(text.startsWith(russian ? QStringLiteral("Текст «") : QStringLiteral("The text \"")))
                << text.toStdString();
            // Quoted as each language quotes: "..." and «...».
            const QString quoted = russian ? QStringLiteral("«") + QString::fromUtf8(r.typed) + QStringLiteral("»")
                                           : QStringLiteral("\"") + QString::fromUtf8(r.typed) + QStringLiteral("\"");
            EXPECT_TRUE(text.contains(quoted)) << text.toStdString();
            EXPECT_TRUE(d.Edit(r.edit)->hasFocus() || QApplication::focusWidget() == nullptr);
            EXPECT_EQ(d.xMin, -40);
            EXPECT_EQ(d.xMax, 40);
            EXPECT_EQ(d.centreX, 0);
            EXPECT_EQ(d.centreY, 0);
            if (r.edit == CGraphicsScaleDlg::kXMinEdit && std::string(r.typed) == "abc")
                tvtest::SaveScreenshot(d, russian ? QStringLiteral("graphs_scale_not_a_number_ru")
                                                  : QStringLiteral("graphs_scale_not_a_number_en"));
            d.reject();
        }
    }
}

TEST_F(ScaleDialogTest, TheEditsShowTheValuesAsDecimalText) {
    CGraphicsScaleDlg d;
    Open(d, {2.375, -0.5, 5, 1.5, 3.25});
    EXPECT_EQ(d.Edit(1091)->text(), QStringLiteral("2.375"));
    EXPECT_EQ(d.Edit(1092)->text(), QStringLiteral("-0.5"));
    EXPECT_EQ(d.Edit(1095)->text(), QStringLiteral("5"));
    EXPECT_EQ(d.Edit(1102)->text(), QStringLiteral("1.5"));
    EXPECT_EQ(d.Edit(1104)->text(), QStringLiteral("3.25"));
    // Cancel hands nothing back.
    Type(d, 1104, QStringLiteral("9"));
    d.reject();
    EXPECT_EQ(d.xMax, 3.25);
}

// The columns of a row of the picture that have the grid colour.
std::set<int> GridColumns(const QImage& image, int row) {
    std::set<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, row) == qRgb(100, 100, 100)) columns.insert(x);
    return columns;
}

bool AllWhite(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
    return true;
}

// The graph window's picture of the scale OK hands back, at the preview's
// size: the axes plan of those values drawn by the window's back end.
QImage WindowPicture(const GraphicScale& preview, QSize size, int mode) {
    tv::graphs::GraphScale scale;
    scale.centreX = preview.centreX;
    scale.centreY = preview.centreY;
    scale.divisions = preview.divisions;
    scale.xMin = preview.xMin;
    scale.xMax = preview.xMax;
    scale.width = size.width();
    scale.height = size.height();
    tv::graphs::GraphRenderer renderer;
    renderer.Prepare(mode, size.width(), size.height(), static_cast<float>(preview.logicalDpiY()), preview.font());
    renderer.DrawAxes(tv::graphs::PlanAxes(scale));
    return renderer.Picture().convertToFormat(QImage::Format_RGB32);
}

// The preview draws what the graph window draws for the values OK hands
// back (pixel for pixel, at the preview's size), and nothing at all for
// values OK refuses.
TEST_F(ScaleDialogTest, ThePreviewDrawsTheWindowsPictureAndNothingForARefusedValue) {
    GraphicScale preview;
    preview.centreX = 0;
    preview.centreY = 0;
    preview.divisions = 5;
    preview.xMin = -40;
    preview.xMax = 40;
    QImage image(400, 300, QImage::Format_RGB32);
    preview.Draw(image, 0);
    EXPECT_DOUBLE_EQ(preview.gridStep, 8.0);
    EXPECT_DOUBLE_EQ(preview.yMax, 30.0);
    EXPECT_DOUBLE_EQ(preview.yMin, -30.0);
    // Grid lines every 2 units (a major step of 8, four lines to a step),
    // 10 pixels apart; x = -40 is the left edge and no line, x = 0 the
    // axis.
    std::set<int> expected;
    for (int x = 10; x < 400; x += 10)
        if (x != 200) expected.insert(x);
    EXPECT_EQ(GridColumns(image, 5), expected);
    EXPECT_EQ(image.pixel(200, 5), qRgb(0, 0, 0));
    const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        preview.Draw(image, mode);
        EXPECT_EQ(image, WindowPicture(preview, image.size(), mode));
        image.save(dir + (mode == 0 ? QStringLiteral("/graphs_scale_preview_plain.png")
                                    : QStringLiteral("/graphs_scale_preview_smooth.png")));
    }
    EXPECT_FALSE(preview.DrawnLabels().empty());

    // What OK refuses draws nothing: no divisions, a backwards or empty x
    // range, a text that is no number.
    struct Refused {
        const char* what;
        double divisions, xMin, xMax;
        bool text;
    };
    const Refused refused[] = {
        {"no divisions", 0, -40, 40, false},
        {"a backwards range", 5, 40, -40, false},
        {"an empty range", 5, 3, 3, false},
        {"a text that is no number", 5, -40, 40, true},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        preview.divisions = r.divisions;
        preview.xMin = r.xMin;
        preview.xMax = r.xMax;
        preview.SetRefusedText(r.text);
        preview.Draw(image, 1);
        EXPECT_TRUE(AllWhite(image));
        EXPECT_TRUE(preview.DrawnLabels().empty());
    }
}

// The dialog's preview, as the user types, shows the ticks and labels the
// graph window draws after OK: for -40 to 40 in 3 divisions the ticks of
// 40/3 (not of the step a stale centre gave), labels read to one decimal;
// a field that is no number (abc in Maximum) blanks it, and mending it
// brings the picture back.
TEST_F(ScaleDialogTest, ThePreviewShowsWhatOkWillDraw) {
    for (bool russian : {false, true}) {
        graphtest::UseLanguage(russian);
        SCOPED_TRACE(russian ? "ru" : "en");
        CGraphicsScaleDlg d;
        d.Preview()->ForceDrawMode(1);
        // A view the user had moved: the centre is off the middle.
        Open(d, {-18, 0, 5, -60, 24});
        Type(d, CGraphicsScaleDlg::kXMinEdit, QStringLiteral("-40"));
        Type(d, CGraphicsScaleDlg::kXMaxEdit, QStringLiteral("40"));
        Type(d, CGraphicsScaleDlg::kDivisionsEdit, QStringLiteral("3"));
        GraphicScale& preview = *d.Preview();
        EXPECT_DOUBLE_EQ(preview.gridStep, 80.0 / 6);
        EXPECT_EQ(preview.XLabelTexts(), (QStringList{"13.3", "26.7", "-13.3", "-26.7"}));
        const std::vector<tv::graphs::AxisLabel> shown = preview.DrawnLabels();
        const QSize size = preview.size();
        tvtest::SaveScreenshot(d, russian ? QStringLiteral("graphs_scale_preview_thirds_ru")
                                          : QStringLiteral("graphs_scale_preview_thirds_en"));

        Type(d, CGraphicsScaleDlg::kXMaxEdit, QStringLiteral("abc"));
        EXPECT_TRUE(preview.DrawnLabels().empty());
        QImage blank(size, QImage::Format_RGB32);
        preview.Draw(blank, 1);
        EXPECT_TRUE(AllWhite(blank));
        tvtest::SaveScreenshot(d, russian ? QStringLiteral("graphs_scale_preview_refused_ru")
                                          : QStringLiteral("graphs_scale_preview_refused_en"));
        Type(d, CGraphicsScaleDlg::kXMaxEdit, QStringLiteral("40"));
        ASSERT_EQ(preview.DrawnLabels().size(), shown.size());

        d.accept();
        ASSERT_EQ(d.result(), QDialog::Accepted);
        // The window's plan of the values handed back, fitted in the same
        // font at the preview's size, is the preview's: label for label.
        tv::graphs::GraphScale scale;
        scale.centreX = d.centreX;
        scale.centreY = d.centreY;
        scale.divisions = d.divisions;
        scale.xMin = d.xMin;
        scale.xMax = d.xMax;
        scale.width = size.width();
        scale.height = size.height();
        tv::graphs::GraphRenderer renderer;
        renderer.Prepare(1, size.width(), size.height(), static_cast<float>(preview.logicalDpiY()), preview.font());
        renderer.DrawAxes(tv::graphs::PlanAxes(scale));
        const std::vector<tv::graphs::AxisLabel>& drawn = renderer.DrawnLabels();
        ASSERT_EQ(drawn.size(), shown.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].text, shown[i].text);
            EXPECT_DOUBLE_EQ(drawn[i].left, shown[i].left);
            EXPECT_DOUBLE_EQ(drawn[i].top, shown[i].top);
        }
    }
}

// Ranges beyond single precision, and tiny ones, are drawn by the preview
// and handed back; values the window cannot draw (past 1E+300, an x axis
// narrower than 1E-300, or a grid finer than the values' size lets a
// double tell apart) are refused with a box that names the limit, in the
// interface's language, the preview white meanwhile.
TEST_F(ScaleDialogTest, WideRangesDrawAndValuesPastTheLimitsAreRefused) {
    struct Drawn {
        const char* min;
        const char* max;
        const char* divisions;
        int longest;  // characters of the longest x label
    };
    const Drawn drawn[] = {
        {"-1e39", "1e39", "5", 6}, {"-1e300", "1e300", "5", 7}, {"-1e15", "1e15", "7", 9},
        {"-1e-20", "1e-20", "5", 6}, {"-1e-300", "1e-300", "5", 7},
    };
    struct Refused {
        const char* min;
        const char* max;
        const char* centreY;
        const char* const* text;  // English, Russian
        int focused;
    };
    const char* const kLarge[] = {
        "The graph is drawn for values from -1E+300 to 1E+300. Enter a minimum, a maximum and a centre Y within them.",
        "График строится для значений от -1E+300 до 1E+300. Введите минимум, максимум и центр Y в этих пределах."};
    const char* const kNarrow[] = {"The x axis must be at least 1E-300 wide.",
                                   "Ось X должна быть шириной не меньше 1E-300."};
    // A grid too fine for its values: at centre Y 1E+12 a unit in the last
    // place is 1.220703125E-4 (Python: math.ulp(1e12)), a step at least
    // 10^4 of them, 1.22070..., shown rounded up as 1.23; the x axis of 5
    // divisions 10 steps wide, 12.2070..., shown as 12.3.
    const char* const kUnresolved[] = {
        "The x axis is too narrow for values as large as 1E+12: its grid lines would lie 0.8 apart, and at that size "
        "they must lie at least 1.23 apart to be drawn and labelled true. Make the x axis at least 12.3 wide, or use "
        "fewer divisions.",
        "Ось X слишком узка для значений порядка 1E+12: линии сетки легли бы через 0.8, а при такой величине значений "
        "они должны отстоять друг от друга не меньше чем на 1.23, чтобы их можно было верно нарисовать и подписать. "
        "Сделайте ось X шириной не меньше 12.3 или уменьшите число делений."};
    const Refused refused[] = {
        {"-40", "1e301", "0", kLarge, CGraphicsScaleDlg::kXMaxEdit},
        {"-1.7e308", "40", "0", kLarge, CGraphicsScaleDlg::kXMinEdit},
        {"-40", "40", "2e300", kLarge, CGraphicsScaleDlg::kCentreYEdit},
        {"0", "9e-301", "0", kNarrow, CGraphicsScaleDlg::kXMaxEdit},
        {"1e-300", "1.5e-300", "0", kNarrow, CGraphicsScaleDlg::kXMaxEdit},
        {"-4", "4", "1e12", kUnresolved, CGraphicsScaleDlg::kXMaxEdit},
    };
    for (bool russian : {false, true}) {
        graphtest::UseLanguage(russian);
        SCOPED_TRACE(russian ? "ru" : "en");
        const QString lang = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        for (const Drawn& r : drawn) {
            SCOPED_TRACE(r.max);
            CGraphicsScaleDlg d;
            OpenAndType(d, r.min, r.max, CGraphicsScaleDlg::kDivisionsEdit, r.divisions);
            // Each label reads a tick's value within a hundredth of a step,
            // in a few characters.
            const QStringList labels = d.Preview()->XLabelTexts();
            ASSERT_GE(labels.size(), 2);
            const double step = d.Preview()->gridStep;
            for (const QString& label : labels) {
                const double ticks = label.toDouble() / step;
                EXPECT_NEAR(ticks, std::round(ticks), 0.01) << label.toStdString();
                EXPECT_LE(label.size(), r.longest) << label.toStdString();
            }
            QImage picture(d.Preview()->size(), QImage::Format_RGB32);
            d.Preview()->Draw(picture, 1);
            EXPECT_FALSE(AllWhite(picture));
            if (std::string(r.max) == "1e39" || std::string(r.max) == "1e-20")
                tvtest::SaveScreenshot(d, QStringLiteral("graphs_scale_preview_%1").arg(QString::fromLatin1(r.max)) + lang);
            boxes.Clear();
            d.accept();
            EXPECT_TRUE(boxes.Boxes().empty());
            ASSERT_EQ(d.result(), QDialog::Accepted);
            EXPECT_EQ(d.xMax, std::strtod(r.max, nullptr));
            EXPECT_EQ(d.centreX, 0);
        }
        for (const Refused& r : refused) {
            SCOPED_TRACE(std::string(r.min) + " " + r.max + " " + r.centreY);
            CGraphicsScaleDlg d;
            OpenAndType(d, r.min, r.max, CGraphicsScaleDlg::kCentreYEdit, r.centreY);
            QImage picture(d.Preview()->size(), QImage::Format_RGB32);
            d.Preview()->Draw(picture, 1);
            EXPECT_TRUE(AllWhite(picture));
            EXPECT_EQ(RefusedAtOk(d), QString::fromUtf8(r.text[russian ? 1 : 0]));
            EXPECT_TRUE(d.Edit(r.focused)->hasFocus() || QApplication::focusWidget() == nullptr);
            EXPECT_EQ(d.xMin, -40);
            EXPECT_EQ(d.xMax, 40);
            if (std::string(r.max) == "1e301")
                tvtest::SaveScreenshot(d, QStringLiteral("graphs_scale_refused_1e301") + lang);
            d.reject();
        }
    }
}

TEST_F(ScaleDialogTest, GrabsInEnglishAndRussian) {
    for (bool russian : {false, true}) {
        graphtest::UseLanguage(russian);
        CGraphicsScaleDlg d;
        d.Preview()->ForceDrawMode(1);
        Open(d, {0, 0, 5, -40, 40});
        EXPECT_EQ(d.windowTitle(), russian ? QStringLiteral("Масштаб графика") : QStringLiteral("Graph scale"));
        EXPECT_EQ(tv::settings::ui::Control<QGroupBox>(&d, 1100)->title(),
                  russian ? QStringLiteral("Ось X") : QStringLiteral("X axis"));
        tvtest::SaveScreenshot(d, russian ? QStringLiteral("graphs_scale_ru") : QStringLiteral("graphs_scale_en"));
        d.reject();
    }
}

}  // namespace
