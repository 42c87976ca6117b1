// The database windows through the real main window, in English and in
// Russian: Service, Database list with a server that stops answering (the
// MariaDB test server frozen with SIGSTOP): Add and View wait in the box
// with Cancel and say one failure in the interface's language with what
// failed; a script's refusal by the server is said in words with the
// server's code, in its box and its warning; the viewer's rows From and To;
// the Database page of Settings takes input. Waits end with events (a box,
// a click, the server's time limit of 1 second), never after a time of
// the test's own.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "../databases/mariadb_server.h"
#include "../databases/server_locks.h"
#include "app/maintab1.h"
#include "app/editor/openfilespane.h"
#include "app/monitor/executionmonitor.h"
#include "app_fixture.h"
#include "databases/databasemanager.h"
#include "databases/ui/datagrid.h"
#include "databases/ui/tableviewer.h"
#include "platform/codepage.h"
#include "qt_test_support.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/optionsdlg.h"
#include "settings/ui/optionspages.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;
namespace fs = std::filesystem;
using tv::platform::Utf16ToUtf8;

template <class T = QWidget>
T* Find(const QWidget* root, int id) {
    T* control = tv::settings::ui::Control<T>(root, id);
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

void Click(const QWidget* root, int id) { Find<QAbstractButton>(root, id)->click(); }

bool SelectRow(QTableWidget& list, const QString& name) {
    for (int row = 0; row < list.rowCount(); ++row)
        if (list.item(row, 0) && list.item(row, 0)->text() == name) {
            list.selectRow(row);
            return true;
        }
    return false;
}

// Latin words of a Russian text besides the allowed ones.
QStringList EnglishWords(QString text, const QStringList& allowed) {
    for (const QString& a : allowed) text.remove(a);
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();) words << it.next().captured();
    return words;
}

struct ThawAtEnd {
    ~ThawAtEnd() { tvtest::MariaDbServer::Get().Thaw(); }
};

class DatabaseWindowsTest : public tvtest::AppFixture, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }
    bool Russian() const { return GetParam(); }
    QString Suffix() const { return Russian() ? QStringLiteral("ru") : QStringLiteral("en"); }
    std::string Text(const char* english, const char* russian) const { return Russian() ? russian : english; }
    // The program started in the language of the test, with no database
    // registered by a test before it.
    void Start() {
        std::error_code ec;
        fs::remove_all(tv::platform::UserDataFolder() / "databases", ec);
        tv::platform::RegistryStore::Instance().SetValue(
            tv::platform::RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile",
            tv::platform::RegValue::FromString(Russian() ? "russian.xml" : "english.xml"));
        ShowDialog(&boxes);
    }
    std::string BoxTexts() {
        std::string all;
        for (const auto& box : boxes.Boxes()) all += Utf16ToUtf8(box.caption) + ": " + Utf16ToUtf8(box.text) + "\n";
        return all;
    }
    // The one box shown since the last Clear, as UTF-8.
    std::string OneBox() {
        const std::vector<tv::platform::RecordedBox> shown = boxes.Boxes();
        EXPECT_EQ(shown.size(), 1u) << BoxTexts();
        return shown.empty() ? std::string() : Utf16ToUtf8(shown[0].text);
    }
    // Service, Database list; f runs in it, then the list closes.
    void InDatabaseList(const std::function<void(QWidget&)>& f) {
        bool reached = false;
        tvtest::ModalWatch watch1(QStringLiteral("197"), [&](QWidget& list) {
            reached = true;
            f(list);
            static_cast<QDialog&>(list).reject();
        });
        dialog->OnCommand(cmd::DatabaseList);
        EXPECT_TRUE(reached);
    }
    // In the list: the table list of a database; f runs in it, then it closes.
    void InTables(QWidget& list, const QString& database, const std::function<void(QWidget&)>& f) {
        auto* databases = Find<QTableWidget>(&list, 1163);
        ASSERT_TRUE(SelectRow(*databases, database)) << database.toStdString();
        bool reached = false;
        tvtest::ModalWatch watch2(QStringLiteral("212"), [&](QWidget& tables) {
            reached = true;
            f(tables);
            static_cast<QDialog&>(tables).reject();
        });
        Click(&list, 1123);
        EXPECT_TRUE(reached);
    }
    // The server's database made afresh and registered as the linked
    // database entry.
    void RegisterServer(const std::string& entryName, const std::string& database) {
        DbConnectionSettings settings = tvtest::ServerDatabase(database, true);
        DataBaseManager* manager = AppDatabaseManager();
        ASSERT_NE(manager, nullptr);
        auto entry = manager->AddDatabase(1, &settings, entryName);
        ASSERT_TRUE(entry && manager->RegisterDatabase(entry));
    }
    // The report as the monitor shows it now.
    QString Report() {
        ExecutionMonitor& monitor = *dialog->ScriptsPage()->Monitor();
        monitor.FlushReport();
        return monitor.ReportText();
    }
    bool Enabled(int id) { return dialog->Command(id)->isEnabled(); }
    // The options' time limits (the running program reads them).
    static void Limits(int32_t connect, int32_t query) {
        AppOptions().DbConnectTimeout = connect;
        AppOptions().DbQueryTimeout = query;
    }
};

