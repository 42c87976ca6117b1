// The database list, the dialog that adds a database and the table list:
// rows, validations, protection, deleting with or without the data,
// renaming, creating, deleting and viewing tables, and what OK saves.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "databases/ui/dbadddlg.h"
#include "databases/ui/dblistdlg.h"
#include "databases/ui/dbtablesdlg.h"
#include "databases/ui/tableviewer.h"
#include "dbui_fixture.h"
#include "databases/externallayer.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "platform/atomicfile.h"
#include "qt_test_support.h"
#include "settings/optionscontainer.h"

namespace mb = tv::platform::mb;
namespace fs = std::filesystem;

namespace {

// The default type serves callers that need no more than QWidget offers, such as isEnabled(); the
// others name the widget class they use.
template <class T = QWidget>
T* Find(const QWidget* root, int id) {
    return tvtest::Find<T>(root, id);
}

// A click on a button, check box or radio button, wherever its text ends.
void Click(const QWidget* root, int id) { Find<QAbstractButton>(root, id)->click(); }

// The cell must hold an item, because its pointer is used without a check.
QString Cell(const QTableWidget* list, int row, int column) { return list->item(row, column)->text(); }

// Clicks the list's button and answers the password dialog it opens with
// text.
void AnswerPassword(QWidget& list, int button, const QString& text) {
    // The watch has to exist before the click, since the click does not return until the password
    // dialog is closed; the callback fills in the text and presses OK from inside that wait.
    tvtest::ModalWatch watch(QStringLiteral("222"), [text](QWidget& dialog) {
        Find<QLineEdit>(&dialog, 1186)->setText(text);
        Click(&dialog, 1);
    });
    Click(&list, button);
    // Without this check a button that opens no password dialog would go unnoticed here.
    EXPECT_TRUE(watch.Acted()) << "no password dialog";
}

// A list that records the table lists it would run, and can run them.
class RecordingList : public CDbListDlg {
public:
    using CDbListDlg::CDbListDlg;
    std::vector<std::string> opened;
    // Left empty, a table list is recorded by name but not run.
    std::function<void(CDBTablesDlg&)> onTables;

protected:
    // Stands in for running the table list, so that a click on the list's button returns at once;
    // a test decides through onTables whether anything is done with the dialog.
    void RunTables(CDBTablesDlg& tables) override {
        opened.push_back(tables.Entry()->name);
        if (onTables) onTables(tables);
    }
};

// A table list that records what its viewer showed.
class RecordingTables : public CDBTablesDlg {
public:
    using CDBTablesDlg::CDBTablesDlg;
    std::vector<std::pair<int, int>> viewed;  // columns, rows
    // The outer index is the row and the inner one the column.
    std::vector<std::vector<QString>> cells;  // of the last viewer
    // Name of the screenshot to take of the viewer; when empty, none is taken.
    QString grab;

protected:
    // The viewer is shown, read and closed within this call, so the click that opened it comes
    // back without anyone having to close a window.
    void RunViewer(DBTableDlg& viewer) override {
        viewer.show();
        QApplication::processEvents();
        viewed.emplace_back(viewer.Grid().GetColumnCount(), viewer.Grid().GetRowCount());
        // Replaces the rows of an earlier viewer and makes one empty list per row, which the loop
        // below relies on when it indexes by row.
        cells.assign(static_cast<size_t>(viewer.Grid().GetRowCount()), {});
        for (int r = 0; r < viewer.Grid().GetRowCount(); ++r)
            for (int c = 0; c < viewer.Grid().GetColumnCount(); ++c) {
                QString text;
                viewer.Grid().GetCellText(r, c, &text);
                cells[static_cast<size_t>(r)].push_back(text.trimmed());  // the grid shows empty cells as blanks
            }
        if (!grab.isEmpty()) tvtest::SaveScreenshot(viewer, grab);
        viewer.close();
    }
};

// The parameter chooses the language: false runs a test in English, true in Russian.
class DbListTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        tvtest::UseLanguage(GetParam());
        // Tests check the exact number of recorded boxes, so those of earlier tests must be gone
        // before each starts.
        tvtest::ClearBoxes();
        tvtest::AnswerBoxes(0);
        folder = dir.path() / "databases";
        manager = std::make_unique<DataBaseManager>(folder);
        // A fatal failure in SetUp keeps the test body from running with a manager that did not
        // start.
        ASSERT_TRUE(manager->StartUp());
    }
    void TearDown() override {
        // The layer is a member of this fixture, so the global pointer to it has to be cleared
        // before the fixture is destroyed.
        tv::databases::SetExternalDataBase(nullptr);
        tvtest::AnswerBoxes(0);
        // The language outlives the test; English is restored for the tests that do not choose
        // one.
        tvtest::UseLanguage(false);
    }
    QString Suffix() const { return GetParam() ? QStringLiteral("ru") : QStringLiteral("en"); }
    std::u16string Text(const char16_t* english, const char16_t* russian) const { return GetParam() ? russian : english; }

    // Without tables the entry is just created and registered. With them the database is opened,
    // each table gets the columns a and b and one row, and the database is saved and closed again,
    // so a test starts with a closed entry whose tables have to come from its file.
    std::shared_ptr<StreamData> AddInternal(const std::string& name, std::vector<std::string> tables = {}) {
        auto entry = manager->AddDatabase(0, nullptr, name);
        EXPECT_TRUE(entry && manager->RegisterDatabase(entry));
        if (!tables.empty()) {
            EXPECT_TRUE(manager->OpenDatabase(entry));
            for (const std::string& t : tables) {
                std::vector<DbColumnSpec> columns(2);
                columns[0].name = "a";
                columns[1].name = "b";
                auto handle = entry->CreateTable(t, columns);
                EXPECT_TRUE(handle && handle->AddRow());
                EXPECT_TRUE(handle->WriteValue(0, tv::databases::DbValue{7}));
            }
            // The tables have to be saved before the close, because the dialogs under test open
            // the database anew.
            EXPECT_TRUE(entry->Save());
            manager->CloseDatabase(*entry);
        }
        return entry;
    }
    std::shared_ptr<StreamData> AddLink(const std::string& name, int32_t kind, const std::u16string& host,
                                        const std::u16string& login, int32_t port) {
        DbConnectionSettings s;
        s.kind = kind;
        s.host = host;
        s.login = login;
        s.port = port;
        // Kind 1 together with settings makes a linked entry, where AddInternal passes 0 and no
        // settings.
        auto entry = manager->AddDatabase(1, &s, name);
        EXPECT_TRUE(entry && manager->RegisterDatabase(entry));
        return entry;
    }
    // Starts a second manager on the same folder, so a test sees what was written to disk and not
    // what the first manager still holds in memory.
    std::unique_ptr<DataBaseManager> Restart() {
        auto fresh = std::make_unique<DataBaseManager>(folder);
        fresh->StartUp();
        return fresh;
    }

    // Declared first and so destroyed last: the folder outlives the manager that works in it.
    tvtest::TempDir dir;
    fs::path folder;
    std::unique_ptr<DataBaseManager> manager;
    tvtest::TablesLayer layer;
};

