// The 181 named colours scripts can use as read-only variables. One table
// feeds the formula evaluator's lookup and the editor's keyword list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct NamedColor {
    const char* name;  // with its "color_" prefix
    uint8_t red;
    uint8_t green;
    uint8_t blue;

    // Colour reference layout: red + 256 * green + 65536 * blue.
    constexpr int32_t Value() const { return red + 256 * green + 65536 * blue; }
};

std::span<const NamedColor> NamedColors();

// Exact, case-sensitive lookup of a whole name (prefix included). Sets found
// and returns the colour value, or 0 with found = false.
int32_t LookupNamedColor(std::string_view name, bool& found);
