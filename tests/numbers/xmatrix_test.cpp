// Matrices: shape and its checked cell count, indexing, walks, resizing,
// determinant, permanent and minor against exact Python references,
// transpose, conversion and export.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel_latch.h"
#include "numbers/coordmatrix.h"
#include "numbers/numberissues.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

#include "values_oracle.inc"

// Wraps an integer in an item as a matrix cell expects it. The variable is created with a bare new
// and handed over through SetValue, so callers here keep no pointer to it and never delete it.
XVariableItem IntItem(int64_t v, int32_t subtype = XNumber::SubInt) {
    XVariableItem item;
    auto* var = new XVariable();
    var->SetNumber(XNumber::MakeInt(subtype, v));
    item.SetValue(var);
    return item;
}

// Builds an n x n matrix from a flat array in row-major order. The array must hold at least n * n
// values; a longer one is fine, as only its first n * n are read.
std::unique_ptr<XMatrix> Square(int32_t n, const long long* cells) {
    auto m = std::make_unique<XMatrix>();
    const int32_t sizes[2] = {n, n};
    EXPECT_TRUE(m->Create(sizes, 2));
    // Flat position i is row i / n, column i % n: with n = 3, the value at i = 5 lands in (1, 2).
    for (int32_t i = 0; i < n * n; ++i) m->SetCell(IntItem(cells[i]), i);
    return m;
}

// The exact integer a result holds (fails the test for other types).
long long IntegerOf(const XNumber* n) {
    // This function returns a value, so the fatal ASSERT macros cannot be used in it. The failure
    // is recorded here and the null is then handled by hand; the 0 returned cannot hide it, even
    // where 0 is expected.
    EXPECT_NE(n, nullptr);
    if (!n) return 0;
    EXPECT_EQ(n->type, XNumber::TypeInt);
    return static_cast<long long>(n->IntegerValue());
}

TEST(XMatrixTest, FlatIndexAndAccess) {
    XMatrix m;
    const int32_t sizes[2] = {2, 3};
    ASSERT_TRUE(m.Create(sizes, 2));
    EXPECT_EQ(m.GetCellCount(), 6);
    // The largest size, not the number of dimensions or the first size.
    EXPECT_EQ(m.GetUniformSize(), 3);
    const int32_t i11[2] = {1, 1};
    const int32_t i12[2] = {1, 2};
    // Row-major with the second size as the factor: 1 * 3 + 1 = 4, and (1, 2) gives 1 * 3 + 2 = 5,
    // the last of the six cells.
    EXPECT_EQ(m.FlatIndex(i11, 2, false), 4);
    EXPECT_EQ(m.FlatIndex(i12, 2, false), 5);
    // Uniform indexing uses the largest size as the base: 1 * 3 + 1.
    EXPECT_EQ(m.FlatIndex(i11, 2, true), 4);

    m.SetCellAt(IntItem(42), i12, 2, false);
    // GetCell hands back an item the caller must delete, hence the unique_ptr.
    std::unique_ptr<XVariableItem> got(m.GetCell(i12, 2, false));
    EXPECT_EQ(got->value->number->intValue, 42);
    // A copy: changing it leaves the cell.
    got->value->number->intValue = 1;
    EXPECT_EQ(m.CellNumber(5).intValue, 42);

    const int32_t beyond[2] = {5, 0};
    // Reading outside the matrix still returns an item, not a null pointer; it is of the value
    // kind with no variable in it.
    std::unique_ptr<XVariableItem> empty(m.GetCell(beyond, 2, false));
    EXPECT_EQ(empty->kind, XVariableItem::KindValue);
    EXPECT_EQ(empty->value, nullptr);
    // Writing outside the matrix is ignored. Cells 0 to 4 must still be empty afterwards; cell 5
    // is left out of the loop because it holds the 42 set above.
    m.SetCellAt(IntItem(9), beyond, 2, false);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(m.CellAt(i), nullptr);
    const int32_t negative[2] = {-1, 0};
    // A negative index has no flat position, which is told by -1.
    EXPECT_EQ(m.FlatIndex(negative, 2, false), -1);

    EXPECT_TRUE(m.IsIndexInRange(i12, 2));
    EXPECT_FALSE(m.IsIndexInRange(beyond, 2));
    // The number of indexes has to match the number of dimensions: one index is refused for a
    // matrix of two.
    EXPECT_FALSE(m.IsIndexInRange(i12, 1));
    // The sum of the sizes, 2 + 3, not their product.
    EXPECT_EQ(m.GetDimSum(), 5);
}