// Add and View on a server that stops answering, through Service,
// Database list.
TEST_P(DatabaseWindowsTest, AFrozenServerWaitsWithCancelAndSaysOneFailureInTheLanguage) {
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    ASSERT_TRUE(server.Running()) << server.Error();
    ASSERT_TRUE(server.Client("DROP DATABASE IF EXISTS appfrozen; CREATE DATABASE appfrozen; "
                              "CREATE TABLE appfrozen.fruit (id INT PRIMARY KEY, name VARCHAR(20)); "
                              "INSERT INTO appfrozen.fruit VALUES (1, 'apple'), (2, 'pear'), (3, 'plum')"));
    Start();
    ThawAtEnd thaw;
    Limits(600, 600);  // only Cancel ends a wait
    InDatabaseList([&](QWidget& list) {
        // Add: the link typed in the add dialog and its connection settings.
        bool added = false;
        tvtest::ModalWatch watch3(QStringLiteral("200"), [&](QWidget& add) {
            Find<QLineEdit>(&add, 1169)->setText(QStringLiteral("remote"));
            Click(&add, 1165);
            tvtest::ModalWatch watch4(QStringLiteral("199"), [&](QWidget& connect) {
                auto* kinds = Find<QComboBox>(&connect, 1166);
                kinds->setCurrentIndex(3);  // MySQL
                emit kinds->activated(3);
                Find<QLineEdit>(&connect, 1170)->setText(QStringLiteral("127.0.0.1"));
                Find<QLineEdit>(&connect, 1172)->setText(QString::number(server.Port()));
                Find<QLineEdit>(&connect, 1167)->setText(QString::fromLatin1(tvtest::MariaDbServer::kUser));
                Find<QLineEdit>(&connect, 1168)->setText(QString::fromLatin1(tvtest::MariaDbServer::kPassword));
                Find<QLineEdit>(&connect, 1175)->setText(QStringLiteral("appfrozen"));
                Click(&connect, 1);
            });
            Click(&add, 1122);
            ASSERT_TRUE(server.Freeze());
            boxes.Clear();
            bool cancelled = false;
            tvtest::ModalWatch watch5(QStringLiteral("dbwait"), [&](QWidget& box) {
                tvtest::SaveScreenshot(box, QStringLiteral("app_database_wait_box_") + Suffix());
                Click(&box, 2);
                cancelled = true;
            });
            Click(&add, 1);
            EXPECT_TRUE(cancelled);
            EXPECT_TRUE(add.isVisible());
            EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();

            Limits(1, 1);
            Click(&add, 1);
            const std::string failed = OneBox();
            EXPECT_EQ(failed, Text("The database could not be added: the server did not accept the connection within 1 "
                                   "second (Settings, Database page: \"Give up a connection after (seconds)\" sets the time)",
                                   "Не удалось добавить базу данных: сервер не принял соединение за 1 с (время "
                                   "задаёт поле «Прервать подключение через (секунд)» на странице «База данных» настроек)"));
            {
                // The field is named as Settings labels it in this language.
                LangWindow settingsTexts;
                settingsTexts.LoadTexts(u"options", u"window");
                QString label = QString::fromStdU16String(settingsTexts.GetText(155));
                if (label.endsWith(QLatin1Char(':'))) label.chop(1);
                EXPECT_FALSE(label.isEmpty());
                EXPECT_TRUE(QString::fromStdString(failed).contains(label)) << label.toStdString();
            }
            EXPECT_TRUE(add.isVisible());
            EXPECT_EQ(Find<QLineEdit>(&add, 1169)->text(), QStringLiteral("remote"));
            tvtest::SaveScreenshot(add, QStringLiteral("app_database_add_kept_") + Suffix());

            server.Thaw();
            Limits(600, 600);
            boxes.Clear();
            Click(&add, 1);
            added = !add.isVisible();
        });
        Click(&list, 1122);
        ASSERT_TRUE(added);
        EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
        tvtest::SaveScreenshot(list, QStringLiteral("app_database_list_added_") + Suffix());

        // View: its table list, a first view, then the server stops.
        InTables(list, QStringLiteral("remote"), [&](QWidget& tables) {
            auto* names = Find<QTableWidget>(&tables, 1172);
            ASSERT_TRUE(SelectRow(*names, QStringLiteral("fruit")));
            int viewed = 0;
            tvtest::ModalWatch watch6(QStringLiteral("216"), [&](QWidget& viewer) {
                ++viewed;
                EXPECT_EQ(static_cast<DBTableDlg&>(viewer).Grid().GetRowCount(), 3);
                static_cast<QDialog&>(viewer).accept();
            });
            Click(&tables, 1177);
            ASSERT_EQ(viewed, 1);

            ASSERT_TRUE(server.Freeze());
            bool cancelled = false;
            tvtest::ModalWatch watch7(QStringLiteral("dbwait"), [&](QWidget& box) {
                Click(&box, 2);
                cancelled = true;
            });
            Click(&tables, 1177);
            EXPECT_TRUE(cancelled);
            EXPECT_EQ(viewed, 1);
            EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();

            Limits(1, 1);
            Click(&tables, 1177);
            const std::string failed = OneBox();
            EXPECT_EQ(failed.rfind(Text("The table \"fruit\" could not be opened: the server did not ",
                                        "Не удалось открыть таблицу «fruit»: сервер не "),
                                   0),
                      0u)
                << failed;
            if (Russian()) {
                const QStringList english = EnglishWords(QString::fromStdString(failed), {QStringLiteral("fruit")});
                EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char(' ')).toStdString();
            }
            EXPECT_EQ(viewed, 1);
            server.Thaw();
            Limits(600, 600);
        });
    });
}

