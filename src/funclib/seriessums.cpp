// XFuncLib::SummAll, XFuncLib::MultiAll, XFuncLib::SummationSeries and
// XFuncLib::MultiplyingSeries: sums and products of many script values.
//
// Method: sequential accumulation with the value arithmetic (+= and *=, so
// the values' own kinds and overflow rules apply), in the order given. The
// pooled reduction over the calculation threads replaces the loop when the
// pool is in use and can help, with the same digits (pooledreduce.h). Cost:
// n value operations.
#include <memory>
#include <vector>

#include "funclib/libconstants.h"
#include "funclib/pooledreduce.h"
#include "funclib/xfunclib.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

// The numbers of the counted cells of m (plain values holding a number).
std::vector<const XNumber*> CountedCells(const XMatrix* m) {
    std::vector<const XNumber*> out;
    if (!m) return out;
    const int32_t visited = std::min(m->GetDimSum(), m->GetCellCount());
    for (int32_t i = 0; i < visited; ++i) {
        const XVariableItem* cell = m->CellAt(i);
        if (!cell || cell->kind != XVariableItem::KindValue || !cell->value) continue;
        if (cell->value->kind != XVariable::KindNumber || !cell->value->number) continue;
        out.push_back(cell->value->number);
    }
    return out;
}

XNumber* NewInt(int32_t v) {
    auto* x = new XNumber();
    *x = v;
    return x;
}

}  // namespace

XNumber* XFuncLib::SummAll(const XNumber* const* values, int32_t count, int32_t /*flags*/) {
    if (!values || count <= 0) return g_XNumberZero;
    if (XNumber* pooled = PooledSeries(std::vector<const XNumber*>(values, values + count), false)) return pooled;
    return tv::funclib::FoldTerms(NewInt(0), std::vector<const XNumber*>(values, values + count), 0, false);
}

XNumber* XFuncLib::MultiAll(const XNumber* const* values, int32_t count, int32_t /*flags*/) {
    if (!values || count <= 0) return g_XNumberZero;
    if (XNumber* pooled = PooledSeries(std::vector<const XNumber*>(values, values + count), true)) return pooled;
    return tv::funclib::FoldTerms(NewInt(1), std::vector<const XNumber*>(values, values + count), 0, true);
}

XNumber* XFuncLib::SummationSeries(const XMatrix* m, int32_t /*flags*/) {
    if (XNumber* pooled = PooledSeries(CountedCells(m), false)) return pooled;
    return tv::funclib::FoldTerms(NewInt(0), CountedCells(m), 0, false);
}

XNumber* XFuncLib::MultiplyingSeries(const XMatrix* m, int32_t /*flags*/) {
    if (XNumber* pooled = PooledSeries(CountedCells(m), true)) return pooled;
    return tv::funclib::FoldTerms(NewInt(1), CountedCells(m), 0, true);
}