TEST_P(DbListTest, RowsOfEveryKindOfEntry) {
    {
        // With no rows nothing can be selected, so the buttons that open and delete an entry are
        // off.
        CDbListDlg empty(*manager);
        empty.show();
        EXPECT_EQ(empty.List()->rowCount(), 0);
        EXPECT_FALSE(Find(&empty, 1123)->isEnabled());
        EXPECT_FALSE(Find(&empty, 1124)->isEnabled());
    }
    // Set before the links are added, because adding a linked database tries its connection
    // through this layer.
    tv::databases::SetExternalDataBase(&layer);
    AddInternal("calc");
    AddLink("remote", 1, u"srv", u"sa", 1433);
    AddLink("notes", 9, u"/srv/texts", u"", 3306);
    AddLink("sheet", tv::databases::kKindExcel, u"/data/fruit.xlsx", u"", 3306);
    CDbListDlg dialog(*manager);
    dialog.resize(dialog.sizeHint());
    dialog.show();
    QTableWidget* list = dialog.List();
    // The rows stand in the order in which the entries were added, which the row numbers below
    // depend on.
    ASSERT_EQ(list->rowCount(), 4);
    // A file has no login and no port: its source is the file.
    EXPECT_EQ(Cell(list, 3, 2), QStringLiteral("sheet:/data/fruit.xlsx >> EXCEL"));
    EXPECT_EQ(Cell(list, 0, 0), QStringLiteral("calc"));
    EXPECT_EQ(Cell(list, 0, 1).toStdU16String(), Text(u"Internal database", u"Внутренняя база данных"));
    EXPECT_EQ(Cell(list, 0, 2), QStringLiteral("calc"));
    EXPECT_EQ(Cell(list, 1, 1).toStdU16String(), Text(u"Linked database", u"Связанная база данных"));
    // The source of a server link reads identifier, host, login and port, then the name of its
    // kind.
    EXPECT_EQ(Cell(list, 1, 2), QStringLiteral("remote:srv@sa:1433 >> SQL SERVER"));
    // An empty login leaves its @ and colon in place, and a kind without a name leaves nothing
    // after the arrows.
    EXPECT_EQ(Cell(list, 2, 2), QStringLiteral("notes:/srv/texts@:3306 >> "));
    // The source column shows its longest text whole.
    EXPECT_GE(list->horizontalHeader()->sectionSize(2), list->fontMetrics().horizontalAdvance(Cell(list, 1, 2)));
    // Selecting a row is what turns the two buttons on.
    list->selectRow(1);
    EXPECT_TRUE(Find(&dialog, 1123)->isEnabled());
    EXPECT_TRUE(Find(&dialog, 1124)->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), GetParam() ? QStringLiteral("Базы данных") : QStringLiteral("Databases"));
    tvtest::ExpectNothingClipped(dialog, "database list");
    tvtest::SaveScreenshot(dialog, QStringLiteral("databases_list_dialog_") + Suffix());
}

