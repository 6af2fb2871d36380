// LayoutUtil's arrangements: rows and columns, the grid filled column by column, the wrapping flow,
// grids made from data (fresh and appended), and the single-item scaling operations.
#include <tuple>

#include "tests/unit/windows/windows_fixture.h"

using namespace pelmo;
using namespace pelmo::test;

namespace {

using Items = LayoutUtil::Items;

Items boxes(int n, double w, double h) {
    Items out;
    for (int i = 0; i < n; ++i) out.push_back(box(w, h, u"i" + rt::String(1, char16_t(u'0' + i))));
    return out;
}

std::vector<std::pair<double, double>> positions(const Items& items) {
    std::vector<std::pair<double, double>> out;
    for (const auto& i : items) out.emplace_back(i->x(), i->y());
    return out;
}

// A container that reports a fixed width (its background) however its children are placed.
std::shared_ptr<rt::Sprite> frame(double w, double h = 1) { return box(w, h); }

}  // namespace

struct RowCase {
    const char16_t* align;
    bool isY;
    std::vector<std::pair<double, double>> expected;
};

class Row : public WindowKit, public ::testing::WithParamInterface<RowCase> {};

TEST_P(Row, PlacesThreeItemsOfWidth100WithGap10In400) {
    const auto& c = GetParam();
    auto con = frame(400);
    auto items = boxes(3, 100, 30);
    LayoutUtil::layoutSpriteAtSprite(items, con.get(), 10, 7, c.isY, false, c.align);
    EXPECT_EQ(positions(items), c.expected);
    ASSERT_EQ(con->numChildren(), 3);
    EXPECT_EQ(con->getChildAt(2), items[2]);  // each added as the topmost child
}

INSTANTIATE_TEST_SUITE_P(
    Aligns, Row,
    ::testing::Values(RowCase{u"center", false, {{40, 7}, {150, 7}, {260, 7}}},
                      RowCase{u"left", false, {{10, 7}, {120, 7}, {230, 7}}},
                      RowCase{u"right", false, {{300, 7}, {190, 7}, {80, 7}}},
                      RowCase{u"anything", false, {{300, 7}, {190, 7}, {80, 7}}},
                      // A column: stacked from y with the gap, centred across the container.
                      RowCase{u"center", true, {{150, 7}, {150, 47}, {150, 87}}}));

TEST_F(WindowKit, RowStretchesItemsToTheContainerWidth) {
    auto con = frame(400);
    auto items = boxes(2, 100, 30);
    LayoutUtil::layoutSpriteAtSprite(items, con.get(), 0, 0, true, true);
    for (const auto& i : items) {
        EXPECT_DOUBLE_EQ(i->width(), 400);
        EXPECT_DOUBLE_EQ(i->x(), 0);
    }
    EXPECT_DOUBLE_EQ(items[1]->y(), 30);
}

struct GridCase {
    const char* what;
    int n;
    double containerWidth;
    bool autoWH;
    std::vector<std::pair<double, double>> expected;
};

class Grid : public WindowKit, public ::testing::WithParamInterface<GridCase> {};

// Items 50 x 40, gaps 5, margin 5: columns = (width - 10) / 52.5.
TEST_P(Grid, FillsColumnByColumnAndConsumesTheList) {
    const auto& c = GetParam();
    auto con = frame(c.containerWidth);
    auto items = boxes(c.n, 50, 40);
    auto list = items;
    LayoutUtil::flowLayout(list, con.get(), 5, 5, 5, c.autoWH);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(positions(items), c.expected) << c.what;
    EXPECT_EQ(con->numChildren(), c.n);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Grid,
    ::testing::Values(
        // Room for three columns (168 - 10 = 158 = 3.01 x 52.5): 1 and 2, then 3 and 4, then 5 on top.
        GridCase{"three columns", 5, 168, false, {{5, 5}, {5, 50}, {60, 5}, {60, 50}, {115, 5}}},
        // Less room than one item still makes one column.
        GridCase{"too narrow", 2, 20, false, {{5, 5}, {5, 50}}},
        // One row with autoWH: x runs on with each item's own width.
        GridCase{"one row, auto", 3, 400, true, {{5, 5}, {60, 5}, {115, 5}}},
        // One column with autoWH: y runs on.
        GridCase{"one column, auto", 2, 60, true, {{5, 5}, {5, 50}}}));

TEST_F(WindowKit, GridColumnsAreMeasuredOnTheLastItem) {
    auto con = frame(168);
    Items items = boxes(2, 50, 40);
    items.push_back(box(200, 40));  // the last one decides: (168 - 10) / 202.5 -> 0 -> one column
    auto list = items;
    LayoutUtil::flowLayout(list, con.get());
    EXPECT_EQ(positions(items), (std::vector<std::pair<double, double>>{{5, 5}, {5, 50}, {5, 95}}));
}

