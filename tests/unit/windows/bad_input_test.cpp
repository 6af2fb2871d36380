// Odd input to the window kit: a message whose value is NaN still closes, and a layout list with a hole is
// refused with a TypeError before anything moves, where it used to bring the process down.
#include <cmath>
#include <functional>
#include <limits>

#include "pelmo/main/MsgManager.h"
#include "tests/unit/windows/windows_fixture.h"

using namespace pelmo;
using namespace pelmo::test;

namespace {

std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const rt::Error& e) {
        return e.toString();
    }
    return "";
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

class BadInput : public WindowKit {};

TEST_F(BadInput, AMessageBoxShownWithNaNIsRegisteredOnceAndClosesWithOk) {
    auto box = MsgManager::show(NaN);
    EXPECT_EQ(box->text()->text(), u"NaN");
    // Shown again with the same data: placed again, no second entry.
    static_cast<BaseWindow&>(*box).show(NaN);
    EXPECT_EQ(BaseWindow::showViewList.size(), 1u);
    click(*box->okBtn());
    EXPECT_FALSE(box->parent());
    EXPECT_TRUE(BaseWindow::showViewList.empty());
    EXPECT_FALSE(LayoutUtil::mask->parent());
}

TEST_F(BadInput, ALayoutListWithANullItemIsRefusedAndNothingMoves) {
    struct Case {
        const char* what;
        std::function<void(LayoutUtil::Items&, rt::DisplayObjectContainer*)> layout;
        std::string error;
    };
    const Case cases[] = {
        {"row",
         [](LayoutUtil::Items& items, rt::DisplayObjectContainer* c) {
             LayoutUtil::layoutSpriteAtSprite(items, c);
         },
         "TypeError: LayoutUtil.layoutSpriteAtSprite: item 1 of the list is null"},
        {"column",
         [](LayoutUtil::Items& items, rt::DisplayObjectContainer* c) {
             LayoutUtil::layoutSpriteAtSprite(items, c, 5, 0, true);
         },
         "TypeError: LayoutUtil.layoutSpriteAtSprite: item 1 of the list is null"},
        {"grid",
         [](LayoutUtil::Items& items, rt::DisplayObjectContainer* c) { LayoutUtil::flowLayout(items, c); },
         "TypeError: LayoutUtil.flowLayout: item 1 of the list is null"},
        {"wrapping flow",
         [](LayoutUtil::Items& items, rt::DisplayObjectContainer* c) {
             LayoutUtil::noWidthflowLayout(items, c);
         },
         "TypeError: LayoutUtil.noWidthflowLayout: item 1 of the list is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto container = box(400, 400, u"container");
        auto first = box(100, 50, u"first"), last = box(100, 50, u"last");
        first->setX(7);
        LayoutUtil::Items items{first, nullptr, last};
        EXPECT_EQ(errorOf([&] { c.layout(items, container.get()); }), c.error);
        // The list is whole, the container empty, the items where they were.
        EXPECT_EQ(items, (LayoutUtil::Items{first, nullptr, last}));
        EXPECT_EQ(container->numChildren(), 0);
        EXPECT_EQ(first->x(), 7);
    }
}