TEST(XMatrixTest, NextIndexWalksRowMajor) {
    XMatrix m;
    const int32_t sizes[2] = {2, 2};
    m.Create(sizes, 2);
    // NextIndex moves the index on before the loop body sees it, so the start (0, 0) must be set
    // by the caller and does not appear among the pairs collected.
    int32_t index[2] = {0, 0};
    std::vector<std::pair<int, int>> seen;
    while (m.NextIndex(index)) seen.emplace_back(index[0], index[1]);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {1, 1}}));

    XMatrix none;
    int32_t i0[1] = {0};
    // A matrix without dimensions has nowhere to go, so the walk ends at the first call.
    EXPECT_FALSE(none.NextIndex(i0));

    XMatrix cube;
    cube.CreateUniform(3, 3);
    EXPECT_EQ(cube.GetCellCount(), 27);
    int32_t idx[3] = {0, 0, 0};
    // Starts at 1 to count the initial index (0, 0, 0), which the loop itself never visits.
    int steps = 1;
    while (cube.NextIndex(idx)) ++steps;
    EXPECT_EQ(steps, 27);
}

// Sizes whose product is negative, wraps or is too large are refused, and a refusal leaves the
// matrix as it was.
TEST(XMatrixTest, CellCountIsACheckedProduct) {
    XMatrix m;
    const int32_t huge[3] = {70000, 70000, 70000};
    EXPECT_FALSE(m.Create(huge, 3));
    const int32_t wraps[2] = {65536, 65536};  // 2^32 cells: wraps a 32-bit product to 0
    EXPECT_FALSE(m.Create(wraps, 2));
    const int32_t negative[2] = {-2, 3};
    EXPECT_FALSE(m.Create(negative, 2));
    // 2^13 by 2^13 is 2^26 cells, which fits a 32-bit integer and is still refused. So there is a
    // limit on the count besides the overflow check, and it lies at or above the 2^21 cells
    // accepted below.
    EXPECT_FALSE(m.CreateUniform(1 << 13, 2));
    EXPECT_EQ(m.GetCellCount(), 0);
    const int32_t ok[2] = {1024, 2048};
    EXPECT_TRUE(m.Create(ok, 2));
    // A failed resize must not touch the existing shape, even when asked to move cells.
    EXPECT_FALSE(m.Resize(huge, 3, true));
    EXPECT_EQ(m.GetCellCount(), 1024 * 2048);
}

TEST(XMatrixTest, CreateKeepsFlatPositionsResizeKeepsMultiIndexes) {
    XMatrix m;
    const int32_t s23[2] = {2, 3};
    m.Create(s23, 2);
    for (int32_t i = 0; i < 6; ++i) m.SetCell(IntItem(i + 1), i);

    XMatrix byFlat(m);
    const int32_t s32[2] = {3, 2};
    // Create on a filled matrix keeps each cell's flat position, so its indexes change: the 4 at
    // flat 3 was (1, 0) in 2 x 3 and is (1, 1) in 3 x 2.
    byFlat.Create(s32, 2);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(byFlat.CellNumber(i).intValue, i + 1);

    // Resizing 2 x 3 to 3 x 4 with move: (i, j) stays (i, j).
    XMatrix moved(m);
    const int32_t s34[2] = {3, 4};
    ASSERT_TRUE(moved.Resize(s34, 2, true));
    EXPECT_EQ(moved.GetCellCount(), 12);
    EXPECT_EQ(moved.CellNumber(0 * 4 + 0).intValue, 1);
    EXPECT_EQ(moved.CellNumber(0 * 4 + 2).intValue, 3);
    // The 4 stays at (1, 0), but its flat position goes from 1 * 3 + 0 = 3 to 1 * 4 + 0 = 4.
    EXPECT_EQ(moved.CellNumber(1 * 4 + 0).intValue, 4);
    EXPECT_EQ(moved.CellNumber(1 * 4 + 2).intValue, 6);
    // Cells in the added column and the added row hold no variable at all, rather than a zero.
    EXPECT_EQ(moved.CellAt(0 * 4 + 3), nullptr);
    EXPECT_EQ(moved.CellAt(2 * 4 + 0), nullptr);

    // Shrinking drops what falls outside.
    const int32_t s22[2] = {2, 2};
    moved.Resize(s22, 2, true);
    // In 2 x 2, flat 1 is (0, 1), still 2, and flat 3 is (1, 1), still 5. The 3 and the 6 stood in
    // column 2 and are gone.
    EXPECT_EQ(moved.CellNumber(1).intValue, 2);
    EXPECT_EQ(moved.CellNumber(3).intValue, 5);

    XMatrix dropped(m);
    // Without the move flag nothing is carried over, not even cells whose indexes exist in both
    // shapes.
    dropped.Resize(s34, 2, false);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(dropped.CellAt(i), nullptr);
}

