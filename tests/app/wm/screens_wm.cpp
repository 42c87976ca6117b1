// The program's windows as the screens change under them, under a real X
// server with a window manager (wm_main.cpp, wm_fixture.h: what the server
// and the manager say decides):
//  - A screen split into two monitors (TV_TEST_MONITORS, as xrandr
//    --setmonitor splits it) with the main window moved onto the second by
//    the window manager: the main window is fitted to the second monitor,
//    and every dialog, box and window it opens (Settings, Languages, Graph
//    constructor, Graph scale, Performance test, About, Font, Open, Print
//    and the printer's dialog, Database list with Add, its connection
//    settings, the table list, New table and its field, Find, Replace, the
//    help, a message box) opens centred on the window it belongs to,
//    inside the usable area of the monitor that window is on.
//  - A screen that changes while the program runs (its size set through
//    RandR as xrandr sets it; a panel that comes and goes): the main window
//    and an open Find are fitted again into the usable area each time.
// Grabs under build/screenshots (wm_fixture.h names them).
#include <QAbstractButton>
#include <QDialog>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/find/finddlg.h"
#include "app/find/findreplace.h"
#include "app/helpwindow/helpwindow.h"
#include "databases/databasemanager.h"
#include "wm/wm_fixture.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;
using tvtest::Placed;
using tvtest::XRect;

bool SameRect(const XRect& a, const XRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// ---- two monitors ---------------------------------------------------------------------------

class TwoMonitorsTest : public tvtest::WmFixture {
protected:
    void SetUp() override {
        WmFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (tvtest::WmMonitors().size() < 2)
            GTEST_SKIP() << "the screen is one monitor (TV_TEST_MONITORS splits it into more)";
    }

    // The window a dialog belongs to: the one it is centred on.
    QWidget& OwnerOf(QWidget& window) {
        return window.parentWidget() ? *window.parentWidget()->window() : static_cast<QWidget&>(*dialog);
    }

    // The modal window (of that object name; any but besides when empty)
    // that open() brings: centred on its owner on the owner's monitor;
    // then inside(window) when given (what it opens in turn), then closed.
    void ExpectModal(const QString& id, const std::string& what, const std::function<void()>& open,
                     const std::function<void(QWidget&)>& inside = {}, const QWidget* besides = nullptr) {
        bool shown = false;
        tvtest::ModalWatch watch(
            id,
            [&](QWidget& window) {
                shown = true;
                ExpectOverParent(window, OwnerOf(window), what);
                ++checked;
                if (inside) inside(window);
                if (auto* d = qobject_cast<QDialog*>(&window); d && d->isVisible()) d->reject();
                else if (window.isVisible()) window.close();
            },
            besides);
        open();
        EXPECT_TRUE(shown) << what << " did not open";
    }

    static std::function<void()> Click(QWidget& window, const char* id) {
        return [&window, id] {
            auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(id));
            ASSERT_NE(button, nullptr) << "no button " << id;
            button->click();
        };
    }
    std::function<void()> Trigger(int command) {
        return [this, command] { dialog->Command(command)->trigger(); };
    }

    int checked = 0;
};

