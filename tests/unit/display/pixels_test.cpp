// Pixels: BitmapData operations and the Cairo renderer drawing trees into bitmaps.
#include <filesystem>
#include <fstream>

#include "platform/render/renderer.h"
#include "tests/unit/display/display_fixture.h"

namespace rt::test {
namespace {

// Compares bitmap contents pixel by pixel, first for BitmapData's own operations and filters, then
// for display trees drawn with draw() or, as a whole stage, with render::renderStage. Colours are
// unmultiplied 0xAARRGGBB values. Checks are exact where shapes fall on whole pixels, and use
// tolerances or thresholds where blending, blur or glyph edges make the result less certain.
// Sample points show that something was drawn in the right place, while counting pixels of one
// colour also shows that it did not spill. Stage tests set the stage size first, since it sets how
// much is rendered.
class PixelsTest : public DisplayTest {
protected:
    // Count of pixels in the bitmap equal to argb.
    static int count(const BitmapData& b, std::uint32_t argb) {
        // Each comparison adds 0 or 1. It is exact and includes alpha, so a pixel blended at an
        // edge is not counted.
        int n = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) n += b.getPixel32(x, y) == argb;
        return n;
    }
};

TEST_F(PixelsTest, PixelAccessIsUnmultiplied) {
    BitmapData b(4, 4, true, 0);
    // Half-transparent red must read back with red at 0xFF, not scaled by its alpha to about 0x80.
    b.setPixel32(0, 0, 0x80FF0000);
    EXPECT_EQ(b.getPixel32(0, 0), 0x80FF0000u);
    EXPECT_EQ(b.getPixel(0, 0), 0xFF0000u);
    b.setPixel(0, 0, 0x00FF00);  // keeps alpha
    EXPECT_EQ(b.getPixel32(0, 0), 0x8000FF00u);
    EXPECT_EQ(b.getPixel32(9, 9), 0u);  // outside

    BitmapData opaque(2, 2, false, 0x00123456);  // alpha forced
    EXPECT_EQ(opaque.getPixel32(1, 1), 0xFF123456u);
    opaque.setPixel32(0, 0, 0x00FFFFFF);
    EXPECT_EQ(opaque.getPixel32(0, 0), 0xFFFFFFFFu);

    // A width of zero is refused by the constructor.
    EXPECT_THROW(BitmapData(0, 5), ArgumentError);
}

TEST_F(PixelsTest, FillCopyCloneDispose) {
    BitmapData b(10, 10, true, 0);
    b.fillRect({2, 2, 3, 3}, 0xFF0000FF);
    EXPECT_EQ(count(b, 0xFF0000FF), 9);
    BitmapData c(10, 10, true, 0xFFFFFFFF);
    // The source rectangle's corner lands on (0,0), so the blue square covers 0 to 2 here and
    // (3,3) is the first white pixel on the diagonal.
    c.copyPixels(b, {2, 2, 3, 3}, {0, 0});
    EXPECT_EQ(c.getPixel32(0, 0), 0xFF0000FFu);
    EXPECT_EQ(c.getPixel32(3, 3), 0xFFFFFFFFu);
    b.fillRect({0, 0, 1, 1}, 0x00000000);
    c.copyPixels(b, {0, 0, 1, 1}, {5, 5}, true);  // a clear pixel merged over leaves the white
    EXPECT_EQ(c.getPixel32(5, 5), 0xFFFFFFFFu);
    // The clone is taken before dispose() and has its own pixels. The disposed bitmap reports size
    // 0 and reads as 0 instead of failing.
    auto d = c.clone();
    c.dispose();
    EXPECT_TRUE(c.disposed());
    EXPECT_EQ(c.width(), 0);
    EXPECT_EQ(c.getPixel32(0, 0), 0u);
    EXPECT_EQ(d->getPixel32(0, 0), 0xFF0000FFu);
    // The full mask compares all four channels. The square in b still spans 2 to 4, which gives a
    // 3x3 rectangle.
    EXPECT_EQ(b.getColorBoundsRect(0xFFFFFFFF, 0xFF0000FF), (Rect{2, 2, 3, 3}));
}

TEST_F(PixelsTest, ColorMatrixFilterOnRealPixels) {
    BitmapData b(3, 1, true, 0xFFFF0000);
    // A clear pixel must stay clear: the matrix has no offsets that could add colour or alpha.
    b.setPixel32(2, 0, 0x00000000);
    ColorMatrixFilter grey;
    // Four rows of five: the weights of red, green, blue and alpha, then an offset. Three equal
    // rows give equal channels, thus grey; the last row keeps alpha.
    grey.matrix = {0.212671, 0.71516, 0.072169, 0, 0, 0.212671, 0.71516, 0.072169, 0, 0,
                   0.212671, 0.71516, 0.072169, 0, 0, 0,        0,       0,        1, 0};
    BitmapData out(3, 1, true, 0);
    out.applyFilter(b, b.rect(), {0, 0}, grey);
    EXPECT_EQ(out.getPixel32(0, 0), 0xFF363636u);  // 0.212671 * 255 = 54
    EXPECT_EQ(out.getPixel32(2, 0), 0u);
    EXPECT_EQ(b.getPixel32(0, 0), 0xFFFF0000u);    // the source is untouched
    // Source and target are the same bitmap: the single pixel at x 0 is filtered and written to x
    // 1.
    b.applyFilter(b, {0, 0, 1, 1}, {1, 0}, grey);  // in place, into another spot
    EXPECT_EQ(b.getPixel32(1, 0), 0xFF363636u);
}

TEST_F(PixelsTest, ShadowAndGlowOnRealPixels) {
    BitmapData src(20, 20, true, 0);
    src.fillRect({4, 4, 4, 4}, 0xFF000000);
    DropShadowFilter shadow;  // 4 px to the right, unblurred
    shadow.angle = 0;
    shadow.blurX = shadow.blurY = 0;
    shadow.color = 0xFF0000;
    BitmapData out(20, 20, true, 0);
    // The square covers x 4 to 7 and its shadow x 8 to 11, so x 10 shows the shadow alone and x 13
    // nothing.
    out.applyFilter(src, src.rect(), {0, 0}, shadow);
    EXPECT_EQ(out.getPixel32(5, 5), 0xFF000000u);   // the object over its shadow
    EXPECT_EQ(out.getPixel32(10, 5), 0xFFFF0000u);  // the shadow alone
    EXPECT_EQ(out.getPixel32(13, 5), 0u);
    // The result is written into the same bitmap again. (5,5) was black and must now be clear, so
    // the filter's output replaces old pixels and does not blend over them.
    shadow.hideObject = true;
    out.applyFilter(src, src.rect(), {0, 0}, shadow);
    EXPECT_EQ(out.getPixel32(5, 5), 0u);

    GlowFilter inner;
    inner.inner = true;
    inner.color = 0x00FF00;
    inner.blurX = inner.blurY = 0;
    out.applyFilter(src, src.rect(), {0, 0}, inner);  // unblurred inner glow has nothing to reach
    EXPECT_EQ(out.getPixel32(5, 5), 0xFF000000u);
    GlowFilter outer;
    outer.blurX = outer.blurY = 3;
    // The high strength drives the thin blurred edge up to full alpha. No colour is set, so the
    // red expected at x 3, one pixel left of the square, is the filter's default.
    outer.strength = 10;
    out.applyFilter(src, src.rect(), {0, 0}, outer);
    EXPECT_EQ(out.getPixel32(3, 5), 0xFFFF0000u);  // a pixel beside the square
    EXPECT_EQ(out.getPixel32(15, 15), 0u);
}

TEST_F(PixelsTest, DrawsAScaledTreePixelByPixel) {
    // draw() leaves out the source's own transform: holder is drawn as is, its scaled child applies.
    auto holder = std::make_shared<Sprite>();
    holder->setX(500);  // ignored by draw
    auto scaled = holder->addChild(std::make_shared<Sprite>());
    scaled->setScaleX(2);
    scaled->setScaleY(2);
    scaled->addChild(box(2, 2, 5, 5, 0xFF0000));
    BitmapData bmp(20, 20, true, 0);
    bmp.draw(*holder);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The box spans 2 to 7 in its parent and is scaled by 2, so it covers 4 up to but not
            // including 14.
            bool in = x >= 4 && x < 14 && y >= 4 && y < 14;
            // ASSERT stops at the first wrong pixel, where EXPECT could print 400 failures.
            ASSERT_EQ(bmp.getPixel32(x, y), in ? 0xFFFF0000u : 0u) << x << "," << y;
        }
}

