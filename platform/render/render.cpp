/*
 * Draws display objects with Cairo: the shared tree walk calls a painter, which turns its calls
 * into Cairo calls on one current context. Layers and masks point that context at surfaces of
 * their own, and popping a layer composites it onto what lay below, so pushes and pops must pair
 * up. Target bitmaps are wrapped as Cairo surfaces over their own pixel memory, so drawing into
 * one ends with a flush and then the pixelsChanged notice. PNG reading and writing use the same
 * wrapping.
 */
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/render/renderer.h"
#include "platform/render/text_layout.h"
#include "runtime/display/display.h"
#include "runtime/display/painter.h"
#include "runtime/display/pixel_filters.h"

namespace rt::render {

namespace {

cairo_matrix_t cairoMatrix(const Matrix& m) {
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    return cm;
}

// Colour channels run 0 to 255 and are scaled to Cairo's 0 to 1; alpha is in that range already.
void setColor(cairo_t* cr, const PaintColor& c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a);
}

// A surface over bitmap pixels. With a tint, over a tinted copy (kept in `copy`, which must outlive the
// surface).
cairo_surface_t* bitmapSurface(const BitmapData& bmp, const ColorTransform* tint,
                               std::vector<std::uint32_t>& copy) {
    auto* data = const_cast<std::uint32_t*>(bmp.data());
    if (tint) {
        copy.assign(bmp.data(), bmp.data() + std::size_t(bmp.width()) * bmp.height());
        // Pixels are stored premultiplied but the tint works on straight colour, so each is
        // unmultiplied, tinted and multiplied again.
        for (auto& p : copy) p = BitmapData::premultiply(tint->apply(BitmapData::unmultiply(p)));
        data = copy.data();
    }
    // The surface borrows the memory and frees none of it. The tinted copy has no row padding, so
    // sharing bmp.stride() relies on rows of exactly width pixels.
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32,
                                               bmp.width(), bmp.height(), bmp.stride());
}

cairo_surface_t* targetSurface(BitmapData& bmp) {
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bmp.data()),
                                               CAIRO_FORMAT_ARGB32, bmp.width(), bmp.height(), bmp.stride());
}

class CairoPainter final : public Painter {
public:
    explicit CairoPainter(cairo_t* cr) : cr_(cr) {}

    void save() override { cairo_save(cr_); }
    void restore() override { cairo_restore(cr_); }
    // Replaces the matrix instead of multiplying into it, so m must be the full transform to the
    // target's pixels.
    void setTransform(const Matrix& m) override {
        cairo_matrix_t cm = cairoMatrix(m);
        cairo_set_matrix(cr_, &cm);
    }

