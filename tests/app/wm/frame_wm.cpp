// The main window and its dialogs under a real X server with openbox
// (wm_main.cpp: one screen size and scale factor a process), in English and
// in Russian. Where a frame is and how large it is are the window manager's
// answer, read from the X server, never from the program's own idea of its
// windows: the frame extents openbox sets (_NET_FRAME_EXTENTS), the frame
// window it made round the program's window, and the usable area it
// reports (_NET_WORKAREA).
//  - The main window's frame, title bar included, lies inside the usable
//    area, and so does every button of the window.
//  - The dialogs and boxes opened from the keyboard and the menus open over
//    the window they belong to (centred on it as far as the usable area
//    allows), never at the screen's top left: Languages, Find, Graph scale
//    and its refusal box, Database list and its table list.
// Grabs of the whole screen (frames as openbox draws them) under
// build/screenshots, named wm_<screen>_<scale>_<what>_<language>.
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
#include "wm/wm_display.h"
#include "xdisplay.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;
using tvtest::XRect;

// How far a dialog's frame may lie from the place centred on its parent's
// frame, in the server's pixels: the rounding of halves, and of the
// program's pixels to the server's at a fractional scale factor.
constexpr int kCentreTolerance = 4;

// Where the window manager has a window: its frame (the client's area grown
// by the extents it set), the frame window it made, and the usable area.
struct Placed {
    XRect client;
    XRect frame;
    XRect frameWindow;
    XRect area;
    tvtest::XExtents extents;
};

XRect CentredInside(const XRect& area, const XRect& over, int width, int height) {
    XRect r{over.x + (over.width - width) / 2, over.y + (over.height - height) / 2, width, height};
    r.x = std::max(area.x, std::min(r.x, area.Right() - width));
    r.y = std::max(area.y, std::min(r.y, area.Bottom() - height));
    return r;
}

