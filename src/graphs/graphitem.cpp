// Graph items: copies, the byte form, sorted insertion of computed points
// and the lookups the compute and drawing passes make on them.
//
// Insertion searches from a hint that the compute thread keeps between
// neighbouring points, so a run of points in x order costs O(1) steps each;
// the search by x (FindIndexByX) is a binary search, O(log n).
#include "graphs/graphitem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "numbers/byteform.h"
#include "numbers/xnumber.h"
#include "formula/equationitem.h"

namespace {

// A missing point or coordinate reads as NaN, and an ordered comparison with NaN is false, so
// callers can compare without testing pointers first.
double XOf(const CoordItem* p) { return p && p->x ? p->x->GetDouble() : NAN; }
double YOf(const CoordItem* p) { return p && p->y ? p->y->GetDouble() : NAN; }

}  // namespace

// The point gets its own copy of yValue, so the caller's number stays the caller's. With a null
// yValue only x is set here.
GraphPoint::GraphPoint(double xValue, const XNumber* yValue) {
    x = new XNumber();
    x->SetDouble(xValue);
    if (yValue) y = new XNumber(*yValue);
}

// The constructor and destructor are defined here because the header only forward-declares
// EquationItem, and destroying the unique_ptr needs the complete type.
GraphItem::GraphItem() = default;

GraphItem::~GraphItem() = default;  // the CoordDistance part frees the points

void GraphItem::CopyFrom(const GraphItem& other) {
    if (this == &other) return;
    colour = other.colour;
    active = other.active;
    madeByScript = other.madeByScript;
    solid = other.solid;
    lineStyle = other.lineStyle;
    secondStyle = other.secondStyle;
    lineWidth = other.lineWidth;
    if (other.formula) {
        auto copy = std::make_unique<EquationItem>();
        copy->CopyFrom(*other.formula);
        // Set explicitly after the copy, so the load state and error code match the source's
        // whatever CopyFrom does with them.
        copy->loaded = other.formula->loaded;
        copy->errorCode = other.formula->errorCode;
        formula = std::move(copy);
    } else {
        formula.reset();
    }
    variable = other.variable;
}

bool GraphItem::SetFormulaText(const std::string& text) {
    // The text is loaded into a fresh item that replaces the member only on success; that is how a
    // failed load leaves the old formula in place.
    auto f = std::make_unique<EquationItem>();
    if (!f->LoadFormula(text.c_str())) return false;
    formula = std::move(f);
    return true;
}

std::string GraphItem::FormulaText() const { return formula && formula->text ? *formula->text : std::string(); }

// A name that is set but empty also reads as "x".
std::string GraphItem::VariableName() const { return variable && !variable->empty() ? *variable : std::string("x"); }

int32_t GraphItem::GetByteSize() const {
    // The added 1 is the flags byte. The 5 below exceeds the single length byte written for a
    // name, so the sum stays an upper bound.
    int32_t size = CoordDistance::GetByteSize() + 1;
    if (formula) size += formula->GetSerializedSize();
    if (variable) size += static_cast<int32_t>(variable->size()) + 5;
    return size;
}

uint8_t* GraphItem::WriteBytes(int32_t* length) {
    // Cleared first, so that the early null returns below leave a length of 0.
    if (length) *length = 0;
    // A longer name would not fit the length byte: 256 would be cast to 0.
    if (variable && variable->size() > kMaxVariableNameBytes) return nullptr;

    std::vector<uint8_t> form;
    form.reserve(static_cast<size_t>(GetByteSize()));
    int32_t partLength = 0;
    // The unique_ptr frees the part's buffer on each way out, after its bytes are copied into
    // form.
    std::unique_ptr<uint8_t[]> part(CoordDistance::WriteBytes(&partLength));
    if (!part) return nullptr;
    form.insert(form.end(), part.get(), part.get() + partLength);

    // A formula alone gives 1, a name alone 2, both 3. The formula must be written before the
    // name, because ReadBytes takes them in that order.
    uint8_t flags = 0;
    if (formula) flags |= 1;
    if (variable) flags |= 2;
    form.push_back(flags);

    if (formula) {
        int32_t formulaLength = 0;
        std::unique_ptr<uint8_t[]> bytes(formula->Serialize(&formulaLength));
        if (!bytes) return nullptr;
        form.insert(form.end(), bytes.get(), bytes.get() + formulaLength);
    }
    if (variable) {
        form.push_back(static_cast<uint8_t>(variable->size()));
        form.insert(form.end(), variable->begin(), variable->end());
    }
    return tv::byteform::ToBuffer(form, length);
}

