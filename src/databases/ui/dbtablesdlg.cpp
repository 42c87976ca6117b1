// The table list of a database (see dbtablesdlg.h).
#include "databases/ui/dbtablesdlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "databases/databasemanager.h"
#include "databases/databaserename.h"
#include "databases/dberrors.h"
#include "databases/dbnames.h"
#include "databases/dbtablehandle.h"
#include "databases/ui/adddbtabledlg.h"
#include "databases/ui/dbconnectdlg.h"
#include "databases/ui/dblock.h"
#include "databases/ui/listtable.h"
#include "databases/ui/serverwait.h"
#include "databases/ui/tableviewer.h"
#include "databases/ui/viewtexts.h"
#include "foundation/globfunctions.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/optionscontainer.h"
#include "settings/ui/controltexts.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

namespace mb = tv::platform::mb;
using tv::databases::ui::LockDatabases;
using tv::settings::ui::Control;
using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

namespace {

// Texts of the section "dbtables" beyond the labels.
constexpr int kTextDeleteCaption = 6;
constexpr int kTextDeleteQuestion = 7;
constexpr int kTextIncomplete = 14;
constexpr int kTextIncompleteCaption = 15;
constexpr int kTextFirstUnit = 19;
constexpr int kTextDeleteLinked = 23;
constexpr int kTextErrorCaption = 24;
constexpr int kTextRenameFailed = 25;
constexpr int kTextSaveFailed = 26;
constexpr int kTextCreateFailed = 27;
constexpr int kTextOpenFailed = 28;
constexpr int kTextNoExternalEdit = 29;
constexpr int kTextOpenDatabaseFailed = 30;
constexpr int kTextBadId = 31;
constexpr int kTextSheetRows = 32;
constexpr int kTextDeleteFailed = 33;
constexpr int kTextListFailed = 34;

template <class T>
T* Named(T* widget, int id) {
    widget->setObjectName(IdName(id));
    return widget;
}

std::u16string Filled(std::u16string text, const std::u16string& first, const std::u16string& second) {
    size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, first);
    at = text.find(u"%2");
    if (at != std::u16string::npos) text.replace(at, 2, second);
    return text;
}

// The type code of scripts nearest to an external column type, for layers
// that read the code rather than the SQL type name of a new column.
int32_t ScriptTypeOfColumn(int32_t columnType) {
    switch (columnType) {
        case 0: return 0;             // bool
        case 1: return 1;             // byte
        case 2: return 2;             // short
        case 3: return 3;             // int
        case 4: case 5: return 4;     // int64 (and unsigned 64-bit)
        case 6: return 5;             // double
        case 9: case 10: case 11: return 8;  // the date-time kinds
        default: return 6;            // texts and binary data
    }
}

int32_t ColumnTypeOfName(const std::u16string& typeName) {
    for (int32_t code = 0; code <= 12; ++code)
        if (!typeName.empty() && AddNewDbPole::StoredTypeName(code) == typeName) return code;
    return 7;
}

}  // namespace

