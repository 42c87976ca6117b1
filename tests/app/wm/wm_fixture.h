// Shared set-up of the window tests under a real X server with a real
// window manager (wm_main.cpp starts them). Where a frame is and how large
// it is are the window manager's answer, read from the X server, never
// from the program's own idea of its windows: the frame extents the
// manager sets (_NET_FRAME_EXTENTS), the frame window it made round the
// program's window, the usable area it reports (_NET_WORKAREA) and the
// monitors the server lists (RandR): a window's usable area is the part of
// the usable area on the monitor that holds the window.
// Grabs of the whole screen (frames as the manager draws them) under
// build/screenshots, named wm_<setup>_<screen>_<scale>_<what>_<language>.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_fixture.h"
#include "qt_test_support.h"
#include "wm/wm_display.h"
#include "xdisplay.h"
#include "xscreen.h"

namespace tvtest {

// How far a dialog's frame may lie from the place centred on its parent's
// frame, in the server's pixels: the rounding of halves, and of the
// program's pixels to the server's at a fractional scale factor.
inline constexpr int kCentreTolerance = 4;

// Where the window manager has a window: its frame (the client's area grown
// by the extents it set), the frame window it made, and the usable area of
// the monitor that holds the frame.
struct Placed {
    XRect client;
    XRect frame;
    XRect frameWindow;
    XRect area;
    XExtents extents;
};

// A rectangle of that size centred on over and moved the least distance
// into area.
inline XRect CentredInside(const XRect& area, const XRect& over, int width, int height) {
    XRect r{over.x + (over.width - width) / 2, over.y + (over.height - height) / 2, width, height};
    r.x = std::max(area.x, std::min(r.x, area.Right() - width));
    r.y = std::max(area.y, std::min(r.y, area.Bottom() - height));
    return r;
}

inline XRect Intersected(const XRect& a, const XRect& b) {
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    return XRect{x, y, std::max(0, std::min(a.Right(), b.Right()) - x), std::max(0, std::min(a.Bottom(), b.Bottom()) - y)};
}

class WmFixture : public AppFixture {
protected:
    void SetUp() override {
        if (WmDisplayName().empty()) {
            if (WmPackagesMissing()) GTEST_SKIP() << WmUnavailable();
            FAIL() << WmUnavailable();
        }
        AppFixture::SetUp();
        x = std::make_unique<XProbe>(WmDisplayName());
        ASSERT_TRUE(x->Connected()) << WmDisplayName();
        screen = std::make_unique<XScreen>(WmDisplayName());
        ASSERT_TRUE(screen->Connected()) << WmDisplayName();
    }
    void TearDown() override {
        if (dialog) {
            EXPECT_TRUE(EndAnyRun());
        }
        AppFixture::TearDown();
    }
    virtual QString Language() const { return QStringLiteral("en"); }
    std::string Where() const {
        return WmSetupName() + " " + WmScreenName() + " scale " + WmScaleName() + " " + Language().toStdString();
    }

    // The program in the test's language, its main window shown as the
    // program shows it (its own size; its place is the window system's),
    // with a script tab.
    void Start() { ShowAsTheProgramDoes(Language() == QStringLiteral("ru"), QStringLiteral("frame.tvnscr")); }

    std::optional<Placed> Read(uint32_t window) {
        const auto client = x->ClientOnRoot(window);
        const auto frame = x->FrameByExtents(window);
        const auto frameWindow = x->FrameWindowOnRoot(window);
        const auto workArea = x->WorkArea();
        const auto extents = x->FrameExtents(window);
        if (!client || !frame || !frameWindow || !workArea || !extents) return std::nullopt;
        return Placed{*client, *frame, *frameWindow, Intersected(*workArea, screen->MonitorHolding(*frame)), *extents};
    }

