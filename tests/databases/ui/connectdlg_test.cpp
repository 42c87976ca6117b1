// The connection settings dialog and the list of a server's databases:
// what they show of a settings record, what OK stores, the driver check,
// browsing for files and for the databases of a server.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "databases/externallayer.h"
#include "databases/ui/dbconnectdlg.h"
#include "databases/ui/dbloaddlg.h"
#include "dbui_fixture.h"
#include "foundation/commondialogs.h"
#include "manager_fixture.h"
#include "qt_test_support.h"

namespace mb = tv::platform::mb;

namespace {

// A server with two databases; counts its connections and how many of
// them are still alive.
class ServerConnection : public tvtest::TablesConnection {
public:
    // Each connection raises the counter here and its destructor lowers it, so a test sees a
    // connection left open as a count above zero. The counter belongs to the caller and must
    // outlive the connection.
    ServerConnection(std::shared_ptr<InteriorDataBase> db, int* alive) : TablesConnection(std::move(db)), alive_(alive) {
        ++*alive_;
    }
    ~ServerConnection() override { --*alive_; }
    // Always succeeds. The order of the names matters: the browsing test expects
    // information_schema preselected as item 0 and picks shop as item 1.
    bool ListServerDatabases(std::vector<std::u16string>* names) override {
        *names = {u"information_schema", u"shop"};
        return true;
    }

private:
    // Borrowed from ServerLayer, not owned.
    int* alive_;
};

// Stands in for the layer over external databases. It records what a dialog asks of it: how often
// it connected, with which settings, and how many connections are still open. Connections keep a
// pointer to its alive member, so the layer has to outlive them.
class ServerLayer : public ExternalDataBase {
public:
    std::shared_ptr<InteriorDataBase> tables = std::make_shared<InteriorDataBase>();
    int connects = 0;
    int alive = 0;
    // A copy of the settings of the latest Connect, so a test can check them after the list dialog
    // has closed.
    DbConnectionSettings last;
    // Never fails and leaves the error string alone. Every connection shares the same tables
    // object.
    std::unique_ptr<DbConnection> Connect(const DbConnectionSettings& settings, int32_t, std::string*) override {
        ++connects;
        last = settings;
        return std::make_unique<ServerConnection>(tables, &alive);
    }
    // Only MySQL has a driver here. Any other kind that needs one is refused, which the Text
    // choice in the first test relies on.
    bool HasDriverForKind(int32_t kind) override { return kind == tv::databases::kKindMySql; }
};

// Answers the file dialog with a path.
class ChoosingProvider : public tv::foundation::CommonDialogProvider {
public:
    std::u16string path;
    std::u16string title;
    // Keeps the title, so a test can check the language of the prompt, and answers at once with
    // the preset path. No real file dialog opens.
    std::optional<tv::foundation::FileChoice> OpenFile(tv::foundation::WindowId, const std::u16string&,
                                                       const std::vector<tv::foundation::FileFilterPair>&,
                                                       const std::u16string& t) override {
        title = t;
        return tv::foundation::FileChoice{path, 1};
    }
    // Only opening a file is answered. This method and the two below return no choice.
    std::optional<tv::foundation::FileChoice> SaveFile(tv::foundation::WindowId, const std::u16string&,
                                                       const std::vector<tv::foundation::FileFilterPair>&,
                                                       const std::u16string&) override {
        return std::nullopt;
    }
    std::optional<std::u16string> BrowseFolder(tv::foundation::WindowId, const std::u16string&, uint32_t) override {
        return std::nullopt;
    }
    std::optional<uint32_t> ChooseColour(tv::foundation::WindowId, uint32_t, tv::foundation::CustomColours&) override {
        return std::nullopt;
    }
};

// The parameter is the interface language: true for Russian, false for English. Widgets are found
// by number: 1166 is the kind list, 1167 the login, 1168 the password, 1170 the host or file path,
// 1172 the port, 1173 the browse button and 1175 the database. Button 1 is OK and button 2, in the
// list of databases, is Cancel.
class ConnectDialogTest : public ::testing::TestWithParam<bool> {
protected:
    // Message boxes are recorded rather than shown to a user, so those of an earlier test are
    // dropped first. Otherwise the counts of boxes checked below would be off.
    void SetUp() override {
        tvtest::UseLanguage(GetParam());
        tvtest::ClearBoxes();
        tvtest::AnswerBoxes(0);
    }
    // The layers and the file provider are locals of the test bodies, while the pointers set to
    // them stay registered. They are reset here so that the next test starts with neither.
    void TearDown() override {
        tv::databases::SetExternalDataBase(nullptr);
        tv::foundation::SetCommonDialogProvider(nullptr);
        tvtest::UseLanguage(false);
    }
    QString Suffix() const { return GetParam() ? QStringLiteral("ru") : QStringLiteral("en"); }
    template <class T = QWidget>
    static T* Find(const QWidget* root, int id) {
        return tvtest::Find<T>(root, id);
    }
};

// The kinds are named in the interface's language; the port follows the
// kind chosen (its servers' usual port) until the user types another.
TEST_P(ConnectDialogTest, KindNamesInTheLanguageAndTheUsualPortOfEachKind) {
    // Declared before the dialogs, so it is destroyed after them.
    ServerLayer layer;
    tv::databases::SetExternalDataBase(&layer);
    CDbConnectDlg dialog;
    dialog.show();
    auto* kinds = Find<QComboBox>(&dialog, 1166);
    auto* port = Find<QLineEdit>(&dialog, 1172);
    const QStringList english = {"Microsoft SQL Server Database", "Microsoft Access", "Microsoft Excel",
                                 "MySQL Database", "Oracle Database", "IBM DB2 Database", "SYBASE Database",
                                 "INTERBASE Database", "Text Database", "dBASE DBF Database", "Visual FoxPro Database"};
    const QStringList russian = {"База данных Microsoft SQL Server", "Microsoft Access", "Microsoft Excel",
                                 "База данных MySQL", "База данных Oracle", "База данных IBM DB2",
                                 "База данных SYBASE", "База данных INTERBASE", "Текстовая база данных",
                                 "База данных dBASE (DBF)", "База данных Visual FoxPro"};
    // An item's index is its kind minus one: MySQL is item 3, which is why the choices below use
    // kKindMySql - 1, and kind 6 (DB2) is item 5. Inserting or moving a name would shift the kinds
    // that are stored.
    ASSERT_EQ(kinds->count(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(kinds->itemText(i), (GetParam() ? russian : english)[i]) << i;
    // A new record: SQL Server on its own port, not MySQL's.
    EXPECT_EQ(kinds->currentIndex(), 0);
    EXPECT_EQ(port->text(), QStringLiteral("1433"));
    tvtest::ExpectNothingClipped(dialog, "connection settings");
    tvtest::SaveScreenshot(dialog, QStringLiteral("databases_connect_new_") + Suffix());
    // The field still holds 1433, which came from the kind and not from the user, so the new kind
    // replaces it with 3306.
    tvtest::Choose(kinds, tv::databases::kKindMySql - 1);
    EXPECT_EQ(port->text(), QStringLiteral("3306"));
    // A port the user typed stays; an empty one takes the kind's.
    port->setText(QStringLiteral("3307"));
    // 3307 is not replaced by 1433, since it did not come from a kind.
    tvtest::Choose(kinds, 0);
    EXPECT_EQ(port->text(), QStringLiteral("3307"));
    // Emptying the field gives up the typed port, so the next choice of a kind fills it again.
    port->clear();
    tvtest::Choose(kinds, tv::databases::kKindMySql - 1);
    EXPECT_EQ(port->text(), QStringLiteral("3306"));
    QTest::mouseClick(Find<QPushButton>(&dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.Settings().kind, tv::databases::kKindMySql);
    EXPECT_EQ(dialog.Settings().port, 3306);
    // A kind without a driver is refused in the language of the interface
    // (the list returns to SQL Server with its port).
    tvtest::ClearBoxes();
    // A fresh dialog starts at SQL Server. The boxes were emptied just before, so the single box
    // counted below can only come from the choice of Text.
    CDbConnectDlg other;
    other.show();
    tvtest::Choose(Find<QComboBox>(&other, 1166), 8);  // Text
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_EQ(Find<QComboBox>(&other, 1166)->currentIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>(&other, 1172)->text(), QStringLiteral("1433"));
}

TEST_P(ConnectDialogTest, ShowsTheSettingsAndOkStoresTheControls) {
    // Kind 6 is shown as item 5. No external layer is installed in this test, yet the kind stays
    // selected: a kind that arrives with a record is not refused the way one picked from the list
    // is.
    DbConnectionSettings settings;
    settings.kind = 6;
    settings.port = 50000;
    settings.host = u"db2.example";
    settings.login = u"admin";
    settings.password = u"secret";
    settings.database = u"SAMPLE";
    CDbConnectDlg dialog;
    dialog.SetSettings(settings);
    dialog.show();
    // Lets the pending show and layout events run before the controls are examined and the
    // screenshot is taken.
    QApplication::processEvents();
    auto* kinds = Find<QComboBox>(&dialog, 1166);
    EXPECT_EQ(kinds->count(), 11);
    EXPECT_EQ(kinds->currentText(), GetParam() ? QStringLiteral("База данных IBM DB2") : QStringLiteral("IBM DB2 Database"));
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1172)->text(), QStringLiteral("50000"));
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1170)->text(), QStringLiteral("db2.example"));
    // The password is masked on screen only: OK below still returns it as it was set.
    auto* password = Find<QLineEdit>(&dialog, 1168);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.windowTitle(),
              GetParam() ? QStringLiteral("Настройки подключения") : QStringLiteral("Connection settings"));
    tvtest::ExpectNothingClipped(dialog, "connection settings");
    tvtest::SaveScreenshot(dialog, QStringLiteral("databases_connect_dialog_") + Suffix());

    // A port of no digits is port 0; letters cannot be typed.
    auto* port = Find<QLineEdit>(&dialog, 1172);
    // Key events are sent instead of calling setText, because the point is what the field accepts
    // from the keyboard. It stays empty, and OK later turns the empty text into port 0.
    port->clear();
    QTest::keyClicks(port, QStringLiteral("ab"));
    EXPECT_TRUE(port->text().isEmpty());
    // Only the login and the port are changed. The password and the database checked after OK must
    // therefore come through the controls unaltered.
    Find<QLineEdit>(&dialog, 1167)->setText(QStringLiteral("sa"));
    QTest::mouseClick(Find<QPushButton>(&dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Settings().kind, 6);
    EXPECT_EQ(dialog.Settings().port, 0);
    EXPECT_EQ(dialog.Settings().login, u"sa");
    EXPECT_EQ(dialog.Settings().password, u"secret");
    EXPECT_EQ(dialog.Settings().database, u"SAMPLE");
}

