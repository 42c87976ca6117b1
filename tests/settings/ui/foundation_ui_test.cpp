// The foundation's window half: the Qt colour dialog keeping its colours,
// transparent bitmap drawing checked pixel by pixel, pictures from files,
// name filters of the file dialogs, owner windows.
#include <QApplication>
#include <QBuffer>
#include <QColorDialog>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

#include "foundation/commondialogs.h"
#include "foundation/ui/bitmaps.h"
#include "foundation/ui/ownerwindow.h"
#include "foundation/ui/qtcommondialogs.h"
#include "qt_test_support.h"

namespace {

using tv::foundation::MakeColour;
using tv::foundation::ui::DrawTransparentBitmap;
using tv::foundation::ui::LoadPictureFromFile;

// Runs the colour dialog; act answers it once it is open and waiting for
// the user. What the dialog gave.
bool ChooseColour(uint32_t& colour, std::function<void(QColorDialog&)> act) {
    tvtest::ModalWatch watch = tvtest::WhenModal<QColorDialog>(std::move(act));
    const bool chosen = ChooseColorDialog(0, colour);
    EXPECT_TRUE(watch.Acted()) << "no colour dialog came";
    return chosen;
}

class QtColourDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        tv::foundation::ui::InstallQtCommonDialogs();
        tv::foundation::ResetChosenColours();
    }
    void TearDown() override { tv::foundation::SetCommonDialogProvider(nullptr); }
};

TEST_F(QtColourDialogTest, KeepsTheConfirmedColourAndTheCustomColours) {
    uint32_t colour = 0;
    ASSERT_TRUE(ChooseColour(colour, [](QColorDialog& dialog) {
        QColorDialog::setCustomColor(3, QColor(200, 10, 20));  // the user adds a custom colour
        dialog.setCurrentColor(QColor(0, 128, 255));
        dialog.accept();
    }));
    EXPECT_EQ(colour, MakeColour(0, 128, 255));
    EXPECT_EQ(tv::foundation::LastChosenColour(), MakeColour(0, 128, 255));
    EXPECT_EQ(tv::foundation::ChosenCustomColours()[3], MakeColour(200, 10, 20));

    // Some other dialog of the process changes Qt's custom colours; ours
    // come back with the next opening, which starts on the confirmed colour.
    QColorDialog::setCustomColor(3, QColor(1, 1, 1));
    QColor openedWith;
    QColor customAtOpening;
    EXPECT_FALSE(ChooseColour(colour, [&](QColorDialog& dialog) {
        openedWith = dialog.currentColor();
        customAtOpening = QColorDialog::customColor(3);
        dialog.setCurrentColor(QColor(9, 9, 9));
        dialog.reject();
    }));
    EXPECT_EQ(openedWith, QColor(0, 128, 255));
    EXPECT_EQ(customAtOpening, QColor(200, 10, 20));
    EXPECT_EQ(colour, MakeColour(0, 128, 255));  // a cancel leaves it
    EXPECT_EQ(tv::foundation::LastChosenColour(), MakeColour(0, 128, 255));
    EXPECT_EQ(tv::foundation::ChosenCustomColours()[3], MakeColour(200, 10, 20));
}

// A 4 x 3 bitmap with the key colour at known places, drawn at (2, 1) on
// a blue 8 x 6 destination.
TEST(TransparentBitmap, KeyColourLeavesTheDestinationEverywhereElseIsCopied) {
    const QRgb key = qRgb(255, 0, 255);
    const QRgb blue = qRgb(0, 0, 200);
    QImage bitmap(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) bitmap.setPixel(x, y, qRgb(10 * x, 20 * y, 30));
    bitmap.setPixel(0, 0, key);
    bitmap.setPixel(3, 1, key);
    bitmap.setPixel(1, 2, key);
    bitmap.setPixel(2, 2, qRgb(255, 0, 254));  // one step from the key: opaque

    QImage dc(8, 6, QImage::Format_RGB32);
    dc.fill(blue);
    DrawTransparentBitmap(2, 1, dc, bitmap, key);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            QRgb expected = blue;
            if (inside && bitmap.pixel(x - 2, y - 1) != key) expected = bitmap.pixel(x - 2, y - 1);
            EXPECT_EQ(dc.pixel(x, y), expected) << x << "," << y;
        }
}

TEST(TransparentBitmap, WithoutTheKeyColourItIsAPlainCopyAlphaIgnored) {
    QImage bitmap(3, 2, QImage::Format_ARGB32);
    bitmap.fill(qRgba(10, 20, 30, 40));  // alpha does not matter
    bitmap.setPixel(2, 1, qRgba(255, 0, 255, 255));
    QImage dc(3, 2, QImage::Format_RGB32);
    dc.fill(qRgb(1, 2, 3));
    DrawTransparentBitmap(0, 0, dc, bitmap, qRgb(0, 255, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dc.pixel(x, y), bitmap.pixel(x, y) | 0xFF000000u) << x << "," << y;

    // Alpha 0 in the bitmap is still the colour it holds.
    QImage clear(1, 1, QImage::Format_ARGB32);
    clear.fill(qRgba(50, 60, 70, 0));
    DrawTransparentBitmap(0, 0, dc, clear, qRgb(0, 255, 0));
    EXPECT_EQ(dc.pixel(0, 0), qRgb(50, 60, 70));
}

QByteArray PngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(PictureFromFile, OwnSizeScaledSizeBackgroundAndNoPicture) {
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(qRgba(200, 100, 50, 255));
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));  // see-through pixel
    QByteArray png = PngOf(picture);

    QBuffer file(&png);
    file.open(QIODevice::ReadOnly);
    const QBrush red(QColor(255, 0, 0));
    QImage own = LoadPictureFromFile(file, 0, 0, &red);
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(own.size(), QSize(8, 4));
    EXPECT_EQ(own.pixel(5, 2), qRgb(200, 100, 50));
    EXPECT_EQ(own.pixel(0, 0), qRgb(255, 0, 0));  // the background shows through

    file.seek(0);
    QImage scaled = LoadPictureFromFile(file, 32, 16);
    EXPECT_EQ(scaled.size(), QSize(32, 16));
    EXPECT_EQ(scaled.pixel(20, 10), qRgb(200, 100, 50));

    QByteArray text("this is no picture");
    QBuffer notPicture(&text);
    notPicture.open(QIODevice::ReadOnly);
    EXPECT_TRUE(LoadPictureFromFile(notPicture, 0, 0).isNull());
}

TEST(FileDialogFilters, QtNameFiltersKeepTheirPatterns) {
    const std::vector<tv::foundation::FileFilterPair> filter = {
        {u"Tervalon Script (*.tvnscr)", u"*.tvnscr"}, {u"All files", u"*.*"}, {u"Tables", u"*.xls;*.xlsx"}};
    EXPECT_EQ(tv::foundation::ui::QtNameFilters(filter),
              (QStringList{"Tervalon Script (*.tvnscr)", "All files (*.*)", "Tables (*.xls *.xlsx)"}));
}

TEST(OwnerWindows, AnIdFindsItsWidgetOnlyWhileItLives) {
    auto* widget = new QWidget;
    const tv::platform::WindowId id = tv::foundation::ui::OwnerId(widget);
    EXPECT_EQ(tv::foundation::ui::OwnerWidget(id), widget);
    delete widget;
    EXPECT_EQ(tv::foundation::ui::OwnerWidget(id), nullptr);
    EXPECT_EQ(tv::foundation::ui::OwnerWidget(0), nullptr);
}

}  // namespace
