/*
 * Draws display objects, text and bitmaps on a browser's 2D canvas, through small EM_JS functions
 * that act on whichever target is current on the page's side. CanvasRenderer prepares the frame or
 * pushes a bitmap as the target, and CanvasPainter turns the painting calls into canvas calls. The
 * path, the canvas state, the target stack and the gradient being built live in the page and are
 * shared by all painters, so the order of calls matters and saves and pushes must be paired.
 * Bitmaps hold premultiplied ARGB and the canvas hands over straight RGBA, hence the conversion at
 * each crossing. Measuring and drawing text share layoutText, so they break lines by the same
 * rule.
 */
#include "platform/web/canvas_renderer.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#include "runtime/display/display.h"
#include "runtime/display/painter.h"
#include "runtime/display/pixel_filters.h"

// Canvas commands on the current target of the page's side (Module.pelmoHost.g()).
// clang-format off
EM_JS(void, cv_save, (), { Module.pelmoHost.g().save(); });
EM_JS(void, cv_restore, (), { Module.pelmoHost.g().restore(); });
EM_JS(void, cv_setTransform, (double a, double b, double c, double d, double e, double f),
      { Module.pelmoHost.g().setTransform(a, b, c, d, e, f); });
EM_JS(void, cv_begin, (double x, double y), { var g = Module.pelmoHost.g(); g.beginPath(); g.moveTo(x, y); });
EM_JS(void, cv_moveTo, (double x, double y), { Module.pelmoHost.g().moveTo(x, y); });
EM_JS(void, cv_lineTo, (double x, double y), { Module.pelmoHost.g().lineTo(x, y); });
EM_JS(void, cv_quadTo, (double cx, double cy, double x, double y), { Module.pelmoHost.g().quadraticCurveTo(cx, cy, x, y); });
EM_JS(void, cv_cubicTo, (double a, double b, double c, double d, double x, double y),
      { Module.pelmoHost.g().bezierCurveTo(a, b, c, d, x, y); });
// Starts a new path, so a rectangle replaces the path built so far instead of adding to it.
EM_JS(void, cv_rect, (double x, double y, double w, double h), { var g = Module.pelmoHost.g(); g.beginPath(); g.rect(x, y, w, h); });
EM_JS(void, cv_clip, (int evenOdd), { Module.pelmoHost.g().clip(evenOdd ? 'evenodd' : 'nonzero'); });
// Even-odd filling leaves an area enclosed twice empty, which is how an inner contour becomes a
// hole whatever its direction. The colour parts go into CSS rgba(), which takes 0 to 255 for red,
// green and blue but 0 to 1 for alpha.
EM_JS(void, cv_fill, (double r, double g, double b, double a),
      { var c = Module.pelmoHost.g(); c.fillStyle = 'rgba(' + r + ',' + g + ',' + b + ',' + a + ')'; c.fill('evenodd'); });
// cap and join are indexes into the two lists below, so the order of the names must stay in step
// with the enums that CanvasPainter::stroke casts to int.
EM_JS(void, cv_stroke, (double r, double g, double b, double a, double width, int cap, int join, double miter), {
    var c = Module.pelmoHost.g();
    c.strokeStyle = 'rgba(' + r + ',' + g + ',' + b + ',' + a + ')';
    c.lineWidth = width;
    c.lineCap = ['butt', 'square', 'round'][cap];
    c.lineJoin = ['miter', 'bevel', 'round'][join];
    c.miterLimit = miter;
    c.stroke();
});
// The length in current units that covers about one target pixel. The root of the determinant is
// the mean scale: at a scale of 2 both ways the determinant is 4, the scale 2 and the result 0.5.
// A flattened transform has determinant 0 and gives 1, which avoids a division by zero.
EM_JS(double, cv_pixelWidth, (), {
    var m = Module.pelmoHost.g().getTransform();
    var s = Math.sqrt(Math.abs(m.a * m.d - m.b * m.c));
    return s > 0 ? 1 / s : 1;
});
// The gradient lies in its own space, along x from -819.2 to 819.2 or from the centre out to a
// radius of 819.2, and the paint's matrix places it later. It stays in one shared slot, so the
// start, the stops and the painting of one gradient must not be mixed with those of another.
EM_JS(void, cv_gradientStart, (int radial), {
    var g = Module.pelmoHost.g();
    Module.pelmoGradient = radial ? g.createRadialGradient(0, 0, 0, 0, 0, 819.2) : g.createLinearGradient(-819.2, 0, 819.2, 0);
});
EM_JS(void, cv_gradientStop, (double at, double r, double g, double b, double a),
      { Module.pelmoGradient.addColorStop(at, 'rgba(' + r + ',' + g + ',' + b + ',' + a + ')'); });
