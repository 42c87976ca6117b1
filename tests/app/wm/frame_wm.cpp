// The main window and its dialogs under a real X server with a window
// manager (wm_main.cpp: one window manager, screen size and scale factor a
// process; wm_fixture.h reads what the server and the manager say), in
// English and in Russian.
//  - The main window's frame, title bar included, lies inside the usable
//    area, and so does every button of the window, whatever the window
//    manager adds round it (openbox; xfwm4, which maximises a window that
//    would not fit as it maps it and takes its borders off; icewm with its
//    taskbar; a panel that reserves the bottom of the screen).
//  - The dialogs and boxes opened from the keyboard and the menus open over
//    the window they belong to (centred on it as far as the usable area
//    allows), never at the screen's top left: Languages, Find, Graph scale
//    and its refusal box, Database list and its table list.
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/editor/openfilespane.h"
#include "app/find/finddlg.h"
#include "app/find/findreplace.h"
#include "app/maintab1.h"
#include "app_fixture.h"
#include "databases/databasemanager.h"
#include "graphs/ui/graphicsscaledlg.h"
#include "qt_test_support.h"
#include "wm/wm_fixture.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;
using tvtest::Placed;

class WindowManagerTest : public tvtest::WmFixture, public ::testing::WithParamInterface<bool> {
protected:
    QString Language() const override { return GetParam() ? QStringLiteral("ru") : QStringLiteral("en"); }
};

// The main window's frame and title bar inside the usable area, and every
// button of the window on the screen.
TEST_P(WindowManagerTest, TheMainWindowsFrameLiesInsideTheUsableArea) {
    Start();
    const Placed p = WaitPlaced(*dialog);
    ExpectInside(p, "main");
    // The title bar is the frame's top: on the screen, where it can be taken.
    EXPECT_GE(p.frame.y, p.area.y);
    EXPECT_GE(p.client.y - p.extents.top, p.area.y);
    // Every button inside the window's own area, which lies inside the
    // usable area with its frame.
    const QRect inner = dialog->rect();
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(dialog.get())) continue;
        const QRect shown(button->mapTo(dialog.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(inner.contains(shown)) << button->objectName().toStdString() << " at " << shown.x() << ","
                                           << shown.y() << " " << shown.width() << "x" << shown.height();
    }
    GrabScreen("main");
}

// Languages (Ctrl+L), Find (Ctrl+F), Graph scale with the box that refuses
// a range, Database list with its table list: each over its own window.
TEST_P(WindowManagerTest, DialogsOpenOverTheirWindow) {
    Start();
    WaitPlaced(*dialog);
    // A database for the table list.
    DataBaseManager* manager = AppDatabaseManager();
    ASSERT_NE(manager, nullptr);
    auto entry = manager->AddDatabase(0, nullptr, "framedb");
    ASSERT_TRUE(entry && manager->RegisterDatabase(entry));

    {
        bool shown = false;
        tvtest::ModalWatch watch(QStringLiteral("1073"), [&](QWidget& languages) {
            shown = true;
            ExpectOverParent(languages, *dialog, "languages");
            static_cast<QDialog&>(languages).reject();
        });
        PressOnMain(Qt::Key_L);
        EXPECT_TRUE(shown) << "Ctrl+L opened no Languages dialog";
    }

    PressOnMain(Qt::Key_F);
    ASSERT_NE(dialog->FindReplace()->FindDialog(), nullptr) << "Ctrl+F opened no Find dialog";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->FindReplace()->FindDialog()));
    ExpectOverParent(*dialog->FindReplace()->FindDialog(), *dialog, "find");
    dialog->FindReplace()->FindDialog()->reject();

    {
        bool shown = false;
        bool refused = false;
        tvtest::ModalWatch watch(QString::number(CGraphicsScaleDlg::kDialogId), [&](QWidget& scale) {
            shown = true;
            ExpectOverParent(scale, *dialog, "graph_scale");
            // A range whose maximum is below its minimum: the box says so,
            // over the scale dialog, through the program's real boxes.
            tv::platform::SetMessageBoxService(&tv::app::TheQtMessageBoxService());
            tvtest::ModalWatch box(
                QString(),
                [&](QWidget& refusal) {
                    refused = true;
                    ExpectOverParent(refusal, scale, "graph_scale_refusal");
                    static_cast<QDialog&>(refusal).reject();
                },
                &scale);
            scale.findChild<QLineEdit*>(QString::number(CGraphicsScaleDlg::kXMinEdit))->setText(QStringLiteral("5"));
            scale.findChild<QLineEdit*>(QString::number(CGraphicsScaleDlg::kXMaxEdit))->setText(QStringLiteral("1"));
            tvtest::ClickButtons(scale, {"1"});
            tv::platform::SetMessageBoxService(&boxes);
            static_cast<QDialog&>(scale).reject();
        });
        dialog->Command(cmd::GraphScale)->trigger();
        EXPECT_TRUE(shown) << "Graph scale opened no dialog";
        EXPECT_TRUE(refused) << "the scale dialog refused the range with no box";
    }

    {
        bool shown = false;
        bool tablesShown = false;
        tvtest::ModalWatch watch(QStringLiteral("197"), [&](QWidget& list) {
            shown = true;
            ExpectOverParent(list, *dialog, "database_list");
            auto* databases = list.findChild<QTableWidget*>(QStringLiteral("1163"));
            ASSERT_NE(databases, nullptr);
            for (int row = 0; row < databases->rowCount(); ++row)
                if (databases->item(row, 0) && databases->item(row, 0)->text() == QStringLiteral("framedb"))
                    databases->selectRow(row);
            tvtest::ModalWatch tables(QStringLiteral("212"), [&](QWidget& tableList) {
                tablesShown = true;
                ExpectOverParent(tableList, list, "database_tables");
                static_cast<QDialog&>(tableList).reject();
            });
            tvtest::ClickButtons(list, {"1123"});
            static_cast<QDialog&>(list).reject();
        });
        dialog->Command(cmd::DatabaseList)->trigger();
        EXPECT_TRUE(shown) << "Database list opened no dialog";
        EXPECT_TRUE(tablesShown) << "the list opened no table list";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowManagerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ru" : "en"; });

}  // namespace
