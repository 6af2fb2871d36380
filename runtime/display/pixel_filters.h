// Filters run on pixel buffers: premultiplied ARGB32 words (the BitmapData layout). Shared by
// BitmapData::applyFilter and the renderer, so a filter looks the same on screen and in pixels.
#pragma once

#include <cstdint>

#include "runtime/display/filters.h"

namespace rt::pixels {

// Runs the filter in place over a w x h buffer whose rows are stridePx words apart. Glows and shadows
// that reach past the buffer's edge are cut off there; callers leave room (filterMargins).
void applyFilter(std::uint32_t* px, int w, int h, int stridePx, const BitmapFilter& f);

}  // namespace rt::pixels
