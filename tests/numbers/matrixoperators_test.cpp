// Matrix operators: sums, differences, products, products with a
// transpose, a matrix times a value and powers against plain Python integer
// lists (gen_matrix_ops_table.py); shapes that do not fit; copies.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "digits/digitkernels.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

// Runs the XMatrix operators, and the XVariable operators on matrix objects, and compares the
// resulting cells as exact integers. The fixture installs its own digit kernels and options for
// each test and puts the previous ones back afterwards. Make builds operands from flat cell lists,
// the operators return new objects that the tests own through unique_ptr, and ExpectMatrix checks
// shape and cells. A result without dimensions and cells stands for an operation that could not be
// carried out.
struct Case {
    char op;
    int32_t rowsA, colsA;
    std::vector<long long> a;
    int32_t rowsB, colsB;
    std::vector<long long> b;
    int32_t value;
    int32_t rowsR, colsR;
    std::vector<long long> expected;
};

const Case kCases[] = {
#include "matrix_ops_table.inc"
};

class MatrixOperatorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedOptions_ = GetNumberOptions();
        savedLib_ = g_pDigitKernels;
        // The global pointer now refers to a member of this fixture, so TearDown must restore it
        // before the fixture is destroyed.
        g_pDigitKernels = &lib_;
        GetNumberOptions() = NumberOptions();
        // This has to follow the reset to defaults, which would otherwise overwrite it.
        GetNumberOptions().EnableExtNumber = true;
    }
    void TearDown() override {
        // A test may pass the address of a local flag, which must not stay registered once that
        // test has ended.
        SetNumberStopFlag(nullptr);
        g_pDigitKernels = savedLib_;
        GetNumberOptions() = savedOptions_;
    }

private:
    DigitKernels lib_;
    DigitKernels* savedLib_ = nullptr;
    NumberOptions savedOptions_;
};

// Cells are listed row by row, so the cell at row r and column c has index r * cols + c. The list
// should hold rows * cols values.
XMatrix Make(int32_t rows, int32_t cols, const std::vector<long long>& cells) {
    XMatrix m;
    const int32_t sizes[2] = {rows, cols};
    m.Create(sizes, 2);
    for (size_t i = 0; i < cells.size(); ++i) {
        XVariableItem item;
        item.value = new XVariable();
        // Values in the 32-bit range take the int assignment; a larger one, such as 3000000000,
        // needs the 64-bit subtype to keep its value.
        if (cells[i] >= INT32_MIN && cells[i] <= INT32_MAX) *item.value = int32_t(cells[i]);
        else item.value->SetNumber(XNumber::MakeInt(XNumber::SubInt64, cells[i]));
        m.SetCell(item, int32_t(i));
    }
    return m;
}

XVariable IntVar(int32_t v) {
    XVariable x;
    x = v;
    return x;
}

// The trace adds the caller's line to failures reported inside the helper. The variadic form lets
// a braced list such as {1, 2, 3, 4} pass, since the preprocessor splits it at its commas.
#define ExpectMatrix(...) do { SCOPED_TRACE("checked here"); ExpectMatrixAt(__VA_ARGS__); } while (0)
void ExpectMatrixAt(const XMatrix& m, int32_t rows, int32_t cols, const std::vector<long long>& cells) {
    // Negative rows in a table entry mean that the shapes do not fit, and the result must then be
    // empty.
    if (rows < 0) {
        EXPECT_EQ(m.GetDimCount(), 0);
        EXPECT_EQ(m.GetCellCount(), 0);
        return;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(m.GetDimCount(), 2);
    ASSERT_EQ(m.Dims()[0], rows);
    ASSERT_EQ(m.Dims()[1], cols);
    for (size_t i = 0; i < cells.size(); ++i) {
        const XVariableItem* cell = m.CellAt(int32_t(i));
        ASSERT_TRUE(cell && cell->value && cell->value->number) << "cell " << i;
        // The kind counts as well as the value: a double 7.0 fails where the int 7 is expected.
        EXPECT_EQ(cell->value->number->type, XNumber::TypeInt) << "cell " << i;
        EXPECT_EQ(cell->value->number->IntegerValue(), __int128(cells[i])) << "cell " << i;
    }
}

}  // namespace

