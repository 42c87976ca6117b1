// XMatrix: shape, cell access, walks, linear algebra, conversion and export.
//
// Matrices whose cells are all machine integers get exact integer results:
// the determinant by Bareiss fraction-free elimination in 128-bit integers
// (O(n^3)), the permanent by Ryser's formula with a Gray-code walk
// (O(2^n * n)); a value that leaves 128 bits falls back to the general path.
// General path, with the arithmetic of numeric values: up to kLaplaceLimit
// rows the expansion along the first column (at most 720 products); above
// it Gaussian elimination for the determinant (O(n^3)) and Ryser's formula
// for the permanent. A permanent's walk over its column sets tells its
// progress as a level; the stop flag ends it without a value, and one
// beyond the sizes computed has none either, with a warning that says why.
#include "numbers/xmatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "digits/kernelhooks.h"
#include "numbers/byteform.h"
#include "numbers/coordmatrix.h"
#include "numbers/numberissues.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/codepage.h"

namespace {

using NumberPtr = std::unique_ptr<XNumber>;

// A new number holding a op b.
XNumber Op(const XNumber& a, const XNumber& b, double code) {
    NumberPtr r(XNumber::Calculate(a, b, code));
    return r ? XNumber(*r) : XNumber();
}

bool IsZero(const XNumber& n) { return n.CompareInt(0, kCmpEqual); }

std::u16string Wide(const std::string& text) { return tv::platform::ToWide(text); }

std::u16string WideInt(int64_t v) { return Wide(std::to_string(v)); }

// A square grid of numbers, row-major.
struct Grid {
    int32_t n = 0;
    std::vector<XNumber> cells;
    const XNumber& at(int32_t r, int32_t c) const { return cells[static_cast<size_t>(r) * n + c]; }
};

// Determinant by expansion along the first column over the rows and columns
// still in use.
XNumber LaplaceDet(const Grid& g, const std::vector<int32_t>& rows, const std::vector<int32_t>& cols, bool permanent) {
    const size_t k = rows.size();
    if (k == 0) return XNumber::MakeInt(XNumber::SubInt, 1);
    if (k == 1) return g.at(rows[0], cols[0]);
    if (k == 2) {
        const XNumber p = Op(g.at(rows[0], cols[0]), g.at(rows[1], cols[1]), kOpMultiply);
        const XNumber q = Op(g.at(rows[0], cols[1]), g.at(rows[1], cols[0]), kOpMultiply);
        return Op(p, q, permanent ? kOpAdd : kOpSubtract);
    }
    std::vector<int32_t> subCols(cols.begin() + 1, cols.end());
    XNumber sum;  // the integer 0
    for (size_t i = 0; i < k; ++i) {
        std::vector<int32_t> subRows;
        subRows.reserve(k - 1);
        for (size_t j = 0; j < k; ++j)
            if (j != i) subRows.push_back(rows[j]);
        const XNumber minor = LaplaceDet(g, subRows, subCols, permanent);
        const XNumber term = Op(g.at(rows[i], cols[0]), minor, kOpMultiply);
        sum = Op(sum, term, (permanent || i % 2 == 0) ? kOpAdd : kOpSubtract);
    }
    return sum;
}

XNumber FromInt128(__int128 v) {
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return XNumber::MakeInt(XNumber::SubInt, static_cast<int64_t>(v));
    if (v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max())
        return XNumber::MakeInt(XNumber::SubInt64, static_cast<int64_t>(v));
    // Beyond 64 bits: the decimal text, which becomes an extreme number.
    const bool negative = v < 0;
    unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    std::string digits;
    while (u != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    if (negative) digits.insert(digits.begin(), '-');
    XNumber r;
    r.SetText(digits);
    return r;
}

// Bareiss elimination over 128-bit integers; false when a cell is not a
// machine integer or an intermediate value leaves the range.
bool BareissDet(const Grid& g, XNumber* result) {
    const int32_t n = g.n;
    std::vector<__int128> m(static_cast<size_t>(n) * n);
    for (int32_t i = 0; i < n * n; ++i) {
        const XNumber& c = g.cells[static_cast<size_t>(i)];
        if (c.type != XNumber::TypeInt) return false;
        m[static_cast<size_t>(i)] = c.IntegerValue();
    }
    auto at = [&](int32_t r, int32_t c) -> __int128& { return m[static_cast<size_t>(r) * n + c]; };
    int sign = 1;
    __int128 prev = 1;
    for (int32_t k = 0; k < n - 1; ++k) {
        if (at(k, k) == 0) {
            int32_t p = k + 1;
            while (p < n && at(p, k) == 0) ++p;
            if (p == n) {
                *result = XNumber::MakeInt(XNumber::SubInt, 0);
                return true;
            }
            for (int32_t c = 0; c < n; ++c) std::swap(at(k, c), at(p, c));
            sign = -sign;
        }
        for (int32_t i = k + 1; i < n; ++i) {
            for (int32_t j = k + 1; j < n; ++j) {
                __int128 a = 0;
                __int128 b = 0;
                __int128 d = 0;
                if (__builtin_mul_overflow(at(i, j), at(k, k), &a)) return false;
                if (__builtin_mul_overflow(at(i, k), at(k, j), &b)) return false;
                if (__builtin_sub_overflow(a, b, &d)) return false;
                // prev is never 0 (it is an earlier pivot) and the division
                // is exact by Sylvester's identity.
                at(i, j) = d / prev;
            }
        }
        prev = at(k, k);
    }
    __int128 det = at(n - 1, n - 1);
    if (sign < 0) det = -det;
    *result = FromInt128(det);
    return true;
}

// The cells as exact integers; false when a cell is not a machine integer.
bool IntegerCells(const Grid& g, std::vector<__int128>* out) {
    out->resize(g.cells.size());
    for (size_t i = 0; i < g.cells.size(); ++i) {
        if (g.cells[i].type != XNumber::TypeInt) return false;
        (*out)[i] = g.cells[i].IntegerValue();
    }
    return true;
}

// How far a walk over the 2^n column sets has got, told to the calling
// thread's level at the walk's stop checks.
void TellProgress(uint64_t k, uint64_t subsets) {
    tv::digits::StepPart(static_cast<double>(k) / static_cast<double>(subsets));
}

// Ryser's formula over 128-bit integers; false when a value leaves the
// range or the stop flag ends it.
bool RyserInteger(const Grid& g, XNumber* result, bool* stopped) {
    const int32_t n = g.n;
    std::vector<__int128> a;
    if (n > XMatrix::kMaxPermanentIntegerSize || !IntegerCells(g, &a)) return false;
    std::vector<__int128> rowSums(static_cast<size_t>(n), 0);
    __int128 total = 0;
    uint64_t previousGray = 0;
    const uint64_t subsets = uint64_t(1) << n;
    for (uint64_t k = 1; k < subsets; ++k) {
        const uint64_t gray = k ^ (k >> 1);
        const uint64_t changed = gray ^ previousGray;
        const int32_t j = __builtin_ctzll(changed);
        const bool added = (gray & changed) != 0;
        for (int32_t i = 0; i < n; ++i) {
            __int128& s = rowSums[static_cast<size_t>(i)];
            const __int128 v = a[static_cast<size_t>(i) * n + j];
            if (added ? __builtin_add_overflow(s, v, &s) : __builtin_sub_overflow(s, v, &s)) return false;
        }
        previousGray = gray;
        __int128 product = rowSums[0];
        for (int32_t i = 1; i < n; ++i)
            if (__builtin_mul_overflow(product, rowSums[static_cast<size_t>(i)], &product)) return false;
        const bool plus = ((n - __builtin_popcountll(gray)) % 2) == 0;
        if (plus ? __builtin_add_overflow(total, product, &total) : __builtin_sub_overflow(total, product, &total))
            return false;
        if ((k & 0x3FF) == 0) {
            TellProgress(k, subsets);
            if (NumberStopRequested()) {
                *stopped = true;
                return false;
            }
        }
    }
    *result = FromInt128(total);
    return true;
}

// Gaussian elimination with the arithmetic of numeric values; the pivot is
// the non-zero cell of largest magnitude in its column.
XNumber EliminationDet(const Grid& g) {
    const int32_t n = g.n;
    std::vector<XNumber> m = g.cells;
    auto at = [&](int32_t r, int32_t c) -> XNumber& { return m[static_cast<size_t>(r) * n + c]; };
    bool negative = false;
    XNumber det = XNumber::MakeInt(XNumber::SubInt, 1);
    for (int32_t k = 0; k < n; ++k) {
        int32_t pivot = -1;
        double best = -1;
        for (int32_t r = k; r < n; ++r) {
            if (IsZero(at(r, k))) continue;
            const double mag = std::fabs(at(r, k).GetDouble());
            if (pivot < 0 || mag > best) {
                pivot = r;
                best = mag;
            }
        }
        if (pivot < 0) return XNumber::MakeInt(XNumber::SubInt, 0);
        if (pivot != k) {
            for (int32_t c = 0; c < n; ++c) std::swap(at(k, c), at(pivot, c));
            negative = !negative;
        }
        det = Op(det, at(k, k), kOpMultiply);
        for (int32_t i = k + 1; i < n; ++i) {
            if (IsZero(at(i, k))) continue;
            const XNumber factor = Op(at(i, k), at(k, k), kOpDivide);
            for (int32_t j = k + 1; j < n; ++j) at(i, j) = Op(at(i, j), Op(factor, at(k, j), kOpMultiply), kOpSubtract);
        }
        if (NumberStopRequested()) break;
    }
    if (negative) det = Op(XNumber(), det, kOpSubtract);
    return det;
}

XNumber Determinant(const Grid& g) {
    // Integer cells: the exact value by fraction-free elimination.
    XNumber exact;
    if (g.n >= 2 && BareissDet(g, &exact)) return exact;
    if (g.n > XMatrix::kLaplaceLimit) return EliminationDet(g);
    std::vector<int32_t> idx(static_cast<size_t>(g.n));
    for (int32_t i = 0; i < g.n; ++i) idx[static_cast<size_t>(i)] = i;
    return LaplaceDet(g, idx, idx, false);
}

// Ryser: perm = (-1)^n * sum over column sets S of (-1)^|S| * prod_i
// (sum_{j in S} a_ij), the sets visited in Gray-code order. Null when the
// stop flag ends it.
NumberPtr RyserPermanent(const Grid& g) {
    const int32_t n = g.n;
    std::vector<XNumber> rowSums(static_cast<size_t>(n));
    XNumber total;
    uint64_t previousGray = 0;
    const uint64_t subsets = uint64_t(1) << n;
    for (uint64_t k = 1; k < subsets; ++k) {
        const uint64_t gray = k ^ (k >> 1);
        const uint64_t changed = gray ^ previousGray;
        const int32_t j = __builtin_ctzll(changed);
        const bool added = (gray & changed) != 0;
        for (int32_t i = 0; i < n; ++i) {
            XNumber& s = rowSums[static_cast<size_t>(i)];
            s = Op(s, g.at(i, j), added ? kOpAdd : kOpSubtract);
        }
        previousGray = gray;
        XNumber product = rowSums[0];
        for (int32_t i = 1; i < n; ++i) product = Op(product, rowSums[static_cast<size_t>(i)], kOpMultiply);
        const int bits = __builtin_popcountll(gray);
        const bool plus = ((n - bits) % 2) == 0;
        total = Op(total, product, plus ? kOpAdd : kOpSubtract);
        if ((k & 0x3FF) == 0) {
            TellProgress(k, subsets);
            if (NumberStopRequested()) return nullptr;
        }
    }
    return std::make_unique<XNumber>(total);
}

}  // namespace

// ------------------------------------------------------------------ record

XMatrix::XMatrix(const XMatrix& other) : ExtraObjectClone(other) { *this = other; }

XMatrix& XMatrix::operator=(const XMatrix& other) {
    if (this == &other) return *this;
    std::vector<XVariableItem*> copies(other.cells_.size(), nullptr);
    try {
        for (size_t i = 0; i < other.cells_.size(); ++i)
            if (other.cells_[i]) copies[i] = new XVariableItem(*other.cells_[i]);
    } catch (...) {
        for (XVariableItem* c : copies) delete c;
        throw;
    }
    Adopt(other.dims_, std::move(copies));
    return *this;
}

XMatrix::~XMatrix() { ReleaseCells(); }

void XMatrix::ReleaseCells() {
    for (XVariableItem*& c : cells_) {
        delete c;
        c = nullptr;
    }
    cells_.clear();
}

void XMatrix::Adopt(std::vector<int32_t> dims, std::vector<XVariableItem*> cells) {
    ReleaseCells();
    dims_ = std::move(dims);
    cells_ = std::move(cells);
    dimCount_ = static_cast<int32_t>(dims_.size());
    cellCount_ = static_cast<int32_t>(cells_.size());
    uniformSize_ = dims_.empty() ? 0 : *std::max_element(dims_.begin(), dims_.end());
}

bool XMatrix::CheckedCount(const int32_t* sizes, int32_t n, int64_t* count) {
    if (n < 0 || n > kMaxDimensions || (n > 0 && !sizes)) return false;
    if (n == 0) {
        *count = 0;
        return true;
    }
    int64_t product = 1;
    for (int32_t i = 0; i < n; ++i) {
        if (sizes[i] < 0) return false;
        product *= sizes[i];
        if (product > kMaxMatrixCells) return false;
    }
    *count = product;
    return true;
}

bool XMatrix::Create(const int32_t* sizes, int32_t n) {
    int64_t count = 0;
    if (!CheckedCount(sizes, n, &count)) return false;
    std::vector<XVariableItem*> cells(static_cast<size_t>(count), nullptr);
    // Cells keep their flat positions as far as both arrays reach.
    const size_t keep = std::min(cells.size(), cells_.size());
    for (size_t i = 0; i < keep; ++i) {
        cells[i] = cells_[i];
        cells_[i] = nullptr;
    }
    Adopt(std::vector<int32_t>(sizes, sizes + n), std::move(cells));
    return true;
}

bool XMatrix::CreateUniform(int32_t s, int32_t n) {
    if (n < 0 || n > kMaxDimensions) return false;
    std::vector<int32_t> sizes(static_cast<size_t>(n), s);
    if (!Create(sizes.data(), n)) return false;
    uniformSize_ = s;
    return true;
}

bool XMatrix::Resize(const int32_t* sizes, int32_t n, bool move) {
    int64_t count = 0;
    if (!CheckedCount(sizes, n, &count)) return false;
    const std::vector<int32_t> newDims(sizes, sizes + n);
    // Only the first dimension grows: every cell keeps its flat position,
    // so the cell vector grows in place, by doubling its capacity, and an
    // array filled element by element costs linear time, not quadratic.
    if (move && n == dimCount_ && n > 0 && sizes[0] >= dims_[0] &&
        std::equal(newDims.begin() + 1, newDims.end(), dims_.begin() + 1)) {
        if (cells_.capacity() < static_cast<size_t>(count))
            cells_.reserve(std::max(static_cast<size_t>(count), 2 * cells_.capacity()));
        cells_.resize(static_cast<size_t>(count), nullptr);
        dims_ = newDims;
        cellCount_ = static_cast<int32_t>(cells_.size());
        uniformSize_ = *std::max_element(dims_.begin(), dims_.end());
        return true;
    }
    std::vector<XVariableItem*> cells(static_cast<size_t>(count), nullptr);
    if (move && cellCount_ > 0 && count > 0) {
        std::vector<int32_t> index(static_cast<size_t>(dimCount_), 0);
        int64_t flat = 0;
        do {
            // The cell keeps its multi-index when it lies inside the new
            // shape (indexes of dimensions the other shape lacks count 0).
            bool inside = true;
            int64_t target = 0;
            for (int32_t d = 0; d < std::max(n, dimCount_); ++d) {
                const int32_t i = d < dimCount_ ? index[static_cast<size_t>(d)] : 0;
                if (d >= n) {
                    if (i != 0) inside = false;
                    continue;
                }
                if (i >= newDims[static_cast<size_t>(d)]) inside = false;
                target = target * newDims[static_cast<size_t>(d)] + i;
            }
            XVariableItem*& cell = cells_[static_cast<size_t>(flat)];
            if (inside && cell) {
                cells[static_cast<size_t>(target)] = cell;
                cell = nullptr;
            }
            ++flat;
        } while (NextIndex(index.data()));
    }
    Adopt(newDims, std::move(cells));
    return true;
}

// ------------------------------------------------------------ cell access

int64_t XMatrix::FlatIndex(const int32_t* indexes, int32_t count, bool uniform) const {
    if (!indexes || count <= 0 || count > dimCount_) return -1;
    int64_t flat = 0;
    int64_t factor = 1;
    for (int32_t k = count - 1; k >= 0; --k) {
        if (indexes[k] < 0) return -1;
        flat += static_cast<int64_t>(indexes[k]) * factor;
        if (flat >= cellCount_) return -1;
        const int64_t base = uniform ? uniformSize_ : dims_[static_cast<size_t>(k)];
        factor *= base;
        if (factor > kMaxMatrixCells) factor = kMaxMatrixCells + 1;
    }
    return flat < cellCount_ ? flat : -1;
}

XVariableItem* XMatrix::CellAt(int32_t flatIndex) const {
    if (flatIndex < 0 || flatIndex >= cellCount_) return nullptr;
    return cells_[static_cast<size_t>(flatIndex)];
}

XVariableItem* XMatrix::GetCell(const int32_t* indexes, int32_t count, bool uniform) const {
    const int64_t flat = FlatIndex(indexes, count, uniform);
    return GetCellCopy(static_cast<int32_t>(flat));
}

XVariableItem* XMatrix::GetCellCopy(int32_t flatIndex) const {
    const XVariableItem* cell = CellAt(flatIndex);
    return cell ? new XVariableItem(*cell) : new XVariableItem();
}

bool XMatrix::PutCell(XVariableItem* item, int32_t flatIndex) {
    if (flatIndex < 0 || flatIndex >= cellCount_) {
        delete item;
        return false;
    }
    XVariableItem*& cell = cells_[static_cast<size_t>(flatIndex)];
    if (cell != item) delete cell;
    cell = item;
    return true;
}

void XMatrix::SetCell(const XVariableItem& item, int32_t flatIndex) {
    if (flatIndex < 0 || flatIndex >= cellCount_) return;
    PutCell(new XVariableItem(item), flatIndex);
}

void XMatrix::SetCellAt(const XVariableItem& item, const int32_t* indexes, int32_t count, bool uniform) {
    const int64_t flat = FlatIndex(indexes, count, uniform);
    if (flat >= 0) SetCell(item, static_cast<int32_t>(flat));
}

bool XMatrix::IsIndexInRange(const int32_t* indexes, int32_t count) const {
    if (!indexes || count != dimCount_) return false;
    for (int32_t i = 0; i < count; ++i)
        if (indexes[i] < 0 || indexes[i] >= dims_[static_cast<size_t>(i)]) return false;
    return true;
}

bool XMatrix::NextIndex(int32_t* indexes) const {
    if (!indexes || dimCount_ == 0 || cellCount_ == 0) return false;
    for (int32_t k = dimCount_ - 1; k >= 0; --k) {
        if (++indexes[k] < dims_[static_cast<size_t>(k)]) return true;
        indexes[k] = 0;
    }
    return false;  // the first index carried out: every cell was visited
}

void XMatrix::GetDims(int32_t* out, int32_t n) const {
    if (!out) return;
    for (int32_t i = 0; i < n && i < dimCount_; ++i) out[i] = dims_[static_cast<size_t>(i)];
}

int32_t XMatrix::GetDimSum() const {
    int64_t sum = 0;
    for (int32_t d : dims_) sum += d;
    return static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

void XMatrix::GetSizeAsMatrix(XVariableItem* item, int32_t n) const {
    if (!item) return;
    auto m = std::make_unique<XMatrix>();
    const int32_t cells = std::max<int32_t>(0, std::min<int32_t>(n, kMaxDimensions));
    m->CreateUniform(cells, 1);
    for (int32_t k = 0; k < cells; ++k) {
        auto cell = std::make_unique<XVariableItem>();
        auto v = std::make_unique<XVariable>();
        *v = k < dimCount_ ? dims_[static_cast<size_t>(k)] : 0;
        cell->SetValue(v.release());
        m->PutCell(cell.release(), k);
    }
    item->SetMatrix(m.release());
}

int32_t XMatrix::GetMemorySize() const {
    int64_t size = static_cast<int64_t>(sizeof(XMatrix));
    for (const XVariableItem* c : cells_)
        if (c) size += c->GetMemorySize();
    return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
}

bool XMatrix::IsIndexBeyond(const int32_t* indexes, int32_t n, bool* anyBeyond) const {
    if (!indexes || n <= 0) return false;
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t size = i < dimCount_ ? dims_[static_cast<size_t>(i)] : 0;
        const int64_t d = static_cast<int64_t>(indexes[i]) - size;
        if (d > 0 && anyBeyond) *anyBeyond = true;
        sum += d;
    }
    return sum > 0;
}

bool XMatrix::GetIndexExcess(const int32_t* indexes, int32_t n, int32_t** excess, bool* anyBeyond) const {
    if (!indexes || n <= 0) return false;
    auto* d = new int32_t[static_cast<size_t>(n)]();
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t size = i < dimCount_ ? dims_[static_cast<size_t>(i)] : 0;
        const int64_t diff = static_cast<int64_t>(indexes[i]) - size;
        if (diff > 0 && anyBeyond) *anyBeyond = true;
        d[i] = static_cast<int32_t>(
            std::clamp<int64_t>(diff, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        sum += diff;
    }
    if (excess)
        *excess = d;
    else
        delete[] d;
    return sum > 0;
}

bool XMatrix::SameDimensions(const XMatrix& other) const {
    if (other.GetDimCount() != dimCount_) return false;
    std::vector<int32_t> sizes(static_cast<size_t>(dimCount_));
    other.GetDims(sizes.data(), dimCount_);
    return sizes == dims_;
}

// ------------------------------------------------------------ linear algebra

XNumber XMatrix::CellNumber(int32_t flatIndex) const {
    XNumber n;
    const XVariableItem* cell = CellAt(flatIndex);
    if (!cell || !cell->value) return n;
    const XVariable& v = *cell->value;
    if (v.kind == XVariable::KindNumber) {
        if (v.number) n = *v.number;
    } else if (v.kind == XVariable::KindString || v.kind == XVariable::KindDateTime) {
        XVariable copy(v);
        copy.ToNumber(&n);
    }
    return n;
}

namespace {

// The cells of a square two-dimensional matrix as numbers, without row
// skipRow and column skipCol (-1: none).
Grid MakeGrid(const XMatrix& m, int32_t skipRow, int32_t skipCol) {
    Grid g;
    const int32_t size = m.Dims()[0];
    g.n = size - (skipRow >= 0 ? 1 : 0);
    g.cells.reserve(static_cast<size_t>(g.n) * static_cast<size_t>(g.n));
    for (int32_t r = 0; r < size; ++r) {
        if (r == skipRow) continue;
        for (int32_t c = 0; c < size; ++c) {
            if (c == skipCol) continue;
            g.cells.push_back(m.CellNumber(r * size + c));
        }
    }
    return g;
}

bool IsSquare2D(const XMatrix& m) { return m.GetDimCount() == 2 && m.Dims()[0] == m.Dims()[1]; }

// Whether a cell MakeGrid reads holds no value (a cell never given one
// counts as 0 there).
bool GridHoldsNoValue(const XMatrix& m, int32_t skipRow, int32_t skipCol) {
    const int32_t size = m.Dims()[0];
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c) {
            if (r == skipRow || c == skipCol) continue;
            const XVariableItem* cell = m.CellAt(r * size + c);
            if (cell && cell->HoldsNoNumber()) return true;
        }
    return false;
}

}  // namespace

XNumber* XMatrix::Determinant() const {
    if (dimCount_ != 2) return new XNumber();
    if (!IsSquare2D(*this) || GridHoldsNoValue(*this, -1, -1)) return nullptr;
    return new XNumber(::Determinant(MakeGrid(*this, -1, -1)));
}

XNumber* XMatrix::Permanent() const {
    if (dimCount_ != 2) return new XNumber();
    if (!IsSquare2D(*this) || GridHoldsNoValue(*this, -1, -1)) return nullptr;
    // Ryser's formula visits 2^n column sets: beyond these sizes a
    // permanent would not finish in any useful time, so it has no value,
    // and the run is told why.
    auto tooLarge = [n = dims_[0]] {
        const std::string rows = std::to_string(n);
        ReportNumberIssue(false, NumberIssueCode::SizeLimit, "perm", IssueText::PermanentTooLarge, {rows, rows, rows});
        return nullptr;
    };
    if (dims_[0] > kMaxPermanentIntegerSize) return tooLarge();
    const Grid g = MakeGrid(*this, -1, -1);
    // A walk over the column sets is one step of the level; the general
    // walk after an integer one that left 128 bits is a second.
    tv::digits::LevelScope level(tv::digits::kLevelPermanent);
    level.Plan(1);
    if (g.n >= 2) {
        XNumber exact;
        bool stopped = false;
        if (RyserInteger(g, &exact, &stopped)) return new XNumber(exact);
        if (stopped) return nullptr;
    }
    if (g.n > kMaxPermanentSize) return tooLarge();
    if (g.n > kLaplaceLimit) {
        level.Step();
        level.Plan(1);
        return RyserPermanent(g).release();
    }
    std::vector<int32_t> idx(static_cast<size_t>(g.n));
    for (int32_t i = 0; i < g.n; ++i) idx[static_cast<size_t>(i)] = i;
    return new XNumber(LaplaceDet(g, idx, idx, true));
}

XNumber* XMatrix::Minor(int32_t r, int32_t c) const {
    if (dimCount_ != 2) return new XNumber();
    if (!IsSquare2D(*this)) return nullptr;
    const int32_t size = dims_[0];
    if (r < 0 || c < 0 || r >= size || c >= size || GridHoldsNoValue(*this, r, c)) return nullptr;
    return new XNumber(::Determinant(MakeGrid(*this, r, c)));
}

XMatrix* XMatrix::Transpose() const {
    auto t = std::make_unique<XMatrix>();
    if (dimCount_ != 2) return t.release();
    const int32_t rows = dims_[0];
    const int32_t cols = dims_[1];
    const int32_t sizes[2] = {cols, rows};
    t->Create(sizes, 2);
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            const XVariableItem* cell = cells_[static_cast<size_t>(i) * cols + j];
            if (cell) t->PutCell(new XVariableItem(*cell), j * rows + i);
        }
    return t.release();
}