// Fills the clipped area with the gradient or a bitmap pattern laid out by the matrix.
EM_JS(void, cv_paintGradient, (double a, double b, double c, double d, double e, double f), {
    var g = Module.pelmoHost.g();
    g.transform(a, b, c, d, e, f);
    g.fillStyle = Module.pelmoGradient;
    g.fillRect(-1e6, -1e6, 2e6, 2e6);
});
// Changes the transform and the global alpha without putting them back; the caller wraps it in
// cv_save and cv_restore. The huge rectangle relies on the clip set before to limit it to the
// shape. Without a pattern nothing is painted.
EM_JS(void, cv_paintPattern, (int id, int repeat, int smooth, double alpha, double a, double b, double c, double d,
                               double e, double f), {
    var g = Module.pelmoHost.g();
    var p = Module.pelmoHost.bitmapPattern(id, repeat, smooth);
    if (!p) return;
    g.transform(a, b, c, d, e, f);
    g.globalAlpha = alpha;
    g.fillStyle = p;
    g.fillRect(-1e6, -1e6, 2e6, 2e6);
});
// Passes 0 in place of the pixels, so this only asks for a copy of that version; cv_putBitmap
// makes the same call with the pixels.
EM_JS(int, cv_haveBitmap, (int id, double version, int w, int h), {
    return Module.pelmoHost.bitmap(id, version, w, h, 0) ? 1 : 0;
});
EM_JS(void, cv_putBitmap, (int id, double version, int w, int h, const void* rgba),
      { Module.pelmoHost.bitmap(id, version, w, h, rgba); });
EM_JS(void, cv_drawBitmap, (int id, int w, int h, int smooth, double alpha),
      { Module.pelmoHost.drawBitmap(id, w, h, smooth, alpha); });
// y is the baseline, not the top of the line. The underline is a bar one unit high starting one
// unit below it, as wide as the layout measured the line.
EM_JS(void, cv_text, (const char* text, const char* font, double x, double y, double r, double g, double b, int underline,
                      double width), {
    var c = Module.pelmoHost.g();
    c.font = UTF8ToString(font);
    c.textBaseline = 'alphabetic';
    c.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')';
    c.fillText(UTF8ToString(text), x, y);
    if (underline) c.fillRect(x, y + 1, width, 1);
});
// out is a byte address in the module's memory, while HEAPF64 counts in doubles of eight bytes,
// hence the shift by 3. The three results are the width, the ascent and the descent.
EM_JS(void, cv_measure, (const char* text, const char* font, double* out), {
    var m = Module.pelmoHost.measure(UTF8ToString(text), UTF8ToString(font));
    HEAPF64[out >> 3] = m[0];
    HEAPF64[(out >> 3) + 1] = m[1];
    HEAPF64[(out >> 3) + 2] = m[2];
});
EM_JS(void, cv_pushTarget, (int w, int h, const void* rgba), { Module.pelmoHost.pushTarget(w, h, rgba); });
EM_JS(void, cv_popTarget, (void* rgba, double x, double y, double alpha), { Module.pelmoHost.popTarget(rgba, x, y, alpha); });
EM_JS(void, cv_targetPixels, (void* rgba), { Module.pelmoHost.targetPixels(rgba); });
EM_JS(void, cv_putTargetPixels, (const void* rgba), { Module.pelmoHost.putTargetPixels(rgba); });
EM_JS(void, cv_composite, (const char* op), { Module.pelmoHost.g().globalCompositeOperation = UTF8ToString(op); });
// The mask drops any alpha bits, and the padding keeps leading zeros: 0x0000FF would otherwise
// become "#ff", which is not a valid colour.
EM_JS(void, cv_beginFrame, (int rgb), {
    Module.pelmoHost.beginFrame('#' + (rgb & 0xFFFFFF).toString(16).padStart(6, '0'));
});
// clang-format on

