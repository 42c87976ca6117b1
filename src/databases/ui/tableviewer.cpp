// The table viewer (see tableviewer.h).
#include "databases/ui/tableviewer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <mutex>

#include "databases/databasemanager.h"
#include "databases/dbdata.h"
#include "databases/dbtablehandle.h"
#include "databases/externaltable.h"
#include "databases/externaldatabase.h"
#include "databases/ui/dblock.h"
#include "databases/ui/viewtexts.h"
#include "numbers/coordmatrix.h"
#include "numbers/xmatrix.h"
#include "numbers/xvariable.h"
#include "platform/codepage.h"
#include "settings/ui/controls.h"
#include "settings/ui/controltexts.h"

using tv::databases::ui::CDataGrid;
using tv::databases::ui::LockDatabases;
using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

namespace {

// Pixels of column width per character of its header; a column without a
// name keeps the grid's default width so that it stays visible.
constexpr int kPixelsPerHeaderChar = 20;
constexpr int kUnnamedColumnWidth = 50;
// Size of the cell font, in points.
constexpr int kCellFontPoints = 10;
// The first size of the viewer (its template is 491 x 320 dialog units).
constexpr int kInitialWidth = 760;
// Columns narrower than their texts are widened to show them, up to this
// width, judged by the texts of the first rows.
constexpr int kMaxFittedWidth = 360;
constexpr int kFittedRows = 100;
constexpr int kFitMargin = 12;
constexpr int kInitialHeight = 520;
// Texts of the section "viewtable" that say why the range shows no row:
// a box holds no row number ("%" the text), From is past To ("%" each),
// the range lies outside the rows ("%" the first and the last row), the
// source has no rows.
constexpr int kTextNotRowNumber = 13;
constexpr int kTextRangeReversed = 14;
constexpr int kTextRangeBeyond = 15;
constexpr int kTextNoRows = 16;

// A whole number, with a sign and blanks around it allowed; false for a
// text that is none. Beyond int64 it is held at its end.
bool RowNumberOf(const QString& text, int64_t* value) {
    const QString t = text.trimmed();
    int at = 0;
    bool negative = false;
    if (at < t.size() && (t[at] == u'-' || t[at] == u'+')) negative = t[at++] == u'-';
    if (at == t.size()) return false;
    int64_t n = 0;
    for (; at < t.size(); ++at) {
        if (t[at] < u'0' || t[at] > u'9') return false;
        n = n > (INT64_MAX - 9) / 10 ? INT64_MAX : n * 10 + (t[at].unicode() - u'0');
    }
    *value = negative ? -n : n;
    return true;
}

const XMatrix* MatrixOf(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind == XVariableItem::KindMatrix) return item->matrix;
    if (item->kind == XVariableItem::KindValue && item->value) return item->value->GetMatrix();
    return nullptr;
}

const CoordMatrix* CoordMatrixOf(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind == XVariableItem::KindCoordMatrix) return item->coordMatrix;
    if (item->kind == XVariableItem::KindValue && item->value) return item->value->GetCoordMatrix();
    return nullptr;
}

}  // namespace

