// XMatrix: the n-dimensional matrix of script values.
//
// Cells are XVariableItem slots in row-major order (the last index varies
// fastest); a null cell is an empty cell. A matrix owns its cells and copies
// every item handed in or out. The cell count of a new shape is a checked
// product of the sizes, refused above kMaxMatrixCells.
//
// Linear algebra on two-dimensional matrices reads cells as numbers. When
// every cell is a machine integer the determinant, permanent and minors are
// exact integers (int, long long, or an extreme number beyond 64 bits);
// otherwise cells are combined with the arithmetic of numeric values, so
// result types follow the arithmetic rules (see xmatrix.cpp for methods).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "digits/extremnumber.h"

class XNumber;
class XVariable;
class XVariableItem;
class CoordMatrix;

class XMatrix : public ExtraObjectClone {
public:
    // Upper bound of the cell count of one matrix (8 bytes a cell slot).
    static constexpr int64_t kMaxMatrixCells = int64_t(1) << 24;
    static constexpr int32_t kLaplaceLimit = 6;
    static constexpr int32_t kMaxDimensions = 64;
    // Largest permanents computed (2^n column sets): machine-integer cells,
    // other cells. Larger ones have no value.
    static constexpr int32_t kMaxPermanentIntegerSize = 30;
    static constexpr int32_t kMaxPermanentSize = 20;

    XMatrix() = default;
    XMatrix(const XMatrix& other);
    XMatrix& operator=(const XMatrix& other);  // deep copy
    ~XMatrix() override;

    // Sizes the matrix (n sizes); cells of the earlier array stay at their
    // flat positions as far as both counts reach. False (and nothing
    // changed) for negative sizes or a cell count above the bound.
    bool Create(const int32_t* sizes, int32_t n);
    // n dimensions of size s each.
    bool CreateUniform(int32_t s, int32_t n);
    // New shape; with move, every cell whose multi-index lies inside the new
    // shape keeps its multi-index, else all cells are dropped.
    bool Resize(const int32_t* sizes, int32_t n, bool move);

    // Flat index of a multi-index (row-major, or uniform base with the
    // flag); -1 when the index list does not give a cell (negative index,
    // wrong count, beyond the cells).
    int64_t FlatIndex(const int32_t* indexes, int32_t count, bool uniform) const;

    XVariableItem* GetCell(const int32_t* indexes, int32_t count, bool uniform) const;  // new item
    XVariableItem* GetCellCopy(int32_t flatIndex) const;  // new item (empty when out of range)
    // The stored cell (null when empty or out of range); owned by the matrix.
    XVariableItem* CellAt(int32_t flatIndex) const;
    void SetCell(const XVariableItem& item, int32_t flatIndex);
    void SetCellAt(const XVariableItem& item, const int32_t* indexes, int32_t count, bool uniform);
    // Takes ownership of item (may be null) at flatIndex; false out of range.
    bool PutCell(XVariableItem* item, int32_t flatIndex);
    bool IsIndexInRange(const int32_t* indexes, int32_t count) const;
    bool NextIndex(int32_t* indexes) const;

    int32_t GetDimCount() const { return dimCount_; }
    void GetDims(int32_t* out, int32_t n) const;
    const std::vector<int32_t>& Dims() const { return dims_; }
    int32_t GetDimSum() const;
    int32_t GetCellCount() const { return cellCount_; }
    int32_t GetUniformSize() const { return uniformSize_; }
    // item becomes kind 2 holding a one-dimensional matrix of the first n
    // sizes as ints.
    void GetSizeAsMatrix(XVariableItem* item, int32_t n) const;
    int32_t GetMemorySize() const;

    // Index checks of the matrix operators and the formula engine.
    bool IsIndexBeyond(const int32_t* indexes, int32_t n, bool* anyBeyond) const;
    bool GetIndexExcess(const int32_t* indexes, int32_t n, int32_t** excess, bool* anyBeyond) const;
    bool SameDimensions(const XMatrix& other) const;

    // New numbers owned by the caller. Integer 0 for a matrix that is not
    // two-dimensional; null (no value) for a non-square one, for one with a
    // cell given no value among those it reads (no value stays no value),
    // and for a permanent above the size limits, or one the stop flag ended.
    // A 1 x 1 matrix gives its cell.
    XNumber* Determinant() const;
    XNumber* Permanent() const;
    // Determinant without row r and column c; null when r or c is outside
    // or the matrix is not square.
    XNumber* Minor(int32_t r, int32_t c) const;
    XMatrix* Transpose() const;

    // Operators (matrixoperators.cpp): a new matrix the caller owns; the
    // empty matrix (no dimensions) when the shapes do not fit. Cells combine
    // through the XVariable operators.
    // Cell-wise, two 2-dimensional matrices of equal sizes.
    XMatrix* operator+(XMatrix& right);
    XMatrix* operator-(XMatrix& right);
    // Matrix product (a0 x a1 times a1 x b1). When a1 != b0 but a0 = b1 the
    // product has no defined cells: empty; other sizes: a 0 x 0 matrix. A
    // stop request: empty.
    XMatrix* operator*(XMatrix& right);
    // This matrix times the transpose of right.
    XMatrix* operator/(XMatrix& right);
    // Every cell times the value.
    XMatrix* operator*(XVariable& value);
    // Square matrix to the power n (XNumber::ToInt of the value): the
    // repeated matrix product, power 0 the identity; a negative power, a
    // power above kMaxMatrixPower or a stop request: empty.
    XMatrix* operator^(XVariable& value);
    static constexpr int32_t kMaxMatrixPower = 1 << 20;

    // This matrix becomes one-dimensional with the y value of every point.
    void FromCoordMatrix(CoordMatrix& coords);
    // "matrix", the dimension count, each size, then the text of each cell.
    bool ToSafeArray(std::vector<std::u16string>* out) const;

    uint8_t* WriteBytes(int32_t* length) override;
    int32_t GetByteSize() const;
    bool ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed);

    // The number a cell holds (a copy; integer 0 for an empty cell or one
    // that holds no number; a string is read by its digit shape).
    XNumber CellNumber(int32_t flatIndex) const;

    // Used by the byte-form reader: replaces everything with this shape and
    // these cells (owned from now on). dims.size() is the dimension count.
    void Adopt(std::vector<int32_t> dims, std::vector<XVariableItem*> cells);

private:
    void ReleaseCells();
    static bool CheckedCount(const int32_t* sizes, int32_t n, int64_t* count);

    std::vector<XVariableItem*> cells_;
    int32_t cellCount_ = 0;
    int32_t dimCount_ = 0;
    int32_t uniformSize_ = 0;
    std::vector<int32_t> dims_;
};