// A script's table the server does not have: the box and the warning say
// it in words, with the server's code at the end, in the interface's
// language (the server's own words aside).
TEST_P(DatabaseWindowsTest, AScriptsRefusalIsSaidInWordsWithTheServersCode) {
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    ASSERT_TRUE(server.Running()) << server.Error();
    ASSERT_TRUE(server.Client("DROP DATABASE IF EXISTS appscript; CREATE DATABASE appscript;"));
    Start();
    RegisterServer("shop", "appscript");

    auto* pane = dialog->ScriptsPage()->OpenFiles();
    const int tab = pane->AddFile(QStringLiteral("missing.tvnscr"), QString());
    pane->SetFileText(QStringLiteral("db = opendb(\"shop\");\nt = opentable(db, \"nosuchtable\");\n"
                                     "print(deletetabledb(db, \"nosuchtable\"));\n"),
                      tab);
    boxes.Clear();
    ASSERT_TRUE(RunUntilEnded());
    const QString report = Report();
    const std::string opened = Text("base table or view not found: Table 'appscript.nosuchtable' doesn't exist (server "
                                    "code 1146, SQLSTATE 42S02)",
                                    "базовая таблица или представление не найдены: Table 'appscript.nosuchtable' "
                                    "doesn't exist (код сервера 1146, SQLSTATE 42S02)");
    const std::string dropped = Text("base table or view not found: Unknown table 'appscript.nosuchtable' (server code "
                                     "1051, SQLSTATE 42S02)",
                                     "базовая таблица или представление не найдены: Unknown table "
                                     "'appscript.nosuchtable' (код сервера 1051, SQLSTATE 42S02)");
    EXPECT_TRUE(report.contains(QString::fromStdString(opened))) << report.toStdString();
    EXPECT_TRUE(report.contains(QString::fromStdString(dropped))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("Number ="))) << report.toStdString();
    // A box for each refusal (the end-of-run count aside), its caption in
    // the language, its text as the warning's with a capital.
    int refusals = 0;
    for (const auto& box : boxes.Boxes()) {
        const std::string text = Utf16ToUtf8(box.text);
        if (text.find("SQLSTATE") == std::string::npos) continue;
        ++refusals;
        EXPECT_EQ(Utf16ToUtf8(box.caption), Text("Tervalon Database Error", "Tervalon: ошибка базы данных"));
        const QString shown = QString::fromStdString(text);
        auto capitalised = [](const std::string& t) {
            QString q = QString::fromStdString(t);
            q[0] = q[0].toUpper();
            return q;
        };
        EXPECT_TRUE(shown == capitalised(opened) || shown == capitalised(dropped)) << text;
    }
    EXPECT_EQ(refusals, 2) << BoxTexts();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("app_database_script_refusal_") + Suffix());
}