DBTableDlg::DBTableDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("216"));
    setSizeGripEnabled(true);
    auto* rows = new QLabel(QStringLiteral("Строки"), this);
    rows->setObjectName(IdName(1179));
    auto* fromLabel = new QLabel(QStringLiteral("От"), this);
    fromLabel->setObjectName(IdName(1181));
    from_ = new QLineEdit(this);
    from_->setObjectName(IdName(1180));
    auto* fromUpDown = new tv::settings::ui::UpDownControl(this);
    fromUpDown->setObjectName(IdName(1068));
    auto* toLabel = new QLabel(QStringLiteral("До"), this);
    toLabel->setObjectName(IdName(1182));
    to_ = new QLineEdit(this);
    to_->setObjectName(IdName(1183));
    auto* toUpDown = new tv::settings::ui::UpDownControl(this);
    toUpDown->setObjectName(IdName(1069));
    for (QLabel* label : {rows, fromLabel, toLabel}) label->setTextFormat(Qt::PlainText);
    for (QLineEdit* edit : {from_, to_}) {
        edit->setFixedWidth(70);
        edit->setValidator(nullptr);
    }
    fromBox_ = new tv::settings::ui::CountBox(from_, fromUpDown, 0, 0, this);
    toBox_ = new tv::settings::ui::CountBox(to_, toUpDown, 0, 0, this);
    fromBox_->SetValue(0);
    toBox_->SetValue(0);
    for (tv::settings::ui::CountBox* box : {fromBox_, toBox_})
        connect(box, &tv::settings::ui::CountBox::ValueChanged, this, [this] {
            if (filled_ && !settingRange_) FillRows();
        });
    for (QLineEdit* edit : {from_, to_}) edit->installEventFilter(this);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(IdName(2));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(rows);
    top->addSpacing(12);
    top->addWidget(fromLabel);
    top->addWidget(from_);
    top->addWidget(fromUpDown);
    top->addSpacing(12);
    top->addWidget(toLabel);
    top->addWidget(to_);
    top->addWidget(toUpDown);
    top->addStretch(1);
    // Why the range shows no row, or keeps the rows it showed.
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("rangenote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(note_, 1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(5, 8, 10, 10);
    layout_->addLayout(top);
    layout_->addStretch(1);  // the grid takes this place when it is made
    layout_->addLayout(bottom);

    std::u16string caption;
    LoadTexts(u"viewtable", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Таблица") : ToQString(caption));
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1179, 0);
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1181, 1);
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1182, 2);
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    resize(kInitialWidth, kInitialHeight);
}

DBTableDlg::~DBTableDlg() { grid_.Clear(); }

void DBTableDlg::SetTable(DbTableHandle* table, const DbConnectionSettings* settings) {
    kind_ = SourceTable;
    table_ = table;
    settings_ = settings;
}

void DBTableDlg::SetArray(const XMatrix* matrix) {
    kind_ = SourceArray;
    matrix_ = matrix;
}

void DBTableDlg::SetCoordArray(const CoordMatrix* matrix) {
    kind_ = SourceCoordArray;
    coords_ = matrix;
}

void DBTableDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!filled_) Fill();
}

void DBTableDlg::CreateGrid(int columns) {
    if (grid_.Window()) return;
    grid_.Create(5, 40, width() - 10, height() - 50, this, columns);
    grid_.SetHeaderButtons(false);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(kCellFontPoints);
    grid_.SetCellFont(font);
    grid_.SetResizable(true);
    // The viewer only shows the table: nothing it holds is written back,
    // so its cells take no edits that OK would silently drop.
    grid_.SetEditable(false);
    grid_.Window()->setMinimumSize(200, 120);
    // The grid takes the place of the stretch between the rows of controls.
    delete layout_->takeAt(1);
    layout_->insertWidget(1, grid_.Window(), 1);
    connect(grid_.Window(), &tv::databases::ui::DataGridWindow::DoubleClicked, this, [this] { OnDoubleClick(); });
}

bool DBTableDlg::AddRow(const std::vector<std::u16string>& texts) {
    if (!grid_.AddRow(texts.empty() ? QString() : ToQString(texts[0]), tv::databases::ui::kGridFormatLeft))
        return false;
    const int row = grid_.GetRowCount() - 1;
    for (size_t c = 1; c < texts.size(); ++c)
        grid_.SetCell(row, static_cast<int>(c), ToQString(texts[c]), tv::databases::ui::kGridFormatLeft, false);
    return true;
}

void DBTableDlg::Fill() {
    filled_ = true;
    switch (kind_) {
        case SourceTable:
            if (table_ && table_->Kind() == StreamData::KindInternal) SetUpInternal();
            else SetUpExternal();
            break;
        case SourceArray: SetUpArray(); break;
        case SourceCoordArray: SetUpCoordArray(); break;
        default: CreateGrid(0); break;
    }
    // Every row at first; a source without rows leaves both boxes blank
    // (rows 0 to 0 would name a row it does not have).
    const int64_t last = firstNumber_ + std::max<int64_t>(rowCount_, 1) - 1;
    settingRange_ = true;
    for (tv::settings::ui::CountBox* box : {fromBox_, toBox_})
        box->SetRange(static_cast<int>(std::min<int64_t>(firstNumber_, INT32_MAX)),
                      static_cast<int>(std::min<int64_t>(last, INT32_MAX)));
    if (rowCount_ > 0) {
        fromBox_->SetValue(static_cast<int>(std::min<int64_t>(firstNumber_, INT32_MAX)));
        toBox_->SetValue(static_cast<int>(std::min<int64_t>(last, INT32_MAX)));
    } else {
        from_->clear();
        to_->clear();
    }
    settingRange_ = false;
    FillRows();
    grid_.Window()->setFocus();
}