    // The server has the window where the program last asked for it: its
    // area on the root, in the program's pixels, is the window's own (a
    // pixel either way for the rounding at a fractional scale factor). Only
    // a sign that the window manager has carried out the program's last
    // request; what the tests check is the server's answer. (Qt keeps each
    // monitor's top left where the server has it and scales from there.)
    static bool Settled(QWidget& window, const Placed& p) {
        const QWindow* handle = window.windowHandle();
        if (!handle || !handle->screen()) return false;
        const qreal ratio = handle->devicePixelRatio();
        const QPoint origin = handle->screen()->geometry().topLeft();
        const QRect asked = handle->geometry();
        auto near = [ratio](int device, int deviceOrigin, int logical) {
            return std::abs(deviceOrigin + (logical - deviceOrigin) * ratio - device) <= 1.5 * ratio;
        };
        return near(p.client.x, origin.x(), asked.x()) && near(p.client.y, origin.y(), asked.y()) &&
               near(p.client.width, 0, asked.width()) && near(p.client.height, 0, asked.height());
    }

    // Until the window manager has framed the window (the frame extents
    // appear on it), the window has settled where the program put it, and
    // holds(placed) is true of what the server says (or the wait ends);
    // then what the server says.
    Placed WaitPlaced(QWidget& window, const std::function<bool(const Placed&)>& holds = {}) {
        const uint32_t id = static_cast<uint32_t>(window.winId());
        EXPECT_TRUE(WaitUntil([&] { return x->FrameExtents(id).has_value(); }))
            << "the window manager set no frame extents";
        std::optional<Placed> placed;
        WaitUntil([&] {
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

    // The dialog's frame inside the usable area of the monitor its parent
    // is on, and centred on its parent's frame as far as that area allows;
    // a grab of the screen.
    void ExpectOverParent(QWidget& window, QWidget& parent, const std::string& what) {
        SCOPED_TRACE(what);
        const uint32_t parentId = static_cast<uint32_t>(parent.winId());
        std::optional<Placed> p;
        XRect expected;
        auto centred = [&](const Placed& d) {
            p = Read(parentId);
            if (!p || !Settled(parent, *p)) return false;
            expected = CentredInside(p->area, p->frame, d.frame.width, d.frame.height);
            return p->area.Contains(d.frame) && std::abs(d.frame.x - expected.x) <= kCentreTolerance &&
                   std::abs(d.frame.y - expected.y) <= kCentreTolerance;
        };
        Placed d = WaitPlaced(window, centred);
        ASSERT_TRUE(p.has_value());
        // The usable area the dialog is judged by is its parent's monitor's.
        d.area = p->area;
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), kGenerousWaitMs));
        QTest::keyClick(dialog.get(), key, Qt::ControlModifier);
    }

    // A grab of the whole screen as the X server has it, every window
    // painted as it is now. Each is painted again first: Xvfb leaves a
    // window that maps over another black in the screen's pixels, while
    // the window itself holds its picture (a plain Qt dialog over its
    // parent does the same).
    void GrabScreen(const std::string& what) {
        // The monitor the main window is on (the whole screen when it is
        // one).
        QScreen* shot = dialog && dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
        if (!shot) return;
        auto shown = [] {
            QList<QWidget*> windows;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->windowHandle()) windows << window;
            return windows;
        };
        WaitUntil([&] {
            for (QWidget* window : shown())
                if (!window->windowHandle()->isExposed()) return false;
            return true;
        });
        for (QWidget* window : shown()) window->repaint();
        const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        // The setup's name only where it is not the plain openbox.
        const std::string setup = WmSetupName() == "openbox" ? std::string() : WmSetupName() + "_";
        const QString name = QStringLiteral("wm_%1%2_%3_%4_%5.png")
                                 .arg(QString::fromStdString(setup), QString::fromStdString(WmScreenName()),
                                      QString::fromStdString(WmScaleName()), QString::fromStdString(what), Language());
        shot->grabWindow(0).save(dir + QLatin1Char('/') + name);
    }

    std::unique_ptr<XProbe> x;
    std::unique_ptr<XScreen> screen;
};

}  // namespace tvtest
