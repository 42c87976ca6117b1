// The scale dialog offscreen: the centre rule (OK hands back the middle of
// the x range as centre X), values that come back unchanged, text that is
// not a number, the grid of the default scale counted in the preview's
// picture, a mirrored range, and grabs in English and Russian.
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "graphs/ui/graphicsscaledlg.h"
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
            boxes.Clear();
            d.accept();
            EXPECT_TRUE(d.isVisible());
            EXPECT_NE(d.result(), QDialog::Accepted);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            const QString text = QString::fromStdU16String(boxes.Boxes()[0].text);
            EXPECT_TRUE(text.startsWith(russian ? QStringLiteral("Текст \"") : QStringLiteral("The text \"")))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("\"") + QString::fromUtf8(r.typed) + QStringLiteral("\"")))
                << text.toStdString();
            EXPECT_EQ(boxes.Boxes()[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconWarning);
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

TEST_F(ScaleDialogTest, TheDefaultScaleShowsFiveDivisionsOnEachSide) {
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
    // Grid lines every 8 units, 40 pixels apart: x = -40 lies on the left
    // edge, x = 40 just beyond the right one; 10 per side are drawn, the
    // outer 5 outside the picture.
    const std::set<int> expected = {0, 40, 80, 120, 160, 240, 280, 320, 360};
    EXPECT_EQ(GridColumns(image, 5), expected);
    // Antialiased: the grid is lighter.
    preview.Draw(image, 1);
    EXPECT_TRUE(GridColumns(image, 5).empty());
    const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
    image.save(dir + QStringLiteral("/graphs_scale_preview_smooth.png"));
    preview.Draw(image, 0);
    image.save(dir + QStringLiteral("/graphs_scale_preview_plain.png"));

    // No divisions: only the centre lines; a mirrored range draws too.
    preview.divisions = 0;
    preview.Draw(image, 0);
    EXPECT_TRUE(GridColumns(image, 5).empty());
    EXPECT_EQ(image.pixel(200, 5), qRgb(0, 0, 0));
    preview.divisions = 5;
    preview.xMin = 40;
    preview.xMax = -40;
    preview.Draw(image, 0);
    EXPECT_EQ(GridColumns(image, 5).size(), 9u);
    EXPECT_DOUBLE_EQ(preview.centreX, 0.0);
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
