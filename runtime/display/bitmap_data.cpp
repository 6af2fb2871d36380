/*
 * Works on one packed array of premultiplied pixels: colours from callers are multiplied by their
 * alpha on the way in and divided again on the way out. Rectangles are floored to whole pixels and
 * clipped before the loops index the array. Display objects are drawn by the current platform's
 * renderer, directly into this bitmap or through a temporary layer when a clip or colour transform
 * applies. Changes raise a revision number, by which a holder of the pixels can tell that its copy
 * is out of date.
 */
#include "runtime/display/bitmap_data.h"

#include <algorithm>
#include <cmath>

#include "runtime/display/bitmap.h"
#include "runtime/display/display_object_container.h"
#include "runtime/display/pixel_filters.h"
#include "runtime/platform/platform.h"

namespace rt {

namespace {

struct IntRect {
    int x0, y0, x1, y1;  // half-open
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

IntRect toInt(const Rect& r) {
    return {int(std::floor(r.x)), int(std::floor(r.y)), int(std::floor(r.x + r.width)),
            int(std::floor(r.y + r.height))};
}

// A rectangle wholly outside comes back with its end at or before its start, so loops over it do
// not run.
IntRect clipTo(IntRect r, int w, int h) {
    return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, w), std::min(r.y1, h)};
}

// Premultiplied source over destination.
std::uint32_t over(std::uint32_t s, std::uint32_t d) {
    // Half-transparent red 0x80800000 over opaque blue 0xFF0000FF: k is 127, blue becomes (255 *
    // 127 + 127) / 255 = 127, red stays 128 and alpha is 128 + 127 = 255, giving 0xFF80007F.
    std::uint32_t sa = s >> 24;
    if (sa == 255) return s;
    if (sa == 0) return d;
    std::uint32_t k = 255 - sa, out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        std::uint32_t v = ((s >> sh) & 0xFF) + (((d >> sh) & 0xFF) * k + 127) / 255;
        // The cap matters when a source colour exceeds its own alpha; without it the sum would
        // carry into the next channel.
        out |= std::min<std::uint32_t>(v, 255) << sh;
    }
    return out;
}

}  // namespace

// Adding 127 rounds to the nearest value. Colour 100 at alpha 128 is stored as 12927 / 255 = 50,
// and unmultiply() gives 12814 / 128 = 100 back; at alpha 1 the same colour is stored as 0 and is
// lost.
std::uint32_t BitmapData::premultiply(std::uint32_t argb) {
    std::uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto m = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (m((argb >> 16) & 0xFF) << 16) | (m((argb >> 8) & 0xFF) << 8) | m(argb & 0xFF);
}

std::uint32_t BitmapData::unmultiply(std::uint32_t p) {
    std::uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    // Capped because a stored colour above its alpha would divide out to more than 255.
    auto u = [a](std::uint32_t c) { return std::min<std::uint32_t>((c * 255 + a / 2) / a, 255); };
    return (a << 24) | (u((p >> 16) & 0xFF) << 16) | (u((p >> 8) & 0xFF) << 8) | u(p & 0xFF);
}

BitmapData::BitmapData(int width, int height, bool transparent, std::uint32_t fillColor)
    : width_(width), height_(height), transparent_(transparent) {
    // Checked before the allocation, where a negative size would turn into a huge unsigned count.
    if (width < 1 || height < 1 || width > 8191 || height > 8191)
        throw ArgumentError("Invalid BitmapData size " + std::to_string(width) + "x" +
                            std::to_string(height));
    if (!transparent_) fillColor |= 0xFF000000;
    pixels_.assign(std::size_t(width) * height, premultiply(fillColor));
}

std::uint32_t BitmapData::getPixel(int x, int y) const { return getPixel32(x, y) & 0xFFFFFF; }

std::uint32_t BitmapData::getPixel32(int x, int y) const {
    if (!inside(x, y)) return 0;
    return unmultiply(pixels_[std::size_t(y) * width_ + x]);
}

