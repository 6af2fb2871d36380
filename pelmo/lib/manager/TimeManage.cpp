/*
 * Computes the time as a base, _t, plus the counter milliseconds elapsed since an origin,
 * starRuntime. init() sets both and marks the clock as set; until then the time and date getters
 * throw. The date getters write into one shared Date, so a later call changes what an earlier
 * reference shows.
 */
#include "pelmo/lib/manager/TimeManage.h"

#include <limits>

#include "pelmo/lib/util/Holders.h"
#include "runtime/platform/platform.h"
#include "runtime/value/value.h"

namespace pelmo {

double TimeManage::_t = 0;
std::optional<double> TimeManage::starRuntime;
bool TimeManage::set_ = false;
TimeManage::Date TimeManage::date;

namespace {
double counter() { return double(rt::platform().clock().getTimer()); }
}  // namespace

int TimeManage::Date::getTimezoneOffset() const {
    return rt::platform().clock().timezoneOffsetMinutes(time_);
}

void TimeManage::init(double time) {
    // init(1000) makes the base 1000 * 1000 + 100 + 50 = 1000150 ms, so getCurrentTime() reads
    // 1000 straight afterwards.
    _t = time * 1000 + DELAY + CodeExecute;
    starRuntime = counter();
    set_ = true;
}

void TimeManage::synchro(double time) { _t = time + DELAY / 1000.0; }

// Before the origin is set there is no clock: NaN, as an unset number reads.
double TimeManage::t() {
    return _t + (counter() - starRuntime.value_or(std::numeric_limits<double>::quiet_NaN()));
}

void TimeManage::requireSet() {
    if (!isInit()) throw rt::Error("时间没有初始化！");
}

std::int32_t TimeManage::getCurrentTime() {
    requireSet();
    return rt::toInt32(t() / 1000);
}

double TimeManage::getMilliSecond() {
    requireSet();
    return t();
}

TimeManage::Date& TimeManage::getCurrentDate() {
    requireSet();
    date.setTime(t() - 28800000);
    return date;
}

TimeManage::Date& TimeManage::getChineseDate() {
    requireSet();
    double offset = date.getTimezoneOffset();
    // The offset is UTC minus local in minutes: -480 moves the clock back by 28800000 ms, and 60
    // moves it forward by 3600000 ms.
    date.setTime(t() + offset * 60000);
    return date;
}

std::int32_t TimeManage::getCurrentDateTime() { return rt::toInt32(getCurrentDate().getTime() / 1000); }

std::int32_t TimeManage::getChineseDateTime() { return rt::toInt32(getChineseDate().getTime() / 1000); }

std::int32_t TimeManage::getRunTime() {
    // Needs an origin only, so it also works after resetRunTime() without init().
    if (!starRuntime) return 0;
    return rt::toInt32((counter() - *starRuntime) / 1000);
}

void TimeManage::resetRunTime() { starRuntime = counter(); }

void TimeManage::reset() {
    _t = 0;
    starRuntime.reset();
    set_ = false;
    date = Date();
}
PELMO_RESTORE(TimeManage::reset);

}  // namespace pelmo
