// What the database dialogs say when a server fails them: one box, in the
// interface's language, naming what failed and why in words, with the
// server's code at the end; no second box from the layer beneath. Adding a
// database whose server does not answer (the MariaDB test server frozen
// with SIGSTOP) waits in the box with Cancel and keeps the add dialog with
// everything typed; so does View. Every wait ends with an event (a box, a
// click, the server's answer or its time limit of 1 second), never after a
// time of the test's own.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "databases/dbkinds.h"
#include "databases/externallayer.h"
#include "databases/ui/dbloaddlg.h"
#include "databases/ui/dblistdlg.h"
#include "databases/ui/dbtablesdlg.h"
#include "databases/ui/tableviewer.h"
#include "dbui_fixture.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "qt_test_support.h"
#include "settings/optionscontainer.h"

namespace {

using tv::platform::Utf16ToUtf8;

// Thaws the server however a test ends.
struct ThawAtEnd {
    ~ThawAtEnd() { tvtest::MariaDbServer::Get().Thaw(); }
};

// The options' time limits for the length of a test.
class Limits {
public:
    Limits(int32_t connect, int32_t query)
        : connect_(AppOptions().DbConnectTimeout), query_(AppOptions().DbQueryTimeout) {
        Set(connect, query);
    }
    ~Limits() { Set(connect_, query_); }
    static void Set(int32_t connect, int32_t query) {
        AppOptions().DbConnectTimeout = connect;
        AppOptions().DbQueryTimeout = query;
    }

private:
    int32_t connect_, query_;
};

void Click(const QWidget* root, int id) { tvtest::Find<QAbstractButton>(root, id)->click(); }

// The texts of the recorded boxes, one a line, for a failure's message.
std::string BoxTexts() {
    std::string all;
    for (const auto& box : tvtest::Boxes()) all += Utf16ToUtf8(box.caption) + ": " + Utf16ToUtf8(box.text) + "\n";
    return all;
}

// Latin words of a Russian text other than those allowed: the program's
// name, SQLSTATE and what the server itself said (given).
QStringList EnglishWords(QString text, const QStringList& allowed) {
    for (const QString& a : allowed) text.remove(a);
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured();
        if (w != QStringLiteral("SQLSTATE") && w != QStringLiteral("Tervalon") && w != QStringLiteral("DbConnectTimeout") &&
            w != QStringLiteral("DbQueryTimeout"))
            words << w;
    }
    return words;
}

class ServerFailuresTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        tvtest::UseLanguage(GetParam());
        tvtest::ClearBoxes();
        tvtest::AnswerBoxes(0);
        tv::databases::InstallExternalLayer();
        ASSERT_TRUE(manager.StartUp());
    }
    void TearDown() override {
        tv::databases::SetExternalDataBase(nullptr);
        tvtest::UseLanguage(false);
    }
    bool Russian() const { return GetParam(); }
    QString Suffix() const { return Russian() ? QStringLiteral("ru") : QStringLiteral("en"); }
    std::string Text(const char* english, const char* russian) const { return Russian() ? russian : english; }
    // The one box shown since the last ClearBoxes, in the interface's
    // language (no caption of the layer beneath), as UTF-8.
    std::string OneBox() {
        const std::vector<tv::platform::RecordedBox> boxes = tvtest::Boxes();
        EXPECT_EQ(boxes.size(), 1u) << BoxTexts();
        if (boxes.empty()) return {};
        const tv::platform::RecordedBox& box = boxes[0];
        EXPECT_NE(Utf16ToUtf8(box.caption), "Tervalon Database Error");
        return Utf16ToUtf8(box.text);
    }
    std::shared_ptr<StreamData> Link(const std::string& name, const DbConnectionSettings& settings) {
        auto entry = manager.AddDatabase(1, &settings, name);
        EXPECT_TRUE(entry && manager.RegisterDatabase(entry));
        return entry;
    }

    tvtest::TempDir dir;
    DataBaseManager manager{dir.path() / "databases"};
};

