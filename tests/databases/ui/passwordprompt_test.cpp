// The password dialog asked for from a script worker: it opens on the
// window thread, and what is typed there comes back to the worker.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "databases/passwordprompt.h"
#include "databases/ui/passworddlg.h"
#include "platform/handoff.h"
#include "platform/windowthread.h"
#include "qt_test_support.h"

namespace {

// The window thread of the test: the QApplication's thread and its event loop.
class QtWindowThread : public tv::platform::WindowThreadService {
public:
    bool Queue(std::function<void()> task) override {
        return QMetaObject::invokeMethod(qApp, tv::platform::HandOver(std::move(task)), Qt::QueuedConnection);
    }
    bool IsWindowThread() const override { return QThread::currentThread() == qApp->thread(); }
};

// Asks for the password from a worker thread; the modal password dialog
// it brings up on the window thread gets text typed and OK (or Cancel)
// pressed.
std::optional<std::string> AskFromWorker(const QString& text, bool cancel) {
    tvtest::ModalWatch watch = tvtest::WhenModal<CPasswordDlg>([text, cancel](CPasswordDlg& dialog) {
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("1186")), text);
        tvtest::SaveScreenshot(dialog, QStringLiteral("databases_password_dialog_from_worker"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(cancel ? QStringLiteral("2") : QStringLiteral("1")),
                          Qt::LeftButton);
    });
    std::optional<std::string> answer;
    bool done = false;
    std::thread worker([&] {
        answer = tv::databases::AskPassword("locked");
        QMetaObject::invokeMethod(qApp, tv::platform::HandOver([&] { done = true; }), Qt::QueuedConnection);
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    return answer;
}

class PasswordPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        tv::platform::SetWindowThreadService(&windowThread_);
        InstallPasswordDialog();
    }
    void TearDown() override {
        tv::databases::SetPasswordDialog(nullptr);
        tv::platform::SetWindowThreadService(nullptr);
    }
    QtWindowThread windowThread_;
};

TEST_F(PasswordPromptTest, TypedPasswordReachesTheWorker) {
    EXPECT_EQ(AskFromWorker(QStringLiteral("Secret"), false), std::string("Secret"));
}

TEST_F(PasswordPromptTest, CancelReachesTheWorker) {
    EXPECT_EQ(AskFromWorker(QStringLiteral("typed"), true), std::nullopt);
}

TEST_F(PasswordPromptTest, NothingIsShownOnceShutdownHasBegun) {
    tv::platform::BeginWindowShutdown();
    EXPECT_EQ(tv::databases::AskPassword("locked"), std::nullopt);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    tv::platform::EndWindowShutdown();
}

}  // namespace
