#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/render/renderer.h"
#include "platform/render/text_layout.h"
#include "runtime/display/display.h"
#include "runtime/display/pixel_filters.h"

namespace rt::render {

namespace {

// Set while drawToBitmap runs with smoothing asked for: every bitmap is then filtered.
bool g_smoothAll = false;

// Set while drawTree draws one side of a split: `passed` once the split's object has been reached.
struct SplitState {
    Split split;
    bool passed = false;
};
SplitState g_split;

bool holds(const DisplayObject& o, const DisplayObject& inner) {
    for (const DisplayObject* n = inner.parent(); n; n = n->parent())
        if (n == &o) return true;
    return false;
}

void setMatrix(cairo_t* cr, const Matrix& m) {
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    cairo_set_matrix(cr, &cm);
}

bool invertible(const Matrix& m) {
    return m.a * m.d - m.b * m.c != 0 && std::isfinite(m.a * m.d - m.b * m.c);
}

struct Rgba {
    double r, g, b, a;
};

Rgba transformed(std::uint32_t rgb, double alpha, const ColorTransform& ct) {
    auto c = [](double v, double m, double o) { return std::clamp(v * m + o, 0.0, 255.0) / 255.0; };
    return {c((rgb >> 16) & 0xFF, ct.redMultiplier, ct.redOffset),
            c((rgb >> 8) & 0xFF, ct.greenMultiplier, ct.greenOffset),
            c(rgb & 0xFF, ct.blueMultiplier, ct.blueOffset),
            std::clamp(alpha * ct.alphaMultiplier + ct.alphaOffset / 255.0, 0.0, 1.0)};
}

void setColor(cairo_t* cr, std::uint32_t rgb, double alpha, const ColorTransform& ct) {
    Rgba c = transformed(rgb, alpha, ct);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// A surface over bitmap pixels. With a colour transform beyond alpha, over a transformed copy (kept in
// `copy`, which must outlive the surface).
cairo_surface_t* bitmapSurface(const BitmapData& bmp, const ColorTransform& ct,
                               std::vector<std::uint32_t>& copy) {
    auto* data = const_cast<std::uint32_t*>(bmp.data());
    if (!ct.isAlphaOnly()) {
        copy.assign(bmp.data(), bmp.data() + std::size_t(bmp.width()) * bmp.height());
        for (auto& p : copy) p = BitmapData::premultiply(ct.apply(BitmapData::unmultiply(p)));
        data = copy.data();
    }
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32,
                                               bmp.width(), bmp.height(), bmp.stride());
}

cairo_surface_t* targetSurface(BitmapData& bmp) {
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bmp.data()),
                                               CAIRO_FORMAT_ARGB32, bmp.width(), bmp.height(), bmp.stride());
}

void drawNode(cairo_t* cr, const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCT);
void drawContent(cairo_t* cr, const DisplayObject& o, const Matrix& m, const ColorTransform& ct);

// ---- vector drawing ----------------------------------------------------------------------------------

void replay(cairo_t* cr, const std::vector<const GraphicsCommand*>& path, Point start) {
    cairo_new_path(cr);
    cairo_move_to(cr, start.x, start.y);
    for (const auto* c : path) {
        switch (c->op) {
            case GraphicsCommand::Op::MoveTo:
                cairo_move_to(cr, c->v[0], c->v[1]);
                break;
            case GraphicsCommand::Op::LineTo:
                cairo_line_to(cr, c->v[0], c->v[1]);
                break;
            case GraphicsCommand::Op::CurveTo: {
                double x0, y0;
                cairo_get_current_point(cr, &x0, &y0);
                double cx = c->v[0], cy = c->v[1], x = c->v[2], y = c->v[3];
                cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                               y + 2.0 / 3 * (cy - y), x, y);
                break;
            }
            case GraphicsCommand::Op::CubicCurveTo:
                cairo_curve_to(cr, c->v[0], c->v[1], c->v[2], c->v[3], c->v[4], c->v[5]);
                break;
            default:
                break;
        }
    }
}