// A file has no port: the settings of a spreadsheet show a blank port
// field (greyed), whatever number the record holds, and keep that number;
// a server kind chosen afterwards shows its usual port again.
TEST_P(ConnectDialogTest, AFileShowsNoPort) {
    DbConnectionSettings settings;
    settings.kind = tv::databases::kKindExcel;
    // A number the record holds although the kind is a file. It must not appear in the field, but
    // it must survive OK.
    settings.port = 1433;
    settings.host = u"/data/book.xlsx";
    settings.database = u"/data/book.xlsx";
    CDbConnectDlg dialog;
    dialog.SetSettings(settings);
    dialog.show();
    auto* port = Find<QLineEdit>(&dialog, 1172);
    EXPECT_TRUE(port->text().isEmpty());
    EXPECT_FALSE(port->isEnabled());
    tvtest::SaveScreenshot(dialog, QStringLiteral("databases_connect_excel_") + Suffix());
    auto* kinds = Find<QComboBox>(&dialog, 1166);
    // Leaving the file kind brings a port back into the field, and returning to Excel has to blank
    // it again.
    tvtest::Choose(kinds, 0);  // SQL Server
    EXPECT_EQ(port->text(), QStringLiteral("1433"));
    tvtest::Choose(kinds, 2);  // back to Excel
    EXPECT_TRUE(port->text().isEmpty());
    QTest::mouseClick(Find<QPushButton>(&dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.Settings().kind, tv::databases::kKindExcel);
    // A blank field is read differently by kind. For a server it is stored as 0, as the DB2 test
    // shows; for a file the record's number is left alone, so 1433 remains.
    EXPECT_EQ(dialog.Settings().port, 1433);
}

TEST_P(ConnectDialogTest, KindsWithoutADriverAreRefusedButExcelNeedsNone) {
    // No external layer is installed at this point, so no kind that needs a driver can be served.
    CDbConnectDlg dialog;
    dialog.show();
    auto* kinds = Find<QComboBox>(&dialog, 1166);
    tvtest::Choose(kinds, 2);  // Microsoft Excel
    EXPECT_EQ(kinds->currentIndex(), 2);
    EXPECT_TRUE(tvtest::Boxes().empty());
    tvtest::Choose(kinds, 3);  // MySQL: no external layer, no driver
    // A refusal goes to item 0, not back to the previous choice, which was Excel (item 2).
    EXPECT_EQ(kinds->currentIndex(), 0);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    const auto box = tvtest::Boxes()[0];
    // The style also carries other flags, so the icon is masked out before it is compared.
    EXPECT_EQ(box.style & mb::IconMask, mb::IconError);
    EXPECT_EQ(box.text, GetParam() ? u"Ни один установленный драйвер ODBC не обслуживает базы данных этого вида."
                                   : u"No installed ODBC driver serves this kind of database.");

    // The layer is installed while the dialog is already open. The same choice that was refused
    // above must now pass, so drivers are looked up at each choice and not once when the dialog is
    // built.
    ServerLayer layer;
    tv::databases::SetExternalDataBase(&layer);
    tvtest::ClearBoxes();
    tvtest::Choose(kinds, 3);
    EXPECT_EQ(kinds->currentIndex(), 3);
    EXPECT_TRUE(tvtest::Boxes().empty());

    // The program's own layer over the drivers Debian installs: MySQL finds
    // the MariaDB driver, SQL Server and Sybase FreeTDS; Oracle finds none.
    tv::databases::InstallExternalLayer();
    // Items 3, 0 and 6 are MySQL, SQL Server and Sybase. The outcome depends on the ODBC drivers
    // installed on the machine. For item 0 the index proves nothing, because a refusal ends there
    // too; the absence of a box is what shows that it was accepted.
    for (const int item : {3, 0, 6}) {
        tvtest::ClearBoxes();
        tvtest::Choose(kinds, item);
        EXPECT_EQ(kinds->currentIndex(), item);
        EXPECT_TRUE(tvtest::Boxes().empty()) << item;
    }
    tvtest::SaveScreenshot(dialog, QStringLiteral("databases_connect_sybase_") +
                                       (GetParam() ? QStringLiteral("ru") : QStringLiteral("en")));
    // Expects a machine without an Oracle driver. With one installed, the list would stay at item
    // 4 and no box would appear.
    tvtest::Choose(kinds, 4);  // Oracle
    EXPECT_EQ(kinds->currentIndex(), 0);
    EXPECT_EQ(tvtest::Boxes().size(), 1u);
}

TEST_P(ConnectDialogTest, BrowsingForAFile) {
    CDbConnectDlg dialog;
    dialog.show();
    Find<QComboBox>(&dialog, 1166)->setCurrentIndex(1);  // Microsoft Access
    Find<QLineEdit>(&dialog, 1170)->setText(QStringLiteral("/old/path.mdb"));
    // No file provider is installed, so browsing ends without a choice. That empties the path
    // field: the old path is not kept.
    QTest::mouseClick(Find<QPushButton>(&dialog, 1173), Qt::LeftButton);
    EXPECT_TRUE(Find<QLineEdit>(&dialog, 1170)->text().isEmpty());  // cancelled

    ChoosingProvider provider;
    provider.path = u"/data/book.xls";
    tv::foundation::SetCommonDialogProvider(&provider);
    // Excel needs no driver, so this choice passes although no external layer is installed.
    tvtest::Choose(Find<QComboBox>(&dialog, 1166), 2);  // Microsoft Excel
    QTest::mouseClick(Find<QPushButton>(&dialog, 1173), Qt::LeftButton);
    EXPECT_EQ(provider.title, GetParam() ? u"Выберите файл базы данных" : u"Choose the database file");
    // For a file kind the chosen path goes into both the host field and the database field, the
    // same form as the record in AFileShowsNoPort.
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1170)->text(), QStringLiteral("/data/book.xls"));
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1175)->text(), QStringLiteral("/data/book.xls"));
    QTest::mouseClick(Find<QPushButton>(&dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.Settings().kind, tv::databases::kKindExcel);
    EXPECT_EQ(dialog.Settings().database, u"/data/book.xls");
}

