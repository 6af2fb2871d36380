// A process-wide clock that follows a server's time: set once from seconds, then advanced by the runtime's
// own millisecond counter, so reading it needs neither the device clock nor the network.
#pragma once

#include <cstdint>
#include <optional>

namespace pelmo {

class TimeManage {
public:
    // The calendar date the date getters hand out: milliseconds since 1970-01-01 UTC, and the device's
    // local offset (UTC minus local, in minutes) at that instant.
    class Date {
    public:
        double getTime() const { return time_; }
        void setTime(double ms) { time_ = ms; }
        int getTimezoneOffset() const;

    private:
        double time_ = 0;
    };

    static constexpr std::int32_t CLIENT_SERVER_DELAY = 0;

    // time in seconds; the clock becomes time * 1000 + DELAY + CodeExecute and advances from now.
    static void init(double time);
    static void updateTime(double time) { init(time); }
    // Sets the base only (DELAY / 1000 added); the origin stays.
    static void synchro(double time);

    static double t();  // the clock in ms: the base plus the runtime counter since the origin
    static void setT(double value) { _t = value; }
    static bool isInit() { return set_; }

    // These raise rt::Error("时间没有初始化！") before the clock is set.
    static std::int32_t getCurrentTime();  // whole seconds, wrapping as a signed 32-bit number
    static double getMilliSecond();
    // The one shared date, set to the clock less 8 hours.
    static Date& getCurrentDate();
    // The one shared date, set to the clock shifted by the local offset.
    static Date& getChineseDate();
    static std::int32_t getCurrentDateTime();
    static std::int32_t getChineseDateTime();

    static std::int32_t getRunTime();  // whole seconds since the origin; 0 without one
    static void resetRunTime();        // the origin becomes now, so the clock falls back to its base

    static void reset();  // back to the state at load (tests)

private:
    static constexpr std::int32_t DELAY = 100;
    static constexpr std::int32_t CodeExecute = 50;
    static void requireSet();

    static double _t;
    static std::optional<double> starRuntime;
    static bool set_;  // init or updateTime has run; an origin alone (resetRunTime) sets no clock
    static Date date;
};

}  // namespace pelmo