// Stop ends a run whatever its calls to the server wait for, and the window
// offers Run again: a run that went on after the server refused a text of
// two statements sent after a save (the connection then closed at the
// run's end), and a run whose statement waits for a row another session
// keeps locked. The run's warnings are in the report in the language.
TEST_P(DatabaseWindowsTest, StopEndsARunWhateverItsServerCallsWaitFor) {
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    ASSERT_TRUE(server.Running()) << server.Error();
    Start();
    RegisterServer("shop", "appstop");
    ASSERT_TRUE(server.Client("CREATE TABLE appstop.hh (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE = InnoDB;"
                              "CREATE TABLE appstop.held (id INT PRIMARY KEY) ENGINE = InnoDB"));
    auto lock = tvtest::RowLockOf("appstop", u"INSERT INTO held VALUES (1)");
    struct Case {
        const char* name;
        QString script;
        // What tells that the run waits where Stop is to meet it.
        std::function<bool()> waits;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"two statements after a save",
         QStringLiteral("db = opendb(\"shop\");\nt = opentable(db, \"hh\");\n"
                        "addrowdb(t); savetodb(t, 0, 1); savetodb(t, 1, \"a\");\nprint(\"saved \", updatedb(t));\n"
                        "print(\"two \", querydb(db, \"INSERT INTO hh VALUES (2, 'b'); INSERT INTO hh VALUES (3, 'c')\"));\n"
                        "print(\"ready\");\nwhile (1) { sleep(20); }\n"),
         [] { return true; },
         Text("(line 5 function database) :syntax error or access violation: You have an error in your SQL syntax",
              "(строка 5 функция database) :синтаксическая ошибка или нарушение доступа: You have an error in your "
              "SQL syntax")},
        {"a statement waiting for a locked row",
         QStringLiteral("db = opendb(\"shop\");\nprint(\"ready\");\n"
                        "print(\"inserted \", querydb(db, \"INSERT INTO held VALUES (1)\"));\n"),
         [] {
             return tvtest::ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = 'appstop' AND "
                                        "INFO = 'INSERT INTO held VALUES (1)'",
                                        "1\n");
         },
         Text("(line 3 function database) :the run was stopped before the server answered; the server may still carry "
              "the statement out",
              "(строка 3 функция database) :выполнение остановлено до ответа сервера; сервер ещё может выполнить "
              "оператор")},
    };
    auto* pane = dialog->ScriptsPage()->OpenFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int tab = pane->AddFile(QString::fromUtf8(c.name) + QStringLiteral(".tvnscr"), QString());
        pane->SetFileText(c.script, tab);
        const int ends = RunEnds();
        dialog->OnCommand(cmd::Run);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return Report().contains(QStringLiteral("ready")); })) << Report().toStdString();
        ASSERT_TRUE(c.waits());
        EXPECT_TRUE(Enabled(cmd::Stop));
        dialog->OnCommand(cmd::Stop);
        ASSERT_TRUE(WaitRunEnds(ends + 1)) << Report().toStdString();
        EXPECT_TRUE(Enabled(cmd::Run));
        EXPECT_FALSE(Enabled(cmd::Stop));
        const QString report = Report();
        EXPECT_TRUE(report.contains(QString::fromStdString(c.warning))) << report.toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("inserted"))) << report.toStdString();
        tvtest::SaveScreenshot(*dialog, QStringLiteral("app_database_stop_") +
                                            QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) +
                                            QLatin1Char('_') + Suffix());
    }
    // The save stands; the text of two statements was refused whole.
    EXPECT_EQ(tvtest::Rows("SELECT id, v FROM appstop.hh ORDER BY id"), "1\ta\n");
}

