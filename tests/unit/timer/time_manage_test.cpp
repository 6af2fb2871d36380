/*
 * Drives the static TimeManage clock from a simulated platform whose counter moves only when a
 * test advances it. The expected readings follow one sum: a base in milliseconds plus the time
 * counted since an origin. Setting the clock replaces both parts, while other calls move just one,
 * and the tests tell these cases apart by advancing the counter between calls. Run time depends on
 * the origin alone, so it works even with no base set.
 */
#include <gtest/gtest.h>

#include "pelmo/lib/manager/TimeManage.h"
#include "platform/sim/sim_platform.h"

using pelmo::TimeManage;

namespace {

class TimeManageTest : public ::testing::Test {
protected:
    // TimeManage keeps its state in statics, so a base left by one test would make the next start
    // as initialised. The sim member outlives both resets.
    void SetUp() override { TimeManage::reset(); }
    void TearDown() override { TimeManage::reset(); }
    rt::sim::SimPlatform sim;
};

// Only rt::Error is caught; anything else escapes and fails the test.
std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const rt::Error& e) {
        return e.message();
    }
    return "";
}

}  // namespace

TEST_F(TimeManageTest, EveryTimeReadingRaisesBeforeTheClockIsSet) {
    EXPECT_FALSE(TimeManage::isInit());
    const std::vector<std::function<void()>> reads = {
        [] { TimeManage::getCurrentTime(); },     [] { TimeManage::getMilliSecond(); },
        [] { TimeManage::getCurrentDate(); },     [] { TimeManage::getChineseDate(); },
        [] { TimeManage::getCurrentDateTime(); }, [] { TimeManage::getChineseDateTime(); },
    };
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(errorOf(reads[i]), "时间没有初始化！") << i;
    // Run time is the exception: it reads 0 here instead of raising.
    EXPECT_EQ(TimeManage::getRunTime(), 0);
}

TEST_F(TimeManageTest, SettingAddsTheCompensationAndFollowsTheRuntimeCounter) {
    sim.clock().advance(12345);  // the counter is not at 0 when the clock is set
    TimeManage::init(1000);
    EXPECT_TRUE(TimeManage::isInit());
    struct Row {
        double after;  // ms since init
        std::int32_t seconds;
        double ms;
        std::int32_t runTime;
    };
    // The base is 1000 * 1000 + 150 ms, so the second turns over at 850 ms, not 1000. Run time
    // leaves the 150 out: 2500 ms gives 2.
    const Row rows[] = {
        {0, 1000, 1000150, 0},    {849, 1000, 1000999, 0},    {850, 1001, 1001000, 0},
        {2500, 1002, 1002650, 2}, {10000, 1010, 1010150, 10},
    };
    double at = 0;
    for (const auto& r : rows) {
        // advance() is relative, so rows must stay in ascending order of after.
        sim.clock().advance(r.after - at);
        at = r.after;
        EXPECT_EQ(TimeManage::getCurrentTime(), r.seconds) << r.after;
        EXPECT_DOUBLE_EQ(TimeManage::getMilliSecond(), r.ms) << r.after;
        EXPECT_EQ(TimeManage::getRunTime(), r.runTime) << r.after;
    }
    // updateTime is init again: a new base and a new origin.
    TimeManage::updateTime(50);
    EXPECT_DOUBLE_EQ(TimeManage::getMilliSecond(), 50150);
    EXPECT_EQ(TimeManage::getRunTime(), 0);
}

TEST_F(TimeManageTest, ResetRunTimeAlsoSetsTheClockBackToItsBase) {
    TimeManage::init(7);
    sim.clock().advance(10000);
    EXPECT_EQ(TimeManage::getRunTime(), 10);
    TimeManage::resetRunTime();
    EXPECT_DOUBLE_EQ(TimeManage::getMilliSecond(), 7150);
    EXPECT_EQ(TimeManage::getRunTime(), 0);
    // Writing t moves the base only.
    TimeManage::setT(1000);
    sim.clock().advance(500);
    EXPECT_DOUBLE_EQ(TimeManage::t(), 1500);
    TimeManage::synchro(2);
    // synchro swaps the base for 2.1 but keeps the origin, so the 500 ms already counted remain.
    EXPECT_DOUBLE_EQ(TimeManage::t(), 2.1 + 500);
}

TEST_F(TimeManageTest, AnOriginAloneSetsNoClock) {
    sim.clock().advance(1000);
    TimeManage::resetRunTime();
    EXPECT_FALSE(TimeManage::isInit());
    EXPECT_EQ(errorOf([] { TimeManage::getCurrentTime(); }), "时间没有初始化！");
    EXPECT_EQ(errorOf([] { TimeManage::getChineseDateTime(); }), "时间没有初始化！");
    // The run time counts from that origin all the same.
    sim.clock().advance(2500);
    EXPECT_EQ(TimeManage::getRunTime(), 2);
    TimeManage::init(3);
    EXPECT_TRUE(TimeManage::isInit());
    // init moved the origin too; with the old one, 3150 + 2500 ms would read 5.
    EXPECT_EQ(TimeManage::getCurrentTime(), 3);
}

TEST_F(TimeManageTest, DatesAreOneSharedObjectShiftedByEightHoursOrTheLocalOffset) {
    TimeManage::init(0);
    auto& first = TimeManage::getCurrentDate();
    EXPECT_DOUBLE_EQ(first.getTime(), 150 - 28800000.0);  // 1969-12-31 16:00:00.150 UTC
    // -28799850 ms is -28799.85 s.
    EXPECT_EQ(TimeManage::getCurrentDateTime(), -28799);  // cut toward zero

    sim.clock().setTimezoneOffset(-480);  // UTC+8
    auto& second = TimeManage::getChineseDate();
    // A reference held from an earlier call sees later shifts.
    EXPECT_EQ(&first, &second);
    EXPECT_DOUBLE_EQ(first.getTime(), 150 - 480 * 60000.0);
    sim.clock().setTimezoneOffset(60);  // UTC-1
    EXPECT_EQ(TimeManage::getChineseDateTime(), 3600);
}

TEST_F(TimeManageTest, SecondsBeyondTheSignedRangeWrap) {
    const struct {
        double seconds;
        std::int32_t read;
    } rows[] = {
        {2147483647, 2147483647},
        {2147483648.0, -2147483647 - 1},
        {4294967296.0 + 5, 5},
        {-1.5, -1},  // -1500 + 150 ms: cut toward zero
    };
    for (const auto& r : rows) {
        TimeManage::init(r.seconds);
        EXPECT_EQ(TimeManage::getCurrentTime(), r.read) << r.seconds;
    }
}