void fillWith(cairo_t* cr, const FillStyle& f, const ColorTransform& ct) {
    if (f.kind == FillStyle::Kind::Solid) {
        setColor(cr, f.color, f.alpha, ct);
        cairo_fill(cr);
        return;
    }
    cairo_pattern_t* pat = nullptr;
    cairo_surface_t* surf = nullptr;
    std::vector<std::uint32_t> copy;
    double alpha = 1;
    if (f.kind == FillStyle::Kind::Bitmap) {
        if (!f.bitmap || f.bitmap->disposed()) {
            cairo_new_path(cr);
            return;
        }
        surf = bitmapSurface(*f.bitmap, ct, copy);
        pat = cairo_pattern_create_for_surface(surf);
        cairo_pattern_set_extend(pat, f.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pat, (f.smooth || g_smoothAll) ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        if (ct.isAlphaOnly()) alpha = std::clamp(ct.alphaMultiplier, 0.0, 1.0);
    } else {
        pat = f.kind == FillStyle::Kind::RadialGradient ? cairo_pattern_create_radial(0, 0, 0, 0, 0, 819.2)
                                                        : cairo_pattern_create_linear(-819.2, 0, 819.2, 0);
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
        for (std::size_t i = 0; i < f.colors.size(); ++i) {
            Rgba c = transformed(f.colors[i], f.alphas[i], ct);
            cairo_pattern_add_color_stop_rgba(pat, std::clamp(f.ratios[i] / 255.0, 0.0, 1.0), c.r, c.g, c.b,
                                              c.a);
        }
    }
    if (invertible(f.matrix)) {
        Matrix inv = f.matrix.inverted();
        cairo_matrix_t cm;
        cairo_matrix_init(&cm, inv.a, inv.b, inv.c, inv.d, inv.tx, inv.ty);
        cairo_pattern_set_matrix(pat, &cm);
    }
    cairo_save(cr);
    cairo_clip(cr);
    cairo_set_source(cr, pat);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_pattern_destroy(pat);
    if (surf) cairo_surface_destroy(surf);
}

void strokeWith(cairo_t* cr, const LineStyle& l, const ColorTransform& ct) {
    double w = l.thickness;
    if (w <= 0) {  // a hairline: one device pixel at any scale
        double ux = 1, uy = 0;
        cairo_device_to_user_distance(cr, &ux, &uy);
        w = std::hypot(ux, uy);
    }
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, l.caps == u"none"     ? CAIRO_LINE_CAP_BUTT
                           : l.caps == u"square" ? CAIRO_LINE_CAP_SQUARE
                                                 : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, l.joints == u"miter"   ? CAIRO_LINE_JOIN_MITER
                            : l.joints == u"bevel" ? CAIRO_LINE_JOIN_BEVEL
                                                   : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, std::max(l.miterLimit, 1.0));
    setColor(cr, l.color, l.alpha, ct);
    cairo_stroke(cr);
}

void drawGraphics(cairo_t* cr, const Graphics& g, const Matrix& m, const ColorTransform& ct) {
    if (g.empty() || !invertible(m)) return;
    setMatrix(cr, m);
    forEachGraphicsPath(
        g,
        [&](const FillStyle& fill, const GraphicsPath& path, Point start) {
            replay(cr, path, start);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            fillWith(cr, fill, ct);
        },
        [&](const LineStyle& line, const GraphicsPath& path, Point start) {
            replay(cr, path, start);
            strokeWith(cr, line, ct);
        });
}

// ---- bitmaps and text ------------------------------------------------------------------------------------

void drawBitmap(cairo_t* cr, const Bitmap& b, const Matrix& m, const ColorTransform& ct) {
    const auto& data = b.bitmapData();
    if (!data || data->disposed() || !invertible(m)) return;
    std::vector<std::uint32_t> copy;
    cairo_surface_t* surf = bitmapSurface(*data, ct, copy);
    setMatrix(cr, m);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, data->width(), data->height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, surf, 0, 0);
    cairo_pattern_t* pat = cairo_get_source(cr);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pat, (b.smoothing() || g_smoothAll) ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, ct.isAlphaOnly() ? std::clamp(ct.alphaMultiplier, 0.0, 1.0) : 1.0);
    cairo_restore(cr);
    cairo_surface_destroy(surf);
}

