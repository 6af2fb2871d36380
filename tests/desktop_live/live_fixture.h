// A real desktop platform in this process (run under Xvfb): the window stays hidden, everything is
// written below a temporary folder, and the GLib loop is turned by hand.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/automation/automation.h"
#include "platform/desktop/automation/desktop_host.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/window.h"
#include "platform/sim/sim_platform.h"

namespace live {

class LiveDesktop : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    void start(std::string device = "desktop") {
        std::filesystem::create_directories(dir.path() / "app" / "www");
        rt::desktop::DesktopOptions o;
        o.appDir = dir.path() / "app";
        o.dataDir = dir.path() / "data";
        o.device = std::move(device);
        o.network = "none";
        o.showWindow = false;
        o.logFile = dir.path() / ("log-" + std::to_string(++runs) + ".txt");
        logFile = o.logFile;
        platform = std::make_unique<rt::desktop::DesktopPlatform>(o);
        rt::Platform::install(platform.get());
        host = std::make_unique<rt::desktop::DesktopHost>(*platform);
        automation = std::make_unique<app::Automation>(*host);
    }

    void stop() {
        automation.reset();
        host.reset();
        rt::Platform::install(nullptr);
        platform.reset();
        spin();
    }

    void TearDown() override { stop(); }

    // Turns the loop until nothing is pending.
    static void spin() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // Turns the loop until `done` holds or `ms` of wall time have passed.
    static bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        return true;
    }

    // One automation request, its answer line.
    std::string request(const std::string& line) {
        std::string answer;
        bool got = false;
        automation->handle(line, [&](std::string a) {
            answer = std::move(a);
            got = true;
        });
        spinUntil([&] { return got; });
        return answer;
    }

    // Whether the current run's debug log has a line containing `text`.
    bool logContains(const std::string& text) const {
        std::ifstream in(logFile);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    rt::sim::TempDir dir{"pelmo-live-"};
    std::filesystem::path logFile;
    int runs = 0;
    std::unique_ptr<rt::desktop::DesktopPlatform> platform;
    std::unique_ptr<rt::desktop::DesktopHost> host;
    std::unique_ptr<app::Automation> automation;
};

}  // namespace live
