// summall, multiall, summation and multiplying over script values.
#include <gtest/gtest.h>

#include <memory>

#include "funclib/libconstants.h"
#include "funclib/xfunclib.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

// Each test gets its own library, also installed in the global g_pXFuncLib for code that reaches
// it there.
class SeriesTest : public ::testing::Test {
protected:
  void SetUp() override {
    lib = std::make_unique<XFuncLib>();
    g_pXFuncLib = lib.get();
  }
  // Clears the global while lib still owns the library; the member is destroyed only after
  // TearDown, so the pointer never dangles.
  void TearDown() override { g_pXFuncLib = nullptr; }
  std::unique_ptr<XFuncLib> lib;
};

// x is dereferenced unchecked, so callers must pass a real number.
double AsDouble(const XNumber* x) {
  double d = 0;
  x->ToDouble(&d);
  return d;
}

}  // namespace

TEST_F(SeriesTest, ListsOfValues) {
  XNumber two, three, four, half;
  two = 2;
  three = 3;
  four = 4;
  half = 0.5;
  const XNumber* values[] = {&two, &three, &four, &half};
  std::unique_ptr<XNumber> sum(lib->SummAll(values, 4));
  EXPECT_DOUBLE_EQ(AsDouble(sum.get()), 9.5);
  // The count of 3 leaves out half: 2 * 3 * 4 = 24 has whole factors only, which lets the type
  // check below expect an integer.
  std::unique_ptr<XNumber> product(lib->MultiAll(values, 3));
  EXPECT_DOUBLE_EQ(AsDouble(product.get()), 24);
  EXPECT_EQ(product->type, XNumber::TypeInt);
  // No values: the shared zero value itself, for both
  EXPECT_EQ(lib->SummAll(values, 0), g_XNumberZero);
  // Compared as a raw pointer: a unique_ptr here would delete the shared zero.
  EXPECT_EQ(lib->MultiAll(nullptr, 0), g_XNumberZero);
}

TEST_F(SeriesTest, MatricesCountTheSumOfTheirSizes) {
  XMatrix m;
  const int32_t sizes[] = {2, 3};
  ASSERT_TRUE(m.Create(sizes, 2));
  for (int32_t i = 0; i < 6; ++i) {
    XVariableItem cell;
    cell = i + 1;
    m.SetCell(cell, i);
  }
  // 2 x 3: only the first 2 + 3 = 5 cells, in row-major order
  std::unique_ptr<XNumber> sum(lib->SummationSeries(&m));
  // 1 + 2 + 3 + 4 + 5 = 15; counting the sixth cell would give 21, and 720 instead of 120 for the
  // product.
  EXPECT_DOUBLE_EQ(AsDouble(sum.get()), 15);
  std::unique_ptr<XNumber> product(lib->MultiplyingSeries(&m));
  EXPECT_DOUBLE_EQ(AsDouble(product.get()), 120);

  // With one dimension the sum of sizes is the cell count, so all three cells enter: 2 * 3 * 4 =
  // 24.
  XMatrix v;
  const int32_t three[] = {3};
  ASSERT_TRUE(v.Create(three, 1));
  for (int32_t i = 0; i < 3; ++i) {
    XVariableItem cell;
    cell = i + 2;
    v.SetCell(cell, i);
  }
  std::unique_ptr<XNumber> p(lib->MultiplyingSeries(&v));
  EXPECT_DOUBLE_EQ(AsDouble(p.get()), 24);
  // an empty cell is not counted
  XMatrix e;
  ASSERT_TRUE(e.Create(three, 1));
  XVariableItem five;
  five = 5;
  e.SetCell(five, 1);
  std::unique_ptr<XNumber> s(lib->SummationSeries(&e));
  EXPECT_DOUBLE_EQ(AsDouble(s.get()), 5);
}