namespace rt::web {

namespace {

// Premultiplied ARGB words (BitmapData's layout) to the canvas's straight RGBA bytes, and back.
void toRgba(const std::uint32_t* px, std::size_t n, std::vector<unsigned char>& out,
            const ColorTransform* ct) {
    out.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        // The tint works on straight colour, so the alpha is divided out first. A straight
        // 0x80FF0000 is written as the bytes FF, 00, 00, 80.
        std::uint32_t p = BitmapData::unmultiply(px[i]);
        if (ct) p = ct->apply(p);
        out[i * 4] = (p >> 16) & 0xFF;
        out[i * 4 + 1] = (p >> 8) & 0xFF;
        out[i * 4 + 2] = p & 0xFF;
        out[i * 4 + 3] = p >> 24;
    }
}

void fromRgba(const std::vector<unsigned char>& in, std::uint32_t* px, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // The casts matter: an unsigned char would be promoted to int, and an alpha of 128 or more
        // shifted by 24 does not fit in a signed 32-bit int.
        std::uint32_t p = std::uint32_t(in[i * 4 + 3]) << 24 | std::uint32_t(in[i * 4]) << 16 |
                          std::uint32_t(in[i * 4 + 1]) << 8 | in[i * 4 + 2];
        px[i] = BitmapData::premultiply(p);
    }
}

// The canvas's copy of a bitmap (with the tint applied, if any); its id to draw with.
int uploaded(const BitmapData& bmp, const ColorTransform* tint) {
    // One id shared by all tinted copies. The tint is not part of the key, so a tinted bitmap is
    // uploaded on every use, and its copy must be drawn before the next tinted upload replaces it.
    static int scratch = -1;
    // An untinted bitmap is known by its address, and its revision tells whether the canvas's copy
    // is still current.
    const int id = tint ? scratch : int(reinterpret_cast<std::uintptr_t>(&bmp));
    const double version = tint ? -1 : double(bmp.revision());
    if (!tint && cv_haveBitmap(id, version, bmp.width(), bmp.height())) return id;
    std::vector<unsigned char> rgba;
    toRgba(bmp.data(), std::size_t(bmp.width()) * bmp.height(), rgba, tint);
    cv_putBitmap(id, version, bmp.width(), bmp.height(), rgba.data());
    return id;
}

// Builds a CSS font value in the order CSS requires: style, weight, size, families. Bold at size
// 12 with no font name starts with "bold 12.000000px serif". Sizes below 1 are raised to 1.
// Measuring and drawing must use the same string, or the line widths no longer match the glyphs.
std::string fontOf(const TextFormat& fmt) {
    std::string family = toUtf8(fmt.font);
    std::string quoted = "\"";
    for (char c : family) {
        // A quote or backslash in the font's name would otherwise end or alter the quoted CSS
        // string.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += "\"";
    return std::string(fmt.italic ? "italic " : "") + (fmt.bold ? "bold " : "") +
           std::to_string(std::max(fmt.size, 1.0)) + "px " +
           (family.empty() ? std::string("serif") : quoted) +
           ", \"Noto Sans CJK SC\", \"WenQuanYi Zen Hei\", sans-serif";
}

struct Measured {
    double width, ascent, descent;
};

Measured measureRun(StringView text, const std::string& font) {
    double out[3] = {0, 0, 0};
    cv_measure(toUtf8(text).c_str(), font.c_str(), out);
    return {out[0], out[1], out[2]};
}

// Tells whether a line may break on either side of the character without a space, as in Chinese,
// Japanese and Korean text. It sees one UTF-16 unit at a time; surrogates lie outside all the
// ranges, so layoutText keeps a pair together as part of a word.
bool breaksAnywhere(char16_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3000 && c <= 0x303F);
}

