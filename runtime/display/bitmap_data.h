// Pixels: width x height 32-bit ARGB. Stored premultiplied, native-endian 0xAARRGGBB words, rows
// packed (stride = width * 4) — the layout Cairo calls ARGB32, so a renderer draws straight into it.
// The pixel accessors speak unmultiplied colours, as a scripting runtime does: getPixel32 returns
// 0xAARRGGBB with the colour divided back out of the alpha (so values with alpha < 255 round-trip
// with a small loss, as on every premultiplied store). An opaque bitmap keeps alpha at 255.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/display/color_transform.h"
#include "runtime/display/filters.h"
#include "runtime/display/geom.h"

namespace rt {

class DisplayObject;

class BitmapData : public std::enable_shared_from_this<BitmapData> {
public:
    // Throws ArgumentError for a size below 1 or above 8191 per side.
    BitmapData(int width, int height, bool transparent = true, std::uint32_t fillColor = 0xFFFFFFFF);

    int width() const { return width_; }
    int height() const { return height_; }
    bool transparent() const { return transparent_; }
    Rect rect() const { return {0, 0, double(width_), double(height_)}; }
    bool disposed() const { return pixels_.empty(); }

    std::uint32_t getPixel(int x, int y) const;      // 0xRRGGBB; 0 outside
    std::uint32_t getPixel32(int x, int y) const;    // 0xAARRGGBB unmultiplied; 0 outside
    void setPixel(int x, int y, std::uint32_t rgb);  // keeps the pixel's alpha
    void setPixel32(int x, int y, std::uint32_t argb);
    void fillRect(const Rect& r, std::uint32_t argb);
    std::shared_ptr<BitmapData> clone() const;
    // Frees the pixels; the size becomes 0 and every access is a no-op.
    void dispose();

    // Draws a display object (without its own transform, alpha, colour transform or visibility; with its
    // subtree) through Platform::current().renderer(), then applies colorTransform to what was drawn and
    // keeps only the part inside clipRect. Nothing happens without a platform.
    void draw(const DisplayObject& source, const Matrix& matrix = {},
              const std::optional<ColorTransform>& colorTransform = std::nullopt,
              const std::optional<Rect>& clipRect = std::nullopt, bool smoothing = false);
    void draw(const BitmapData& source, const Matrix& matrix = {},
              const std::optional<ColorTransform>& colorTransform = std::nullopt,
              const std::optional<Rect>& clipRect = std::nullopt, bool smoothing = false);
    // Copies a rectangle of source to destPoint; mergeAlpha composites over instead of replacing.
    void copyPixels(const BitmapData& source, const Rect& sourceRect, Point destPoint,
                    bool mergeAlpha = false);
    // Runs a filter over sourceRect of source and writes the result at destPoint. The colour matrix works
    // on the unmultiplied pixels; blur, glow and drop shadow work as the renderer draws them.
    void applyFilter(const BitmapData& source, const Rect& sourceRect, Point destPoint,
                     const BitmapFilter& filter);
    void colorTransform(const Rect& r, const ColorTransform& ct);
    // The smallest rectangle holding every pixel with (pixel & mask) == color (findColor) or != color.
    Rect getColorBoundsRect(std::uint32_t mask, std::uint32_t color, bool findColor = true) const;

    // Raw premultiplied storage, for renderers and codecs.
    std::uint32_t* data() { return pixels_.data(); }
    const std::uint32_t* data() const { return pixels_.data(); }
    int stride() const { return width_ * 4; }
    // Renderers call this after writing into data(); it restores alpha 255 on an opaque bitmap.
    void pixelsChanged();
    std::uint64_t revision() const { return revision_; }

    static std::uint32_t premultiply(std::uint32_t argb);
    static std::uint32_t unmultiply(std::uint32_t premultiplied);

private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    int width_, height_;
    bool transparent_;
    std::vector<std::uint32_t> pixels_;
    std::uint64_t revision_ = 0;
};

using BitmapDataPtr = std::shared_ptr<BitmapData>;

}  // namespace rt
