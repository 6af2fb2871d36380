// The host functions the page calls, the start record, the notices passed on to the page, and page calls
// with arguments of the wrong shape, on the simulated device.
#include <gtest/gtest.h>

#include <regex>

#include "pelmo/extensions/TencentOpenExtension.h"
#include "tests/unit/app/app_fixture.h"

using namespace pelmo;
using app_test::Device;
using app_test::Shell;

namespace {

// Just the system and maker texts are set here. A test that needs another setting copies this
// constant and changes the copy before it builds its Shell, as the offline and share cases do.
const Device kIPhone{u"iPhone OS 17.2 iPhone14,2", u"Apple iOS"};

// What the services did since `mark`, one line each: sounds, notifications, native extension calls, the
// host's calls into the page, log lines other than the codec's own traces, and the page's stored record.
struct Transcript {
    // Marks at once, so whatever the shell did before the Transcript was built is left out. Build
    // it after ready(), or the initData call shows up as a "page" line.
    explicit Transcript(Shell& s) : s_(s) { mark(); }
    // Saves how long each log is now instead of copying it; since() starts reading at these
    // positions. The stored record has no mark, because since() reports it whole each time.
    void mark() {
        sound_ = s_.sim.audio().log().size();
        notify_ = s_.sim.localNotifications()->calls().size();
        ext_ = s_.sim.extensions().calls().size();
        page_ = s_.pageCalls().size();
        log_ = s_.sim.logLines().size();
    }
    // Groups lines by service, not by time: sound, notify, ext, page, log, then store. Order holds
    // within one service only, so an expected list must follow this grouping even when, say, a log
    // line was written before a sound started.
    std::vector<std::string> since() const {
        std::vector<std::string> out;
        const auto& sound = s_.sim.audio().log();
        // Cuts the last word off a stop line: "stop www/sound/click.mp3 0.4" becomes "stop
        // www/sound/click.mp3". Load and play lines do not start with "stop" and pass through
        // unchanged.
        static const std::regex stopAt("^(stop \\S+) \\S+$");  // where a fade ended is the ramp's business
        for (std::size_t i = sound_; i < sound.size(); ++i)
            out.push_back("sound " + std::regex_replace(sound[i], stopAt, "$1"));
        const auto& notes = s_.sim.localNotifications()->calls();
        for (std::size_t i = notify_; i < notes.size(); ++i) out.push_back("notify " + notes[i]);
        // The mark was counted on calls(), while this walks callLog(), so the index is right only
        // as long as both hold one entry per call in the same order.
        auto ext = s_.sim.extensions().callLog();
        for (std::size_t i = ext_; i < ext.size(); ++i) out.push_back("ext " + ext[i]);
        auto page = s_.pageCalls();
        for (std::size_t i = page_; i < page.size(); ++i) out.push_back("page " + page[i]);
        // `rfind(prefix, 0) == 0` is a starts-with test, so a line that merely contains the
        // codec's marker further on is still reported.
        for (const auto& line : s_.logSince(log_))
            if (line.rfind("_serializeObject =>", 0) != 0) out.push_back("log " + line);
        // Added even when nothing was written, so the shortest possible result is the single line
        // "store {}" and every expected list ends with a store line.
        out.push_back("store " + rt::stringifyUtf8(rt::Value(LocalStoreManager::user())));
        return out;
    }

private:
    // Held by reference: the Shell must outlive the Transcript, which is why tests declare it
    // first.
    Shell& s_;
    std::size_t sound_ = 0, notify_ = 0, ext_ = 0, page_ = 0, log_ = 0;
};

// One call as the page makes it. `args` is the JSON text of the whole argument list: "[]" passes
// no argument, "[3]" passes one, and "[[]]" passes one argument that is itself an empty list. With
// `answer` set the page also asks for a reply, which comes back as a page call named
// "[CorlithMethod]" plus the method.
struct PageCall {
    const char16_t* method;
    const char* args;
    bool answer = false;
};

// Call it before ready(), so that the extensions are there when the host functions are set up. No
// expected list in the table that uses it has an "ext" line, so a native call made by one of those
// functions fails its case.
void withExtensions(Shell& s) {
    s.sim.extensions().add(TencentOpenExtension::EXTENSION_ID);
    s.sim.extensions().add(CommonExtension::EXTENSION_ID);
}

}  // namespace

