/*
 * Walks a display tree depth first and turns it into calls on a Painter, an object's own drawing
 * before its children's. node() decides whether an object is drawn and combines its matrix and
 * colour transform with those handed down; content() emits the drawing and returns to node() for
 * the children. Objects with filters, a mask or the blend mode "layer" go through layered(), which
 * runs content() on a separate layer. A split limits the walk to one side of an object, and
 * passed_ records progress, so a Walk serves a single pass.
 */
#include "runtime/display/painter.h"

#include <algorithm>
#include <cmath>

#include "runtime/display/display.h"

namespace rt {

namespace {

// A layer is never larger than this on a side, however far its object reaches.
constexpr int kMaxLayerSide = 8192;

PaintColor transformed(std::uint32_t rgb, double alpha, const ColorTransform& ct) {
    auto c = [](double v, double m, double o) { return std::clamp(v * m + o, 0.0, 255.0); };
    return {c((rgb >> 16) & 0xFF, ct.redMultiplier, ct.redOffset),
            c((rgb >> 8) & 0xFF, ct.greenMultiplier, ct.greenOffset),
            c(rgb & 0xFF, ct.blueMultiplier, ct.blueOffset),
            std::clamp(alpha * ct.alphaMultiplier + ct.alphaOffset / 255.0, 0.0, 1.0)};
}

Paint solid(PaintColor c) {
    Paint p;
    p.color = c;
    return p;
}

// A bitmap under an alpha-only transform is drawn with that alpha; any other transform recolours its pixels.
const ColorTransform* tintOf(const ColorTransform& ct) { return ct.isAlphaOnly() ? nullptr : &ct; }
// With a tint the alpha is part of the tint, so 1 is returned here to keep it from being applied
// twice.
double bitmapAlpha(const ColorTransform& ct) {
    return ct.isAlphaOnly() ? std::clamp(ct.alphaMultiplier, 0.0, 1.0) : 1.0;
}

// A word not listed falls back to Round, here and in joinOf.
StrokeStyle::Cap capOf(const String& caps) {
    return caps == u"none"     ? StrokeStyle::Cap::Butt
           : caps == u"square" ? StrokeStyle::Cap::Square
                               : StrokeStyle::Cap::Round;
}
StrokeStyle::Join joinOf(const String& joints) {
    return joints == u"miter"   ? StrokeStyle::Join::Miter
           : joints == u"bevel" ? StrokeStyle::Join::Bevel
                                : StrokeStyle::Join::Round;
}

// Strict ancestry: the search starts at inner's parent, so an object does not hold itself.
bool holds(const DisplayObject& o, const DisplayObject& inner) {
    for (const DisplayObject* n = inner.parent(); n; n = n->parent())
        if (n == &o) return true;
    return false;
}

class Walk {
public:
    Walk(Painter& p, bool smoothAll, PaintSplit split = {}) : p_(p), smoothAll_(smoothAll), split_(split) {}

    void node(const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCT) {
        if (const DisplayObject* at = split_.at) {
            if (passed_ && !split_.above) return;  // below a split: nothing after it
            if (&o == at) {
                // Passed whether or not it is drawn itself (a page's stand-in usually is not).
                if (split_.above || !o.visible()) {
                    passed_ = true;
                    return;
                }
            } else if (split_.above && !passed_ && !holds(o, *at)) {
                return;  // above a split: wholly drawn before it
            }
        }
        // An object in use as a mask is not drawn in its own place; layered() draws it for the
        // object it masks.
        if (!o.visible() || o.maskedObject()) return;
        // The right-hand matrix applies first: local to parent, then parent to device.
        const Matrix m = parentM * o.localToParent();
        ColorTransform own = o.colorTransform();
        own.alphaMultiplier *= o.alpha();
        const ColorTransform ct = parentCT.concat(own);
        // Leaving before save() keeps save and restore paired.
        if (ct.alphaMultiplier <= 0 && ct.alphaOffset <= 0) return;
        p_.save();
        if (const auto& sr = o.scrollRect()) {
            p_.setTransform(m);
            p_.rect(*sr);
            p_.clip();
        }
        // Without a layer, alpha reaches each piece separately: two opaque children overlapping
        // under alpha 0.5 cover 0.75 where they overlap, while a layer keeps 0.5.
        if (!o.filters().empty() || o.mask() || o.blendMode() == u"layer")
            layered(o, m, ct);
        else
            content(o, m, ct);
        p_.restore();
        // Set after the subtree, so that below a split the object's own children are still drawn.
        if (&o == split_.at) passed_ = true;
    }

