// ListTable: the lists of the database dialogs (databases, tables, a new
// table's fields). A list asks for the room its dialog was made with and,
// where the dialog has no more (a small screen at a high scale factor),
// takes less, down to its column titles whole and a few rows: its rows and
// columns scroll in it rather than its dialog. The arrows move from row to
// row, and Tab goes on to the next control.
#pragma once

#include <QSize>
#include <QTableWidget>

namespace tv::databases::ui {

class ListTable : public QTableWidget {
public:
    ListTable(int rows, int columns, const QSize& preferred, QWidget* parent = nullptr);
    QSize sizeHint() const override { return preferred_; }
    QSize minimumSizeHint() const override;

private:
    QSize preferred_;
};

}  // namespace tv::databases::ui