TEST_P(ConnectDialogTest, BrowsingTheDatabasesOfAServer) {
    ServerLayer layer;
    tv::databases::SetExternalDataBase(&layer);
    CDbConnectDlg dialog;
    DbConnectionSettings settings;
    settings.kind = tv::databases::kKindMySql;
    settings.host = u"127.0.0.1";
    settings.login = u"root";
    settings.port = 3307;
    settings.database = u"before";
    dialog.SetSettings(settings);
    dialog.show();

    // Cancel in the list changes nothing.
    {
        // The watch has to exist before the click. The click opens the list of databases (dialog
        // 202) modally and returns only when it is closed, so the lambda must press Cancel from
        // inside. The block ends this watch before the next one for the same dialog is set up.
        tvtest::ModalWatch cancel(QStringLiteral("202"), [](QWidget& load) {
            QTest::mouseClick(tvtest::Find<QPushButton>(&load, 2), Qt::LeftButton);
        });
        QTest::mouseClick(Find<QPushButton>(&dialog, 1173), Qt::LeftButton);
        EXPECT_TRUE(cancel.Acted());
    }
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1175)->text(), QStringLiteral("before"));
    // The list is read from the server even if the user then cancels, and the connection is made
    // with the host, port and kind of the settings being edited.
    EXPECT_EQ(layer.connects, 1);
    EXPECT_EQ(layer.last.host, u"127.0.0.1");
    EXPECT_EQ(layer.last.port, 3307);
    EXPECT_EQ(layer.last.kind, tv::databases::kKindMySql);
    EXPECT_EQ(layer.alive, 0);  // the list's connection is released

    // OK takes the chosen database.
    QString grab = QStringLiteral("databases_load_dialog_") + Suffix();
    // Runs inside the click below, while the list is open. The screenshot name is captured by
    // value.
    tvtest::ModalWatch choose(QStringLiteral("202"), [grab](QWidget& load) {
        auto* list = tvtest::Find<QComboBox>(&load, 1178);
        EXPECT_EQ(list->count(), 2);
        // The first name is preselected, so choosing item 1 shows that OK returns the user's
        // choice and not the default.
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->itemText(0), QStringLiteral("information_schema"));
        tvtest::ExpectNothingClipped(load, "load dialog");
        tvtest::SaveScreenshot(load, grab);
        list->setCurrentIndex(1);
        QTest::mouseClick(tvtest::Find<QPushButton>(&load, 1), Qt::LeftButton);
    });
    QTest::mouseClick(Find<QPushButton>(&dialog, 1173), Qt::LeftButton);
    EXPECT_TRUE(choose.Acted());
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1175)->text(), QStringLiteral("shop"));
    // OK of the connection dialog itself was not pressed: the settings already carry the name once
    // the list is accepted.
    EXPECT_EQ(dialog.Settings().database, u"shop");
    EXPECT_EQ(layer.alive, 0);
}