bool GraphItem::ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed) {
    if (!bytes) return false;
    int32_t used = 0;
    if (!CoordDistance::ReadBytes(bytes, available, &used) || used < 0) return false;
    size_t pos = static_cast<size_t>(used);
    // The flags byte must lie inside the buffer. This also keeps available - pos from wrapping
    // below zero in the formula's read.
    if (pos >= available) return false;
    const uint8_t flags = bytes[pos++];

    if (flags & 1) {
        auto f = std::make_unique<EquationItem>();
        int32_t formulaUsed = 0;
        // Deserialize loads the text it reads (false when it does not load).
        if (!f->Deserialize(bytes + pos, available - pos, &formulaUsed) || formulaUsed < 0) return false;
        pos += static_cast<size_t>(formulaUsed);
        formula = std::move(f);
    }
    if (flags & 2) {
        // Tested again because the formula's read has moved pos; the length byte must still be
        // inside the buffer.
        if (pos >= available) return false;
        const size_t n = bytes[pos++];
        // Compared with the bytes left instead of adding to pos. With 20 available and pos at 15
        // after the length byte, a name of 5 passes and one of 6 fails.
        if (n > available - pos) return false;
        variable = std::string(reinterpret_cast<const char*>(bytes + pos), n);
        pos += n;
    }
    // Set only on success; a failed read leaves the caller's value alone.
    if (consumed) *consumed = static_cast<int32_t>(pos);
    return true;
}

void GraphItem::InsertPoint(CoordItem* point, int32_t& hint) {
    const int32_t n = PointCount();
    if (n == 0) {
        hint = 0;
        point->index = 0;
        points.push_back(point);
        hint = 1;
        return;
    }
    const double x = XOf(point);
    // The hint may be stale or, after an append, equal to n, so it is brought back to an existing
    // point. The loops then walk right past smaller x values and left past equal or larger ones.
    // With x values 1, 2, 4 and hint 2, a new 3 stays at position 2 and the hint becomes 3; a
    // following 5 walks to the end and is appended.
    int32_t h = std::clamp(hint, 0, n - 1);
    while (h < n && x > XOf(points[static_cast<size_t>(h)])) ++h;
    while (h > 0 && XOf(points[static_cast<size_t>(h - 1)]) >= x) --h;
    // h: the first point whose x is not smaller than the new x (n: none).
    point->index = h;
    points.insert(points.begin() + h, point);
    hint = h + 1;
}

int32_t GraphItem::FindIndexByX(double x, int32_t mode) const {
    const int32_t n = PointCount();
    if (n == 0) return -1;
    // The two end tests settle x outside the points and establish the bounds that the search below
    // narrows.
    if (x <= XOf(points.front())) return 0;
    if (XOf(points.back()) <= x) return n - 1;
    int32_t lo = 0;
    int32_t hi = n - 1;  // x[lo] <= x < x[hi]
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (XOf(points[static_cast<size_t>(mid)]) <= x)
            lo = mid;
        else
            hi = mid;
    }
    // Among 1, 2, 4 the search for 3 ends with lo at 1: mode 4 gives 2, other modes give 1. An
    // exact match gives lo in either case.
    if (mode == 4) return XOf(points[static_cast<size_t>(lo)]) == x ? lo : lo + 1;
    return lo;
}

double GraphItem::PointX(int32_t index) const {
    if (index < 0 || index >= PointCount()) return NAN;
    return XOf(points[static_cast<size_t>(index)]);
}

double GraphItem::Distance(const CoordItem* p, const CoordItem* q, bool euclidean, bool perIndex) const {
    int32_t pi = 0;
    int32_t qi = 0;
    if (perIndex) {
        const int32_t n = PointCount();
        if (n == 0) return 0;
        // The ends are widened to computed points. For x values 1, 2, 4, 7 with p at 2.5 and q at
        // 5, the positions are 1 and 3, so the plain result is (7 - 2) / 2 = 2.5.
        pi = p ? FindIndexByX(XOf(p), 1) : 0;
        qi = q ? FindIndexByX(XOf(q), 4) : n - 1;
        p = points[static_cast<size_t>(pi)];
        q = points[static_cast<size_t>(qi)];
    }
    if (!p || !q || !p->x || !q->x) return 0;
    // Signed: without euclidean the result is negative when q lies left of p.
    const double dx = XOf(q) - XOf(p);
    double d = dx;
    // If either y is missing, the x difference is kept even when euclidean is asked for.
    if (euclidean && p->y && q->y) {
        const double dy = YOf(q) - YOf(p);
        d = std::sqrt(dx * dx + dy * dy);
    }
    if (perIndex) {
        // Both ends fell on the same point, and dividing by the difference of positions would
        // divide by zero.
        if (qi == pi) return 0;
        d /= static_cast<double>(qi - pi);
    }
    return d;
}
