// Shared definitions of the graph subsystem: colour values, the numbers of
// the drawing commands, the drawing modes and the tool modes.
#pragma once

#include <cstdint>

namespace tv::graphs {

// A colour value as scripts and stored graphs hold it: red + 256 * green +
// 65536 * blue (the named-colour table uses the same layout).
using RgbValue = uint32_t;

constexpr RgbValue MakeRgb(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<RgbValue>(red) | (static_cast<RgbValue>(green) << 8) | (static_cast<RgbValue>(blue) << 16);
}
constexpr uint8_t RgbRed(RgbValue c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t RgbGreen(RgbValue c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t RgbBlue(RgbValue c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// Drawing commands of a window's queue.
enum GraphCommand : int32_t {
    kCommandDraw = 1,          // axes, then the curves (computing what is missing)
    kCommandDeleteGraphs = 2,  // removes the graphs made by scripts; draws nothing
    kCommandUpdate = 3,        // axes only
    kCommandSetPixel = 4,      // one point of setpoint
    kCommandCoordMatrix = 5,   // the points of drawpoints
};

// Drawing back ends (the option GraphicDrawMode).
enum GraphDrawMode : int32_t {
    kDrawPlain = 0,         // no antialiasing
    kDrawSmooth = 1,        // antialiased
    kDrawRasterSurface = 2  // our raster surface, presented to the window
};

// Mouse tools of a graph window.
enum GraphToolMode : int32_t {
    kToolPointer = 0,
    kToolZoomOut = 1,
    kToolZoomIn = 2,
    kToolDrag = 3,
    kToolRecentre = 4,
};

}  // namespace tv::graphs
