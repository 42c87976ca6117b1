// The value of an internal table's cell as the tests compare it.
#pragma once

#include "databases/dbdata.h"
#include "databases/dbvalue.h"

namespace tvtest {

// The cell's value; no value for no cell, an empty slot or bytes that are
// no value of the cell's tag.
inline tv::databases::DbValue CellValue(const DBData* cell) {
    if (!cell) return {};
    return cell->Value().value_or(tv::databases::DbValue{});
}

}  // namespace tvtest
