// One plotted formula of a graph window: the formula and its free
// variable, how it is drawn, and the points computed for it so far, with
// the byte form in which the internal database stores it.
//
// The points are the CoordDistance part (owned CoordItem*, sorted by x).
// Points made by the compute thread are GraphPoint records that remember
// whether the point computed after them follows without a gap; the drawing
// joins two neighbours by a line only then or when they lie within 0.3
// pixel of each other.
//
// Byte form: the CoordDistance part, a flags byte (bit 0 a formula follows,
// bit 1 a variable name follows), the formula's own byte form, then the
// name as a length byte and its bytes. Colour, width, styles and the flags
// are not stored: a graph read back is inactive, black, 1.0 wide.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "graphs/graphdefs.h"
#include "numbers/coordmatrix.h"

class EquationItem;

// A computed point of a curve.
class GraphPoint : public CoordItem {
public:
    GraphPoint() = default;
    GraphPoint(double xValue, const XNumber* yValue);
    // The point computed after this one follows it without a gap.
    bool linked = false;
};

class GraphItem : public CoordDistance {
public:
    // The variable name is stored behind a one-byte length.
    static constexpr size_t kMaxVariableNameBytes = 255;

    GraphItem();
    ~GraphItem() override;
    GraphItem(const GraphItem&) = delete;
    GraphItem& operator=(const GraphItem&) = delete;

    std::unique_ptr<EquationItem> formula;
    bool active = false;
    // Set while the compute thread adds points to this graph.
    std::atomic<bool> computing{false};
    tv::graphs::RgbValue colour = 0;
    std::optional<std::string> variable;  // the formula's free variable
    bool madeByScript = false;            // drawgraph; command 2 deletes exactly these
    int32_t solid = 0;                    // the raster surface draws only solid graphs
    int32_t lineStyle = 0;                // kept for the graph constructor; not drawn
    int32_t secondStyle = 0;              // the same
    double lineWidth = 1.0;

    // Copies the drawing settings, a copy of the formula and the variable
    // name; neither the points nor the computing flag.
    void CopyFrom(const GraphItem& other);

    // Loads the formula from text ("x" style formulas of the constructor);
    // false when the text does not load (the formula is then left as it was).
    bool SetFormulaText(const std::string& text);
    std::string FormulaText() const;
    // The variable name, "x" when none is set.
    std::string VariableName() const;

    // Byte form. Null (and *length 0) when the variable name is longer than
    // kMaxVariableNameBytes: such a graph cannot be stored.
    uint8_t* WriteBytes(int32_t* length) override;
    // An upper bound of the written length.
    int32_t GetByteSize() const;
    // Reads at most available bytes. False when the point part, the formula
    // or the name cannot be read; the item keeps what was read before.
    bool ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed);

    // Inserts the point (taking ownership) so that the points stay sorted
    // by x, searching from hint; the point goes in front of the first point
    // whose x is not smaller. Its index becomes its position and hint then
    // points past it. The caller holds PointsMutex().
    void InsertPoint(CoordItem* point, int32_t& hint);

    // Position of a point by x, as CoordDistance::FindByX chooses it (mode 1
    // the point at x or before, 4 at x or after; the first point for x at or
    // before it, the last for x at or after it); -1 without points.
    // Compares the doubles of the x values.
    int32_t FindIndexByX(double x, int32_t mode) const;
    double PointX(int32_t index) const;

    // The distance between two points: q.x - p.x, or with euclidean the
    // straight-line distance; with perIndex missing ends are replaced by the
    // first and last points, given ends by the graph's points at or before
    // p.x and at or after q.x, and the value is divided by the difference of
    // their positions. 0 without points (perIndex) or without both ends.
    double Distance(const CoordItem* p, const CoordItem* q, bool euclidean, bool perIndex) const;

    // Guards the points between the compute thread, which adds them, and the
    // drawing, which reads them.
    std::mutex& PointsMutex() const { return pointsMutex_; }

private:
    mutable std::mutex pointsMutex_;
};