void drawText(cairo_t* cr, const TextField& tf, const Matrix& m, const ColorTransform& ct) {
    if (!invertible(m)) return;
    Rect box = *tf.contentBounds(false);
    setMatrix(cr, m);
    if (tf.background()) {
        cairo_rectangle(cr, 0, 0, box.width, box.height);
        setColor(cr, tf.backgroundColor(), 1, ct);
        cairo_fill(cr);
    }
    String shown = tf.shownText();
    if (!shown.empty()) {
        const TextFieldFormat& fmt = tf.defaultTextFormat();
        LayoutOptions opt;
        opt.wrapWidth = tf.wrapWidth();
        opt.align = fmt.align.c_str();
        opt.leading = fmt.leading;
        opt.underline = fmt.underline;
        PangoLayout* layout = makeLayout(shown, fmt, opt);
        double x = TextField::GUTTER + fmt.leftMargin + fmt.indent;
        if (opt.wrapWidth < 0 && fmt.align != u"left" && fmt.align != u"justify") {
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            double free = box.width - 2 * TextField::GUTTER - double(logical.width) / PANGO_SCALE;
            x += fmt.align == u"center" ? free / 2 : free;
        }
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, box.width, box.height);
        cairo_clip(cr);
        setColor(cr, fmt.color, 1, ct);
        cairo_move_to(cr, x, TextField::GUTTER);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
    }
    if (tf.border()) {
        cairo_rectangle(cr, 0.5, 0.5, std::max(box.width - 1, 0.0), std::max(box.height - 1, 0.0));
        cairo_set_line_width(cr, 1);
        setColor(cr, tf.borderColor(), 1, ct);
        cairo_stroke(cr);
    }
}

// ---- nodes -------------------------------------------------------------------------------------------

void drawContent(cairo_t* cr, const DisplayObject& o, const Matrix& m, const ColorTransform& ct) {
    // Above a split, an ancestor of the split's object is drawn below it: only its children after it count.
    if (!(g_split.split.at && g_split.split.above && !g_split.passed)) {
        if (auto* sh = dynamic_cast<const Shape*>(&o)) drawGraphics(cr, sh->graphics(), m, ct);
        if (auto* sp = dynamic_cast<const Sprite*>(&o)) drawGraphics(cr, sp->graphics(), m, ct);
        if (auto* bm = dynamic_cast<const Bitmap*>(&o)) drawBitmap(cr, *bm, m, ct);
        if (auto* tf = dynamic_cast<const TextField*>(&o)) drawText(cr, *tf, m, ct);
        if (auto* btn = dynamic_cast<const SimpleButton*>(&o))
            if (const auto& s = btn->currentState()) drawNode(cr, *s, m, ct);
    }
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
        for (const auto& child : c->children()) drawNode(cr, *child, m, ct);
}

