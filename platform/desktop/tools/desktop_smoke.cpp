// A by-hand check of the desktop platform, run under `xvfb-run -a`: a window with a coloured sprite and a
// text field, a web view on a local page whose bridge-style navigation is intercepted, a screenshot, sound,
// HTTP, a store written at the normal close that SIGTERM starts. Prints timings.
//
// Built on demand: `ninja -C build desktop_smoke`, then `xvfb-run -a build/platform/desktop/desktop_smoke
// OUTDIR
// [--device NAME]`.

#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/desktop/automation/desktop_host.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/web_view.h"
#include "platform/desktop/window.h"
#include "runtime/display/display.h"
#include "runtime/events/keyboard_event.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

// A short 440 Hz tone, 16-bit mono PCM.
void writeTone(const fs::path& file, double seconds) {
    const int rate = 22050;
    int n = int(rate * seconds);
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // RIFF counts what follows this field: 36 header bytes and two bytes a sample. For 0.3 s, n is
    // 6615, the data 13230 bytes and this size 13266.
    u32(36 + n * 2);
    out.write("WAVEfmt ", 8);
    // The format chunk, in its fixed order: length 16, PCM, one channel, samples a second, bytes a
    // second, bytes a sample, bits a sample.
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    out.write("data", 4);
    u32(n * 2);
    // A peak of 8000 stays well inside the 16-bit limit of 32767. The cast to int16_t comes first
    // because turning a negative double straight into an unsigned type is undefined.
    for (int i = 0; i < n; ++i) u16(std::uint16_t(std::int16_t(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_smoke OUTDIR [--device NAME]\n");
        return 2;
    }
    fs::path out = fs::absolute(argv[1]);
    // The option counts only right after OUTDIR and with a name behind it; in other cases the
    // profile is "desktop".
    std::string device = argc >= 4 && std::string(argv[2]) == "--device" ? argv[3] : "desktop";
    fs::create_directories(out / "app" / "www");
    {
        std::ofstream page(out / "app" / "www" / "page.html");
        // The page adds its inner size to its text, then after 50 ms navigates to an address with
        // [CorlithData] in it. The LOCATION_CHANGING listener below looks for that mark, and the
        // later checks wait for it.
        page << "<!doctype html><html><body style='margin:0;background:#2a6fdb;color:#fff;font:32px "
                "sans-serif'>"
                "<p id='t'>Hello from the page</p><script>"
                "document.getElementById('t').textContent += ' ' + innerWidth + 'x' + innerHeight;"
                "setTimeout(function(){ location.href = 'tuoba:[CorlithData]abc+/=%41'; }, 50);"
                "</script></body></html>";
    }
    writeTone(out / "app" / "www" / "tone.wav", 0.3);

    desktop::DesktopOptions o;
    o.appDir = out / "app";
    o.dataDir = out / "data";
    o.logFile = out / "log.txt";
    o.device = device;
    o.descriptorId = "pelmo.smoke";
    o.descriptorName = "Pelmo smoke";
    // Taken before the platform is built, so the first line printed includes the start-up time.
    // g_get_monotonic_time counts microseconds, hence the division by 1000.
    std::int64_t t0 = g_get_monotonic_time();
    auto ms = [&] { return (g_get_monotonic_time() - t0) / 1000.0; };
    desktop::DesktopPlatform p(o);
    // Must come before anything that reaches the platform through rt::platform(), as the sound
    // code does.
    Platform::install(&p);
    desktop::DesktopHost host(p);  // the automation channel's paths: hit testing, the key path, screenshots
    auto say = [&](const std::string& s) {
        char head[32];
        std::snprintf(head, sizeof head, "[%8.1f ms] ", ms());
        p.debugLog(head + s);
    };
    say("platform up: " + toUtf8(p.device().os()) + " | " + toUtf8(p.device().version()) + " | " +
        std::to_string(p.screenSize().width) + "x" + std::to_string(p.screenSize().height) + " | UA " +
        toUtf8(p.device().userAgent()));
    for (auto& i : p.device().networkInterfaces())
        say("interface " + toUtf8(i.name) + " (" + toUtf8(i.displayName) +
            ") active=" + (i.active ? "yes" : "no"));

    Stage& stage = p.stage();
    // Positions and sizes are fractions of the stage, so the layout follows the profile's screen.
    // On a 1080x1920 stage the box is 324x192 at 54,57.6.
    double W = stage.stageWidth(), H = stage.stageHeight();
    stage.setColor(0xF0D060);
    auto box = std::make_shared<Sprite>();
    box->setName(u"box");
    box->graphics().beginFill(0xD02020);
    box->graphics().drawRect(0, 0, W * 0.3, H * 0.1);
    box->graphics().endFill();
    box->setX(W * 0.05);
    box->setY(H * 0.03);
    stage.addChild(box);
    auto text = std::make_shared<TextField>();
    text->setDefaultTextFormat(TextFieldFormat(u"DejaVu Sans", H * 0.03, 0x102040, true));
    text->setText(u"Pelmo desktop smoke");
    text->setWidth(W * 0.6);
    text->setHeight(H * 0.06);
    text->setX(W * 0.38);
    text->setY(H * 0.04);
    stage.addChild(text);
    int frames = 0;
    // The listeners capture main's locals by reference. That works because p.run() at the end
    // keeps this frame alive while the loop delivers events.
    box->on(Event::ENTER_FRAME, [&](Event&) { ++frames; });
    p.clock().setInterval(1000, [&] {
        say("frames in the last second: " + std::to_string(frames));
        frames = 0;
    });
    int clicks = 0;
    box->on(MouseEvent::CLICK, [&](Event& e) {
        ++clicks;
        auto& m = static_cast<MouseEvent&>(e);
        say("click on the sprite at stage " + std::to_string(int(m.stageX)) + "," +
            std::to_string(int(m.stageY)));
    });
    p.app().on(Event::ACTIVATE, [&](Event&) { say("ACTIVATE"); });
    p.app().on(Event::DEACTIVATE, [&](Event&) { say("DEACTIVATE"); });

    auto store = p.stores().open(u"smoke");
    store->data()->set(u"written", Value(u"at exit"));

    p.app().on(Event::EXITING, [&](Event&) { say("EXITING notice"); });
    p.app().on(KeyboardEvent::KEY_DOWN, [&](Event& e) {
        auto& k = static_cast<KeyboardEvent&>(e);
        say("key down " + std::to_string(k.keyCode));
        if (k.keyCode == Keyboard::BACK) e.preventDefault();  // stay open: SIGTERM ends this run
    });

    auto view = p.createWebView();
    // From 20% to 70% of the height, which leaves the box (down to 13%) and the text (down to 10%)
    // uncovered for the click further below.
    view->setViewport({W * 0.05, H * 0.2, W * 0.9, H * 0.5});
    view->attach();
    bool intercepted = false;
    // Hooked up before loadURL, so that no notice of the first load is missed. preventDefault
    // cancels the marked navigation, so the page stays where it is, and intercepted lets the timer
    // below go on.
    view->on(Event::LOCATION_CHANGING, [&](Event& e) {
        auto& l = static_cast<LocationChangeEvent&>(e);
        say("LOCATION_CHANGING " + toUtf8(l.location) + " from " + toUtf8(l.sourceLocation) +
            " mainFrame=" + (l.mainFrame ? "true" : "false"));
        if (l.location.find(u"[CorlithData]") != String::npos) {
            e.preventDefault();
            intercepted = true;
        }
    });
    view->on(Event::LOCATION_CHANGE, [&](Event& e) {
        say("LOCATION_CHANGE " + toUtf8(static_cast<LocationChangeEvent&>(e).location));
    });
    view->on(Event::COMPLETE, [&](Event&) { say("COMPLETE " + toUtf8(view->location())); });
    view->loadURL(p.files().fileURL(o.appDir / "www" / "page.html"));

    // Sound: a short tone, played twice from 100 ms.
    auto sound = p.audio().createSound();
    sound->on(Event::COMPLETE,
              [&](Event&) { say("sound loaded, length " + std::to_string(sound->length()) + " ms"); });
    sound->on(ErrorEvent::IO_ERROR,
              [&](Event& e) { say("sound error " + static_cast<ErrorEvent&>(e).text); });
    sound->load(u"www/tone.wav", 10000);
    // Asked for straight after load(), before the preroll has been reported, so GstChannel waits
    // for it and then seeks to 100 ms. The 300 ms tone is played from there twice, about 400 ms in
    // all, and SOUND_COMPLETE then reports the file's length, about 300 ms.
    auto channel = sound->play(100, 2);
    if (channel)
        channel->on(SoundChannel::SOUND_COMPLETE,
                    [&](Event&) { say("SOUND_COMPLETE at " + std::to_string(channel->position()) + " ms"); });
    auto missing = p.audio().createSound();
    missing->on(ErrorEvent::IO_ERROR,
                [&](Event& e) { say("missing sound: " + static_cast<ErrorEvent&>(e).text); });
    // Nothing here writes this file, so the load should end in IO_ERROR.
    missing->load(u"www/none.mp3", 10000);

    // HTTP: a local file, a refused port, a refused scheme.
    auto report = [&](std::string what) {
        // what is copied, since report() may have returned long before the answer comes.
        return [&, what](const HttpResult& r) {
            // Indexed by the outcome's number, so the order here must match the enum's.
            const char* kinds[] = {"Complete", "IOError", "SecurityError"};
            say("http " + what + ": " + kinds[int(r.outcome)] + " status " + std::to_string(r.status) +
                " body " + std::to_string(r.body.size()) + " chars " + r.error);
        };
    };
    p.http().send({p.files().fileURL(o.appDir / "www" / "page.html")}, report("file"));
    p.http().send({u"http://127.0.0.1:9/x"}, report("closed port"));
    p.http().send({u"ftp://example.com/x"}, report("ftp"));

    // After the interception: script, picture, a click on the sprite, the keys, a screenshot.
    p.clock().setInterval(20, [&, done = false]() mutable {
        // Polled every 20 ms until the navigation has been caught. done lives in the closure, so
        // the body runs once although the timer goes on. Without an interception none of the
        // checks below run and no ready file appears.
        if (!intercepted || done) return;
        done = true;
        say("intercepted; page still at " + toUtf8(view->location()));
        view->evaluate(u"document.getElementById('t').textContent",
                       [&](ScriptResult r) { say("evaluate -> " + (r.ok() ? r.json : "error " + r.error)); });
        view->evaluate(u"navigator.userAgent", [&](ScriptResult r) { say("page user agent " + r.json); });
        p.setClipboardText(u"剪贴板 text");
        say("clipboard reads back: " + toUtf8(p.clipboardText()));
        view->snapshot([&](std::shared_ptr<BitmapData> b) {
            say(b ? "snapshot " + std::to_string(b->width()) + "x" + std::to_string(b->height()) +
                        " centre " + std::to_string(b->getPixel(b->width() / 2, b->height() / 2))
                  : std::string("snapshot failed"));
        });
        // Five units inside the box's corner, so that hit testing finds the sprite. The count is
        // read directly afterwards, so it shows a click only if it was delivered within the call.
        host.click({box->x() + 5, box->y() + 5});
        say("clicks on the sprite: " + std::to_string(clicks));
        host.key(Keyboard::BACK);
        host.key(Keyboard::MENU);
        p.clock().setTimeout(400, [&] {
            double before = ms();
            // before is copied because the timeout's frame may be gone when the callback runs;
            // main's own locals can stay references.
            host.screenshot((out / "shot.png").string(), [&, before](std::string err) {
                say("screenshot took " + std::to_string(ms() - before) + " ms");
                say(err.empty() ? "screenshot " + (out / "shot.png").string() : "screenshot failed: " + err);
            });
            for (auto* v : p.window().webViews()) {
                auto s = v->state();
                say(std::string("view exists=") + (s.exists ? "1" : "0") +
                    " attached=" + (s.attached ? "1" : "0") + " visible=" + (s.visible ? "1" : "0") +
                    " url=" + toUtf8(s.url));
            }
            // Appears 400 ms after the checks above were started. A script that waits for it has
            // 1.5 s before the window is hidden.
            std::ofstream(out / "ready").put('\n');
            // Hidden and shown again: the application goes to the background and comes back.
            p.clock().setTimeout(1500, [&] {
                gtk_widget_set_visible(GTK_WIDGET(p.window().gtkWindow()), FALSE);
                // Asked for while the window is hidden; the window is presented again 300 ms
                // later.
                host.screenshot((out / "hidden.png").string(), [&](std::string err) {
                    say(err.empty() ? "hidden screenshot " + (out / "hidden.png").string()
                                    : "hidden screenshot failed: " + err);
                });
                p.clock().setTimeout(300, [&] { gtk_window_present(p.window().gtkWindow()); });
            });
        });
    });

    // Blocks until the loop ends; the timers set up above run inside it.
    int code = p.run();
    say("loop ended with " + std::to_string(code));
    return code;
}