    // Uses m and ct as given and does not look at o's own visibility, alpha or matrix; masks and
    // paintContent rely on that.
    void content(const DisplayObject& o, const Matrix& m, const ColorTransform& ct) {
        // Above a split, an ancestor of the split's object is drawn below it: only its children after it
        // count.
        if (!(split_.at && split_.above && !passed_)) {
            // o is const, so the const graphics() is chosen; the other overload calls invalidate()
            // each time, which painting must not do.
            if (auto* sh = dynamic_cast<const Shape*>(&o)) graphics(sh->graphics(), m, ct);
            if (auto* sp = dynamic_cast<const Sprite*>(&o)) graphics(sp->graphics(), m, ct);
            if (auto* bm = dynamic_cast<const Bitmap*>(&o)) bitmap(*bm, m, ct);
            if (auto* tf = dynamic_cast<const TextField*>(&o)) text(*tf, m, ct);
            if (auto* btn = dynamic_cast<const SimpleButton*>(&o))
                if (const auto& s = btn->currentState()) node(*s, m, ct);
        }
        if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o))
            for (const auto& child : c->children()) node(*child, m, ct);
    }

private:
    // o drawn on a layer of its own (for filters, a mask or a group alpha), then put below.
    void layered(const DisplayObject& o, const Matrix& m, const ColorTransform& ct) {
        auto bounds = o.boundsUnder(m, true);
        if (!bounds) return;
        Rect dev = withFilterMargins(*bounds, o.filters());
        // Cutting to the reachable box comes after the filter margins are added, so a glow that
        // reaches into view from outside still counts.
        if (auto reach = p_.clipExtents()) dev = dev.intersected(*reach);
        if (dev.isEmpty()) return;
        // Rounds outwards to whole pixels: a box from 10.3 to 20.2 starts at 10 and is 11 wide.
        // Beyond kMaxLayerSide the right and bottom are cut off.
        const int x0 = int(std::floor(dev.x)), y0 = int(std::floor(dev.y));
        const int w = std::clamp(int(std::ceil(dev.right())) - x0, 1, kMaxLayerSide),
                  h = std::clamp(int(std::ceil(dev.bottom())) - y0, 1, kMaxLayerSide);
        // Moves device pixel x0, y0 to the layer's 0, 0. Layers nested inside receive the shifted
        // matrix, so their corners count from this layer's.
        const Matrix shift = Matrix::translation(-x0, -y0);
        // The layer takes the alpha as a whole, so that overlapping parts do not show through each other.
        ColorTransform inner = ct;
        inner.alphaMultiplier = 1;

        p_.pushLayer(x0, y0, w, h);
        content(o, shift * m, inner);
        // Filters run before the mask, so the mask also cuts the glow or shadow they add.
        if (!o.filters().empty()) p_.filterLayer(o.filters());
        if (const auto& mask = o.mask()) {
            p_.beginMask();
            // Read from the right: the mask's matrix, then back into o's own space, then m. This
            // keeps the mask aligned with o whatever base matrix the walk began with.
            const Matrix maskM = m * o.concatenatedMatrix().inverted() * o.maskMatrix();
            const PaintSplit outer = split_;  // a mask is whole on both sides of a split
            const bool outerPassed = passed_;
            split_ = {};
            // Goes to content() because node() would turn away an object that is masking another.
            // The fresh colour transform keeps o's colours and alpha out of the mask.
            content(*mask, shift * maskM, ColorTransform{});
            split_ = outer;
            passed_ = outerPassed;
            p_.endMask();
        }
        p_.popLayer(std::clamp(ct.alphaMultiplier, 0.0, 1.0));
    }