// The boxes hold their counts within the rows, so the range is read from
// the texts typed: a blank box leaves its end of the range open (the first
// or the last row), and a From past the last row asks for no row rather
// than for the last one.
int64_t DBTableDlg::ShownFrom() const {
    const QString text = from_->text().trimmed();
    return text.isEmpty() ? firstNumber_ : std::max<int64_t>(tv::settings::ui::LeadingInt(text), firstNumber_);
}

int64_t DBTableDlg::ShownTo() const {
    const int64_t last = firstNumber_ + rowCount_ - 1;
    const QString text = to_->text().trimmed();
    return text.isEmpty() ? last : std::min<int64_t>(tv::settings::ui::LeadingInt(text), last);
}

void DBTableDlg::ShowRows(int64_t from, int64_t to) {
    settingRange_ = true;
    fromBox_->SetValue(static_cast<int>(std::clamp<int64_t>(from, INT32_MIN, INT32_MAX)));
    toBox_->SetValue(static_cast<int>(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX)));
    settingRange_ = false;
    if (filled_) FillRows();
}

bool DBTableDlg::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == from_ || watched == to_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;  // the rows follow every change
    }
    return QDialog::eventFilter(watched, event);
}

DBTableDlg::Range DBTableDlg::ReadRange(int64_t* from, int64_t* to) const {
    const int64_t last = firstNumber_ + rowCount_ - 1;
    *from = firstNumber_;
    *to = last;
    int64_t typedFrom = 0;
    int64_t typedTo = 0;
    const QString fromText = from_->text().trimmed();
    const QString toText = to_->text().trimmed();
    if (!fromText.isEmpty() && !RowNumberOf(fromText, &typedFrom)) return Range::NotRowNumber;
    if (!toText.isEmpty() && !RowNumberOf(toText, &typedTo)) return Range::NotRowNumber;
    if (!fromText.isEmpty()) *from = std::max(typedFrom, firstNumber_);
    if (!toText.isEmpty()) *to = std::min(typedTo, last);
    if (rowCount_ <= 0) return Range::NoRows;
    if (!fromText.isEmpty() && !toText.isEmpty() && typedFrom > typedTo) return Range::Reversed;
    if (*from > *to) return Range::Beyond;
    return Range::Rows;
}

QString DBTableDlg::RangeNote() const { return note_->text(); }

void DBTableDlg::FillRows() {
    if (!grid_.Window()) return;
    int64_t from = 0;
    int64_t to = 0;
    const Range range = ReadRange(&from, &to);
    auto fill = [this](int text, std::initializer_list<std::string> marks) {
        return ToQString(tv::platform::ToWide(FillMarks(tv::platform::FromWide(GetText(text)), marks)));
    };
    const QString fromText = from_->text().trimmed();
    const QString toText = to_->text().trimmed();
    switch (range) {
        case Range::NotRowNumber: {
            // Refused: the rows shown stay.
            int64_t ignored = 0;
            const QString bad = !fromText.isEmpty() && !RowNumberOf(fromText, &ignored) ? fromText : toText;
            note_->setText(fill(kTextNotRowNumber, {tv::platform::FromWide(bad.toStdU16String())}));
            return;
        }
        case Range::Reversed:
            note_->setText(fill(kTextRangeReversed, {tv::platform::FromWide(fromText.toStdU16String()),
                                                     tv::platform::FromWide(toText.toStdU16String())}));
            break;
        case Range::Beyond:
            note_->setText(
                fill(kTextRangeBeyond, {std::to_string(firstNumber_), std::to_string(firstNumber_ + rowCount_ - 1)}));
            break;
        case Range::NoRows: note_->setText(ToQString(GetText(kTextNoRows))); break;
        case Range::Rows: note_->clear(); break;
    }
    grid_.Clear();
    shownFrom_ = from;
    if (range == Range::Rows) {
        switch (kind_) {
            case SourceTable:
                if (table_ && table_->Kind() == StreamData::KindInternal) FillInternalRows(from, to);
                else FillExternalRows(from, to);
                break;
            case SourceArray: FillArrayRows(from, to); break;
            case SourceCoordArray: FillCoordRows(from, to); break;
            default: break;
        }
    }
    FitColumns();
    grid_.Refresh();
}

