// The rules of the device, one transcript per rule, run on every platform. A platform's harness says in its
// own words what a person at the device does; each platform's contract binary instantiates this suite with
// its harness (tests/contract/<platform>/), so a new platform writes a harness and gets every rule.
//
// A harness offers: platform(); press(keyCode, charCode); back(); setActive(on); close(); forceClose();
// setNetwork(list); settle(); settleUntil(done); ended(); stored(store, key) (a stored value as the next
// run would read it, as text); webView(); pageAt(name); pageGoes(view, url). A platform where a rule
// cannot happen says why in its static notHere(rule) (empty where it can), and the rule is skipped there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/display/stage.h"
#include "runtime/display/text_field.h"
#include "runtime/events/keyboard_event.h"
#include "tests/support/display.h"

namespace contract {

using namespace rt;
using pelmo::test::EventTranscript;

// Runs one set of device rules against whichever harness H is plugged in. A test acts on the
// device through h, gathers what listeners hear as lines in log or reads the state back from the
// platform, and compares that with the expected result. GoogleTest builds a new fixture for each
// test, so a quit, a stored listener or a line left by one rule is not seen in the next one's h
// and log. Work that may finish later is awaited with settle() or settleUntil() before it is
// checked, because on some platforms it needs further turns of an event loop.
template <class H>
class PlatformContract : public ::testing::Test {
protected:
    H h;
    EventTranscript log;
    Platform& p() { return h.platform(); }

    void SetUp() override {
        // The requires test is settled at compile time, so a harness without a static notHere()
        // still compiles and runs the full set. The name passed is the bare rule name, without
        // suite or platform, so a harness can compare it with the identifier given to
        // TYPED_TEST_P. Skipping here in SetUp keeps the test's body from running, though h has
        // already been constructed.
        if constexpr (requires { H::notHere(std::string_view()); }) {
            const std::string why =
                H::notHere(::testing::UnitTest::GetInstance()->current_test_info()->name());
            if (!why.empty()) GTEST_SKIP() << why;
        }
    }

    // The stage is given a raw pointer for the focus, while the returned shared pointer lets the
    // test keep the field and remove it later.
    std::shared_ptr<TextField> focusedField(bool multiline) {
        auto field = std::make_shared<TextField>();
        field->setType(TextFieldType::INPUT);
        field->setMultiline(multiline);
        p().stage().addChild(field);
        p().stage().setFocus(field.get());
        return field;
    }
    // What a web view told the application, one line a notice ("<kind>" or "<kind> <address's file>").
    void recordNavigations(WebView& v) {
        for (auto kind : {Event::LOCATION_CHANGING, Event::LOCATION_CHANGE, Event::COMPLETE})
            v.on(kind, [this](Event& e) {
                std::string line = rt::toUtf8(e.type());
                // COMPLETE stays a bare word even if its event carries an address, so that
                // count("complete") can match it exactly.
                if (auto* lc = dynamic_cast<LocationChangeEvent*>(&e); lc && e.type() != Event::COMPLETE) {
                    std::string at = rt::toUtf8(lc->location);
                    // An address ending in "/www/a.html" leaves "a.html". With no slash, npos + 1
                    // wraps to 0 and the whole address is kept.
                    line += " " + at.substr(at.find_last_of('/') + 1);
                }
                log.add(line);
            });
    }
    // A stored value of the "contract" store, as the next run would read it.
    std::string stored(const String& key) { return h.stored(u"contract", key); }
    // One active connection, as a device on Wi-Fi reports it.
    static std::vector<NetworkInterface> wifi() {
        return {NetworkInterface{
            u"wifi", u"wifi", true, u"02:00:00:00:00:01", {{u"192.168.1.20", u"IPv4"}}, 1500}};
    }
    // Matches whole lines: "locationChanging" does not count "locationChanging a.html".
    std::size_t count(const std::string& line) const {
        return std::size_t(std::count(log.lines().begin(), log.lines().end(), line));
    }
};

// Declares the suite without naming a platform; it must come before the TYPED_TEST_P bodies, and
// the types arrive where a platform's test file instantiates it.
TYPED_TEST_SUITE_P(PlatformContract);

TYPED_TEST_P(PlatformContract, EachKeyTypesOnceIntoTheFocusedField) {
    struct Case {
        bool multiline;
        std::vector<std::pair<unsigned, unsigned>> keys;  // key code, character
        std::u16string expected;
    };
    // Each case starts from "x" with typing expected at its end. In the fifth, the text goes "xa",
    // "x", "" and then "b", so deletion reaches the initial text. Key code 0 stands for a
    // character that comes without a key code, and U+1F600 is one press although it fills two
    // UTF-16 units. Return adds a line break in the multiline field and nothing in the single-line
    // one.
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
        // Attached after setText(), so that the starting text cannot count as a change.
        field->on(Event::CHANGE, [&](Event&) { ++changes; });
        for (auto [key, ch] : c.keys) this->h.press(key, ch);
        EXPECT_EQ(field->text(), String(c.expected));
        // An upper bound, since Return in a single-line field need not change anything. Two keys
        // that each raised a change on both press and release would give 4 against a limit of 2.
        EXPECT_LE(changes, int(c.keys.size())) << "one change at most per key";
        EXPECT_EQ(this->p().stage().focus(), field.get());
        // Takes this case's field off the stage before the next case adds and focuses its own.
        this->p().stage().removeChild(field);
    }
}

