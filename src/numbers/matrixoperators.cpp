// Operators of matrices (XMatrix): cell-wise sum and difference, matrix
// product, product with a transpose, a matrix times a value, and powers.
//
// Cells are combined with the XVariable operators, so every cell follows the
// arithmetic of numeric values. The product of an a0 x a1 and an a1 x b1
// matrix costs a0 * a1 * b1 cell products; a power n costs about 2 log2(n)
// products (binary exponentiation). A stop request ends a product or a
// power with the empty matrix.
#include <memory>
#include <vector>

#include "numbers/numberissues.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

using MatrixPtr = std::unique_ptr<XMatrix>;
using VarPtr = std::unique_ptr<XVariable>;

bool IsTwoDimensional(const XMatrix& m) { return m.GetDimCount() == 2; }

// The value of a cell, owned by the caller: a cell never given a value
// counts as the integer 0; a cell given no value stays no value, so the
// cells it reaches have none.
XVariable* CellValue(const XMatrix& m, int32_t flat) {
    const XVariableItem* cell = m.CellAt(flat);
    if (cell && cell->kind == XVariableItem::KindValue && cell->value) return new XVariable(*cell->value);
    auto* zero = new XVariable();
    *zero = int32_t(0);
    return zero;
}

// A copy of the cell whose value is replaced by value (owned from now on).
XVariableItem* CellWithValue(const XMatrix& m, int32_t flat, XVariable* value) {
    XVariableItem* item = m.GetCellCopy(flat);
    item->SetValue(value);
    return item;
}

using CellOp = XVariable* (XVariable::*)(XVariable&);

XMatrix* CellWise(XMatrix& a, XMatrix& b, CellOp op) {
    MatrixPtr result(new XMatrix());
    if (!IsTwoDimensional(a) || !IsTwoDimensional(b) || a.Dims() != b.Dims()) return result.release();
    if (!result->Create(a.Dims().data(), a.GetDimCount())) return result.release();
    for (int32_t i = 0; i < a.GetCellCount(); ++i) {
        VarPtr x(CellValue(a, i));
        VarPtr y(CellValue(b, i));
        result->PutCell(CellWithValue(a, i, ((*x).*op)(*y)), i);
    }
    return result.release();
}

// a (rows x inner) times b (inner x cols), cell (i, j) = sum over k of
// a(i, k) * b(k, j), summed from the integer 0.
XMatrix* Product(const XMatrix& a, const XMatrix& b) {
    MatrixPtr result(new XMatrix());
    if (!IsTwoDimensional(a) || !IsTwoDimensional(b)) return result.release();
    const int32_t rows = a.Dims()[0], inner = a.Dims()[1];
    const int32_t cols = b.Dims()[1];
    if (inner != b.Dims()[0]) {
        // The other orientation (a0 = b1) has no defined cells: refused.
        if (rows == cols) return result.release();
        const int32_t empty[2] = {0, 0};
        result->Create(empty, 2);
        return result.release();
    }
    const int32_t sizes[2] = {rows, cols};
    if (!result->Create(sizes, 2)) return result.release();
    for (int32_t i = 0; i < rows; ++i) {
        // A stopped run ends a long product: no value.
        if (NumberStopRequested()) return new XMatrix();
        for (int32_t j = 0; j < cols; ++j) {
            VarPtr sum(new XVariable());
            *sum = int32_t(0);
            for (int32_t k = 0; k < inner; ++k) {
                VarPtr x(CellValue(a, i * inner + k));
                VarPtr y(CellValue(b, k * cols + j));
                VarPtr p(*x * *y);
                VarPtr s(*sum + *p);
                sum = std::move(s);
            }
            auto* item = new XVariableItem();
            item->SetValue(sum.release());
            result->PutCell(item, i * cols + j);
        }
    }
    return result.release();
}

XMatrix* Identity(int32_t n) {
    MatrixPtr result(new XMatrix());
    const int32_t sizes[2] = {n, n};
    if (!result->Create(sizes, 2)) return result.release();
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            auto* item = new XVariableItem();
            item->value = new XVariable();
            *item->value = int32_t(i == j ? 1 : 0);
            result->PutCell(item, i * n + j);
        }
    return result.release();
}

}  // namespace

XMatrix* XMatrix::operator+(XMatrix& right) { return CellWise(*this, right, &XVariable::operator+); }
XMatrix* XMatrix::operator-(XMatrix& right) { return CellWise(*this, right, &XVariable::operator-); }
XMatrix* XMatrix::operator*(XMatrix& right) { return Product(*this, right); }

XMatrix* XMatrix::operator/(XMatrix& right) {
    MatrixPtr t(right.Transpose());
    return Product(*this, *t);
}

XMatrix* XMatrix::operator*(XVariable& value) {
    MatrixPtr result(new XMatrix());
    if (dimCount_ == 0 || !result->Create(dims_.data(), dimCount_)) return result.release();
    for (int32_t i = 0; i < cellCount_; ++i) {
        VarPtr x(CellValue(*this, i));
        result->PutCell(CellWithValue(*this, i, *x * value), i);
    }
    return result.release();
}

XMatrix* XMatrix::operator^(XVariable& value) {
    // A power of no value is none: the empty matrix, as for a refused one.
    if (dimCount_ != 2 || dims_[0] != dims_[1] || value.HoldsNoNumber()) return new XMatrix();
    int32_t n = 0;
    if (value.kind == XVariable::KindNumber && value.number) value.number->ToInt(&n);
    if (n < 0 || n > kMaxMatrixPower) return new XMatrix();
    MatrixPtr result(Identity(dims_[0]));
    if (n == 0) return result.release();
    MatrixPtr square(new XMatrix(*this));
    // Binary exponentiation: result * square^bits of n.
    for (int32_t rest = n;;) {
        if (NumberStopRequested()) return new XMatrix();
        if (rest & 1) result.reset(Product(*result, *square));
        rest >>= 1;
        if (rest == 0) break;
        square.reset(Product(*square, *square));
    }
    return result.release();
}