TEST_P(DbListTest, AddDialogValidations) {
    CDbAdd add(nullptr, manager.get());
    add.show();
    // The password field stays off until protection is ticked with 1118, and the button for the
    // connection settings is off while no method has been chosen.
    EXPECT_FALSE(Find(&add, 1185)->isEnabled());
    EXPECT_FALSE(Find(&add, 1122)->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(&add, 1185)->echoMode(), QLineEdit::Password);
    tvtest::ExpectNothingClipped(add, "add dialog");
    tvtest::SaveScreenshot(add, QStringLiteral("databases_add_dialog_") + Suffix());

    Click(&add, 1);  // no identifier
    // A dialog's result stays 0 until it is accepted, so 0 together with one box shows that OK was
    // refused and the dialog is still open.
    EXPECT_EQ(add.result(), 0);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Boxes()[0].text, Text(u"Type the identifier of the database.", u"Введите идентификатор базы данных."));
    EXPECT_EQ(tvtest::Boxes()[0].style & mb::IconMask, mb::IconWarning);

    tvtest::ClearBoxes();
    Find<QLineEdit>(&add, 1169)->setText(QStringLiteral("my base"));  // not a file name
    Click(&add, 1);
    EXPECT_EQ(add.result(), 0);
    EXPECT_EQ(tvtest::Boxes().size(), 1u);

    tvtest::ClearBoxes();
    Find<QLineEdit>(&add, 1169)->setText(QStringLiteral("mine"));
    // Ticking protection enables the password field, which is filled next.
    Click(&add, 1118);
    EXPECT_TRUE(Find(&add, 1185)->isEnabled());
    Find<QLineEdit>(&add, 1185)->setText(QStringLiteral("pw"));
    Click(&add, 1);  // a password but neither protection
    EXPECT_EQ(add.result(), 0);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Boxes()[0].style & mb::IconMask, mb::IconError);

    tvtest::ClearBoxes();
    // Adds the script kind of protection, as the access checks below show; with one kind chosen
    // the same OK goes through.
    Click(&add, 1135);
    Click(&add, 1);
    ASSERT_EQ(add.result(), QDialog::Accepted);
    EXPECT_TRUE(tvtest::Boxes().empty());
    EXPECT_EQ(add.EntryKind(), StreamData::KindLinked);  // no method chosen
    EXPECT_EQ(add.Identifier(), "mine");
    EXPECT_TRUE(add.IsProtected());
    EXPECT_EQ(add.Password(), "pw");
    EXPECT_FALSE(add.AccessChange());
    EXPECT_TRUE(add.AccessScript());

    // The load method makes an internal entry; a registered name is refused.
    AddInternal("taken");
    CDbAdd second(nullptr, manager.get());
    second.show();
    // 1166 selects the internal database and makes 1044 available, which stands for creating an
    // empty one; 1043 remains off.
    Click(&second, 1166);
    EXPECT_TRUE(Find(&second, 1044)->isEnabled());
    EXPECT_FALSE(Find(&second, 1043)->isEnabled());
    Click(&second, 1044);
    Find<QLineEdit>(&second, 1169)->setText(QStringLiteral("taken"));
    tvtest::ClearBoxes();
    Click(&second, 1);
    EXPECT_EQ(second.result(), 0);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    // The refusal has to name the identifier that is in use, not just say that one is.
    EXPECT_NE(tvtest::Boxes()[0].text.find(u"taken"), std::u16string::npos);
    // A refusal leaves the dialog usable: changing the name alone is enough for the next OK.
    Find<QLineEdit>(&second, 1169)->setText(QStringLiteral("free"));
    Click(&second, 1);
    ASSERT_EQ(second.result(), QDialog::Accepted);
    EXPECT_EQ(second.EntryKind(), StreamData::KindInternal);
    EXPECT_TRUE(second.CreateEmpty());
}

TEST_P(DbListTest, AddRegistersTheNewDatabase) {
    CDbListDlg dialog(*manager);
    dialog.show();
    // The add dialog is modal, so its watch is set up before the button that opens it is clicked.
    // The callback makes the choices for an empty internal database and presses OK.
    tvtest::ModalWatch addWatch(QStringLiteral("200"), [](QWidget& add) {
        Find<QLineEdit>(&add, 1169)->setText(QStringLiteral("fresh"));
        Click(&add, 1166);
        Click(&add, 1044);
        Click(&add, 1);
    });
    Click(&dialog, 1122);
    // The click has returned, so the add dialog is closed and the new row must already be in the
    // list.
    ASSERT_EQ(dialog.List()->rowCount(), 1);
    EXPECT_EQ(Cell(dialog.List(), 0, 0), QStringLiteral("fresh"));
    // An internal database consists of two files, its data in .tvfdb and its description in
    // .tvdml.
    EXPECT_TRUE(fs::exists(folder / "fresh.tvfdb"));
    EXPECT_TRUE(fs::exists(folder / "fresh.tvdml"));
    // A fresh manager has to find the entry, which shows that it was registered on disk and not
    // only added to the list.
    auto next = Restart();
    ASSERT_TRUE(next->FindDatabase("fresh", true));
    EXPECT_EQ(next->FindDatabase("fresh", true)->kind, StreamData::KindInternal);
}

