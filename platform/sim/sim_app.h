// The simulated application and device: lifecycle notices, keys and device facts on the test's command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/events/keyboard_event.h"
#include "runtime/platform/platform.h"

namespace rt::sim {

class SimPlatform;

// The seam's application with what a test does at the device. Its rules (descriptor, foreground flag, exit
// through the platform's one close) are the seam's own; this adds only the test's side.
class SimApplication : public Application {
public:
    explicit SimApplication(SimPlatform& platform);

    // ---- test side ----
    void setName(String n) { setDescriptor(descriptorId(), std::move(n), version()); }
    void setVersion(String v) { setDescriptor(descriptorId(), name(), std::move(v)); }
    void setId(String id) { setDescriptor(std::move(id), name(), version()); }

    // The application comes to the foreground / goes to the background. A device raises the notice only on
    // a change; these return whether one was raised. The application starts in the foreground.
    bool activate();
    bool deactivate();
    // A normal close by the device (window closed, SIGTERM): Platform::requestQuit. True when it quit.
    bool exiting();
    // A key press: KEY_DOWN; unless prevented, the device's default action (Back quits); then KEY_UP.
    // True when the default action was not prevented.
    bool key(unsigned keyCode, unsigned charCode = 0);
    bool back() { return key(Keyboard::BACK); }
    bool menu() { return key(Keyboard::MENU); }
    // Start or reactivation with arguments (launch addresses).
    void invoke(List arguments);

    // Whether the run ended or exit() was asked (its stores are written once the clock runs), and the code.
    bool quit() const;
    std::optional<int> exitCode() const;

private:
    SimPlatform& platform_;
};

class SimDevice : public Device {
public:
    explicit SimDevice(SimPlatform& platform) : platform_(platform) {}

    String os() const override { return os_; }
    String manufacturer() const override { return manufacturer_; }
    String playerType() const override { return playerType_; }
    String version() const override { return version_; }
    String cpuArchitecture() const override { return cpu_; }
    double totalMemory() const override { return memory_; }
    bool supportsTouch() const override { return touch_; }
    bool networkInfoSupported() const override { return networkInfo_; }
    std::vector<NetworkInterface> networkInterfaces() const override { return interfaces_; }
    String userAgent() const override { return userAgent_; }

    // ---- test side ----
    void setOS(String s) { os_ = std::move(s); }
    void setManufacturer(String s) { manufacturer_ = std::move(s); }
    void setPlayerType(String s) { playerType_ = std::move(s); }
    void setVersion(String s) { version_ = std::move(s); }
    void setCpuArchitecture(String s) { cpu_ = std::move(s); }
    void setTotalMemory(double bytes) { memory_ = bytes; }
    void setSupportsTouch(bool on) { touch_ = on; }
    void setNetworkInfoSupported(bool on) { networkInfo_ = on; }
    void setUserAgent(String s) { userAgent_ = std::move(s); }
    // Replaces the list without a notice (the state at start).
    void setInitialInterfaces(std::vector<NetworkInterface> list) { interfaces_ = std::move(list); }
    // Replaces the list and raises NETWORK_CHANGE on the device, then on the application, as a device does.
    void setNetworkInterfaces(std::vector<NetworkInterface> list);
    // One active interface of that name ("wifi", "mobile") with an IPv4 address; "" for none.
    static std::vector<NetworkInterface> interfacesOf(const String& kind);

private:
    SimPlatform& platform_;
    String os_ = u"Linux 6.1.0";
    String manufacturer_ = u"Pelmo Sim";
    String playerType_ = u"Desktop";
    String version_ = u"LNX 1,0,0,0";
    String cpu_ = u"x86";
    double memory_ = 64.0 * 1024 * 1024;
    bool touch_ = false;
    bool networkInfo_ = true;
    String userAgent_ = u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Pelmo/1.0";
    std::vector<NetworkInterface> interfaces_ = interfacesOf(u"wifi");
};

}  // namespace rt::sim