    void beginPath(Point start) override {
        cairo_new_path(cr_);
        cairo_move_to(cr_, start.x, start.y);
    }
    void moveTo(Point p) override { cairo_move_to(cr_, p.x, p.y); }
    void lineTo(Point p) override { cairo_line_to(cr_, p.x, p.y); }
    void quadTo(Point c, Point p) override {  // Cairo has cubic curves only: the same curve as one
        double x0, y0;
        cairo_get_current_point(cr_, &x0, &y0);
        // Each control point lies two thirds of the way from an end to c. From (0,0) with c (3,3)
        // to p (6,0) they are (2,2) and (4,2).
        cairo_curve_to(cr_, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                       p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
    }
    void cubicTo(Point c1, Point c2, Point p) override {
        cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
    }
    void rect(const Rect& r) override {
        cairo_new_path(cr_);
        cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    }
    // Cairo intersects with the clip in force and consumes the path; only restore() widens the
    // clip again.
    void clip() override { cairo_clip(cr_); }

    void fill(const Paint& paint) override {
        // Set ahead of both branches, since cairo_clip below follows this rule as cairo_fill does:
        // an area enclosed twice is a hole.
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        if (paint.kind == Paint::Kind::Solid) {
            setColor(cr_, paint.color);
            cairo_fill(cr_);
            return;
        }
        cairo_pattern_t* pat = nullptr;
        cairo_surface_t* surf = nullptr;
        // Declared out here because surf may point into it until the end of the function.
        std::vector<std::uint32_t> copy;
        if (paint.kind == Paint::Kind::Bitmap) {
            surf = bitmapSurface(*paint.bitmap, paint.tint, copy);
            pat = cairo_pattern_create_for_surface(surf);
            cairo_pattern_set_extend(pat, paint.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(pat, paint.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        } else {
            // Gradients are laid out in their own space and placed by paint.matrix: offset 0.5 of
            // a linear one falls at x = 0, offset 0 of a radial one at the centre.
            pat = paint.kind == Paint::Kind::RadialGradient
                      ? cairo_pattern_create_radial(0, 0, 0, 0, 0, 819.2)
                      : cairo_pattern_create_linear(-819.2, 0, 819.2, 0);
            cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
            for (const auto& s : paint.stops)
                cairo_pattern_add_color_stop_rgba(pat, s.offset, s.color.r / 255.0, s.color.g / 255.0,
                                                  s.color.b / 255.0, s.color.a);
        }
        // Cairo wants the map from user space back to the pattern, the reverse of paint.matrix.
        // With a scale of 2 the inverse is 0.5, so x = 10 samples pattern x = 5. A matrix without
        // an inverse leaves the pattern unplaced.
        if (paint.matrix.invertible()) {
            cairo_matrix_t cm = cairoMatrix(paint.matrix.inverted());
            cairo_pattern_set_matrix(pat, &cm);
        }
        // cairo_fill takes no alpha, so the path becomes a clip and the pattern is painted through
        // it. The restore removes that clip and the context's hold on the pattern, and the path is
        // used up as after cairo_fill.
        cairo_save(cr_);
        cairo_clip(cr_);
        cairo_set_source(cr_, pat);
        cairo_paint_with_alpha(cr_, paint.alpha);
        cairo_restore(cr_);
        cairo_pattern_destroy(pat);
        if (surf) cairo_surface_destroy(surf);
    }

    void stroke(const StrokeStyle& s) override {
        double w = s.width;
        // A width of zero or less means a hairline: one device unit is converted back to user
        // space. Under a uniform scale of 4 that gives 0.25, drawn one unit wide.
        if (w <= 0) {
            double ux = 1, uy = 0;
            cairo_device_to_user_distance(cr_, &ux, &uy);
            w = std::hypot(ux, uy);
        }
        cairo_set_line_width(cr_, w);
        cairo_set_line_cap(cr_, s.cap == StrokeStyle::Cap::Butt     ? CAIRO_LINE_CAP_BUTT
                                : s.cap == StrokeStyle::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                    : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, s.join == StrokeStyle::Join::Miter   ? CAIRO_LINE_JOIN_MITER
                                 : s.join == StrokeStyle::Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                      : CAIRO_LINE_JOIN_ROUND);
        cairo_set_miter_limit(cr_, s.miterLimit);
        setColor(cr_, s.color);
        // Uses up the path, so a shape that is both filled and stroked must have its path issued
        // again in between.
        cairo_stroke(cr_);
    }

    void drawImage(const BitmapData& bmp, const ImageStyle& style) override {
        std::vector<std::uint32_t> copy;
        cairo_surface_t* surf = bitmapSurface(bmp, style.tint, copy);
        cairo_save(cr_);
        // The clip confines the image to its own rectangle. It is needed because EXTEND_PAD, which
        // keeps filtered edges from fading into transparency, would otherwise smear the border
        // pixels outwards.
        rect({0, 0, double(bmp.width()), double(bmp.height())});
        cairo_clip(cr_);
        cairo_set_source_surface(cr_, surf, 0, 0);
        // Borrowed from the context, so it is not destroyed here.
        cairo_pattern_t* pat = cairo_get_source(cr_);
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pat, style.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        cairo_paint_with_alpha(cr_, style.alpha);
        cairo_restore(cr_);
        cairo_surface_destroy(surf);
    }

    void drawText(StringView text, const TextFieldFormat& fmt, double wrapWidth, double boxWidth,
                  const PaintColor& color) override {
        LayoutOptions opt;
        opt.wrapWidth = wrapWidth;
        opt.align = fmt.align.c_str();
        opt.leading = fmt.leading;
        opt.underline = fmt.underline;
        PangoLayout* layout = makeLayout(text, fmt, opt);
        double x = TextField::GUTTER + fmt.leftMargin + fmt.indent;
        // Without wrapping there is no line width to align within, so the whole block is shifted
        // here. Pango units are divided by PANGO_SCALE to get pixels. With 30 pixels free, centred
        // text moves 15 and right-aligned text 30; text wider than the box gives a negative value
        // and moves left.
        if (opt.wrapWidth < 0 && fmt.align != u"left" && fmt.align != u"justify") {
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            double free = boxWidth - 2 * TextField::GUTTER - double(logical.width) / PANGO_SCALE;
            x += fmt.align == u"center" ? free / 2 : free;
        }
        setColor(cr_, color);
        cairo_move_to(cr_, x, TextField::GUTTER);
        pango_cairo_show_layout(cr_, layout);
        g_object_unref(layout);
    }

    std::optional<Rect> clipExtents() const override {
        cairo_save(cr_);
        // With the identity matrix the extents come out in pixels of the current target, which
        // inside a layer means the layer's surface.
        cairo_identity_matrix(cr_);
        double x1, y1, x2, y2;
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        cairo_restore(cr_);
        return Rect{x1, y1, x2 - x1, y2 - y1};
    }

    // The new context starts with an identity matrix and no clip; nothing carries over from the
    // one below. x and y are only kept for popLayer, so the caller's transforms must allow for the
    // layer's offset.
    void pushLayer(int x, int y, int w, int h) override {
        Layer l{cr_, nullptr, cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), nullptr, x, y};
        l.cr = cr_ = cairo_create(l.surface);
        layers_.push_back(l);
    }

    void filterLayer(const FilterList& filters) override {
        cairo_surface_t* s = layers_.back().surface;
        // Pixels are changed behind Cairo's back: flush first so pending drawing is in them, mark
        // dirty afterwards so Cairo drops what it cached. Filters run in list order, each on the
        // result of the last, with the stride counted in pixels, not bytes.
        cairo_surface_flush(s);
        auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        for (const auto& f : filters) pixels::applyFilter(px, w, h, cairo_image_surface_get_stride(s) / 4, f);
        cairo_surface_mark_dirty(s);
    }

    // The mask is drawn on a surface of its own, the layer's size; the layer is put down through it.
    void beginMask() override {
        Layer& l = layers_.back();
        l.mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(l.surface),
                                            cairo_image_surface_get_height(l.surface));
        // The layer's own context stays open in l.cr for endMask to return to. Layers pushed while
        // drawing the mask must be popped before endMask, which looks at the top of the stack.
        cr_ = cairo_create(l.mask);
    }
    void endMask() override {
        cairo_destroy(cr_);
        cr_ = layers_.back().cr;
    }

    void popLayer(double alpha) override {
        Layer l = layers_.back();
        layers_.pop_back();
        if (l.mask && alpha < 1) {  // fold the alpha into the layer: a mask takes no alpha of its own
            // DEST_IN multiplies what is there by the source alpha: at 0.5, a pixel of alpha 0.8
            // becomes 0.4. The paint obeys l.cr's clip, so saves made inside the layer must have
            // been restored.
            cairo_set_operator(l.cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_rgba(l.cr, 0, 0, 0, alpha);
            cairo_paint(l.cr);
        }
        cairo_destroy(l.cr);
        cr_ = l.below;
        cairo_save(cr_);
        // x and y are target pixels, so the transform is set aside; the clip below still applies.
        cairo_identity_matrix(cr_);
        cairo_set_source_surface(cr_, l.surface, l.x, l.y);
        // Only the mask's alpha channel counts, not its colours.
        if (l.mask)
            cairo_mask_surface(cr_, l.mask, l.x, l.y);
        else
            cairo_paint_with_alpha(cr_, alpha);
        cairo_restore(cr_);
        if (l.mask) cairo_surface_destroy(l.mask);
        cairo_surface_destroy(l.surface);
    }

private:
    // below is borrowed; cr, surface and mask belong to the layer and are released in popLayer.
    // mask stays null unless beginMask was called.
    struct Layer {
        cairo_t *below, *cr;
        cairo_surface_t* surface;
        cairo_surface_t* mask;
        int x, y;
    };
    cairo_t* cr_;  // the target drawn on now: the first's, a layer's or a mask's
    std::vector<Layer> layers_;
};

}  // namespace

void drawTree(cairo_t* cr, const DisplayObject& root, const Matrix& base, Split split) {
    CairoPainter painter(cr);
    paintTree(painter, root, base, split);
}

void drawToBitmap(BitmapData& target, const DisplayObject& source, const Matrix& m, bool smoothing) {
    if (target.disposed()) return;
    cairo_surface_t* s = targetSurface(target);
    cairo_t* cr = cairo_create(s);
    CairoPainter painter(cr);
    paintContent(painter, source, m, smoothing);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    // The wrapper goes before the notice, so whoever reacts to it finds finished pixels.
    cairo_surface_destroy(s);
    target.pixelsChanged();
}

std::shared_ptr<BitmapData> renderStage(const Stage& stage, Split split) {
    // Fractional sizes round up, so 480.5 gives 481 columns. Beyond 8191 the picture is cut off,
    // not scaled, as the tree is drawn with an identity base.
    int w = int(std::ceil(stage.stageWidth())), h = int(std::ceil(stage.stageHeight()));
    if (w < 1 || h < 1) return nullptr;
    const bool above = split.at && split.above;
    auto bmp = std::make_shared<BitmapData>(std::min(w, 8191), std::min(h, 8191), above,
                                            above ? 0 : 0xFF000000 | stage.color());
    cairo_surface_t* s = targetSurface(*bmp);
    cairo_t* cr = cairo_create(s);
    drawTree(cr, stage, Matrix{}, split);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    bmp->pixelsChanged();
    return bmp;
}

std::string writePNG(const BitmapData& bmp, const std::string& path) {
    if (bmp.disposed()) return "the bitmap is disposed";
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bmp.data())),
        bmp.transparent() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, bmp.width(), bmp.height(),
        bmp.stride());
    cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return st == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(st);
}

