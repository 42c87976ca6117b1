// Coordinate items, series sorted by x and coordinate matrices: search by x
// (binary search, O(log n)), sorted insertion, the walk over all points,
// conversion from a matrix and export as texts.
#include "numbers/coordmatrix.h"

#include <limits>
#include <memory>

#include "numbers/byteform.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "platform/codepage.h"

namespace {

bool LessEq(const XNumber& a, const XNumber& b) { return a.CompareNumber(b, kCmpLessEqual); }
bool Less(const XNumber& a, const XNumber& b) { return a.CompareNumber(b, kCmpLess); }

XNumber* CopyOf(const XNumber* n) { return n ? new XNumber(*n) : nullptr; }

}  // namespace

// ================================================================ CoordItem

CoordItem::CoordItem(const XNumber& xValue, const XNumber& yValue) : x(new XNumber(xValue)), y(new XNumber(yValue)) {}

CoordItem::CoordItem(const CoordItem& other) : ExtraObjectClone(other) {
    CopyFrom(other);
    reserved = other.reserved;
    index = other.index;
}

CoordItem& CoordItem::operator=(const CoordItem& other) {
    if (this != &other) {
        ExtraObjectClone::operator=(other);
        ReleaseAll();
        CopyFrom(other);
        reserved = other.reserved;
        index = other.index;
    }
    return *this;
}

CoordItem::~CoordItem() { ReleaseAll(); }

void CoordItem::ReleaseAll() {
    delete extra1;
    delete extra2;
    delete x;
    delete y;
    extra1 = extra2 = x = y = nullptr;
}

void CoordItem::CopyFrom(const CoordItem& other) {
    if (this == &other) return;
    auto copyInto = [](XNumber*& to, const XNumber* from) {
        if (!from) return;
        XNumber* copy = new XNumber(*from);
        delete to;
        to = copy;
    };
    copyInto(extra1, other.extra1);
    copyInto(extra2, other.extra2);
    copyInto(x, other.x);
    copyInto(y, other.y);
}

uint8_t* CoordItem::WriteBytes(int32_t* length) {
    std::vector<uint8_t> form;
    if (!tv::byteform::WriteCoordItem(*this, form)) {
        if (length) *length = 0;
        return nullptr;
    }
    return tv::byteform::ToBuffer(form, length);
}

int32_t CoordItem::GetByteSize() const { return tv::byteform::CoordItemSize(*this); }

bool CoordItem::ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed) {
    return tv::byteform::ReadCoordItem(*this, bytes, available, consumed);
}

// ============================================================ CoordDistance

CoordDistance::CoordDistance(const CoordDistance& other) : ExtraObjectClone(other) { *this = other; }

CoordDistance& CoordDistance::operator=(const CoordDistance& other) {
    if (this == &other) return *this;
    CoordDistance t;
    t.owner = 1;
    t.startItem = other.startItem ? new CoordItem(*other.startItem) : nullptr;
    t.endItem = other.endItem ? new CoordItem(*other.endItem) : nullptr;
    t.step = CopyOf(other.step);
    t.points.reserve(other.points.size());
    for (const CoordItem* p : other.points)
        if (p) t.points.push_back(new CoordItem(*p));
    std::swap(startItem, t.startItem);
    std::swap(endItem, t.endItem);
    std::swap(step, t.step);
    std::swap(owner, t.owner);
    std::swap(points, t.points);
    return *this;
}

CoordDistance::~CoordDistance() { ReleaseAll(); }

void CoordDistance::ReleaseAll() {
    if (owner) {
        delete startItem;
        delete endItem;
    }
    startItem = endItem = nullptr;
    delete step;
    step = nullptr;
    for (CoordItem*& p : points) {
        delete p;
        p = nullptr;
    }
    points.clear();
}

CoordItem* CoordDistance::FindByX(const XNumber& v, int32_t mode) const {
    const int32_t n = PointCount();
    if (n == 0 || mode < 0 || mode > 4) return nullptr;
    for (const CoordItem* p : points)
        if (!p || !p->x) return nullptr;
    auto copyAt = [&](int32_t i) {
        auto* c = new CoordItem();
        c->CopyFrom(*points[static_cast<size_t>(i)]);
        c->index = i;
        return c;
    };
    if (LessEq(v, *points.front()->x)) return copyAt(0);
    if (LessEq(*points.back()->x, v)) return copyAt(n - 1);
    // x[lo] <= v < x[hi]; p is the last point whose x is not above v.
    int32_t lo = 0;
    int32_t hi = n - 1;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (LessEq(*points[static_cast<size_t>(mid)]->x, v))
            lo = mid;
        else
            hi = mid;
    }
    const int32_t p = lo;
    switch (mode) {
    case 0: return copyAt(p > 0 ? p - 1 : 0);  // no point before the first
    case 1:
    case 2: return copyAt(p);
    case 3: return copyAt(p + 1);
    default: return copyAt(points[static_cast<size_t>(p)]->x->CompareNumber(v, kCmpEqual) ? p : p + 1);
    }
}

