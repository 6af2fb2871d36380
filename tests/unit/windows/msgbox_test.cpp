// Message boxes: the two forms, their one-shot callbacks (run before the box leaves the screen), stacked
// alerts with the cover beneath the top one, and the artwork's parts.
#include "pelmo/artwork/Artwork.h"
#include "pelmo/artwork/MsgBoxArt.h"
#include "pelmo/main/MsgManager.h"
#include "platform/render/renderer.h"
#include "runtime/display/bitmap_data.h"
#include "tests/unit/windows/windows_fixture.h"

using namespace pelmo;
using namespace pelmo::test;

// Fixture for the box tests. Its stack() turns the display list into plain strings, so a test can
// compare the order of boxes and cover in one line.
class MsgBox : public WindowKit {
protected:
    // The root's children, bottom first, with boxes named by their message.
    std::vector<std::string> stack() const {
        std::vector<std::string> out;
        for (const auto& c : root->children()) {
            // The cast picks out the message boxes; anything else on the root, such as the cover,
            // goes by its display name.
            if (auto* m = dynamic_cast<MsgManager*>(c.get()))
                out.push_back(rt::toUtf8(m->text()->text()));
            else
                out.push_back(rt::toUtf8(c->name()));
        }
        return out;
    }
};

// An alert puts two children on the root, the cover first and the box above it, and hides the two
// buttons of the confirmation form.
TEST_F(MsgBox, AlertShowsTheTextAndOnlyTheOkButton) {
    auto box = MsgManager::show(u"当前网络不可用，建议连接网络进行游戏");
    ASSERT_TRUE(box->parent());
    EXPECT_EQ(box->text()->text(), u"当前网络不可用，建议连接网络进行游戏");
    EXPECT_TRUE(box->okBtn()->visible());
    EXPECT_FALSE(box->sureBtn()->visible());
    EXPECT_FALSE(box->cancelBtn()->visible());
    EXPECT_EQ(stack(), (std::vector<std::string>{"modalMask", "当前网络不可用，建议连接网络进行游戏"}));
    // Centred on the design surface, and inside it.
    EXPECT_DOUBLE_EQ(box->x(), std::trunc((640 - box->width()) / 2));
    // The position is cut to a whole pixel, not rounded: a box 301 high would give 329.5 and sit
    // at 329.
    EXPECT_DOUBLE_EQ(box->y(), std::trunc((960 - box->height()) / 2));
    EXPECT_LE(box->width(), 640);
}

// The same three buttons as in the alert, with their visibility the other way round.
TEST_F(MsgBox, ConfirmShowsSureAndCancel) {
    auto box = MsgManager::confirm(42);
    EXPECT_EQ(box->text()->text(), u"42");  // not text: its text form
    EXPECT_FALSE(box->okBtn()->visible());
    EXPECT_TRUE(box->sureBtn()->visible());
    EXPECT_TRUE(box->cancelBtn()->visible());
}

// One click on one form. The expected entries join the callback's name with where the box was when
// it ran.
struct CallbackCase {
    const char* what;
    int type;                // 1 alert, 2 confirmation
    const char16_t* button;  // the button clicked
    std::vector<std::string> expected;
};

class Callbacks : public MsgBox, public ::testing::WithParamInterface<CallbackCase> {};