namespace {
// A read position in bytes owned by the caller; at never passes the end, so the subtraction in
// readPng cannot wrap.
struct PngReader {
    std::string_view bytes;
    std::size_t at = 0;
};
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // All or nothing: with 10 bytes left, a request for 12 fails and copies none.
    if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::shared_ptr<BitmapData> decodePNG(std::string_view bytes) {
    static constexpr unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSig, 8) != 0) return nullptr;
    PngReader reader{bytes};
    // On failure Cairo returns a surface in an error state, not null, so the status is checked and
    // the surface destroyed either way.
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    std::shared_ptr<BitmapData> out;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        cairo_format_t fmt = cairo_image_surface_get_format(s);
        // Larger pictures are refused with nullptr, unlike the cropping in renderStage.
        if (w >= 1 && h >= 1 && w <= 8191 && h <= 8191) {
            out = std::make_shared<BitmapData>(w, h, fmt != CAIRO_FORMAT_RGB24, 0);
            cairo_surface_t* t = targetSurface(*out);
            cairo_t* cr = cairo_create(t);
            // SOURCE copies colour and alpha as they are instead of blending.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(t);
            cairo_surface_destroy(t);
            out->pixelsChanged();
        }
    }
    cairo_surface_destroy(s);
    return out;
}

}  // namespace rt::render