void BitmapData::setPixel(int x, int y, std::uint32_t rgb) {
    if (!inside(x, y)) return;
    std::uint32_t a = pixels_[std::size_t(y) * width_ + x] >> 24;
    // A pixel with alpha 0 stays 0, so a colour set on it is not remembered.
    pixels_[std::size_t(y) * width_ + x] = premultiply((a << 24) | (rgb & 0xFFFFFF));
    ++revision_;
}

void BitmapData::setPixel32(int x, int y, std::uint32_t argb) {
    if (!inside(x, y)) return;
    if (!transparent_) argb |= 0xFF000000;
    pixels_[std::size_t(y) * width_ + x] = premultiply(argb);
    ++revision_;
}

void BitmapData::fillRect(const Rect& r, std::uint32_t argb) {
    if (!transparent_) argb |= 0xFF000000;
    std::uint32_t p = premultiply(argb);
    IntRect ir = clipTo(toInt(r), width_, height_);
    for (int y = ir.y0; y < ir.y1; ++y)
        std::fill_n(&pixels_[std::size_t(y) * width_ + ir.x0], std::max(ir.x1 - ir.x0, 0), p);
    ++revision_;
}

std::shared_ptr<BitmapData> BitmapData::clone() const {
    // The constructor rejects size 0, so a disposed bitmap is cloned by way of a 1x1 one; the
    // lines below then make the clone disposed too. The clone's revision starts again at 0.
    auto c = std::make_shared<BitmapData>(std::max(width_, 1), std::max(height_, 1), transparent_, 0);
    c->pixels_ = pixels_;
    c->width_ = width_;
    c->height_ = height_;
    return c;
}

void BitmapData::dispose() {
    // Empty storage is what disposed() tests, and the zero size makes inside() refuse every
    // coordinate.
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    ++revision_;
}

void BitmapData::pixelsChanged() {
    if (!transparent_)
        for (auto& p : pixels_) p |= 0xFF000000;
    ++revision_;
}

void BitmapData::draw(const DisplayObject& source, const Matrix& matrix,
                      const std::optional<ColorTransform>& ct, const std::optional<Rect>& clipRect,
                      bool smoothing) {
    if (disposed()) return;
    const Renderer& r = Platform::current().renderer();
    // With no clip and no colour change the renderer can blend straight onto the existing pixels,
    // with no layer to allocate.
    if (!clipRect && (!ct || ct->isIdentity())) {
        r.draw(*this, source, matrix, smoothing);
        pixelsChanged();
        return;
    }
    // Draw on a clear layer, transform its colours, then put it over the part of this bitmap inside the clip.
    BitmapData layer(width_, height_, true, 0);
    r.draw(layer, source, matrix, smoothing);
    IntRect ir = clipTo(clipRect ? toInt(*clipRect) : IntRect{0, 0, width_, height_}, width_, height_);
    for (int y = ir.y0; y < ir.y1; ++y)
        for (int x = ir.x0; x < ir.x1; ++x) {
            std::uint32_t s = layer.pixels_[std::size_t(y) * width_ + x];
            // The transform works on plain colours, so the pixel is divided out of its alpha first
            // and multiplied back before blending.
            if (ct && !ct->isIdentity()) s = premultiply(ct->apply(unmultiply(s)));
            auto& d = pixels_[std::size_t(y) * width_ + x];
            d = over(s, d);
        }
    pixelsChanged();
}

void BitmapData::draw(const BitmapData& source, const Matrix& matrix, const std::optional<ColorTransform>& ct,
                      const std::optional<Rect>& clipRect, bool smoothing) {
    if (source.disposed()) return;
    auto holder = std::make_shared<DisplayObjectContainer>();
    // Drawing from a clone lets a bitmap be drawn into itself, and it gives the Bitmap a shared
    // pointer even when the source is not owned by one.
    holder->addChild(std::make_shared<Bitmap>(source.clone(), u"auto", smoothing));
    draw(*holder, matrix, ct, clipRect, smoothing);
}