void DBTableDlg::FitColumns() {
    const QFontMetrics metrics(grid_.Window()->Editor()->font());
    const int rows = std::min(grid_.GetRowCount(), kFittedRows);
    for (int c = 0; c < grid_.GetColumnCount(); ++c) {
        int wanted = 0;
        QString text;
        for (int r = 0; r < rows; ++r) {
            grid_.GetCellText(r, c, &text);
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            wanted = std::max(wanted, metrics.horizontalAdvance(text) + kFitMargin);
        }
        wanted = std::min(wanted, kMaxFittedWidth);
        if (wanted > grid_.ColumnWidth(c))
            grid_.SetColumn(c, grid_.ColumnName(c), wanted, tv::databases::ui::kGridFormatLeft);
    }
}

namespace {

void SetHeaders(CDataGrid& grid, const std::vector<std::u16string>& names) {
    for (size_t c = 0; c < names.size(); ++c) {
        const QString name = ToQString(names[c]);
        const int width = name.isEmpty() ? kUnnamedColumnWidth : kPixelsPerHeaderChar * static_cast<int>(name.size());
        grid.SetColumn(static_cast<int>(c), name, width, tv::databases::ui::kGridFormatLeft);
    }
}

}  // namespace

void DBTableDlg::SetUpInternal() {
    auto lock = LockDatabases();
    auto* source = table_ ? dynamic_cast<InternalTableSource*>(table_->Source()) : nullptr;
    std::shared_ptr<DataStructure> table = source ? source->Table() : nullptr;
    if (!table) {
        CreateGrid(0);
        return;
    }
    const uint32_t shown = std::min<uint32_t>(table->GetColumnCount(), tv::databases::ui::kMaxGridColumns);
    CreateGrid(static_cast<int>(shown));
    std::vector<std::u16string> names;
    for (uint32_t c = 0; c < shown; ++c) names.push_back(tv::platform::ToWide(table->GetColumnName(c)));
    SetHeaders(grid_, names);
    rowCount_ = table->GetRowCount();
}

void DBTableDlg::FillInternalRows(int64_t from, int64_t to) {
    auto lock = LockDatabases();
    auto* source = table_ ? dynamic_cast<InternalTableSource*>(table_->Source()) : nullptr;
    std::shared_ptr<DataStructure> table = source ? source->Table() : nullptr;
    if (!table) return;
    const uint32_t shown = std::min<uint32_t>(table->GetColumnCount(), static_cast<uint32_t>(grid_.GetColumnCount()));
    // Row by row without the table's cursor: a script holding the table
    // keeps its current row.
    std::vector<std::u16string> texts(shown);
    const int64_t end = std::min<int64_t>(to + 1, table->GetRowCount());
    for (int64_t r = std::max<int64_t>(from, 0); r < end; ++r) {
        const uint32_t row = static_cast<uint32_t>(r);
        for (uint32_t c = 0; c < shown; ++c) texts[c] = tv::databases::ui::CellText(table->CellAt(row, c));
        if (!AddRow(texts)) break;
        // An edit must read as the cell's type.
        for (uint32_t c = 0; c < shown; ++c)
            grid_.SetCellKind(grid_.GetRowCount() - 1, static_cast<int>(c),
                              static_cast<tv::databases::ui::GridCellKind>(
                                  tv::databases::ui::EditKindOfCell(table->CellAt(row, c))));
    }
}

namespace {

// The texts of the current row of a source, column by column.
std::vector<std::u16string> RowTexts(DbTableSource& source, int64_t columns) {
    std::vector<std::u16string> texts;
    for (int64_t c = 0; c < columns; ++c)
        texts.push_back(tv::databases::ui::ValueText(source.ReadValue(static_cast<uint32_t>(c))));
    return texts;
}

}  // namespace