TEST_F(WindowKit, GridOfNothingDoesNothing) {
    auto con = frame(100);
    Items none;
    LayoutUtil::flowLayout(none, con.get());
    LayoutUtil::noWidthflowLayout(none, con.get());
    EXPECT_EQ(con->numChildren(), 0);
}

struct FlowCase {
    double containerWidth;
    std::vector<std::pair<double, double>> expected;
};

class Flow : public WindowKit, public ::testing::WithParamInterface<FlowCase> {};

// Items 50 wide; the second would end at 5 + 50 + 5 + 50 = 110.
TEST_P(Flow, WrapsWhenTheNextItemWouldPassTheWidth) {
    const auto& c = GetParam();
    auto con = frame(c.containerWidth);
    auto items = boxes(3, 50, 40);
    auto list = items;
    LayoutUtil::noWidthflowLayout(list, con.get());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(positions(items), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Edges, Flow,
                         ::testing::Values(FlowCase{110, {{5, 5}, {60, 5}, {5, 50}}},  // exactly on the edge
                                           FlowCase{109, {{5, 5}, {5, 50}, {5, 95}}},  // one pixel short
                                           FlowCase{165, {{5, 5}, {60, 5}, {115, 5}}}));

TEST_F(WindowKit, FlowLineHeightIsThePreviousItemsAlone) {
    auto con = frame(110);
    Items items{box(50, 80), box(50, 20), box(50, 60)};
    auto list = items;
    LayoutUtil::noWidthflowLayout(list, con.get());
    // The third item starts its line under the second (20 high), not under the tall first one nor by its
    // own height.
    EXPECT_EQ(positions(items), (std::vector<std::pair<double, double>>{{5, 5}, {60, 5}, {5, 30}}));
}

namespace {

// An item class with an `index` part, counting the redraws its data assignment causes.
struct Cell : rt::Sprite, ISelectItem {
    int redraws = 0;
    bool disposed = false;
    Cell() {
        graphics().beginFill(0);
        graphics().drawRect(0, 0, 50, 40);
        graphics().endFill();
        setProperty(u"index", -1);
    }
    void dataChanged() override { ++redraws; }
    void dispose() override { disposed = true; }
};

rt::Value numbers(int from, int to) {
    auto l = std::make_shared<rt::List>();
    for (int i = from; i < to; ++i) l->push_back(rt::Value::record({{u"id", i}}));
    return rt::Value(l);
}

}  // namespace

TEST_F(WindowKit, ItemsFromDataCarryIndexAndDataAndJoinTheModel) {
    auto con = frame(168);
    auto sm =
        LayoutUtil::flowLayoutByDatas(numbers(0, 5), con.get(), [] { return std::make_shared<Cell>(); });
    auto items = sm->getArr();
    ASSERT_EQ(items.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(items[k]->getProperty(u"index").toNumber(), k);
        EXPECT_EQ(items[k]->getProperty(u"data").get(u"id").toNumber(), k);
        EXPECT_EQ(static_cast<Cell&>(*items[k]).redraws, 1);
    }
    EXPECT_EQ(positions(items),
              (std::vector<std::pair<double, double>>{{5, 5}, {5, 50}, {60, 5}, {60, 50}, {115, 5}}));
    EXPECT_FALSE(sm->isTab);
    // Redrawn from its data on request; an item with absent data is left alone.
    sm->udpate(items[0]);
    EXPECT_EQ(static_cast<Cell&>(*items[0]).redraws, 2);
    items[1]->setProperty(u"data", 0);
    sm->udpate(items[1]);
    EXPECT_EQ(static_cast<Cell&>(*items[1]).redraws, 1);
    sm->clear();
    EXPECT_TRUE(static_cast<Cell&>(*items[2]).disposed);
    EXPECT_EQ(con->numChildren(), 0);
}

TEST_F(WindowKit, AppendedItemsContinueTheGridInReadingOrder) {
    auto con = frame(168);  // three columns
    auto make = [] { return std::make_shared<Cell>(); };
    auto sm = LayoutUtil::flowLayoutByDatas(numbers(0, 4), con.get(), make);
    LayoutUtil::flowLayoutByDatas(numbers(4, 7), con.get(), make, 5, 5, 5, sm);
    auto items = sm->getArr();
    ASSERT_EQ(items.size(), 7u);
    // Positions 4, 5, 6 of a three-column grid: (1, 1), (2, 1), (0, 2); the index counts in this call.
    EXPECT_EQ(positions({items[4], items[5], items[6]}),
              (std::vector<std::pair<double, double>>{{60, 50}, {115, 50}, {5, 95}}));
    EXPECT_EQ(items[4]->getProperty(u"index").toNumber(), 0);
    EXPECT_EQ(items[6]->getProperty(u"index").toNumber(), 2);
}

TEST_F(WindowKit, AppendedColumnsAreMeasuredOnTheFirstNewItem) {
    auto con = frame(168);  // three columns of 50
    auto sm =
        LayoutUtil::flowLayoutByDatas(numbers(0, 4), con.get(), [] { return std::make_shared<Cell>(); });
    // The first new item is 100 wide: (168 - 10) / 102.5 gives one column; the last is 50 wide again.
    std::vector<double> widths{100, 50};
    std::size_t made = 0;
    LayoutUtil::flowLayoutByDatas(
        numbers(4, 6), con.get(), [&] { return box(widths[made++], 40); }, 5, 5, 5, sm);
    auto items = sm->getArr();
    ASSERT_EQ(items.size(), 6u);
    // Positions 4 and 5 of a one-column grid.
    EXPECT_EQ(positions({items[4], items[5]}), (std::vector<std::pair<double, double>>{{5, 185}, {5, 230}}));
}

TEST_F(WindowKit, ListAndFlowFromDataAndRelayout) {
    auto make = [] { return std::make_shared<Cell>(); };
    auto row = frame(400);
    auto sm = LayoutUtil::layoutToList(numbers(0, 3), row.get(), make, 10, 0, false, false, LayoutUtil::LEFT);
    EXPECT_EQ(positions(sm->getArr()), (std::vector<std::pair<double, double>>{{10, 0}, {70, 0}, {130, 0}}));

    auto flow = frame(110);
    auto fm = LayoutUtil::noWidthflowLayoutByDatas(numbers(0, 3), flow.get(), make);
    EXPECT_EQ(positions(fm->getArr()), (std::vector<std::pair<double, double>>{{5, 5}, {60, 5}, {5, 50}}));

    // Laid out again as a grid of two columns ((120 - 10) / 52.5), filled column by column.
    auto wide = frame(120);
    for (const auto& i : fm->getArr()) wide->addChild(i);
    LayoutUtil::reLayoutFlow(fm, wide.get());
    EXPECT_EQ(positions(fm->getArr()), (std::vector<std::pair<double, double>>{{5, 5}, {5, 50}, {60, 5}}));
    EXPECT_EQ(wide->numChildren(), 3);
}

struct ScaleCase {
    double w, h, max, sx, sy;
};

class ScaleToMax : public WindowKit, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaleToMax, BringsTheLongerSideToMax) {
    const auto& c = GetParam();
    auto b = box(c.w, c.h);
    LayoutUtil::scaleToMax(c.max, b.get());
    EXPECT_DOUBLE_EQ(b->scaleX(), c.sx);
    EXPECT_DOUBLE_EQ(b->scaleY(), c.sy);
}