CDBTablesDlg::CDBTablesDlg(std::shared_ptr<StreamData> entry, DataBaseManager& manager, QWidget* parent)
    : QDialog(parent), entry_(std::move(entry)), manager_(manager) {
    setObjectName(QStringLiteral("212"));
    auto* tablesGroup = Named(new QGroupBox(QStringLiteral("Список таблиц базы данных"), this), 1171);
    tables_ = Named(new tv::databases::ui::ListTable(0, 3, QSize(460, 200), tablesGroup), 1172);
    tables_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tables_->setSelectionMode(QAbstractItemView::SingleSelection);
    tables_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tables_->verticalHeader()->hide();
    tables_->verticalHeader()->setDefaultSectionSize(tables_->fontMetrics().height() + 8);
    tables_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tables_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < 3; ++c) tables_->setHorizontalHeaderItem(c, new QTableWidgetItem());
    auto* create = Named(new QPushButton(QStringLiteral("Создать"), tablesGroup), 1173);
    auto* edit = Named(new QPushButton(QStringLiteral("Правка опр."), tablesGroup), 1174);
    auto* remove = Named(new QPushButton(QStringLiteral("Удалить"), tablesGroup), 1175);
    auto* view = Named(new QPushButton(QStringLiteral("Просмотр"), tablesGroup), 1177);
    auto* settings = Named(new QPushButton(QStringLiteral("Настройки подключения"), tablesGroup), 1187);
    auto* idGroup = Named(new QGroupBox(QStringLiteral("ID доступа"), this), 1188);
    auto* id = Named(new QLineEdit(idGroup), 1189);
    auto* accessGroup = Named(new QGroupBox(QStringLiteral("Параметры доступа"), this), 1190);
    auto* protect = Named(new QCheckBox(QStringLiteral("Защитить доступ паролем"), accessGroup), 1118);
    auto* password = Named(new QLineEdit(accessGroup), 1185);
    password->setEchoMode(QLineEdit::Password);
    auto* change = Named(new QCheckBox(QStringLiteral("Защитить доступ к изменению доступа"), accessGroup), 1134);
    auto* script = Named(new QCheckBox(QStringLiteral("Защитить доступ при работе со скриптами"), accessGroup), 1135);
    auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), 1);
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("Отмена"), this), 2);
    for (QPushButton* b : {create, edit, remove, view, settings, cancel}) b->setAutoDefault(false);

    auto* tableButtons = new QVBoxLayout;
    for (QPushButton* b : {create, edit, remove, view}) tableButtons->addWidget(b);
    tableButtons->addStretch(1);
    tableButtons->addWidget(settings);
    sheetRowsNote_ = new QLabel(tablesGroup);
    sheetRowsNote_->setObjectName(QStringLiteral("sheetRowsNote"));
    sheetRowsNote_->setWordWrap(true);
    sheetRowsNote_->hide();
    auto* listAndNote = new QVBoxLayout;
    listAndNote->addWidget(tables_, 1);
    listAndNote->addWidget(sheetRowsNote_);
    auto* tablesLayout = new QHBoxLayout(tablesGroup);
    tablesLayout->addLayout(listAndNote, 1);
    tablesLayout->addLayout(tableButtons);
    auto* idLayout = new QVBoxLayout(idGroup);
    idLayout->addWidget(id);
    idLayout->addStretch(1);
    auto* accessLayout = new QGridLayout(accessGroup);
    accessLayout->addWidget(protect, 0, 0);
    accessLayout->addWidget(password, 0, 1);
    accessLayout->addWidget(change, 1, 0, 1, 2);
    accessLayout->addWidget(script, 2, 0, 1, 2);
    accessLayout->setColumnStretch(1, 1);
    auto* lower = new QHBoxLayout;
    lower->addWidget(idGroup, 1);
    lower->addWidget(accessGroup, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tablesGroup, 1);
    layout->addLayout(lower);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CDBTablesDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, &CDBTablesDlg::OnCreate);
    connect(edit, &QPushButton::clicked, this, &CDBTablesDlg::OnEditDefinition);
    connect(remove, &QPushButton::clicked, this, &CDBTablesDlg::OnDelete);
    connect(view, &QPushButton::clicked, this, &CDBTablesDlg::OnView);
    connect(settings, &QPushButton::clicked, this, &CDBTablesDlg::OnConnectionSettings);
    connect(tables_, &QTableWidget::itemSelectionChanged, this, &CDBTablesDlg::OnSelectionChanged);
    connect(protect, &QCheckBox::toggled, this, [this](bool on) {
        tv::settings::ui::EnableControls(*this, {1185, 1134, 1135}, on);
    });

    std::u16string caption;
    LoadTexts(u"dbtables", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Список таблиц") : ToQString(caption));
    for (const auto& [control, index] : {std::pair{1171, 0}, {1173, 1}, {1174, 2}, {1175, 3}, {1177, 5}, {1187, 8},
                                         {1188, 9}, {1190, 10}, {1118, 11}, {1134, 12}, {1135, 13}})
        tv::settings::ui::SetControlTextIfPresent(*this, *this, control, index);
    for (int c = 0; c < 3; ++c)
        if (tv::settings::ui::HasText(*this, 16 + c))
            tables_->horizontalHeaderItem(c)->setText(tv::settings::ui::DisplayText(GetText(16 + c)));
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    Initialise();
}

CDBTablesDlg::~CDBTablesDlg() = default;