TEST_F(PixelsTest, DrawWithMatrixClipAndColorTransform) {
    auto holder = std::make_shared<Sprite>();
    holder->addChild(box(0, 0, 10, 10, 0xFFFFFF));
    BitmapData bmp(20, 20, false, 0xFF000000);
    ColorTransform tint;
    // setColor replaces the colour outright, so the white box comes out as pure green.
    tint.setColor(0x00FF00);
    // The box moves to 5 up to 15 and the clip ends at 10, which leaves 5x5 = 25 green pixels.
    bmp.draw(*holder, Matrix::translation(5, 5), tint, Rect{0, 0, 10, 10});
    EXPECT_EQ(bmp.getPixel32(6, 6), 0xFF00FF00u);
    EXPECT_EQ(bmp.getPixel32(12, 12), 0xFF000000u);  // drawn, but outside the clip
    EXPECT_EQ(count(bmp, 0xFF00FF00), 25);
}

TEST_F(PixelsTest, StageEffects) {
    stage().setStageSize(100, 100);
    stage().setColor(0xFFFFFF);
    // alpha: half red over white
    auto half = stage().addChild(box(0, 0, 10, 10, 0xFF0000));
    half->setAlpha(0.5);
    // masked: a 20x20 blue square masked to its left half
    auto masked = stage().addChild(box(20, 0, 20, 20, 0x0000FF));
    auto m = std::make_shared<Shape>();
    m->graphics().beginFill(0);
    m->graphics().drawRect(20, 0, 10, 20);
    // This mask has no parent. Its rectangle is still placed in stage coordinates, x 20 to 30, and
    // so covers the left half of masked.
    masked->setMask(m);
    // scroll rect: a 30x30 green child seen through a 5x5 window
    auto win = stage().addChild(std::make_shared<Sprite>());
    win->setX(50);
    win->addChild(box(0, 0, 30, 30, 0x00FF00));
    // The part of the child from (10,10) appears at win's own origin, so it fills stage x 50 to
    // 54: x 52 is green and x 56 is background.
    win->setScrollRect(Rect{10, 10, 5, 5});
    // invisible and tinted
    stage().addChild(box(0, 50, 10, 10, 0x000000))->setVisible(false);
    auto tinted = stage().addChild(box(20, 50, 10, 10, 0x000000));
    ColorTransform ct;
    // The offset lifts red from 0 to 255, which turns the black box red.
    ct.redOffset = 255;
    tinted->setColorTransform(ct);
    // glow reaching outside the shape
    auto glowing = stage().addChild(box(60, 60, 10, 10, 0x000000));
    GlowFilter g;
    g.color = 0xFF0000;
    g.blurX = g.blurY = 6;
    g.strength = 4;
    glowing->setFilters({g});

    auto shot = render::renderStage(stage());
    // ASSERT, because px reads through this pointer right away.
    ASSERT_TRUE(shot);
    auto px = [&](int x, int y) { return shot->getPixel32(x, y); };
    std::uint32_t h = px(5, 5);
    EXPECT_EQ(h >> 24, 0xFFu);
    EXPECT_NEAR(int((h >> 16) & 0xFF), 255, 1);
    // Half of white's green remains: 255 * 0.5 = 127.5, with room for rounding.
    EXPECT_NEAR(int((h >> 8) & 0xFF), 128, 2);
    EXPECT_EQ(px(25, 10), 0xFF0000FFu);
    EXPECT_EQ(px(35, 10), 0xFFFFFFFFu);  // masked off
    EXPECT_EQ(px(52, 2), 0xFF00FF00u);
    EXPECT_EQ(px(56, 2), 0xFFFFFFFFu);  // outside the window
    EXPECT_EQ(px(5, 55), 0xFFFFFFFFu);
    EXPECT_EQ(px(25, 55), 0xFFFF0000u);
    EXPECT_EQ(px(65, 65), 0xFF000000u);
    std::uint32_t edge = px(58, 65);  // in the glow, outside the shape
    // The pixel is two to the left of the shape. Red stays high because the glow and the white
    // behind it both have full red; the drop in green is what proves the glow.
    EXPECT_GT((edge >> 16) & 0xFF, 0xF0u);
    EXPECT_LT((edge >> 8) & 0xFF, 0xF0u);
    EXPECT_EQ(px(90, 90), 0xFFFFFFFFu);
}

