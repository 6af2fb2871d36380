// LayoutUtil's panels: placement, the modal cover and modalNum after sequences of shows and hides, the
// close functions, the escape-close list, lasting and no-close panels, wired parts and dragging.
#include <map>

#include "pelmo/artwork/ModalMask.h"
#include "pelmo/config/GameConfig.h"
#include "tests/unit/windows/windows_fixture.h"

using namespace pelmo;
using namespace pelmo::test;

namespace {

// A step of a sequence: show a panel (modal or not) or hide it.
struct Step {
    char op;  // 'M' show modal, 'N' show not modal, 'H' hide
    char panel;
};

struct CoverCase {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> order;  // root children, bottom first ("mask" for the cover)
    int modalNum;
};

}  // namespace

class Cover : public WindowKit, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(Cover, LiesBeneathTheTopmostModalPanel) {
    const auto& c = GetParam();
    std::map<char, std::shared_ptr<rt::Sprite>> panels;
    for (char p : std::string("ABC")) panels[p] = box(100, 80, rt::String(1, char16_t(p)));
    for (const auto& s : c.steps) {
        if (s.op == 'H')
            LayoutUtil::hide(panels[s.panel]);
        else
            LayoutUtil::show(panels[s.panel], true, 10, 20, s.op == 'M');
    }
    auto names = order();
    for (auto& n : names)
        if (n == "modalMask") n = "mask";
    EXPECT_EQ(names, c.order) << c.what;
    EXPECT_EQ(LayoutUtil::modalNum, c.modalNum) << c.what;
    EXPECT_EQ(LayoutUtil::isModal(), c.modalNum > 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Cover,
    ::testing::Values(
        CoverCase{"two modal panels", {{'M', 'A'}, {'M', 'B'}}, {"A", "mask", "B"}, 2},
        // The cover sits between them; hiding B puts it beneath A; hiding A takes it away.
        CoverCase{"hide the top one", {{'M', 'A'}, {'M', 'B'}, {'H', 'B'}}, {"mask", "A"}, 1},
        CoverCase{"hide both", {{'M', 'A'}, {'M', 'B'}, {'H', 'B'}, {'H', 'A'}}, {}, 0},
        CoverCase{"hide the lower one first", {{'M', 'A'}, {'M', 'B'}, {'H', 'A'}}, {"mask", "B"}, 1},
        CoverCase{"a non-modal show leaves the cover", {{'M', 'A'}, {'N', 'B'}}, {"mask", "A", "B"}, 1},
        CoverCase{"hiding a non-modal panel", {{'M', 'A'}, {'N', 'B'}, {'H', 'B'}}, {"mask", "A"}, 1},
        CoverCase{"a modal panel over a plain one", {{'N', 'A'}, {'M', 'B'}, {'H', 'B'}}, {"A"}, 0},
        CoverCase{"the same panel twice counts once", {{'M', 'A'}, {'M', 'A'}}, {"mask", "A"}, 1},
        CoverCase{"twice, then hidden once", {{'M', 'A'}, {'M', 'A'}, {'H', 'A'}}, {}, 0},
        CoverCase{"hiding what is not shown", {{'H', 'A'}, {'M', 'B'}, {'H', 'A'}}, {"mask", "B"}, 1},
        CoverCase{"three modal, top hidden: beneath the last remaining",
                  {{'M', 'A'}, {'M', 'B'}, {'M', 'C'}, {'H', 'C'}},
                  {"A", "mask", "B"},
                  2},
        CoverCase{"three, middle hidden",
                  {{'M', 'A'}, {'N', 'B'}, {'M', 'C'}, {'H', 'C'}},
                  {"mask", "A", "B"},
                  1}));

TEST_F(WindowKit, CentredPanelAndCoverAreCentredOnTheDesignSurface) {
    auto p = box(301, 201, u"P");
    LayoutUtil::showCenter(p, true, 3, -4, true);
    EXPECT_DOUBLE_EQ(p->x(), 169 + 3);  // (640 - 301) / 2 = 169.5, cut
    EXPECT_DOUBLE_EQ(p->y(), 379 - 4);  // (960 - 201) / 2 = 379.5, cut
    ASSERT_TRUE(LayoutUtil::mask);
    EXPECT_DOUBLE_EQ(LayoutUtil::mask->x(), (640 - ModalMask::kWidth) / 2);
    EXPECT_DOUBLE_EQ(LayoutUtil::mask->y(), (960 - ModalMask::kHeight) / 2);
    // Placed centred or at (0, 0), the cover spans the whole design surface of any phone screen.
    auto b = LayoutUtil::mask->getBounds(root.get());
    EXPECT_LE(b.x, 0);
    EXPECT_GE(b.right(), 640);
    EXPECT_LE(b.y, 0);
    EXPECT_GE(b.bottom(), 2000);
    LayoutUtil::show(box(10, 10), true, 0, 0, true);
    EXPECT_DOUBLE_EQ(LayoutUtil::mask->x(), 0);
    EXPECT_DOUBLE_EQ(LayoutUtil::mask->y(), 0);
}

TEST_F(WindowKit, CoverTakesClicksMeantForWhatIsUnderIt) {
    auto under = box(640, 960, u"under");
    int clicks = 0;
    under->on(rt::MouseEvent::CLICK, [&](rt::Event&) { ++clicks; });
    root->addChild(under);
    LayoutUtil::showCenter(box(100, 100, u"P"), true, 0, 0, true);
    sim.stage().pointerDown(20, 20);
    sim.stage().pointerUp(20, 20);
    EXPECT_EQ(clicks, 0);
    LayoutUtil::setMaskVisible(false);
    sim.stage().pointerDown(20, 20);
    sim.stage().pointerUp(20, 20);
    EXPECT_EQ(clicks, 1);
}

TEST_F(WindowKit, CloseFunctionRunsOnceOnTheHideThatTakesThePanelOff) {
    auto p = box(10, 10, u"P");
    int calls = 0;
    LayoutUtil::show(p, true, 0, 0, false, true, [&] { ++calls; });
    EXPECT_EQ(LayoutUtil::windows, std::vector<LayoutUtil::Panel>{p});
    LayoutUtil::hide(p);
    LayoutUtil::hide(p);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(LayoutUtil::windows.empty());
    EXPECT_TRUE(LayoutUtil::escs.empty());
    // A panel hidden while off screen does nothing, not even its close function.
    auto q = box(10, 10, u"Q");
    LayoutUtil::show(q, true, 0, 0, false, true, [&] { ++calls; });
    root->removeChild(*q);
    LayoutUtil::hide(q);
    EXPECT_EQ(calls, 1);
}

TEST_F(WindowKit, ACloseFunctionBelongsToTheShowThatGaveIt) {
    // A lasting panel comes back without a close function; hiding it then runs none.
    auto p = box(10, 10, u"P");
    int calls = 0;
    LayoutUtil::show(p, true, 0, 0, false, true, [&] { ++calls; });
    LayoutUtil::addShowWindow(p);
    LayoutUtil::removeAllWindow();
    EXPECT_EQ(calls, 1);
    LayoutUtil::showLastingWindow();
    ASSERT_TRUE(p->parent());
    LayoutUtil::removeTopMC();
    EXPECT_FALSE(p->parent());
    EXPECT_EQ(calls, 1);
}

TEST_F(WindowKit, HideResetsTheFocusUnlessATextFieldHasIt) {
    auto p = box(10, 10, u"P");
    auto btn = std::make_shared<rt::Sprite>();
    p->addChild(btn);
    LayoutUtil::show(p);
    sim.stage().setFocus(btn.get());
    LayoutUtil::hide(p);
    EXPECT_EQ(sim.stage().focus(), &sim.stage());

    auto field = std::make_shared<rt::TextField>();
    root->addChild(field);
    LayoutUtil::show(p);
    sim.stage().setFocus(field.get());
    LayoutUtil::hide(p);
    EXPECT_EQ(sim.stage().focus(), field.get());
}

TEST_F(WindowKit, TopPanelIsTheHighestOfTheEscapeList) {
    auto a = box(10, 10, u"A"), b = box(10, 10, u"B"), c = box(10, 10, u"C");
    LayoutUtil::show(a);
    LayoutUtil::show(b);
    LayoutUtil::show(c, true, 0, 0, false, false);  // does not accept the escape close
    EXPECT_EQ(LayoutUtil::getTopMC(), b);
    LayoutUtil::removeTopMC();
    EXPECT_FALSE(b->parent());
    EXPECT_EQ(LayoutUtil::getTopMC(), a);

    // A panel taken off by other means is dropped with a trace line and its close function kept unused.
    int calls = 0;
    LayoutUtil::show(b, true, 0, 0, false, true, [&] { ++calls; });
    root->removeChild(*b);
    sim.clearLog();
    GameConfig::isTrace = true;
    EXPECT_EQ(LayoutUtil::getTopMC(), a);
    GameConfig::isTrace = false;
    EXPECT_TRUE(sim.logContains("有面板不是通过LayoutUtil的hide方法隐藏"));
    EXPECT_EQ(LayoutUtil::escs, std::vector<LayoutUtil::Panel>{a});
    EXPECT_EQ(calls, 0);

    LayoutUtil::hide(a);
    EXPECT_EQ(LayoutUtil::getTopMC(), nullptr);
    LayoutUtil::removeTopMC();  // nothing to hide
}

TEST_F(WindowKit, RemoveAllWindowLeavesNoClosePanels) {
    auto a = box(10, 10, u"A"), b = box(10, 10, u"B"), c = box(10, 10, u"C");
    std::vector<std::string> closed;
    LayoutUtil::show(a, true, 0, 0, false, true, [&] { closed.push_back("A"); });
    LayoutUtil::show(b, true, 0, 0, true, true, [&] { closed.push_back("B"); });
    LayoutUtil::show(c, true, 0, 0, false, true, [&] { closed.push_back("C"); });
    LayoutUtil::addNoCloseWindow(b);
    LayoutUtil::addNoCloseWindow(b);
    EXPECT_EQ(LayoutUtil::noCloseWindow.size(), 1u);
    LayoutUtil::removeAllWindow();
    EXPECT_EQ(closed, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(order(), (std::vector<std::string>{"modalMask", "B"}));
    // Hiding a no-close panel unmarks it.
    LayoutUtil::hide(b);
    EXPECT_TRUE(LayoutUtil::noCloseWindow.empty());
}

TEST_F(WindowKit, LastingPanelsComeBackWhereTheyWere) {
    auto a = box(10, 10, u"A"), b = box(10, 10, u"B");
    LayoutUtil::show(a, true, 30, 40);
    LayoutUtil::show(b, true, 50, 60, true);
    LayoutUtil::addShowWindow(a);
    LayoutUtil::addShowWindow(b, true, true);
    LayoutUtil::addShowWindow(b);  // once per panel
    ASSERT_EQ(LayoutUtil::lastingWindow.size(), 2u);
    a->setX(35);  // moved by the player before everything closes
    LayoutUtil::removeAllWindow();
    EXPECT_TRUE(root->children().empty());
    ASSERT_EQ(LayoutUtil::lastingWindow.size(), 2u);  // kept, with the positions from before
    EXPECT_DOUBLE_EQ(LayoutUtil::lastingWindow[0].x, 35);

    LayoutUtil::showLastingWindow();
    EXPECT_EQ(order(), (std::vector<std::string>{"A", "modalMask", "B"}));
    EXPECT_DOUBLE_EQ(a->x(), 35);
    EXPECT_DOUBLE_EQ(a->y(), 40);
    EXPECT_DOUBLE_EQ(b->x(), 50);
    EXPECT_DOUBLE_EQ(b->y(), 60);
    EXPECT_TRUE(LayoutUtil::lastingWindow.empty());  // both were isRemove

    LayoutUtil::addShowWindow(a, true, false, false);
    LayoutUtil::showLastingWindow();
    EXPECT_EQ(LayoutUtil::lastingWindow.size(), 1u);
    LayoutUtil::removeShowWindow(a);
    EXPECT_TRUE(LayoutUtil::lastingWindow.empty());
}

TEST_F(WindowKit, CloseAndMinButtonsHideThePanelWhenWired) {
    for (const char16_t* name : {u"close_btn", u"min_btn"}) {
        auto p = box(200, 200, u"P");
        auto btn = box(20, 20, name);
        btn->setX(170);
        p->addChild(btn);
        LayoutUtil::show(p);
        click(*btn);
        EXPECT_FALSE(p->parent()) << rt::toUtf8(name);
        // Unwired by the hide: shown without the handler, a click does nothing.
        LayoutUtil::show(p, false);
        click(*btn);
        EXPECT_TRUE(p->parent()) << rt::toUtf8(name);
        LayoutUtil::hide(p);
    }
    auto p = box(200, 200, u"P");
    auto help = box(20, 20, u"help_btn");
    p->addChild(help);
    LayoutUtil::show(p);
    click(*help);
    EXPECT_TRUE(p->parent());
}

TEST_F(WindowKit, DragHandleMovesThePanelAndKeepsItsTopOnScreen) {
    auto p = box(200, 200, u"P");
    auto handle = box(200, 30, u"drag_mc");
    p->addChild(handle);
    LayoutUtil::show(p, true, 100, 100);
    auto& stage = sim.stage();
    stage.pointerMove(150, 110);
    stage.pointerDown(150, 110);
    stage.pointerMove(170, 60);
    EXPECT_DOUBLE_EQ(p->x(), 120);
    EXPECT_DOUBLE_EQ(p->y(), 50);
    stage.pointerMove(170, 0);  // the panel's top goes above the surface
    stage.pointerUp(170, 0);
    EXPECT_DOUBLE_EQ(p->y(), 0);
    EXPECT_FALSE(stage.hasEventListener(rt::MouseEvent::MOUSE_MOVE));
    stage.pointerMove(300, 300);
    EXPECT_DOUBLE_EQ(p->x(), 120);
}