    void trace(const GraphicsPath& path, Point start) {
        p_.beginPath(start);
        for (const auto* c : path) {
            const double* v = c->v;
            switch (c->op) {
                case GraphicsCommand::Op::MoveTo:
                    p_.moveTo({v[0], v[1]});
                    break;
                case GraphicsCommand::Op::LineTo:
                    p_.lineTo({v[0], v[1]});
                    break;
                case GraphicsCommand::Op::CurveTo:
                    p_.quadTo({v[0], v[1]}, {v[2], v[3]});
                    break;
                case GraphicsCommand::Op::CubicCurveTo:
                    p_.cubicTo({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]});
                    break;
                default:
                    break;
            }
        }
    }

    // The result borrows the bitmap and, through tint, ct itself, so it must be used while both
    // are alive.
    Paint paintOf(const FillStyle& f, const ColorTransform& ct) const {
        Paint p = solid(transformed(f.color, f.alpha, ct));
        p.matrix = f.matrix;
        switch (f.kind) {
            case FillStyle::Kind::Solid:
                break;
            case FillStyle::Kind::Bitmap:
                p.kind = Paint::Kind::Bitmap;
                p.bitmap = f.bitmap.get();
                p.repeat = f.repeat;
                p.smooth = f.smooth || smoothAll_;
                p.tint = tintOf(ct);
                p.alpha = bitmapAlpha(ct);
                break;
            case FillStyle::Kind::LinearGradient:
            case FillStyle::Kind::RadialGradient:
                p.kind = f.kind == FillStyle::Kind::RadialGradient ? Paint::Kind::RadialGradient
                                                                   : Paint::Kind::LinearGradient;
                // Colours, alphas and ratios are matched by index. A ratio of 128 becomes an
                // offset of about 0.502.
                for (std::size_t i = 0; i < f.colors.size(); ++i)
                    p.stops.push_back({std::clamp(f.ratios[i] / 255.0, 0.0, 1.0),
                                       transformed(f.colors[i], f.alphas[i], ct)});
                break;
        }
        return p;
    }

    void graphics(const Graphics& g, const Matrix& m, const ColorTransform& ct) {
        // A matrix that cannot be inverted, such as one with a scale of 0 on one axis, flattens
        // the drawing to nothing visible.
        if (g.empty() || !m.invertible()) return;
        p_.setTransform(m);
        forEachGraphicsPath(
            g,
            [&](const FillStyle& fill, const GraphicsPath& path, Point start) {
                // Returns before trace(), so no unused path is left and Paint's rule against
                // disposed bitmaps holds.
                if (fill.kind == FillStyle::Kind::Bitmap && (!fill.bitmap || fill.bitmap->disposed())) return;
                trace(path, start);
                p_.fill(paintOf(fill, ct));
            },
            [&](const LineStyle& line, const GraphicsPath& path, Point start) {
                // The path is traced anew for each fill and stroke, since drawing uses it up.
                trace(path, start);
                p_.stroke({line.thickness, capOf(line.caps), joinOf(line.joints),
                           std::max(line.miterLimit, 1.0), transformed(line.color, line.alpha, ct)});
            });
    }

    void bitmap(const Bitmap& b, const Matrix& m, const ColorTransform& ct) {
        const auto& data = b.bitmapData();
        if (!data || data->disposed() || !m.invertible()) return;
        p_.setTransform(m);
        p_.drawImage(*data, {b.smoothing() || smoothAll_, bitmapAlpha(ct), tintOf(ct)});
    }

    void text(const TextField& tf, const Matrix& m, const ColorTransform& ct) {
        if (!m.invertible()) return;
        const Rect box = *tf.contentBounds(false);
        // The field is drawn from its own origin; just the size of the content box is used.
        // Background, text and border follow in that order.
        const Rect inside{0, 0, box.width, box.height};
        p_.setTransform(m);
        if (tf.background()) {
            p_.rect(inside);
            p_.fill(solid(transformed(tf.backgroundColor(), 1, ct)));
        }
        const String shown = tf.shownText();
        if (!shown.empty()) {
            const TextFieldFormat& fmt = tf.defaultTextFormat();
            // Confines the clip to the text, so the border below is not cut by it.
            p_.save();
            p_.rect(inside);
            p_.clip();
            p_.drawText(shown, fmt, tf.wrapWidth(), box.width, transformed(fmt.color, 1, ct));
            p_.restore();
        }
        if (tf.border()) {
            // A stroke is centred on its path, so the half-unit inset keeps it inside the box: at
            // width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100. Boxes under
            // 1 unit get a size of 0, not a negative one.
            p_.rect({0.5, 0.5, std::max(box.width - 1, 0.0), std::max(box.height - 1, 0.0)});
            p_.stroke({1, StrokeStyle::Cap::Butt, StrokeStyle::Join::Miter, 10,
                       transformed(tf.borderColor(), 1, ct)});
        }
    }

    Painter& p_;
    const bool smoothAll_;
    // Not const, because layered() clears it while drawing a mask and then puts it back.
    PaintSplit split_;
    bool passed_ = false;  // the split's object has been reached
};

}  // namespace

void paintTree(Painter& painter, const DisplayObject& root, const Matrix& base, PaintSplit split) {
    painter.save();
    Walk(painter, false, split).node(root, base, ColorTransform{});
    painter.restore();
}

// Starts at content(), which skips node()'s checks for source but not for its children. There is
// no save() around it, so the painter keeps the last transform set.
void paintContent(Painter& painter, const DisplayObject& source, const Matrix& m, bool smoothAll) {
    Walk(painter, smoothAll).content(source, m, ColorTransform{});
}

}  // namespace rt