std::u16string CDBTablesDlg::SizeText(int64_t bytes) const {
    const tv::databases::ui::ScaledSize size = tv::databases::ui::ScaleTableSize(bytes, AppOptions().DbTableSizesIndex);
    return size.number + u" " + GetText(kTextFirstUnit + size.unit);
}

void CDBTablesDlg::AddInternalRow(const DataStructure& table) {
    AddRow(tv::platform::ToWide(table.Name()), CountsText(table.GetRowCount(), table.GetColumnCount()),
           SizeText(table.GetDataSize()));
}

void CDBTablesDlg::SetInternalRow(int row, const DataStructure& table) {
    const std::u16string texts[3] = {tv::platform::ToWide(table.Name()),
                                     CountsText(table.GetRowCount(), table.GetColumnCount()),
                                     SizeText(table.GetDataSize())};
    for (int c = 0; c < 3; ++c)
        if (QTableWidgetItem* item = tables_->item(row, c)) item->setText(ToQString(texts[c]));
}

std::u16string CDBTablesDlg::CountsText(int64_t rows, int64_t columns) {
    return Int64ToWString(rows) + u"/" + Int64ToWString(columns);
}

void CDBTablesDlg::AddRow(const std::u16string& name, const std::u16string& counts, const std::u16string& size) {
    const int row = tables_->rowCount();
    tables_->insertRow(row);
    int column = 0;
    for (const std::u16string* text : {&name, &counts, &size}) {
        auto* item = new QTableWidgetItem(ToQString(*text));
        item->setTextAlignment(Qt::AlignCenter);
        tables_->setItem(row, column++, item);
    }
}

void CDBTablesDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A linked database's tables are asked for once the dialog shows: it is
    // drawn, and can be given up, while the server is waited for.
    if (!listed_) {
        listed_ = true;
        if (entry_->kind == StreamData::KindLinked) ListLinkedTables();
    }
}

bool CDBTablesDlg::OnServer(const std::function<void()>& work) {
    if (entry_->kind != StreamData::KindLinked) {
        tv::databases::FailuresToldByCaller toldHere;
        work();
        return true;
    }
    return tv::databases::ui::RunServerWork(this, work);
}

void CDBTablesDlg::ListLinkedTables() {
    struct Row {
        std::u16string name;
        int64_t rows = 0, columns = 0, size = 0;
    };
    std::vector<Row> rows;
    std::string why = DbReasonText(DbReason::LinkedNoSettings);
    bool connected = false;
    std::string notListed;
    const bool answered = OnServer([&] {
        std::unique_ptr<DbConnection> connection;
        if (entry_->settings) connection = tv::databases::ConnectExternal(*entry_->settings, 1, &why);
        if (!connection) return;
        connected = true;
        std::vector<std::u16string> names;
        std::vector<int64_t> sizes;
        if (connection->RefreshTables(&names, &sizes)) {
            // A server's statistics come with the list; other kinds are
            // measured table by table.
            const std::vector<int64_t> rowCounts = connection->RowCounts();
            const std::vector<int64_t> columnCounts = connection->ColumnCounts();
            const bool counted = rowCounts.size() == names.size() && columnCounts.size() == names.size() &&
                                 sizes.size() == names.size();
            for (size_t i = 0; i < names.size(); ++i) {
                Row row{names[i], counted ? rowCounts[i] : 0, counted ? columnCounts[i] : 0,
                        i < sizes.size() ? sizes[i] : 0};
                if (!counted) {
                    if (std::unique_ptr<DbTableSource> source = connection->OpenTable(names[i])) {
                        const int64_t measured = source->GetSize(&row.rows, &row.columns);
                        if (i >= sizes.size()) row.size = measured;
                        source->Close();
                    }
                }
                rows.push_back(std::move(row));
            }
        } else {
            notListed = connection->LastError();
            if (notListed.empty()) notListed = DbReasonText(DbReason::TablesNotListed);
        }
        // The connection served the list only.
        connection->Disconnect();
    });
    // Given up: the list stays empty, as the user asked.
    if (!answered) return;
    if (!connected) {
        Error(kTextOpenDatabaseFailed, tv::platform::ToWide(why));
        return;
    }
    if (!notListed.empty()) {
        Error(kTextListFailed, tv::platform::ToWide(notListed));
        return;
    }
    for (const Row& row : rows) AddRow(row.name, CountsText(row.rows, row.columns), SizeText(row.size));
    // A sheet's rows are what a script counts: its first row, the
    // column names, is row 0 of the table.
    if (entry_->settings && entry_->settings->kind == tv::databases::kKindExcel &&
        tv::settings::ui::HasText(*this, kTextSheetRows)) {
        const QString note = tv::settings::ui::DisplayText(GetText(kTextSheetRows));
        sheetRowsNote_->setText(note);
        sheetRowsNote_->show();
        for (int row = 0; row < tables_->rowCount(); ++row)
            if (QTableWidgetItem* counts = tables_->item(row, 1)) counts->setToolTip(note);
    }
}

