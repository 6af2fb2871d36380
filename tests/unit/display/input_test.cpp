// Pointer input through the stage: hit testing, event phases, priorities, clicks, double clicks, touch,
// button states, rolls, focus, keys and drag.
#include "runtime/events/keyboard_event.h"
#include "tests/unit/display/display_fixture.h"

namespace rt::test {
namespace {

// Feeds the stage synthetic moves, presses, releases and keys, and checks which object is hit and
// which events its listeners see, in what order. Tests build a small tree on the fixture's stage
// and attach listeners that append to an EventTranscript or bump a counter; where a transcript is
// joined and compared as one string, a changed order fails as surely as a missing event. The stage
// carries state from call to call (object under the pointer, pressed target, focus, drag), so the
// order of pointer calls inside a test matters. Double click timing runs on the fixture's clock,
// which the test advances by hand.
class InputTest : public DisplayTest {};

TEST_F(InputTest, HitTargets) {
    // stage
    //   clip (x 100)           mouseEnabled
    //     btn   (0,0 50x50)
    //     label (shape over btn's right half: blocks, clip takes it)
    //   cover (0,200 100x100)  mouseEnabled=false, mouseChildren=false: transparent
    //   under (0,200 100x100)  below cover
    //   hidden (300,0)         invisible
    //   masked (400,0 100x100) masked to its left half
    //   scrolled (0,400)       window 20x20 onto a 100x100 child
    //   group (200,0)          mouseChildren=false
    auto clip = stage().addChild(std::make_shared<Sprite>());
    clip->setName(u"clip");
    clip->setX(100);
    auto btn = clip->addChild(box(0, 0, 50, 50, 0, u"btn"));
    auto label = std::make_shared<Shape>();
    label->graphics().beginFill(0);
    label->graphics().drawRect(25, 0, 25, 50);
    clip->addChild(label);

    auto under = stage().addChild(box(0, 200, 100, 100, 0, u"under"));
    auto cover = stage().addChild(box(0, 200, 100, 100, 0, u"cover"));
    cover->setMouseEnabled(false);
    cover->setMouseChildren(false);
    auto hidden = stage().addChild(box(300, 0, 50, 50, 0, u"hidden"));
    hidden->setVisible(false);
    auto masked = stage().addChild(box(400, 0, 100, 100, 0, u"masked"));
    auto maskShape = std::make_shared<Shape>();
    maskShape->graphics().beginFill(0);
    // The mask is a child of the stage at its origin, so its rectangle is in stage coordinates: x
    // 400 to 450 is the left half of masked, which itself sits at x 400.
    maskShape->graphics().drawRect(400, 0, 50, 100);
    stage().addChild(maskShape);
    masked->setMask(maskShape);
    auto scrolled = stage().addChild(std::make_shared<Sprite>());
    scrolled->setName(u"scrolled");
    scrolled->setY(400);
    scrolled->addChild(box(0, 0, 100, 100, 0, u"content"));
    // The window shows content's first 20 rows at stage y 400 to 420. The point (10,410) is local
    // (10,10) and hits; (50,450) is local (50,50), inside the content but outside the window.
    scrolled->setScrollRect(Rect{0, 0, 20, 20});
    auto group = stage().addChild(std::make_shared<Sprite>());
    group->setName(u"group");
    group->setX(200);
    // The point (210,10) lies on member, but with mouseChildren off the group answers in its
    // place.
    group->setMouseChildren(false);
    group->addChild(box(0, 0, 50, 50, 0, u"member"));

    struct Case {
        double x, y;
        const char* want;
    } cases[] = {
        {110, 10, "btn"},     {140, 10, "clip"},  // label shape blocks btn; its container takes it
        {10, 210, "under"},   {500, 500, "stage"}, {310, 10, "stage"},  // invisible
        {410, 10, "masked"},  {460, 10, "stage"},                       // outside the mask
        {10, 410, "content"}, {50, 450, "stage"},                       // outside the scroll window
        {210, 10, "group"},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed coordinates tell which
    // row failed.
    for (auto& c : cases) EXPECT_EQ(nameOf(stage().hitTarget({c.x, c.y})), c.want) << c.x << "," << c.y;

    // A disabled object is transparent: what lies below it takes the hit.
    btn->setMouseEnabled(false);
    // The label starts at local x 25 and this point is local x 10, so without btn nothing of clip
    // is left here.
    EXPECT_EQ(nameOf(stage().hitTarget({110, 10})), "stage");
    auto bg = std::make_shared<Shape>();
    bg->graphics().beginFill(0);
    bg->graphics().drawRect(0, 0, 50, 50);
    clip->addChildAt(bg, 0);  // a plain shape under the disabled btn: clip takes it
    EXPECT_EQ(nameOf(stage().hitTarget({110, 10})), "clip");
    // The shape still lies under the point, but clip can no longer take the hit for it.
    clip->setMouseEnabled(false);
    EXPECT_EQ(nameOf(stage().hitTarget({110, 10})), "stage");

    // hitTestPoint takes stage coordinates. With the last argument true the mask counts, so x 460
    // misses; with false the box from x 400 to 500 decides.
    EXPECT_TRUE(masked->hitTestPoint(410, 10, true));
    EXPECT_FALSE(masked->hitTestPoint(460, 10, true));
    EXPECT_TRUE(masked->hitTestPoint(460, 10, false));  // bounds ignore the mask
}

TEST_F(InputTest, ShapeFlagFollowsTheDrawing) {
    auto s = std::make_shared<Shape>();
    s->graphics().beginFill(0);
    s->graphics().drawCircle(50, 50, 50);
    stage().addChild(s);
    EXPECT_TRUE(s->hitTestPoint(50, 50, true));
    // The corner (5,5) is about 63.6 from the centre (50,50), beyond the radius of 50, yet inside
    // the bounding square 0 to 100. Only the shape flag tells the two apart.
    EXPECT_FALSE(s->hitTestPoint(5, 5, true));
    EXPECT_TRUE(s->hitTestPoint(5, 5, false));
    auto ring = std::make_shared<Shape>();  // two outlines in one fill: even-odd leaves a hole
    ring->graphics().beginFill(0);
    ring->graphics().drawRect(0, 0, 100, 100);
    // There is no endFill between the two rectangles, so they form one path. (10,10) is inside one
    // outline and counts as filled; (50,50) is inside both and counts as a hole.
    ring->graphics().drawRect(25, 25, 50, 50);
    ring->graphics().endFill();
    EXPECT_TRUE(ring->hitTestPoint(10, 10, true));
    EXPECT_FALSE(ring->hitTestPoint(50, 50, true));
    // Circle and ring both have the bounding square 0 to 100, so the objects overlap.
    EXPECT_TRUE(s->hitTestObject(*ring));
}

TEST_F(InputTest, ClickPhasesTranscript) {
    auto clip = stage().addChild(std::make_shared<Sprite>());
    clip->setName(u"clip");
    auto btn = clip->addChild(box(0, 0, 50, 50, 0, u"btn"));
    EventTranscript log;
    // The chain is listed from the stage inward. One click is logged on the way down, at btn, and
    // on the way back up; btn appears once, as target.
    log.phases(MouseEvent::CLICK, {&stage(), clip.get(), btn.get()});
    stage().pointerDown(10, 10);
    stage().pointerUp(10, 10);
    EXPECT_EQ(log.joined(), "capture:stage → capture:clip → target:btn → bubble:clip → bubble:stage");
}

TEST_F(InputTest, PointerSequenceAndCoordinates) {
    auto clip = stage().addChild(std::make_shared<Sprite>());
    clip->setName(u"clip");
    clip->setX(100);
    // Position and scale both enter localX: stage x 120 gives (120 - 100) / 2 = 10.
    clip->setScaleX(2);
    auto btn = clip->addChild(box(0, 0, 50, 50, 0, u"btn"));
    EventTranscript log;
    for (const char16_t* t :
         {MouseEvent::MOUSE_OVER, MouseEvent::ROLL_OVER, MouseEvent::MOUSE_MOVE, MouseEvent::MOUSE_DOWN,
          MouseEvent::MOUSE_UP, MouseEvent::CLICK, MouseEvent::MOUSE_OUT, MouseEvent::ROLL_OUT})
        btn->on(t, [&log](Event& e) {
            auto& m = static_cast<MouseEvent&>(e);
            log.add(toUtf8(e.type()) + "@" + std::to_string(int(m.localX)) + "," +
                    std::to_string(int(m.stageX)));
        });
    // One move onto btn yields three events: mouseOver, then rollOver, then mouseMove.
    stage().pointerMove(120, 10);
    stage().pointerDown(120, 10);
    stage().pointerUp(120, 10);
    // Leaving sends mouseOut before rollOut, both with the new position: (400 - 100) / 2 = 150,
    // which is past btn's width of 50. btn gets no mouseMove for this step, as the pointer is no
    // longer on it.
    stage().pointerMove(400, 10);
    EXPECT_EQ(log.joined(),
              "mouseOver@10,120 → rollOver@10,120 → mouseMove@10,120 → mouseDown@10,120 → mouseUp@10,120 → "
              "click@10,120 → mouseOut@150,400 → rollOut@150,400");
}

TEST_F(InputTest, RollNoticesFollowTheChain) {
    auto outer = stage().addChild(std::make_shared<Sprite>());
    outer->setName(u"outer");
    auto a = outer->addChild(box(0, 0, 50, 50, 0, u"a"));
    auto b = outer->addChild(box(60, 0, 50, 50, 0, u"b"));
    EventTranscript log;
    // The listener captures o by value because it runs after the loop variable is gone; log is
    // captured by reference so that all of them write to one transcript.
    for (DisplayObject* o : {(DisplayObject*)outer.get(), (DisplayObject*)a.get(), (DisplayObject*)b.get()})
        for (const char16_t* t : {MouseEvent::ROLL_OVER, MouseEvent::ROLL_OUT})
            o->on(t, [&log, o](Event& e) { log.add(toUtf8(e.type()) + ":" + toUtf8(o->name())); });
    // Roll overs run from the outermost object inward and roll outs from the innermost outward, so
    // entering logs outer before a, and the last move logs b before outer.
    stage().pointerMove(10, 10);
    stage().pointerMove(70, 10);  // a to b: outer stays rolled over
    stage().pointerMove(300, 300);
    EXPECT_EQ(log.joined(),
              "rollOver:outer → rollOver:a → rollOut:a → rollOver:b → rollOut:b → rollOut:outer");
}

TEST_F(InputTest, PrioritiesAndStopImmediatePropagation) {
    auto clip = stage().addChild(std::make_shared<Sprite>());
    clip->setName(u"clip");
    auto btn = clip->addChild(box(0, 0, 50, 50, 0, u"btn"));
    EventTranscript log;
    btn->on(MouseEvent::CLICK, [&](Event&) { log.add("normal"); });
    // Captured by reference, so the same listener stops the first click and lets the second one
    // through.
    bool gateOpen = false;
    // Added second but run first, because of its priority of 9999. While the gate is closed,
    // stopImmediatePropagation holds back the other listeners on btn and also the bubbling to
    // clip.
    btn->on(
        MouseEvent::CLICK,
        [&](Event& e) {
            log.add("gate");
            if (!gateOpen) e.stopImmediatePropagation();
        },
        9999);
    // Priority 5 places this after the gate and before the listener with the default priority,
    // although that one was added first.
    btn->on(
        MouseEvent::CLICK, [&](Event&) { log.add("high"); }, 5);
    clip->on(MouseEvent::CLICK, [&](Event&) { log.add("clip"); });

    stage().pointerDown(10, 10);
    stage().pointerUp(10, 10);
    EXPECT_EQ(log.joined(), "gate");
    log.clear();
    gateOpen = true;
    stage().pointerDown(10, 10);
    stage().pointerUp(10, 10);
    EXPECT_EQ(log.joined(), "gate → high → normal → clip");
}

TEST_F(InputTest, ClickNeedsPressAndReleaseOnOneTarget) {
    auto a = stage().addChild(box(0, 0, 50, 50, 0, u"a"));
    auto b = stage().addChild(box(100, 0, 50, 50, 0, u"b"));
    int clicks = 0, outside = 0;
    // Both boxes share one counter, so a stray click on either of them would show.
    for (auto* o : {a.get(), b.get()}) o->on(MouseEvent::CLICK, [&](Event&) { ++clicks; });
    a->on(MouseEvent::RELEASE_OUTSIDE, [&](Event&) { ++outside; });
    stage().pointerDown(10, 10);
    // The press is on a and the release on b. Neither gets a click, and a, which was pressed,
    // hears of the release elsewhere.
    stage().pointerUp(110, 10);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(outside, 1);
}

TEST_F(InputTest, DoubleClickOnlyWhenEnabled) {
    auto a = stage().addChild(box(0, 0, 50, 50, 0, u"a"));
    EventTranscript log;
    for (const char16_t* t : {MouseEvent::CLICK, MouseEvent::DOUBLE_CLICK})
        a->on(t, [&](Event& e) { log.add(toUtf8(e.type())); });
    // The clock moves 100 ms after each click, so the second press of a pair comes 100 ms after
    // the first.
    auto twice = [&] {
        for (int i = 0; i < 2; ++i) {
            stage().pointerDown(10, 10);
            stage().pointerUp(10, 10);
            plat().clock().advance(100);
        }
    };
    twice();
    EXPECT_EQ(log.joined(), "click → click");
    log.clear();

    a->setDoubleClickEnabled(true);
    // A long pause keeps the clicks of the previous round from pairing with the next one.
    plat().clock().advance(1000);
    twice();
    // The second click arrives as doubleClick in place of click, not in addition to it.
    EXPECT_EQ(log.joined(), "click → doubleClick");
    log.clear();

    plat().clock().advance(1000);  // too slow for a double click
    stage().pointerDown(10, 10);
    stage().pointerUp(10, 10);
    // A gap of 100 ms made a double click above and 600 ms must not, so the limit is pinned only
    // to somewhere between the two.
    plat().clock().advance(600);
    stage().pointerDown(10, 10);
    stage().pointerUp(10, 10);
    EXPECT_EQ(log.joined(), "click → click");
}

TEST_F(InputTest, TouchNoticesOnATouchDevice) {
    auto a = stage().addChild(box(0, 0, 50, 50, 0, u"a"));
    EventTranscript log;
    for (const char16_t* t : {TouchEvent::TOUCH_BEGIN, TouchEvent::TOUCH_END, TouchEvent::TOUCH_TAP,
                              MouseEvent::MOUSE_DOWN, MouseEvent::CLICK})
        a->on(t, [&](Event& e) { log.add(toUtf8(e.type())); });
    stage().pointerDown(10, 10);
    stage().pointerUp(10, 10);
    // Touch events are off until asked for, so the touch listeners stay silent here.
    EXPECT_EQ(log.joined(), "mouseDown → click");
    log.clear();
    // Touch events join the mouse events instead of replacing them. The order is part of the
    // check: touchEnd comes before click, and touchTap comes last.
    stage().setTouchEvents(true);
    stage().pointerDown(10, 10);
    stage().pointerUp(10, 10);
    EXPECT_EQ(log.joined(), "touchBegin → mouseDown → touchEnd → click → touchTap");
}

TEST_F(InputTest, ButtonStatesFollowThePointer) {
    auto up = box(0, 0, 50, 50, 0x0000FF), over = box(0, 0, 50, 50, 0x00FF00),
         down = box(0, 0, 50, 50, 0xFF0000);
    // The up box is passed a second time as the fourth argument, the hit area, so the button
    // reacts over the same 50x50 square in whatever state it shows.
    auto btn = std::make_shared<SimpleButton>(up, over, down, up);
    btn->setName(u"btn");
    stage().addChild(btn);
    int clicks = 0;
    btn->on(MouseEvent::CLICK, [&](Event&) { ++clicks; });
    EXPECT_EQ(btn->currentState(), up);
    stage().pointerMove(10, 10);
    EXPECT_EQ(btn->currentState(), over);
    stage().pointerDown(10, 10);
    EXPECT_EQ(btn->currentState(), down);
    stage().pointerUp(10, 10);
    EXPECT_EQ(btn->currentState(), over);
    EXPECT_EQ(clicks, 1);
    stage().pointerMove(100, 100);
    EXPECT_EQ(btn->currentState(), up);
    // The hit test reports the button itself, not the box that stands for its current state.
    EXPECT_EQ(nameOf(stage().hitTarget({10, 10})), "btn");
    stage().pointerMove(10, 10);
    EXPECT_TRUE(stage().handCursor());
    btn->setEnabled(false);
    // The pointer is still over the button. The move makes the stage look again, and a disabled
    // button shows its up state and no hand cursor.
    stage().pointerMove(11, 10);
    EXPECT_EQ(btn->currentState(), up);
    EXPECT_FALSE(stage().handCursor());
}

TEST_F(InputTest, FocusAndKeys) {
    auto field = std::make_shared<TextField>();
    field->setName(u"field");
    field->setType(TextFieldType::INPUT);
    stage().addChild(field);
    EventTranscript log;
    field->on(FocusEvent::FOCUS_IN, [&](Event&) { log.add("in"); });
    field->on(FocusEvent::FOCUS_OUT, [&](Event&) { log.add("out"); });
    field->on(KeyboardEvent::KEY_DOWN, [&](Event& e) {
        log.add("key:field");
        // preventDefault for this key is what makes dispatchKey return false below.
        if (static_cast<KeyboardEvent&>(e).keyCode == Keyboard::BACK) e.preventDefault();
    });
    // The phase shows how the key reached the stage: bubble when it came up from the focused
    // field, target when nothing had focus.
    stage().on(KeyboardEvent::KEY_DOWN, [&](Event& e) { log.add("key:" + phaseName(e.eventPhase())); });

    stage().pointerDown(10, 10);  // pressing an input field focuses it
    stage().pointerUp(10, 10);
    EXPECT_EQ(stage().focus(), field.get());
    KeyboardEvent k1(KeyboardEvent::KEY_DOWN, Keyboard::BACK);
    EXPECT_FALSE(stage().dispatchKey(k1));

    stage().pointerDown(300, 300);  // pressing elsewhere takes focus out of the field
    EXPECT_EQ(stage().focus(), nullptr);
    // A fresh event is needed, because k1 has already been prevented by the field's listener.
    KeyboardEvent k2(KeyboardEvent::KEY_DOWN, Keyboard::BACK);
    EXPECT_TRUE(stage().dispatchKey(k2));
    EXPECT_EQ(log.joined(), "in → key:field → key:bubble → out → key:target");

    stage().setFocus(field.get());
    log.clear();
    int changes = 0;
    field->on(Event::CHANGE, [&](Event&) { ++changes; });
    // Sends one key press by key code and character code, and returns dispatchKey's result, which
    // is false when a listener prevented the key.
    auto type = [&](unsigned key, unsigned ch) {
        KeyboardEvent k(KeyboardEvent::KEY_DOWN, key, ch);
        return stage().dispatchKey(k);
    };
    // The text goes a, ab, a, empty, 你. These four key edits give the four CHANGE events; setText
    // and the prevented key add none, although the listener is already attached.
    field->setText(u"a");
    type(0, u'b');
    type(8, 0);
    type(8, 0);
    type(0, u'你');
    EXPECT_FALSE(type(Keyboard::BACK, 0));  // the field's own listener still prevents
    EXPECT_EQ(field->text(), u"你");
    EXPECT_EQ(changes, 4);

    // One character per key: a character beyond the BMP is one pair, control chords and DEL type nothing,
    // Backspace takes the whole pair, and maxChars counts code units.
    struct Case {
        // 0x1F600 lies beyond 0xFFFF and becomes two units: 0x1F600 - 0x10000 = 0xF600, whose
        // upper ten bits give 0xD83D and lower ten bits 0xDE00.
        unsigned charCode;
        bool ctrl;
        // The whole text expected after the key. The last row splits its literal because a hex
        // escape swallows every hex digit after it, and d is one.
        String after;
    } cases[] = {
        {0x1F600, false, u"你\xD83D\xDE00"},
        {u'c', true, u"你\xD83D\xDE00"},
        {0x7F, false, u"你\xD83D\xDE00"},
        {u'd', false,
         u"你\xD83D\xDE00"
         u"d"},
    };
    // The rows share one field and build on each other, starting from 你, so their order matters.
    for (const auto& c : cases) {
        KeyboardEvent k(KeyboardEvent::KEY_DOWN, 0, c.charCode);
        k.ctrlKey = c.ctrl;
        stage().dispatchKey(k);
        EXPECT_EQ(field->text(), c.after) << c.charCode;
    }
    // The first Backspace removes d. The second removes both units of the pair, so no lone
    // surrogate stays behind.
    type(8, 0);
    type(8, 0);
    EXPECT_EQ(field->text(), u"你");
    // 你 takes one unit. The pair would make three and is refused whole instead of being cut; e
    // makes two and fits.
    field->setMaxChars(2);
    type(0, 0x1F600);  // a pair does not fit in the one unit left
    type(0, u'e');
    EXPECT_EQ(field->text(), u"你e");

    stage().removeChild(*field);
    EXPECT_EQ(stage().focus(), nullptr);  // off the stage, no focus
}

TEST_F(InputTest, ListenerExceptionsReachTheFunnel) {
    auto a = stage().addChild(box(0, 0, 50, 50, 0, u"a"));
    std::vector<std::string> errors;
    plat().app().on(UncaughtErrorEvent::UNCAUGHT_ERROR,
                    [&](Event& e) { errors.push_back(static_cast<UncaughtErrorEvent&>(e).text()); });
    // The exception must not escape from pointerDown. It is reported to the application, and the
    // press is still remembered, so the release completes a click.
    a->on(MouseEvent::MOUSE_DOWN, [](Event&) { throw Error("boom"); });
    int clicks = 0;
    a->on(MouseEvent::CLICK, [&](Event&) { ++clicks; });
    stage().pointerDown(10, 10);
    stage().pointerUp(10, 10);
    // Comparing the whole vector also proves that the error was reported just once.
    EXPECT_EQ(errors, std::vector<std::string>{"Error: boom"});
    EXPECT_EQ(clicks, 1);  // the input state survived
}

TEST_F(InputTest, DragFollowsThePointerWithinBounds) {
    auto panel = stage().addChild(box(100, 100, 50, 50, 0, u"panel"));
    // Index 0 puts target behind panel, so the press and the drag start on panel.
    auto target = stage().addChildAt(box(300, 300, 100, 100, 0, u"target"), 0);
    stage().pointerMove(110, 120);
    stage().pointerDown(110, 120);
    // The grab offset is pointer minus position: (110,120) - (100,100) = (10,20). Moving to
    // (130,150) therefore puts panel at (120,130).
    panel->startDrag();
    EXPECT_TRUE(panel->dragging());
    stage().pointerMove(130, 150);
    EXPECT_DOUBLE_EQ(panel->x(), 120);  // grab offset kept
    EXPECT_DOUBLE_EQ(panel->y(), 130);
    stage().pointerMove(320, 320);
    // Panel now sits at (310,300), right under the pointer, so the drop target has to be searched
    // for past the dragged object itself.
    EXPECT_EQ(panel->dropTarget(), target);
    panel->stopDrag();
    EXPECT_FALSE(panel->dragging());
    stage().pointerMove(0, 0);
    EXPECT_DOUBLE_EQ(panel->x(), 310);  // no longer follows

    panel->startDrag(true, Rect{0, 0, 200, 100});  // lock centre, limited to x 0..200, y 0..100
    // The jump happens at once, without a move: the pointer was last at (0,0), so panel goes there
    // from x 310.
    EXPECT_DOUBLE_EQ(panel->x(), 0);
    stage().pointerMove(500, 50);
    // Pointer x 500 is held at the limit of 200. With the lock, panel's origin sits on the
    // pointer, not its middle: pointer y 50 gives y 50, not 25.
    EXPECT_DOUBLE_EQ(panel->x(), 200);
    EXPECT_DOUBLE_EQ(panel->y(), 50);
    panel->stopDrag();
}

}  // namespace
}  // namespace rt::test
