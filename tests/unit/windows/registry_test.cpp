// BaseWindow's registry (a queue with exceptions), its placements, openers, hideAll and the window
// events on the root container.
#include "tests/unit/windows/windows_fixture.h"

using namespace pelmo;
using namespace pelmo::test;

namespace {

// A window whose size comes from one filled box, so placements can be worked out from w and h. The
// using lines open members of the base to the tests.
struct Win : BaseWindow {
    std::vector<std::string>* log = nullptr;
    explicit Win(const rt::String& name, bool overShow = false, double w = 200, double h = 100)
        : BaseWindow(name, overShow) {
        addChild(box(w, h));
    }
    // Runs on each placement, so the length of the log counts placements. The log is off until a
    // test sets the pointer, which it must do before show().
    void showUI() override {
        if (log) log->push_back("showUI " + rt::toUtf8(name()));
    }
    using BaseWindow::isModal;
    using BaseWindow::showAragrments;
    using BaseWindow::stopPlayMCList;
};

std::shared_ptr<Win> win(const rt::String& name, bool overShow = false) {
    return std::make_shared<Win>(name, overShow);
}

}  // namespace

class Registry : public WindowKit {
protected:
    std::vector<std::string> events;
    void SetUp() override {
        WindowKit::SetUp();
        // Only events dispatched on the root itself are recorded; one of the same type coming up
        // from a child has another target and is passed over.
        for (const char16_t* type :
             {BaseWindow::EVENT_PANE_SHOW, BaseWindow::EVENT_PANE_HIDE, BaseWindow::EVENT_PANE_HIDE_ALL})
            root->on(type, [this, type](rt::Event& e) {
                if (e.target() == root.get()) events.push_back(rt::toUtf8(type));
            });
    }
    // The cover is left out, so the queue tests need not know whether a window was modal. The
    // order stays bottom first.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& c : root->children())
            if (c->name() != u"modalMask") out.push_back(rt::toUtf8(c->name()));
        return out;
    }
};

TEST_F(Registry, WaitingWindowShowsWhenTheOneBeforeHides) {
    auto a = win(u"A"), b = win(u"B");
    a->show();
    b->show();
    EXPECT_EQ(shown(), std::vector<std::string>{"A"});
    EXPECT_EQ(BaseWindow::showViewList.size(), 2u);
    EXPECT_TRUE(BaseWindow::isShowSome());
    a->hide();
    EXPECT_EQ(shown(), std::vector<std::string>{"B"});
    // B's entry was the last, so this hide is followed by the hide-all event; A's hide was
    // followed by B's show event instead.
    b->hide();
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(BaseWindow::isShowSome());
    EXPECT_EQ(events, (std::vector<std::string>{"event.panel.show.window", "event.panel.hide.window",
                                                "event.panel.show.window", "event.panel.hide.window",
                                                "event.panel.hide.window.all"}));
}

TEST_F(Registry, OverShowingWindowShowsAtOnceAndLeavesTheOtherAlone) {
    auto a = win(u"A"), m = win(u"M", true);
    a->show();
    m->show();
    EXPECT_EQ(shown(), (std::vector<std::string>{"A", "M"}));
    events.clear();
    // A's entry remains, so no hide-all event follows, and A gets no second show event because it
    // never left the screen.
    m->hide();
    EXPECT_EQ(shown(), std::vector<std::string>{"A"});
    EXPECT_EQ(events, std::vector<std::string>{"event.panel.hide.window"});
}

TEST_F(Registry, SameDataPlacesAgainOtherDataWaits) {
    auto a = win(u"A");
    std::vector<std::string> log;
    a->log = &log;
    a->show(1);
    a->show(u"1");  // loosely equal: placed again, no new entry
    EXPECT_EQ(BaseWindow::showViewList.size(), 1u);
    EXPECT_EQ(log.size(), 2u);
    a->show(2);  // other data: a second entry that waits
    EXPECT_EQ(BaseWindow::showViewList.size(), 2u);
    EXPECT_EQ(log.size(), 2u);
    a->hide();  // the first entry goes and the window leaves; the head (A, 2) then shows it again
    EXPECT_EQ(shown(), std::vector<std::string>{"A"});
    // The data goes with the entry: the window now holds 2 instead of 1, so the next hide matches
    // the entry that is left and empties the registry.
    EXPECT_EQ(a->showAragrments.toNumber(), 2);
    a->hide();
    EXPECT_FALSE(BaseWindow::isShowSome());
}

TEST_F(Registry, HidingShowsTheOpenerAgainAndClearsIt) {
    auto a = win(u"A"), b = win(u"B", true);
    b->openFromPanel = a;
    b->openFromPanelVar = u"back";
    b->show();
    // The opener is shown with openFromPanelVar as its data. Both fields are then cleared, so a
    // later hide of B does not bring A up again.
    b->hide();
    EXPECT_EQ(shown(), std::vector<std::string>{"A"});
    EXPECT_EQ(a->showAragrments.toString(), u"back");
    EXPECT_FALSE(b->openFromPanel);
    EXPECT_TRUE(b->openFromPanelVar.isUndefined());
}

