// Visual filters as plain data. A display object holds a list of them; the renderer draws them and
// BitmapData::applyFilter runs them on pixels.
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "runtime/display/geom.h"

namespace rt {

namespace BitmapFilterQuality {
constexpr int LOW = 1;
constexpr int MEDIUM = 2;
constexpr int HIGH = 3;
}  // namespace BitmapFilterQuality

struct DropShadowFilter {
    double distance = 4;
    double angle = 45;  // degrees
    std::uint32_t color = 0x000000;
    double alpha = 1;
    double blurX = 4, blurY = 4;
    double strength = 1;
    int quality = BitmapFilterQuality::LOW;
    bool inner = false, knockout = false, hideObject = false;
    bool operator==(const DropShadowFilter&) const = default;
};

struct GlowFilter {
    std::uint32_t color = 0xFF0000;
    double alpha = 1;
    double blurX = 6, blurY = 6;
    double strength = 2;
    int quality = BitmapFilterQuality::LOW;
    bool inner = false, knockout = false;
    bool operator==(const GlowFilter&) const = default;
};

struct BlurFilter {
    double blurX = 4, blurY = 4;
    int quality = BitmapFilterQuality::LOW;
    bool operator==(const BlurFilter&) const = default;
};

// A 4 x 5 matrix in row order: rows red, green, blue, alpha; in each row the multipliers of the source
// red, green, blue and alpha and an offset on the 0-255 scale. Works on unmultiplied colours.
struct ColorMatrixFilter {
    using Matrix = std::array<double, 20>;
    static constexpr Matrix identity() {
        return {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    }
    Matrix matrix = identity();
    bool operator==(const ColorMatrixFilter&) const = default;
    // Applies to an unmultiplied 0xAARRGGBB colour.
    std::uint32_t apply(std::uint32_t argb) const;
};

using BitmapFilter = std::variant<DropShadowFilter, GlowFilter, BlurFilter, ColorMatrixFilter>;
using FilterList = std::vector<BitmapFilter>;

// How far a filter's drawing reaches beyond the object's own pixels, per side, in the filtered
// object's pixel space: {left, top, right, bottom}.
std::array<double, 4> filterMargins(const BitmapFilter& f);
// r grown by the margins of each filter in turn.
Rect withFilterMargins(Rect r, const FilterList& filters);

}  // namespace rt
