// Colour effects and pixel operations, checked on pixels drawn by the real renderer.
#include "tests/unit/objects/objects_fixture.h"

namespace objects_test {
namespace {

// The tests pass small display nodes to ObjectUtil and judge it by what comes back: pixels,
// filters, colour transforms, bounds or new objects. One node with an opaque, an empty and a
// half-transparent part serves the grey, silhouette and mask tests, which sample a point in each
// of its parts. Exact comparison is used where the colour is opaque, and a tolerance of one or two
// levels where half transparency enters. The class table is reached without an object, so the test
// that registers a name also takes it out again.
std::uint32_t alphaOf(std::uint32_t argb) { return argb >> 24; }

// A 20 x 10 node placed away from its parent's origin: an opaque red square at 0..10, nothing at 10..15,
// a half-transparent blue bar at 15..20.
std::shared_ptr<rt::Sprite> twoPartNode() {
    // The offset of (100, 50) would push everything out of a 20 x 10 bitmap if the node's
    // placement were carried into the drawing, so each sampled pixel also checks the origin.
    auto node = box(100, 50, 10, 10, 0xFF0000);
    auto bar = std::make_shared<rt::Shape>();
    bar->graphics().beginFill(0x0000FF, 0.5);
    bar->graphics().drawRect(0, 0, 5, 10);
    bar->graphics().endFill();
    // The total width is 15 + 5 = 20, which the width checks below rely on.
    bar->setX(15);
    node->addChild(bar);
    return node;
}

TEST_F(ObjectsTest, GrayScaleOfADrawnNodeIsOpaqueGreyOnWhite) {
    auto node = twoPartNode();
    auto grey = ObjectUtil::grayScale(node.get());
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->width(), 20);
    EXPECT_EQ(grey->height(), 10);
    EXPECT_FALSE(grey->transparent());
    // The three channels weigh the same here. The luminance weights of the setBtnOnlyEffect test
    // turn the same red into 0x36 instead of 0x55.
    EXPECT_EQ(grey->getPixel32(5, 5), 0xFF555555u);   // red 255 / 3
    EXPECT_EQ(grey->getPixel32(12, 5), 0xFFFFFFFFu);  // the white it was drawn on
    // Half blue over white: (127, 127, 255) averages to 170.
    std::uint32_t bar = grey->getPixel32(17, 5);
    EXPECT_NEAR(double(bar & 0xFF), 170, 1);
    EXPECT_EQ((bar >> 16) & 0xFF, bar & 0xFF);
    EXPECT_EQ((bar >> 8) & 0xFF, bar & 0xFF);
}

TEST_F(ObjectsTest, GrayScaleOfABitmapCopiesItsPixelsKeepingAlpha) {
    // The fill of 0 leaves unset pixels fully transparent. Pixel (2, 2) later shows that they stay
    // so and are not put on white as a drawn node is.
    auto data = std::make_shared<rt::BitmapData>(4, 4, true, 0);
    data->setPixel32(0, 0, 0x80FF0000);
    data->setPixel32(1, 0, 0xFF00FF00);
    auto bitmap = std::make_shared<rt::Bitmap>(data);
    bitmap->setScaleX(3);  // the bitmap's own pixels count, not its size on screen

    auto grey = ObjectUtil::grayScale(bitmap.get());
    ASSERT_TRUE(grey);
    // This compares pointers: the result has to be a separate bitmap, because recolouring the
    // source would change whatever else shows it.
    EXPECT_NE(grey, data);
    EXPECT_EQ(grey->width(), 4);
    std::uint32_t half = grey->getPixel32(0, 0);
    EXPECT_EQ(alphaOf(half), 0x80u);
    // 255 / 3 = 85. The slack is for this half-transparent pixel only; the opaque one below must
    // be exactly 0x55.
    EXPECT_NEAR(double(half & 0xFF), 85, 2);
    EXPECT_EQ((half >> 16) & 0xFF, half & 0xFF);
    EXPECT_EQ(grey->getPixel32(1, 0), 0xFF555555u);
    EXPECT_EQ(grey->getPixel32(2, 2), 0u);
    EXPECT_EQ(data->getPixel32(1, 0), 0xFF00FF00u);  // the source is untouched
}

TEST_F(ObjectsTest, SilhouetteIsBlackWithTheOriginalAlpha) {
    auto node = twoPartNode();
    auto shadow = ObjectUtil::changeToNoColorMC(node.get());
    ASSERT_TRUE(shadow);
    // The 0.7 sits on the returned object and not in its pixels, so on screen the two multiply:
    // the square shows at 0.7 and the bar at about 0.35.
    EXPECT_DOUBLE_EQ(shadow->alpha(), 0.7);
    EXPECT_EQ(shadow->parent(), nullptr);
    const auto& px = *shadow->bitmapData();
    EXPECT_EQ(px.width(), 20);
    EXPECT_TRUE(px.transparent());
    EXPECT_EQ(px.getPixel32(5, 5), 0xFF000000u);
    EXPECT_EQ(px.getPixel32(12, 5), 0u);
    std::uint32_t bar = px.getPixel32(17, 5);
    // Half of 255 is 127.5, so the rounding may go either way.
    EXPECT_NEAR(double(alphaOf(bar)), 128, 1);
    EXPECT_EQ(bar & 0xFFFFFF, 0u);

    // A sprite without content measures 0 x 0 and gives null, so a caller has to test the result
    // before using it.
    EXPECT_EQ(ObjectUtil::changeToNoColorMC(std::make_shared<rt::Sprite>().get()), nullptr);  // no size
}

TEST_F(ObjectsTest, BitmapMaskCoversExactlyTheVisiblePixels) {
    auto node = twoPartNode();
    auto holder = std::make_shared<rt::Sprite>();
    // A child that is already there shows that the mask is appended after it and replaces nothing.
    auto earlier = holder->addChild(std::make_shared<rt::Shape>());
    ObjectUtil::setBitmapMask(node.get(), holder.get());

    ASSERT_EQ(holder->numChildren(), 2);
    EXPECT_EQ(holder->getChildAt(0), earlier);
    auto mask = holder->getChildAt(1);
    EXPECT_EQ(node->mask(), mask);
    // The x values are pixel centres on both sides of each edge: 9.5 is the last column of the
    // square, 10.5 and 14.5 bound the gap, 15.5 and 19.5 bound the bar. The bar counts as covered
    // although it is only half opaque.
    for (auto [x, y, in] : {std::tuple{0.5, 0.5, true},
                            {9.5, 9.5, true},
                            {10.5, 5.0, false},
                            {14.5, 5.0, false},
                            {15.5, 0.5, true},
                            {19.5, 9.5, true},
                            {20.5, 5.0, false}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(mask->hitContent({x, y}), in);
    }
    // The mask's content starts at (0, 0) and not at the node's (100, 50).
    EXPECT_EQ(mask->contentBounds(false), (rt::Rect{0, 0, 20, 10}));
    const auto& cmds = mask->as<rt::Shape>()->graphics().commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front().op, rt::GraphicsCommand::Op::BeginFill);
    EXPECT_EQ(cmds.front().fill->color, 0x0000FFu);
    EXPECT_EQ(cmds.front().fill->alpha, 1);
}

TEST_F(ObjectsTest, GreyLookOnScreenTurnsRedToItsLuminance) {
    auto node = stage().addChild(box(0, 0, 10, 10, 0xFF0000));
    ObjectUtil::setBtnOnlyEffect(node.get(), false);
    // On a white background, a spot the node failed to cover would read 0xFFFFFFFF and could not
    // pass for grey.
    rt::BitmapData shot(10, 10, false, 0xFFFFFFFF);
    shot.draw(stage());
    EXPECT_EQ(shot.getPixel32(5, 5), 0xFF363636u);  // 0.212671 x 255 = 54
}

TEST_F(ObjectsTest, ColourMatricesAndTints) {
    auto node = box(0, 0, 10, 10);
    ObjectUtil::changeColor(node.get(), 0.5, 0.25, 0.125);
    rt::ColorMatrixFilter expected;
    // Four rows of five give red, green, blue and alpha, the fifth number being an offset. Three
    // equal rows put the same weighted sum into each colour, which makes a grey; the last row
    // copies alpha.
    expected.matrix = {0.5, 0.25, 0.125, 0, 0, 0.5, 0.25, 0.125, 0, 0, 0.5, 0.25, 0.125, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(node->filters(), rt::FilterList{expected});

    ObjectUtil::changeColor2(node.get(), 0x336699);
    const auto& ct = node->colorTransform();
    // With a multiplier of 0 only the offset is left, so any source colour becomes the tint;
    // 0x336699 splits into 0x33, 0x66 and 0x99.
    EXPECT_EQ(ct.redMultiplier, 0);
    EXPECT_EQ(ct.redOffset, 0x33);
    EXPECT_EQ(ct.greenOffset, 0x66);
    EXPECT_EQ(ct.blueOffset, 0x99);
    EXPECT_DOUBLE_EQ(ct.alphaMultiplier, 0.8);
    EXPECT_EQ(ct.alphaOffset, 0);
    // The third argument resets the transform, and the colour passed with it has no effect.
    ObjectUtil::changeColor2(node.get(), 0x336699, true);
    EXPECT_TRUE(node->colorTransform().isIdentity());
    EXPECT_NO_THROW(ObjectUtil::changeColor2(nullptr, 0));

    // Glows are appended without a check for duplicates, so two calls leave two of them behind the
    // colour matrix set earlier.
    ObjectUtil::addGlowFilter(node.get());
    ObjectUtil::addGlowFilter(node.get());
    EXPECT_EQ(node->filters(), (rt::FilterList{expected, ObjectUtil::darkGlow(), ObjectUtil::darkGlow()}));
    EXPECT_EQ(ObjectUtil::textFilter(), rt::FilterList{ObjectUtil::textOutline()});
}

TEST_F(ObjectsTest, EffectMatrixAdjustsInOrder) {
    auto node = box(0, 0, 10, 10);
    auto filterOf = [&] { return std::get<rt::ColorMatrixFilter>(node->filters().at(0)); };
    struct Case {
        const char* name;
        double brightness, contrast, saturation, hue;
        std::uint32_t in, out;
    };
    // Brightness comes before contrast. In "bright then flat" black is first raised to white and
    // then flattened to 0x80; the reverse order would flatten to 0x80 first and end at white.
    for (const Case& c : {
             Case{"neutral", 0, 0, 0, 0, 0xFF336699, 0xFF336699},
             Case{"brighter", 50, 0, 0, 0, 0xFF102030, 0xFF90A0B0},
             Case{"no contrast", 0, -100, 0, 0, 0xFF10F030, 0xFF808080},
             Case{"grey", 0, 0, -100, 0, 0xFFFF0000, 0xFF363636},
             Case{"bright then flat", 100, -100, 0, 0, 0xFF000000, 0xFF808080},
             Case{"alpha kept", 0, 0, -100, 0, 0x40FF0000, 0x40363636},
         }) {
        SCOPED_TRACE(c.name);
        ObjectUtil::changeEffect(node.get(), c.brightness, c.contrast, c.saturation, c.hue);
        // Each call has to replace the filter of the case before, or the adjustments would pile up
        // and filterOf would read a stale first entry.
        ASSERT_EQ(node->filters().size(), 1u);
        EXPECT_EQ(filterOf().apply(c.in), c.out);
    }
    ObjectUtil::changeEffect(node.get(), 0, 0, 0, 120);  // red turns towards green
    std::uint32_t turned = filterOf().apply(0xFFFF0000);
    EXPECT_GT((turned >> 8) & 0xFF, (turned >> 16) & 0xFF);
    EXPECT_GT((turned >> 8) & 0xFF, turned & 0xFF);
}

TEST_F(ObjectsTest, FullBoundsUnderTheInverseTransformAndTheTransformPutBack) {
    auto node = stage().addChild(box(0, 0, 10, 10));
    node->setFilters({ObjectUtil::darkGlow()});
    rt::Rect plain = node->pixelBounds();
    // With the node at the origin and unscaled, the inverse transform is the identity, so both
    // bounds agree.
    EXPECT_EQ(ObjectUtil::getFullBounds(node.get()), plain);
    EXPECT_GT(plain.width, 10);  // the glow counts

    // Off the origin: the node's own placement is undone (x = -30 under the inverse).
    node->setFilters({});
    node->setX(30);
    EXPECT_EQ(ObjectUtil::getFullBounds(node.get()), (rt::Rect{-30, 0, 10, 10}));
    EXPECT_EQ(node->x(), 30);

    auto parent = stage().addChild(std::make_shared<rt::Sprite>());
    parent->setScaleX(2);
    parent->addChild(node);
    node->setRotation(30);
    // A negative scale with a rotation is ambiguous in the matrix: (-1.5, 2) at 30 degrees equals
    // (1.5, -2) at 210. Scales and rotation are therefore checked on their own, as an equal matrix
    // does not prove them unchanged.
    node->setScaleX(-1.5);
    node->setScaleY(2);
    const rt::Matrix before = node->matrix();
    ObjectUtil::getFullBounds(node.get());
    EXPECT_EQ(node->matrix(), before);
    EXPECT_EQ(node->scaleX(), -1.5);
    EXPECT_EQ(node->scaleY(), 2);
    EXPECT_EQ(node->rotation(), 30);

    // The axes of this matrix are not perpendicular, so no pair of scales plus a rotation can
    // rebuild it; the matrix itself has to be put back.
    const rt::Matrix skew{1, 0.5, 0.25, 1, 7, 8};
    node->setMatrix(skew);
    ObjectUtil::getFullBounds(node.get());
    EXPECT_EQ(node->matrix(), skew);
}

TEST_F(ObjectsTest, UISizeSetsTheScrollWindow) {
    auto node = box(0, 0, 30, 20);
    ObjectUtil::updateUISize(node.get());
    EXPECT_EQ(node->scrollRect(), (rt::Rect{0, 0, 30, 20}));
    ObjectUtil::updateUISize(node.get(), 10, 5);
    EXPECT_EQ(node->scrollRect(), (rt::Rect{0, 0, 10, 5}));
    // The width now follows the window of 10 and no longer the drawn 30.
    EXPECT_DOUBLE_EQ(node->width(), 10);
}

TEST_F(ObjectsTest, ClassLookupFallsBackToAnEmptyClip) {
    EXPECT_FALSE(ObjectUtil::getClass(u"ui.Panel"));
    auto fallback = ObjectUtil::getPanelByClass(u"ui.Panel");
    // An unknown name yields an empty clip and not null, so only getClass tells whether a name is
    // registered.
    ASSERT_TRUE(fallback);
    EXPECT_STREQ(fallback->className(), "MovieClip");
    EXPECT_EQ(fallback->as<rt::MovieClip>()->numChildren(), 0);

    ObjectUtil::registerClass(u"ui.Panel", [] {
        auto s = std::make_shared<rt::Sprite>();
        s->setName(u"panel");
        return s;
    });
    ASSERT_TRUE(ObjectUtil::getClass(u"ui.Panel"));
    auto made = ObjectUtil::getPanelByClass(u"ui.Panel");
    EXPECT_EQ(made->name(), u"panel");
    EXPECT_NE(made, ObjectUtil::getPanelByClass(u"ui.Panel"));  // a new instance each time
    // Registering null removes the entry, so a repeat of this test in the same process finds the
    // name absent again.
    ObjectUtil::registerClass(u"ui.Panel", nullptr);
    EXPECT_FALSE(ObjectUtil::getClass(u"ui.Panel"));
    EXPECT_NO_THROW(ObjectUtil::doClearance());
}

}  // namespace
}  // namespace objects_test