void DBTableDlg::SetUpExternal() {
    DbTableSource* source = table_ && table_->IsLive() ? table_->Source() : nullptr;
    if (!source) {
        CreateGrid(0);
        return;
    }
    auto lock = LockDatabases();
    spreadsheet_ = settings_ && settings_->kind == tv::databases::kKindExcel;
    const int64_t rows = std::max<int64_t>(0, source->GetRowCount());
    if (spreadsheet_) {
        // The sheet's first row names the columns instead of being shown:
        // its rows of data are rows 1 and on, as scripts count them.
        const int64_t columns = std::max<int64_t>(0, source->GetColumnCount());
        const bool named = source->MoveFirst() && !source->IsEnd();
        std::vector<std::u16string> names = named ? RowTexts(*source, columns) : std::vector<std::u16string>();
        // One column per name: a column more would stand empty.
        CreateGrid(static_cast<int>(std::min<int64_t>(static_cast<int64_t>(names.size()),
                                                      tv::databases::ui::kMaxGridColumns)));
        SetHeaders(grid_, names);
        firstNumber_ = 1;
        rowCount_ = std::max<int64_t>(0, rows - 1);
        return;
    }
    // Unless the database is a spreadsheet the column names are refreshed
    // from the table.
    const int shown = static_cast<int>(std::min<int64_t>(std::max<int64_t>(0, source->GetColumnCount()),
                                                         tv::databases::ui::kMaxGridColumns));
    CreateGrid(shown);
    std::vector<std::u16string> names;
    for (int c = 0; c < shown; ++c)
        names.push_back(tv::platform::ToWide(source->GetColumnName(static_cast<uint32_t>(c))));
    SetHeaders(grid_, names);
    rowCount_ = rows;
}

void DBTableDlg::FillExternalRows(int64_t from, int64_t to) {
    DbTableSource* source = table_ && table_->IsLive() ? table_->Source() : nullptr;
    if (!source) return;
    auto lock = LockDatabases();
    const int64_t columns = std::max<int64_t>(0, source->GetColumnCount());
    // The tables of linked databases give their rows as texts themselves
    // (booleans as TRUE and FALSE, the marker of a value that could not be
    // read); a missing row of texts ends the filling. A sheet's first row,
    // row 0, heads the columns.
    auto* item = spreadsheet_ ? nullptr : dynamic_cast<DBTableItem*>(source);
    const int64_t first = std::max(from, firstNumber_);
    bool more = source->MoveFirst();
    for (int64_t number = 0; more && !source->IsEnd() && number <= to; ++number, more = source->MoveNext()) {
        if (number < first) continue;
        std::vector<std::u16string> texts;
        if (item) {
            if (!item->ReadRowTexts(&texts)) break;
        } else {
            texts = RowTexts(*source, columns);
        }
        if (!AddRow(texts)) break;
        // An edit must read as the column's type (a sheet's cells are texts).
        if (!spreadsheet_)
            for (int c = 0; c < grid_.GetColumnCount(); ++c)
                grid_.SetCellKind(grid_.GetRowCount() - 1, c,
                                  static_cast<tv::databases::ui::GridCellKind>(tv::databases::ui::EditKindOfValueType(
                                      source->GetColumnType(static_cast<uint32_t>(c)))));
    }
}

void DBTableDlg::SetUpArray() {
    if (!matrix_) {
        CreateGrid(0);
        return;
    }
    const tv::databases::ui::ArrayLayout layout = tv::databases::ui::LayoutOfArray(*matrix_);
    const int shown = static_cast<int>(std::min<int64_t>(layout.columns, tv::databases::ui::kMaxGridColumns));
    CreateGrid(shown);
    std::vector<std::u16string> names;
    for (int k = 0; k < shown; ++k) names.push_back(tv::databases::ui::ArrayColumnHeader(*matrix_, k));
    SetHeaders(grid_, names);
    rowCount_ = layout.rows;
}

void DBTableDlg::FillArrayRows(int64_t from, int64_t to) {
    if (!matrix_) return;
    const int shown = grid_.GetColumnCount();
    // Cells in row-major order: the first index chooses the column, the
    // further ones the row; the first column adds the rows.
    for (int64_t flat = 0; flat < matrix_->GetCellCount(); ++flat) {
        int64_t column = 0;
        int64_t row = 0;
        tv::databases::ui::ArrayPosition(*matrix_, flat, &column, &row);
        if (column >= shown) break;
        if (row < from || row > to) continue;
        const int64_t gridRow = row - from;
        const QString text = ToQString(tv::databases::ui::ItemText(matrix_->CellAt(static_cast<int32_t>(flat))));
        if (column == 0) {
            if (gridRow >= tv::databases::ui::kMaxGridRows) continue;  // beyond the rows a grid shows
            if (!grid_.AddRow(text, tv::databases::ui::kGridFormatLeft)) return;  // out of memory
        } else {
            grid_.SetCell(static_cast<int>(gridRow), static_cast<int>(column), text,
                          tv::databases::ui::kGridFormatLeft, false);
        }
    }
}