TEST_F(PixelsTest, ButtonsDrawTheirCurrentState) {
    stage().setStageSize(20, 20);
    // The third argument, the down state, may be null. The fourth is the hit area, which lets the
    // move below find the button.
    auto btn = stage().addChild(std::make_shared<SimpleButton>(
        box(0, 0, 20, 20, 0x0000FF), box(0, 0, 20, 20, 0x00FF00), nullptr, box(0, 0, 20, 20, 0)));
    EXPECT_EQ(render::renderStage(stage())->getPixel32(5, 5), 0xFF0000FFu);
    stage().pointerMove(5, 5);
    EXPECT_EQ(render::renderStage(stage())->getPixel32(5, 5), 0xFF00FF00u);
}

TEST_F(PixelsTest, TextAndBitmapsDraw) {
    stage().setStageSize(200, 60);
    auto tf = stage().addChild(std::make_shared<TextField>());
    tf->setDefaultTextFormat(TextFieldFormat(u"DejaVu Sans", 20, 0x000000));
    tf->setBackground(true);
    tf->setBackgroundColor(0xFFFF00);
    tf->setText(u"Hello 你好");
    tf->setWidth(150);
    tf->setHeight(40);
    auto pic = std::make_shared<BitmapData>(10, 10, true, 0xFF00FFFF);
    auto bm = stage().addChild(std::make_shared<Bitmap>(pic));
    bm->setX(170);
    bm->setScaleX(2);
    auto shot = render::renderStage(stage());
    int dark = 0, yellow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 150; ++x) {
            std::uint32_t p = shot->getPixel32(x, y);
            // With alpha masked off, the number as a whole is compared, so red decides first:
            // yellow, with red at 0xFF, can never count as dark.
            dark += (p & 0xFFFFFF) < 0x404040;
            yellow += p == 0xFFFFFF00;
        }
    EXPECT_GT(dark, 50);      // glyphs
    // The field covers 150 * 40 = 6000 pixels and over half must be plain background. The glyph
    // count depends on the font, hence a low bound instead of an exact number.
    EXPECT_GT(yellow, 3000);  // background
    // The picture is 10 wide, scaled by 2 and placed at x 170, so x 189 is its last column and x
    // 195 is bare stage.
    EXPECT_EQ(shot->getPixel32(189, 5), 0xFF00FFFFu);
    EXPECT_EQ(shot->getPixel32(195, 5), 0xFFFFFFFFu);

    auto file = std::filesystem::path(::testing::TempDir()) / "display_shot.png";
    // An empty string means success; a failure would show its text in the test output.
    EXPECT_EQ(render::writePNG(*shot, file.string()), "");
    std::ifstream in(file, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    // Bytes 1 to 3 of the PNG signature are the letters PNG; byte 0 is not a letter.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    // The signature check moved the read position, so go back to the start before reading the
    // whole file.
    in.seekg(0);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto back = render::decodePNG(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 200);
    EXPECT_FALSE(back->transparent());
    EXPECT_EQ(back->getPixel32(189, 5), 0xFF00FFFFu);
    // Data that is no picture gives null, not an exception.
    EXPECT_EQ(plat().renderer().decodeImage("not a picture"), nullptr);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace rt::test