TYPED_TEST_P(PlatformContract, BackReachesTheFocusThenTheApplicationAndQuitsUnlessPrevented) {
    auto field = this->focusedField(false);
    field->on(KeyboardEvent::KEY_DOWN, [&](Event&) { this->log.add("field:down"); });
    field->on(KeyboardEvent::KEY_UP, [&](Event&) { this->log.add("field:up"); });
    // Captured by reference below, so the one listener refuses the first Back and lets the second
    // through.
    bool prevent = true;
    this->p().app().on(KeyboardEvent::KEY_DOWN, [&](Event& e) {
        this->log.add("app:down");
        if (prevent) e.preventDefault();
    });
    this->p().app().on(KeyboardEvent::KEY_UP, [&](Event&) { this->log.add("app:up"); });

    EXPECT_FALSE(this->h.back());
    // Gives posted work its turn, so that a quit that was merely delayed would show in the next
    // check.
    this->h.settle();
    EXPECT_FALSE(this->h.ended());
    // Preventing the key's down does not suppress its up. The transcript is compared here because
    // the second Back adds further lines.
    EXPECT_EQ(this->log.lines(), (std::vector<std::string>{"field:down", "app:down", "field:up", "app:up"}));
    EXPECT_EQ(field->text(), u"") << "Back types nothing";

    prevent = false;
    EXPECT_TRUE(this->h.back());
    this->h.settle();
    EXPECT_TRUE(this->h.ended());
}

TYPED_TEST_P(PlatformContract, ActivationIsAnnouncedOnlyOnAChange) {
    // Listening begins once the platform has started, so these lines come from the calls below:
    // four calls, of which two change the state.
    this->log.listen(this->p().app(), {Event::ACTIVATE, Event::DEACTIVATE}, "app");
    EXPECT_TRUE(this->p().app().active()) << "the application starts in the foreground";
    EXPECT_FALSE(this->h.setActive(true));
    EXPECT_TRUE(this->h.setActive(false));
    EXPECT_FALSE(this->h.setActive(false));
    EXPECT_FALSE(this->p().app().active());
    EXPECT_TRUE(this->h.setActive(true));
    EXPECT_EQ(this->log.lines(), (std::vector<std::string>{"app:deactivate", "app:activate"}));
}

TYPED_TEST_P(PlatformContract, ClosingAsksTheApplicationWhichMayKeepItOpen) {
    bool keep = true;
    // The listener is asked afresh at each close: the first answer keeps the application open and
    // the second, with keep false, lets it go. Both leave a line, which is why two are expected.
    this->p().app().on(Event::EXITING, [&](Event& e) {
        this->log.add("app:exiting");
        if (keep) e.preventDefault();
    });
    EXPECT_FALSE(this->h.close());
    this->h.settle();
    EXPECT_FALSE(this->h.ended());
    keep = false;
    EXPECT_TRUE(this->h.close());
    EXPECT_TRUE(this->h.ended());
    EXPECT_EQ(this->log.lines(), (std::vector<std::string>{"app:exiting", "app:exiting"}));
    EXPECT_TRUE(this->h.close()) << "closing an ended run asks nothing";
    EXPECT_EQ(this->log.lines().size(), 2u);
}

TYPED_TEST_P(PlatformContract, ANetworkChangeReachesTheDeviceThenTheApplication) {
    this->log.listen(this->p().device(), {Event::NETWORK_CHANGE}, "device");
    this->log.listen(this->p().app(), {Event::NETWORK_CHANGE}, "app");
    this->h.setNetwork(this->wifi());
    // Going from one connection to none is a change too, so the two calls give four lines, with
    // the device's notice ahead of the application's both times.
    this->h.setNetwork({});
    EXPECT_EQ(this->p().device().networkInterfaces().size(), 0u);
    EXPECT_EQ(this->log.lines(), (std::vector<std::string>{"device:networkChange", "app:networkChange",
                                                           "device:networkChange", "app:networkChange"}));
}

