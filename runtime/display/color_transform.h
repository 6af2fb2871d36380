// A colour transform: each channel becomes channel * multiplier + offset (offsets on the 0-255 scale).
#pragma once

#include <algorithm>
#include <cstdint>

namespace rt {

struct ColorTransform {
    double redMultiplier = 1, greenMultiplier = 1, blueMultiplier = 1, alphaMultiplier = 1;
    double redOffset = 0, greenOffset = 0, blueOffset = 0, alphaOffset = 0;

    bool operator==(const ColorTransform&) const = default;
    bool isIdentity() const { return *this == ColorTransform{}; }
    // Only the alpha multiplier differs from the identity (the cheap case for a renderer).
    bool isAlphaOnly() const {
        return redMultiplier == 1 && greenMultiplier == 1 && blueMultiplier == 1 && redOffset == 0 &&
               greenOffset == 0 && blueOffset == 0 && alphaOffset == 0;
    }

    // The tint colour 0xRRGGBB: reading gives the offsets; writing sets RGB multipliers to 0 and the offsets.
    std::uint32_t color() const {
        auto c = [](double v) { return std::uint32_t(std::clamp(v, 0.0, 255.0)); };
        return (c(redOffset) << 16) | (c(greenOffset) << 8) | c(blueOffset);
    }
    void setColor(std::uint32_t rgb) {
        redMultiplier = greenMultiplier = blueMultiplier = 0;
        redOffset = (rgb >> 16) & 0xFF;
        greenOffset = (rgb >> 8) & 0xFF;
        blueOffset = rgb & 0xFF;
    }

    // `second` applied after this one: (this.concat(second))(c) = this(second(c)), as a child's transform
    // concatenated under its parent's.
    ColorTransform concat(const ColorTransform& s) const {
        ColorTransform r;
        r.redMultiplier = redMultiplier * s.redMultiplier;
        r.greenMultiplier = greenMultiplier * s.greenMultiplier;
        r.blueMultiplier = blueMultiplier * s.blueMultiplier;
        r.alphaMultiplier = alphaMultiplier * s.alphaMultiplier;
        r.redOffset = redOffset + redMultiplier * s.redOffset;
        r.greenOffset = greenOffset + greenMultiplier * s.greenOffset;
        r.blueOffset = blueOffset + blueMultiplier * s.blueOffset;
        r.alphaOffset = alphaOffset + alphaMultiplier * s.alphaOffset;
        return r;
    }

    // Applies to an unmultiplied 0xAARRGGBB colour.
    std::uint32_t apply(std::uint32_t argb) const {
        auto ch = [](double v, double m, double o) {
            return std::uint32_t(std::clamp(v * m + o, 0.0, 255.0) + 0.5) & 0xFF;
        };
        std::uint32_t a = ch((argb >> 24) & 0xFF, alphaMultiplier, alphaOffset);
        std::uint32_t r = ch((argb >> 16) & 0xFF, redMultiplier, redOffset);
        std::uint32_t g = ch((argb >> 8) & 0xFF, greenMultiplier, greenOffset);
        std::uint32_t b = ch(argb & 0xFF, blueMultiplier, blueOffset);
        return (std::min<std::uint32_t>(a, 255) << 24) | (r << 16) | (g << 8) | b;
    }
};

}  // namespace rt
