/*
 * Applies one filter in place to premultiplied ARGB pixels. Colour matrices work pixel by pixel;
 * blur splits the pixels into four float planes; glow and drop shadow share one routine that blurs
 * an alpha map and composites its colour with the object. All blurring goes through blurPlane,
 * which repeats horizontal and vertical box passes. Planes are packed w wide while pixel rows lie
 * stride words apart, so the two index formulas must not be mixed.
 */
#include "runtime/display/pixel_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "runtime/display/bitmap_data.h"

namespace rt::pixels {

namespace {

// One pass of a box blur of the given window along rows (horizontal) or columns, on a float plane.
void boxPass(std::vector<float>& plane, int w, int h, int window, bool horizontal) {
    // Blur amounts are rounded first, so anything below 1.5 leaves that axis unchanged.
    if (window <= 1) return;
    int n = horizontal ? w : h, lines = horizontal ? h : w;
    // An even window reaches one sample further forward than back: 4 gives 1 before and 2 after, 5
    // gives 2 and 2.
    int before = (window - 1) / 2, after = window - 1 - before;
    // sum[i] is the total of the first i samples, so a window's total takes one subtraction and
    // the cost does not grow with the window.
    std::vector<float> line(n), sum(n + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& {
            return horizontal ? plane[std::size_t(l) * w + i] : plane[std::size_t(i) * w + l];
        };
        sum[0] = 0;
        for (int i = 0; i < n; ++i) sum[i + 1] = sum[i] + at(i);
        for (int i = 0; i < n; ++i) {
            // Samples past the ends count as zero because the divisor stays the full window: in a
            // row of ones with window 3, the first sample becomes 2/3.
            int lo = std::max(0, i - before), hi = std::min(n, i + after + 1);
            line[i] = (sum[hi] - sum[lo]) / float(window);
        }
        for (int i = 0; i < n; ++i) at(i) = line[i];
    }
}

void blurPlane(std::vector<float>& plane, int w, int h, double blurX, double blurY, int quality) {
    // Repeated box passes come close to a Gaussian; quality outside 1 to 3 is clamped.
    int passes = std::clamp(quality, 1, 3);
    int wx = int(std::lround(blurX)), wy = int(std::lround(blurY));
    for (int p = 0; p < passes; ++p) {
        boxPass(plane, w, h, wx, true);
        boxPass(plane, w, h, wy, false);
    }
}

std::uint32_t ch(std::uint32_t v, int shift) { return (v >> shift) & 0xFF; }

// Glow and drop shadow share this: an alpha map (the object's own, or its inverse for inner), shifted,
// blurred and strengthened, coloured, then put under (outer) or inside (inner) the object.
void glow(std::uint32_t* px, int w, int h, int stride, std::uint32_t color, double alpha, double blurX,
          double blurY, double strength, int quality, bool inner, bool knockout, bool hideObject, double dx,
          double dy) {
    std::vector<float> a(std::size_t(w) * h);
    int sx = int(std::lround(dx)), sy = int(std::lround(dy));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each map cell looks back by the offset, so a positive offset moves the shadow right
            // and down. Sources outside the buffer count as transparent, which the inner form
            // turns into full coverage.
            int fx = x - sx, fy = y - sy;
            float v = (fx >= 0 && fy >= 0 && fx < w && fy < h)
                          ? ch(px[std::size_t(fy) * stride + fx], 24) / 255.f
                          : 0.f;
            a[std::size_t(y) * w + x] = inner ? 1.f - v : v;
        }
    // The map must be complete before the next loop, which overwrites the pixels it was read from.
    blurPlane(a, w, h, blurX, blurY, quality);
    double cr = ch(color, 16), cg = ch(color, 8), cb = ch(color, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t& p = px[std::size_t(y) * stride + x];
            // Strength is clamped before alpha is applied, so it hardens the edge but cannot
            // exceed alpha: 0.4 at strength 4 and alpha 0.5 gives 1 * 0.5 = 0.5.
            double g =
                std::clamp(a[std::size_t(y) * w + x] * strength, 0.0, 1.0) * std::clamp(alpha, 0.0, 1.0);
            double sa = ch(p, 24), sr = ch(p, 16), sg = ch(p, 8), sb = ch(p, 0);
            double oa, orr, og, ob;
            if (inner) {
                // Inside the object only: the glow colour blended over the object's own colour.
                double k = g * (sa / 255.0);  // premultiplied glow coverage
                if (knockout) {
                    oa = 255 * k, orr = cr * k, og = cg * k, ob = cb * k;
                } else {
                    // Alpha stays as it was, so the outline is kept. With an opaque pixel, red
                    // 100, glow red 200 and g 0.5, red becomes 50 + 100 = 150.
                    oa = sa, orr = sr * (1 - g) + cr * k, og = sg * (1 - g) + cg * k,
                    ob = sb * (1 - g) + cb * k;
                }
            } else {
                double ga = 255 * g, gr = cr * g, gg = cg * g, gb = cb * g;  // premultiplied glow
                if (knockout) {
                    // Knockout shows the glow only as far as the object is transparent, and drops
                    // the object itself.
                    double keep = 1 - sa / 255.0;
                    oa = ga * keep, orr = gr * keep, og = gg * keep, ob = gb * keep;
                } else if (hideObject) {
                    oa = ga, orr = gr, og = gg, ob = gb;
                } else {
                    double keep = 1 - sa / 255.0;  // the object over its glow
                    // Object alpha 51 (0.2) over glow alpha 100 gives 51 + 100 * 0.8 = 131.
                    oa = sa + ga * keep, orr = sr + gr * keep, og = sg + gg * keep, ob = sb + gb * keep;
                }
            }
            auto q = [](double v) { return std::uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
            // Colours are capped at the rounded alpha, since a premultiplied channel may not
            // exceed it.
            std::uint32_t qa = q(oa);
            p = (qa << 24) | (std::min(q(orr), qa) << 16) | (std::min(q(og), qa) << 8) | std::min(q(ob), qa);
        }
}

// The channels are blurred in premultiplied form, so fully transparent pixels add no colour to
// their neighbours.
void blur(std::uint32_t* px, int w, int h, int stride, const BlurFilter& f) {
    std::vector<float> planes[4];
    for (int c = 0; c < 4; ++c) {
        planes[c].resize(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                planes[c][std::size_t(y) * w + x] = ch(px[std::size_t(y) * stride + x], 8 * c);
        blurPlane(planes[c], w, h, f.blurX, f.blurY, f.quality);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = 0;
            for (int c = 0; c < 4; ++c)
                v |= std::uint32_t(std::clamp(std::lround(planes[c][std::size_t(y) * w + x]), 0L, 255L))
                     << (8 * c);
            px[std::size_t(y) * stride + x] = v;
        }
}

}  // namespace

void applyFilter(std::uint32_t* px, int w, int h, int stride, const BitmapFilter& filter) {
    if (w <= 0 || h <= 0) return;
    if (auto* m = std::get_if<ColorMatrixFilter>(&filter)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t& p = px[std::size_t(y) * stride + x];
                // The matrix is applied to straight colour, hence the conversion there and back.
                p = BitmapData::premultiply(m->apply(BitmapData::unmultiply(p)));
            }
    } else if (auto* b = std::get_if<BlurFilter>(&filter)) {
        blur(px, w, h, stride, *b);
    } else if (auto* g = std::get_if<GlowFilter>(&filter)) {
        glow(px, w, h, stride, g->color, g->alpha, g->blurX, g->blurY, g->strength, g->quality, g->inner,
             g->knockout, false, 0, 0);
    } else if (auto* d = std::get_if<DropShadowFilter>(&filter)) {
        // Degrees to radians: angle 90 with distance 4 shifts the shadow by 4 rows and no columns.
        double rad = d->angle * std::numbers::pi / 180;
        glow(px, w, h, stride, d->color, d->alpha, d->blurX, d->blurY, d->strength, d->quality, d->inner,
             d->knockout, d->hideObject, d->distance * std::cos(rad), d->distance * std::sin(rad));
    }
}

}  // namespace rt::pixels
