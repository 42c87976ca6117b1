// The database list (see dblistdlg.h).
#include "databases/ui/dblistdlg.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "databases/databasemanager.h"
#include "databases/dbkinds.h"
#include "databases/dbnames.h"
#include "databases/ui/dbadddlg.h"
#include "databases/ui/dblock.h"
#include "databases/ui/listtable.h"
#include "databases/ui/dbtablesdlg.h"
#include "databases/ui/passworddlg.h"
#include "databases/ui/serverwait.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/ui/controltexts.h"

namespace mb = tv::platform::mb;
using tv::databases::ui::LockDatabases;
using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

namespace {

constexpr int kTextDeleteCaption = 4;
constexpr int kTextDeleteQuestion = 5;
constexpr int kTextInternal = 9;
constexpr int kTextLinked = 10;
constexpr int kTextWrongPassword = 11;
constexpr int kTextWrongPasswordCaption = 12;
constexpr int kTextDeleteLink = 13;
constexpr int kTextDuplicate = 14;
constexpr int kTextAddFailed = 15;
constexpr int kTextErrorCaption = 16;
constexpr int kTextDeleteFailed = 17;

template <class T>
T* Named(T* widget, int id) {
    widget->setObjectName(IdName(id));
    return widget;
}

// Each column takes a third of the list's width less this many pixels.
constexpr int kColumnSlack = 20;

// The tags of the database kinds in the source column.
const char16_t* KindTag(int32_t kind) {
    switch (kind) {
        case 1: return u"SQL SERVER";
        case 2: return u"ACCESS";
        case 3: return u"EXCEL";
        case 4: return u"MySQL";
        case 5: return u"ORACLE";
        case 6: return u"IBMDB2";
        case 7: return u"SYBASE";
        case 8: return u"INTERBASE";
        case 10: return u"DBF";
        default: return u"";
    }
}

std::u16string PathText(const std::filesystem::path& path) { return tv::platform::ToWide(path.string()); }

}  // namespace

CDbListDlg::CDbListDlg(DataBaseManager& manager, QWidget* parent) : QDialog(parent), manager_(manager) {
    setObjectName(QStringLiteral("197"));
    auto* group = Named(new QGroupBox(QStringLiteral("Загруженные базы данных"), this), 1162);
    list_ = Named(new tv::databases::ui::ListTable(0, 3, QSize(640, 220), group), 1163);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 8);
    // Widths by FitColumns, whenever the list changes size or rows.
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    list_->installEventFilter(this);
    for (int c = 0; c < 3; ++c) list_->setHorizontalHeaderItem(c, new QTableWidgetItem());
    auto* add = Named(new QPushButton(QStringLiteral("Добавить базу данных/файл"), group), 1122);
    auto* edit = Named(new QPushButton(QStringLiteral("Редактировать базу данных"), group), 1123);
    auto* remove = Named(new QPushButton(QStringLiteral("Удалить базу данных"), group), 1124);
    auto* ok = Named(new QPushButton(QStringLiteral("ОК"), this), 1);
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("Отмена"), this), 2);
    for (QPushButton* b : {add, edit, remove, cancel}) b->setAutoDefault(false);

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(add);
    listButtons->addWidget(edit);
    listButtons->addWidget(remove);
    listButtons->addStretch(1);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(list_, 1);
    groupLayout->addLayout(listButtons);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &CDbListDlg::OnAdd);
    connect(edit, &QPushButton::clicked, this, &CDbListDlg::OnEdit);
    connect(remove, &QPushButton::clicked, this, &CDbListDlg::OnDelete);
    connect(list_, &QTableWidget::itemSelectionChanged, this, &CDbListDlg::OnSelectionChanged);

    std::u16string caption;
    LoadTexts(u"dblist", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Базы данных") : ToQString(caption));
    for (const auto& [control, index] : {std::pair{1162, 0}, {1122, 1}, {1123, 2}, {1124, 3}})
        tv::settings::ui::SetControlTextIfPresent(*this, *this, control, index);
    for (int c = 0; c < 3; ++c)
        if (tv::settings::ui::HasText(*this, 6 + c))
            list_->horizontalHeaderItem(c)->setText(tv::settings::ui::DisplayText(GetText(6 + c)));
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);

    // One row per registered database, in the manager's order.
    auto lock = LockDatabases(&manager_);
    for (const auto& entry : manager_.Entries()) {
        list_->insertRow(list_->rowCount());
        SetRow(list_->rowCount() - 1, *entry);
    }
    lock.unlock();
    tv::settings::ui::EnableControls(*this, {1123, 1124}, false);
}