TEST_F(MatrixOperatorsTest, OperatorsMatchPythonReference) {
    int index = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "case " << index++ << " op " << c.op);
        XMatrix a = Make(c.rowsA, c.colsA, c.a);
        const XMatrix before(a);
        std::unique_ptr<XMatrix> r;
        XMatrix b = Make(c.rowsB, c.colsB, c.b);
        // Only 's' and '^' use this value; the other operators take b. Both are built for every
        // case.
        XVariable v = IntVar(c.value);
        switch (c.op) {
        case '+': r.reset(a + b); break;
        case '-': r.reset(a - b); break;
        case '*': r.reset(a * b); break;
        case '/': r.reset(a / b); break;
        case 's': r.reset(a * v); break;
        default: r.reset(a ^ v); break;
        }
        ExpectMatrix(*r, c.rowsR, c.colsR, c.expected);
        ExpectMatrix(a, c.rowsA, c.colsA, c.a);  // the operand is unchanged
    }
}

TEST_F(MatrixOperatorsTest, VariableLevelMatrixObjects) {
    XVariable m, n;
    m.SetMatrix(new XMatrix(Make(2, 2, {1, 2, 3, 4})));
    n.SetMatrix(new XMatrix(Make(2, 2, {10, 20, 30, 40})));
    std::unique_ptr<XVariable> sum(m + n), diff(n - m), prod(m * n), quot(m / n);
    ASSERT_NE(sum->GetMatrix(), nullptr);
    ExpectMatrix(*sum->GetMatrix(), 2, 2, {11, 22, 33, 44});
    ExpectMatrix(*diff->GetMatrix(), 2, 2, {9, 18, 27, 36});
    ExpectMatrix(*prod->GetMatrix(), 2, 2, {70, 100, 150, 220});
    // The second operand is transposed before multiplying, so rows meet rows: 1*10 + 2*20 = 50 and
    // 1*30 + 2*40 = 110.
    ExpectMatrix(*quot->GetMatrix(), 2, 2, {50, 110, 110, 250});
    XVariable two = IntVar(2);
    std::unique_ptr<XVariable> twice(m * two);
    ASSERT_EQ(twice->subtype, XVariable::ObjMatrix);
    ExpectMatrix(*twice->GetMatrix(), 2, 2, {2, 4, 6, 8});
    ExpectMatrix(*m.GetMatrix(), 2, 2, {1, 2, 3, 4});
    // A number times a matrix object: a number variable without a number.
    std::unique_ptr<XVariable> back(two * m);
    EXPECT_EQ(back->kind, XVariable::KindNumber);
    EXPECT_EQ(back->number, nullptr);
    std::unique_ptr<XVariable> square(m ^ two);
    ASSERT_NE(square->GetMatrix(), nullptr);
    // The power is a matrix product, not a power of each cell: the first cell is 1*1 + 2*3 = 7,
    // not 1.
    ExpectMatrix(*square->GetMatrix(), 2, 2, {7, 10, 15, 22});
}

TEST_F(MatrixOperatorsTest, CopiesAndSpecialShapes) {
    XMatrix m = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    XMatrix copy;
    // The target was never created, so the assignment has to bring the shape along with the cells.
    copy = m;
    ExpectMatrix(copy, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // One-dimensional matrices do not add.
    XMatrix line;
    const int32_t three = 3;
    line.Create(&three, 1);
    std::unique_ptr<XMatrix> r(line + line);
    EXPECT_EQ(r->GetDimCount(), 0);
    // A matrix times a value keeps a 1-dimensional shape.
    XVariable two = IntVar(2);
    std::unique_ptr<XMatrix> scaled(line * two);
    EXPECT_EQ(scaled->GetDimCount(), 1);
    // No cell of line was given a value; the count follows from the shape alone.
    EXPECT_EQ(scaled->GetCellCount(), 3);
    // The power stops with the run.
    std::atomic<bool> stop{true};
    SetNumberStopFlag(&stop);
    // A 3 by 3 matrix can be squared, so the empty result here comes from the stop flag and not
    // from the shape.
    std::unique_ptr<XMatrix> p(m ^ two);
    EXPECT_EQ(p->GetDimCount(), 0);
    SetNumberStopFlag(nullptr);
}