// The canvas of the page's side (its current target: Module.pelmoHost.g()) as a painter. Offscreen
// canvases hold layers; a canvas side is at most 4096 pixels.
class CanvasPainter final : public Painter {
public:
    void save() override { cv_save(); }
    void restore() override { cv_restore(); }
    void setTransform(const Matrix& m) override { cv_setTransform(m.a, m.b, m.c, m.d, m.tx, m.ty); }

    void beginPath(Point start) override { cv_begin(start.x, start.y); }
    void moveTo(Point p) override { cv_moveTo(p.x, p.y); }
    void lineTo(Point p) override { cv_lineTo(p.x, p.y); }
    void quadTo(Point c, Point p) override { cv_quadTo(c.x, c.y, p.x, p.y); }
    void cubicTo(Point c1, Point c2, Point p) override { cv_cubicTo(c1.x, c1.y, c2.x, c2.y, p.x, p.y); }
    void rect(const Rect& r) override { cv_rect(r.x, r.y, r.width, r.height); }
    // Clips by the nonzero rule, whereas fill() goes by even-odd.
    void clip() override { cv_clip(0); }

    void fill(const Paint& paint) override {
        if (paint.kind == Paint::Kind::Solid) {
            const PaintColor& c = paint.color;
            cv_fill(c.r, c.g, c.b, c.a);
            return;
        }
        const Matrix& fm = paint.matrix;
        // A matrix that flattens the paint to a line or point has no area to show, so nothing is
        // painted.
        if (!fm.invertible()) return;
        // Gradients and bitmaps are painted by clipping to the path and covering the clip. A
        // canvas clip can only be widened again by restoring, so the save has to come before it.
        // The path itself is not part of the saved state, so a stroke() afterwards still finds it.
        cv_save();
        cv_clip(1);
        if (paint.kind == Paint::Kind::Bitmap) {
            // The bitmap is uploaded while the arguments are evaluated, so its copy is in place
            // before the pattern is made from it.
            cv_paintPattern(uploaded(*paint.bitmap, paint.tint), paint.repeat, paint.smooth, paint.alpha,
                            fm.a, fm.b, fm.c, fm.d, fm.tx, fm.ty);
        } else {
            cv_gradientStart(paint.kind == Paint::Kind::RadialGradient);
            for (const auto& s : paint.stops)
                cv_gradientStop(s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
            cv_paintGradient(fm.a, fm.b, fm.c, fm.d, fm.tx, fm.ty);
        }
        cv_restore();
    }

    void stroke(const StrokeStyle& s) override {
        const PaintColor& c = s.color;
        // A width of 0 or less becomes a hairline, about one target pixel wide at any scale. It
        // depends on the current transform, so setTransform() must come first.
        cv_stroke(c.r, c.g, c.b, c.a, s.width > 0 ? s.width : cv_pixelWidth(), int(s.cap), int(s.join),
                  s.miterLimit);
    }

    void drawImage(const BitmapData& bmp, const ImageStyle& style) override {
        cv_drawBitmap(uploaded(bmp, style.tint), bmp.width(), bmp.height(), style.smooth, style.alpha);
    }

    void drawText(StringView text, const TextFieldFormat& fmt, double wrapWidth, double boxWidth,
                  const PaintColor& c) override {
        TextLayout layout = layoutText(text, fmt, wrapWidth, fmt.leading);
        const std::string font = fontOf(fmt);
        // The first baseline: the gutter plus the ascent. Each further line lies one lineHeight
        // lower.
        double y = TextField::GUTTER + layout.ascent;
        // Without wrapping, lines are aligned within the box less its two gutters.
        const double inner = wrapWidth >= 0 ? wrapWidth : boxWidth - 2 * TextField::GUTTER;
        for (const auto& line : layout.lines) {
            double x = TextField::GUTTER + fmt.leftMargin + fmt.indent;
            // The room left beside the line. With an inner width of 100 and a line of 60 it is 40,
            // so centring moves the line by 20 and right alignment by 40.
            const double free = inner - line.width;
            if (fmt.align == u"center")
                x += free / 2;
            else if (fmt.align == u"right")
                x += free;
            cv_text(toUtf8(line.text).c_str(), font.c_str(), x, y, c.r, c.g, c.b, fmt.underline, line.width);
            y += layout.lineHeight;
        }
    }

    std::optional<Rect> clipExtents() const override { return std::nullopt; }  // a canvas does not tell

    void pushLayer(int x, int y, int w, int h) override {
        // The clamped size is what gets stored, so the buffers in filterLayer() have the same size
        // as the canvas that was pushed.
        layers_.push_back({x, y, std::min(w, 4096), std::min(h, 4096)});
        cv_pushTarget(layers_.back().w, layers_.back().h, nullptr);
    }

    // Works on the innermost layer, so a pushLayer() must be open. The pixels are read back,
    // premultiplied for the filters, and written over the layer; each filter gets the result of
    // the one before.
    void filterLayer(const FilterList& filters) override {
        const Layer& l = layers_.back();
        std::vector<unsigned char> rgba(std::size_t(l.w) * l.h * 4);
        cv_targetPixels(rgba.data());
        std::vector<std::uint32_t> px(std::size_t(l.w) * l.h);
        fromRgba(rgba, px.data(), px.size());
        for (const auto& f : filters) pixels::applyFilter(px.data(), l.w, l.h, l.w, f);
        toRgba(px.data(), px.size(), rgba, nullptr);
        cv_putTargetPixels(rgba.data());
    }

    // The mask is drawn into the layer itself: each of its pixels keeps the layer only where it covers.
    void beginMask() override {
        // Drops the transform left by the layer's content, so the mask starts from the layer's own
        // pixel grid.
        cv_setTransform(1, 0, 0, 1, 0, 0);
        cv_composite("destination-in");
    }
    // Back to the canvas's default mode. Without this, later drawing would go on erasing the layer
    // instead of adding to it.
    void endMask() override { cv_composite("source-over"); }

    void popLayer(double alpha) override {
        // A copy, not a reference: pop_back() ends the life of the element before its position is
        // used.
        const Layer l = layers_.back();
        layers_.pop_back();
        cv_popTarget(nullptr, l.x, l.y, alpha);
    }

private:
    struct Layer {
        int x, y, w, h;
    };
    std::vector<Layer> layers_;
};

}  // namespace