void CDBTablesDlg::Initialise() {
    // A linked database's tables are listed when the dialog shows.
    if (entry_->kind == StreamData::KindInternal) {
        auto lock = LockDatabases(&manager_);
        if (!entry_->IsOpen() && manager_.OpenDatabase(entry_)) openedHere_ = true;
        if (entry_->database) {
            for (uint32_t i = 0; i < entry_->database->GetTableCount(); ++i)
                AddInternalRow(*entry_->database->GetTable(i));
        }
    }
    Control<QLineEdit>(this, 1189)->setText(ToQString(tv::platform::ToWide(entry_->name)));
    Control<QCheckBox>(this, 1118)->setChecked(entry_->isProtected);
    Control<QLineEdit>(this, 1185)->setText(ToQString(tv::platform::ToWide(entry_->password)));
    Control<QCheckBox>(this, 1134)->setChecked(entry_->accessChange);
    Control<QCheckBox>(this, 1135)->setChecked(entry_->accessScript);
    tv::settings::ui::EnableControls(*this, {1185, 1134, 1135}, entry_->isProtected);
    tv::settings::ui::EnableControls(*this, {1174, 1175, 1177}, false);
    // Only a linked database has connection settings.
    tv::settings::ui::EnableControls(*this, {1187}, entry_->kind == StreamData::KindLinked);
}

int CDBTablesDlg::SelectedRow() const {
    const QList<QTableWidgetItem*> selected = tables_->selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->row();
}

void CDBTablesDlg::OnSelectionChanged() {
    const bool selected = SelectedRow() >= 0;
    tv::settings::ui::EnableControls(*this, {1174, 1175, 1177}, selected);
}

void CDBTablesDlg::Error(int textIndex, const std::u16string& first, const std::u16string& second) {
    tv::settings::ui::ShowTextBox(this, Filled(GetText(textIndex), first, second), GetText(kTextErrorCaption),
                                  mb::Ok | mb::IconWarning);
}

bool CDBTablesDlg::EnsureOpen() {
    {
        auto lock = LockDatabases(&manager_);
        if (entry_->IsOpen()) return true;
    }
    std::string why;
    bool open = false, openedNow = false;
    const bool answered = OnServer([&] {
        auto lock = LockDatabases(&manager_);
        open = entry_->IsOpen();
        if (!open) open = openedNow = manager_.OpenDatabase(entry_, &why) != nullptr;
    });
    // Opened here (also when the wait was given up late): closed with the dialog.
    if (openedNow) openedHere_ = true;
    if (!answered) return false;
    if (!open) Error(kTextOpenDatabaseFailed, tv::platform::ToWide(why));
    return open;
}

