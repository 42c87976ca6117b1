// Coordinate items, series and matrices: search by x, adding points and
// series, the walk over all points, conversion from a matrix and export.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "numbers/coordmatrix.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

// Exercises sorted point series and the matrix that holds several of them, using small integer
// coordinates. Series fills one series through InsertSorted and Xs reads its x values back as
// doubles, so order can be compared as a plain vector. The matrix tests add ranges and points,
// then read them with FirstPoint and NextPoint. The walk position lives in the matrix itself, so a
// walk has to begin with FirstPoint. Search results are owned by the caller, whereas the pointers
// from a walk are not freed here.
XNumber Int(int32_t v) { return XNumber::MakeInt(XNumber::SubInt, v); }

// Each y is ten times its x, so a search test can tell that both coordinates come from the same
// point.
CoordDistance Series(const std::vector<int32_t>& xs) {
    CoordDistance s;
    for (int32_t x : xs) s.InsertSorted(CoordItem(Int(x), Int(x * 10)));
    return s;
}

std::vector<double> Xs(const CoordDistance& s) {
    std::vector<double> xs;
    for (const CoordItem* p : s.points) xs.push_back(p->x->GetDouble());
    return xs;
}

TEST(CoordDistanceTest, FindByXTable) {
    const CoordDistance s = Series({1, 2, 4, 8});
    struct Case {
        double v;
        int32_t mode;
        int32_t x;
        int32_t index;
    };
    // For 3, which lies between 2 and 4, modes 1 and 2 give the lower neighbour 2, modes 3 and 4
    // the upper neighbour 4, and mode 0 the point before the lower neighbour, 1. On the exact hit
    // 4, mode 3 moves on to 8 and mode 0 back to 2, while the others stay. Keys at or beyond an
    // end give that end point, so 1 in mode 3 stays 1 and 8 in mode 0 stays 8.
    const Case cases[] = {
        {3, 0, 1, 0}, {3, 1, 2, 1}, {3, 2, 2, 1}, {3, 3, 4, 2}, {3, 4, 4, 2},
        {4, 0, 2, 1}, {4, 1, 4, 2}, {4, 2, 4, 2}, {4, 3, 8, 3}, {4, 4, 4, 2},
        {0, 0, 1, 0}, {0, 1, 1, 0}, {0, 2, 1, 0}, {0, 3, 1, 0}, {0, 4, 1, 0},
        {9, 0, 8, 3}, {9, 1, 8, 3}, {9, 2, 8, 3}, {9, 3, 8, 3}, {9, 4, 8, 3},
        {1, 3, 1, 0}, {8, 0, 8, 3},
        // Between the first two points there is no previous point: the first.
        {1.5, 0, 1, 0}, {1.5, 3, 2, 1}, {7.9, 4, 8, 3},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CoordItem> p(s.FindByX(XNumber::MakeDouble(c.v), c.mode));
        ASSERT_NE(p, nullptr) << c.v << " mode " << c.mode;
        EXPECT_EQ(p->x->GetDouble(), c.x) << c.v << " mode " << c.mode;
        EXPECT_EQ(p->y->GetDouble(), c.x * 10) << c.v << " mode " << c.mode;
        EXPECT_EQ(p->index, c.index) << c.v << " mode " << c.mode;
    }
    // Modes outside 0 to 4 give null, and so does a search in an empty series.
    EXPECT_EQ(s.FindByX(Int(3), 5), nullptr);
    EXPECT_EQ(s.FindByX(Int(3), -1), nullptr);
    CoordDistance empty;
    EXPECT_EQ(empty.FindByX(Int(3), 2), nullptr);

    // The search works on any numeric type: an int series, a double key.
    std::unique_ptr<CoordItem> p(s.FindByX(XNumber::MakeDouble(2.0), 4));
    EXPECT_EQ(p->index, 1);
}