// ---- text -------------------------------------------------------------------------------------------

TextLayout layoutText(StringView text, const TextFormat& fmt, double wrapWidth, double leading) {
    TextLayout out;
    const std::string font = fontOf(fmt);
    Measured probe = measureRun(u"Mg", font);
    // If the canvas reports no ascent or descent, they are estimated from the font size: size 20
    // gives 16 and 4.
    out.ascent = probe.ascent > 0 ? probe.ascent : fmt.size * 0.8;
    const double descent = probe.descent > 0 ? probe.descent : fmt.size * 0.2;
    out.lineHeight = out.ascent + descent + leading;
    auto push = [&](String line) {
        double w = line.empty() ? 0 : measureRun(line, font).width;
        out.width = std::max(out.width, w);
        out.lines.push_back({std::move(line), w});
    };
    std::size_t from = 0;
    // The comparison includes the end of the text, so empty text gives one empty line and "a\n"
    // gives two, "a" and an empty one.
    while (from <= text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", from);
        if (end == StringView::npos) end = text.size();
        StringView para = text.substr(from, end - from);
        if (wrapWidth < 0) {
            push(String(para));
        } else {
            // Greedy: the line grows a word (or a CJK character) at a time while it fits.
            String line;
            std::size_t i = 0;
            while (i < para.size()) {
                std::size_t j = i + 1;
                // A piece is one character that breaks anywhere, or a run up to the next space or
                // such character. The spaces after it belong to it and count in the measured
                // width.
                if (!breaksAnywhere(para[i]))
                    while (j < para.size() && para[j] != u' ' && !breaksAnywhere(para[j])) ++j;
                while (j < para.size() && para[j] == u' ') ++j;
                String candidate = line + String(para.substr(i, j - i));
                // An empty line takes its first piece even if that is too wide. Long words
                // therefore stick out instead of being cut, and the loop always moves on.
                if (!line.empty() && measureRun(candidate, font).width > wrapWidth) {
                    push(std::move(line));
                    // push() has moved the string out, which leaves its content unspecified;
                    // clear() makes it surely empty for the next round.
                    line.clear();
                    continue;  // the word starts the next line
                }
                line = std::move(candidate);
                i = j;
            }
            push(std::move(line));
        }
        if (end >= text.size()) break;
        // A carriage return followed by a line feed counts as one break, so both are skipped; any
        // other break is a single character.
        from = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
    }
    // Leading lies between lines only, so the last one's is taken off. Three lines of height 24
    // with a leading of 4 give 72 - 4 = 68.
    out.height = out.lines.empty() ? 0 : out.lineHeight * double(out.lines.size()) - leading;
    return out;
}