void CDBTablesDlg::OnCreate() {
    const bool linked = entry_->kind == StreamData::KindLinked;
    if (!EnsureOpen()) return;
    AddDbTableDlg dialog(this);
    dialog.SetKind(linked ? 1 : 0);
    if (dialog.exec() != QDialog::Accepted) return;
    const NewTableRecord& record = dialog.Record();
    if (!linked) {
        auto lock = LockDatabases(&manager_);
        DbTableHandle handle(StreamData::KindInternal, std::make_unique<InternalTableSource>(record.table));
        if (!entry_->database || !entry_->AddTable(handle)) {
            // An internal database refuses a second table of a name.
            const std::string why = entry_->database && entry_->database->FindTable(record.table->Name())
                                        ? DbReasonText(DbReason::TableExistsIn, {entry_->name})
                                        : DbReasonText(DbReason::NoDatabase);
            lock.unlock();
            Error(kTextCreateFailed, tv::platform::ToWide(record.table->Name()), tv::platform::ToWide(why));
            return;
        }
        AddInternalRow(*record.table);
        return;
    }
    std::vector<DbColumnSpec> specs;
    for (const DbColumn& column : record.columns) {
        DbColumnSpec spec;
        spec.name = tv::platform::FromWide(column.name);
        spec.typeName = column.typeName;
        spec.type = ScriptTypeOfColumn(ColumnTypeOfName(column.typeName));
        specs.push_back(std::move(spec));
    }
    bool made = false;
    std::string why;
    if (!OnServer([&] {
            auto lock = LockDatabases(&manager_);
            made = entry_->RunTableDefinition(record.tableName, specs, &why);
        }))
        return;
    if (!made) {
        Error(kTextCreateFailed, record.tableName, tv::platform::ToWide(why));
        return;
    }
    AddRow(record.tableName, CountsText(0, static_cast<int64_t>(specs.size())), SizeText(0));
}

void CDBTablesDlg::OnEditDefinition() {
    const int row = SelectedRow();
    if (row < 0) return;
    if (entry_->kind != StreamData::KindInternal) {
        Error(kTextNoExternalEdit, {});
        return;
    }
    if (!EnsureOpen()) return;
    const std::u16string name = tables_->item(row, 0)->text().toStdU16String();
    std::shared_ptr<DataStructure> table;
    {
        auto lock = LockDatabases(&manager_);
        if (entry_->database) table = entry_->database->GetTable(static_cast<uint32_t>(row));
        if (table && tv::platform::ToWide(table->Name()) != name)
            table = entry_->database->FindTable(tv::platform::FromWide(name));
    }
    if (!table) {
        Error(kTextOpenFailed, name, tv::platform::ToWide(DbReasonText(DbReason::NoTableOfName)));
        return;
    }
    AddDbTableDlg dialog(this);
    dialog.EditTable(table);
    if (dialog.exec() != QDialog::Accepted) return;
    std::string why;
    {
        auto lock = LockDatabases(&manager_);
        table->Assign(*dialog.Record().table);
        if (!table->SaveDatabase(&why)) {
            lock.unlock();
            Error(kTextSaveFailed, tv::platform::ToWide(why));
        }
    }
    auto lock = LockDatabases(&manager_);
    SetInternalRow(row, *table);
}

void CDBTablesDlg::OnDelete() {
    const int row = SelectedRow();
    if (row < 0) return;
    const bool linked = entry_->kind == StreamData::KindLinked;
    const std::u16string name = tables_->item(row, 0)->text().toStdU16String();
    const std::u16string question =
        Filled(GetText(linked ? kTextDeleteLinked : kTextDeleteQuestion), name, tv::platform::ToWide(entry_->name));
    if (tv::settings::ui::ShowTextBox(this, question, GetText(kTextDeleteCaption), mb::YesNo | mb::IconQuestion) ==
        mb::IdNo)
        return;
    if (!EnsureOpen()) return;
    bool deleted = false;
    std::string why;
    const bool answered = OnServer([&] {
        auto lock = LockDatabases(&manager_);
        if (!linked && entry_->database) {
            // The row's own table, also when several tables share its name.
            auto table = entry_->database->GetTable(static_cast<uint32_t>(row));
            if (table && tv::platform::ToWide(table->Name()) == name)
                deleted = entry_->database->RemoveTable(static_cast<uint32_t>(row));
            else
                deleted = entry_->DeleteTable(tv::platform::FromWide(name), &why);
        } else {
            deleted = entry_->DeleteTable(tv::platform::FromWide(name), &why);
        }
    });
    if (!answered) return;
    if (!deleted) {
        Error(kTextDeleteFailed, name, tv::platform::ToWide(why));
        return;
    }
    tables_->removeRow(row);
    OnSelectionChanged();
}