void BitmapData::copyPixels(const BitmapData& source, const Rect& sourceRect, Point destPoint,
                            bool mergeAlpha) {
    if (disposed() || source.disposed()) return;
    IntRect sr = clipTo(toInt(sourceRect), source.width_, source.height_);
    // Whatever clipping cut from the left or top moves the destination by as much: a source x of
    // -3 aimed at 10 starts reading at column 0 and writing at 13.
    int dx = int(std::floor(destPoint.x)) + (sr.x0 - int(std::floor(sourceRect.x)));
    int dy = int(std::floor(destPoint.y)) + (sr.y0 - int(std::floor(sourceRect.y)));
    std::vector<std::uint32_t> copy;  // source may be this bitmap
    int w = sr.x1 - sr.x0, h = sr.y1 - sr.y0;
    if (w <= 0 || h <= 0) return;
    copy.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy_n(&source.pixels_[std::size_t(sr.y0 + y) * source.width_ + sr.x0], w,
                    &copy[std::size_t(y) * w]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int tx = dx + x, ty = dy + y;
            // Only the source was clipped above, so the destination is checked pixel by pixel.
            if (!inside(tx, ty)) continue;
            std::uint32_t s = copy[std::size_t(y) * w + x];
            auto& d = pixels_[std::size_t(ty) * width_ + tx];
            d = mergeAlpha ? over(s, d) : s;
        }
    pixelsChanged();
}

void BitmapData::applyFilter(const BitmapData& source, const Rect& sourceRect, Point destPoint,
                             const BitmapFilter& filter) {
    if (disposed() || source.disposed()) return;
    IntRect sr = clipTo(toInt(sourceRect), source.width_, source.height_);
    int w = sr.x1 - sr.x0, h = sr.y1 - sr.y0;
    if (w <= 0 || h <= 0) return;
    std::vector<std::uint32_t> buf(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy_n(&source.pixels_[std::size_t(sr.y0 + y) * source.width_ + sr.x0], w,
                    &buf[std::size_t(y) * w]);
    // The filter sees just the clipped rectangle, in a copy: the source stays unchanged, may be
    // this bitmap, and the result cannot spread past w by h.
    pixels::applyFilter(buf.data(), w, h, w, filter);
    int dx = int(std::floor(destPoint.x)), dy = int(std::floor(destPoint.y));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(dx + x, dy + y))
                pixels_[std::size_t(dy + y) * width_ + dx + x] = buf[std::size_t(y) * w + x];
    pixelsChanged();
}

void BitmapData::colorTransform(const Rect& r, const ColorTransform& ct) {
    // A disposed bitmap has size 0, so the clip is empty and no pixel is touched.
    IntRect ir = clipTo(toInt(r), width_, height_);
    for (int y = ir.y0; y < ir.y1; ++y)
        for (int x = ir.x0; x < ir.x1; ++x) {
            auto& p = pixels_[std::size_t(y) * width_ + x];
            p = premultiply(ct.apply(unmultiply(p)));
        }
    pixelsChanged();
}

Rect BitmapData::getColorBoundsRect(std::uint32_t mask, std::uint32_t color, bool findColor) const {
    // Starts inside out, so the first match sets all four edges and x1 stays -1 when nothing
    // matches, which returns an empty rectangle.
    int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            // The mask applies to both sides, on unmultiplied colours. Mask 0xFF000000 with colour
            // 0 and findColor false bounds everything that is not fully transparent.
            bool match = (getPixel32(x, y) & mask) == (color & mask);
            if (match != findColor) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return {};
    // The edges are inclusive, hence the + 1: a single match at (3, 2) gives x 3, y 2, width 1,
    // height 1.
    return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

}  // namespace rt