INSTANTIATE_TEST_SUITE_P(Sides, ScaleToMax,
                         ::testing::Values(ScaleCase{200, 100, 100, 0.5, 0.5},  // wider
                                           ScaleCase{100, 400, 200, 0.5, 0.5},  // higher
                                           ScaleCase{100, 100, 300, 3, 3},      // square: the height
                                           ScaleCase{0, 0, 300, 1, 1}));        // nothing to measure

TEST_F(WindowKit, PutZeroPointMovesTheVisibleCornerToTheOrigin) {
    auto con = std::make_shared<rt::Sprite>();
    auto s = std::make_shared<rt::Sprite>();
    s->graphics().beginFill(0);
    s->graphics().drawRect(-30, 12, 10, 10);
    s->graphics().endFill();
    LayoutUtil::putZeroPoint(s, con.get());
    EXPECT_EQ(s->parent(), con.get());
    auto b = s->getBounds(con.get());
    EXPECT_DOUBLE_EQ(b.x, 0);
    EXPECT_DOUBLE_EQ(b.y, 0);
}

TEST_F(WindowKit, StretchFitsTheLongerAxisAndCentres) {
    auto cont = frame(300, 200);
    auto wide = box(100, 50);
    LayoutUtil::stretch(wide, cont.get(), 0.5);
    EXPECT_DOUBLE_EQ(wide->width(), 150);  // 300 x 0.5, height by the same ratio
    EXPECT_DOUBLE_EQ(wide->height(), 75);
    EXPECT_DOUBLE_EQ(wide->x(), 75);  // (300 - 150) / 2
    EXPECT_DOUBLE_EQ(wide->y(), 62);  // (200 - 75) / 2 = 62.5, cut
    EXPECT_TRUE(wide->visible());

    auto tall = std::make_shared<rt::MovieClip>();
    tall->graphics().beginFill(0);
    tall->graphics().drawRect(0, 0, 20, 40);
    tall->graphics().endFill();
    tall->setTotalFrames(3);
    tall->gotoAndPlay(2);
    tall->setScaleX(0.4);  // 8 x 40; fullBefore rounds the scale up to 1 first
    LayoutUtil::stretch(tall, cont.get(), 1, true);
    EXPECT_DOUBLE_EQ(tall->height(), 200);
    EXPECT_DOUBLE_EQ(tall->width(), 100);
    EXPECT_EQ(tall->currentFrame(), 1);
    EXPECT_FALSE(tall->isPlaying());
}