void CDBTablesDlg::OnView() {
    const int row = SelectedRow();
    if (row < 0 || !EnsureOpen()) return;
    const std::u16string name = tables_->item(row, 0)->text().toStdU16String();
    std::unique_ptr<DbTableHandle> handle;
    std::string why;
    if (!OnServer([&] {
            auto lock = LockDatabases(&manager_);
            if (entry_->kind == StreamData::KindInternal && entry_->database) {
                auto table = entry_->database->GetTable(static_cast<uint32_t>(row));
                if (table && tv::platform::ToWide(table->Name()) == name)
                    handle = std::make_unique<DbTableHandle>(StreamData::KindInternal,
                                                             std::make_unique<InternalTableSource>(table));
            }
            if (!handle) handle = entry_->OpenTable(tv::platform::FromWide(name), &why);
        }))
        return;
    if (!handle) {
        if (why.empty()) why = DbReasonText(DbReason::NoTableOfName);
        Error(kTextOpenFailed, name, tv::platform::ToWide(why));
        return;
    }
    DBTableDlg viewer(this);
    viewer.SetTable(handle.get(), entry_->settings.get());
    RunViewer(viewer);
    auto lock = LockDatabases(&manager_);
    handle->Close();
}

void CDBTablesDlg::RunViewer(DBTableDlg& viewer) { viewer.exec(); }

void CDBTablesDlg::OnConnectionSettings() {
    CDbConnectDlg dialog(this);
    if (entry_->settings) dialog.SetSettings(*entry_->settings);
    if (dialog.exec() != QDialog::Accepted) return;
    auto lock = LockDatabases(&manager_);
    entry_->settings = std::make_unique<DbConnectionSettings>(dialog.Settings());
    // The next use connects with the new settings.
    if (entry_->connection) manager_.CloseDatabase(*entry_);
}

void CDBTablesDlg::accept() {
    const std::u16string idText = Control<QLineEdit>(this, 1189)->text().toStdU16String();
    const std::string newName = tv::platform::FromWide(idText);
    const bool isProtected = Control<QCheckBox>(this, 1118)->isChecked();
    std::string password;
    bool change = false;
    bool script = false;
    if (isProtected) {
        password = tv::platform::FromWide(Control<QLineEdit>(this, 1185)->text().toStdU16String());
        change = Control<QCheckBox>(this, 1134)->isChecked();
        script = Control<QCheckBox>(this, 1135)->isChecked();
        if (password.empty() || (!change && !script)) {
            tv::settings::ui::ShowTextBox(this, GetText(kTextIncomplete), GetText(kTextIncompleteCaption),
                                          mb::Ok | mb::IconError);
            return;
        }
    }
    std::string why;
    if (newName != entry_->name) {
        if (!tv::databases::IsValidEntryName(newName)) {
            Error(kTextBadId, idText);
            return;
        }
        if (!tv::databases::RenameDatabase(manager_, entry_, newName, &why)) {
            Error(kTextRenameFailed, tv::platform::ToWide(why));
            return;
        }
    }
    bool saved = false, saveData = false;
    {
        auto lock = LockDatabases(&manager_);
        const bool oldProtected = entry_->isProtected;
        const std::string oldPassword = entry_->password;
        const bool oldChange = entry_->accessChange;
        const bool oldScript = entry_->accessScript;
        entry_->isProtected = isProtected;
        entry_->password = isProtected ? password : std::string();
        entry_->accessChange = isProtected && change;
        entry_->accessScript = isProtected && script;
        saved = manager_.WriteDescription(*entry_, &why);
        if (!saved) {
            entry_->isProtected = oldProtected;
            entry_->password = oldPassword;
            entry_->accessChange = oldChange;
            entry_->accessScript = oldScript;
        } else {
            // A read-only source (an xlsx workbook) took no change to save.
            saveData = entry_->kind == StreamData::KindInternal
                           ? entry_->database != nullptr
                           : entry_->connection != nullptr && !entry_->connection->ReadOnly();
        }
    }
    // A wait for the server given up keeps the dialog open.
    if (saveData && !OnServer([&] {
            auto lock = LockDatabases(&manager_);
            saved = entry_->Save(&why);
        }))
        return;
    if (!saved) {
        Error(kTextSaveFailed, tv::platform::ToWide(why));
        return;
    }
    QDialog::accept();
}

void CDBTablesDlg::done(int result) {
    if (openedHere_) {
        auto lock = LockDatabases(&manager_);
        manager_.CloseDatabase(*entry_);
        openedHere_ = false;
    }
    QDialog::done(result);
}
