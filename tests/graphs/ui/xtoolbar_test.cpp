// The dialog tool bar: images of bitmap 174 with their greyed copies, the
// button size, and tool tips given in order, with the position of the next
// tip kept per tool bar.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPalette>
#include <QToolButton>

#include <gtest/gtest.h>

#include "graphs/ui/xtoolbar.h"
#include "qt_test_support.h"

namespace {

TEST(XToolbarImages, BitmapGivesNormalAndGreyedImagesWithoutTheGreyBackground) {
    QDialog owner;
    XToolbar bar(&owner);
    ASSERT_TRUE(bar.CreateToolBar({1079, 1080, 1081}));
    ASSERT_TRUE(bar.LoadImages(bar.ToolBar(), 174, XToolbar::kDepth24Bit, 32));
    ASSERT_EQ(bar.NormalImages().size(), 3u);
    ASSERT_EQ(bar.DisabledImages().size(), 3u);
    const QColor face = owner.palette().color(QPalette::Button);
    const QColor shadow = owner.palette().color(QPalette::Shadow);
    const QImage source = QImage(XToolbar::BitmapPath(174)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(source.size(), QSize(96, 32));
    for (int i = 0; i < 3; ++i) {
        const QImage normal = bar.NormalImages()[i].convertToFormat(QImage::Format_ARGB32);
        const QImage disabled = bar.DisabledImages()[i].convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(bar.NormalImages()[i].format(), QImage::Format_RGB888);
        ASSERT_EQ(normal.size(), QSize(32, 32));
        int drawn = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb original = source.pixel(32 * i + x, y);
                if (original == XToolbar::kImageBackground) {
                    // The grey becomes the button face in both looks.
                    EXPECT_EQ(normal.pixel(x, y), face.rgb());
                    EXPECT_EQ(disabled.pixel(x, y), face.rgb());
                } else {
                    ++drawn;
                    EXPECT_EQ(normal.pixel(x, y), original);
                    EXPECT_EQ(disabled.pixel(x, y), XToolbar::BlendToShadow(shadow.rgb(), original));
                }
            }
        EXPECT_GT(drawn, 50) << "image " << i << " is empty";
    }
    // 8-bit images, and the button size of 32-pixel images.
    ASSERT_TRUE(bar.LoadImages(bar.ToolBar(), 174, XToolbar::kDepth8Bit, 32));
    EXPECT_EQ(bar.NormalImages()[0].format(), QImage::Format_Indexed8);
    auto* button = owner.findChild<QToolButton*>(QStringLiteral("1080"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(39, 38));
    EXPECT_FALSE(bar.Action(1080)->icon().isNull());
    // No bitmap, no images; an unknown depth is refused.
    EXPECT_FALSE(bar.LoadImages(bar.ToolBar(), 999, XToolbar::kDepth24Bit, 32));
    EXPECT_FALSE(bar.LoadImages(bar.ToolBar(), 174, 7, 32));

    // A picture of the three images over their disabled looks, three times
    // enlarged, for a person to look at.
    ASSERT_TRUE(bar.LoadImages(bar.ToolBar(), 174, XToolbar::kDepth24Bit, 32));
    QImage strip(96, 2 * 32 + 4, QImage::Format_ARGB32);
    strip.fill(face);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                strip.setPixel(32 * i + x, y, bar.NormalImages()[i].pixel(x, y));
                strip.setPixel(32 * i + x, 36 + y, bar.DisabledImages()[i].pixel(x, y));
            }
    const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(strip.scaled(strip.size() * 3).save(dir + QStringLiteral("/graphs_toolbar_images.png")));
}

TEST(XToolbarImages, ABitmapWithoutTheGreyKeepsItsColours) {
    QImage image(4, 1, QImage::Format_ARGB32);
    const QRgb colours[4] = {qRgb(191, 192, 192), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(192, 192, 193)};
    for (int x = 0; x < 4; ++x) image.setPixel(x, 0, colours[x]);
    XToolbar::ReplaceBackgroundColor(image, QColor(10, 20, 30));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.pixel(x, 0), colours[x]);
}

TEST(XToolbarTips, TipsGoToTheButtonsInOrderAndEachBarCountsForItself) {
    QDialog first;
    XToolbar a(&first);
    ASSERT_TRUE(a.CreateToolBar({1079, 1080, 1081}));
    QDialog second;
    XToolbar b(&second);
    ASSERT_TRUE(b.CreateToolBar({1079, 0, 1080, 1081}));

    // One tip on the first bar does not move the second bar's position.
    a.AddToolTip(0, u"add", 1079);
    EXPECT_EQ(a.ToolTipPosition(), 1);
    EXPECT_EQ(b.ToolTipPosition(), 0);
    a.AddToolTip(1, u"delete", 1080);
    a.AddToolTip(2, u"edit", 1081);
    EXPECT_EQ(a.ToolTipPosition(), 0);  // a dialog opened again starts at button 0
    EXPECT_EQ(a.Action(1079)->toolTip(), QStringLiteral("add"));
    EXPECT_EQ(a.Action(1080)->toolTip(), QStringLiteral("delete"));
    EXPECT_EQ(a.Action(1081)->toolTip(), QStringLiteral("edit"));
    EXPECT_EQ(a.ToolTipCommand(2), 1081);

    // The separator takes no tip; the index argument does not matter.
    b.AddToolTip(7, u"one", 11);
    b.AddToolTip(7, u"two", 12);
    b.AddToolTip(7, u"three", 13);
    EXPECT_EQ(b.Action(1079)->toolTip(), QStringLiteral("one"));
    EXPECT_EQ(b.Action(1080)->toolTip(), QStringLiteral("two"));
    EXPECT_EQ(b.Action(1081)->toolTip(), QStringLiteral("three"));
    EXPECT_EQ(b.ToolTipCommand(1), -1);
    EXPECT_EQ(b.ToolTipPosition(), 0);
    // The next round starts with the first button again.
    b.AddToolTip(0, u"again", 14);
    EXPECT_EQ(b.Action(1079)->toolTip(), QStringLiteral("again"));
}

}  // namespace
