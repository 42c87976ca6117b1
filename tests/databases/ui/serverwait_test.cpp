// The database dialogs ask a server off the window thread: with the MariaDB
// test server frozen (SIGSTOP, as a hung server or a cut network looks),
// the window goes on (the wait box shows and is drawn, timers run), Stop of
// a running script does not end a dialog's wait, and the box's Cancel gives
// the wait up while the server still does not answer. Every wait here ends
// with an event (the box showing, the server going on, a click), never
// after a time.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

#include "databases/externallayer.h"
#include "databases/ui/dbloaddlg.h"
#include "databases/ui/dbtablesdlg.h"
#include "dbui_fixture.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "numbers/numberissues.h"
#include "qt_test_support.h"

namespace {

// Freezes the server for the life of the object (ok: every thread of it
// stopped) and thaws it however a test ends.
struct Frozen {
    const bool ok = tvtest::MariaDbServer::Get().Freeze();
    ~Frozen() { tvtest::MariaDbServer::Get().Thaw(); }
};

// A script run's stop flag as the engine installs it for Stop (F6).
struct RunStopFlag {
    std::atomic<bool> stopped{false};
    const std::atomic<bool>* before = g_numberStopFlag.load();
    RunStopFlag() { SetNumberStopFlag(&stopped); }
    ~RunStopFlag() { SetNumberStopFlag(before); }
};

class ServerWaitTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        tvtest::UseLanguage(GetParam());
        tvtest::ClearBoxes();
        tvtest::AnswerBoxes(0);
        tv::databases::InstallExternalLayer();
    }
    void TearDown() override {
        tv::databases::SetExternalDataBase(nullptr);
        tvtest::UseLanguage(false);
    }
    QString Suffix() const { return GetParam() ? QStringLiteral("ru") : QStringLiteral("en"); }
    static void ClickCancel(QWidget& box) {
        QTest::mouseClick(tvtest::Find<QPushButton>(&box, 2), Qt::LeftButton);
    }
};

TEST_P(ServerWaitTest, LoadDialogWaitsForAFrozenServerAndCanGiveUp) {
    TV_REQUIRE_MARIADB();
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    const DbConnectionSettings settings = tvtest::ServerDatabase("uiwait", true);
    RunStopFlag run;
    {
        // Stop of a running script while the dialog waits: the list comes
        // once the server goes on.
        DbLoadDlg load;
        load.Settings() = settings;
        Frozen frozen;
        ASSERT_TRUE(frozen.ok) << "the server could not be frozen";
        bool waited = false;
        tvtest::ModalWatch wait(QStringLiteral("dbwait"), [&](QWidget& box) {
            waited = true;
            tvtest::ExpectNothingClipped(box, "wait box");
            tvtest::SaveScreenshot(box, QStringLiteral("databases_server_wait_") + Suffix());
            run.stopped = true;
            server.Thaw();
        });
        load.show();
        EXPECT_TRUE(waited);
        EXPECT_GE(load.List()->findText(QStringLiteral("uiwait")), 0);
        EXPECT_EQ(load.List()->currentIndex(), 0);
        EXPECT_TRUE(tvtest::Boxes().empty());
        run.stopped = false;
    }
    {
        // Cancel while the server still does not answer: the dialog goes on
        // with an empty list and without a failure to report.
        DbLoadDlg load;
        load.Settings() = settings;
        Frozen frozen;
        ASSERT_TRUE(frozen.ok) << "the server could not be frozen";
        bool cancelled = false;
        tvtest::ModalWatch wait(QStringLiteral("dbwait"), [&](QWidget& box) {
            ClickCancel(box);
            cancelled = true;
        });
        load.show();
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(load.isVisible());
        EXPECT_EQ(load.List()->count(), 0);
        EXPECT_TRUE(tvtest::Boxes().empty());
        tvtest::SaveScreenshot(load, QStringLiteral("databases_server_wait_cancelled_") + Suffix());
    }
}

TEST_P(ServerWaitTest, TableListOfAFrozenServerCanBeGivenUp) {
    TV_REQUIRE_MARIADB();
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    ASSERT_TRUE(server.Client("DROP DATABASE IF EXISTS uiwaitlist; CREATE DATABASE uiwaitlist; "
                              "CREATE TABLE uiwaitlist.items (id INT PRIMARY KEY)"));
    DbConnectionSettings settings = tvtest::ServerDatabase("uiwaitlist", false);
    tvtest::TempDir dir;
    DataBaseManager manager(dir.path() / "databases");
    ASSERT_TRUE(manager.StartUp());
    auto entry = manager.AddDatabase(1, &settings, "remote");
    ASSERT_TRUE(entry && manager.RegisterDatabase(entry));
    {
        CDBTablesDlg dialog(entry, manager);
        Frozen frozen;
        ASSERT_TRUE(frozen.ok) << "the server could not be frozen";
        bool cancelled = false;
        tvtest::ModalWatch wait(QStringLiteral("dbwait"), [&](QWidget& box) {
            // The table list is drawn while its server is waited for.
            tvtest::SaveScreenshot(dialog, QStringLiteral("databases_tables_waiting_") + Suffix());
            ClickCancel(box);
            cancelled = true;
        });
        dialog.show();
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(dialog.Tables()->rowCount(), 0);
        EXPECT_TRUE(tvtest::Boxes().empty());
        dialog.reject();
    }
    // With the server answering again the list comes.
    CDBTablesDlg dialog(entry, manager);
    dialog.show();
    ASSERT_EQ(dialog.Tables()->rowCount(), 1);
    EXPECT_EQ(dialog.Tables()->item(0, 0)->text(), QStringLiteral("items"));
    dialog.reject();
}

INSTANTIATE_TEST_SUITE_P(Languages, ServerWaitTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Russian" : "English"; });

}  // namespace