void CoordDistance::InsertSorted(const CoordItem& point) {
    auto copy = std::make_unique<CoordItem>(point);
    if (!copy->x) {
        points.push_back(copy.release());
        return;
    }
    // Before the first point whose x is not below the new x.
    size_t lo = 0;
    size_t hi = points.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const CoordItem* p = points[mid];
        if (p && p->x && Less(*p->x, *copy->x))
            lo = mid + 1;
        else
            hi = mid;
    }
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(lo), copy.get());
    copy.release();
}

bool CoordDistance::GetRange(XNumber* low, XNumber* high) const {
    const XNumber* a = nullptr;
    const XNumber* b = nullptr;
    if (startItem && startItem->x && endItem && endItem->x) {
        a = startItem->x;
        b = endItem->x;
    } else if (!points.empty() && points.front() && points.front()->x && points.back() && points.back()->x) {
        a = points.front()->x;
        b = points.back()->x;
    } else {
        return false;
    }
    if (Less(*b, *a)) std::swap(a, b);
    if (low) *low = *a;
    if (high) *high = *b;
    return true;
}

uint8_t* CoordDistance::WriteBytes(int32_t* length) {
    std::vector<uint8_t> form;
    if (!tv::byteform::WriteCoordDistance(*this, form)) {
        if (length) *length = 0;
        return nullptr;
    }
    return tv::byteform::ToBuffer(form, length);
}

int32_t CoordDistance::GetByteSize() const { return tv::byteform::CoordDistanceSize(*this); }

bool CoordDistance::ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed) {
    return tv::byteform::ReadCoordDistance(*this, bytes, available, consumed);
}

// ============================================================== CoordMatrix

CoordMatrix::CoordMatrix(const CoordMatrix& other) : ExtraObjectClone(other) { *this = other; }

CoordMatrix& CoordMatrix::operator=(const CoordMatrix& other) {
    if (this == &other) return *this;
    std::vector<CoordDistance*> copies;
    copies.reserve(other.series.size());
    try {
        for (const CoordDistance* s : other.series)
            if (s) copies.push_back(new CoordDistance(*s));
    } catch (...) {
        for (CoordDistance* s : copies) delete s;
        throw;
    }
    ReleaseAll();
    series = std::move(copies);
    return *this;
}

CoordMatrix::~CoordMatrix() { ReleaseAll(); }

void CoordMatrix::ReleaseAll() {
    for (CoordDistance*& s : series) {
        delete s;
        s = nullptr;
    }
    series.clear();
    currentSeries = 0;
    currentPoint = 0;
    restart = 0;
}

void CoordMatrix::AddSeries(const XNumber& startX, const XNumber& endX, const XNumber& stepValue) {
    auto s = std::make_unique<CoordDistance>();
    s->owner = 1;
    s->startItem = new CoordItem();
    s->startItem->x = new XNumber(startX);
    s->endItem = new CoordItem();
    s->endItem->x = new XNumber(endX);
    s->step = new XNumber(stepValue);
    series.push_back(s.get());
    s.release();
}

void CoordMatrix::AddPoint(const XNumber& xValue, const XNumber& yValue) {
    const CoordItem point(xValue, yValue);
    // The first series whose x range holds x receives the point.
    XNumber low;
    XNumber high;
    int32_t belowIndex = -1;
    XNumber belowHigh;
    int32_t aboveIndex = -1;
    XNumber aboveLow;
    for (size_t i = 0; i < series.size(); ++i) {
        CoordDistance* s = series[i];
        if (!s || !s->GetRange(&low, &high)) continue;
        if (LessEq(low, xValue) && LessEq(xValue, high)) {
            s->InsertSorted(point);
            return;
        }
        if (Less(high, xValue)) {
            if (belowIndex < 0 || Less(belowHigh, high)) {
                belowIndex = static_cast<int32_t>(i);
                belowHigh = high;
            }
        } else if (Less(xValue, low)) {
            if (aboveIndex < 0 || Less(low, aboveLow)) {
                aboveIndex = static_cast<int32_t>(i);
                aboveLow = low;
            }
        }
    }
    // Outside every range: a neighbouring series without bounds of its own
    // (one made here) grows to take the point; the ranges stay disjoint
    // because x lies between the neighbours.
    auto unbounded = [](const CoordDistance* s) {
        return !(s->startItem && s->startItem->x && s->endItem && s->endItem->x);
    };
    if (belowIndex >= 0 && unbounded(series[static_cast<size_t>(belowIndex)])) {
        series[static_cast<size_t>(belowIndex)]->InsertSorted(point);
        return;
    }
    if (aboveIndex >= 0 && unbounded(series[static_cast<size_t>(aboveIndex)])) {
        series[static_cast<size_t>(aboveIndex)]->InsertSorted(point);
        return;
    }
    // Else a new series, placed before its upper neighbour.
    auto s = std::make_unique<CoordDistance>();
    s->owner = 1;
    s->InsertSorted(point);
    const auto at = aboveIndex >= 0 ? series.begin() + aboveIndex : series.end();
    series.insert(at, s.get());
    s.release();
}