TEST(XMatrixTest, DeterminantPermanentMinorAgainstExactReference) {
    for (const MatrixOracle& o : kMatrixOracle) {
        auto m = Square(o.n, o.cells);
        std::unique_ptr<XNumber> det(m->Determinant());
        EXPECT_EQ(IntegerOf(det.get()), o.det) << "n=" << o.n;
        std::unique_ptr<XNumber> perm(m->Permanent());
        EXPECT_EQ(IntegerOf(perm.get()), o.perm) << "n=" << o.n;
        std::unique_ptr<XNumber> m00(m->Minor(0, 0));
        EXPECT_EQ(IntegerOf(m00.get()), o.minor00) << "n=" << o.n;
        std::unique_ptr<XNumber> ml(m->Minor(o.n - 1, o.n - 1));
        EXPECT_EQ(IntegerOf(ml.get()), o.minorLast) << "n=" << o.n;
    }
    // A singular matrix gives the integer 0, which is different from the null returned when there
    // is no value.
    auto singular = Square(8, kSingular8);
    std::unique_ptr<XNumber> zero(singular->Determinant());
    EXPECT_EQ(IntegerOf(zero.get()), 0);
    auto pivot = Square(7, kZeroPivot7);
    std::unique_ptr<XNumber> d(pivot->Determinant());
    EXPECT_EQ(IntegerOf(d.get()), kZeroPivot7Det);
}

