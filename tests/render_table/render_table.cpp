/*
 * Checks a renderer against small display trees whose pixel colours were worked out beforehand.
 * rows() pairs each tree-building function with a canvas size and its probes, and renderTable()
 * builds that table once. misses() calls the row's function for a fresh tree, draws it on an
 * opaque white bitmap and compares the probed pixels channel by channel. Expected colours are
 * therefore the result after compositing on white.
 */
#include "tests/render_table/render_table.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/display.h"

namespace pelmo::test {

namespace {

using namespace rt;

// These are ARGB values with the alpha in the top byte, as getPixel32 returns them; the colours
// passed to box() and the line and fill calls are plain RGB.
constexpr std::uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                        kBlack = 0xFF000000;

// Hands back the child with its own type so calls can be chained. Callers that keep only a
// Graphics& rely on the parent holding the child, since the returned pointer is gone at the end of
// the statement.
template <class T>
std::shared_ptr<T> add(const std::shared_ptr<Sprite>& parent, std::shared_ptr<T> child) {
    parent->addChild(child);
    return child;
}

// Offsets count in channel steps of 0 to 255 and the multipliers keep their defaults, so
// offsets(255) turns black into full red.
ColorTransform offsets(double r, double g = 0, double b = 0) {
    ColorTransform ct;
    ct.redOffset = r;
    ct.greenOffset = g;
    ct.blueOffset = b;
    return ct;
}

ColorTransform multipliers(double r, double g, double b) {
    ColorTransform ct;
    ct.redMultiplier = r;
    ct.greenMultiplier = g;
    ct.blueMultiplier = b;
    return ct;
}

// Draws the rectangle at (x, y) inside the shape and leaves the node at the origin, while box()
// draws at (0, 0) and moves the node.
std::shared_ptr<Shape> rectShape(double x, double y, double w, double h) {
    auto s = std::make_shared<Shape>();
    s->graphics().beginFill(0);
    s->graphics().drawRect(x, y, w, h);
    return s;
}

// 2 x 2 pixels: red, green / blue, black.
std::shared_ptr<BitmapData> quads() {
    auto b = std::make_shared<BitmapData>(2, 2, true, 0);
    b->setPixel32(0, 0, kRed);
    b->setPixel32(1, 0, kGreen);
    b->setPixel32(0, 1, kBlue);
    b->setPixel32(1, 1, kBlack);
    return b;
}

// ---- the trees ----------------------------------------------------------------------------------------

std::shared_ptr<Sprite> solidFills() {
    auto r = std::make_shared<Sprite>();
    add(r, box(10, 10, 20, 20, 0xFF0000));
    // The probe at (20, 20) looks through the hole at the red box beneath, while (20, 14) is
    // inside the circle but above the square, so it is blue.
    auto ring = add(r, std::make_shared<Shape>());  // one fill, even-odd: the small square is a hole
    ring->graphics().beginFill(0x0000FF);
    ring->graphics().drawCircle(20, 20, 8);
    ring->graphics().drawRect(18, 18, 4, 4);
    return r;
}

std::shared_ptr<Sprite> strokes() {
    auto r = std::make_shared<Sprite>();
    Graphics& g = add(r, std::make_shared<Shape>())->graphics();
    // Six px around y 10 covers y 7 to 13, so the probe at (20, 12) is green and the one at (20,
    // 15) white.
    g.lineStyle(6, 0x00FF00);
    g.moveTo(5, 10);
    g.lineTo(35, 10);
    // Without caps the line stops exactly at x 10 and pixel 9 stays white; the square-capped line
    // below starts at x 8, so there pixel 9 is blue.
    g.lineStyle(4, 0x0000FF, 1, u"none");
    g.moveTo(10, 20);
    g.lineTo(20, 20);
    g.lineStyle(4, 0x0000FF, 1, u"square");  // reaches 2 px past its ends
    g.moveTo(10, 28);
    g.lineTo(20, 28);
    // Centred on x 30.5, one px fills column 30 exactly; at x 30 it would straddle two columns and
    // blend with the white.
    g.lineStyle(0, 0x000000);  // a hairline along pixel centres
    g.moveTo(30.5, 16);
    g.lineTo(30.5, 36);
    return r;
}

std::shared_ptr<Sprite> gradients() {
    auto r = std::make_shared<Sprite>();
    // Red to blue along x 20 .. 40 only, padded with the end colours on either side.
    Graphics& lin = add(r, std::make_shared<Shape>())->graphics();
    // A gradient spans 1638.4 units before its matrix, so this scale makes it 20 px wide around x
    // 30. Pixel 30 has its centre at 30.5, a fraction 0.525 along: red is about 121 and blue 134
    // against the expected 128, hence that probe's tolerance of 8.
    lin.beginGradientFill(u"linear", {0xFF0000, 0x0000FF}, {1, 1}, {0, 255},
                          Matrix{20 / 1638.4, 0, 0, 1, 30, 0});
    lin.drawRect(0, 0, 60, 20);
    // Green to black over a radius of 12 around the centre of pixel (30, 42).
    Graphics& rad = add(r, std::make_shared<Shape>())->graphics();
    // Here 819.2 units are the radius. Pixel (36, 42) lies 6 px from the centre, half of 12, so
    // its green is half of 255.
    rad.beginGradientFill(u"radial", {0x00FF00, 0x000000}, {1, 1}, {0, 255},
                          Matrix{12 / 819.2, 0, 0, 12 / 819.2, 30.5, 42.5});
    rad.drawRect(0, 24, 60, 36);
    return r;
}

// The box covers x 5 .. 10, y 0 .. 5 in its parent. Turning by 90 degrees gives x -5 .. 0, y 5 ..
// 10, the move gives x 15 .. 20, y 10 .. 15, and doubling gives the final place. The white probes
// around it catch transforms applied in another order.
std::shared_ptr<Sprite> nestedTransforms() {
    auto r = std::make_shared<Sprite>();
    auto outer = add(r, std::make_shared<Sprite>());
    outer->setScaleX(2);
    outer->setScaleY(2);
    auto turned = add(outer, std::make_shared<Sprite>());
    turned->setX(20);
    turned->setY(5);
    turned->setRotation(90);
    add(turned, box(5, 0, 5, 5, 0xFF0000));  // lands on x 30 .. 40, y 20 .. 30
    return r;
}

// A scroll rect both shifts and clips. The small red box at 5 .. 8 shows at 10 .. 13, and the
// probes at (22, 15) and (15, 22) must stay white although the green box is large enough to reach
// them.
std::shared_ptr<Sprite> scrollRects() {
    auto r = std::make_shared<Sprite>();
    auto win = add(r, std::make_shared<Sprite>());
    win->setX(10);
    win->setY(10);
    win->setScrollRect(Rect{5, 5, 10, 10});  // content 5 .. 15 seen at 10 .. 20
    add(win, box(0, 0, 30, 30, 0x00FF00));
    add(win, box(5, 5, 3, 3, 0xFF0000));
    return r;
}

// Half red on white leaves green and blue at 128 (0x80). The nested blue has alpha 0.5 * 0.5 =
// 0.25, so red and green keep 0.75 * 255 = 191 (0xBF). The two black boxes must leave no trace.
std::shared_ptr<Sprite> alpha() {
    auto r = std::make_shared<Sprite>();
    add(r, box(0, 0, 10, 10, 0xFF0000))->setAlpha(0.5);
    auto half = add(r, std::make_shared<Sprite>());
    half->setAlpha(0.5);
    add(half, box(20, 0, 10, 10, 0x0000FF))->setAlpha(0.5);  // a quarter in all
    add(r, box(0, 12, 30, 8, 0x000000))->setAlpha(0);
    add(r, box(0, 12, 10, 8, 0x000000))->setVisible(false);
    return r;
}

std::shared_ptr<Sprite> layerAlpha() {
    auto r = std::make_shared<Sprite>();
    // One layer at half alpha: where the blue covers the red, only the blue shows.
    auto group = add(r, std::make_shared<Sprite>());
    // Blended one by one, the overlap at (15, 15) would keep some of the red box's tint, with
    // green near 64 and blue near 191, instead of 0xFF8080FF.
    group->setBlendMode(u"layer");
    group->setAlpha(0.5);
    add(group, box(0, 0, 20, 20, 0xFF0000));
    add(group, box(10, 10, 20, 20, 0x0000FF));
    return r;
}

std::shared_ptr<Sprite> colourTransforms() {
    auto r = std::make_shared<Sprite>();
    add(r, box(0, 0, 10, 10, 0x000000))->setColorTransform(offsets(255));
    add(r, box(10, 0, 10, 10, 0xFFFFFF))->setColorTransform(multipliers(0.5, 1, 0));
    // The child's transform first, then its parent's: red (0 + 200) * 0.5.
    auto parent = add(r, std::make_shared<Sprite>());
    // The order shows in the probe at (25, 5): offset first gives 100 (0x64), whereas multiplying
    // first would leave the full 200 (0xC8).
    parent->setColorTransform(multipliers(0.5, 1, 1));
    add(parent, box(20, 0, 10, 10, 0x000000))->setColorTransform(offsets(200));
    // A bitmap recoloured pixel by pixel: white without its red is cyan.
    auto bmp = add(r, std::make_shared<Bitmap>(std::make_shared<BitmapData>(10, 10, true, kWhite)));
    bmp->setY(15);
    bmp->setColorTransform(multipliers(0, 1, 1));
    return r;
}

std::shared_ptr<Sprite> filters() {
    auto r = std::make_shared<Sprite>();
    DropShadowFilter shadow;  // 6 px to the right, sharp
    // The box covers x 2 .. 12 and its shadow x 8 .. 18, so (15, 6) sees shadow alone and (20, 6)
    // neither.
    shadow.angle = 0;
    shadow.distance = 6;
    shadow.blurX = shadow.blurY = 0;
    shadow.color = 0x0000FF;
    add(r, box(2, 2, 10, 10, 0x000000))->setFilters({shadow});
    ColorMatrixFilter swap;  // red and blue trade places
    // Each run of five numbers makes one output channel from red, green, blue, alpha and an
    // offset. The first run takes blue and the third takes red.
    swap.matrix = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    add(r, box(30, 2, 10, 10, 0xFF0000))->setFilters({swap});
    BlurFilter blur;
    // The centre must stay black and a pixel 6 px outside stay white; (9, 28), just outside the
    // edge at x 10, mixes both to a mid grey.
    blur.blurX = blur.blurY = 4;
    add(r, box(10, 20, 16, 16, 0x000000))->setFilters({blur});
    return r;
}

std::shared_ptr<Sprite> masks() {
    auto r = std::make_shared<Sprite>();
    // The mask is a child of the root too, yet its own black fill must not show: (10, 10) is
    // expected blue.
    add(r, box(0, 0, 20, 40, 0x0000FF))->setMask(add(r, rectShape(5, 5, 10, 10)));
    auto faded = add(r, box(20, 0, 20, 40, 0xFF0000));  // a mask and a group alpha together
    faded->setAlpha(0.5);
    faded->setMask(add(r, rectShape(25, 25, 10, 10)));
    return r;
}

std::shared_ptr<Sprite> bitmaps() {
    auto r = std::make_shared<Sprite>();
    auto big = add(r, std::make_shared<Bitmap>(quads()));  // each pixel 10 x 10, unsmoothed
    big->setScaleX(10);
    big->setScaleY(10);
    auto faded = add(r, std::make_shared<Bitmap>(quads()));
    faded->setScaleX(5);
    faded->setScaleY(5);
    faded->setX(25);
    faded->setAlpha(0.5);
    Graphics& tiles = add(r, std::make_shared<Shape>())->graphics();  // repeated every 8 px from 0, 0
    // Two pixels scaled by 4 repeat every 8 px. For (54, 38) the remainder is (6, 6), which is
    // bitmap pixel (1, 1), black.
    tiles.beginBitmapFill(quads(), Matrix::scaling(4, 4));
    tiles.drawRect(40, 24, 16, 16);
    return r;
}

std::shared_ptr<Sprite> text() {
    auto r = std::make_shared<Sprite>();
    auto tf = add(r, std::make_shared<TextField>());
    tf->setDefaultTextFormat(TextFieldFormat(u"DejaVu Sans", 30, 0x000000));
    tf->setBackground(true);
    tf->setBackgroundColor(0xFFFF00);
    tf->setText(u"\u2588");  // a full block: a glyph that is ink all over
    tf->setWidth(80);
    tf->setHeight(40);
    return r;
}

std::shared_ptr<Sprite> buttons() {
    auto r = std::make_shared<Sprite>();
    // No pointer touches the button, so only the blue up state may be drawn, not the green over
    // state or the black hit area.
    add(r, std::make_shared<SimpleButton>(box(0, 0, 20, 20, 0x0000FF), box(0, 0, 20, 20, 0x00FF00), nullptr,
                                          box(0, 0, 20, 20, 0)));
    return r;
}

// clang-format off
std::vector<RenderRow> rows() {
    // A probe is x, y, colour and an optional tolerance; the default of 3 absorbs rounding such as
    // 127 against 128.
    return {
        {"solid_fills", 40, 40, solidFills,
         {{12, 12, kRed}, {5, 5, kWhite}, {35, 20, kWhite}, {20, 14, kBlue}, {20, 20, kRed}}},
        {"strokes", 40, 40, strokes,
         {{20, 10, kGreen}, {20, 12, kGreen}, {20, 15, kWhite}, {15, 20, kBlue}, {9, 20, kWhite}, {9, 28, kBlue},
          {30, 26, kBlack}, {32, 26, kWhite}}},
        {"gradients", 60, 60, gradients,
         {{5, 10, kRed}, {55, 10, kBlue}, {30, 10, 0xFF800080, 8}, {30, 42, kGreen}, {36, 42, 0xFF008000, 6},
          {55, 57, kBlack}}},
        {"nested_transforms", 60, 60, nestedTransforms,
         {{35, 25, kRed}, {31, 21, kRed}, {25, 25, kWhite}, {45, 25, kWhite}, {35, 15, kWhite}}},
        {"scroll_rects", 40, 40, scrollRects,
         {{11, 11, kRed}, {17, 17, kGreen}, {22, 15, kWhite}, {8, 8, kWhite}, {15, 22, kWhite}}},
        {"alpha", 40, 20, alpha,
         {{5, 5, 0xFFFF8080}, {25, 5, 0xFFBFBFFF}, {5, 15, kWhite}, {25, 15, kWhite}}},
        {"layer_alpha", 40, 40, layerAlpha,
         {{5, 5, 0xFFFF8080}, {15, 15, 0xFF8080FF}, {25, 25, 0xFF8080FF}, {35, 35, kWhite}}},
        {"colour_transforms", 40, 30, colourTransforms,
         {{5, 5, kRed}, {15, 5, 0xFF80FF00}, {25, 5, 0xFF640000}, {5, 20, 0xFF00FFFF}, {35, 5, kWhite}}},
        {"filters", 60, 40, filters,
         {{6, 6, kBlack}, {15, 6, kBlue}, {20, 6, kWhite}, {35, 6, kBlue}, {18, 28, kBlack},
          {9, 28, 0xFF808080, 6}, {4, 28, kWhite}}},
        {"masks", 40, 40, masks,
         {{10, 10, kBlue}, {10, 30, kWhite}, {2, 2, kWhite}, {30, 30, 0xFFFF8080}, {30, 10, kWhite}}},
        {"bitmaps", 60, 40, bitmaps,
         {{5, 5, kRed}, {15, 5, kGreen}, {5, 15, kBlue}, {15, 15, kBlack}, {27, 2, 0xFFFF8080},
          {32, 7, 0xFF808080}, {42, 26, kRed}, {46, 26, kGreen}, {50, 30, kBlue}, {54, 38, kBlack},
          {22, 30, kWhite}}},
        {"text", 100, 40, text,  // inside the glyph, in the field beside it, outside the field
         {{10, 20, kBlack}, {60, 20, 0xFFFFFF00}, {90, 20, kWhite}}},
        {"buttons", 20, 20, buttons, {{10, 10, kBlue}}},
    };
}
// clang-format on

std::string hex(std::uint32_t argb) {
    char s[12];
    std::snprintf(s, sizeof s, "%08X", unsigned(argb));
    return s;
}

}  // namespace

const std::vector<RenderRow>& renderTable() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<RenderRow> table = rows();
    return table;
}

std::vector<std::string> misses(const rt::Renderer& renderer, const RenderRow& row) {
    rt::BitmapData target(row.width, row.height, true, kWhite);
    // The pointer returned by tree() is a temporary that keeps the whole tree alive until draw
    // returns.
    renderer.draw(target, *row.tree(), rt::Matrix{}, false);
    std::vector<std::string> out;
    for (const auto& p : row.probes) {
        const std::uint32_t got = target.getPixel32(p.x, p.y);
        bool near = true;
        // Visits blue, green, red and alpha in turn. Both bytes become int before the subtraction,
        // since an unsigned difference below zero would wrap to a huge value.
        for (int shift = 0; shift < 32; shift += 8)
            near =
                near && std::abs(int((got >> shift) & 0xFF) - int((p.argb >> shift) & 0xFF)) <= p.tolerance;
        if (!near)
            out.push_back("(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is " + hex(got) +
                          ", not " + hex(p.argb) + " within " + std::to_string(p.tolerance));
    }
    return out;
}

}  // namespace pelmo::test