// --------------------------------------------------- conversion and export

void XMatrix::FromCoordMatrix(CoordMatrix& coords) {
    ReleaseCells();
    Adopt({}, {});
    const int32_t count = coords.GetPointCount();
    if (count <= 0 || !CreateUniform(count, 1)) return;
    int32_t k = 0;
    for (CoordItem* p = coords.FirstPoint(); p && k < count; p = coords.NextPoint(), ++k) {
        auto v = std::make_unique<XVariable>();
        if (p->y) v->SetNumber(*p->y);
        auto cell = std::make_unique<XVariableItem>();
        cell->SetValue(v.release());
        PutCell(cell.release(), k);
    }
}

bool XMatrix::ToSafeArray(std::vector<std::u16string>* out) const {
    if (!out) return false;
    out->clear();
    out->reserve(static_cast<size_t>(cellCount_) + dimCount_ + 2);
    out->push_back(u"matrix");
    out->push_back(WideInt(dimCount_));
    for (int32_t d : dims_) out->push_back(WideInt(d));
    for (const XVariableItem* c : cells_) out->push_back(c ? Wide(c->GetText()) : std::u16string());
    return true;
}

uint8_t* XMatrix::WriteBytes(int32_t* length) {
    std::vector<uint8_t> form;
    if (!tv::byteform::WriteMatrix(*this, form)) {
        if (length) *length = 0;
        return nullptr;
    }
    return tv::byteform::ToBuffer(form, length);
}

int32_t XMatrix::GetByteSize() const { return tv::byteform::MatrixSize(*this); }

bool XMatrix::ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed) {
    return tv::byteform::ReadMatrix(*this, bytes, available, consumed);
}