TEST(CoordDistanceTest, InsertKeepsXOrder) {
    CoordDistance s = Series({5, 1, 3, 3, 9, -2});
    // Both points with x = 3 are kept: a duplicate x neither replaces a point nor is dropped.
    EXPECT_EQ(Xs(s), (std::vector<double>{-2, 1, 3, 3, 5, 9}));
    CoordDistance copy(s);
    EXPECT_EQ(Xs(copy), Xs(s));
    // The copy must own separate point objects, not share pointers with the source.
    EXPECT_NE(copy.points[0], s.points[0]);
}

TEST(CoordMatrixTest, CountsWalksAndExport) {
    CoordMatrix c;
    c.AddSeries(Int(0), Int(10), Int(1));
    c.AddSeries(Int(20), Int(30), Int(1));
    // Points go to the series whose range holds their x: 1, 5 and 3 to the one from 0 to 10, then
    // 25 and 21 to the one from 20 to 30. Both groups arrive unsorted.
    for (int32_t x : {1, 5, 3}) c.AddPoint(Int(x), Int(x * 10));
    for (int32_t x : {25, 21}) c.AddPoint(Int(x), Int(x * 10));
    EXPECT_EQ(c.GetPointCount(), 5);
    ASSERT_EQ(c.series.size(), 2u);
    EXPECT_EQ(Xs(*c.series[0]), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(Xs(*c.series[1]), (std::vector<double>{21, 25}));

    std::vector<double> walked;
    for (CoordItem* p = c.FirstPoint(); p; p = c.NextPoint()) walked.push_back(p->x->GetDouble());
    EXPECT_EQ(walked, (std::vector<double>{1, 3, 5, 21, 25}));
    // Asking again after the end keeps returning null instead of wrapping round to the first
    // point.
    EXPECT_EQ(c.NextPoint(), nullptr);
    // A second walk starts afresh.
    EXPECT_EQ(c.FirstPoint()->x->GetDouble(), 1);

    // 4 lies midway between the points 3 and 5, and the upper one is returned. The matrix then has
    // the index of the series concerned, 0, in currentSeries.
    std::unique_ptr<CoordItem> found(c.FindPoint(Int(4)));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->x->GetDouble(), 5);
    EXPECT_EQ(c.currentSeries, 0);

    CoordMatrix one;
    one.AddPoint(Int(1), Int(10));
    one.AddPoint(Int(2), Int(20));
    std::vector<std::u16string> texts;
    ASSERT_TRUE(one.ToSafeArray(&texts));
    // The name comes first, and each point ends up as one "x,y" text after the two number entries.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"coordmatrix", u"1", u"2", u"1,10", u"2,20"}));
}

// The walk must leave the first series after its second point and enter the next at its only
// point. The y values 1, 2 and 3 follow the expected visiting order.
TEST(CoordMatrixTest, WalkOverSeriesOfTwoAndOnePoints) {
    CoordMatrix c;
    c.AddSeries(Int(0), Int(1), Int(1));
    c.AddSeries(Int(5), Int(6), Int(1));
    c.AddPoint(Int(0), Int(1));
    c.AddPoint(Int(1), Int(2));
    c.AddPoint(Int(6), Int(3));
    CoordItem* a = c.FirstPoint();
    CoordItem* b = c.NextPoint();
    CoordItem* d = c.NextPoint();
    ASSERT_TRUE(a && b && d);
    EXPECT_EQ(a->y->GetDouble(), 1);
    EXPECT_EQ(b->y->GetDouble(), 2);
    EXPECT_EQ(d->y->GetDouble(), 3);
    EXPECT_EQ(c.NextPoint(), nullptr);
}

