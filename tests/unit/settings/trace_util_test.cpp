#include <gtest/gtest.h>

#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "platform/sim/sim_platform.h"

using pelmo::GameConfig;
using pelmo::TraceUtil;

TEST(TraceUtil, TracesJoinsValuesIntoOneLineWhileTracingIsOn) {
    rt::sim::SimPlatform p;
    GameConfig::isTrace = false;
    TraceUtil::traces(u"a", 1, nullptr);
    EXPECT_TRUE(p.logLines().empty());

    GameConfig::isTrace = true;
    TraceUtil::traces(u"a", 1, nullptr);
    TraceUtil::traces(rt::Value(), true, 1.5, "中文", rt::Value::list({1, 2}));
    TraceUtil::traces();
    rt::List args{rt::Value(u"x"), rt::Value::null(), rt::Value(-0.0)};
    TraceUtil::tracesList(args);
    const std::optional<rt::String> none, some = u"id";
    TraceUtil::traces(u"user ", none, u" ", some);
    EXPECT_EQ(p.logLines(),
              (std::vector<std::string>{"a1null", "nulltrue1.5中文1,2", "", "xnull0", "user null id"}));
}

TEST(TraceUtil, TracesWebAndClearDebugGoToTheTraceClient) {
    rt::sim::SimPlatform p;
    GameConfig::isTrace = true;
    TraceUtil::tracesWeb(1, u"no client");  // nothing to send to, and no failure
    TraceUtil::clearDebug();

    p.enableTraceClient();
    TraceUtil::tracesWeb(3, u"line");
    TraceUtil::tracesWeb(2, rt::Value::record({{u"k", 1}}));
    TraceUtil::clearDebug();
    GameConfig::isTrace = false;
    TraceUtil::tracesWeb(3, u"off");
    TraceUtil::clearDebug();

    EXPECT_EQ(p.trace().lines, (std::vector<std::string>{"trace line", "dump {\"k\":1} 64 2", "clear"}));
    EXPECT_TRUE(p.logLines().empty());
}
