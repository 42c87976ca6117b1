// Helpers of the window tests.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace tvtest {

// Saves a grab of the widget as <build>/screenshots/<name>.png, so that a
// person can look at what a test checked. Returns the file's path.
inline QString SaveScreenshot(QWidget& widget, const QString& name) {
#ifdef TV_SCREENSHOT_DIR
    const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
#else
    const QString dir = QDir::tempPath() + QStringLiteral("/tervalon-screenshots");
#endif
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

// Acts on a modal window once it shows: every 10 ms, in whatever event loop
// runs (the window's own included), the watch looks at the active modal
// window, and the first that matches gets act, once. The watch ends with
// the object: one whose window never came (a command that failed to open
// it, a test that returned early) fires into no later test and reaches no
// local of a frame that has ended. A watch declared before the command
// that opens the window lives across it.
class ModalWatch {
public:
    using Match = std::function<bool(QWidget&)>;
    using Act = std::function<void(QWidget&)>;
    ModalWatch(Match match, Act act) : match_(std::move(match)), act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Look(); });
        timer_.start();
    }
    // The modal window of that object name (any, when empty), other than
    // besides (a window already up that opens it).
    ModalWatch(const QString& objectName, Act act, const QWidget* besides = nullptr)
        : ModalWatch(
              [objectName, besides](QWidget& w) {
                  return &w != besides && (objectName.isEmpty() || w.objectName() == objectName);
              },
              std::move(act)) {}
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;
    // The window came and act ran (or runs).
    bool Acted() const { return acted_; }

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !match_(*modal)) return;
        timer_.stop();
        acted_ = true;
        act_(*modal);
    }
    Match match_;
    Act act_;
    QTimer timer_;
    bool acted_ = false;
};

// A watch for the modal window of type T.
template <class T>
ModalWatch WhenModal(std::function<void(T&)> act) {
    return ModalWatch([](QWidget& w) { return qobject_cast<T*>(&w) != nullptr; },
                      [act = std::move(act)](QWidget& w) { act(*qobject_cast<T*>(&w)); });
}

// Runs run (what opens a modal window and returns once it has closed)
// while act answers the window; the test fails when no window came. What
// run gives.
template <class Run>
auto Answering(ModalWatch::Act act, Run run) {
    ModalWatch watch(QString(), std::move(act));
    if constexpr (std::is_void_v<decltype(run())>) {
        run();
        EXPECT_TRUE(watch.Acted()) << "no modal window came";
    } else {
        auto result = run();
        EXPECT_TRUE(watch.Acted()) << "no modal window came";
        return result;
    }
}

// Clicks the buttons of a window (their control ids) in order.
inline void ClickButtons(QWidget& window, std::initializer_list<const char*> ids) {
    for (const char* id : ids) {
        auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(id));
        EXPECT_NE(button, nullptr) << "no button " << id;
        if (button) button->click();
    }
}

}  // namespace tvtest