TEST_F(Registry, UnregisteredHideOnlyShowsTheOpenerAndStopsAnimations) {
    auto a = win(u"A"), b = win(u"B");
    auto anim = std::make_shared<rt::MovieClip>();
    anim->setTotalFrames(5);
    b->stopPlayMCList.push_back(anim);
    b->openFromPanel = a;
    // B was never shown and has no entry, yet its hide still stops the listed clips and shows the
    // opener. The hide-all event belongs to a registered hide and is not sent.
    b->hide();
    EXPECT_EQ(shown(), std::vector<std::string>{"A"});
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_FALSE(std::count(events.begin(), events.end(), "event.panel.hide.window.all"));
}

TEST_F(Registry, AnimationsRunOnlyWhileShown) {
    auto a = win(u"A");
    auto anim = std::make_shared<rt::MovieClip>();
    anim->setTotalFrames(5);
    // Parked on a frame other than the first, so that frame 1 after the show proves a restart and
    // not a resume.
    anim->gotoAndStop(4);
    a->stopPlayMCList.push_back(anim);
    a->show();
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_EQ(anim->currentFrame(), 1);
    a->hide();
    EXPECT_FALSE(anim->isPlaying());
}

TEST_F(Registry, HideAllWithoutExceptionsShowsAWaitingWindowWithData) {
    auto a = win(u"A"), b = win(u"B");
    a->show();
    b->show(u"x");
    BaseWindow::hideAll();
    // B's own hide found no entry (it had not been shown with "x"); A's hide then showed B.
    EXPECT_EQ(shown(), std::vector<std::string>{"B"});
    EXPECT_EQ(BaseWindow::showViewList.size(), 1u);
}

TEST_F(Registry, HideAllWalksFromTheLastEntry) {
    // B waits with absent data, so its own hide finds its entry: hidden first, it never shows.
    auto a = win(u"A"), b = win(u"B");
    a->show();
    b->show();
    BaseWindow::hideAll();
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(BaseWindow::isShowSome());
}

TEST_F(Registry, HideAllWithExceptionsKeepsThem) {
    auto a = win(u"A"), b = win(u"B");
    a->show();
    b->show(u"x");
    // B is no exception, yet its waiting entry outlives the call: both entries are left, and that
    // is why A's later hide can bring B up.
    BaseWindow::hideAll({a.get()});
    EXPECT_EQ(shown(), std::vector<std::string>{"A"});
    EXPECT_EQ(BaseWindow::showViewList.size(), 2u);
    a->hide();
    EXPECT_EQ(shown(), std::vector<std::string>{"B"});

    auto m = win(u"M", true);
    m->show();
    BaseWindow::hideAll({b.get()});
    EXPECT_EQ(shown(), std::vector<std::string>{"B"});
}

TEST_F(Registry, HidePaneDoesNotAdvanceTheQueue) {
    auto a = win(u"A"), b = win(u"B");
    a->show();
    b->show();
    events.clear();
    // Unlike hide(), this takes A and its entry away and sends the hide event but leaves B
    // waiting: one entry remains and no show event follows.
    a->hidePane();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(BaseWindow::showViewList.size(), 1u);
    EXPECT_EQ(events, std::vector<std::string>{"event.panel.hide.window"});
}

TEST_F(Registry, ShowAllPaneRaisesInRegistryOrder) {
    auto a = win(u"A", true), b = win(u"B", true);
    a->show();
    b->show();
    // Added last, this sprite lies above both windows. Raising A and then B turns A, B, other into
    // other, A, B; without it the order would be the same before and after.
    root->addChild(box(5, 5, u"other"));
    BaseWindow::showAllPane();
    EXPECT_EQ(shown(), (std::vector<std::string>{"other", "A", "B"}));
}

// x and y are read only when placed is true. The odd default size makes centring end in a half,
// which shows how fractions are cut.
struct PlacementCase {
    int vertical;
    bool placed;
    double x, y;
    double w = 201, h = 101;
};

class Placement : public Registry, public ::testing::WithParamInterface<PlacementCase> {};

// A window of 201 x 101 (unless the case says otherwise) on the 640 x 960 surface.
TEST_P(Placement, PutsTheWindowByItsMode) {
    const auto& c = GetParam();
    auto w = std::make_shared<Win>(u"W", false, c.w, c.h);
    std::vector<std::string> log;
    w->log = &log;
    w->vertical = c.vertical;
    w->show();
    EXPECT_EQ(bool(w->parent()), c.placed);
    EXPECT_EQ(log.size(), 1u);  // showUI runs either way
    // A mode that places nothing still leaves the window registered, so it counts as shown
    // although it has no parent.
    EXPECT_TRUE(BaseWindow::isShowSome());
    if (!c.placed) return;
    EXPECT_DOUBLE_EQ(w->x(), c.x);
    EXPECT_DOUBLE_EQ(w->y(), c.y);
    EXPECT_TRUE(LayoutUtil::isModal());
}