void CDbListDlg::FitColumns() {
    const int third = std::max(list_->horizontalHeader()->minimumSectionSize(),
                               list_->viewport()->width() / 3 - kColumnSlack);
    list_->setColumnWidth(0, third);
    // The kind and the source are read whole (a narrow list scrolls across
    // to them rather than cut them short).
    for (int column : {1, 2}) {
        int width = third;
        for (int r = 0; r < list_->rowCount(); ++r)
            if (const QTableWidgetItem* item = list_->item(r, column))
                width = std::max(width, list_->fontMetrics().horizontalAdvance(item->text()) + kColumnSlack);
        list_->setColumnWidth(column, width);
    }
}

bool CDbListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) FitColumns();
    return QDialog::eventFilter(watched, event);
}

std::u16string CDbListDlg::SourceText(const StreamData& entry) {
    std::u16string text = tv::platform::ToWide(entry.name);
    if (entry.settings) {
        const DbConnectionSettings& s = *entry.settings;
        // A file has no login and no port: its path is the source.
        if (tv::databases::IsFileKind(s.kind))
            text += u":" + (s.host.empty() ? s.database : s.host);
        else
            text += u":" + s.host + u"@" + s.login + u":" + tv::platform::ToWide(std::to_string(s.port));
        text += u" >> ";
        text += KindTag(s.kind);
    }
    return text;
}

void CDbListDlg::SetRow(int row, const StreamData& entry) {
    const std::u16string kind = entry.kind == StreamData::KindInternal ? GetText(kTextInternal)
                                : entry.kind == StreamData::KindLinked ? GetText(kTextLinked)
                                                                       : std::u16string();
    const std::u16string texts[3] = {tv::platform::ToWide(entry.name), kind, SourceText(entry)};
    for (int c = 0; c < 3; ++c) {
        auto* item = new QTableWidgetItem(ToQString(texts[c]));
        item->setTextAlignment(Qt::AlignCenter);
        item->setToolTip(item->text());
        list_->setItem(row, c, item);
    }
    FitColumns();
}

int CDbListDlg::SelectedRow() const {
    const QList<QTableWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->row();
}

void CDbListDlg::OnSelectionChanged() {
    tv::settings::ui::EnableControls(*this, {1123, 1124}, SelectedRow() >= 0);
}

std::u16string CDbListDlg::Filled(int textIndex, const std::u16string& first, const std::u16string& second,
                                  const std::u16string& third) const {
    std::u16string text = GetText(textIndex);
    const std::u16string* values[3] = {&first, &second, &third};
    for (int i = 0; i < 3; ++i) {
        std::u16string mark(1, u'%');
        mark.push_back(static_cast<char16_t>(u'1' + i));
        const size_t at = text.find(mark);
        if (at != std::u16string::npos) text.replace(at, 2, *values[i]);
    }
    return text;
}

CDbListDlg::Access CDbListDlg::CheckAccess(const StreamData& entry) {
    if (!entry.isProtected) return Access::Allowed;
    if (!entry.accessChange) return Access::Untouchable;
    CPasswordDlg password(this);
    password.exec();
    if (password.Password() && *password.Password() == entry.password) return Access::Allowed;
    tv::settings::ui::ShowTextBox(this, GetText(kTextWrongPassword), GetText(kTextWrongPasswordCaption),
                                  mb::Ok | mb::IconWarning);
    return Access::Refused;
}

void CDbListDlg::OnAdd() {
    CDbAdd add(this, &manager_);
    std::shared_ptr<StreamData> added;
    add.SetRegistration([this, &added](CDbAdd& dialog) {
        added = Register(dialog);
        return added != nullptr;
    });
    if (add.exec() != QDialog::Accepted || !added) return;
    list_->insertRow(list_->rowCount());
    SetRow(list_->rowCount() - 1, *added);
}

