// The rules of the device, one transcript per rule, run on every platform: the simulated one and the real
// desktop (under Xvfb). A new platform adds a harness below and gets the whole suite.
#include <memory>
#include <string>
#include <vector>

#include "desktop_live/live_fixture.h"
#include "runtime/display/stage.h"
#include "runtime/display/text_field.h"
#include "runtime/events/keyboard_event.h"

using namespace rt;

namespace {

// What a person at the device does, in each platform's own words.
struct SimHarness {
    sim::SimPlatform p;
    Platform& platform() { return p; }
    void press(unsigned keyCode, unsigned charCode) { p.app().key(keyCode, charCode); }
    bool back() { return p.app().back(); }
    // Passes on what the simulated application returns; the tests read true as "the state
    // changed".
    bool setActive(bool on) { return on ? p.app().activate() : p.app().deactivate(); }
    bool close() { return p.app().exiting(); }
    void setNetwork(std::vector<NetworkInterface> l) { p.device().setNetworkInterfaces(std::move(l)); }
    void settle() { p.clock().runPending(); }
    bool ended() { return p.app().quit(); }
};

// Uses the fixture as a plain member object rather than as a running test. GoogleTest calls SetUp
// and TearDown only on the test it runs itself, so the constructor and destructor start and stop
// the desktop instead.
struct DesktopHarness : live::LiveDesktop {
    DesktopHarness() { start(); }
    ~DesktopHarness() override { stop(); }
    // Pure virtual in ::testing::Test, so it needs a body before the harness can be instantiated;
    // it is not called here.
    void TestBody() override {}
    // This method hides the inherited field of the same name, which is why the harness writes
    // LiveDesktop::platform wherever it means the pointer.
    Platform& platform() { return *LiveDesktop::platform; }
    // The keyboard's path: the window's key controller gets the key's press and release, as GTK names it.
    void press(unsigned keyCode, unsigned charCode) {
        // Only Backspace and Return are chosen by key code. Other keys go by their character, so
        // {65, 'a'} becomes the keyval of a lowercase a, and {0, 0x1F600} works without any key
        // code.
        guint keyval = keyCode == 8    ? GDK_KEY_BackSpace
                       : keyCode == 13 ? GDK_KEY_Return
                                       : gdk_unicode_to_keyval(charCode);
        auto& window = LiveDesktop::platform->window();
        EXPECT_TRUE(window.key(keyval, GdkModifierType(0), true));
        EXPECT_TRUE(window.key(keyval, GdkModifierType(0), false));
    }
    bool back() { return LiveDesktop::platform->pressKey(Keyboard::BACK); }
    bool setActive(bool on) {
        // The state is read before the call, since afterwards it would equal the request. Asking
        // for false while active returns true; asking for false again returns false.
        bool was = LiveDesktop::platform->app().active();
        host->lifecycle(on);
        return was != on;
    }
    bool close() {
        // Whether the application refused shows in quitting() straight after the request, without
        // turning the loop.
        LiveDesktop::platform->requestQuit();
        return LiveDesktop::platform->quitting();
    }
    void setNetwork(std::vector<NetworkInterface> l) { host->setNetwork(std::move(l)); }
    void settle() { spin(); }
    bool ended() { return LiveDesktop::platform->quitting(); }
};

template <class H>
class PlatformContract : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object per test, so the platform inside the harness starts
    // anew and the log starts empty.
    H h;
    std::vector<std::string> log;
    Platform& p() { return h.platform(); }

    std::shared_ptr<TextField> focusedField(bool multiline) {
        auto field = std::make_shared<TextField>();
        field->setType(TextFieldType::INPUT);
        field->setMultiline(multiline);
        p().stage().addChild(field);
        // Focus is set after the field joins the stage, and the tests rely on it: keys go to the
        // platform, not to the field directly.
        p().stage().setFocus(field.get());
        return field;
    }
    void record(EventDispatcher& d, const String& type, const std::string& who) {
        // The handler keeps its own copy of the label but writes to this fixture's log. An entry
        // reads like "app:activate", so one log shows the order across several dispatchers.
        d.on(type, [this, who](Event& e) { log.push_back(who + ":" + rt::toUtf8(e.type())); });
    }
};

using Harnesses = ::testing::Types<SimHarness, DesktopHarness>;
TYPED_TEST_SUITE(PlatformContract, Harnesses);

