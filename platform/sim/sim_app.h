// The simulated application and device: lifecycle notices, keys and device facts on the test's command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/events/keyboard_event.h"
#include "runtime/platform/platform.h"

namespace rt::sim {

class SimPlatform;

class SimApplication : public Application {
public:
    explicit SimApplication(SimPlatform& platform) : platform_(platform) {}

    String descriptorId() const override { return id_; }
    String name() const override { return name_; }
    String version() const override { return version_; }
    bool active() const override { return active_; }
    // Recorded, not really quitting: quit() turns true at once and the stores are written on the loop.
    // The exiting notice is the caller's to raise (a device quitting on request raises none).
    void exit(int code = 0) override;

    // ---- test side ----
    void setDescriptor(String id, String name, String version);
    void setName(String n) { name_ = std::move(n); }
    void setVersion(String v) { version_ = std::move(v); }
    void setId(String id) { id_ = std::move(id); }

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

    bool quit() const { return quit_; }
    std::optional<int> exitCode() const { return exitCode_; }
    int exitCalls() const { return exitCalls_; }

private:
    friend class SimPlatform;
    SimPlatform& platform_;
    String id_ = u"pelmo.sim";
    String name_ = u"Pelmo";
    String version_ = u"1.0.0";
    bool active_ = true;
    bool quit_ = false;
    std::optional<int> exitCode_;
    int exitCalls_ = 0;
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
