/*
 * Feeds the bridge codec page messages and checks what comes out on the other side: host functions
 * run, script addresses loaded into the page, and log lines. The fixture builds the codec with a
 * loader that appends to a vector, so no web view is involved. A message is a JSON record in
 * Base64. It goes through parseCallBack, which looks up the named function, passes it the
 * arguments and sends a result back if the record names a callBack. Later tests add the page
 * token, sequence numbers with their receipts, and records that announce a message the page could
 * not send.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmo/bridge/Base64.h"
#include "pelmo/bridge/CorlithBridgeExternal.h"
#include "pelmo/config/GameConfig.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

using pelmo::Base64;
using pelmo::CorlithBridgeExternal;

namespace {

// An answer or host call reaches the page as script text between this prefix and suffix. The
// payload sits inside single quotes, so it must not contain a quote or a backslash; Base64 has
// neither.
const rt::String kPrefix = u"javascript:CorlithBridge.doCall('";
const rt::String kSuffix = u"')";
const std::string kDropped = "CorlithBridgeExternal: page message dropped: ";

// A page message as the page makes it: the record's JSON bytes in Base64.
rt::String pageMessage(std::string_view json) { return Base64::encode(json); }

// Members are destroyed in reverse order, so the codec goes first, before the vector its loader
// writes to and before the simulated platform. Keep that order when adding members.
class Codec : public ::testing::Test {
protected:
    // isTrace is a static flag shared by the whole test process, and some tests clear it halfway.
    // Setting it before each test and clearing it afterwards keeps the tests independent of their
    // order.
    void SetUp() override { pelmo::GameConfig::isTrace = true; }
    void TearDown() override { pelmo::GameConfig::isTrace = false; }

    // The records of the host-to-page addresses loaded so far, as JSON text.
    std::vector<std::string> sent() const {
        // Suits addresses that hold a single doCall. One that ends in a receipt fails the suffix
        // check, and two calls joined by a semicolon fail the Base64 round trip, so the tests of
        // joined addresses compare whole strings instead.
        std::vector<std::string> out;
        for (const auto& url : loaded) {
            EXPECT_EQ(url.substr(0, kPrefix.size()), kPrefix);
            EXPECT_EQ(url.substr(url.size() - kSuffix.size()), kSuffix);
            const auto b64 = url.substr(kPrefix.size(), url.size() - kPrefix.size() - kSuffix.size());
            // Decoding skips characters outside the alphabet, so decoding alone would hide stray
            // ones. Encoding the bytes again and comparing shows that the payload had none.
            EXPECT_EQ(Base64::encode(Base64::decode(b64)), b64) << "canonical Base64, no escaping needed";
            out.push_back(Base64::decode(b64));
        }
        return out;
    }
    std::vector<std::string> droppedLines() const {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a prefix test.
        for (const auto& l : sim.logLines())
            if (l.rfind(kDropped, 0) == 0) out.push_back(l);
        return out;
    }

    rt::sim::SimPlatform sim;
    std::vector<rt::String> loaded;
    CorlithBridgeExternal codec{[this](const rt::String& url) { loaded.push_back(url); }};
};

// An answer leaves when two conditions hold: the record names a callBack, and the function
// returned something other than a missing value or null. False, 0 and the empty text count as
// results, so a plain truth test on the value would lose three of these answers.
TEST_F(Codec, AnswersWhenAskedAndTheResultIsNeitherNullNorMissing) {
    struct Case {
        const char* name;
        rt::Value result;
        const char* answer;  // nullptr: no answer
    };
    const Case cases[] = {
        {"asFalse", false, R"({"method":"[CorlithMethod]asFalse","arguments":[false]})"},
        {"asZero", 0, R"({"method":"[CorlithMethod]asZero","arguments":[0]})"},
        {"asEmpty", u"", R"({"method":"[CorlithMethod]asEmpty","arguments":[""]})"},
        {"asRecord", rt::Value::record({{u"ok", rt::Value::list({1, u"中"})}}),
         R"({"method":"[CorlithMethod]asRecord","arguments":[{"ok":[1,"中"]}]})"},
        {"asNothing", rt::Value(), nullptr},
        {"asNull", rt::Value::null(), nullptr},
    };
    for (const auto& c : cases) {
        // The lambda stays registered after its pass through the loop, but the case it refers to
        // lives in the array until the test ends.
        codec.addCallback(rt::fromUtf8(c.name), [&](const rt::List&) { return c.result; });
        loaded.clear();
        codec.parseCallBack(pageMessage(std::string(R"({"method":")") + c.name +
                                        R"(","arguments":[],"callBack":"[CorlithMethod])" + c.name + "\"}"));
        if (c.answer)
            EXPECT_EQ(sent(), std::vector<std::string>{c.answer}) << c.name;
        else
            EXPECT_TRUE(loaded.empty()) << c.name;

        // The same function is called again without a callBack. Its result is then discarded, even
        // for the cases that were answered a moment ago.
        loaded.clear();
        codec.parseCallBack(pageMessage(std::string(R"({"method":")") + c.name + R"(","arguments":[]})"));
        EXPECT_TRUE(loaded.empty()) << c.name << ": no callBack, no answer";
    }
}

// A record without arguments gives the function an empty list, the same as an explicit empty
// array, and an unknown field such as x is ignored.
TEST_F(Codec, HostFunctionGetsExactlyTheRecordsArguments) {
    std::vector<std::string> calls;
    codec.addCallback(u"asSetValue", [&](const rt::List& args) {
        // Writes the argument count in front of the list's JSON, so a call with no arguments shows
        // as "0 []" and a lost or added argument shows up twice.
        calls.push_back(std::to_string(args.size()) + " " +
                        rt::stringifyUtf8(rt::Value(std::make_shared<rt::List>(args))));
        return rt::Value();
    });
    codec.parseCallBack(pageMessage(R"({"method":"asSetValue","arguments":["k",{"v":[1,null,true]},2.5]})"));
    codec.parseCallBack(pageMessage(R"({"method":"asSetValue","arguments":[]})"));
    codec.parseCallBack(pageMessage(R"({"method":"asSetValue"})"));
    // The three escapes name the characters U+00E4, U+00B8 and U+00AD. Their values equal the
    // UTF-8 bytes of 中, yet they must stay three characters: in UTF-8 they become C3 A4, C2 B8, C2
    // AD. The next message carries the raw bytes E4 B8 AD and must give the single character 中.
    codec.parseCallBack(pageMessage(R"({"method":"asSetValue","arguments":["\u00e4\u00b8\u00ad"],"x":1})"));
    codec.parseCallBack(pageMessage("{\"method\":\"asSetValue\",\"arguments\":[\"\xE4\xB8\xAD\"]}"));
    EXPECT_EQ(calls, (std::vector<std::string>{R"(3 ["k",{"v":[1,null,true]},2.5])", "0 []", "0 []",
                                               "1 [\"\xC3\xA4\xC2\xB8\xC2\xAD\"]", "1 [\"中\"]"}));
    EXPECT_EQ(sim.logLines().front(), "_serializeObject =>asSetValue");
}

// An unknown name costs two log lines and nothing else: no exception, and no answer even though
// the first record asks for one. A name with the callback marker but no waiting callback is
// treated the same way.
TEST_F(Codec, UnregisteredNamesAreLoggedAndDropped) {
    codec.parseCallBack(
        pageMessage(R"({"method":"asMissing","arguments":[1],"callBack":"[CorlithMethod]asMissing"})"));
    codec.parseCallBack(pageMessage(R"({"method":"[CorlithMethod]never","arguments":[1]})"));
    EXPECT_EQ(sim.logLines(), (std::vector<std::string>{
                                  "_serializeObject =>asMissing", "as未添加注册，忽略该方法！",
                                  "_serializeObject =>[CorlithMethod]never", "as未添加注册，忽略该方法！"}));
    EXPECT_TRUE(loaded.empty());

    // The count stays at the four lines written above, so the third message left no trace.
    pelmo::GameConfig::isTrace = false;  // the runtime log is switched by isTrace
    codec.parseCallBack(pageMessage(R"({"method":"asMissing","arguments":[]})"));
    EXPECT_EQ(sim.logLines().size(), 4u);
}

// Callbacks are stored by method name, and the page gets the marker plus that name to answer to.
// Two calls of the same method therefore share one entry: the later callback replaces the earlier
// one and receives the answers to both.
TEST_F(Codec, HostCallsLeaveAtOnceAndAnswersRunTheLatestCallback) {
    std::vector<std::string> answers;
    // Without a callback the record has no callBack field at all, so the page has nothing to
    // answer to.
    codec.call(u"initData", nullptr, {rt::Value::record({{u"platform", u"android"}}), u"中"});
    codec.call(u"asIsConnectNet",
               [&](const rt::Value& v) { answers.push_back("first " + rt::stringifyUtf8(v)); });
    codec.call(u"asIsConnectNet",
               [&](const rt::Value& v) { answers.push_back("second " + rt::stringifyUtf8(v)); });
    EXPECT_EQ(sent(),
              (std::vector<std::string>{
                  R"({"method":"initData","arguments":[{"platform":"android"},"中"]})",
                  R"({"method":"asIsConnectNet","arguments":[],"callBack":"[CorlithMethod]asIsConnectNet"})",
                  R"({"method":"asIsConnectNet","arguments":[],"callBack":"[CorlithMethod]asIsConnectNet"})",
              }));
    // Checks the raw address once, without the decoding in sent(). The record is turned into UTF-8
    // before Base64, which is how 中 survives.
    EXPECT_EQ(loaded[0], u"javascript:CorlithBridge.doCall('" +
                             Base64::encodeString(u"{\"method\":\"initData\",\"arguments\":[{\"platform\":"
                                                  u"\"android\"},\"中\"]}") +
                             u"')");

    loaded.clear();
    // The callback stays registered after it has run, so all three records reach it. An answer
    // with an empty argument list hands it a missing value, which is written as empty text:
    // "second ".
    codec.parseCallBack(pageMessage(R"({"method":"[CorlithMethod]asIsConnectNet","arguments":[true]})"));
    codec.parseCallBack(pageMessage(R"({"method":"[CorlithMethod]asIsConnectNet","arguments":[]})"));
    // An answer record that itself asks for an answer: the callback gives nothing, so nothing goes back.
    codec.parseCallBack(pageMessage(
        R"({"method":"[CorlithMethod]asIsConnectNet","arguments":[0],"callBack":"[CorlithMethod]x"})"));
    EXPECT_EQ(answers, (std::vector<std::string>{"second true", "second ", "second 0"}));
    EXPECT_TRUE(loaded.empty());
}

// Covers the stages at which a message can fail: Base64, text, JSON, the record's shape and the
// types of its fields. An explicit null for arguments is refused, although leaving the field out
// is accepted. A callBack must begin with the marker; having it at the end, as in the last
// message, is not enough.
TEST_F(Codec, MalformedMessagesAreDroppedAndLaterOnesStillWork) {
    int calls = 0;
    codec.addCallback(u"f", [&](const rt::List&) { return ++calls; });
    const rt::String messages[] = {
        u"",
        u"!!!!",
        Base64::encode("\xFF\xFE{}"),  // not UTF-8
        pageMessage(R"({"method":"f","arguments":[)"),
        pageMessage("null"),
        pageMessage(R"(["f",[]])"),
        pageMessage(R"("f")"),
        pageMessage(R"({"arguments":[]})"),
        pageMessage(R"({"method":5,"arguments":[]})"),
        pageMessage(R"({"method":null,"arguments":[]})"),
        pageMessage(R"({"method":"f","arguments":"x"})"),
        pageMessage(R"({"method":"f","arguments":{"0":1}})"),
        pageMessage(R"({"method":"f","arguments":null})"),
        pageMessage(R"({"method":"f","arguments":[],"callBack":7})"),
        // An answer's name that is no callback's would run that function of the page's global object.
        pageMessage(R"({"method":"f","arguments":[],"callBack":"pwned"})"),
        pageMessage(R"({"method":"f","arguments":[],"callBack":"CorlithBridge.call"})"),
        pageMessage(R"({"method":"f","arguments":[],"callBack":"f[CorlithMethod]"})"),
    };
    pelmo::GameConfig::isTrace = false;  // drop lines go to the debug log whatever isTrace says
    for (const auto& m : messages) EXPECT_NO_THROW(codec.parseCallBack(m));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(loaded.empty());
    // One line for each message. Fewer would mean a silent loss, more would mean that a message
    // was reported at two stages.
    EXPECT_EQ(droppedLines().size(), std::size(messages));

    // The counter doubles as the result: the answer carries 1, so none of the malformed messages
    // ran the function before.
    codec.parseCallBack(pageMessage(R"({"method":"f","arguments":[],"callBack":"[CorlithMethod]f"})"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sent(), std::vector<std::string>{R"({"method":"[CorlithMethod]f","arguments":[1]})"});
}

TEST_F(Codec, RecordsThatAreNotUtf8AreReadOneCharacterPerByte) {
    // The page's encoder writes one byte per character up to U+00FF; such bytes are rarely UTF-8.
    struct Case {
        const char* bytes;  // inside the one argument's quotes
        std::u16string want;
    };
    // The choice is made for the record as a whole. In the last case E4 B8 AD alone would be 中,
    // but the trailing EB makes the bytes invalid UTF-8, so all four become separate characters.
    // ED A0 80 follows the three-byte pattern but encodes the surrogate U+D800, which strict UTF-8
    // forbids, so it is read per byte too.
    const Case cases[] = {
        {"Zo\xEB", u"Zo\u00EB"},                              // what btoa makes of 'Zoë'
        {"\xE4\xB8\xAD", u"\u4E2D"},                          // valid UTF-8 stays UTF-8: «中»
        {"caf\xC3\xA9", u"caf\u00E9"},                        // so does a valid two-byte sequence
        {"\xC3", u"\u00C3"},                                  // a truncated sequence
        {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},              // an encoded surrogate
        {"\xFF\xFE\x80\xA0", u"\u00FF\u00FE\u0080\u00A0"},    // bytes that never start a sequence
        {"a\xE4\xB8\xAD\xEB", u"a\u00E4\u00B8\u00AD\u00EB"},  // one bad byte: the whole record per byte
    };
    rt::String got;
    codec.addCallback(u"asTrace", [&](const rt::List& args) {
        got = args.at(0).asString();
        return rt::Value();
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // If a message were dropped, got would otherwise still hold the text of the case before.
        // This marker equals none of the expected texts.
        got = u"<not called>";
        codec.parseCallBack(
            Base64::encode(std::string(R"({"method":"asTrace","arguments":[")") + c.bytes + "\"]}"));
        EXPECT_EQ(got, c.want);
    }
    EXPECT_TRUE(droppedLines().empty());
}

// Before a token is set, records without one are run. Afterwards the field must be a text equal to
// the token in full, upper and lower case included.
TEST_F(Codec, WithAPageTokenOnlyRecordsCarryingItAreRun) {
    std::vector<std::string> calls;
    codec.addCallback(u"f", [&](const rt::List& args) {
        calls.push_back(args.at(0).toUtf8());
        return rt::Value();
    });
    codec.parseCallBack(pageMessage(R"({"method":"f","arguments":["no token set"]})"));

    codec.setPageToken(u"Tk9x2f");
    // The argument of each record names what is wrong with its token, so a record that slips
    // through identifies itself in the calls list.
    const char* refused[] = {
        R"({"method":"f","arguments":["absent"]})",
        R"({"method":"f","arguments":["wrong"],"token":"Tk9x2g"})",
        R"({"method":"f","arguments":["prefix"],"token":"Tk9x2"})",
        R"({"method":"f","arguments":["longer"],"token":"Tk9x2f0"})",
        R"({"method":"f","arguments":["empty"],"token":""})",
        R"({"method":"f","arguments":["not a text"],"token":7})",
        R"({"method":"f","arguments":["case"],"token":"tk9x2f"})",
    };
    for (const char* r : refused) codec.parseCallBack(pageMessage(r));
    codec.parseCallBack(pageMessage(R"({"method":"f","arguments":["ours"],"token":"Tk9x2f"})"));
    EXPECT_EQ(calls, (std::vector<std::string>{"no token set", "ours"}));
    const auto lines = droppedLines();
    EXPECT_EQ(lines.size(), std::size(refused));
    // The shared beginning "Tk9x2" covers the token itself and the near misses that start like it,
    // so neither the expected nor a received one of these may show up in a log line.
    for (const auto& l : sim.logLines())
        EXPECT_EQ(l.find("Tk9x2"), std::string::npos) << "token logged: " << l;

    codec.setPageToken(u"");
    codec.parseCallBack(pageMessage(R"({"method":"f","arguments":["cleared"]})"));
    EXPECT_EQ(calls.back(), "cleared");
}

// An error thrown by a host function passes through parseCallBack to its caller instead of
// becoming a drop line, and the page gets no answer. The codec stays usable: the call after the
// two failures is answered normally.
TEST_F(Codec, ErrorsOfHostFunctionsReachTheCaller) {
    codec.addCallback(u"asFail", [](const rt::List& args) -> rt::Value {
        if (args.size() != 1) throw rt::Error("asFail takes one argument");
        return args[0];
    });
    const auto msg = [](const char* args) {
        return pageMessage(
            std::string(R"({"method":"asFail","callBack":"[CorlithMethod]asFail","arguments":)") + args +
            "}");
    };
    EXPECT_THROW(codec.parseCallBack(msg("[]")), rt::Error);
    EXPECT_THROW(codec.parseCallBack(msg("[1,2]")), rt::Error);
    EXPECT_TRUE(loaded.empty());
    codec.parseCallBack(msg("[3]"));
    EXPECT_EQ(sent(), std::vector<std::string>{R"({"method":"[CorlithMethod]asFail","arguments":[3]})"});
}

// Replacing the entry must not destroy the function that is still running, because it reads its
// captured tag after the replacement. The codec has to hold the function for the length of the
// call. The first message yields "old;", the second reaches the replacement.
TEST_F(Codec, AHostFunctionMayReplaceItselfWhileItRuns) {
    std::string seen;
    codec.addCallback(u"f", [&, tag = std::string("old")](const rt::List&) {
        // The replacement uses seen, which belongs to the test, and not tag, which belongs to the
        // outer lambda and can be gone by the time this one runs.
        codec.addCallback(u"f", [&](const rt::List&) {
            seen += "new;";
            return rt::Value();
        });
        seen += tag + ";";  // the running function's state is still alive
        return rt::Value();
    });
    codec.parseCallBack(pageMessage(R"({"method":"f","arguments":[]})"));
    codec.parseCallBack(pageMessage(R"({"method":"f","arguments":[]})"));
    EXPECT_EQ(seen, "old;new;");
}

}  // namespace

// A receipt goes out for a record with the right token and a whole-number seq, whether its
// function ran, was unknown, failed, or was held back by tooLarge. A wrong token gets silence. A
// seq that is a text, has a fraction or is as large as 1e300 yields no receipt.
TEST_F(Codec, EveryMessageWithASequenceNumberIsConfirmedOnceWhateverBecomesOfIt) {
    codec.setPageToken(u"tok");
    codec.addCallback(u"echo", [](const rt::List& a) { return a.empty() ? rt::Value() : a[0]; });
    codec.addCallback(u"fails",
                      [](const rt::List&) -> rt::Value { throw rt::Error("host function failed"); });
    const rt::String receipt = u"CorlithBridge.___received(41000)";
    const rt::String answer =
        u"CorlithBridge.doCall('" +
        Base64::encodeString(u"{\"method\":\"[CorlithMethod]echo\",\"arguments\":[1]}") + u"')";
    struct Case {
        const char* json;
        std::vector<rt::String> loads;  // what the host loads into the page, in order
    } cases[] = {
        // The answer first, then the receipt that lets the next message leave: one address for both.
        {R"({"method":"echo","arguments":[1],"callBack":"[CorlithMethod]echo","token":"tok","seq":41000})",
         {u"javascript:" + answer + u";" + receipt}},
        {R"({"method":"unknown","arguments":[],"token":"tok","seq":41000})", {u"javascript:" + receipt}},
        {R"({"method":"echo","arguments":[1],"callBack":"[CorlithMethod]echo","token":"tok"})",
         {u"javascript:" + answer}},  // a page script without receipts
        {R"({"method":"echo","arguments":[],"token":"tok"})", {}},
        {R"({"method":"echo","arguments":[],"token":"bad","seq":41000})", {}},  // not our page: nothing
        {R"({"method":"echo","arguments":[],"token":"tok","seq":"41000"})", {}},
        {R"({"method":"echo","arguments":[],"token":"tok","seq":1e300})", {}},
        {R"({"method":"echo","arguments":[],"token":"tok","seq":4.5})", {}},
        {R"({"method":"echo","arguments":[],"token":"tok","seq":41000,"tooLarge":20000000})",
         {u"javascript:" + receipt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        loaded.clear();
        codec.parseCallBack(pageMessage(c.json));
        EXPECT_EQ(loaded, c.loads);
    }
    // A host function that fails still confirms the message: the page's later messages go on.
    loaded.clear();
    // The receipt has to be loaded before the error leaves parseCallBack, since nothing runs in
    // the codec after that.
    EXPECT_THROW(
        codec.parseCallBack(pageMessage(R"({"method":"fails","arguments":[],"token":"tok","seq":41000})")),
        rt::Error);
    EXPECT_EQ(loaded, std::vector<rt::String>{u"javascript:" + receipt});
}

// Calls made while a page message is being handled are collected and leave together as one
// address: one "javascript:" prefix, the calls in the order made, then the receipt, joined by
// semicolons. The collecting must also end when the function throws, or the later call at the end
// of this test would not leave.
TEST_F(Codec, WhatAHostFunctionSendsLeavesInOrderWithTheReceiptAndLaterCallsAtOnce) {
    codec.setPageToken(u"tok");
    auto script = [](std::string_view json) {
        return u"CorlithBridge.doCall('" + Base64::encodeString(rt::fromUtf8(json)) + u"')";
    };
    codec.addCallback(u"twice", [&](const rt::List&) {
        codec.call(u"first");
        codec.call(u"second", nullptr, {1});
        return rt::Value();
    });
    codec.addCallback(u"sendsThenFails", [&](const rt::List&) -> rt::Value {
        codec.call(u"before");
        throw rt::Error("host function failed");
    });
    codec.parseCallBack(pageMessage(R"({"method":"twice","arguments":[],"token":"tok","seq":7})"));
    EXPECT_EQ(loaded,
              std::vector<rt::String>{u"javascript:" + script(R"({"method":"first","arguments":[]})") + u";" +
                                      script(R"({"method":"second","arguments":[1]})") +
                                      u";CorlithBridge.___received(7)"});
    // What was sent before the error still leaves, with the receipt.
    loaded.clear();
    EXPECT_THROW(codec.parseCallBack(
                     pageMessage(R"({"method":"sendsThenFails","arguments":[],"token":"tok","seq":8})")),
                 rt::Error);
    EXPECT_EQ(loaded,
              std::vector<rt::String>{u"javascript:" + script(R"({"method":"before","arguments":[]})") +
                                      u";CorlithBridge.___received(8)"});
    // Outside a page message, a call leaves at once and alone.
    loaded.clear();
    codec.call(u"later");
    EXPECT_EQ(loaded,
              std::vector<rt::String>{u"javascript:" + script(R"({"method":"later","arguments":[]})")});
}

// A record with tooLarge or encodeError stands in for a message the page could not send. Its
// arguments are not the real ones, so running the function would pass it wrong data; the log line
// names the method and the reason instead.
TEST_F(Codec, ARecordAnnouncedInsteadOfSentIsNotRunAndLeavesALogLine) {
    codec.setPageToken(u"tok");
    int calls = 0;
    codec.addCallback(u"asSetValue", [&](const rt::List&) {
        ++calls;
        return rt::Value();
    });
    const struct {
        const char* json;
        const char* line;
    } cases[] = {
        {R"({"method":"asSetValue","arguments":[],"token":"tok","tooLarge":22369624})",
         "page message for \"asSetValue\" refused: 22369624 characters, over the limit"},
        {R"({"method":"asSetValue","arguments":[],"token":"tok","encodeError":"TypeError: cyclic"})",
         "page message for \"asSetValue\" not sent: the page could not write its record: TypeError: cyclic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        codec.parseCallBack(pageMessage(c.json));
        EXPECT_TRUE(sim.logContains(c.line));
    }
    EXPECT_EQ(calls, 0);
}