TextMetrics CanvasTextMeasurer::measure(StringView text, const TextFormat& fmt, double wrapWidth) const {
    TextMetrics m;
    // Empty text has no line widths here, although layoutText would return one empty line for it.
    if (text.empty()) return m;
    TextLayout layout = layoutText(text, fmt, wrapWidth);
    m.width = layout.width;
    m.height = layout.height;
    for (const auto& l : layout.lines) m.lineWidths.push_back(l.width);
    return m;
}

// ---- the renderer -----------------------------------------------------------------------------------

void CanvasRenderer::draw(BitmapData& target, const DisplayObject& source, const Matrix& m,
                          bool smoothing) const {
    if (target.disposed()) return;
    const int w = target.width(), h = target.height();
    std::vector<unsigned char> rgba;
    // The bitmap's present pixels go along as the target's starting content, so the source is
    // drawn over them. Popping the target fills the same buffer with the result.
    toRgba(target.data(), std::size_t(w) * h, rgba, nullptr);
    cv_pushTarget(w, h, rgba.data());
    CanvasPainter painter;
    paintContent(painter, source, m, smoothing);
    cv_popTarget(rgba.data(), 0, 0, 1);
    fromRgba(rgba, target.data(), std::size_t(w) * h);
    // The pixels were written directly through data(), so the bitmap has to be told; uploaded()
    // goes by its revision to judge the canvas's copy.
    target.pixelsChanged();
}

std::shared_ptr<BitmapData> CanvasRenderer::decodeImage(std::string_view bytes) const {
    static constexpr unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length is tested first because the comparison reads eight bytes. Anything that does not
    // begin with the PNG signature gives null.
    if (bytes.size() < 8 || !std::equal(kSig, kSig + 8, reinterpret_cast<const unsigned char*>(bytes.data())))
        return nullptr;
    int w = 0, h = 0, channels = 0;
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              int(bytes.size()), &w, &h, &channels, 4);
    if (!px) return nullptr;
    std::shared_ptr<BitmapData> out;
    if (w >= 1 && h >= 1 && w <= 8191 && h <= 8191) {
        // The pixels are always asked for as four channels, while channels reports what the file
        // holds. 2 is grey with alpha and 4 is colour with alpha, so these make a transparent
        // bitmap; 1 and 3 make an opaque one.
        out = std::make_shared<BitmapData>(w, h, channels == 4 || channels == 2, 0);
        std::vector<unsigned char> rgba(px, px + std::size_t(w) * h * 4);
        fromRgba(rgba, out->data(), std::size_t(w) * h);
        out->pixelsChanged();
    }
    // The decoder's buffer is freed whether or not the size was accepted; a side over 8191 leaves
    // out null.
    stbi_image_free(px);
    return out;
}

void CanvasRenderer::drawStage(const Stage& stage) const {
    // Comes before any painting, since it prepares the frame with the stage's colour; the tree is
    // then painted from the identity matrix.
    cv_beginFrame(int(stage.color()));
    CanvasPainter painter;
    paintTree(painter, stage, Matrix{});
}

}  // namespace rt::web