TEST_P(DbListTest, AddLinksAnExternalDatabaseWithTheSettingsOfItsDialog) {
    tv::databases::SetExternalDataBase(&layer);
    CDbListDlg dialog(*manager);
    dialog.show();
    tvtest::ModalWatch addWatch(QStringLiteral("200"), [](QWidget& add) {
        Find<QLineEdit>(&add, 1169)->setText(QStringLiteral("shop"));
        Click(&add, 1165);
        // The watch for the connection dialog is a local of the outer callback, so it is still
        // alive when the click on 1122 further down opens that dialog.
        tvtest::ModalWatch connectWatch(QStringLiteral("199"), [&add](QWidget& connect) {
            // The items of the box count from 0 and the kinds from 1, hence the -1.
            Find<QComboBox>(&connect, 1166)->setCurrentIndex(tv::databases::kKindMySql - 1);
            Find<QLineEdit>(&connect, 1170)->setText(QStringLiteral("db.example"));
            Find<QLineEdit>(&connect, 1167)->setText(QStringLiteral("root"));
            Find<QLineEdit>(&connect, 1168)->setText(QStringLiteral("secret"));
            Find<QLineEdit>(&connect, 1175)->setText(QStringLiteral("shop"));
            Find<QLineEdit>(&connect, 1172)->setText(QStringLiteral("3307"));
            Click(&connect, 1);
            // OK of the add dialog once its settings dialog has closed.
            QTimer::singleShot(0, &add, [&add] { Click(&add, 1); });
        });
        // Does not return until the connection dialog has closed; the OK queued from inside it is
        // handled after that.
        Click(&add, 1122);
    });
    Click(&dialog, 1122);
    ASSERT_EQ(dialog.List()->rowCount(), 1);
    EXPECT_EQ(Cell(dialog.List(), 0, 2), QStringLiteral("shop:db.example@root:3307 >> MySQL"));
    EXPECT_EQ(layer.connects, 1);  // the link was tried once
    auto next = Restart();
    auto linked = next->FindDatabase("shop", true);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->kind, StreamData::KindLinked);
    // Checked with ASSERT because the lines below read through the pointer.
    ASSERT_TRUE(linked->settings);
    EXPECT_EQ(linked->settings->kind, tv::databases::kKindMySql);
    // The restarted manager gets the password back in clear, although the file check below does
    // not find it there: it is stored in a form that can be reversed.
    EXPECT_EQ(linked->settings->password, u"secret");
    EXPECT_EQ(linked->settings->port, 3307);
    // The stored password is enciphered, never in clear.
    std::string description;
    ASSERT_TRUE(tv::platform::ReadWholeFile(folder / "shop.tvdml", description));
    EXPECT_EQ(description.find("secret"), std::string::npos);
}

TEST_P(DbListTest, DeleteNamesWhatGoesAndKeepsTheDataAfterNo) {
    AddInternal("keep");
    AddInternal("drop");
    AddInternal("stay");
    CDbListDlg dialog(*manager);
    dialog.show();
    QTableWidget* list = dialog.List();

    // First the answer Cancel, which has to leave all three rows in place.
    tvtest::AnswerBoxes(mb::IdCancel);
    list->selectRow(2);
    Click(&dialog, 1124);
    EXPECT_EQ(list->rowCount(), 3);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    // Copied, so the checks below do not depend on the recorded list, which grows with the later
    // questions.
    const auto question = tvtest::Boxes()[0];
    EXPECT_EQ(question.style & mb::ButtonMask, mb::YesNoCancel);
    EXPECT_NE(question.text.find(u"stay"), std::u16string::npos);
    // The question lists the full path of both files, so the user sees what an answer of Yes would
    // remove.
    EXPECT_NE(question.text.find((folder / "stay.tvfdb").u16string()), std::u16string::npos);
    EXPECT_NE(question.text.find((folder / "stay.tvdml").u16string()), std::u16string::npos);

    // No takes the entry away with its description but keeps the data file, so the list shrinks
    // while keep.tvfdb remains.
    tvtest::AnswerBoxes(mb::IdNo);
    list->selectRow(0);
    Click(&dialog, 1124);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_TRUE(fs::exists(folder / "keep.tvfdb"));
    EXPECT_FALSE(fs::exists(folder / "keep.tvdml"));

    tvtest::AnswerBoxes(mb::IdYes);
    // Row 0 is "drop" now, since "keep" went with the answer before.
    list->selectRow(0);
    Click(&dialog, 1124);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_FALSE(fs::exists(folder / "drop.tvfdb"));
    EXPECT_FALSE(fs::exists(folder / "drop.tvdml"));
    EXPECT_EQ(Cell(list, 0, 0), QStringLiteral("stay"));
    // The manager has to forget the deleted entries as well, not just the rows of the list.
    ASSERT_EQ(manager->Entries().size(), 1u);
}

TEST_P(DbListTest, ProtectedEntriesAskForThePassword) {
    auto locked = AddInternal("locked");
    locked->isProtected = true;
    locked->password = "pw";
    // Protected for scripts only: accessChange stays off, and in that state the list refuses to
    // open or delete the entry without asking for a password.
    locked->accessScript = true;
    auto guarded = AddInternal("guarded");
    guarded->isProtected = true;
    guarded->password = "Geheim";
    // With this kind of protection the list asks for the password and goes on if it is right.
    guarded->accessChange = true;
    RecordingList dialog(*manager);
    dialog.show();
    QTableWidget* list = dialog.List();

    // Changes not allowed at all: nothing happens and nothing is said.
    list->selectRow(0);
    Click(&dialog, 1123);
    tvtest::AnswerBoxes(mb::IdYes);
    // The question is asked and answered Yes before the protection stops the deletion, which
    // accounts for exactly one box and for the files still being there.
    Click(&dialog, 1124);
    EXPECT_TRUE(dialog.opened.empty());
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_EQ(tvtest::Boxes().size(), 1u);  // the delete question only
    EXPECT_TRUE(fs::exists(folder / "locked.tvdml"));

    // A wrong password is refused with a warning; the right one opens.
    tvtest::ClearBoxes();
    list->selectRow(1);
    // Differs from the stored password in the case of one letter, so the comparison has to be
    // exact.
    AnswerPassword(dialog, 1123, QStringLiteral("geheim"));
    EXPECT_TRUE(dialog.opened.empty());
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Boxes()[0].text,
              Text(u"The password is wrong: access is refused.", u"Неверный пароль: в доступе отказано."));
    AnswerPassword(dialog, 1123, QStringLiteral("Geheim"));
    EXPECT_EQ(dialog.opened, std::vector<std::string>{"guarded"});
}