// The main window moved onto the second monitor: it fits there, and every
// dialog opens over it, on that monitor.
TEST_F(TwoMonitorsTest, DialogsOpenOnTheMonitorOfTheirWindow) {
    const XRect second = tvtest::WmMonitors()[1];
    Start();
    WaitPlaced(*dialog);
    // The window manager moves the main window's frame to the second
    // monitor's top left, as a user's drag or a pager does.
    const uint32_t mainId = static_cast<uint32_t>(dialog->winId());
    x->MoveFrame(mainId, second.x, second.y);
    const Placed onSecond = WaitPlaced(*dialog, [&](const Placed& p) {
        return SameRect(screen->MonitorHolding(p.frame), second);
    });
    EXPECT_TRUE(SameRect(screen->MonitorHolding(onSecond.frame), second))
        << "the main window is at " << onSecond.frame.Text() << ", not on the monitor " << second.Text();
    ExpectInside(onSecond, "main_on_second_monitor");
    GrabScreen("main_on_second_monitor");

    // A database for the table list.
    DataBaseManager* manager = AppDatabaseManager();
    ASSERT_NE(manager, nullptr);
    auto entry = manager->AddDatabase(0, nullptr, "monitordb");
    ASSERT_TRUE(entry && manager->RegisterDatabase(entry));

    ExpectModal(QStringLiteral("132"), "settings", Trigger(cmd::Settings));
    ExpectModal(QStringLiteral("1073"), "languages", Trigger(cmd::Languages));
    ExpectModal({}, "graph_constructor", Trigger(cmd::GraphConstructor));
    ExpectModal({}, "graph_scale", Trigger(cmd::GraphScale));
    ExpectModal({}, "performance_test", Trigger(cmd::PerformanceTest));
    ExpectModal({}, "about", Trigger(cmd::About));
    ExpectModal({}, "font", Trigger(cmd::Font));
    ExpectModal({}, "open", Trigger(cmd::Open));
    // Print: the choice, then the printer's dialog.
    {
        bool printerShown = false;
        tvtest::ModalWatch printer([](QWidget& w) { return w.objectName() != QStringLiteral("194"); },
                                   [&](QWidget& w) {
                                       printerShown = true;
                                       ExpectOverParent(w, OwnerOf(w), "printer");
                                       ++checked;
                                       static_cast<QDialog&>(w).reject();
                                   });
        ExpectModal(QStringLiteral("194"), "print_choice", Trigger(cmd::Print),
                    [](QWidget& choice) { static_cast<QDialog&>(choice).accept(); });
        EXPECT_TRUE(printerShown) << "the printer's dialog did not open";
    }
    // Database list: Add and its connection settings; the table list, New
    // table and its field.
    ExpectModal(QStringLiteral("197"), "database_list", Trigger(cmd::DatabaseList), [&](QWidget& list) {
        ExpectModal(
            QStringLiteral("200"), "database_add", Click(list, "1122"),
            [&](QWidget& add) {
                if (auto* linked = add.findChild<QAbstractButton*>(QStringLiteral("1165"))) linked->click();
                ExpectModal(QStringLiteral("199"), "connection_settings", Click(add, "1122"), {}, &add);
            },
            &list);
        auto* databases = list.findChild<QTableWidget*>(QStringLiteral("1163"));
        ASSERT_NE(databases, nullptr);
        for (int row = 0; row < databases->rowCount(); ++row)
            if (databases->item(row, 0) && databases->item(row, 0)->text() == QStringLiteral("monitordb"))
                databases->selectRow(row);
        ExpectModal(
            QStringLiteral("212"), "database_tables", Click(list, "1123"),
            [&](QWidget& tables) {
                ExpectModal(
                    QStringLiteral("214"), "new_table", Click(tables, "1173"),
                    [&](QWidget& table) {
                        ExpectModal(QStringLiteral("215"), "new_table_field", Click(table, "1198"), {}, &table);
                    },
                    &tables);
            },
            &list);
    });

    // The modeless windows: Find, Replace, the help.
    dialog->Command(cmd::Find)->trigger();
    ASSERT_NE(dialog->FindReplace()->FindDialog(), nullptr);
    ExpectOverParent(*dialog->FindReplace()->FindDialog(), *dialog, "find");
    dialog->FindReplace()->FindDialog()->reject();
    dialog->Command(cmd::Replace)->trigger();
    ASSERT_NE(dialog->FindReplace()->ReplaceDialog(), nullptr);
    ExpectOverParent(*dialog->FindReplace()->ReplaceDialog(), *dialog, "replace");
    dialog->FindReplace()->ReplaceDialog()->reject();
    dialog->Command(cmd::Help)->trigger();
    HelpWindow* help = dialog->HelpWindowIfMade();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return help->isVisible(); }));
    ExpectOverParent(*help, *dialog, "help");
    help->close();

    // A message box of the program's own box service.
    ExpectModal({}, "message_box", [&] {
        tv::app::TheQtMessageBoxService().Show(dialog->WindowId(), u"The server did not accept the connection.",
                                               u"Tervalon", tv::platform::mb::Ok | tv::platform::mb::IconInformation);
    });
    EXPECT_EQ(checked, 17);
}

// ---- a screen that changes ------------------------------------------------------------------

class ScreenChangeTest : public tvtest::WmFixture {
protected:
    void SetUp() override {
        WmFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        started = screen->Size();
        if (started.width < 1400 || started.height < 900)
            GTEST_SKIP() << "the screen (" << started.Text() << ") is too small to shrink to 1024 x 768 and back";
    }
    void TearDown() override {
        // The screen as it was for the next test.
        x->DestroyWindow(panel);
        std::string why;
        if (started.width > 0) EXPECT_TRUE(screen->Resize(started.width, started.height, why)) << why;
        WmFixture::TearDown();
    }

    // Until the window manager reports a usable area that lies inside a
    // screen of that size and holds(area).
    bool WaitWorkArea(const XRect& size, const std::function<bool(const XRect&)>& holds) {
        return x->WaitFor(
            [&] {
                const auto area = x->WorkArea();
                return area && size.Contains(*area) && holds(*area);
            },
            tvtest::kGenerousWait);
    }

    // The main window and Find lie inside the usable area (waited for).
    void ExpectBothInside(QWidget& find, const std::string& what) {
        SCOPED_TRACE(what);
        ExpectInside(WaitPlaced(*dialog), "main_" + what);
        ExpectInside(WaitPlaced(find), "find_" + what);
        GrabScreen(what);
    }

    XRect started;
    uint32_t panel = 0;
};

TEST_F(ScreenChangeTest, TheWindowsAreFittedAgainAsTheScreenChanges) {
    Start();
    WaitPlaced(*dialog);
    dialog->Command(cmd::Find)->trigger();
    QWidget* find = dialog->FindReplace()->FindDialog();
    ASSERT_NE(find, nullptr);
    WaitPlaced(*find);

    // The screen shrinks under the program.
    std::string why;
    const XRect small{0, 0, 1024, 768};
    ASSERT_TRUE(screen->Resize(small.width, small.height, why)) << why;
    ASSERT_TRUE(WaitWorkArea(small, [](const XRect&) { return true; }))
        << "the window manager did not report a usable area on the smaller screen";
    ExpectBothInside(*find, "screen_shrunk");

    // A panel comes along the bottom: less of the screen is usable.
    const XRect before = x->WorkArea().value_or(small);
    panel = x->AddBottomPanel(small, 120);
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(WaitWorkArea(small, [&](const XRect& area) { return area.Bottom() < before.Bottom(); }))
        << "the window manager did not make room for the panel";
    ExpectBothInside(*find, "panel_came");

    // The panel goes and the screen grows back: still inside.
    x->DestroyWindow(panel);
    panel = 0;
    ASSERT_TRUE(screen->Resize(started.width, started.height, why)) << why;
    ASSERT_TRUE(WaitWorkArea(started, [&](const XRect& area) { return area.Bottom() > small.Bottom(); }))
        << "the window manager did not report the grown screen's usable area";
    ExpectBothInside(*find, "screen_grown");
}

}  // namespace