class WindowManagerTest : public tvtest::AppFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (tvtest::WmDisplayName().empty()) {
            if (tvtest::WmPackagesMissing()) GTEST_SKIP() << tvtest::WmUnavailable();
            FAIL() << tvtest::WmUnavailable();
        }
        AppFixture::SetUp();
        x = std::make_unique<tvtest::XProbe>(tvtest::WmDisplayName());
        ASSERT_TRUE(x->Connected()) << tvtest::WmDisplayName();
    }
    void TearDown() override {
        if (dialog) {
            EXPECT_TRUE(EndAnyRun());
        }
        AppFixture::TearDown();
    }
    bool Russian() const { return GetParam(); }
    QString Language() const { return Russian() ? QStringLiteral("ru") : QStringLiteral("en"); }
    std::string Where() const {
        return tvtest::WmScreenName() + " scale " + tvtest::WmScaleName() + " " + Language().toStdString();
    }

    // The program in the test's language, its main window shown as the
    // program shows it (its own size; its place is the window system's),
    // with a script tab.
    void Start() { ShowAsTheProgramDoes(Russian(), QStringLiteral("frame.tvnscr")); }

    std::optional<Placed> Read(uint32_t window) {
        const auto client = x->ClientOnRoot(window);
        const auto frame = x->FrameByExtents(window);
        const auto frameWindow = x->FrameWindowOnRoot(window);
        const auto area = x->WorkArea();
        const auto extents = x->FrameExtents(window);
        if (!client || !frame || !frameWindow || !area || !extents) return std::nullopt;
        return Placed{*client, *frame, *frameWindow, *area, *extents};
    }

    // The server has the window where the program last asked for it: its
    // area on the root, in the program's pixels, is the window's own (a
    // pixel either way for the rounding at a fractional scale factor). Only
    // a sign that the window manager has carried out the program's last
    // request; what the tests check is the server's answer.
    static bool Settled(QWidget& window, const Placed& p) {
        const QWindow* handle = window.windowHandle();
        if (!handle) return false;
        const qreal ratio = handle->devicePixelRatio();
        const QRect asked = handle->geometry();
        auto near = [ratio](int device, int logical) { return std::abs(device / ratio - logical) <= 1.5; };
        return near(p.client.x, asked.x()) && near(p.client.y, asked.y()) && near(p.client.width, asked.width()) &&
               near(p.client.height, asked.height());
    }

    // Until the window manager has framed the window (the frame extents
    // appear on it), the window has settled where the program put it, and
    // holds(placed) is true of what the server says (or the wait ends);
    // then what the server says.
    Placed WaitPlaced(QWidget& window, const std::function<bool(const Placed&)>& holds = {}) {
        const uint32_t id = static_cast<uint32_t>(window.winId());
        EXPECT_TRUE(tvtest::WaitUntil([&] { return x->FrameExtents(id).has_value(); }))
            << "the window manager set no frame extents";
        std::optional<Placed> placed;
        tvtest::WaitUntil([&] {
            x->Sync();
            placed = Read(id);
            return placed && Settled(window, *placed) && placed->area.Contains(placed->frame) &&
                   placed->area.Contains(placed->frameWindow) && (!holds || holds(*placed));
        });
        EXPECT_TRUE(placed.has_value());
        return placed.value_or(Placed{});
    }

    void ExpectInside(const Placed& p, const std::string& what) {
        EXPECT_TRUE(p.area.Contains(p.frame))
            << what << ": frame " << p.frame.Text() << " outside the usable area " << p.area.Text();
        EXPECT_TRUE(p.area.Contains(p.frameWindow))
            << what << ": frame window " << p.frameWindow.Text() << " outside the usable area " << p.area.Text();
        std::printf("[placed] %s %s: usable area %s, extents %d,%d,%d,%d, frame %s, client %s\n", Where().c_str(),
                    what.c_str(), p.area.Text().c_str(), p.extents.left, p.extents.right, p.extents.top,
                    p.extents.bottom, p.frame.Text().c_str(), p.client.Text().c_str());
    }

    // The dialog's frame inside the usable area and centred on its
    // parent's frame as far as the area allows; a grab of the screen.
    void ExpectOverParent(QWidget& window, QWidget& parent, const std::string& what) {
        SCOPED_TRACE(what);
        const uint32_t parentId = static_cast<uint32_t>(parent.winId());
        std::optional<Placed> p;
        XRect expected;
        auto centred = [&](const Placed& d) {
            p = Read(parentId);
            if (!p || !Settled(parent, *p)) return false;
            expected = CentredInside(d.area, p->frame, d.frame.width, d.frame.height);
            return std::abs(d.frame.x - expected.x) <= kCentreTolerance &&
                   std::abs(d.frame.y - expected.y) <= kCentreTolerance;
        };
        const Placed d = WaitPlaced(window, centred);
        ASSERT_TRUE(p.has_value());
        ExpectInside(d, what);
        EXPECT_LE(std::abs(d.frame.x - expected.x), kCentreTolerance)
            << what << ": frame " << d.frame.Text() << ", parent's frame " << p->frame.Text() << ", centred "
            << expected.Text();
        EXPECT_LE(std::abs(d.frame.y - expected.y), kCentreTolerance)
            << what << ": frame " << d.frame.Text() << ", parent's frame " << p->frame.Text() << ", centred "
            << expected.Text();
        GrabScreen(what);
    }

    // Keys go to the active window: the main window once the window
    // manager has given it the focus back.
    void PressOnMain(Qt::Key key) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), tvtest::kGenerousWaitMs));
        QTest::keyClick(dialog.get(), key, Qt::ControlModifier);
    }

    // A grab of the whole screen as the X server has it, every window
    // painted as it is now. Each is painted again first: Xvfb leaves a
    // window that maps over another black in the screen's pixels, while
    // the window itself holds its picture (a plain Qt dialog over its
    // parent does the same).
    void GrabScreen(const std::string& what) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        auto shown = [] {
            QList<QWidget*> windows;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->windowHandle()) windows << window;
            return windows;
        };
        tvtest::WaitUntil([&] {
            for (QWidget* window : shown())
                if (!window->windowHandle()->isExposed()) return false;
            return true;
        });
        for (QWidget* window : shown()) window->repaint();
        const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        const QString name = QStringLiteral("wm_%1_%2_%3_%4.png")
                                 .arg(QString::fromStdString(tvtest::WmScreenName()),
                                      QString::fromStdString(tvtest::WmScaleName()), QString::fromStdString(what),
                                      Language());
        screen->grabWindow(0).save(dir + QLatin1Char('/') + name);
    }

    std::unique_ptr<tvtest::XProbe> x;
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