TEST_P(DbListTest, TableListOfAnInternalDatabase) {
    // Each table has one row and two columns, which the list shows as rows/columns, "1/2".
    auto entry = AddInternal("calc", {"alpha", "beta"});
    RecordingTables dialog(entry, *manager);
    dialog.grab = QStringLiteral("databases_viewer_from_list_") + Suffix();
    dialog.show();
    QTableWidget* tables = dialog.Tables();
    ASSERT_EQ(tables->rowCount(), 2);
    EXPECT_EQ(Cell(tables, 0, 0), QStringLiteral("alpha"));
    // An internal table's rows and columns, and its size, as a linked one's.
    EXPECT_EQ(Cell(tables, 0, 1), QStringLiteral("1/2"));
    const QString unit = GetParam() ? QStringLiteral(" байт") : QStringLiteral(" bytes");
    EXPECT_TRUE(Cell(tables, 0, 2).endsWith(unit)) << Cell(tables, 0, 2).toStdString();
    // The exact size is left open and only has to be above 0. toInt() gives 0 for a text that is
    // not a number, so such a text fails here too.
    EXPECT_GT(Cell(tables, 0, 2).chopped(unit.size()).toInt(), 0) << Cell(tables, 0, 2).toStdString();
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1189)->text(), QStringLiteral("calc"));
    // Viewing needs a selected table, and none is selected yet.
    EXPECT_FALSE(Find(&dialog, 1177)->isEnabled());
    EXPECT_FALSE(Find(&dialog, 1187)->isEnabled());  // no connection settings for an internal database
    // The entry was closed when the dialog was made, so the dialog has opened it itself.
    EXPECT_TRUE(entry->IsOpen());
    tables->selectRow(1);
    EXPECT_TRUE(Find(&dialog, 1177)->isEnabled());
    tvtest::ExpectNothingClipped(dialog, "table list");
    tvtest::SaveScreenshot(dialog, QStringLiteral("databases_tables_dialog_") + Suffix());

    Click(&dialog, 1177);
    // The pair is columns then rows, the reverse of the "1/2" in the list.
    EXPECT_EQ(dialog.viewed, (std::vector<std::pair<int, int>>{{2, 1}}));

    // A new table from the create-table dialog.
    tvtest::ModalWatch createWatch(QStringLiteral("214"), [](QWidget& create) {
        // The field dialog opens from within the create-table dialog, so its watch is set up
        // inside the outer callback, before the click on 1198.
        tvtest::ModalWatch fieldWatch(QStringLiteral("215"), [](QWidget& field) {
            Find<QLineEdit>(&field, 1203)->setText(QStringLiteral("value"));
            Click(&field, 1);
        });
        Click(&create, 1198);
        // The name is typed after the field has been added; OK then creates the table gamma with
        // its single column.
        Find<QLineEdit>(&create, 1195)->setText(QStringLiteral("gamma"));
        Click(&create, 1);
    });
    Click(&dialog, 1173);
    ASSERT_EQ(tables->rowCount(), 3);
    EXPECT_EQ(Cell(tables, 2, 0), QStringLiteral("gamma"));
    // The new table has one column and no row yet, so its size is 0.
    EXPECT_EQ(Cell(tables, 2, 1), QStringLiteral("0/1"));
    EXPECT_EQ(Cell(tables, 2, 2), QStringLiteral("0") + unit);

    // Delete alpha, asked with its name and the database's.
    tvtest::AnswerBoxes(mb::IdYes);
    tables->selectRow(0);
    Click(&dialog, 1175);
    // The boxes have not been cleared since the test began, so this also shows that viewing and
    // creating raised none.
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_NE(tvtest::Boxes()[0].text.find(u"alpha"), std::u16string::npos);
    EXPECT_NE(tvtest::Boxes()[0].text.find(u"calc"), std::u16string::npos);
    ASSERT_EQ(tables->rowCount(), 2);

    // OK renames the database with its files and saves it.
    Find<QLineEdit>(&dialog, 1189)->setText(QStringLiteral("counts"));
    // Until this OK the created and the deleted table are changes of the open database; it writes
    // them under the new name.
    Click(&dialog, 1);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(entry->IsOpen());  // opened for the dialog only
    EXPECT_FALSE(fs::exists(folder / "calc.tvfdb"));
    auto next = Restart();
    ASSERT_EQ(next->Entries().size(), 1u);
    auto renamed = next->FindDatabase("counts", false);
    ASSERT_TRUE(renamed);
    ASSERT_EQ(renamed->GetTableCount(), 2);
    // Alpha is gone and gamma follows beta, so both the deletion and the new table have reached
    // the file.
    EXPECT_EQ(renamed->database->GetTable(0)->Name(), "beta");
    EXPECT_EQ(renamed->database->GetTable(1)->Name(), "gamma");
}