INSTANTIATE_TEST_SUITE_P(Modes, Placement,
                         ::testing::Values(PlacementCase{1, true, 0, 0}, PlacementCase{2, true, 219, 429},
                                           PlacementCase{3, true, 0, 859}, PlacementCase{4, true, 219, 859},
                                           PlacementCase{5, false, 0, 0}, PlacementCase{0, false, 0, 0},
                                           // Larger than the surface: fractions are cut toward zero.
                                           PlacementCase{2, true, -30, 0, 701, 961},
                                           PlacementCase{4, true, -30, -1, 701, 961}));

TEST_F(Registry, NotModalWindowLeavesTheCoverAway) {
    auto w = win(u"W");
    w->isModal = false;
    w->show();
    EXPECT_EQ(shown(), std::vector<std::string>{"W"});
    // shown() filters the cover out, so it is checked here; the fixture starts with a null mask,
    // and null now means none was made.
    EXPECT_FALSE(LayoutUtil::mask);
}

TEST_F(Registry, EscapeCloseHidesTheWindowThroughItsOwnHide) {
    auto a = win(u"A"), b = win(u"B");
    a->show();
    b->show();
    // Had only the panel been taken off, A's entry would still head the queue and B would go on
    // waiting.
    LayoutUtil::removeTopMC();
    EXPECT_EQ(shown(), std::vector<std::string>{"B"});
    EXPECT_EQ(BaseWindow::showViewList.size(), 1u);
}

TEST_F(Registry, DefaultNameCountsTheMillisecondsSinceStart) {
    // The simulated platform is made anew for each test, so this is all the time that has passed.
    sim.clock().advance(1234);
    auto w = std::make_shared<BaseWindow>();
    EXPECT_EQ(w->name(), u"instance1234");
}

TEST_F(Registry, CloseBtnOfTheArtworkIsTheBackButton) {
    ObjectUtil::registerClass(u"test.Panel", [] {
        auto ui = box(100, 100);
        ui->addChild(box(20, 20, u"closeBtn"));
        return ui;
    });
    struct Art : Win {
        using Win::Win;
        bool init(const rt::String& c) { return initialize2(c); }
    };
    auto w = std::make_shared<Art>(u"W");
    // An empty or unregistered name fails without marking the window as initialised, so the third
    // call can still succeed. After that the name no longer matters.
    EXPECT_FALSE(w->init(u""));
    EXPECT_FALSE(w->init(u"test.Missing"));
    EXPECT_TRUE(w->init(u"test.Panel"));
    EXPECT_TRUE(w->init(u"test.Other"));  // initialised already
    w->addChild(w->ui);
    w->show();
    click(*static_cast<rt::DisplayObjectContainer&>(*w->ui).getChildByName(u"closeBtn"));
    EXPECT_FALSE(w->parent());
    EXPECT_FALSE(BaseWindow::isShowSome());
    // Class registrations are not among the lists the fixture resets, so the factory is taken out
    // here before later tests run.
    ObjectUtil::registerClass(u"test.Panel", nullptr);
}

TEST_F(Registry, FocusOnAButtonOfTheClosingWindowIsCleared) {
    auto w = win(u"W");
    auto btn = std::make_shared<rt::SimpleButton>(box(20, 20), nullptr, nullptr, box(20, 20));
    w->addChild(btn);
    w->show();
    sim.stage().setFocus(btn.get());
    root->removeChild(*w);  // not through hide: the focus stays until the window leaves the tree
    // The focus becomes null here, whereas LayoutUtil::hide would have given it to the stage.
    EXPECT_EQ(sim.stage().focus(), nullptr);
}

TEST_F(Registry, FocusIsClearedFromAButtonOverTheClosingWindowOnly) {
    // Shown again and again, the window lies at (219, 429) to (420, 530); the buttons are 5 x 5 on the root.
    auto w = std::make_shared<Win>(u"W", false, 201, 101);
    // The second button starts 5 to the right of the window's edge at 420 and the third 5 below
    // its edge at 530, so both keep the focus. The last one, at (417, 527), overlaps the corner by
    // 3 x 3 and loses it.
    struct Case {
        double x, y;
        bool kept;
    } cases[] = {{0, 0, true}, {425, 429, true}, {219, 535, true}, {417, 527, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        auto btn = std::make_shared<rt::SimpleButton>(box(5, 5), nullptr, nullptr, box(5, 5));
        btn->setX(c.x);
        btn->setY(c.y);
        root->addChild(btn);
        // Every round shows with the same absent data, so the window is placed again instead of
        // queueing behind itself.
        w->show();
        sim.stage().setFocus(btn.get());
        root->removeChild(*w);  // not through hide, which gives the focus to the screen anyway
        EXPECT_EQ(sim.stage().focus(), c.kept ? btn.get() : nullptr);
        root->removeChild(*btn);
    }
}