CoordItem* CoordMatrix::FindPoint(const XNumber& xValue) {
    for (size_t i = 0; i < series.size(); ++i) {
        const CoordDistance* s = series[i];
        if (!s || s->points.empty()) continue;
        if (CoordItem* found = s->FindByX(xValue, 4)) {
            currentSeries = static_cast<int32_t>(i);
            return found;
        }
    }
    return nullptr;
}

CoordItem* CoordMatrix::FirstPoint() {
    currentSeries = 0;
    currentPoint = 0;
    restart = 1;
    for (size_t i = 0; i < series.size(); ++i) {
        const CoordDistance* s = series[i];
        if (s && !s->points.empty()) {
            currentSeries = static_cast<int32_t>(i);
            currentPoint = 1;
            return s->points.front();
        }
    }
    currentSeries = static_cast<int32_t>(series.size());
    return nullptr;
}

CoordItem* CoordMatrix::NextPoint() {
    restart = 0;
    while (currentSeries >= 0 && static_cast<size_t>(currentSeries) < series.size()) {
        const CoordDistance* s = series[static_cast<size_t>(currentSeries)];
        if (s && currentPoint >= 0 && static_cast<size_t>(currentPoint) < s->points.size())
            return s->points[static_cast<size_t>(currentPoint++)];
        ++currentSeries;
        currentPoint = 0;
    }
    return nullptr;
}

int32_t CoordMatrix::GetPointCount() const {
    int64_t total = 0;
    for (const CoordDistance* s : series)
        if (s) total += static_cast<int64_t>(s->points.size());
    return total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(total);
}

void CoordMatrix::FromXMatrix(const XMatrix& matrix, const XNumber& startX, const XNumber& width) {
    const int32_t n = matrix.GetCellCount();
    if (matrix.GetDimCount() != 1 || n <= 0) return;
    std::unique_ptr<XNumber> stepValue(XNumber::Calculate(width, XNumber::MakeInt(XNumber::SubInt, n), kOpDivide));
    if (!stepValue) return;
    AddSeries(matrix.CellNumber(0), matrix.CellNumber(n - 1), *stepValue);
    XNumber xValue(startX);
    for (int32_t i = 0; i < n; ++i) {
        AddPoint(xValue, matrix.CellNumber(i));
        std::unique_ptr<XNumber> next(XNumber::Calculate(xValue, *stepValue, kOpAdd));
        if (next) xValue = *next;
    }
}

bool CoordMatrix::ToSafeArray(std::vector<std::u16string>* out) const {
    if (!out) return false;
    out->clear();
    out->push_back(u"coordmatrix");
    out->push_back(tv::platform::ToWide(std::to_string(series.size())));
    for (const CoordDistance* s : series)
        out->push_back(tv::platform::ToWide(std::to_string(s ? s->points.size() : 0)));
    for (const CoordDistance* s : series) {
        if (!s) continue;
        for (const CoordItem* p : s->points) {
            const std::string xs = p && p->x ? p->x->GetText(false, false, 0) : std::string();
            const std::string ys = p && p->y ? p->y->GetText(false, false, 0) : std::string();
            out->push_back(tv::platform::ToWide(xs + "," + ys));
        }
    }
    return true;
}

uint8_t* CoordMatrix::WriteBytes(int32_t* length) {
    std::vector<uint8_t> form;
    if (!tv::byteform::WriteCoordMatrix(*this, form)) {
        if (length) *length = 0;
        return nullptr;
    }
    return tv::byteform::ToBuffer(form, length);
}

int32_t CoordMatrix::GetByteSize() const { return tv::byteform::CoordMatrixSize(*this); }

bool CoordMatrix::ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed) {
    return tv::byteform::ReadCoordMatrix(*this, bytes, available, consumed);
}