TEST(XMatrixTest, DeterminantEdgeCases) {
    const long long a[4] = {1, 2, 3, 4};
    auto m = Square(2, a);
    std::unique_ptr<XNumber> det(m->Determinant());
    // 1 * 4 - 2 * 3 = -2; the permanent adds the same products instead, 4 + 6 = 10.
    EXPECT_EQ(IntegerOf(det.get()), -2);
    std::unique_ptr<XNumber> perm(m->Permanent());
    EXPECT_EQ(IntegerOf(perm.get()), 10);
    const long long id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The temporary matrix is gone after this statement, so the result has to be a number of its
    // own that does not point into the matrix.
    std::unique_ptr<XNumber> one(Square(3, id)->Determinant());
    EXPECT_EQ(IntegerOf(one.get()), 1);
    const long long b[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    std::unique_ptr<XNumber> minor(Square(3, b)->Minor(0, 0));
    // Without row 0 and column 0 the cells 5, 6, 8, 10 remain: 5 * 10 - 6 * 8 = 2.
    EXPECT_EQ(IntegerOf(minor.get()), 2);
    // Row 3 does not exist in a 3 x 3 matrix, so there is no minor and the result is null.
    EXPECT_EQ(Square(3, b)->Minor(3, 0), nullptr);

    // A 1 x 1 matrix is its cell.
    const long long c[1] = {-5};
    std::unique_ptr<XNumber> cell(Square(1, c)->Determinant());
    EXPECT_EQ(IntegerOf(cell.get()), -5);

    // Not two-dimensional: the integer 0; not square: no value.
    XMatrix line;
    line.CreateUniform(3, 1);
    std::unique_ptr<XNumber> lineDet(line.Determinant());
    EXPECT_EQ(IntegerOf(lineDet.get()), 0);
    XMatrix cube;
    cube.CreateUniform(2, 3);
    std::unique_ptr<XNumber> cubeDet(cube.Determinant());
    EXPECT_EQ(IntegerOf(cubeDet.get()), 0);
    XMatrix wide;
    const int32_t s23[2] = {2, 3};
    wide.Create(s23, 2);
    EXPECT_EQ(wide.Determinant(), nullptr);
    EXPECT_EQ(wide.Permanent(), nullptr);

    // Doubles follow the value arithmetic.
    XMatrix d;
    const int32_t s22[2] = {2, 2};
    d.Create(s22, 2);
    const double dv[4] = {0.5, 2, 3, 4};
    for (int32_t i = 0; i < 4; ++i) {
        XVariableItem item;
        auto* v = new XVariable();
        v->SetNumber(XNumber::MakeDouble(dv[i]));
        item.SetValue(v);
        d.SetCell(item, i);
    }
    std::unique_ptr<XNumber> dd(d.Determinant());
    EXPECT_DOUBLE_EQ(dd->GetDouble(), 0.5 * 4 - 2 * 3);
}

TEST(XMatrixTest, ExactIntegersBeyondSixtyFourBitsAndPermanentLimits) {
    // diag(10^4, ...) of 5 rows, one off-diagonal cell: det = 10^20.
    long long cells[25] = {};
    for (int i = 0; i < 5; ++i) cells[i * 5 + i] = 10000;
    // This is cell (0, 1), above the diagonal. The matrix stays triangular, so the determinant is
    // still the product of the diagonal.
    cells[1] = 7;
    std::unique_ptr<XNumber> det(Square(5, cells)->Determinant());
    ASSERT_NE(det, nullptr);
    // 10^20 is more than 64 bits can hold, so the result changes to the extended type instead of
    // wrapping.
    EXPECT_EQ(det->type, XNumber::TypeExtNumber);
    EXPECT_DOUBLE_EQ(det->GetDouble(), 1e20);

    // Beyond the sizes computed a permanent has no value, and a warning
    // says why (it named nothing before).
    RecordingNumberIssueSink issues;
    // The sink is a local object, so it must be detached before the test returns. No ASSERT may
    // stand between here and the call that clears it, since a failing one would return early and
    // leave the pointer behind.
    SetNumberIssueSink(&issues);
    std::vector<long long> big(31 * 31, 1);
    EXPECT_EQ(Square(31, big.data())->Permanent(), nullptr);
    XMatrix doubles;
    // The limit depends on the cell type: 21 rows of doubles are refused, while the stop test
    // below starts a 22-row permanent of integers.
    doubles.CreateUniform(21, 2);
    XVariableItem half;
    half.SetValue(new XVariable());
    half.value->SetNumber(XNumber::MakeDouble(0.5));
    for (int32_t i = 0; i < 21 * 21; ++i) doubles.SetCell(half, i);
    EXPECT_EQ(doubles.Permanent(), nullptr);
    SetNumberIssueSink(nullptr);
    const std::vector<NumberIssue> said = issues.Issues();
    ASSERT_EQ(said.size(), 2u);
    for (size_t i = 0; i < said.size(); ++i) {
        // Issues arrive in the order of the calls: the 31-row integer matrix first, then the
        // 21-row one of doubles. Each gives its size in all three values.
        const std::string n = i == 0 ? "31" : "21";
        EXPECT_EQ(said[i].operation, "perm");
        EXPECT_EQ(said[i].text, IssueText::PermanentTooLarge);
        EXPECT_EQ(said[i].values, std::vector<std::string>({n, n, n}));
    }
}

// A long permanent tells its progress and a stop ends it: held once it
// has told some of its 2^22 column sets done, it is stopped and gives no
// value and says nothing (the stop is the run's to say).
TEST(XMatrixTest, AStopReachesALongPermanent) {
    std::vector<long long> ones(22 * 22, 1);
    std::unique_ptr<XMatrix> m = Square(22, ones.data());
    RecordingNumberIssueSink issues;
    SetNumberIssueSink(&issues);
    // Declared before the worker thread and outliving it, as the calculation reads the flag while
    // it runs.
    std::atomic<bool> stop{false};
    SetNumberStopFlag(&stop);
    std::unique_ptr<XNumber> result;
    {
        // The latch has to exist before the worker starts, or the first progress could pass
        // unheld.
        tvtest::KernelLatch latch(tv::digits::kLevelPermanent, tvtest::KernelLatch::HoldAt::Progress);
        std::thread worker([&] { result.reset(m->Permanent()); });
        EXPECT_TRUE(latch.WaitHeld());
        // Set while the worker is held. Releasing first would let the walk run on, and perhaps
        // finish with a value, before it saw the stop.
        stop = true;
        latch.Release();
        // The join also makes it valid to read result on this thread, since the worker wrote it.
        worker.join();
    }
    // The flag is still true, so it is detached before the 12 x 12 permanent below, which has to
    // run to its end.
    SetNumberStopFlag(nullptr);
    SetNumberIssueSink(nullptr);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(issues.Issues().empty());
    // Without a stop a walk ends with its value: the permanent of the 12 x 12
    // matrix of ones is 12!.
    std::unique_ptr<XNumber> whole(Square(12, ones.data())->Permanent());
    EXPECT_EQ(IntegerOf(whole.get()), 479001600LL);  // 12!
}

TEST(XMatrixTest, LargeDeterminantOfDoublesByElimination) {
    // A 7 x 7 matrix of doubles: triangular, so the determinant is the
    // product of the diagonal.
    XMatrix m;
    const int32_t s[2] = {7, 7};
    m.Create(s, 2);
    double expected = 1;
    for (int32_t i = 0; i < 7; ++i)
        for (int32_t j = 0; j < 7; ++j) {
            // Zero below the diagonal, 0.5 to 6.5 along it, and 1.25 times the distance from it
            // above, for example 2.5 at (0, 2).
            const double v = j < i ? 0.0 : (i == j ? 0.5 + i : 1.25 * (j - i));
            if (i == j) expected *= v;
            XVariableItem item;
            auto* var = new XVariable();
            var->SetNumber(XNumber::MakeDouble(v));
            item.SetValue(var);
            m.SetCell(item, i * 7 + j);
        }
    std::unique_ptr<XNumber> det(m.Determinant());
    ASSERT_NE(det, nullptr);
    // The tolerance is relative to the expected product, about 1055.74, because rounding depends
    // on the order of the operations.
    EXPECT_NEAR(det->GetDouble(), expected, 1e-9 * expected);
}

TEST(XMatrixTest, TransposeAndSizeAsMatrix) {
    XMatrix m;
    const int32_t s23[2] = {2, 3};
    m.Create(s23, 2);
    for (int32_t i = 0; i < 6; ++i) m.SetCell(IntItem(i), i);
    std::unique_ptr<XMatrix> t(m.Transpose());
    EXPECT_EQ(t->Dims(), (std::vector<int32_t>{3, 2}));
    // Source cell (i, j) holds i * 3 + j. The transpose has rows of two, so the same value is
    // found at j * 2 + i: the 3 from (1, 0) moves to flat 1.
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(t->CellNumber(j * 2 + i).intValue, i * 3 + j);
    XMatrix cube;
    cube.CreateUniform(2, 3);
    std::unique_ptr<XMatrix> none(cube.Transpose());
    // A cube cannot be transposed, and the answer is a matrix without dimensions, not a null
    // pointer.
    EXPECT_EQ(none->GetDimCount(), 0);

    XVariableItem item;
    // The item becomes a matrix whose cells are the sizes themselves, here 2 and 3.
    m.GetSizeAsMatrix(&item, 2);
    ASSERT_EQ(item.kind, XVariableItem::KindMatrix);
    ASSERT_NE(item.matrix, nullptr);
    EXPECT_EQ(item.matrix->GetCellCount(), 2);
    EXPECT_EQ(item.matrix->CellNumber(0).intValue, 2);
    EXPECT_EQ(item.matrix->CellNumber(1).intValue, 3);
}

TEST(XMatrixTest, IndexChecksAndSameDimensions) {
    XMatrix m;
    const int32_t s33[2] = {3, 3};
    m.Create(s33, 2);
    bool flag = false;
    const int32_t i50[2] = {5, 0};
    // The return value and the flag tell different things. With (5, 0) only the first index passes
    // its size, which sets the flag but returns false; with (4, 3) both indexes reach the size 3
    // and both answers are true.
    EXPECT_FALSE(m.IsIndexBeyond(i50, 2, &flag));
    EXPECT_TRUE(flag);
    // Reset before each call, since a true left from the last one would prove nothing.
    flag = false;
    const int32_t i43[2] = {4, 3};
    EXPECT_TRUE(m.IsIndexBeyond(i43, 2, &flag));
    EXPECT_TRUE(flag);
    int32_t* excess = nullptr;
    flag = false;
    EXPECT_TRUE(m.GetIndexExcess(i43, 2, &excess, &flag));
    ASSERT_NE(excess, nullptr);
    // The excess is counted from the size, not from the last valid index: 4 - 3 = 1 and 3 - 3 = 0.
    EXPECT_EQ(excess[0], 1);
    EXPECT_EQ(excess[1], 0);
    // The array was allocated by GetIndexExcess and belongs to the caller.
    delete[] excess;

    XMatrix a;
    const int32_t s23[2] = {2, 3};
    a.Create(s23, 2);
    XMatrix b;
    const int32_t s32[2] = {3, 2};
    b.Create(s32, 2);
    XMatrix c;
    c.CreateUniform(6, 1);
    XMatrix d(a);
    // All of these have six cells, so only a comparison of the sizes themselves can tell them
    // apart.
    EXPECT_FALSE(a.SameDimensions(b));
    EXPECT_FALSE(a.SameDimensions(c));
    EXPECT_TRUE(a.SameDimensions(d));
}

TEST(XMatrixTest, ExportAndConversionFromCoordinates) {
    const long long v[4] = {1, 2, 3, 4};
    auto m = Square(2, v);
    std::vector<std::u16string> texts;
    ASSERT_TRUE(m->ToSafeArray(&texts));
    // The word comes first, then three 2s, which fit the dimension count and the two sizes, then
    // the cells in flat order.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"matrix", u"2", u"2", u"2", u"1", u"2", u"3", u"4"}));

    CoordMatrix coords;
    coords.AddPoint(XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 10));
    coords.AddPoint(XNumber::MakeInt(0, 2), XNumber::MakeInt(0, 20));
    coords.AddPoint(XNumber::MakeInt(0, 9), XNumber::MakeInt(0, 90));
    XMatrix fromCoords;
    fromCoords.FromCoordMatrix(coords);
    // The points become a one-dimensional matrix of their second numbers. The first numbers 1, 2
    // and 9 do not serve as positions: the gap closes and 90 lands at position 2.
    ASSERT_EQ(fromCoords.GetDimCount(), 1);
    ASSERT_EQ(fromCoords.GetCellCount(), 3);
    EXPECT_EQ(fromCoords.CellNumber(0).intValue, 10);
    EXPECT_EQ(fromCoords.CellNumber(1).intValue, 20);
    EXPECT_EQ(fromCoords.CellNumber(2).intValue, 90);
    CoordMatrix empty;
    XMatrix none;
    none.FromCoordMatrix(empty);
    EXPECT_EQ(none.GetCellCount(), 0);
}

TEST(XMatrixTest, CopyIsDeep) {
    XMatrix m;
    m.CreateUniform(3, 2);
    for (int32_t i = 0; i < 9; ++i) m.SetCell(IntItem(i * 10), i);
    XMatrix copy;
    // Goes through assignment, not the copy constructor that other tests use.
    copy = m;
    EXPECT_EQ(copy.GetCellCount(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        // Each cell needs a variable of its own with an equal value; a shared pointer would let a
        // change in one matrix show in the other.
        EXPECT_NE(copy.CellAt(i), m.CellAt(i));
        EXPECT_EQ(copy.CellNumber(i).intValue, i * 10);
    }
    // The reported size must exceed the bare object, so it has to count the storage held for the
    // cells.
    EXPECT_GT(m.GetMemorySize(), static_cast<int32_t>(sizeof(XMatrix)));
}

}  // namespace