TEST(CoordMatrixTest, PointsOutsideEverySeriesGoToNewSeriesInOrder) {
    CoordMatrix c;
    c.AddPoint(Int(10), Int(1));  // no series yet
    c.AddSeries(Int(20), Int(30), Int(1));
    c.AddPoint(Int(15), Int(2));  // between the two
    c.AddPoint(Int(25), Int(3));
    c.AddPoint(Int(-5), Int(4));  // below everything
    c.AddPoint(Int(40), Int(5));  // above everything
    EXPECT_EQ(c.GetPointCount(), 5);
    // Every series sorted, and the series in x order.
    XNumber lastHigh = XNumber::MakeDouble(-1e300);
    // Carries the upper bound of one series to the next. Each lower bound must be at least that
    // value, so the series may touch but not overlap or stand out of order.
    for (const CoordDistance* s : c.series) {
        XNumber low;
        XNumber high;
        ASSERT_TRUE(s->GetRange(&low, &high));
        EXPECT_TRUE(lastHigh.CompareNumber(low, kCmpLessEqual));
        for (const CoordItem* p : s->points) {
            EXPECT_TRUE(low.CompareNumber(*p->x, kCmpLessEqual));
            EXPECT_TRUE(p->x->CompareNumber(high, kCmpLessEqual));
        }
        lastHigh = high;
    }
    std::vector<double> walked;
    for (CoordItem* p = c.FirstPoint(); p; p = c.NextPoint()) walked.push_back(p->x->GetDouble());
    // A correct walk needs both orders at once, that of the series and that of the points inside
    // them, since the points were added as 10, 15, 25, -5, 40.
    EXPECT_EQ(walked, (std::vector<double>{-5, 10, 15, 25, 40}));
}

TEST(CoordMatrixTest, FromXMatrixLosesNoPoint) {
    XMatrix m;
    m.CreateUniform(4, 1);
    const int32_t values[4] = {5, 3, 8, 1};
    for (int32_t i = 0; i < 4; ++i) {
        XVariableItem item;
        auto* v = new XVariable();
        v->SetNumber(Int(values[i]));
        item.SetValue(v);
        m.SetCell(item, i);
    }
    CoordMatrix c;
    // The cells become y values, and x runs from 0 in steps of (8 - 0) / 4 = 2. The four points
    // therefore lie at 0, 2, 4 and 6, and the end value 8 itself is not reached.
    c.FromXMatrix(m, Int(0), Int(8));
    EXPECT_EQ(c.GetPointCount(), 4);
    std::vector<std::pair<double, double>> pts;
    for (CoordItem* p = c.FirstPoint(); p; p = c.NextPoint()) pts.emplace_back(p->x->GetDouble(), p->y->GetDouble());
    EXPECT_EQ(pts, (std::vector<std::pair<double, double>>{{0, 5}, {2, 3}, {4, 8}, {6, 1}}));
    // The first series has the first and last cell as its bounds and the step.
    const CoordDistance* first = nullptr;
    // Only a series with a step qualifies, because points outside the given bounds can create
    // further series without one.
    for (const CoordDistance* s : c.series)
        if (s->step) first = s;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->startItem->x->GetDouble(), 5);
    EXPECT_EQ(first->endItem->x->GetDouble(), 1);
    EXPECT_EQ(first->step->GetDouble(), 2);

    CoordMatrix none;
    XMatrix square;
    square.CreateUniform(2, 2);
    // A matrix of two columns is not converted and leaves the target without points.
    none.FromXMatrix(square, Int(0), Int(1));
    EXPECT_EQ(none.GetPointCount(), 0);
}

// Copying must duplicate both levels, the series and their points, while the y value and the step
// stay equal.
TEST(CoordMatrixTest, CopyIsDeep) {
    CoordMatrix c;
    c.AddSeries(Int(0), Int(10), Int(2));
    c.AddPoint(Int(4), Int(40));
    CoordMatrix d(c);
    ASSERT_EQ(d.series.size(), 1u);
    EXPECT_NE(d.series[0], c.series[0]);
    EXPECT_NE(d.series[0]->points[0], c.series[0]->points[0]);
    EXPECT_EQ(d.series[0]->points[0]->y->GetDouble(), 40);
    EXPECT_EQ(d.series[0]->step->GetDouble(), 2);
}

}  // namespace
