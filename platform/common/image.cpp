/*
 * Turns PNG bytes held in memory into a BitmapData. Cairo pulls the bytes through readChunk, which
 * advances a Reader over the caller's view, and decodePNG then paints the decoded surface into the
 * bitmap's own pixels. Bytes that cannot be decoded give nullptr.
 */
#include "platform/common/image.h"

#include <cairo.h>

#include <cstring>

#include "runtime/display/bitmap_data.h"

namespace rt::common {

namespace {

struct Reader {
    std::string_view bytes;
    std::size_t pos = 0;
};

// A request beyond the remaining bytes means a truncated picture: with 10 bytes left, a request
// for 12 fails and pos stays where it was.
cairo_status_t readChunk(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::shared_ptr<BitmapData> decodePNG(std::string_view bytes) {
    if (!bytes.starts_with("\x89PNG\r\n\x1a\n")) return nullptr;
    Reader reader{bytes};
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readChunk, &reader);
    // Cairo hands back a surface object even on failure, so it is destroyed on this path too.
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        return nullptr;
    }
    int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    std::shared_ptr<BitmapData> out;
    try {
        out = std::make_shared<BitmapData>(w, h, true, 0);
    } catch (const std::exception&) {
        cairo_surface_destroy(png);
        return nullptr;
    }
    // Paint into an ARGB32 surface over the bitmap's own pixels: Cairo's layout is the bitmap's, and this
    // also converts the RGB24 and A8 forms a PNG may decode to.
    cairo_surface_t* dst = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out->data()),
                                                               CAIRO_FORMAT_ARGB32, w, h, out->stride());
    cairo_t* cr = cairo_create(dst);
    // SOURCE replaces the target pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(png);
    out->pixelsChanged();
    return out;
}

}  // namespace rt::common
