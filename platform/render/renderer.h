// Our renderer of the display tree on Cairo and Pango, shared by every platform that draws itself: the
// painter of the shared walk (runtime/display/painter.h), PNG files and text measurement.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/display/geom.h"
#include "runtime/display/painter.h"
#include "runtime/platform/platform.h"

typedef struct _cairo cairo_t;

namespace rt {

class DisplayObject;
class BitmapData;

namespace render {

using Split = PaintSplit;  // one side of the tree around a web view's stand-in (runtime/display/painter.h)

// Draws root and its subtree into cr under `base` (the transform from root's parent space to cr's space).
void drawTree(cairo_t* cr, const DisplayObject& root, const Matrix& base, Split split = {});

// Draws a subtree into bitmap pixels, as BitmapData::draw does: source's own transform, alpha, colour
// transform and visibility are not used; its subtree's are.
void drawToBitmap(BitmapData& target, const DisplayObject& source, const Matrix& m, bool smoothing);

// Renders a whole stage (background colour, then the tree) into a new bitmap of the stage's size; the side
// above a split on a transparent bitmap, without the background.
std::shared_ptr<BitmapData> renderStage(const Stage& stage, Split split = {});

// Real text measurement with Pango (fontconfig substitutes missing families, e.g. "SimSun").
std::unique_ptr<TextMeasurer> makeTextMeasurer();

// Writes bitmap pixels as PNG; "" on success, otherwise the reason.
std::string writePNG(const BitmapData& bmp, const std::string& path);
// Reads PNG bytes into a bitmap (transparent when the picture has alpha); nullptr when they are not one.
std::shared_ptr<BitmapData> decodePNG(std::string_view bytes);

// The rt::Renderer a platform returns from Platform::renderer().
class CairoRenderer final : public Renderer {
public:
    void draw(BitmapData& target, const DisplayObject& source, const Matrix& m,
              bool smoothing) const override {
        drawToBitmap(target, source, m, smoothing);
    }
    std::shared_ptr<BitmapData> decodeImage(std::string_view bytes) const override {
        return decodePNG(bytes);
    }
};

}  // namespace render
}  // namespace rt
