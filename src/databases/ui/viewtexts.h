// What the table viewer and the table list write into their cells: the
// text of a typed cell of an internal table, of a value read from an
// external table, of the cells of an array and of the points of a
// coordinate array, the column headers of an array, and the size of a
// table in the unit the option DbTableSizesIndex chooses. Plain C++ over
// the database core, so that every text can be tested without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "databases/dbvalue.h"

class CoordMatrix;
class DBData;
class XMatrix;
class XNumber;
class XVariableItem;

namespace tv::databases::ui {

// The text of an internal table's cell: "yes"/"no", decimal numbers, the
// double's shortest text that reads back as the same double, an extreme
// number's or a fraction's decimal text, the
// string, the summaries of an array and a coordinate array, "x,y" of a
// coordinate; empty for an empty slot or a cell without data;
// "<unknown>" for any other tag or an object form its class refuses.
std::u16string CellText(const DBData* cell);

// The same for a value read from a table of any kind (date-times as
// day.month.year hours:minutes:seconds).
std::u16string ValueText(const tv::databases::DbValue& value);

// What an edit of a cell shown from a table must read as: a whole number
// for the integer kinds, a number for doubles, yes or no for booleans, and
// anything for the rest (texts, and the forms a cell shows as a summary).
// Kinds as in datagrid.h: 0 text, 1 whole number, 2 number, 3 yes or no.
int EditKindOfCell(const DBData* cell);
int EditKindOfValueType(int32_t valueType);

// The text of a number; empty for none.
std::u16string NumberText(const XNumber* number);
// The text of an array's cell; empty for an empty cell.
std::u16string ItemText(const XVariableItem* item);

// Summary texts of an array and a coordinate array in a cell, in the
// interface's language (texts 7 to 10 of the viewer's section "viewtable":
// "Array of dimension (%)" and "Sizes of the array:" before the sizes in
// braces; "Array of coordinates" and "Number of coordinates:" before the
// count; two lines each).
std::u16string ArraySummary(const XMatrix& matrix);
std::u16string CoordArraySummary(const CoordMatrix& matrix);

// The header of column k of an array shown in the viewer: the indexes of
// its cells as scripts write them, "[k]" and for every further dimension
// the range of its index, "[0..n-1]" ("[]" for a dimension of size 0): the
// column of a 2 x 3 x 4 array's first index 0 is "[0][0..2][0..3]".
std::u16string ArrayColumnHeader(const XMatrix& matrix, int32_t k);
// The headers of a coordinate array's two columns (texts 11 and 12).
std::u16string CoordinateColumnHeader(bool y);

// The layout of an array in the viewer: one column per index of the first
// dimension, and per column one row per combination of the further
// indexes in row-major order. Column and row of a flat cell index.
struct ArrayLayout {
    int64_t columns = 0;
    int64_t rows = 0;
};
ArrayLayout LayoutOfArray(const XMatrix& matrix);
void ArrayPosition(const XMatrix& matrix, int64_t flatIndex, int64_t* column, int64_t* row);

// The rows of a coordinate array in the viewer: the x and y texts of every
// point of every series that has an x value, in order.
std::vector<std::pair<std::u16string, std::u16string>> CoordRows(const CoordMatrix& matrix);

// A table size as the table list shows it, and the index of its unit (0
// bytes, 1 kilobytes, 2 megabytes, 3 gigabytes). The option
// DbTableSizesIndex offers units (0 bytes or gigabytes; 1 bytes, kilobytes
// or gigabytes; 2 kilobytes or gigabytes; 3 and 6 all four; 4 and 8
// megabytes or gigabytes; 5 and 7 kilobytes, megabytes or gigabytes; 9
// gigabytes); the size is shown in the largest offered unit in which it is
// at least 1 (else in the smallest), cut to thousandths; a size that would
// read 0 keeps its first three significant digits.
struct ScaledSize {
    std::u16string number;
    int unit = 0;
};
ScaledSize ScaleTableSize(int64_t bytes, int32_t sizesIndex);

}  // namespace tv::databases::ui
