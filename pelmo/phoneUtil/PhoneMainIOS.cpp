/*
 * Polls the iOS network extension and keeps PhoneConfig::isOpenNet current. The constructor checks
 * once and may start the interval; each tick() checks again and sends an application-wide notice
 * only when the flag changed. startCheckNet() and stopCheckNet() can be called repeatedly, since
 * running_ tracks whether a timer exists.
 */
#include "pelmo/phoneUtil/PhoneMainIOS.h"

#include "pelmo/lib/util/TraceUtil.h"
#include "pelmo/main/MsgTips.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/phoneUtil/PhoneDispatcher.h"

namespace pelmo {

namespace {}  // namespace

PhoneMainIOS::PhoneMainIOS(bool addChangeListener) {
    // Elsewhere hasTimer_ stays false, so later startCheckNet() calls do nothing.
    if (!PhoneConfig::isIOS()) return;
    if (!checkNet()) rt::platform().debugLog("network: the network-info extension package is not included");
    // A failure to set the audio mode is only traced, so polling still starts.
    try {
        rt::platform().audio().setAudioPlaybackMode(u"ambient");
    } catch (const std::exception& e) {
        TraceUtil::traces(u"ios 5.01 不支持", rt::fromUtf8(e.what()));
    }
    if (addChangeListener) {
        hasTimer_ = true;
        startCheckNet();
    }
}

PhoneMainIOS::~PhoneMainIOS() {
    // The timer's callback captures this, so it must not outlive the object.
    if (running_ && rt::Platform::installed()) rt::platform().clock().clearTimer(timer_);
}

bool PhoneMainIOS::checkNet() {
    auto* info = rt::platform().iosNetworkInfo();
    if (!info) {
        PhoneConfig::isOpenNet = true;
        return false;
    }
    bool online = false;
    for (const auto& i : info->findInterfaces()) {
        if (!i.active) continue;
        auto name = rt::asciiLowered(i.name);
        if (!i.addresses.empty() || name == u"en0") {
            online = true;
            break;
        }
        if (name == u"pdp_ip0") {
            online = true;
            MsgTips::show(u"当前网络是移动网络，建议切换到wifi环境下玩。");
            break;
        }
    }
    PhoneConfig::isOpenNet = online;
    return true;
}

void PhoneMainIOS::tick() {
    bool before = PhoneConfig::isOpenNet;
    checkNet();
    // Going from online to offline sends one notice; further offline ticks send none.
    if (PhoneConfig::isOpenNet != before) {
        rt::Event e(rt::Event::NETWORK_CHANGE);
        rt::platform().app().dispatchEvent(e);
    }
}

void PhoneMainIOS::startCheckNet() {
    // The running_ test prevents a second interval, whose predecessor's id would be lost.
    if (!hasTimer_ || running_) return;
    running_ = true;
    timer_ = rt::platform().clock().setInterval(kPeriodMs, [this] { tick(); });
}

void PhoneMainIOS::stopCheckNet() {
    if (!running_) return;
    running_ = false;
    rt::platform().clock().clearTimer(timer_);
    timer_ = 0;
}

}  // namespace pelmo
