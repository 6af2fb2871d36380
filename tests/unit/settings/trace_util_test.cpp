#include <gtest/gtest.h>

#include "config/GameConfig.h"
#include "lib/util/TraceUtil.h"
#include "test_platform.h"

using pelmo::GameConfig;
using pelmo::TraceUtil;
using settings_test::RecordingTraceClient;
using settings_test::TestPlatform;

TEST(TraceUtil, TracesJoinsValuesIntoOneLineWhileTracingIsOn) {
    TestPlatform p;
    GameConfig::isTrace = false;
    TraceUtil::traces(u"a", 1, nullptr);
    EXPECT_TRUE(p.log.empty());

    GameConfig::isTrace = true;
    TraceUtil::traces(u"a", 1, nullptr);
    TraceUtil::traces(rt::Value(), true, 1.5, "中文", rt::Value::list({1, 2}));
    TraceUtil::traces();
    rt::List args{rt::Value(u"x"), rt::Value::null(), rt::Value(-0.0)};
    TraceUtil::tracesList(args);
    const std::optional<rt::String> none, some = u"id";
    TraceUtil::traces(u"user ", none, u" ", some);
    EXPECT_EQ(p.log,
              (std::vector<std::string>{"a1null", "nulltrue1.5中文1,2", "", "xnull0", "user null id"}));
}

TEST(TraceUtil, TracesWebAndClearDebugGoToTheTraceClient) {
    TestPlatform p;
    GameConfig::isTrace = true;
    TraceUtil::tracesWeb(1, u"no client");  // nothing to send to, and no failure
    TraceUtil::clearDebug();

    RecordingTraceClient client;
    p.trace = &client;
    TraceUtil::tracesWeb(3, u"line");
    TraceUtil::tracesWeb(2, rt::Value::record({{u"k", 1}}));
    TraceUtil::clearDebug();
    GameConfig::isTrace = false;
    TraceUtil::tracesWeb(3, u"off");
    TraceUtil::clearDebug();

    ASSERT_EQ(client.calls.size(), 3u);
    EXPECT_EQ(client.calls[0].kind, "trace");
    EXPECT_EQ(client.calls[0].value.asString(), u"line");
    EXPECT_EQ(client.calls[1].kind, "dump");
    EXPECT_EQ(client.calls[1].value.get(u"k").asNumber(), 1);
    EXPECT_EQ(client.calls[1].depth, 64);
    EXPECT_EQ(client.calls[1].level, 2);
    EXPECT_EQ(client.calls[2].kind, "clear");
    EXPECT_TRUE(p.log.empty());
}