TEST_P(ConnectDialogTest, LoadDialogWithoutAServer) {
    // File kinds ask no server.
    ServerLayer layer;
    tv::databases::SetExternalDataBase(&layer);
    // Kinds 2 and 3 are Access and Excel. The kind is set before show, because showing the dialog
    // is what fills the list. The connection count after the loop proves that the empty lists came
    // without asking the layer.
    for (int32_t kind : {2, 3}) {
        DbLoadDlg load;
        load.Settings().kind = kind;
        load.show();
        EXPECT_EQ(load.List()->count(), 0);
    }
    EXPECT_EQ(layer.connects, 0);

    // Without an external layer the reason is said, and OK without a choice
    // keeps the dialog open.
    tv::databases::SetExternalDataBase(nullptr);
    DbLoadDlg load;
    load.Settings().kind = tv::databases::kKindMySql;
    load.show();
    // The box appears on show, before any button is pressed.
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    // Only a part of the text is compared, so the message may say more around the reason.
    EXPECT_NE(tvtest::Boxes()[0].text.find(GetParam() ? u"внешние базы данных недоступны"
                                                       : u"external databases are not available"),
              std::u16string::npos);
    tvtest::ClearBoxes();
    // The list is empty, so there is nothing to take. OK must answer with a box and leave the
    // result at 0, not Accepted.
    QTest::mouseClick(Find<QPushButton>(&load, 1), Qt::LeftButton);
    EXPECT_TRUE(load.isVisible());
    EXPECT_EQ(load.result(), 0);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Boxes()[0].text,
              GetParam() ? u"Выберите базу данных из списка." : u"Choose a database from the list.");
    EXPECT_TRUE(load.ChosenName().empty());
}

// Runs each test twice, with false and true, and names the runs by language so that a failure
// tells which one broke.
INSTANTIATE_TEST_SUITE_P(Languages, ConnectDialogTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Russian" : "English"; });

}  // namespace