// The callback has to run before the box is taken off its parent, so each note records whether the
// parent was still set at that moment.
TEST_P(Callbacks, RunOnceAndWhileTheBoxIsOnScreen) {
    const auto& c = GetParam();
    std::vector<std::string> calls;
    std::shared_ptr<MsgManager> box;
    auto note = [&](std::string what) {
        // The box is captured by reference because it is still null when the note is built and is
        // read at the click. The name is copied, since the parameter is gone once note returns.
        return [&, what] { calls.push_back(what + (box->parent() ? " on screen" : " gone")); };
    };
    box = c.type == 1 ? MsgManager::show(u"m", nullptr, note("finish"))
                      : MsgManager::confirm(u"m", nullptr, note("sure"), note("cancel"));
    // The button is looked up by name in the box's artwork, so one test body serves all three
    // buttons.
    auto* btn = static_cast<rt::DisplayObjectContainer&>(*box->ui).getChildByName(c.button).get();
    click(*btn);
    EXPECT_FALSE(box->parent()) << c.what;
    // Clicked again (the button is off screen now) and hidden again: nothing runs twice.
    btn->dispatchEvent(*std::make_unique<rt::MouseEvent>(rt::MouseEvent::CLICK));
    // Hiding a box that is already closed must be harmless and must not run the callback a second
    // time.
    box->hide();
    EXPECT_EQ(calls, c.expected) << c.what;
    EXPECT_FALSE(BaseWindow::isShowSome());
    // An empty root means the cover has gone too, not just the box.
    EXPECT_TRUE(root->children().empty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, Callbacks,
                         ::testing::Values(CallbackCase{"alert ok", 1, u"okBtn", {"finish on screen"}},
                                           CallbackCase{"confirm sure", 2, u"sureBtn", {"sure on screen"}},
                                           CallbackCase{
                                               "confirm cancel", 2, u"cancelBtn", {"cancel on screen"}}));

// A callback has to be let go before it is called. If it were dropped afterwards, the throw would
// skip that step and the second click would run it again.
TEST_F(MsgBox, AButtonCallbackThatFailsIsNotRunAgain) {
    // The failure leaves the box on screen; the next click of the same button only closes it.
    for (const char16_t* button : {u"sureBtn", u"cancelBtn"}) {
        SCOPED_TRACE(rt::toUtf8(button));
        int calls = 0;
        // One failing function serves both buttons; the count starts at zero for each button, so
        // the two rounds don't mix.
        auto fail = [&] {
            ++calls;
            throw rt::Error("callback failed");
        };
        auto box = MsgManager::confirm(u"m", nullptr, fail, fail);
        auto* btn = static_cast<rt::DisplayObjectContainer&>(*box->ui).getChildByName(button).get();
        click(*btn);
        EXPECT_EQ(calls, 1);
        // The throw comes before the step that hides the box, so it is still up here. The second
        // click needs that, hence the assertion that stops the test.
        ASSERT_TRUE(box->parent());
        click(*btn);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(box->parent());
    }
}

// The callback is optional, and closing without one must still bring the modal count back to zero
// and remove the cover.
TEST_F(MsgBox, AlertWithoutCallbackJustCloses) {
    auto box = MsgManager::show(u"m");
    click(*box->okBtn());
    EXPECT_TRUE(root->children().empty());
    EXPECT_EQ(LayoutUtil::modalNum, 0);
}

// There is a single cover however many alerts are open: modalNum counts two, while the stack holds
// one modalMask that moves to just below the top box.
TEST_F(MsgBox, TwoAlertsStackWithTheCoverBeneathTheTopOne) {
    auto first = MsgManager::show(u"one");
    auto second = MsgManager::show(u"two");
    EXPECT_EQ(stack(), (std::vector<std::string>{"one", "modalMask", "two"}));
    EXPECT_EQ(LayoutUtil::modalNum, 2);
    click(*second->okBtn());
    // Closing the top alert moves the cover down under the remaining one instead of removing it.
    EXPECT_EQ(stack(), (std::vector<std::string>{"modalMask", "one"}));
    EXPECT_TRUE(first->parent());
    click(*first->okBtn());
    EXPECT_TRUE(stack().empty());
}

// The callback runs while the first box is still up, so for a moment two are open. Closing the
// first must then take away only that box and leave the cover to the new one.
TEST_F(MsgBox, BoxOpenedFromACallbackLandsAboveTheClosingOne) {
    std::shared_ptr<MsgManager> next;
    auto box = MsgManager::confirm(u"first", nullptr, [&] { next = MsgManager::show(u"next"); });
    click(*box->sureBtn());
    ASSERT_TRUE(next);
    EXPECT_EQ(stack(), (std::vector<std::string>{"modalMask", "next"}));
    // Two opened and one closed leave a count of one; a close that reset the count would lose
    // track of the new box.
    EXPECT_EQ(LayoutUtil::modalNum, 1);
}

// The second removal finds nothing open and must do nothing: the count stays at one.
TEST_F(MsgBox, EscapeCloseRunsTheFinishCallbackOnce) {
    int calls = 0;
    MsgManager::show(u"m", nullptr, [&] { ++calls; });
    LayoutUtil::removeTopMC();
    LayoutUtil::removeTopMC();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(root->children().empty());
}

TEST_F(MsgBox, ArtworkIsFoundByItsQualifiedName) {
    // Registration comes first, because the lookups by name below depend on it.
    Artwork::registerAll();
    for (const char16_t* name : {Artwork::MSG_BOX, Artwork::MODAL_MASK})
        EXPECT_TRUE(ObjectUtil::getClass(name)) << rt::toUtf8(name);
    // The artwork is made through its name and comes back as a general type, so the casts check
    // that the class and its named parts are the right ones.
    auto art = std::dynamic_pointer_cast<MsgBoxArt>(Artwork::make(Artwork::MSG_BOX));
    ASSERT_TRUE(art);
    for (const char16_t* name : {u"okBtn", u"sureBtn", u"cancelBtn"})
        EXPECT_TRUE(std::dynamic_pointer_cast<rt::SimpleButton>(art->getChildByName(name)))
            << rt::toUtf8(name);
    EXPECT_TRUE(std::dynamic_pointer_cast<rt::TextField>(art->getChildByName(u"text")));
}

// 200 characters don't fit at the normal size, so the text is wrapped and its font made smaller
// until it lies between kTextTop and kTextBottom, with half a pixel of tolerance.
TEST_F(MsgBox, LongMessagesWrapAndStayInsideTheBand) {
    auto box = MsgManager::show(rt::String(200, u'游'));
    auto* t = box->text();
    EXPECT_TRUE(t->wordWrap());
    EXPECT_GT(t->numLines(), 3);
    EXPECT_LT(t->defaultTextFormat().size, MsgBoxArt::kFontSize);
    EXPECT_GE(t->y(), MsgBoxArt::kTextTop);
    EXPECT_LE(t->y() + t->height(), MsgBoxArt::kTextBottom + 0.5);
    // Opened while the long one is still up: the smaller font must not carry over to the next box.
    auto shortBox = MsgManager::show(u"短");
    EXPECT_EQ(shortBox->text()->numLines(), 1);
    EXPECT_EQ(shortBox->text()->defaultTextFormat().size, MsgBoxArt::kFontSize);
}

// Checks drawn pixels instead of properties. The stage is made white first, so any darkening at
// the corner comes from the cover.
TEST_F(MsgBox, DrawnDarkAroundALightCard) {
    sim.stage().setColor(0xFFFFFF);
    auto box = MsgManager::show(u"m");
    auto bmp = rt::render::renderStage(sim.stage());
    // Brightness as the plain sum of red, green and blue, from 0 to 765; a mid grey of 0x808080
    // gives 384, which would pass as dark below.
    auto lum = [&](double x, double y) {
        std::uint32_t p = bmp->getPixel(int(x), int(y));
        return ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
    };
    // Bounds are taken in stage coordinates, the same ones the rendered bitmap is read with.
    auto b = box->getBounds(&sim.stage());
    EXPECT_LT(lum(5, 5), 450);                          // the cover darkens the white stage (765)
    EXPECT_GT(lum(b.x + 120, b.y + 40), 700);           // the card's paper
    EXPECT_GT(lum(b.x + 30, b.y + b.height / 2), 650);  // the message band
}