// Runs each case on a shell of its own and compares the full transcript, so a missing effect fails
// and so does an extra one. To add a case, list the calls and then the lines in the order since()
// groups them, ending with the store.
TEST(HostFunctions, EachCallReachesItsService) {
    struct Case {
        const char* what;
        std::vector<PageCall> calls;
        std::vector<std::string> done;
        // Last and defaulted, so that only the offline case has to name it.
        bool online = true;
    };
    // A burst of page writes reaches the disk once, a quiet second later.
    const std::string kFlushed = "log LocalStoreManager: SharedObject.Flush.Success status";
    // How values travel can be read off the rows: "sound/click.mp3" gains the "www/" folder,
    // "loop":2 arrives as the last number of the play line, and a missing loop arrives as 0. A row
    // without kFlushed, such as removing a key never stored, also states that no write to disk
    // took place.
    const Case cases[] = {
        {"asSetValue stores in the page's record",
         {{u"asSetValue", R"([{"key":"level","value":3}])"}},
         {kFlushed, R"(store {"level":3})"}},
        {"asSetValue keeps any JSON value; asRemoveValue forgets a key",
         {{u"asSetValue", R"([{"key":"pets","value":{"saved":[1,"二"],"on":true}}])"},
          {u"asSetValue", R"([{"key":"sound","value":"off"}])"},
          {u"asRemoveValue", R"(["sound"])"}},
         {kFlushed, R"(store {"pets":{"saved":[1,"二"],"on":true}})"}},
        {"asSetValue without a value stores null",
         {{u"asSetValue", R"([{"key":"x"}])"}},
         {kFlushed, R"(store {"x":null})"}},
        {"asRemoveValue of a key never stored changes nothing",
         {{u"asRemoveValue", R"(["none"])"}},
         {"store {}"}},
        {"asTrace writes one log line",
         {{u"asTrace", R"(["saved the cat"])"}},
         {"log saved the cat", "store {}"}},
        {"asNotify with an empty list clears and adds none",
         {{u"asNotify", "[[]]"}},
         {"notify clear", "store {}"}},
        {"asNotify schedules each record under the title Brimsy, in order",
         {{u"asNotify", R"([[{"content":"come back","time":3600},{"content":"again","time":60.5}]])"}},
         {"notify clear", "notify add Brimsy|come back|3600", "notify add Brimsy|again|60.5", "store {}"}},
        {"a second asNotify replaces the first",
         {{u"asNotify", R"([[{"content":"one","time":1}]])"},
          {u"asNotify", R"([[{"content":"two","time":2}]])"}},
         {"notify clear", "notify add Brimsy|one|1", "notify clear", "notify add Brimsy|two|2", "store {}"}},
        {"playLocalSound plays the path inside the game folder",
         {{u"asPlaySound", R"([{"type":"playLocalSound","url":{"url":"sound/click.mp3","loop":2}}])"}},
         {"sound load www/sound/click.mp3 10000", "sound play www/sound/click.mp3 0 2", "store {}"}},
        {"stopSound stops the effects",
         {{u"asPlaySound", R"([{"type":"playLocalSound","url":{"url":"sound/click.mp3"}}])"},
          {u"asPlaySound", R"([{"type":"stopSound"}])"}},
         {"sound load www/sound/click.mp3 10000", "sound play www/sound/click.mp3 0 0",
          "sound stop www/sound/click.mp3", "store {}"}},
        {"stopBackSound without a url stops the background music",
         {{u"asPlaySound", R"([{"type":"playLocalBackSound","url":{"url":"music/bg.mp3","loop":99}}])"},
          {u"asPlaySound", R"([{"type":"stopBackSound"}])"}},
         {"sound load www/music/bg.mp3 10000", "sound play www/music/bg.mp3 0 99",
          "sound stop www/music/bg.mp3", "store {}"}},
        {"another sound type does nothing",
         {{u"asPlaySound", R"([{"type":"rewind","url":{"url":"sound/click.mp3"}}])"},
          {u"asPlaySound", R"([{"type":5}])"}},
         {"store {}"}},
        {"asVibrate does nothing, whatever the seconds",
         {{u"asVibrate", "[3]"}, {u"asVibrate", "[0]"}},
         {"store {}"}},
        {"asIsConnectNet answers a callback with true online",
         {{u"asIsConnectNet", "[]", true}},
         {"page [CorlithMethod]asIsConnectNet [true]", "store {}"}},
        {"asIsConnectNet answers false offline",
         {{u"asIsConnectNet", "[]", true}},
         {"page [CorlithMethod]asIsConnectNet [false]", "store {}"},
         false},
        {"asIsConnectNet without a callback answers nothing", {{u"asIsConnectNet", "[]"}}, {"store {}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because kIPhone is shared by the other tests and one case needs the network off.
        Device d = kIPhone;
        d.online = c.online;
        Shell s(d);
        withExtensions(s);
        s.ready();
        // Taken after ready(), so the start record and other start-up work stay out of the
        // comparison.
        Transcript t(s);
        for (const auto& call : c.calls) s.call(call.method, call.args, call.answer);
        // The wait is also what lets the delayed disk write happen: it comes a quiet second after
        // the last change, so without the advance the kFlushed line would be missing.
        s.sim.clock().advance(3000);  // fades end; the loading screen goes, which touches no service
        EXPECT_EQ(t.since(), c.done);
        // A host function that fails hides the page, so a visible page shows that none of the
        // calls ended in an error.
        EXPECT_TRUE(s.p->webView->visible());
    }
}

// The kind is cut, not rounded: "1.9" becomes 1 and goes to QQ as kind 1, where rounding would
// give 2. "0.9" becomes 0 and so goes to WeChat. Blanks around the number do no harm, as " 2.5 "
// still gives 2.
TEST(HostFunctions, ShareKindIsTheTextsNumberWithItsFractionCut) {
    // 1 and 2 share to QQ with that kind; every other kind, and a text that is no number (kind 0), goes
    // to WeChat, which asks first whether it is installed.
    const std::pair<const char*, const char*> cases[] = {
        {"1", "QQ 1"},   {"1.9", "QQ 1"}, {" 2.5 ", "QQ 2"}, {"0.9", "WeChat"},
        {"x", "WeChat"}, {"0", "WeChat"}, {"", "WeChat"},
    };
    for (const auto& [kind, to] : cases) {
        SCOPED_TRACE(std::string("\"") + kind + "\"");
        Device d = kIPhone;
        d.shareExtensions = true;
        Shell s(d);
        s.ready();
        // Calls the extensions received during the start are skipped, so only those caused by
        // asShare are looked at.
        const std::size_t from = s.sim.extensions().calls().size();
        // The text goes between the quotes unescaped, so a case with a quote or a backslash in it
        // would need escaping to stay valid JSON.
        s.call(u"asShare", std::string("[\"") + kind + "\"]");
        std::vector<std::string> shares;
        const auto& calls = s.sim.extensions().calls();
        for (std::size_t i = from; i < calls.size(); ++i) {
            const auto& c = calls[i];
            // The empty check must stand before args[0] is read. Other callQQSdk actions are
            // passed over; shareImageText is the one whose next argument is the kind.
            if (c.function == u"callQQSdk" && !c.args.empty() && c.args[0].toString() == u"shareImageText")
                shares.push_back("QQ " + c.args[1].toUtf8());
            if (c.function == u"wechat_function_is_installed") shares.push_back("WeChat");
        }
        // Compared with a one-element list, so a share that went to both services, or twice to
        // one, fails too.
        EXPECT_EQ(shares, std::vector<std::string>{to});
    }
}

// Calls made too early are dropped, not kept for later: the log says they were ignored, the
// requested answer never comes, and the record is still empty after the ready signal.
TEST(HostFunctions, NoneIsThereBeforeTheReadySignal) {
    Shell s(kIPhone);
    s.call(u"asSetValue", R"([{"key":"level","value":3}])");
    s.call(u"asIsConnectNet", "[]", true);
    EXPECT_TRUE(s.sim.logContains("as未添加注册，忽略该方法！"));
    // asIsConnectNet asked for an answer here, so an empty list means that the callback was not
    // served either.
    EXPECT_TRUE(s.pageCalls().empty());
    s.ready();
    // Were early calls queued and replayed, the record would hold level 3 at this point.
    EXPECT_EQ(rt::stringifyUtf8(rt::Value(LocalStoreManager::user())), "{}");
}

// Checks the whole start record as text, so a change of field order or the addition of a field
// fails each case.
TEST(StartRecord, FieldsFollowTheDevice) {
    struct Case {
        const char* what;
        Device device;
        std::string initData;
    };
    // appOS is 1 for the Android device and 2 for the others, desktops included. isLocalSound is
    // true for the Android, iPhone and iPad rows only. The openid is the device's address with
    // each ':' and '-' turned into '_', so "AA:BB-CC" gives "AA_BB_CC".
    const Case cases[] = {
        {"android",
         {u"Linux 5.10 Android", u"Android Linux", true, u"AA:BB-CC"},
         R"(initData [{"appOS":1,"isLocalSound":true,"version":"1.0.5","shareObject":{},"openid":"AA_BB_CC"}])"},
        {"iphone",
         {u"iPhone OS 17.2 iPhone14,2", u"Apple iOS", true, u"AA:BB-CC"},
         R"(initData [{"appOS":2,"isLocalSound":true,"version":"1.0.5","shareObject":{},"openid":"AA_BB_CC"}])"},
        {"ipad, every separator replaced",
         {u"iPhone OS 17.2 iPad13,1", u"Apple iOS", true, u"A1-B2-C3:D4:E5"},
         R"(initData [{"appOS":2,"isLocalSound":true,"version":"1.0.5","shareObject":{},"openid":"A1_B2_C3_D4_E5"}])"},
        {"windows",
         {u"Windows 10", u"Microsoft", false, u"AA:BB-CC"},
         R"(initData [{"appOS":2,"isLocalSound":false,"version":"1.0.5","shareObject":{},"openid":"AA_BB_CC"}])"},
        {"the desktop profile on a Linux host",
         {u"LNX 6.1.0-18-amd64", u"Pelmo Linux", true, u"AA:BB-CC"},
         R"(initData [{"appOS":2,"isLocalSound":false,"version":"1.0.5","shareObject":{},"openid":"AA_BB_CC"}])"},
        {"mac",
         {u"Mac OS 14.2", u"Apple", true, u"AA:BB-CC"},
         R"(initData [{"appOS":2,"isLocalSound":false,"version":"1.0.5","shareObject":{},"openid":"AA_BB_CC"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shell s(c.device);
        EXPECT_TRUE(s.pageCalls().empty());
        s.ready();
        // The list must hold exactly this one call; it is an ASSERT because the log check below
        // builds on the same text.
        ASSERT_EQ(s.pageCalls(), std::vector<std::string>{c.initData});
        // The same record, as one line of the runtime log.
        std::string record = c.initData.substr(std::string("initData [").size());
        // Drops the closing "]" of the argument list; with "initData [" already cut off, just the
        // record's own JSON is left.
        record.pop_back();
        int lines = 0;
        // Adds 1 for each line that equals the text in full, so the check below catches a record
        // logged twice as well as one not logged.
        for (const auto& l : s.sim.logLines()) lines += l == "--------initData--" + record;
        EXPECT_EQ(lines, 1);
    }
}

TEST(StartRecord, ShareObjectIsThePageRecordAsStored) {
    Shell s(kIPhone);
    {
        // Prepares the store under the name and path the application uses. This has to be done
        // before ready(), as the start record is built then, and the block lets go of the test's
        // own handle first.
        auto store = s.sim.stores().open(LocalStoreManager::Name, LocalStoreManager::localPath);
        store->data()->set(u"jsObject", rt::parseJsonUtf8(R"({"level":3,"name":"中文"})").value);
        store->data()->set(u"other", 1);  // the store's other keys are not the page's
        store->flush();
    }
    s.ready();
    auto init = s.pageCallsOf("initData");
    ASSERT_EQ(init.size(), 1u);
    // Looks for this one field only; the rest of the record is covered by the test of the device
    // fields.
    EXPECT_NE(init[0].find(R"("shareObject":{"level":3,"name":"中文"})"), std::string::npos) << init[0];
    // Later writes change that same record.
    s.call(u"asSetValue", R"([{"key":"level","value":4}])");
    // Only level changes; name keeps its value and its place, which shows that the write went into
    // the loaded record and did not start a new one.
    EXPECT_EQ(rt::stringifyUtf8(LocalStoreManager::getValue(u"jsObject")), R"({"level":4,"name":"中文"})");
}

// Notices from before the ready signal are neither sent nor saved up: right after it, the page has
// received initData alone. Deactivation by itself sends this page function nothing; each return to
// the foreground sends one onActivate.
TEST(PageNotices, ReachThePageOnlyFromTheReadySignalOn) {
    Shell s(kIPhone);
    s.sim.app().deactivate();
    s.sim.app().activate();
    // Leaves the device offline, so that switching wifi on further down is a real change.
    s.sim.device().setNetworkInterfaces({app_test::wifi(false)});
    EXPECT_TRUE(s.pageCalls().empty());

    s.ready();
    ASSERT_EQ(s.pageCalls().size(), 1u);  // initData
    s.sim.app().deactivate();
    EXPECT_TRUE(s.pageCallsOf("onActivate").empty());
    s.sim.app().activate();
    s.sim.app().deactivate();
    s.sim.app().activate();
    EXPECT_EQ(s.pageCallsOf("onActivate"), (std::vector<std::string>{"onActivate []", "onActivate []"}));

    // One change may reach the page more than once, always with the flag as it is then.
    s.sim.device().setNetworkInterfaces({app_test::wifi(true)});
    auto net = s.pageCallsOf("setNetState");
    // Needed because the loop below would pass without checking anything if no notice had come.
    ASSERT_FALSE(net.empty());
    for (const auto& n : net) EXPECT_EQ(n, R"(setNetState ["true"])");
    s.sim.device().setNetworkInterfaces({});
    net = s.pageCallsOf("setNetState");
    // Only the last notice is compared, since the list still holds the earlier "true" ones. The
    // flag travels as a text, not as a JSON boolean.
    EXPECT_EQ(net.back(), R"(setNetState ["false"])");
}

// Sends three ready signals and tells apart what repeats from what must not: initData comes each
// time with the current record, while host functions, listeners and the reveal are set up once.
TEST(PageNotices, EveryReadySignalGetsTheStartRecordWithTheStoreAsItIsNow) {
    Shell s(kIPhone);
    s.ready();
    s.call(u"asSetValue", R"([{"key":"level","value":7}])");
    s.call(u"asSetValue", R"([{"key":"best","value":900}])");
    // Shorter than the quiet second before a disk write, so the second start record must come from
    // the record in memory. The loading screen is still up as well, which puts the next signal
    // inside the reveal's wait.
    s.sim.clock().advance(500);
    // The page loaded again (its own reload, or after its process ended) and ran the handshake again.
    s.ready();
    auto init = s.pageCallsOf("initData");
    ASSERT_EQ(init.size(), 2u);
    EXPECT_NE(init[0].find(R"("shareObject":{})"), std::string::npos) << init[0];
    EXPECT_NE(init[1].find(R"("shareObject":{"level":7,"best":900})"), std::string::npos) << init[1];
    // Host functions, notices and the reveal stay as the first signal set them up: registered, subscribed
    // and added once. A function the host replaced after the first signal is not registered over.
    int replaced = 0;
    // Stands in for a function the host swapped at run time. The lambda counts through a reference
    // to `replaced`, which therefore has to stay in scope while calls can arrive.
    s.p->webView->addCallback(u"asTrace", [&](const rt::List&) {
        ++replaced;
        return rt::Value();
    });
    s.ready();
    EXPECT_EQ(s.pageCallsOf("initData").size(), 3u);
    s.call(u"asTrace", R"(["x"])");
    // Would be 0 if the third signal had registered the built-in asTrace again.
    EXPECT_EQ(replaced, 1);
    s.sim.app().deactivate();
    s.sim.app().activate();
    // A second subscription would make this 2 for a single return to the foreground.
    EXPECT_EQ(s.pageCallsOf("onActivate").size(), 1u);
    s.sim.clock().advance(2000);
    EXPECT_FALSE(s.p->bg->parent());
    EXPECT_EQ(s.p->webView->parent(), s.p.get());
    // With the loading screen gone the page is the only child, so repeated signals did not add it
    // again.
    EXPECT_EQ(s.p->numChildren(), 1);
}

// Each case makes one bad call and checks what was done before the error, the error text in both
// log and panel, and that the shell keeps working with the page hidden.
TEST(HostFunctions, WrongArgumentsFailInsideTheFunctionAndHideThePage) {
    struct Case {
        PageCall call;
        std::string error;              // as the debug panel shows it
        std::vector<std::string> done;  // what the function did before the error
    };
    // The argument count is checked before any work, so asNotify with "[]" does not even clear.
    // Entries are then handled one at a time: in the second row entry 0 is already scheduled when
    // entry 1, the number 7, fails, and it stays scheduled. A missing field reads "got nothing",
    // while an explicit null reads "got null".
    const Case cases[] = {
        {{u"asNotify", R"(["soon"])"},
         "TypeError: asNotify: the argument must be a list of {content, time} records, got a text",
         {"notify clear"}},
        {{u"asNotify", R"([[{"content":"a","time":60},7]])"},
         "TypeError: asNotify: entry 1 must be a record {content, time}, got a number",
         {"notify clear", "notify add Brimsy|a|60"}},
        {{u"asNotify", R"([[{"content":"a"}]])"},
         R"(TypeError: asNotify: entry 0: "time" must be a number, got nothing)",
         {"notify clear"}},
        {{u"asNotify", R"([[{"content":5,"time":1}]])"},
         R"(TypeError: asNotify: entry 0: "content" must be a text, got a number)",
         {"notify clear"}},
        {{u"asNotify", "[]"}, "ArgumentError: asNotify: expected 1 argument, got 0", {}},
        {{u"asSetValue", R"(["level"])"},
         "TypeError: asSetValue: the argument must be a record {key, value}, got a text",
         {}},
        {{u"asSetValue", "[null]"},
         "TypeError: asSetValue: the argument must be a record {key, value}, got null",
         {}},
        {{u"asSetValue", R"([{"value":3}])"},
         R"(TypeError: asSetValue: "key" must be a text, got nothing)",
         {}},
        {{u"asSetValue", R"([{"key":"a","value":1},{"key":"b","value":2}])"},
         "ArgumentError: asSetValue: expected 1 argument, got 2",
         {}},
        {{u"asRemoveValue", R"([{"k":1}])"},
         "TypeError: asRemoveValue: the key must be a text, got a record",
         {}},
        {{u"asPlaySound", "[]"}, "ArgumentError: asPlaySound: expected 1 argument, got 0", {}},
        {{u"asPlaySound", "[null]"},
         "TypeError: asPlaySound: the argument must be a record {type, url}, got null",
         {}},
        {{u"asPlaySound", R"([{"type":"playLocalSound"}])"},
         R"(TypeError: asPlaySound: playLocalSound needs a "url" record {url, loop})",
         {}},
        {{u"asPlaySound", R"([{"type":"playLocalSound","url":"sound/click.mp3"}])"},
         R"(TypeError: asPlaySound: "url" must be a record {url, loop}, got a text)",
         {}},
        {{u"asPlaySound", R"([{"type":"playLocalBackSound","url":{"loop":1}}])"},
         R"(TypeError: asPlaySound: "url.url" must be a text, got nothing)",
         {}},
        {{u"asTrace", R"(["a","b"])"}, "ArgumentError: asTrace: expected 1 argument, got 2", {}},
        {{u"asIsConnectNet", "[true]", true},
         "ArgumentError: asIsConnectNet: expected 0 arguments, got 1",
         {}},
        {{u"asVibrate", "[]"}, "ArgumentError: asVibrate: expected 1 argument, got 0", {}},
        {{u"asShare", R"(["1","2"])"}, "ArgumentError: asShare: expected 1 argument, got 2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.call.method) + " " + c.call.args);
        Shell s(kIPhone);
        s.ready();
        s.call(u"asSetValue", R"([{"key":"kept","value":1}])");  // the page's earlier work stays
        // Marked after the good write, and the clock does not move before since() is read, so the
        // delayed disk write adds no log line to the expected list.
        Transcript t(s);
        s.call(c.call.method, c.call.args, c.call.answer);

        // The table is const, so the lines common to all cases go on a copy. They follow the
        // grouping of since(): notifications first, then the log, then the store.
        std::vector<std::string> done = c.done;
        done.push_back("log host function failed: " + c.error);
        done.push_back(R"(store {"kept":1})");
        EXPECT_EQ(t.since(), done);
        EXPECT_FALSE(s.p->webView->visible());
        // An ASSERT, because the next line reads through this pointer and the panel's field may
        // not have been created.
        ASSERT_TRUE(DebugTraceTextField::instance.outputtext());
        // The full text must match, so the panel may hold this one error and nothing from an
        // earlier case.
        EXPECT_EQ(DebugTraceTextField::instance.outputtext()->text(), rt::fromUtf8(c.error + "\n"));

        // The shell goes on: timers run, the page's later calls are served, and the page stays hidden.
        s.call(u"asTrace", R"(["still here"])");
        EXPECT_TRUE(s.sim.logContains("still here"));
        s.sim.clock().advance(2000);
        // The reveal timer still removes the loading screen after a failure, but that must not
        // bring the page back: its native view stays off the screen.
        EXPECT_FALSE(s.p->bg->parent());
        EXPECT_FALSE(s.page()->attached());
    }
}
