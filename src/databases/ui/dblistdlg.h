// CDbListDlg: the databases registered with the manager, internal ones and
// links to external systems or files. From it the user adds a database
// (CDbAdd), opens the table list of a database (CDBTablesDlg) and deletes
// a database. A protected entry is edited or deleted only when its
// access-change flag allows it and the password dialog returns its
// password. The question before a delete names what goes: the
// registration, and for an internal database its data file unless the
// answer keeps it; a linked database itself is never changed. A database
// is never registered twice. Adding a database happens while the add
// dialog is open: a server is asked off the window thread with the box that
// can give the wait up (serverwait.h), and a failure is said over the add
// dialog, which stays open with everything typed. Texts come from the
// language section "dblist".
//
// Controls keep their ids as object names: the group "1162", the list
// "1163", the buttons "1122" add, "1123" edit, "1124" delete, OK "1",
// Cancel "2".
#pragma once

#include <QDialog>
#include <QTableWidget>

#include <memory>
#include <string>

#include "settings/langwindow.h"

class CDBTablesDlg;
class CDbAdd;
class DataBaseManager;
class StreamData;

class CDbListDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    explicit CDbListDlg(DataBaseManager& manager, QWidget* parent = nullptr);

    QTableWidget* List() const { return list_; }

    // The source column of a row: the name; with connection settings ":",
    // the host, "@", the login, ":", the port (a file's kind: ":" and the
    // file), " >> " and the kind's tag.
    static std::u16string SourceText(const StreamData& entry);

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnSelectionChanged();

protected:
    // Runs the table list of an entry (modal); tests replace it.
    virtual void RunTables(CDBTablesDlg& tables);
    // Keeps the columns' shares when the list changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Access { Allowed, Refused, Untouchable };
    // The protection rule of edit and delete; a wrong or cancelled password
    // is said in a box.
    Access CheckAccess(const StreamData& entry);
    // Registers what the add dialog holds (its OK); null, with the reason
    // said over the dialog, when it cannot be registered.
    std::shared_ptr<StreamData> Register(CDbAdd& add);
    void SetRow(int row, const StreamData& entry);
    // Each column a third of the list's width less 20 pixels; the source
    // column at least as wide as its longest text (the list then scrolls).
    void FitColumns();
    int SelectedRow() const;
    std::u16string Filled(int textIndex, const std::u16string& first, const std::u16string& second = {},
                          const std::u16string& third = {}) const;

    DataBaseManager& manager_;
    QTableWidget* list_ = nullptr;
};