// Add, a link to a server that does not answer: the add dialog waits in the
// box with Cancel; Cancel leaves it as it was; the time limit gives one box
// that says the server did not accept the connection, over the add dialog,
// which keeps everything typed; once the server answers, OK adds it.
TEST_P(ServerFailuresTest, AddingAFrozenServerWaitsWithCancelAndKeepsTheDialog) {
    TV_REQUIRE_MARIADB();
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    const DbConnectionSettings settings = tvtest::ServerDatabase("uifrozenadd", true);
    Limits limits(600, 600);  // only Cancel ends the first wait
    ThawAtEnd thaw;
    CDbListDlg list(manager);
    list.show();
    bool reached = false;
    tvtest::ModalWatch watch1(QStringLiteral("200"), [&](QWidget& add) {
        tvtest::Find<QLineEdit>(&add, 1169)->setText(QStringLiteral("remote"));
        Click(&add, 1165);
        // The connection settings as a user types them.
        tvtest::ModalWatch watch2(QStringLiteral("199"), [&](QWidget& connect) {
            tvtest::Choose(tvtest::Find<QComboBox>(&connect, 1166), tv::databases::kKindMySql - 1);
            tvtest::Find<QLineEdit>(&connect, 1170)->setText(QStringLiteral("127.0.0.1"));
            tvtest::Find<QLineEdit>(&connect, 1172)->setText(QString::number(settings.port));
            tvtest::Find<QLineEdit>(&connect, 1167)->setText(QString::fromStdU16String(settings.login));
            tvtest::Find<QLineEdit>(&connect, 1168)->setText(QString::fromStdU16String(settings.password));
            tvtest::Find<QLineEdit>(&connect, 1175)->setText(QString::fromStdU16String(settings.database));
            Click(&connect, 1);
        });
        Click(&add, 1122);
        ASSERT_TRUE(server.Freeze());

        // Cancel in the wait box: nothing added, nothing said, the dialog as it was.
        bool cancelled = false;
        tvtest::ModalWatch watch3(QStringLiteral("dbwait"), [&](QWidget& box) {
            EXPECT_EQ(box.parentWidget(), &add);
            tvtest::SaveScreenshot(add, QStringLiteral("databases_add_waiting_") + Suffix());
            Click(&box, 2);
            cancelled = true;
        });
        Click(&add, 1);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(add.isVisible());
        EXPECT_TRUE(tvtest::Boxes().empty()) << BoxTexts();
        EXPECT_EQ(manager.Entries().size(), 0u);

        // The connect limit of 1 second: one box, over the add dialog, which
        // stays with what was typed.
        Limits::Set(1, 1);
        bool waited = false;
        tvtest::ModalWatch watch4(QStringLiteral("dbwait"), [&](QWidget&) { waited = true; });
        Click(&add, 1);
        EXPECT_TRUE(waited);
        EXPECT_EQ(OneBox(), Text("The database could not be added: the server did not accept the connection within 1 "
                                 "second (Settings, Database page: \"Give up a connection after (seconds)\" sets the time)",
                                 "Не удалось добавить базу данных: сервер не принял соединение за 1 с (время задаёт "
                                 "поле «Прервать подключение через (секунд)» на странице «База данных» настроек)"));
        EXPECT_TRUE(add.isVisible());
        EXPECT_EQ(tvtest::Find<QLineEdit>(&add, 1169)->text(), QStringLiteral("remote"));
        EXPECT_TRUE(tvtest::Find<QAbstractButton>(&add, 1165)->isChecked());
        EXPECT_EQ(manager.Entries().size(), 0u);
        tvtest::SaveScreenshot(add, QStringLiteral("databases_add_kept_after_failure_") + Suffix());

        // The server answers again: the same OK adds the link.
        server.Thaw();
        tvtest::ClearBoxes();
        Click(&add, 1);
        EXPECT_FALSE(add.isVisible());
        reached = true;
    });
    Click(&list, 1122);
    ASSERT_TRUE(reached);
    EXPECT_TRUE(tvtest::Boxes().empty()) << BoxTexts();
    ASSERT_EQ(list.List()->rowCount(), 1);
    EXPECT_EQ(list.List()->item(0, 0)->text(), QStringLiteral("remote"));
    ASSERT_TRUE(manager.FindDatabase("remote", true));
}