TEST_P(DbListTest, TableListRefusalsKeepTheDialogAndCancelDropsChanges) {
    auto entry = AddInternal("calc", {"alpha"});
    auto other = AddInternal("other");
    entry->isProtected = true;
    entry->password = "pw";
    entry->accessChange = true;
    // Written to disk as well, because the last part of the test reads the protection back through
    // a new manager.
    ASSERT_TRUE(manager->WriteDescription(*entry));
    {
        CDBTablesDlg dialog(entry, *manager);
        dialog.show();
        EXPECT_TRUE(Find<QCheckBox>(&dialog, 1118)->isChecked());
        EXPECT_EQ(Find<QLineEdit>(&dialog, 1185)->echoMode(), QLineEdit::Password);
        // The name of another database is refused.
        Find<QLineEdit>(&dialog, 1189)->setText(QStringLiteral("other"));
        // The identifier belongs to the second entry, so OK reports it as registered and leaves
        // the dialog open.
        Click(&dialog, 1);
        EXPECT_EQ(dialog.result(), 0);
        ASSERT_EQ(tvtest::Boxes().size(), 1u);
        EXPECT_NE(tvtest::Boxes()[0].text.find(Text(u"registered already", u"уже зарегистрирована")),
              std::u16string::npos);
        // Protection without either kind is refused.
        tvtest::ClearBoxes();
        Find<QLineEdit>(&dialog, 1189)->setText(QStringLiteral("calc"));
        // Takes away the change protection, the one kind that was set, and leaves the entry
        // protected with neither.
        Click(&dialog, 1134);
        Click(&dialog, 1);
        EXPECT_EQ(dialog.result(), 0);
        ASSERT_EQ(tvtest::Boxes().size(), 1u);
        EXPECT_EQ(tvtest::Boxes()[0].style & mb::IconMask, mb::IconError);
        // Cancel after deleting a table: nothing is saved.
        tvtest::AnswerBoxes(mb::IdYes);
        dialog.Tables()->selectRow(0);
        Click(&dialog, 1175);
        // The row disappears at once, though the deletion is not saved yet.
        EXPECT_EQ(dialog.Tables()->rowCount(), 0);
        Click(&dialog, 2);
    }
    EXPECT_FALSE(entry->IsOpen());
    // Opened again from its file, the database has to have its table still, since Cancel closed it
    // without a save.
    auto reopened = manager->OpenDatabase(entry);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(entry->GetTableCount(), 1);
    // Closed again so that the next dialog meets a closed entry, as the first one did.
    manager->CloseDatabase(*entry);
    {
        // OK without changes keeps the protection.
        CDBTablesDlg dialog(entry, *manager);
        dialog.show();
        Click(&dialog, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The protection has to survive an OK that changed nothing, down to the password and to the
    // kind that was off.
    auto next = Restart();
    auto found = next->FindDatabase("calc", true);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isProtected);
    EXPECT_EQ(found->password, "pw");
    EXPECT_TRUE(found->accessChange);
    EXPECT_FALSE(found->accessScript);
}

TEST_P(DbListTest, TableListOfALinkedDatabaseShowsCountsAndSizes) {
    tv::databases::SetExternalDataBase(&layer);
    DataStructure t;
    t.SetName("measures");
    t.SetColumnCount(3);
    t.AddRow();
    DBData cell;
    cell.SetInt(1);
    t.SetCellAt(0, 0, cell);
    t.SetCellAt(0, 1, cell);
    cell.SetDouble(0.5);
    t.SetCellAt(0, 2, cell);
    layer.tables->AddTable(&t);
    auto link = AddLink("remote", tv::databases::kKindMySql, u"srv", u"root", 3306);
    // The option belongs to the whole program, so its value is kept and put back once the dialog
    // is gone.
    const int32_t kept = AppOptions().DbTableSizesIndex;
    AppOptions().DbTableSizesIndex = 3;
    {
        CDBTablesDlg dialog(link, *manager);
        dialog.show();
        ASSERT_EQ(dialog.Tables()->rowCount(), 1);
        EXPECT_EQ(Cell(dialog.Tables(), 0, 0), QStringLiteral("measures"));
        EXPECT_EQ(Cell(dialog.Tables(), 0, 1), QStringLiteral("1/3"));
        // The single row holds two integers and a double, 4 + 4 + 8 = 16 bytes.
        EXPECT_EQ(Cell(dialog.Tables(), 0, 2).toStdU16String(), Text(u"16 bytes", u"16 байт"));
        // A linked entry has connection settings, so the button that is off for an internal
        // database is on here.
        EXPECT_TRUE(Find(&dialog, 1187)->isEnabled());
        EXPECT_FALSE(link->IsOpen());  // the list's connection is closed again
        tvtest::SaveScreenshot(dialog, QStringLiteral("databases_tables_linked_") + Suffix());
    }
    AppOptions().DbTableSizesIndex = kept;

    // Without a connection the list is empty and the reason is said.
    layer.refuse = true;
    tvtest::ClearBoxes();
    // The boxes were cleared just before, so the one counted below comes from building or showing
    // this dialog.
    CDBTablesDlg refused(link, *manager);
    refused.show();
    EXPECT_EQ(refused.Tables()->rowCount(), 0);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_NE(tvtest::Boxes()[0].text.find(u"refused"), std::u16string::npos);
}

// The table list of an xlsx workbook: its sheets are viewed, and OK after a
// view closes the dialog without a word, though the workbook takes no save.
TEST(LinkedWorkbookTables, ViewAndOkOnAReadOnlyWorkbook) {
    // This test does not use the DbListTest fixture, so it sets the language and the boxes itself.
    tvtest::UseLanguage(false);
    tvtest::ClearBoxes();
    tvtest::AnswerBoxes(0);
    tvtest::TempDir dir;
    const fs::path book = dir.path() / "book.xlsx";
    bool ok = false;
    // Writes a workbook with one sheet named Data, holding a heading row and one row of values.
    // The error output is joined to the normal one so that a failure shows why.
    const std::string made = tvtest::RunCommand(
        "/usr/bin/python3 -c \"import sys, openpyxl; wb = openpyxl.Workbook(); wb.active.title = 'Data'; "
        "wb.active.append(['name', 'value']); wb.active.append(['pen', 2]); wb.save(sys.argv[1])\" " +
            book.string() + " 2>&1",
        &ok);
    ASSERT_TRUE(ok) << made;
    DataBaseManager manager(dir.path() / "databases");
    ASSERT_TRUE(manager.StartUp());
    tv::databases::InstallExternalLayer();
    DbConnectionSettings settings;
    settings.kind = tv::databases::kKindExcel;
    // For this workbook the path goes into the database field of the settings.
    settings.database = tv::platform::Utf8ToUtf16(book.string());
    auto entry = manager.AddDatabase(1, &settings, "book");
    ASSERT_TRUE(entry && manager.RegisterDatabase(entry));
    // Read after registering and before the dialog, so the comparison at the end shows that
    // neither the view nor OK touched the file.
    const std::string before = tvtest::ReadFileBytes(book);

    RecordingTables dialog(entry, manager);
    dialog.show();
    ASSERT_EQ(dialog.Tables()->rowCount(), 1);
    dialog.Tables()->selectRow(0);
    Click(&dialog, 1177);
    EXPECT_EQ(dialog.viewed.size(), 1u);
    Click(&dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(tvtest::Boxes().empty());
    EXPECT_EQ(tvtest::ReadFileBytes(book), before);
}

// The table list of a database on the MariaDB test server: counts from the
// server, a table made with the create-table dialog's types, a table shown
// with its booleans and NULLs.
TEST(LinkedServerTables, ListCreateAndViewOnTheServer) {
    TV_REQUIRE_MARIADB();
    tvtest::UseLanguage(false);
    tvtest::ClearBoxes();
    tvtest::AnswerBoxes(0);
    tvtest::TempDir dir;
    DataBaseManager manager(dir.path() / "databases");
    ASSERT_TRUE(manager.StartUp());
    tv::databases::InstallExternalLayer();
    DbConnectionSettings settings = tvtest::ServerDatabase("uilinked", true);
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    // Made through the server's own client and not through the layer under test. The rows hold a
    // set bit, a cleared bit and a NULL, the cases that the cell check at the end needs.
    ASSERT_TRUE(server.Client("CREATE TABLE uilinked.items (id INT PRIMARY KEY, ok BIT(1), name VARCHAR(20)); "
                              "INSERT INTO uilinked.items VALUES (1, 1, 'pen'), (2, 0, NULL);"));
    auto entry = manager.AddDatabase(1, &settings, "remote");
    ASSERT_TRUE(entry && manager.RegisterDatabase(entry));

    RecordingTables dialog(entry, manager);
    dialog.grab = QStringLiteral("databases_viewer_linked_server");
    dialog.show();
    QTableWidget* tables = dialog.Tables();
    ASSERT_EQ(tables->rowCount(), 1);
    EXPECT_EQ(Cell(tables, 0, 0), QStringLiteral("items"));
    // Two rows and three columns, as inserted above.
    EXPECT_EQ(Cell(tables, 0, 1), QStringLiteral("2/3"));

    // A new table with an INTEGER and a STRING field.
    auto addField = [](QWidget& create, const QString& name, int typeItem) {
        // The name and the type are captured by value. The watch is a local that lives until the
        // click on 1198 has returned, by which time the field has been entered.
        tvtest::ModalWatch fieldWatch(QStringLiteral("215"), [name, typeItem](QWidget& field) {
            Find<QLineEdit>(&field, 1203)->setText(name);
            tvtest::Choose(Find<QComboBox>(&field, 1205), typeItem);
            Click(&field, 1);
        });
        Click(&create, 1198);
    };
    // Capturing by reference works because the callback runs during the click on 1173, while
    // addField still exists.
    tvtest::ModalWatch createWatch(QStringLiteral("214"), [&](QWidget& create) {
        // Item 3 of the type box gives the server an int column and item 7 a varchar, as its own
        // catalogue confirms below.
        addField(create, QStringLiteral("qty"), 3);
        addField(create, QStringLiteral("note"), 7);
        Find<QLineEdit>(&create, 1195)->setText(QStringLiteral("made"));
        Click(&create, 1);
    });
    Click(&dialog, 1173);
    ASSERT_EQ(tables->rowCount(), 2);
    EXPECT_EQ(Cell(tables, 1, 0), QStringLiteral("made"));
    EXPECT_EQ(Cell(tables, 1, 1), QStringLiteral("0/2"));
    std::string out;
    // Asks the server itself, in column order, so the check does not rest on what the dialog
    // reports.
    ASSERT_TRUE(server.Client("SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                              "'uilinked' AND TABLE_NAME = 'made' ORDER BY ORDINAL_POSITION",
                              &out));
    EXPECT_EQ(out, "qty\tint\nnote\tvarchar\n");

    // The viewer shows the rows as the table gives them.
    tables->selectRow(0);
    Click(&dialog, 1177);
    EXPECT_EQ(dialog.viewed, (std::vector<std::pair<int, int>>{{3, 2}}));
    // The BIT(1) values appear as words. The NULL is shown as a blank, which the recorder trims to
    // an empty text.
    EXPECT_EQ(dialog.cells, (std::vector<std::vector<QString>>{{"1", "TRUE", "pen"}, {"2", "FALSE", ""}}));
    EXPECT_TRUE(tvtest::Boxes().empty());
    // The dialog is closed before the layer it works through is taken away.
    dialog.reject();
    tv::databases::SetExternalDataBase(nullptr);
}

// What the list and the viewer show of a server's table: its size as the
// server counts it, in a unit in which it does not read 0; a DECIMAL with
// every digit the server keeps; a double as its shortest text; binary data
// as hexadecimal text.
TEST(LinkedServerTables, SizesAndCellTextsAsTheServerHasThem) {
    TV_REQUIRE_MARIADB();
    tvtest::UseLanguage(false);
    tvtest::ClearBoxes();
    tvtest::AnswerBoxes(0);
    tvtest::TempDir dir;
    DataBaseManager manager(dir.path() / "databases");
    ASSERT_TRUE(manager.StartUp());
    tv::databases::InstallExternalLayer();
    DbConnectionSettings settings = tvtest::ServerDatabase("uitexts", true);
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    // Thirty decimals are more than a double can hold, so a DECIMAL read through one would lose
    // digits. The second row adds the smallest negative step, a very large double and a NULL.
    ASSERT_TRUE(server.Client("CREATE TABLE uitexts.v (id INT PRIMARY KEY, wide DECIMAL(40,30), d DOUBLE, b BLOB); "
                              "INSERT INTO uitexts.v VALUES (1, 1.123456789012345678901234567891, 0.1, x'00FF10'), "
                              "(2, -0.000000000000000000000000000001, 1e300, NULL);"));
    // The server's own texts of the same rows, and the bytes it counts.
    std::string serverRows, serverBytes;
    // HEX makes the binary column readable in the client's output and gives the form that the
    // viewer is expected to show.
    ASSERT_TRUE(server.Client("SELECT id, wide, d, HEX(b) FROM uitexts.v ORDER BY id", &serverRows));
    ASSERT_TRUE(server.Client("SELECT DATA_LENGTH + INDEX_LENGTH FROM information_schema.TABLES WHERE "
                              "TABLE_SCHEMA = 'uitexts' AND TABLE_NAME = 'v'",
                              &serverBytes));
    auto entry = manager.AddDatabase(1, &settings, "texts");
    ASSERT_TRUE(entry && manager.RegisterDatabase(entry));
    const int32_t kept = AppOptions().DbTableSizesIndex;
    AppOptions().DbTableSizesIndex = 0;  // bytes, else gigabytes
    {
        RecordingTables dialog(entry, manager);
        dialog.grab = QStringLiteral("databases_viewer_server_values");
        dialog.show();
        QTableWidget* tables = dialog.Tables();
        ASSERT_EQ(tables->rowCount(), 1);
        serverBytes.pop_back();  // its line end
        // The expected size is the server's own sum of data and index, so the test does not depend
        // on how the server stores the table.
        EXPECT_EQ(Cell(tables, 0, 2), QString::fromStdString(serverBytes) + QStringLiteral(" bytes"));
        tvtest::SaveScreenshot(dialog, QStringLiteral("databases_tables_server_sizes"));
        tables->selectRow(0);
        Click(&dialog, 1177);
        ASSERT_EQ(dialog.cells.size(), 2u);
        // python3: repr(0.1), repr(1e300)
        EXPECT_EQ(dialog.cells[0], (std::vector<QString>{"1", "1.123456789012345678901234567891", "0.1", "00FF10"}));
        // The viewer writes the exponent with a plus sign and leaves the NULL empty, whereas the
        // server's client prints 1e300 and NULL.
        EXPECT_EQ(dialog.cells[1], (std::vector<QString>{"2", "-0.000000000000000000000000000001", "1e+300", ""}));
        dialog.reject();
    }
    AppOptions().DbTableSizesIndex = kept;
    // Pins the server's own output, so a change there can be told apart from a change in the
    // viewer.
    EXPECT_EQ(serverRows, "1\t1.123456789012345678901234567891\t0.1\t00FF10\n"
                          "2\t-0.000000000000000000000000000001\t1e300\tNULL\n");
    EXPECT_TRUE(tvtest::Boxes().empty());

    // A server that is not there: one box, the driver's words with the
    // codes at the end, and the same text as the reason.
    DbConnectionSettings away = settings;
    // Everything but the port stays valid, so the failure is one of connecting and not of the
    // login.
    away.port = 1;
    tvtest::ClearBoxes();
    std::string error;
    // A link that cannot connect gives no entry, so there is nothing to register; the reason comes
    // back in error as well as in the box.
    EXPECT_EQ(manager.AddDatabase(1, &away, "away", &error), nullptr);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    // Converted to UTF-8 so that the box can be searched like the returned error text.
    const std::string box = tv::platform::Utf16ToUtf8(tvtest::Boxes()[0].text);
    EXPECT_NE(box.find("Can't connect"), std::string::npos) << box;
    EXPECT_NE(box.find("(server code 2002, SQLSTATE HY000)"), std::string::npos) << box;
    EXPECT_EQ(tvtest::Boxes()[0].caption, u"Tervalon Database Error");
    EXPECT_NE(error.find("(server code 2002, SQLSTATE HY000)"), std::string::npos) << error;
    tv::databases::SetExternalDataBase(nullptr);
}

// Bool() yields false and true, so each DbListTest runs once in either language, and the function
// turns the parameter into the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Languages, DbListTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Russian" : "English"; });

}  // namespace