void DBTableDlg::SetUpCoordArray() {
    CreateGrid(2);
    SetHeaders(grid_, {tv::databases::ui::CoordinateColumnHeader(false), tv::databases::ui::CoordinateColumnHeader(true)});
    if (coords_) rowCount_ = static_cast<int64_t>(tv::databases::ui::CoordRows(*coords_).size());
}

void DBTableDlg::FillCoordRows(int64_t from, int64_t to) {
    if (!coords_) return;
    const auto rows = tv::databases::ui::CoordRows(*coords_);
    const int64_t end = std::min<int64_t>(to + 1, static_cast<int64_t>(rows.size()));
    for (int64_t r = std::max<int64_t>(from, 0); r < end; ++r) {
        const auto& [x, y] = rows[static_cast<size_t>(r)];
        if (!AddRow({x, y})) break;
        for (int c = 0; c < 2; ++c)
            grid_.SetCellKind(grid_.GetRowCount() - 1, c, tv::databases::ui::GridCellKind::Number);
    }
}

bool DBTableDlg::OnDoubleClick() {
    if (kind_ == SourceTable && table_ && table_->Kind() == StreamData::KindInternal) {
        XMatrix matrix;
        CoordMatrix coords;
        int nestedKind = SourceNone;
        {
            auto lock = LockDatabases();
            auto* source = dynamic_cast<InternalTableSource*>(table_->Source());
            std::shared_ptr<DataStructure> table = source ? source->Table() : nullptr;
            if (!table) return false;
            // Grid row g shows the table's row g + shownFrom_.
            const int64_t rows = std::min<int64_t>(static_cast<int64_t>(table->GetRowCount()) - shownFrom_,
                                                   grid_.GetRowCount());
            const uint32_t columns = std::min<uint32_t>(table->GetColumnCount(), grid_.GetColumnCount());
            for (int64_t g = 0; g < rows && nestedKind == SourceNone; ++g) {
                const uint32_t r = static_cast<uint32_t>(g + shownFrom_);
                for (uint32_t c = 0; c < columns; ++c) {
                    const DBData* cell = table->CellAt(r, c);
                    if (!cell || (cell->Tag() != DBData::TagArray && cell->Tag() != DBData::TagCoordArray)) continue;
                    if (!grid_.IsCellUnderCursor(static_cast<int>(g), static_cast<int>(c))) continue;
                    const auto value = cell->Value();
                    const auto* array = value ? std::get_if<std::shared_ptr<XMatrix>>(&*value) : nullptr;
                    const auto* points = value ? std::get_if<std::shared_ptr<CoordMatrix>>(&*value) : nullptr;
                    if (array && *array) {
                        matrix = **array;
                        nestedKind = SourceArray;
                    } else if (points && *points) {
                        coords = **points;
                        nestedKind = SourceCoordArray;
                    }
                    break;
                }
            }
        }
        if (nestedKind == SourceNone) return false;
        DBTableDlg nested(this);
        if (nestedKind == SourceArray) nested.SetArray(&matrix);
        else nested.SetCoordArray(&coords);
        RunNested(nested);
        return true;
    }
    if (kind_ == SourceArray && matrix_) {
        for (int64_t flat = 0; flat < matrix_->GetCellCount(); ++flat) {
            const XVariableItem* item = matrix_->CellAt(static_cast<int32_t>(flat));
            const XMatrix* matrix = MatrixOf(item);
            const CoordMatrix* coords = CoordMatrixOf(item);
            if (!matrix && !coords) continue;
            int64_t column = 0;
            int64_t row = 0;
            tv::databases::ui::ArrayPosition(*matrix_, flat, &column, &row);
            row -= shownFrom_;  // the grid's row
            if (column >= grid_.GetColumnCount() || row < 0 || row >= grid_.GetRowCount()) continue;
            if (!grid_.IsCellUnderCursor(static_cast<int>(row), static_cast<int>(column))) continue;
            DBTableDlg nested(this);
            if (matrix) nested.SetArray(matrix);
            else nested.SetCoordArray(coords);
            RunNested(nested);
            return true;
        }
    }
    return false;
}

void DBTableDlg::RunNested(DBTableDlg& nested) { nested.exec(); }