std::shared_ptr<StreamData> CDbListDlg::Register(CDbAdd& add) {
    const DbConnectionSettings* settings = add.CreateEmpty() || !add.Settings() ? nullptr : &*add.Settings();
    // An import registers itself under its host and database name: that
    // name must be free as well.
    std::string registered = add.Identifier();
    if (settings && add.EntryKind() == StreamData::KindInternal)
        registered = std::string(1, '\\')
                         .append(tv::databases::ReduceHost(tv::platform::FromWide(settings->host)))
                         .append(1, '_')
                         .append(tv::platform::FromWide(settings->database));
    if (manager_.FindDatabase(registered, true)) {
        tv::settings::ui::ShowTextBox(&add, Filled(kTextDuplicate, tv::platform::ToWide(registered)),
                                      GetText(kTextErrorCaption), mb::Ok | mb::IconWarning);
        return nullptr;
    }
    std::string why;
    std::shared_ptr<StreamData> entry;
    // A linked database (and an import) must answer first: its server is
    // asked off the window thread, and the wait can be given up.
    const bool answered = tv::databases::ui::RunServerWork(&add, [&] {
        auto lock = LockDatabases(&manager_);
        entry = manager_.AddDatabase(add.EntryKind(), settings, add.Identifier(), &why);
        if (entry) {
            entry->isProtected = add.IsProtected();
            entry->password = add.Password();
            entry->accessChange = add.AccessChange();
            entry->accessScript = add.AccessScript();
            if (!manager_.RegisterDatabase(entry, &why)) entry.reset();
        }
    });
    // Given up before the server answered: the dialog goes on as it was.
    if (!answered && !entry) return nullptr;
    if (!entry) {
        tv::settings::ui::ShowTextBox(&add, Filled(kTextAddFailed, tv::platform::ToWide(why)),
                                      GetText(kTextErrorCaption), mb::Ok | mb::IconWarning);
        return nullptr;
    }
    return entry;
}

void CDbListDlg::OnEdit() {
    const int row = SelectedRow();
    if (row < 0) return;
    const std::string name = tv::platform::FromWide(list_->item(row, 0)->text().toStdU16String());
    std::shared_ptr<StreamData> entry = manager_.FindDatabase(name, true);
    if (!entry || CheckAccess(*entry) != Access::Allowed) return;
    CDBTablesDlg tables(entry, manager_, this);
    RunTables(tables);
    // The table list may have renamed the database or changed its settings.
    auto lock = LockDatabases(&manager_);
    SetRow(row, *entry);
}

void CDbListDlg::RunTables(CDBTablesDlg& tables) { tables.exec(); }

void CDbListDlg::OnDelete() {
    const int row = SelectedRow();
    if (row < 0) return;
    const std::string name = tv::platform::FromWide(list_->item(row, 0)->text().toStdU16String());
    std::shared_ptr<StreamData> entry = manager_.FindDatabase(name, true);
    if (!entry) return;
    const std::u16string wideName = tv::platform::ToWide(name);
    const std::u16string description = PathText(manager_.DescriptionPath(name));
    int answer = 0;
    if (entry->kind == StreamData::KindInternal) {
        answer = tv::settings::ui::ShowTextBox(
            this, Filled(kTextDeleteQuestion, wideName, description, PathText(manager_.TableFilePath(name))),
            GetText(kTextDeleteCaption), mb::YesNoCancel | mb::IconQuestion);
        if (answer == mb::IdCancel) return;
    } else {
        // A link goes with its registration only: there is nothing to keep.
        answer = tv::settings::ui::ShowTextBox(this, Filled(kTextDeleteLink, wideName, description),
                                               GetText(kTextDeleteCaption), mb::YesNo | mb::IconQuestion);
        if (answer != mb::IdYes) return;
    }
    if (CheckAccess(*entry) != Access::Allowed) return;
    std::string why;
    bool deleted = false;
    {
        auto lock = LockDatabases(&manager_);
        deleted = manager_.DeleteDatabase(name, answer == mb::IdNo, &why);
    }
    if (!deleted && manager_.FindDatabase(name, true)) {
        tv::settings::ui::ShowTextBox(this, Filled(kTextDeleteFailed, tv::platform::ToWide(why)),
                                      GetText(kTextErrorCaption), mb::Ok | mb::IconWarning);
        return;
    }
    list_->removeRow(row);
    if (!deleted) {
        // Unregistered, but the data file stayed.
        tv::settings::ui::ShowTextBox(this, Filled(kTextDeleteFailed, tv::platform::ToWide(why)),
                                      GetText(kTextErrorCaption), mb::Ok | mb::IconWarning);
    }
    OnSelectionChanged();
}