// The viewer's rows From and To through Service, Database list, on an
// internal table of eight rows; an array's columns by their indexes.
TEST_P(DatabaseWindowsTest, TheViewersRowsFromAndToShowThatRange) {
    Start();
    auto* pane = dialog->ScriptsPage()->OpenFiles();
    const int tab = pane->AddFile(QStringLiteral("rows.tvnscr"), QString());
    pane->SetFileText(QStringLiteral("db = opendb(\"rowsdb\");\n"
                                     "t = createtabledb(db, \"numbers\", (\"n\", \"m\"));\n"
                                     "for (i = 0; i < 8; i = i + 1) { addrowdb(t); dbseek(t, i); savetodb(t, \"n\", i * 10);\n"
                                     "  m = creatematrix(); setmatrixsize(m, 2, 3); savetodb(t, \"m\", m); }\n"
                                     "nothing = createtabledb(db, \"empty\", (\"k\"));\n"
                                     "print(updatedb(db));\n"),
                      tab);
    DataBaseManager* manager = AppDatabaseManager();
    ASSERT_NE(manager, nullptr);
    auto entry = manager->AddDatabase(0, nullptr, "rowsdb");
    ASSERT_TRUE(entry && manager->RegisterDatabase(entry));
    ASSERT_TRUE(RunUntilEnded());
    dialog->ScriptsPage()->Monitor()->FlushReport();
    // updatedb's 1 and nothing else: no warning, no error.
    ASSERT_EQ(dialog->ScriptsPage()->Monitor()->ReportText(), QStringLiteral("1"))
        << dialog->ScriptsPage()->Monitor()->ReportText().toStdString();

    InDatabaseList([&](QWidget& list) {
        InTables(list, QStringLiteral("rowsdb"), [&](QWidget& tables) {
            auto* names = Find<QTableWidget>(&tables, 1172);
            ASSERT_TRUE(SelectRow(*names, QStringLiteral("numbers")));
            EXPECT_EQ(names->item(0, 1)->text(), QStringLiteral("8/2"));
            bool viewed = false;
            tvtest::ModalWatch watch8(QStringLiteral("216"), [&](QWidget& window) {
                viewed = true;
                auto& viewer = static_cast<DBTableDlg&>(window);
                tv::databases::ui::CDataGrid& grid = viewer.Grid();
                ASSERT_EQ(grid.GetRowCount(), 8);
                auto* from = Find<QLineEdit>(&viewer, 1180);
                auto* to = Find<QLineEdit>(&viewer, 1183);
                EXPECT_EQ(to->text(), QStringLiteral("7"));
                for (auto [edit, text] : {std::pair{from, QStringLiteral("2")}, std::pair{to, QStringLiteral("5")}}) {
                    edit->setFocus();
                    edit->selectAll();
                    QTest::keyClicks(edit, text);
                }
                QTest::keyClick(to, Qt::Key_Return);
                EXPECT_TRUE(viewer.isVisible());
                ASSERT_EQ(grid.GetRowCount(), 4);
                QString text;
                for (int g = 0; g < 4; ++g) {
                    grid.GetCellText(g, 0, &text);
                    EXPECT_EQ(text, QString::number((g + 2) * 10)) << g;
                }
                tvtest::SaveScreenshot(viewer, QStringLiteral("app_database_viewer_rows_") + Suffix());
                EXPECT_TRUE(viewer.RangeNote().isEmpty());
                // What is no row number is refused with a word, and the rows
                // stay; a range that holds no row says so.
                struct Typed {
                    const char* from;
                    const char* to;
                    int rows;
                    const char* english;
                    const char* russian;
                };
                const Typed typed[] = {
                    {"abc", "5", 4, "\"abc\" is no row number: the rows shown stay as they were.",
                     "«abc» — не номер строки: показаны прежние строки."},
                    {"7", "3", 0, "From 7 is past To 3: the range holds no row.",
                     "«От» 7 больше, чем «До» 3: в диапазоне нет ни одной строки."},
                    {"2", "x9", 2, "\"x9\" is no row number: the rows shown stay as they were.",
                     "«x9» — не номер строки: показаны прежние строки."},
                    {"12", "", 0, "The range holds no row of the table: its rows are numbered 0 to 7.",
                     "В диапазоне нет ни одной строки таблицы: её строки пронумерованы с 0 по 7."},
                    {"", "", 8, "", ""},
                };
                for (const Typed& t : typed) {
                    SCOPED_TRACE(std::string(t.from) + " to " + t.to);
                    for (auto [edit, text] : {std::pair{from, t.from}, std::pair{to, t.to}}) {
                        edit->setFocus();
                        edit->selectAll();
                        if (*text) QTest::keyClicks(edit, QString::fromUtf8(text));
                        else QTest::keyClick(edit, Qt::Key_Delete);
                    }
                    EXPECT_EQ(viewer.RangeNote().toStdString(), Text(t.english, t.russian));
                    EXPECT_EQ(grid.GetRowCount(), t.rows);
                    if (std::string(t.from) == "7")
                        tvtest::SaveScreenshot(viewer, QStringLiteral("app_database_viewer_no_rows_") + Suffix());
                }
                viewer.ShowRows(2, 5);
                // The array of row 3 (grid row 1) opens in a viewer of its own.
                bool nested = false;
                tvtest::ModalWatch watch9(QStringLiteral("216"), [&](QWidget& inner) {
                    nested = true;
                    auto& array = static_cast<DBTableDlg&>(inner);
                    EXPECT_EQ(array.Grid().ColumnName(0), QStringLiteral("[0][0..2]"));
                    EXPECT_EQ(array.Grid().ColumnName(1), QStringLiteral("[1][0..2]"));
                    tvtest::SaveScreenshot(inner, QStringLiteral("app_database_viewer_array_") + Suffix());
                    static_cast<QDialog&>(inner).accept();
                }, &viewer);
                auto* window2 = grid.Window();
                window2->EnsureVisible(1, 1);
                const QPoint at = window2->CellRect(1, 1).center();
                QTest::mouseClick(window2->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseDClick(window2->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseRelease(window2->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                EXPECT_TRUE(nested);
                static_cast<QDialog&>(window).accept();
            });
            Click(&tables, 1177);
            EXPECT_TRUE(viewed);

            // An empty table opens with both ends blank, and says it has no
            // rows.
            ASSERT_TRUE(SelectRow(*names, QStringLiteral("empty")));
            bool emptyViewed = false;
            tvtest::ModalWatch watch10(QStringLiteral("216"), [&](QWidget& window) {
                emptyViewed = true;
                auto& viewer = static_cast<DBTableDlg&>(window);
                EXPECT_TRUE(Find<QLineEdit>(&viewer, 1180)->text().isEmpty());
                EXPECT_TRUE(Find<QLineEdit>(&viewer, 1183)->text().isEmpty());
                EXPECT_EQ(viewer.Grid().GetRowCount(), 0);
                EXPECT_EQ(viewer.RangeNote().toStdString(), Text("The table has no rows.", "В таблице нет строк."));
                tvtest::SaveScreenshot(viewer, QStringLiteral("app_database_viewer_empty_") + Suffix());
                static_cast<QDialog&>(window).accept();
            });
            Click(&tables, 1177);
            EXPECT_TRUE(emptyViewed);
        });
    });
}

// Service, Settings: the Database page takes input and says when a new
// folder is read; a time limit typed there is the one the program uses.
TEST_P(DatabaseWindowsTest, TheDatabasePageOfSettingsTakesInput) {
    Start();
    bool shown = false;
    tvtest::ModalWatch watch = tvtest::WhenModal<OptionsDlg>([&](OptionsDlg& shownDialog) {
        OptionsDlg* options = &shownDialog;
        shown = true;
        options->Tree()->setCurrentItem(options->TreeItem(3));
        QWidget* page = options->Page(3);
        EXPECT_TRUE(page->isEnabled());
        for (int id : {1182, 1183, 1145, 1241, 1243}) EXPECT_TRUE(Find(page, id)->isEnabled()) << id;
        const QString note = Find<QLabel>(page, 1247)->text();
        EXPECT_EQ(note.toStdString(),
                  Text("A new folder is read at the next start of the program; the databases of the old folder stay in it.",
                       "Новая папка читается при следующем запуске программы; базы данных прежней папки остаются в ней."));
        auto* connect = Find<QLineEdit>(page, 1241);
        connect->setFocus();
        connect->selectAll();
        QTest::keyClicks(connect, QStringLiteral("7"));
        tvtest::SaveScreenshot(*options, QStringLiteral("app_settings_database_page_") + Suffix());
        options->OnButtonOK();
    });
    dialog->OnCommand(cmd::Settings);
    ASSERT_TRUE(shown);
    EXPECT_EQ(AppOptions().DbConnectTimeout, 7);
}

INSTANTIATE_TEST_SUITE_P(Languages, DatabaseWindowsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Russian" : "English"; });

}  // namespace