TYPED_TEST_P(PlatformContract, ClosingWritesTheStores) {
    auto store = this->p().stores().open(u"contract");
    store->data()->set(u"level", Value(7));
    // A key that is absent from the stored data reads back as undefined, whose text is
    // "undefined". There is no settle() between the change and this read, so the test itself gives
    // posted work no turn to write it.
    EXPECT_EQ(this->stored(u"level"), "undefined") << "nothing written before the close";
    EXPECT_TRUE(this->h.close());
    EXPECT_EQ(this->stored(u"level"), "7");
}

TYPED_TEST_P(PlatformContract, AScriptAddressRunsItsDecodedTrimmedText) {
    struct Case {
        String url;
        String title;
    };
    // The scheme is matched whatever its case, with blanks and line ends around the address
    // dropped. Escapes are decoded as UTF-8 bytes together: %E4%B8%AD is three bytes but one
    // character, and the four bytes after it make U+1F600.
    const Case cases[] = {
        {u"javascript:document.title='a%20b%22c'", u"a b\"c"},
        {u"  JavaScript:document.title='trimmed' \r\n", u"trimmed"},
        {u"\tjavascript:document.title='%E4%B8%AD%F0%9F%98%80'", u"中\U0001F600"},
        {u"javascript:document.title='5%;x%zz%4'", u"5%;x%zz%4"},  // no escape: the "%" stays
    };
    auto view = this->h.webView();
    bool loaded = false;
    view->on(Event::COMPLETE, [&](Event&) { loaded = true; });
    view->loadString(u"<p>page", u"text/html");
    // The scripts set the title of a loaded document, so the cases are pointless if this load
    // fails; hence ASSERT and not EXPECT.
    ASSERT_TRUE(this->h.settleUntil([&] { return loaded; }));
    // One page serves all the cases. Their titles differ, so a title left by the previous case
    // cannot satisfy the wait.
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.url));
        view->loadURL(c.url);
        EXPECT_TRUE(this->h.settleUntil([&] { return view->title() == c.title; }))
            << rt::toUtf8(view->title());
    }
    view->dispose();
}

TYPED_TEST_P(PlatformContract, TheHostsOwnLoadsAreNotAnnouncedAsNavigations) {
    auto view = this->h.webView();
    this->recordNavigations(*view);
    String a = this->h.pageAt("a.html"), b = this->h.pageAt("b.html");

    view->loadURL(a);
    // Each load is awaited by the running total of "complete" lines before the next begins, so
    // that the notices of two loads do not mix.
    EXPECT_TRUE(this->h.settleUntil([&] { return this->count("complete") == 1; }));
    view->loadString(u"<p>text", u"text/html");
    EXPECT_TRUE(this->h.settleUntil([&] { return this->count("complete") == 2; }));
    EXPECT_EQ(this->count("locationChanging a.html"), 0u) << this->log.joined();
    // The page's own navigation is announced before it happens, and then as it happens.
    this->h.pageGoes(*view, b);
    EXPECT_TRUE(this->h.settleUntil([&] { return this->count("complete") == 3; }));
    EXPECT_EQ(this->log.lines().front(), "locationChange a.html");
    EXPECT_EQ(this->count("locationChanging b.html"), 1u) << this->log.joined();
    EXPECT_EQ(this->count("locationChange b.html"), 1u) << this->log.joined();
    std::size_t changing = 0;
    // Counts by prefix to catch an announcement for any address, including whatever one
    // loadString() uses. "locationChange b.html" is not counted, as the two words part at "Changi"
    // and "Change".
    for (const auto& line : this->log.lines()) changing += line.starts_with("locationChanging");
    EXPECT_EQ(changing, 1u) << "only the page's own navigation: " << this->log.joined();
    view->dispose();
}

