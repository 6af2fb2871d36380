/*
 * Checks the two outputs of TraceUtil: traces and tracesList write one joined line to the debug
 * log, while tracesWeb and clearDebug go to the optional trace client. GameConfig::isTrace
 * switches both, and being static it is set by each test before use.
 */
#include <gtest/gtest.h>

#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "platform/sim/sim_platform.h"

using pelmo::GameConfig;
using pelmo::TraceUtil;

TEST(TraceUtil, TracesJoinsValuesIntoOneLineWhileTracingIsOn) {
    rt::sim::SimPlatform p;
    GameConfig::isTrace = false;
    // With tracing off not even an empty line may be logged.
    TraceUtil::traces(u"a", 1, nullptr);
    EXPECT_TRUE(p.logLines().empty());

    GameConfig::isTrace = true;
    TraceUtil::traces(u"a", 1, nullptr);
    // A default Value prints as null, and a list as its items joined by commas without brackets.
    TraceUtil::traces(rt::Value(), true, 1.5, "中文", rt::Value::list({1, 2}));
    // No arguments still make a line, the empty third entry below.
    TraceUtil::traces();
    // Negative zero must print as plain 0.
    rt::List args{rt::Value(u"x"), rt::Value::null(), rt::Value(-0.0)};
    TraceUtil::tracesList(args);
    const std::optional<rt::String> none, some = u"id";
    TraceUtil::traces(u"user ", none, u" ", some);
    EXPECT_EQ(p.logLines(),
              (std::vector<std::string>{"a1null", "nulltrue1.5中文1,2", "", "xnull0", "user null id"}));
}

// Control characters are escaped, so a line break inside a value cannot start what looks like a
// separate log entry.
TEST(TraceUtil, OneTraceIsOneLogLineWhateverItCarries) {
    rt::sim::SimPlatform p;
    GameConfig::isTrace = true;
    struct Case {
        std::u16string text;
        const char* line;
    };
    const Case cases[] = {
        {u"a\nFAKE: page ready", "a\\nFAKE: page ready"},
        {u"a\r\nb", "a\\u000d\\nb"},
        {u"\x1b[31mred\x1b[0m", "\\u001b[31mred\\u001b[0m"},
        {u"tab\there", "tab\\u0009here"},
        {rt::String(u"nul\0x", 5), "nul\\u0000x"},
        {u"del\x7f c1\u009b end", "del\\u007f c1\\u009b end"},
        {u"Zo\u00EB \u4E2D \\n", "Zo\xC3\xAB \xE4\xB8\xAD \\n"},  // printable text, a backslash too, stays
    };
    for (const auto& c : cases) {
        // Emptied for each row, as the comparison below covers the whole log.
        p.clearLog();
        TraceUtil::traces(c.text);
        EXPECT_EQ(p.logLines(), std::vector<std::string>{c.line});
    }
}

TEST(TraceUtil, TracesWebAndClearDebugGoToTheTraceClient) {
    rt::sim::SimPlatform p;
    GameConfig::isTrace = true;
    TraceUtil::tracesWeb(1, u"no client");  // nothing to send to, and no failure
    TraceUtil::clearDebug();

    p.enableTraceClient();
    TraceUtil::tracesWeb(3, u"line");
    // A record goes to dump rather than trace, and the level 2 given here is the last number in
    // the expected line.
    TraceUtil::tracesWeb(2, rt::Value::record({{u"k", 1}}));
    TraceUtil::clearDebug();
    GameConfig::isTrace = false;
    TraceUtil::tracesWeb(3, u"off");
    TraceUtil::clearDebug();

    EXPECT_EQ(p.trace().lines, (std::vector<std::string>{"trace line", "dump {\"k\":1} 64 2", "clear"}));
    // Nothing meant for the trace client may also appear in the debug log.
    EXPECT_TRUE(p.logLines().empty());
}
