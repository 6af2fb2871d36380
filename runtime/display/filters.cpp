/*
 * Works out what a colour matrix does to one colour and how much room a filter needs around an
 * object. A filter list is folded one entry at a time, so the reaches of stacked filters add up.
 */
#include "runtime/display/filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rt {

std::uint32_t ColorMatrixFilter::apply(std::uint32_t argb) const {
    // Alpha moves from the top byte to last place, to match the column order of the matrix.
    double src[4] = {double((argb >> 16) & 0xFF), double((argb >> 8) & 0xFF), double(argb & 0xFF),
                     double(argb >> 24)};
    std::uint32_t out[4];
    for (int row = 0; row < 4; ++row) {
        const double* m = &matrix[row * 5];
        double v = m[0] * src[0] + m[1] * src[1] + m[2] * src[2] + m[3] * src[3] + m[4];
        // Rounding and clamping keep a channel within its byte, so the shifts below cannot spill
        // into a neighbour: 300 becomes 255, -20 becomes 0.
        out[row] = std::uint32_t(std::clamp(std::lround(v), 0L, 255L));
    }
    return (out[3] << 24) | (out[0] << 16) | (out[1] << 8) | out[2];
}

namespace {
// Blur 5 at quality 2 reaches ceil(2.5) * 2 = 6 pixels.
double blurReach(double blur, int quality) {
    return std::ceil(std::max(blur, 0.0) / 2) * std::clamp(quality, 1, 3);
}
}  // namespace

std::array<double, 4> filterMargins(const BitmapFilter& f) {
    if (auto* b = std::get_if<BlurFilter>(&f)) {
        double x = blurReach(b->blurX, b->quality), y = blurReach(b->blurY, b->quality);
        return {x, y, x, y};
    }
    if (auto* g = std::get_if<GlowFilter>(&f)) {
        if (g->inner) return {0, 0, 0, 0};
        double x = blurReach(g->blurX, g->quality), y = blurReach(g->blurY, g->quality);
        return {x, y, x, y};
    }
    if (auto* d = std::get_if<DropShadowFilter>(&f)) {
        if (d->inner) return {0, 0, 0, 0};
        double x = blurReach(d->blurX, d->quality), y = blurReach(d->blurY, d->quality);
        double rad = d->angle * std::numbers::pi / 180;
        double dx = d->distance * std::cos(rad), dy = d->distance * std::sin(rad);
        // The offset widens only the side it points to: with the default values left and top get
        // 2, right and bottom about 4.83.
        return {x + std::max(-dx, 0.0), y + std::max(-dy, 0.0), x + std::max(dx, 0.0), y + std::max(dy, 0.0)};
    }
    return {0, 0, 0, 0};
}

Rect withFilterMargins(Rect r, const FilterList& filters) {
    for (const auto& f : filters) {
        auto mg = filterMargins(f);
        r = Rect{r.x - mg[0], r.y - mg[1], r.width + mg[0] + mg[2], r.height + mg[1] + mg[3]};
    }
    return r;
}

}  // namespace rt
