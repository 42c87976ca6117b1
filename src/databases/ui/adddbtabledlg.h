// The create-table dialogs: AddDbTableDlg takes a new table's name and its
// list of fields, AddNewDbPole one field's name and type.
//
// The table list opens AddDbTableDlg with the kind of its database:
// internal (0) or external (1). After OK the dialog's record holds the new
// table: for an internal database an empty table with the name and the
// field names; for an external one the name, the field names and the
// column definitions (field name and SQL type name) from which the
// external layer creates it. Opened on an existing internal table
// (EditTable), the dialog shows that table's name and fields, and OK
// builds the changed table: fields that stay keep their cells, new fields
// start empty, removed fields lose theirs.
//
// The new-field dialog offers the internal cell types or the external
// column types and refuses names that are empty or SQL reserved words.
// Empty names keep the dialogs open with a message (the table dialog keeps
// its field list). Texts come from the sections "add_dbtable" and
// "add_dbpole".
//
// Controls keep their ids as object names. Table dialog: name label
// "1194", name edit "1195", fields label "1196", field list "1197",
// buttons "1198" add, "1199" edit, "1200" delete, "1201" clear, OK "1",
// Cancel "2". Field dialog: labels "1202", "1204", name edit "1203", type
// list "1205", OK "1", Cancel "2".
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/langwindow.h"

class DataStructure;

// A column of a new external table: its name and its SQL type name.
struct DbColumn {
    std::u16string name;
    std::u16string typeName;
    bool operator==(const DbColumn&) const = default;
};

// What the table dialog hands back.
struct NewTableRecord {
    int32_t kind = 0;                         // 0 internal, 1 external
    std::shared_ptr<DataStructure> table;     // internal: the new (or changed) table
    std::u16string tableName;                 // external
    std::vector<std::u16string> columnNames;  // external, in field order
    std::vector<DbColumn> columns;            // external, in field order
};

class AddNewDbPole : public QDialog, public LangWindow {
    Q_OBJECT
public:
    enum FieldKind : int32_t { KindInternal = 0, KindExternal = 1 };

    explicit AddNewDbPole(QWidget* parent = nullptr);

    // The kind of types offered; set before the dialog is shown.
    void SetKind(int32_t kind);
    // Edit mode: the field's name and the code of its type (a code without
    // an item selects the first item).
    void SetEdit(const std::u16string& name, int32_t typeCode);

    const std::u16string& FieldName() const { return name_; }
    // The code of the chosen type in the dialog's kind: an external column
    // type, or an internal cell tag.
    int32_t TypeCode() const { return typeCode_; }

    // The type list of a kind, item by item: the text and the code.
    struct TypeItem {
        const char16_t* text;
        int32_t code;
    };
    static const std::vector<TypeItem>& TypeItems(int32_t kind);
    // The text a field list shows for a code of a kind, and the SQL type
    // name an external code is stored with (empty for an unknown code).
    static std::u16string ShownType(int32_t kind, int32_t code);
    static std::u16string StoredTypeName(int32_t code);
    // The 213 words that cannot name a field (upper case).
    static const std::vector<std::u16string>& ReservedWords();

    QLineEdit* NameEdit() const { return nameEdit_; }
    QComboBox* TypeList() const { return types_; }

protected:
    void accept() override;

private:
    int32_t kind_ = KindInternal;
    bool edit_ = false;
    int32_t typeCode_ = 0;
    std::u16string name_;
    QLineEdit* nameEdit_ = nullptr;
    QComboBox* types_ = nullptr;
};

class AddDbTableDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    explicit AddDbTableDlg(QWidget* parent = nullptr);

    // The kind of the database; set before the dialog is shown.
    void SetKind(int32_t kind);
    // Edit mode on an internal table: its name and fields are shown.
    void EditTable(const std::shared_ptr<DataStructure>& table);
    // After OK: the new table.
    const NewTableRecord& Record() const { return record_; }

    QTableWidget* Fields() const { return fields_; }
    QLineEdit* NameEdit() const { return nameEdit_; }

    void OnAddField();
    void OnEditField();
    void OnDeleteField();
    void OnClearFields();

protected:
    void accept() override;

private:
    int SelectedRow() const;
    void AppendRow(const std::u16string& name, const std::u16string& shownType);
    void UpdateOk();

    NewTableRecord record_;
    std::shared_ptr<DataStructure> edited_;
    // Per list row: the external definition, or the internal type and the
    // column of the edited table the field comes from (-1 for a new one).
    std::vector<DbColumn> definitions_;
    std::vector<int32_t> internalTypes_;
    std::vector<int64_t> origins_;
    QLineEdit* nameEdit_ = nullptr;
    QTableWidget* fields_ = nullptr;
};
