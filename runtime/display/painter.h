// The display tree drawn once for every target. paintTree walks the tree and decides what is drawn, where,
// in which colour and on which layer; a Painter only draws what it is told. The Cairo renderer
// (platform/render) and the browser's canvas (platform/web) are painters, so both draw a tree alike.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/display/color_transform.h"
#include "runtime/display/filters.h"
#include "runtime/display/geom.h"
#include "runtime/display/text_field.h"

namespace rt {

class BitmapData;
class DisplayObject;

// A colour after its colour transform: r, g and b 0..255, a 0..1.
struct PaintColor {
    double r = 0, g = 0, b = 0, a = 1;
};

struct GradientStop {
    double offset;  // 0..1
    PaintColor color;
};

// What a path is filled with.
struct Paint {
    enum class Kind : std::uint8_t { Solid, LinearGradient, RadialGradient, Bitmap } kind = Kind::Solid;
    PaintColor color;                    // Solid
    std::vector<GradientStop> stops;     // gradients, along -819.2..819.2 (radial: a radius of 819.2)
    const BitmapData* bitmap = nullptr;  // Bitmap, never a disposed one
    bool repeat = true, smooth = false;
    const ColorTransform* tint = nullptr;  // a bitmap's colour transform beyond alpha
    double alpha = 1;                      // a bitmap's alpha
    Matrix matrix;                         // gradient or bitmap space to the current space
};

struct StrokeStyle {
    enum class Cap : std::uint8_t { Butt, Square, Round };
    enum class Join : std::uint8_t { Miter, Bevel, Round };
    double width = 1;  // <= 0: a hairline, one device pixel wide at any scale
    Cap cap = Cap::Round;
    Join join = Join::Round;
    double miterLimit = 10;
    PaintColor color;
};

struct ImageStyle {
    bool smooth = false;
    double alpha = 1;
    const ColorTransform* tint = nullptr;  // a colour transform beyond alpha, applied to every pixel
};

class Painter {
public:
    virtual ~Painter() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    // The transform from what is drawn next to device pixels (absolute, not concatenated).
    virtual void setTransform(const Matrix& m) = 0;

    // A new path, its pen at start; the segments after it extend it.
    virtual void beginPath(Point start) = 0;
    virtual void moveTo(Point p) = 0;
    virtual void lineTo(Point p) = 0;
    virtual void quadTo(Point control, Point p) = 0;
    virtual void cubicTo(Point c1, Point c2, Point p) = 0;
    // A new path of one rectangle.
    virtual void rect(const Rect& r) = 0;
    // Each of these uses the path up: the clip narrowed to it (non-zero), it filled (even-odd) or stroked.
    virtual void clip() = 0;
    virtual void fill(const Paint& paint) = 0;
    virtual void stroke(const StrokeStyle& style) = 0;

    // The bitmap's pixels over 0, 0 .. width, height.
    virtual void drawImage(const BitmapData& bmp, const ImageStyle& style) = 0;
    // A text field's text, laid out in fmt inside a box boxWidth wide whose text area starts at the gutter.
    virtual void drawText(StringView text, const TextFieldFormat& fmt, double wrapWidth, double boxWidth,
                          const PaintColor& color) = 0;

    // The device box drawing can reach now, where the painter knows it: layers are cut to it.
    virtual std::optional<Rect> clipExtents() const = 0;
    // Drawing goes to a new transparent layer over the device pixels x .. x + w, y .. y + h until popLayer.
    virtual void pushLayer(int x, int y, int w, int h) = 0;
    // The filters run over the layer's pixels, in order.
    virtual void filterLayer(const FilterList& filters) = 0;
    // What is drawn from beginMask to endMask is the layer's mask: only what it covers is kept.
    virtual void beginMask() = 0;
    virtual void endMask() = 0;
    // The layer put on what is below it, with alpha.
    virtual void popLayer(double alpha) = 0;
};

// One side of the tree around a display object that stands in it for something drawn outside the tree (a
// web view above the tree's own layer): what is drawn up to and including `at`, or, `above`, what is drawn
// after it. A mask is drawn whole on either side. No `at`: the whole tree.
struct PaintSplit {
    const DisplayObject* at = nullptr;
    bool above = false;
};

// Draws root and its subtree under `base` (root's parent space to device pixels), or one side of a split.
void paintTree(Painter& painter, const DisplayObject& root, const Matrix& base, PaintSplit split = {});

// Draws source's content and subtree under m, as BitmapData::draw does: source's own transform, alpha,
// colour transform and visibility are not used. smoothAll smooths every bitmap.
void paintContent(Painter& painter, const DisplayObject& source, const Matrix& m, bool smoothAll);

}  // namespace rt
