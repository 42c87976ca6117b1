// Graph items: byte form round trips and layout, copies, sorted insertion
// from a hint and distances (sqrt(45) worked by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "graphs_fixture.h"
#include "numbers/xnumber.h"

namespace {

using graphtest::EngineTest;
using Bytes = std::unique_ptr<uint8_t[]>;

// The caller gets a raw pointer and passes it straight to InsertPoint; no test deletes one. yn
// ends with this call, so the point must not rely on its address afterwards.
GraphPoint* Point(double x, double y) {
    XNumber yn;
    yn.SetDouble(y);
    return new GraphPoint(x, &yn);
}

// Reads the x values in stored order without sorting, so a comparison with a list checks the order
// of the points as well as their exact values.
std::vector<double> Xs(const GraphItem& g) {
    std::vector<double> xs;
    for (const CoordItem* p : g.points) xs.push_back(p->x->GetDouble());
    return xs;
}

// Starts and shuts down the engine around each test, for formulas that have to load. The
// GraphItemPoints tests below set no formula and do without it.
class GraphItemTest : public EngineTest {};

TEST_F(GraphItemTest, ByteFormRoundTrip) {
    GraphItem g;
    ASSERT_TRUE(g.SetFormulaText("t^2 - 3*t"));
    g.variable = "t";
    g.active = true;
    g.colour = 255;
    g.lineWidth = 3;
    g.madeByScript = true;
    int32_t hint = 0;
    // One hint serves the whole run of insertions. The y values 6.75, 0 and -1.6875 are exact in
    // binary, so they can be compared with EXPECT_EQ later.
    for (double x : {-1.5, 0.0, 2.25}) g.InsertPoint(Point(x, x * x - 3 * x), hint);

    int32_t length = 0;
    Bytes bytes(g.WriteBytes(&length));
    ASSERT_TRUE(bytes);
    // GetByteSize is an upper bound of the form, not its exact length; the length to pass on is
    // the one WriteBytes reports.
    EXPECT_LE(length, g.GetByteSize());

    GraphItem back;
    int32_t consumed = 0;
    ASSERT_TRUE(back.ReadBytes(bytes.get(), static_cast<size_t>(length), &consumed));
    EXPECT_EQ(consumed, length);
    EXPECT_EQ(Xs(back), (std::vector<double>{-1.5, 0.0, 2.25}));
    EXPECT_EQ(back.points[2]->y->GetDouble(), 2.25 * 2.25 - 3 * 2.25);
    EXPECT_EQ(back.FormulaText(), "t^2 - 3*t");
    EXPECT_EQ(back.variable, std::optional<std::string>("t"));
    // The byte form carries points, formula text and variable but not these settings: back shows
    // colour 0 and width 1.0, not the 255 and 3 set on g.
    EXPECT_FALSE(back.active);
    EXPECT_EQ(back.colour, 0u);
    EXPECT_EQ(back.lineWidth, 1.0);
    EXPECT_FALSE(back.madeByScript);
    ASSERT_TRUE(back.formula);
    // Reading also loads the formula; it does not just store the text.
    EXPECT_TRUE(back.formula->loaded);

    // Every shorter buffer is refused without reading past its end.
    for (int32_t cut = 0; cut < length; ++cut) {
        // A vector of exactly cut bytes, so that a read past the end leaves the allocation instead
        // of landing in the rest of the full buffer. The first cut is 0, an empty input.
        std::vector<uint8_t> part(bytes.get(), bytes.get() + cut);
        GraphItem partial;
        EXPECT_FALSE(partial.ReadBytes(part.data(), part.size(), &consumed)) << cut;
    }
}

// Points of wide and tiny ranges keep every bit through the byte form (a
// double is stored whole, never in single precision).
TEST_F(GraphItemTest, ByteFormKeepsWideAndTinyPoints) {
    GraphItem g;
    int32_t hint = 0;
    // Listed in ascending order, since the points come back sorted by x. In single precision 1e39
    // would become infinite and 4.9e-324, the least positive double, would become 0.
    const std::vector<double> xs = {-1e300, -3.4028235677973366e38 * 3, -1e-300, 4.9e-324, 1e39, 1.7976931348623157e308};
    for (double x : xs) g.InsertPoint(Point(x, -x / 3), hint);
    int32_t length = 0;
    Bytes bytes(g.WriteBytes(&length));
    ASSERT_TRUE(bytes);
    GraphItem back;
    int32_t consumed = 0;
    ASSERT_TRUE(back.ReadBytes(bytes.get(), static_cast<size_t>(length), &consumed));
    EXPECT_EQ(Xs(back), xs);
    // For 4.9e-324 the quotient underflows to -0.0, which compares equal to 0.0.
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(back.points[i]->y->GetDouble(), -xs[i] / 3) << xs[i];
}

TEST_F(GraphItemTest, ByteFormLayout) {
    GraphItem bare;
    int32_t partLength = 0;
    // The qualified call runs the base class's writer on the same item. This gives the leading
    // part of the form, so the test needs no fixed offsets for what GraphItem appends.
    Bytes part(bare.CoordDistance::WriteBytes(&partLength));
    int32_t length = 0;
    Bytes bytes(bare.WriteBytes(&length));
    ASSERT_EQ(length, partLength + 1);
    EXPECT_EQ(std::memcmp(bytes.get(), part.get(), static_cast<size_t>(partLength)), 0);
    EXPECT_EQ(bytes[partLength], 0);

    GraphItem named;
    named.variable = "y";
    bytes.reset(named.WriteBytes(&length));
    // The tail is now a flag byte of 2, a length byte of 1 and the character itself. A bare item
    // has only the flag byte 0.
    ASSERT_EQ(length, partLength + 3);
    EXPECT_EQ(bytes[partLength], 2);
    EXPECT_EQ(bytes[partLength + 1], 1);
    EXPECT_EQ(bytes[partLength + 2], 'y');
    GraphItem back;
    int32_t consumed = 0;
    ASSERT_TRUE(back.ReadBytes(bytes.get(), static_cast<size_t>(length), &consumed));
    EXPECT_EQ(back.variable, std::optional<std::string>("y"));
    EXPECT_FALSE(back.formula);
}

TEST_F(GraphItemTest, StoredFormulaThatDoesNotLoadIsRefused) {
    GraphItem g;
    g.formula = std::make_unique<EquationItem>();
    // Writing does not check the text, so the form is produced. The failure comes in ReadBytes,
    // which loads the formula.
    g.formula->text = "nofunction(1)";  // stored as text, never loaded here
    int32_t length = 0;
    Bytes bytes(g.WriteBytes(&length));
    ASSERT_TRUE(bytes);
    GraphItem back;
    // A value no successful read would report, which shows that a refused read leaves consumed
    // untouched.
    int32_t consumed = -1;
    EXPECT_FALSE(back.ReadBytes(bytes.get(), static_cast<size_t>(length), &consumed));
    EXPECT_EQ(consumed, -1);
}

TEST_F(GraphItemTest, NamesBeyondTheLengthByteAreRefused) {
    GraphItem g;
    g.variable = std::string(255, 'v');
    int32_t length = 0;
    Bytes ok(g.WriteBytes(&length));
    EXPECT_TRUE(ok);
    // 255 is the most one length byte holds; 256 would wrap to 0. The writer returns null and sets
    // length to 0, replacing the value left by the first write.
    g.variable = std::string(256, 'v');
    Bytes refused(g.WriteBytes(&length));
    EXPECT_FALSE(refused);
    EXPECT_EQ(length, 0);
}

TEST_F(GraphItemTest, CopyTakesSettingsAndFormulaNotPoints) {
    GraphItem g;
    ASSERT_TRUE(g.SetFormulaText("sin(x)"));
    g.variable = "x";
    g.colour = 0x00FF00;
    g.lineWidth = 3;
    g.lineStyle = 2;
    g.solid = 1;
    g.active = true;
    int32_t hint = 0;
    g.InsertPoint(Point(1, 1), hint);
    GraphItem copy;
    copy.CopyFrom(g);
    EXPECT_EQ(copy.FormulaText(), "sin(x)");
    // The copy owns a formula object of its own, so changing or destroying one item leaves the
    // other's formula alone.
    EXPECT_NE(copy.formula.get(), g.formula.get());
    EXPECT_EQ(copy.colour, 0x00FF00u);
    EXPECT_EQ(copy.lineWidth, 3);
    EXPECT_EQ(copy.lineStyle, 2);
    EXPECT_EQ(copy.solid, 1);
    EXPECT_TRUE(copy.active);
    EXPECT_EQ(copy.PointCount(), 0);
}

TEST(GraphItemPoints, InsertFromTheHintKeepsXOrder) {
    GraphItem g;
    int32_t hint = 0;
    // 1 and 2 belong before the point inserted just ahead of them, 3 and 4 after it, so the search
    // from the hint has to work in both directions.
    for (double x : {5.0, 1.0, 3.0, 4.0, 2.0}) g.InsertPoint(Point(x, 0), hint);
    EXPECT_EQ(Xs(g), (std::vector<double>{1, 2, 3, 4, 5}));
    // An equal x goes in front of the points it equals.
    GraphPoint* same = Point(3, 9);
    hint = 0;
    g.InsertPoint(same, hint);
    EXPECT_EQ(g.points[2], same);
    EXPECT_EQ(same->index, 2);
    // The new point took index 2 and moved the old 3 to index 3; the hint ends one past the
    // insertion.
    EXPECT_EQ(hint, 3);
}

TEST(GraphItemPoints, FindByX) {
    GraphItem g;
    int32_t hint = 0;
    for (double x : {0.0, 1.0, 2.0, 3.0}) g.InsertPoint(Point(x, 0), hint);
    struct Case { double x; int mode; int index; };
    // Mode 1 finds the last point at or before x, mode 4 the first at or after it: 1.5 gives 1 and
    // 2. Beyond either end both modes settle on the end point, and without points the result is
    // -1.
    const Case cases[] = {{-5, 1, 0}, {-5, 4, 0}, {1.5, 1, 1}, {1.5, 4, 2}, {2, 1, 2}, {2, 4, 2}, {9, 1, 3}, {9, 4, 3}};
    for (const Case& c : cases) EXPECT_EQ(g.FindIndexByX(c.x, c.mode), c.index) << c.x << " " << c.mode;
    EXPECT_EQ(GraphItem().FindIndexByX(0, 1), -1);
}

TEST(GraphItemPoints, Distance) {
    GraphItem g;
    int32_t hint = 0;
    for (double x : {0.0, 1.0, 2.0, 3.0}) g.InsertPoint(Point(x, 2 * x + 1), hint);
    const CoordItem* first = g.points.front();
    const CoordItem* last = g.points.back();
    // From (0, 1) to (3, 7) the differences are 3 and 6, and 9 + 36 = 45. With the third argument
    // false only x counts, which gives 3.
    EXPECT_DOUBLE_EQ(g.Distance(first, last, true, false), std::sqrt(45.0));
    EXPECT_DOUBLE_EQ(g.Distance(first, last, false, false), 3);
    EXPECT_DOUBLE_EQ(g.Distance(nullptr, nullptr, false, true), 1);  // 3 units over 3 gaps
    // Two null ends measure the whole curve, but a single null end gives 0.
    EXPECT_DOUBLE_EQ(g.Distance(first, nullptr, false, false), 0);
    EXPECT_DOUBLE_EQ(GraphItem().Distance(nullptr, nullptr, true, true), 0);
}

}  // namespace
