// A fresh device and fresh lifecycle holders for each test.
#pragma once

#include <gtest/gtest.h>

#include "pelmo/config/ClientConfig.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/main/SoundManage.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/phoneUtil/PhoneMain.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "platform/sim/sim_platform.h"

// Gives each test its own simulated device and puts the shared lifecycle state back to fixed
// starting values. The holders and flags are static and outlive the device, so they are reset both
// before and after a test. The helpers describe network interfaces, turn the device into an iOS
// one and record network notices.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { resetHolders(); }
    // Runs before the members are destroyed, so the holders are reset while the device still
    // exists.
    void TearDown() override { resetHolders(); }

    static void resetHolders() {
        pelmo::PhoneMain::reset();
        pelmo::QQSdkManage::reset();
        pelmo::SoundManage::reset();
        pelmo::PhoneConfig::isOpenNet = false;
        pelmo::ClientConfig::webDebug = false;
        pelmo::GameManager::isActivate = true;
        pelmo::GameConfig::isTrace = true;
    }

    static rt::NetworkInterface iface(const char16_t* name, bool active, bool withAddress = false) {
        rt::NetworkInterface i;
        i.name = i.displayName = name;
        i.active = active;
        if (withAddress) i.addresses.push_back({u"10.0.0.2", u"IPv4"});
        return i;
    }

    void becomeIOS() {
        sim.device().setOS(u"iPhone OS 17.2");
        sim.device().setManufacturer(u"Apple iOS");
        // Interface lists are switched off as well, so a test that calls this cannot rely on them.
        sim.device().setNetworkInfoSupported(false);
    }

    // The application-wide network notices, each with the flag as a listener sees it.
    std::vector<bool> watchNetworkNotices() {
        auto seen = std::make_shared<std::vector<bool>>();
        netSeen_ = seen;
        // The flag is read while the notice is delivered, so a listener that ran before the flag
        // was updated would record the old value. The list is shared with the listener and read
        // through networkNotices().
        netListener_ = sim.app().on(rt::Event::NETWORK_CHANGE,
                                    [seen](rt::Event&) { seen->push_back(pelmo::PhoneConfig::isOpenNet); });
        return {};
    }
    std::vector<bool> networkNotices() const { return netSeen_ ? *netSeen_ : std::vector<bool>{}; }

    rt::sim::SimPlatform sim;

private:
    std::shared_ptr<std::vector<bool>> netSeen_;
    rt::Listener netListener_;
};