// Draws o on its own surface (for filters, a mask or a layer), then puts that on cr.
void drawLayered(cairo_t* cr, const DisplayObject& o, const Matrix& m, const ColorTransform& ct) {
    auto bounds = o.boundsUnder(m, true);
    if (!bounds) return;
    Rect dev = withFilterMargins(*bounds, o.filters());
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    dev = dev.intersected(Rect{cx1, cy1, cx2 - cx1, cy2 - cy1});
    if (dev.isEmpty()) {
        cairo_restore(cr);
        return;
    }
    int x0 = int(std::floor(dev.x)), y0 = int(std::floor(dev.y));
    int w = std::min(int(std::ceil(dev.right())) - x0, 8192),
        h = std::min(int(std::ceil(dev.bottom())) - y0, 8192);
    Matrix shift = Matrix::translation(-x0, -y0);

    ColorTransform inner = ct;
    double layerAlpha = std::clamp(ct.alphaMultiplier, 0.0, 1.0);
    inner.alphaMultiplier = 1;

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* c2 = cairo_create(s);
    drawContent(c2, o, shift * m, inner);
    cairo_surface_flush(s);
    auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    int stridePx = cairo_image_surface_get_stride(s) / 4;
    for (const auto& f : o.filters()) pixels::applyFilter(px, w, h, stridePx, f);
    cairo_surface_mark_dirty(s);

    cairo_surface_t* ms = nullptr;
    if (const auto& mask = o.mask()) {
        ms = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* c3 = cairo_create(ms);
        Matrix maskM = m * o.concatenatedMatrix().inverted() * o.maskMatrix();
        const SplitState outer = g_split;  // a mask is whole on both sides of a split
        g_split = {};
        drawContent(c3, *mask, shift * maskM, ColorTransform{});
        g_split = outer;
        cairo_destroy(c3);
        if (layerAlpha < 1) {  // fold the alpha into the layer: a mask takes no alpha of its own
            cairo_set_operator(c2, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_rgba(c2, 0, 0, 0, layerAlpha);
            cairo_paint(c2);
        }
    }
    cairo_destroy(c2);

    cairo_set_source_surface(cr, s, x0, y0);
    if (ms)
        cairo_mask_surface(cr, ms, x0, y0);
    else
        cairo_paint_with_alpha(cr, layerAlpha);
    cairo_restore(cr);
    if (ms) cairo_surface_destroy(ms);
    cairo_surface_destroy(s);
}

void drawNode(cairo_t* cr, const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCT) {
    if (const DisplayObject* at = g_split.split.at) {
        if (g_split.passed && !g_split.split.above) return;  // below a split: nothing after it
        if (&o == at) {
            // Passed whether or not it is drawn itself (a page's stand-in usually is not).
            if (g_split.split.above || !o.visible()) {
                g_split.passed = true;
                return;
            }
        } else if (g_split.split.above && !g_split.passed && !holds(o, *at)) {
            return;  // above a split: wholly drawn before it
        }
    }
    if (!o.visible() || o.maskedObject()) return;
    Matrix m = parentM * o.localToParent();
    ColorTransform own = o.colorTransform();
    own.alphaMultiplier *= o.alpha();
    ColorTransform ct = parentCT.concat(own);
    if (ct.alphaMultiplier <= 0 && ct.alphaOffset <= 0) return;
    cairo_save(cr);
    if (const auto& sr = o.scrollRect()) {
        setMatrix(cr, m);
        cairo_rectangle(cr, sr->x, sr->y, sr->width, sr->height);
        cairo_clip(cr);
    }
    if (!o.filters().empty() || o.mask() || o.blendMode() == u"layer")
        drawLayered(cr, o, m, ct);
    else
        drawContent(cr, o, m, ct);
    cairo_restore(cr);
    if (&o == g_split.split.at) g_split.passed = true;
}

}  // namespace

void drawTree(cairo_t* cr, const DisplayObject& root, const Matrix& base, Split split) {
    const SplitState outer = g_split;
    g_split = {split, false};
    cairo_save(cr);
    drawNode(cr, root, base, ColorTransform{});
    cairo_restore(cr);
    g_split = outer;
}

void drawToBitmap(BitmapData& target, const DisplayObject& source, const Matrix& m, bool smoothing) {
    if (target.disposed()) return;
    cairo_surface_t* s = targetSurface(target);
    cairo_t* cr = cairo_create(s);
    bool was = g_smoothAll;
    g_smoothAll = smoothing;
    const SplitState outer = g_split;
    g_split = {};
    drawContent(cr, source, m, ColorTransform{});
    g_split = outer;
    g_smoothAll = was;
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    target.pixelsChanged();
}

std::shared_ptr<BitmapData> renderStage(const Stage& stage, Split split) {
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
struct PngReader {
    std::string_view bytes;
    std::size_t at = 0;
};
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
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
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    std::shared_ptr<BitmapData> out;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        cairo_format_t fmt = cairo_image_surface_get_format(s);
        if (w >= 1 && h >= 1 && w <= 8191 && h <= 8191) {
            out = std::make_shared<BitmapData>(w, h, fmt != CAIRO_FORMAT_RGB24, 0);
            cairo_surface_t* t = targetSurface(*out);
            cairo_t* cr = cairo_create(t);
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
