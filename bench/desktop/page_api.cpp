// The page API on the desktop shell, beside bench/floors/bare_message.c: the application itself on a page
// written for the bench, and the page's own measures.
//   bench_page_api pelmo DIR COUNT    COUNT round trips of `await Pelmo.call("benchEcho", record)`, 1 KB each
//                                     way, one after another
//   bench_page_api bridge DIR COUNT   the same through the bridge: CorlithBridge.call("benchEcho", callback,
//                                     record), its spacing at 0
//   bench_page_api burst DIR COUNT    one tap on the page makes COUNT effect calls
//   (Pelmo.call("asPlaySound"))
// Prints "round trip <microseconds>" for each round trip, or, for a burst, "burst <microseconds>" from the
// first call's arrival at the host to the last's. The page sends each call as soon as the one before is
// answered, so a round trip is the time from one call's arrival at the host to the next one's, on the
// host's clock (the page's own clock is too coarse for it). DIR is made and written; run under a display.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pelmo/Pelmo.h"
#include "pelmo/bridge/CorlithBridgeEvent.h"
#include "pelmo/settings/Settings.h"
#include "platform/desktop/desktop_platform.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The page: the record of 1 KB, then what the mode does once the page has its start record.
std::string page(const std::string& mode, int count) {
    std::string head =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><button "
        "id=\"tap\">tap</button><script>"
        "var COUNT = " +
        std::to_string(count) +
        ", text = ''; for (var i = 0; i < 1024; i++) text += String.fromCharCode(97 + i % 26);"
        "var record = {text: text};";
    if (mode == "pelmo")
        return head +
               "Pelmo.ready.then(async function () {"
               " for (var i = 0; i <= COUNT; i++) { var r = await Pelmo.call('benchEcho', record);"
               "  if (r.text !== text) throw new Error('answered otherwise'); } });"
               "</script></body></html>";
    if (mode == "bridge")
        return head +
               "CorlithBridge.setCallDelay(0);"
               "function next() { CorlithBridge.call('benchEcho', answered, record); }"
               "function answered(r) { if (r.text !== text) throw new Error('answered otherwise'); next(); }"
               "window.initData = function () { next(); };"
               "</script></body></html>";
    // One effect played once before, as in a game; then one tap makes the burst.
    return head +
           "var effect = {type: 'playLocalSound', url: {url: 'tap.wav', loop: 0}};"
           "document.getElementById('tap').addEventListener('click', function () {"
           " for (var i = 0; i < COUNT; i++) Pelmo.call('asPlaySound', effect); });"
           "Pelmo.ready.then(function () { return Pelmo.call('asPlaySound', effect); }).then(function () {"
           " setTimeout(function () { document.getElementById('tap').click(); }, 500); });"
           "</script></body></html>";
}

// 50 ms of a quiet tone, 16-bit mono PCM.
void writeEffect(const fs::path& file) {
    const int rate = 22050, samples = rate / 20;
    std::ofstream f(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + samples * 2);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(samples * 2);
    for (int i = 0; i < samples; ++i) u16(std::uint16_t(std::int16_t((i % 50 < 25) ? 800 : -800)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_page_api pelmo|bridge|burst DIR COUNT\n");
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path dir = fs::absolute(argv[2]);
    const int count = std::atoi(argv[3]);
    const fs::path app = dir / "app";
    fs::remove_all(dir / "data");
    fs::create_directories(app / "www");
    {
        std::ofstream(app / "application.json")
            << R"({"id": "net.pelmo.bench.pageapi", "name": "Bench", "version": "1.0.0"})";
        std::ofstream(app / "www" / "index.html") << page(mode, count);
        writeEffect(app / "www" / "tap.wav");
    }
    auto settings = pelmo::Settings::load(app, std::nullopt);
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().c_str());
        return 2;
    }
    rt::desktop::DesktopOptions o;
    o.appDir = app;
    o.dataDir = dir / "data";
    o.descriptorId = "net.pelmo.bench.pageapi";
    o.descriptorName = "Bench";
    rt::desktop::DesktopPlatform p(o);
    rt::Platform::install(&p);
    pelmo::Settings::install(*settings);

    std::shared_ptr<pelmo::Pelmo> application;
    std::vector<Clock::time_point> arrivals;
    rt::Listener ready;
    auto micros = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    p.post([&] {
        application = pelmo::Pelmo::create();
        auto& view = *application->webView;
        view.addCallback(u"benchEcho", [&](const rt::List& args) {
            arrivals.push_back(Clock::now());
            if (arrivals.size() > 1) {
                std::printf("round trip %lld\n", micros(arrivals.back() - arrivals[arrivals.size() - 2]));
                std::fflush(stdout);
            }
            if (int(arrivals.size()) > count) p.requestQuit(true);
            return args.empty() ? rt::Value() : args[0];
        });
        // After the application's own: its host functions are registered by then.
        ready = rt::listener([&](rt::Event&) {
            auto effect = view.bridge().hostFunction(u"asPlaySound");
            if (!effect) return;
            view.addCallback(u"asPlaySound", [&, effect](const rt::List& args) {
                arrivals.push_back(Clock::now());
                rt::Value done = (*effect)(args);
                if (int(arrivals.size()) == count + 1) {  // the one before the tap, then the burst
                    std::printf("burst %lld\n", micros(arrivals.back() - arrivals[1]));
                    std::fflush(stdout);
                    p.requestQuit(true);
                }
                return done;
            });
        });
        view.addEventListener(pelmo::CorlithBridgeEvent::DEVICE_READY, ready);
    });
    int code = p.run();
    application.reset();
    rt::Platform::install(nullptr);
    return code;
}