TYPED_TEST_P(PlatformContract, ScriptsRunWhileANavigationIsRefusedRunInTheirOrderAndAnswer) {
    // What a bridge does with a page's message: the navigation refused, answers run from its listener,
    // which may also dispose the view; every script answers, in order.
    for (bool disposeInListener : {false, true}) {
        SCOPED_TRACE(disposeInListener ? "disposed in the listener" : "kept");
        auto view = this->h.webView();
        String a = this->h.pageAt("a.html"), refused = this->h.pageAt("refused.html");
        bool loaded = false;
        view->on(Event::COMPLETE, [&](Event&) { loaded = true; });
        view->loadURL(a);
        ASSERT_TRUE(this->h.settleUntil([&] { return loaded; }));
        std::vector<std::string> answered;
        std::vector<bool> ok;
        // Added after a.html has loaded, and it ignores addresses other than the refused one.
        view->on(Event::LOCATION_CHANGING, [&](Event& e) {
            if (!static_cast<LocationChangeEvent&>(e).location.ends_with(u"refused.html")) return;
            e.preventDefault();
            for (const char* title : {"one", "two", "three"})
                view->evaluate(u"document.title='" + rt::fromUtf8(title) + u"'",
                               [&answered, &ok, title](ScriptResult r) {
                                   // title is a pointer to a string literal, so the copy held by
                                   // the callback stays valid after the loop and the listener have
                                   // ended. The two vectors are held by reference and outlive the
                                   // wait below.
                                   answered.push_back(title);
                                   ok.push_back(r.ok());
                               });
            // The three scripts may still be pending here, and their callbacks must be called all
            // the same.
            if (disposeInListener) view->dispose();
        });
        this->h.pageGoes(*view, refused);
        ASSERT_TRUE(this->h.settleUntil([&] { return answered.size() == 3; })) << answered.size();
        EXPECT_EQ(answered, (std::vector<std::string>{"one", "two", "three"}));
        // After a dispose only the number and order of the answers are required, not their
        // success. When the view is kept, the last script decides the title and the refused
        // navigation leaves the location at a.html.
        if (!disposeInListener) {
            EXPECT_EQ(ok, (std::vector<bool>{true, true, true}));
            EXPECT_TRUE(this->h.settleUntil([&] { return view->title() == u"three"; }))
                << rt::toUtf8(view->title());
            EXPECT_TRUE(view->location().ends_with(u"a.html")) << rt::toUtf8(view->location());
        }
        // In the second pass the view was already disposed in the listener, so a repeated
        // dispose() has to be harmless.
        view->dispose();
    }
}

TYPED_TEST_P(PlatformContract, AKeyReachesTheFocusedFieldBeforeTheApplication) {
    auto field = this->focusedField(false);
    for (auto kind : {KeyboardEvent::KEY_DOWN, KeyboardEvent::KEY_UP}) {
        const std::string name = kind == KeyboardEvent::KEY_DOWN ? "down" : "up";
        // name is copied into the listeners because it ends with each turn of the loop, before any
        // key is pressed.
        field->on(kind, [this, name](Event&) { this->log.add("field:" + name); });
        this->p().app().on(kind, [this, name](Event&) { this->log.add("app:" + name); });
    }
    this->h.press(65, u'a');
    this->h.settle();
    EXPECT_EQ(this->log.lines(), (std::vector<std::string>{"field:down", "app:down", "field:up", "app:up"}));
    EXPECT_EQ(field->text(), u"a");
}

TYPED_TEST_P(PlatformContract, BackWritesTheStoresAsItQuits) {
    auto store = this->p().stores().open(u"contract");
    store->data()->set(u"level", Value(9));
    EXPECT_TRUE(this->h.back());
    // The quit may come after back() returns, so the stored value is read only once the run has
    // ended.
    EXPECT_TRUE(this->h.settleUntil([&] { return this->h.ended(); }));
    EXPECT_EQ(this->stored(u"level"), "9");
}

TYPED_TEST_P(PlatformContract, AForcedQuitPassesAListenerThatPreventsIt) {
    // This listener refuses every time. The forced quit still notifies it, giving the second
    // "app:exiting" line, but goes ahead regardless and writes the stores.
    this->p().app().on(Event::EXITING, [&](Event& e) {
        this->log.add("app:exiting");
        e.preventDefault();
    });
    auto store = this->p().stores().open(u"contract");
    store->data()->set(u"level", Value(3));
    EXPECT_FALSE(this->h.close()) << "a normal close is kept open";
    EXPECT_TRUE(this->h.forceClose()) << "a process that must end ends";
    EXPECT_TRUE(this->h.ended());
    EXPECT_EQ(this->log.lines(), (std::vector<std::string>{"app:exiting", "app:exiting"}));
    EXPECT_EQ(this->stored(u"level"), "3");
}

// A new rule must be added to this list as well: GoogleTest checks it against the TYPED_TEST_P
// bodies and stops with an error if one is left out.
REGISTER_TYPED_TEST_SUITE_P(PlatformContract, AKeyReachesTheFocusedFieldBeforeTheApplication,
                            BackWritesTheStoresAsItQuits, AForcedQuitPassesAListenerThatPreventsIt,
                            EachKeyTypesOnceIntoTheFocusedField,
                            BackReachesTheFocusThenTheApplicationAndQuitsUnlessPrevented,
                            ActivationIsAnnouncedOnlyOnAChange, ClosingAsksTheApplicationWhichMayKeepItOpen,
                            ANetworkChangeReachesTheDeviceThenTheApplication, ClosingWritesTheStores,
                            AScriptAddressRunsItsDecodedTrimmedText,
                            TheHostsOwnLoadsAreNotAnnouncedAsNavigations,
                            ScriptsRunWhileANavigationIsRefusedRunInTheirOrderAndAnswer);

}  // namespace contract
