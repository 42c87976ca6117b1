// Coordinate data: points with numeric coordinates (CoordItem), series of
// points kept sorted by x (CoordDistance, also the base of a plotted curve),
// and lists of series in ascending order of their x ranges (CoordMatrix).
//
// FindByX is a binary search over the sorted points (O(log n)). Adding a
// point inserts it into the first series whose x range holds it; a point
// outside every range goes into a neighbouring series that has no bounds of
// its own (one made for such points), else into a new series placed between
// its neighbours. No point is lost, every series stays sorted by x and the
// series stay in x order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "digits/extremnumber.h"

class XNumber;
class XMatrix;

class CoordItem : public ExtraObjectClone {
public:
    XNumber* extra1 = nullptr;  // carried with the point; owned
    XNumber* extra2 = nullptr;  // owned
    XNumber* x = nullptr;       // owned; the sort key of a series
    XNumber* y = nullptr;       // owned
    int32_t reserved = 0;
    int32_t index = 0;  // position in its series, on search results

    CoordItem() = default;
    CoordItem(const XNumber& xValue, const XNumber& yValue);
    CoordItem(const CoordItem& other);
    CoordItem& operator=(const CoordItem& other);
    ~CoordItem() override;

    // Copies of the four values that other has (index not copied).
    void CopyFrom(const CoordItem& other);

    uint8_t* WriteBytes(int32_t* length) override;
    int32_t GetByteSize() const;
    bool ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed);

private:
    void ReleaseAll();
};

class CoordDistance : public ExtraObjectClone {
public:
    CoordItem* startItem = nullptr;  // lower x bound of the series
    CoordItem* endItem = nullptr;    // upper x bound
    XNumber* step = nullptr;         // owned
    uint8_t owner = 0;               // 1: the series releases its start and end items
    std::vector<CoordItem*> points;  // sorted by ascending x; owned

    CoordDistance() = default;
    CoordDistance(const CoordDistance& other);  // deep copy (owns its copies)
    CoordDistance& operator=(const CoordDistance& other);
    ~CoordDistance() override;

    // A copy of a point chosen by mode (0 previous, 1 equal or previous,
    // 2 found, 3 next, 4 equal or next) with its index set; null for a
    // series without points or a mode outside 0..4.
    CoordItem* FindByX(const XNumber& v, int32_t mode) const;
    // Inserts a copy of point in x order (before a point of equal x).
    void InsertSorted(const CoordItem& point);
    // Range of the series: start/end items when present, else the first and
    // last points; false when it has neither.
    bool GetRange(XNumber* low, XNumber* high) const;
    int32_t PointCount() const { return static_cast<int32_t>(points.size()); }

    uint8_t* WriteBytes(int32_t* length) override;
    int32_t GetByteSize() const;
    bool ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed);

    void ReleaseAll();
};

class CoordMatrix : public ExtraObjectClone {
public:
    std::vector<CoordDistance*> series;  // ascending x ranges; owned
    int32_t currentSeries = 0;
    int32_t currentPoint = 0;
    uint8_t restart = 0;

    CoordMatrix() = default;
    CoordMatrix(const CoordMatrix& other);  // deep copy; the walk starts afresh
    CoordMatrix& operator=(const CoordMatrix& other);
    ~CoordMatrix() override;

    // Appends a series [startX, endX] with that step and no points.
    void AddSeries(const XNumber& startX, const XNumber& endX, const XNumber& stepValue);
    void AddPoint(const XNumber& xValue, const XNumber& yValue);
    // A new copy of the point found with mode 4 in the first series with
    // points; that series becomes the current one. Null when none.
    CoordItem* FindPoint(const XNumber& xValue);
    // The walk over all stored points (not copies).
    CoordItem* FirstPoint();
    CoordItem* NextPoint();
    int32_t GetPointCount() const;
    // A one-dimensional matrix of numbers: a series from the first to the
    // last cell value with step width / n, and the points
    // (startX + i * step, cell i).
    void FromXMatrix(const XMatrix& matrix, const XNumber& startX, const XNumber& width);
    // "coordmatrix", the series count, each series' point count, then one
    // "x,y" text per point.
    bool ToSafeArray(std::vector<std::u16string>* out) const;

    uint8_t* WriteBytes(int32_t* length) override;
    int32_t GetByteSize() const;
    bool ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed);

    void ReleaseAll();
};