TYPED_TEST(PlatformContract, EachKeyTypesOnceIntoTheFocusedField) {
    struct Case {
        bool multiline;
        std::vector<std::pair<unsigned, unsigned>> keys;  // key code, character
        std::u16string expected;
    };
    // The field starts with "x" in each case. In the fifth, the text goes "xa", "x", "" and then
    // "b", so Backspace must also remove text that was there before typing. Return leaves a
    // single-line field alone and adds a newline to a multiline one.
    const std::vector<Case> cases = {
        {false, {{65, u'a'}, {66, u'b'}}, u"xab"},
        {false, {{0, u'你'}}, u"x你"},
        {false, {{0, 0x1F600}}, u"x\U0001F600"},
        {false, {{8, 0}}, u""},
        {false, {{65, u'a'}, {8, 0}, {8, 0}, {66, u'b'}}, u"b"},
        {false, {{13, 13}}, u"x"},
        {true, {{13, 13}, {65, u'a'}}, u"x\na"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(String(c.expected)));
        auto field = this->focusedField(c.multiline);
        field->setText(u"x");
        int changes = 0;
        field->on(Event::CHANGE, [&](Event&) { ++changes; });
        for (auto [key, ch] : c.keys) this->h.press(key, ch);
        EXPECT_EQ(field->text(), String(c.expected));
        // An upper bound only, because a key may change nothing, as Return does in the single-line
        // case. A character typed twice, once by press and once by another path, would exceed it.
        EXPECT_LE(changes, int(c.keys.size())) << "one change at most per key";
        EXPECT_EQ(this->p().stage().focus(), field.get());
        // Takes the field off the stage so that the next case types into its own new field only.
        this->p().stage().removeChild(field);
    }
}

TYPED_TEST(PlatformContract, BackReachesTheFocusThenTheApplicationAndQuitsUnlessPrevented) {
    auto field = this->focusedField(false);
    field->on(KeyboardEvent::KEY_DOWN, [&](Event&) { this->log.push_back("field:down"); });
    field->on(KeyboardEvent::KEY_UP, [&](Event&) { this->log.push_back("field:up"); });
    // Captured by reference, so changing it later switches the same handler from refusing to
    // allowing.
    bool prevent = true;
    this->p().app().on(KeyboardEvent::KEY_DOWN, [&](Event& e) {
        this->log.push_back("app:down");
        if (prevent) e.preventDefault();
    });
    this->p().app().on(KeyboardEvent::KEY_UP, [&](Event&) { this->log.push_back("app:up"); });

    EXPECT_FALSE(this->h.back());
    this->h.settle();
    EXPECT_FALSE(this->h.ended());
    // The key-up still goes to both the field and the application although the key-down was
    // prevented; preventing stops the quitting, not the delivery.
    EXPECT_EQ(this->log, (std::vector<std::string>{"field:down", "app:down", "field:up", "app:up"}));
    EXPECT_EQ(field->text(), u"") << "Back types nothing";

    prevent = false;
    EXPECT_TRUE(this->h.back());
    this->h.settle();
    EXPECT_TRUE(this->h.ended());
}

TYPED_TEST(PlatformContract, ActivationIsAnnouncedOnlyOnAChange) {
    this->record(this->p().app(), Event::ACTIVATE, "app");
    this->record(this->p().app(), Event::DEACTIVATE, "app");
    EXPECT_TRUE(this->p().app().active()) << "the application starts in the foreground";
    // Already active, so this must report no change and log nothing. Of the four calls, the second
    // and the fourth change the state, which gives the two entries expected below.
    EXPECT_FALSE(this->h.setActive(true));
    EXPECT_TRUE(this->h.setActive(false));
    EXPECT_FALSE(this->h.setActive(false));
    EXPECT_FALSE(this->p().app().active());
    EXPECT_TRUE(this->h.setActive(true));
    EXPECT_EQ(this->log, (std::vector<std::string>{"app:deactivate", "app:activate"}));
}

TYPED_TEST(PlatformContract, ClosingAsksTheApplicationWhichMayKeepItOpen) {
    bool keep = true;
    this->p().app().on(Event::EXITING, [&](Event& e) {
        this->log.push_back("app:exiting");
        if (keep) e.preventDefault();
    });
    EXPECT_FALSE(this->h.close());
    this->h.settle();
    EXPECT_FALSE(this->h.ended());
    keep = false;
    EXPECT_TRUE(this->h.close());
    EXPECT_TRUE(this->h.ended());
    EXPECT_EQ(this->log, (std::vector<std::string>{"app:exiting", "app:exiting"}));
    // The handler would log a third entry if it were asked again, so the unchanged count of two
    // shows that it was not.
    EXPECT_TRUE(this->h.close()) << "closing an ended run asks nothing";
    EXPECT_EQ(this->log.size(), 2u);
}

TYPED_TEST(PlatformContract, ANetworkChangeReachesTheDeviceThenTheApplication) {
    this->record(this->p().device(), Event::NETWORK_CHANGE, "device");
    this->record(this->p().app(), Event::NETWORK_CHANGE, "app");
    this->h.setNetwork(sim::SimDevice::interfacesOf(u"wifi"));
    // An empty list means no interfaces at all and is announced like any other change: two changes
    // heard by two dispatchers make four entries, device first both times.
    this->h.setNetwork({});
    EXPECT_EQ(this->p().device().networkInterfaces().size(), 0u);
    EXPECT_EQ(this->log, (std::vector<std::string>{"device:networkChange", "app:networkChange",
                                                   "device:networkChange", "app:networkChange"}));
}

}  // namespace
