// The create-table dialogs (see adddbtabledlg.h).
#include "databases/ui/adddbtabledlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "databases/datastructure.h"
#include "databases/ui/dblock.h"
#include "databases/ui/listtable.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/ui/controltexts.h"

namespace mb = tv::platform::mb;
using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

namespace {

// Collects a table's name and typed fields in one dialog, using a second, modal one for each field
// added or edited, and turns them into a NewTableRecord. A chosen type travels as a code: the
// field dialog maps its list position to the code, and the code tables map that to the text shown
// in the row and, for external tables, to the stored SQL name. The table dialog keeps vectors
// parallel to its rows, so a row's index finds its data, and adding or removing a row must change
// both. The kind picks the vectors in use and must be settled before the first row.
constexpr int kFieldsColumnName = 0;
constexpr int kFieldsColumnType = 1;

// The id becomes the object name, the same number the constructors later pass when they replace
// the built-in texts. Plain text format is set because a QLabel otherwise guesses, and text that
// looks like markup would be rendered as such.
QLabel* NewLabel(const QString& text, int id, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(IdName(id));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Buttons in a QDialog are auto-default unless told otherwise, and one that has the focus would
// then take the Enter key. Turning this off leaves Enter to the OK button, which the constructors
// make the default.
QPushButton* NewButton(const QString& text, int id, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(IdName(id));
    button->setAutoDefault(false);
    return button;
}

// Fills in the first %1 only: "Delete %1?" with "Price" gives "Delete Price?". The inserted value
// is not searched again, so a field name that itself contains %1 stays as typed. A text without
// the marker comes back unchanged.
std::u16string Replaced(std::u16string text, const std::u16string& value) {
    const size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, value);
    return text;
}

struct CodeText {
    // Codes have a meaning only together with a kind: 1 is Bool in the internal table but Byte in
    // the external one.
    int32_t code;
    const char16_t* shown;
    // Null in the internal table, so this may be read only from external rows; building a string
    // from the null pointer would be undefined behaviour.
    const char16_t* stored;
};

// Shown texts of internal cell tags.
const CodeText kInternalShown[] = {
    {1, u"Bool", nullptr},          {2, u"Byte", nullptr},        {3, u"Short", nullptr},
    {4, u"Int", nullptr},           {5, u"Int64", nullptr},       {6, u"Float", nullptr},
    {7, u"ExtremNumber", nullptr},  {8, u"ExtFraction", nullptr}, {11, u"Array", nullptr},
    {13, u"CoordArray", nullptr},   {14, u"Coord", nullptr},      {15, u"DateTime", nullptr},
};
// Shown texts and SQL type names of external column types.
const CodeText kExternalShown[] = {
    {0, u"Bool", u"BOOL"},       {1, u"Byte", u"BYTE"},   {2, u"Short", u"SHORT"},      {3, u"Int", u"INT"},
    {4, u"Int64", u"INT64"},     {5, u"UInt64", u"UINT64"}, {6, u"Float", u"DOUBLE"},   {7, u"String", u"TEXT"},
    {9, u"Date", u"DATE"},       {10, u"Time", u"TIME"},  {11, u"DateTime", u"DATETIME"}, {12, u"Binary", u"BINARY"},
};

// The external code of a stored SQL type name; -1 when none.
int32_t CodeOfTypeName(const std::u16string& typeName) {
    // The comparison is exact, including case. The stored names are all different, so this
    // reverses StoredTypeName: "DOUBLE" gives 6, and 6 gives "DOUBLE" again.
    for (const CodeText& c : kExternalShown)
        if (typeName == c.stored) return c.code;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The new-field dialog

const std::vector<AddNewDbPole::TypeItem>& AddNewDbPole::TypeItems(int32_t kind) {
    // The order here is the order of the combo box, and a position in it is turned into a code
    // through this list. These texts differ from those in the field list: code 3 is offered as
    // "INTEGER", shown in a row as "Int" and stored as "INT". There is no code 8, so "DATE" at
    // position 8 has code 9.
    static const std::vector<TypeItem> external = {
        {u"BOOL", 0},   {u"BYTE", 1},  {u"SHORT", 2},    {u"INTEGER", 3}, {u"INTEGER64", 4}, {u"UINTEGER64", 5},
        {u"FLOAT", 6},  {u"STRING", 7}, {u"DATE", 9},    {u"TIME", 10},   {u"DATETIME", 11}, {u"BINARY", 12},
    };
    // Positions and codes do not run in step: "DATETIME" stands at position 6 but has code 15. A
    // combo box index must therefore not be used as a code.
    static const std::vector<TypeItem> internal = {
        {u"Bool", 1},         {u"Byte", 2},         {u"Short", 3}, {u"Integer", 4}, {u"Integer64", 5},
        {u"Float", 6},        {u"DATETIME", 15},    {u"ExtremNumber", 7}, {u"ExtFraction", 8}, {u"Coord", 14},
        {u"Array", 11},       {u"CoordArray", 13},
    };
    return kind == KindExternal ? external : internal;
}

// The kind must be the one the code came from, since code 0 is Bool for external columns but has
// no entry among the internal tags. A code without an entry gives an empty text, which appears as
// a blank type cell.
std::u16string AddNewDbPole::ShownType(int32_t kind, int32_t code) {
    if (kind == KindExternal) {
        for (const CodeText& c : kExternalShown)
            if (c.code == code) return c.shown;
    } else {
        for (const CodeText& c : kInternalShown)
            if (c.code == code) return c.shown;
    }
    return {};
}

// For external codes only. An internal tag passed here would be read as an external code, so that
// tag 1, an internal Bool, would give "BYTE".
std::u16string AddNewDbPole::StoredTypeName(int32_t code) {
    for (const CodeText& c : kExternalShown)
        if (c.code == code) return c.stored;
    return {};
}

const std::vector<std::u16string>& AddNewDbPole::ReservedWords() {
    // New words must be entered in upper case, because accept() raises the typed name to upper
    // case and then looks for an exact match. Built once, on the first call.
    static const std::vector<std::u16string> words = {
        u"ADD", u"ALL", u"ALTER", u"ANALYZE", u"AND", u"AS", u"ASC", u"ASENSITIVE", u"BEFORE", u"BETWEEN",
        u"BIGINT", u"BINARY", u"BLOB", u"BOTH", u"BY", u"CALL", u"CASCADE", u"CASE", u"CHANGE", u"CHAR",
        u"CHARACTER", u"CHECK", u"COLLATE", u"COLUMN", u"CONDITION", u"CONNECTION", u"CONSTRAINT", u"CONTINUE",
        u"CONVERT", u"CREATE", u"CROSS", u"CURRENT_DATE", u"CURRENT_TIME", u"CURRENT_TIMESTAMP", u"CURRENT_USER",
        u"CURSOR", u"DATABASE", u"DATABASES", u"DAY_HOUR", u"DAY_MICROSECOND", u"DAY_MINUTE", u"DAY_SECOND",
        u"DEC", u"DECIMAL", u"DECLARE", u"DEFAULT", u"DELAYED", u"DELETE", u"DESC", u"DESCRIBE",
        u"DETERMINISTIC", u"DISTINCT", u"DISTINCTROW", u"DIV", u"DOUBLE", u"DROP", u"DUAL", u"EACH", u"ELSE",
        u"ELSEIF", u"ENCLOSED", u"ESCAPED", u"EXISTS", u"EXIT", u"EXPLAIN", u"FALSE", u"FETCH", u"FLOAT", u"FOR",
        u"FORCE", u"FOREIGN", u"FROM", u"FULLTEXT", u"GOTO", u"GRANT", u"GROUP", u"HAVING", u"HIGH_PRIORITY",
        u"HOUR_MICROSECOND", u"HOUR_MINUTE", u"HOUR_SECOND", u"IF", u"IGNORE", u"IN", u"INDEX", u"INFILE",
        u"INNER", u"INOUT", u"INSENSITIVE", u"INSERT", u"INT", u"INTEGER", u"INTERVAL", u"INTO", u"IS",
        u"ITERATE", u"JOIN", u"KEY", u"KEYS", u"KILL", u"LEADING", u"LEAVE", u"LEFT", u"LIKE", u"LIMIT", u"LINES",
        u"LOAD", u"LOCALTIME", u"LOCALTIMESTAMP", u"LOCK", u"LONG", u"LONGBLOB", u"LONGTEXT", u"LOOP",
        u"LOW_PRIORITY", u"MATCH", u"MEDIUMBLOB", u"MEDIUMINT", u"MEDIUMTEXT", u"MIDDLEINT", u"MINUTE_MICROSECOND",
        u"MINUTE_SECOND", u"MOD", u"MODIFIES", u"NATURAL", u"NOT", u"NO_WRITE_TO_BINLOG", u"NULL", u"NUMERIC",
        u"ON", u"OPTIMIZE", u"OPTION", u"OPTIONALLY", u"OR", u"ORDER", u"OUT", u"OUTER", u"OUTFILE", u"PRECISION",
        u"PRIMARY", u"PROCEDURE", u"PURGE", u"READ", u"READS", u"REAL", u"REFERENCES", u"REGEXP", u"RENAME",
        u"REPEAT", u"REPLACE", u"REQUIRE", u"RESTRICT", u"RETURN", u"REVOKE", u"RIGHT", u"RLIKE", u"SCHEMA",
        u"SCHEMAS", u"SECOND_MICROSECOND", u"SELECT", u"SENSITIVE", u"SEPARATOR", u"SET", u"SHOW", u"SMALLINT",
        u"SONAME", u"SPATIAL", u"SPECIFIC", u"SQL", u"SQLEXCEPTION", u"SQLSTATE", u"SQLWARNING", u"SQL_BIG_RESULT",
        u"SQL_CALC_FOUND_ROWS", u"SQL_SMALL_RESULT", u"SSL", u"STARTING", u"STRAIGHT_JOIN", u"TABLE",
        u"TERMINATED", u"THEN", u"TINYBLOB", u"TINYINT", u"TINYTEXT", u"TO", u"TRAILING", u"TRIGGER", u"TRUE",
        u"UNDO", u"UNION", u"UNIQUE", u"UNLOCK", u"UNSIGNED", u"UPDATE", u"USAGE", u"USE", u"USING", u"UTC_DATE",
        u"UTC_TIME", u"UTC_TIMESTAMP", u"VALUES", u"VARBINARY", u"VARCHAR", u"VARCHARACTER", u"VARYING", u"WHEN",
        u"WHERE", u"WHILE", u"WITH", u"WRITE", u"XOR", u"YEAR_MONTH", u"ZEROFILL",
    };
    return words;
}

// The controls are first made with built-in texts, and the loaded ones are applied afterwards, so
// the controls must exist by then. Each widget has the dialog as its parent, and Qt deletes it
// along with the dialog.
AddNewDbPole::AddNewDbPole(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("215"));
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(IdName(1203));
    nameEdit_->setMinimumWidth(200);
    types_ = new QComboBox(this);
    types_->setObjectName(IdName(1205));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    auto* cancel = NewButton(QStringLiteral("Отмена"), 2, this);
    // Connected to this class's own accept(), so the name is checked before the dialog can close
    // with OK.
    connect(ok, &QPushButton::clicked, this, &AddNewDbPole::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(NewLabel(QStringLiteral("Имя нового поля:"), 1202, this), 0, 0);
    grid->addWidget(nameEdit_, 0, 1);
    grid->addWidget(NewLabel(QStringLiteral("Тип нового поля:"), 1204, this), 1, 0);
    grid->addWidget(types_, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    std::u16string caption;
    LoadTexts(u"add_dbpole", u"window", &caption);
    // An empty caption after loading leaves the built-in title.
    setWindowTitle(caption.empty() ? QStringLiteral("Настройки создания нового поля") : ToQString(caption));
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1202, 0);
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1204, 1);
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    // Fills the type list at once, so the dialog has types to choose from even when the caller
    // sets no kind.
    SetKind(KindInternal);
}

// A kind other than external counts as internal. The list is emptied and filled again, which loses
// the current choice, so SetKind must come before SetEdit, as OnEditField has it.
void AddNewDbPole::SetKind(int32_t kind) {
    kind_ = kind == KindExternal ? KindExternal : KindInternal;
    types_->clear();
    for (const TypeItem& item : TypeItems(kind_)) types_->addItem(QString::fromUtf16(item.text));
    types_->setCurrentIndex(0);
}

void AddNewDbPole::SetEdit(const std::u16string& name, int32_t typeCode) {
    edit_ = true;
    nameEdit_->setText(ToQString(name));
    const std::vector<TypeItem>& items = TypeItems(kind_);
    // The code is searched in the list of the current kind, and the distance from the start is the
    // combo box index. With internal types, code 15 is found at position 6 and selects "DATETIME".
    const auto found = std::find_if(items.begin(), items.end(), [typeCode](const TypeItem& i) { return i.code == typeCode; });
    types_->setCurrentIndex(found == items.end() ? 0 : static_cast<int>(found - items.begin()));
}

// Closes the dialog only through the base class call at the end; each early return leaves it open
// with the typed text intact. The results are written after both checks, so a refused name does
// not reach FieldName().
void AddNewDbPole::accept() {
    const QString name = nameEdit_->text();
    if (name.isEmpty()) {
        tv::settings::ui::ShowTextBox(this, GetText(7), GetText(6), mb::Ok | mb::IconError);
        return;
    }
    // Upper case is used for the comparison alone: "select" is refused as "SELECT", while an
    // accepted name is stored, and a refused one reported, in the spelling that was typed.
    const std::u16string upper = name.toUpper().toStdU16String();
    const std::vector<std::u16string>& reserved = ReservedWords();
    if (std::find(reserved.begin(), reserved.end(), upper) != reserved.end()) {
        tv::settings::ui::ShowTextBox(this, Replaced(GetText(5), name.toStdU16String()), GetText(6),
                                      mb::Ok | mb::IconError);
        return;
    }
    name_ = name.toStdU16String();
    const std::vector<TypeItem>& items = TypeItems(kind_);
    const int item = types_->currentIndex();
    // The index fits this list because SetKind filled the combo box from the same one. With
    // nothing selected the index is -1, and the first type is taken instead of reading outside the
    // list.
    typeCode_ = item >= 0 && item < static_cast<int>(items.size()) ? items[static_cast<size_t>(item)].code : items[0].code;
    QDialog::accept();
}

// ---------------------------------------------------------------------------
// The table dialog

AddDbTableDlg::AddDbTableDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("214"));
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(IdName(1195));
    // The list asks for the room of the dialog's template.
    const QSize listRoom(420, 240);
    fields_ = new tv::databases::ui::ListTable(0, 2, listRoom, this);
    fields_->setObjectName(IdName(1197));
    fields_->setSelectionBehavior(QAbstractItemView::SelectRows);
    fields_->setSelectionMode(QAbstractItemView::SingleSelection);
    fields_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fields_->verticalHeader()->hide();
    fields_->verticalHeader()->setDefaultSectionSize(fields_->fontMetrics().height() + 8);
    fields_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With the last section stretched, Qt would size the second column itself and the width set
    // for it at the end would not hold.
    fields_->horizontalHeader()->setStretchLastSection(false);
    // The header items must be created here, because the loaded column titles are set through
    // horizontalHeaderItem(), which gives null for a header without an item.
    fields_->setHorizontalHeaderItem(kFieldsColumnName, new QTableWidgetItem(QStringLiteral("Name")));
    fields_->setHorizontalHeaderItem(kFieldsColumnType, new QTableWidgetItem(QStringLiteral("Type")));
    auto* add = NewButton(QStringLiteral("Добавить"), 1198, this);
    auto* edit = NewButton(QStringLiteral("Править"), 1199, this);
    auto* remove = NewButton(QStringLiteral("Удалить"), 1200, this);
    auto* clear = NewButton(QStringLiteral("Очистить"), 1201, this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    auto* cancel = NewButton(QStringLiteral("Отмена"), 2, this);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(NewLabel(QStringLiteral("Таблица:"), 1194, this));
    nameRow->addWidget(nameEdit_, 1);
    auto* left = new QVBoxLayout;
    left->addLayout(nameRow);
    left->addWidget(NewLabel(QStringLiteral("Поля:"), 1196, this));
    left->addWidget(fields_, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(ok);
    right->addWidget(cancel);
    right->addSpacing(16);
    right->addWidget(add);
    right->addWidget(edit);
    right->addWidget(remove);
    right->addWidget(clear);
    right->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addSpacing(8);
    layout->addLayout(right);

    connect(ok, &QPushButton::clicked, this, &AddDbTableDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &AddDbTableDlg::OnAddField);
    connect(edit, &QPushButton::clicked, this, &AddDbTableDlg::OnEditField);
    connect(remove, &QPushButton::clicked, this, &AddDbTableDlg::OnDeleteField);
    connect(clear, &QPushButton::clicked, this, &AddDbTableDlg::OnClearFields);

    std::u16string caption;
    LoadTexts(u"add_dbtable", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Создать новую таблицу") : ToQString(caption));
    // Only the first entry names std::pair; the element type of the list is deduced from it, and
    // the braces that follow are converted to that type.
    for (const auto& [id, index] : {std::pair{1194, 0}, {1196, 1}, {1198, 2}, {1199, 3}, {1200, 4}, {1201, 5}})
        tv::settings::ui::SetControlTextIfPresent(*this, *this, id, index);
    if (tv::settings::ui::HasText(*this, 8))
        fields_->horizontalHeaderItem(kFieldsColumnName)->setText(tv::settings::ui::DisplayText(GetText(8)));
    if (tv::settings::ui::HasText(*this, 9))
        fields_->horizontalHeaderItem(kFieldsColumnType)->setText(tv::settings::ui::DisplayText(GetText(9)));
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    // Two columns of a third of the list's width each, as the list was made.
    const int third = std::max(60, (listRoom.width() - 4) / 3);
    fields_->setColumnWidth(kFieldsColumnName, third);
    fields_->setColumnWidth(kFieldsColumnType, third);
    // The list is still empty, so the dialog starts with OK disabled.
    UpdateOk();
}

// Must be called while the list is empty. The kind decides whether a row's data goes to
// definitions_ or to internalTypes_ and origins_, and a later change would leave existing rows
// without entries in the vectors then read.
void AddDbTableDlg::SetKind(int32_t kind) { record_.kind = kind == 1 ? 1 : 0; }

// A null table leaves the dialog as it was, ready for a new table. Otherwise the kind is set to
// internal, whatever SetKind chose, and the table is remembered so that accept() can carry its
// cells over. The database lock is taken before the first read of the table.
void AddDbTableDlg::EditTable(const std::shared_ptr<DataStructure>& table) {
    if (!table) return;
    auto lock = tv::databases::ui::LockDatabases();
    record_.kind = 0;
    edited_ = table;
    nameEdit_->setText(ToQString(tv::platform::ToWide(table->Name())));
    for (uint32_t c = 0; c < table->GetColumnCount(); ++c) {
        // A cell carries its own type: the first row's cell gives the one shown.
        const DBData* cell = table->GetRowCount() > 0 ? table->CellAt(0, c) : nullptr;
        // An empty slot or a table without rows gives tag 0, which has no shown text, so the type
        // cell stays blank.
        const int32_t tag = cell && !cell->IsEmptySlot() ? cell->Tag() : 0;
        AppendRow(tv::platform::ToWide(table->GetColumnName(c)), AddNewDbPole::ShownType(AddNewDbPole::KindInternal, tag));
        internalTypes_.push_back(tag);
        // Each field starts out pointing at its own column: three columns give origins 0, 1, 2.
        // Later deletions and additions change this list, and accept() reads it to find the old
        // cells.
        origins_.push_back(c);
    }
    UpdateOk();
}

// Selection is by whole rows and one at a time, so the selected items share one row and the first
// is enough. The result is -1 when nothing is selected, which callers must test before using it as
// an index.
int AddDbTableDlg::SelectedRow() const {
    const QList<QTableWidgetItem*> selected = fields_->selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->row();
}

// Adds to the visible list only; the caller must push the matching vector entries. Both cells get
// an item, since other methods call text() on them without a null test. The list widget owns the
// items.
void AddDbTableDlg::AppendRow(const std::u16string& name, const std::u16string& shownType) {
    const int row = fields_->rowCount();
    fields_->insertRow(row);
    fields_->setItem(row, kFieldsColumnName, new QTableWidgetItem(ToQString(name)));
    fields_->setItem(row, kFieldsColumnType, new QTableWidgetItem(ToQString(shownType)));
}

// Must follow each change in the number of rows. OnEditField leaves the number alone and so does
// not call it. With OK disabled at zero rows, a table without fields cannot be confirmed.
void AddDbTableDlg::UpdateOk() {
    if (auto* ok = tv::settings::ui::Control<QPushButton>(this, 1)) ok->setEnabled(fields_->rowCount() > 0);
}

void AddDbTableDlg::OnAddField() {
    AddNewDbPole field(this);
    field.SetKind(record_.kind);
    // Cancelling returns before the list or the vectors are touched, so they stay in step.
    if (field.exec() != QDialog::Accepted) return;
    AppendRow(field.FieldName(), AddNewDbPole::ShownType(record_.kind, field.TypeCode()));
    if (record_.kind == 1) {
        // The row shows one text and the definition stores another: external code 6 appears as
        // "Float" and is kept as "DOUBLE".
        definitions_.push_back({field.FieldName(), AddNewDbPole::StoredTypeName(field.TypeCode())});
    } else {
        internalTypes_.push_back(field.TypeCode());
        // With -1 as its origin the field has no column in an edited table, and accept() skips it
        // when copying cells.
        origins_.push_back(-1);
    }
    UpdateOk();
}

// Works on the selected row and does nothing without one. The origin of the field is not touched,
// so a renamed field of an existing table still takes its cells from the same old column.
void AddDbTableDlg::OnEditField() {
    const int row = SelectedRow();
    if (row < 0) return;
    const size_t r = static_cast<size_t>(row);
    AddNewDbPole field(this);
    field.SetKind(record_.kind);
    const std::u16string name = fields_->item(row, kFieldsColumnName)->text().toStdU16String();
    // An external definition holds only the SQL type name, so the code is looked up from it:
    // "DOUBLE" gives 6 and selects "FLOAT". A name that is not in the table gives -1, and SetEdit
    // falls back to the first type.
    field.SetEdit(name, record_.kind == 1 ? CodeOfTypeName(definitions_[r].typeName) : internalTypes_[r]);
    if (field.exec() != QDialog::Accepted) return;
    fields_->item(row, kFieldsColumnName)->setText(ToQString(field.FieldName()));
    fields_->item(row, kFieldsColumnType)->setText(ToQString(AddNewDbPole::ShownType(record_.kind, field.TypeCode())));
    if (record_.kind == 1) definitions_[r] = {field.FieldName(), AddNewDbPole::StoredTypeName(field.TypeCode())};
}

void AddDbTableDlg::OnDeleteField() {
    // The row is read before the question is shown, and that same number then removes both the
    // list row and its vector entries.
    const int row = SelectedRow();
    if (row < 0) return;
    const std::u16string name = fields_->item(row, kFieldsColumnName)->text().toStdU16String();
    if (tv::settings::ui::ShowTextBox(this, Replaced(GetText(11), name), GetText(12), mb::YesNo | mb::IconQuestion) ==
        mb::IdNo)
        return;
    fields_->removeRow(row);
    const size_t r = static_cast<size_t>(row);
    if (record_.kind == 1) {
        definitions_.erase(definitions_.begin() + static_cast<std::ptrdiff_t>(r));
    } else {
        internalTypes_.erase(internalTypes_.begin() + static_cast<std::ptrdiff_t>(r));
        // Erasing the entry moves the later ones up with their rows. With origins 0, 1, 2,
        // deleting row 1 leaves 0, 2, so the field now in row 1 still takes its cells from old
        // column 2.
        origins_.erase(origins_.begin() + static_cast<std::ptrdiff_t>(r));
    }
    UpdateOk();
}

void AddDbTableDlg::OnClearFields() {
    if (tv::settings::ui::ShowTextBox(this, GetText(13), GetText(12), mb::YesNo | mb::IconQuestion) == mb::IdNo) return;
    // The rows and all three vectors are emptied together, whichever kind is in use. The edited
    // table stays remembered: fields added afterwards have origin -1, and OK still builds as many
    // rows as the old table has, with no cells copied into them.
    fields_->setRowCount(0);
    definitions_.clear();
    internalTypes_.clear();
    origins_.clear();
    UpdateOk();
}

// Fills the record in one of two forms, by kind, and closes the dialog only once it is complete.
// An external table is merely described; an internal one is built here as a new DataStructure.
void AddDbTableDlg::accept() {
    const std::u16string name = nameEdit_->text().toStdU16String();
    if (name.empty()) {
        // The dialog stays open: the field list is not lost.
        tv::settings::ui::ShowTextBox(this, GetText(6), GetText(7), mb::Ok | mb::IconWarning);
        return;
    }
    const int rows = fields_->rowCount();
    if (record_.kind == 1) {
        // Drops any internal table held in the record, so that an external result carries only the
        // description.
        record_.table.reset();
        record_.tableName = name;
        // The definitions are in row order, as are the names gathered below, so equal positions in
        // both lists mean the same field.
        record_.columns = definitions_;
        record_.columnNames.clear();
        for (int r = 0; r < rows; ++r)
            record_.columnNames.push_back(fields_->item(r, kFieldsColumnName)->text().toStdU16String());
        QDialog::accept();
        return;
    }
    // The result is a separate object. The edited table is only read here, and putting the new one
    // in its place is left to whoever takes the record.
    auto table = std::make_shared<DataStructure>();
    table->SetName(tv::platform::FromWide(name));
    table->SetColumnCount(static_cast<uint32_t>(rows));
    for (int r = 0; r < rows; ++r)
        table->SetColumnName(static_cast<uint32_t>(r),
                             tv::platform::FromWide(fields_->item(r, kFieldsColumnName)->text().toStdU16String()));
    if (edited_) {
        // Taken for the copying alone, since the edited table is read here; the new table is not
        // yet known outside this method.
        auto lock = tv::databases::ui::LockDatabases();
        // The changed table keeps the rows; fields that stay keep their cells.
        for (uint32_t row = 0; row < edited_->GetRowCount(); ++row) {
            // The row is added before its cells are set, so that the row index used for reading
            // also exists in the new table.
            table->AddRow();
            for (int c = 0; c < rows; ++c) {
                // With origins 0, 2, -1 the new column 0 takes old column 0, column 1 takes old
                // column 2, and column 2 gets nothing. Old column 1 is named by no origin, so its
                // cells are left behind.
                const int64_t origin = origins_[static_cast<size_t>(c)];
                // Must come before the cast below, which would turn -1 into column 4294967295.
                if (origin < 0) continue;
                const DBData* cell = edited_->CellAt(row, static_cast<uint32_t>(origin));
                if (cell && !cell->IsEmptySlot()) table->SetCellAt(row, static_cast<uint32_t>(c), *cell);
            }
        }
    }
    // Stored just before the base class call closes the dialog with the Accepted result.
    record_.table = std::move(table);
    QDialog::accept();
}