// View of a table whose server stopped answering: the wait box with
// Cancel; at the statement limit one box that says the table could not be
// opened and why; the server's own refusal (a table dropped behind the
// list's back) with its words and code; and View again once it answers.
TEST_P(ServerFailuresTest, ViewAndDeleteOnAServerThatFailsSayWhatAndWhy) {
    TV_REQUIRE_MARIADB();
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    ASSERT_TRUE(server.Client("DROP DATABASE IF EXISTS uifrozenview; CREATE DATABASE uifrozenview; "
                              "CREATE TABLE uifrozenview.fruit (id INT PRIMARY KEY, name VARCHAR(20)); "
                              "CREATE TABLE uifrozenview.gone (id INT); "
                              "INSERT INTO uifrozenview.fruit VALUES (1, 'apple'), (2, 'pear')"));
    auto entry = Link("remote", tvtest::ServerDatabase("uifrozenview", false));
    Limits limits(600, 600);
    ThawAtEnd thaw;
    CDBTablesDlg dialog(entry, manager);
    dialog.show();
    QTableWidget* tables = dialog.Tables();
    ASSERT_EQ(tables->rowCount(), 2);
    auto select = [&](const QString& name) {
        for (int r = 0; r < tables->rowCount(); ++r)
            if (tables->item(r, 0)->text() == name) tables->selectRow(r);
    };
    // A first View opens the database; the viewer shows the rows.
    select(QStringLiteral("fruit"));
    int viewed = 0;
    tvtest::ModalWatch watch5(QStringLiteral("216"), [&](QWidget& viewer) {
        ++viewed;
        EXPECT_EQ(static_cast<DBTableDlg&>(viewer).Grid().GetRowCount(), 2);
        static_cast<QDialog&>(viewer).accept();
    });
    Click(&dialog, 1177);
    ASSERT_EQ(viewed, 1);
    ASSERT_TRUE(entry->IsOpen());

    ASSERT_TRUE(server.Freeze());
    bool cancelled = false;
    tvtest::ModalWatch watch6(QStringLiteral("dbwait"), [&](QWidget& box) {
        tvtest::SaveScreenshot(dialog, QStringLiteral("databases_view_waiting_") + Suffix());
        Click(&box, 2);
        cancelled = true;
    });
    Click(&dialog, 1177);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(viewed, 1);
    EXPECT_TRUE(tvtest::Boxes().empty()) << BoxTexts();

    // The statement limit of 1 second: one box, the reason in full.
    Limits::Set(1, 1);
    bool waited = false;
    tvtest::ModalWatch watch7(QStringLiteral("dbwait"), [&](QWidget&) { waited = true; });
    Click(&dialog, 1177);
    EXPECT_TRUE(waited);
    EXPECT_EQ(viewed, 1);
    const std::string opened = OneBox();
    EXPECT_EQ(opened.rfind(Text("The table \"fruit\" could not be opened: the server did not ",
                                "Не удалось открыть таблицу «fruit»: сервер не "),
                           0),
              0u)
        << opened;
    if (Russian()) {
        EXPECT_TRUE(EnglishWords(QString::fromStdString(opened), {QStringLiteral("fruit")}).isEmpty())
            << EnglishWords(QString::fromStdString(opened), {QStringLiteral("fruit")}).join(QLatin1Char(' ')).toStdString() << " in " << opened;
    }
    EXPECT_TRUE(dialog.isVisible());

    // The server answers again; a table another client dropped meanwhile is
    // refused by the server in its words, with its code.
    server.Thaw();
    Limits::Set(600, 600);
    ASSERT_TRUE(server.Client("DROP TABLE uifrozenview.gone"));
    tvtest::ClearBoxes();
    tvtest::AnswerBoxes(tv::platform::mb::IdYes);
    select(QStringLiteral("gone"));
    Click(&dialog, 1175);
    tvtest::AnswerBoxes(0);
    ASSERT_EQ(tvtest::Boxes().size(), 2u) << BoxTexts();  // the question, then the refusal
    const std::string refusal = Utf16ToUtf8(tvtest::Boxes()[1].text);
    EXPECT_EQ(refusal, Text("The table \"gone\" could not be deleted: base table or view not found: Unknown table "
                            "'uifrozenview.gone' (server code 1051, SQLSTATE 42S02)",
                            "Не удалось удалить таблицу «gone»: базовая таблица или представление не найдены: Unknown "
                            "table 'uifrozenview.gone' (код сервера 1051, SQLSTATE 42S02)"));
    EXPECT_EQ(tables->rowCount(), 2);

    // And View shows the table again.
    tvtest::ClearBoxes();
    select(QStringLiteral("fruit"));
    tvtest::ModalWatch watch8(QStringLiteral("216"), [&](QWidget& viewer) {
        ++viewed;
        static_cast<QDialog&>(viewer).accept();
    });
    Click(&dialog, 1177);
    EXPECT_EQ(viewed, 2);
    EXPECT_TRUE(tvtest::Boxes().empty()) << BoxTexts();
    dialog.reject();
}

// Browse of the connection dialog, and the table list of a link, on a
// server that refuses the login: one box each, the server's reason in
// words with its code.
TEST_P(ServerFailuresTest, ARefusedLoginIsSaidOnceWithTheServersCode) {
    TV_REQUIRE_MARIADB();
    DbConnectionSettings wrong = tvtest::ServerDatabase("uirefused", true);
    auto entry = Link("refused", wrong);
    wrong.password = u"wrong";
    *entry->settings = wrong;
    const std::string reason =
        Text("invalid authorization specification: Access denied for user 'tv'@'localhost' (using password: YES) "
             "(server code 1045, SQLSTATE 28000)",
             "неверные данные авторизации: Access denied for user 'tv'@'localhost' (using password: YES) (код "
             "сервера 1045, SQLSTATE 28000)");
    {
        DbLoadDlg load;
        load.Settings() = wrong;
        load.show();
        EXPECT_EQ(OneBox(), Text("The databases of the server could not be listed: ",
                                 "Не удалось получить список баз данных сервера: ") +
                                reason);
        EXPECT_EQ(load.List()->count(), 0);
    }
    tvtest::ClearBoxes();
    CDBTablesDlg tables(entry, manager);
    tables.show();
    EXPECT_EQ(OneBox(), Text("The database could not be opened: ", "Не удалось открыть базу данных: ") + reason);
    EXPECT_EQ(tables.Tables()->rowCount(), 0);
    tables.reject();
}

INSTANTIATE_TEST_SUITE_P(Languages, ServerFailuresTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Russian" : "English"; });

}  // namespace
