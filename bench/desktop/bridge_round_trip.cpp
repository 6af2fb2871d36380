// The bridge round trip on the desktop device, beside bench/floors/bare_start.c: a bridged view of a page
// whose function answers its argument, the page's call spacing at 0, and a host call with a 1 KB record
// repeated; each host call -> page -> host answer is printed as "round trip <microseconds>".
//   bench_bridge_round_trip DIR ROUND_TRIPS      (under a display; DIR is made and written)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pelmo/bridge/CorlithBridge.h"
#include "pelmo/bridge/CorlithBridgeEvent.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "platform/desktop/desktop_platform.h"
#include "runtime/display/stage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_bridge_round_trip DIR ROUND_TRIPS\n");
        return 2;
    }
    const fs::path dir = fs::absolute(argv[1]);
    // Text that is no number gives 0. With 0 or less the program prints "ready" and quits without
    // a round trip.
    const int trips = std::atoi(argv[2]);
    fs::create_directories(dir / "app" / "www");
    {
        // The inner block closes the stream, so the page is complete on disk before the loop
        // prepares the folder.
        std::ofstream page(dir / "app" / "www" / "index.html");
        page << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>"
                "CorlithBridge.setCallDelay(0);"
                "window.benchEcho = function (record) { return record; };"
                "</script></body></html>";
    }
    rt::desktop::DesktopOptions o;
    o.appDir = dir / "app";
    o.dataDir = dir / "data";
    o.descriptorId = "net.pelmo.bench.roundtrip";
    o.descriptorName = "Round trip";
    rt::desktop::DesktopPlatform p(o);
    rt::Platform::install(&p);

    rt::String text;
    for (int i = 0; i < 1024; ++i) text += char16_t(u'a' + i % 26);
    const rt::Value record = rt::Value::record({{u"text", text}});

    // The callbacks below hold these locals by reference. That works because the loop runs inside
    // main, while they are all still alive.
    std::shared_ptr<pelmo::CorlithBridge> bridge;
    int done = 0;
    Clock::time_point sent;
    // Starts one round trip. It is a named std::function so that the answer's callback can start
    // the next one; only one call is under way at a time, so a single sent is enough.
    std::function<void()> next = [&] {
        sent = Clock::now();
        bridge->call(
            u"benchEcho",
            [&](const rt::Value& answer) {
                // The clock is read before the answer is checked and printed, so neither counts
                // towards the figure.
                auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
                const rt::Value* t = answer.isRecord() ? answer.asRecord().find(u"text") : nullptr;
                if (!t || !t->isString() || t->asString() != text) {
                    std::fprintf(stderr, "the page answered something else\n");
                    std::exit(1);
                }
                std::printf("round trip %lld\n", static_cast<long long>(us));
                // Output to a pipe is buffered in blocks; flushing lets a reader see each figure
                // at once. The next trip takes its start time afterwards.
                std::fflush(stdout);
                // With 3 trips, done reaches 1 and 2 and goes on, then 3 and quits.
                if (++done < trips)
                    next();
                else
                    p.requestQuit();
            },
            rt::List{record});
    };
    auto ready = rt::listener([&](rt::Event&) {
        std::printf("ready\n");
        std::fflush(stdout);
        if (trips > 0)
            next();
        else
            p.requestQuit();
    });
    // Posted, so the disk and the bridge are set up from within the running loop.
    p.post([&] {
        pelmo::CorlithDisk::setDebugMode(true);
        pelmo::CorlithDisk::initialize(&p.stage());
        auto& stage = p.stage();
        bridge = std::make_shared<pelmo::CorlithBridge>(0, 0, unsigned(stage.fullScreenWidth()),
                                                        unsigned(stage.fullScreenHeight()));
        // Added before the page is loaded, so the ready event can't come before there is a
        // listener.
        bridge->addEventListener(pelmo::CorlithBridgeEvent::DEVICE_READY, ready);
        stage.addChild(bridge);
        bridge->loadLocalURL(u"applink:/index.html");
    });
    int code = p.run();
    // The bridge is released while the platform is still installed and alive; p itself is
    // destroyed only when main returns.
    bridge.reset();
    rt::Platform::install(nullptr);
    return code;
}
