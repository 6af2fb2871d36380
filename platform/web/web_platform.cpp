/*
 * Joins the browser page to the runtime in both directions. The page calls the exported functions
 * at the end, which pass each event to the platform in g_platform or to static functions of the
 * frames, sounds, requests and stores; calls the other way go through host(). The constructor
 * registers the platform and reads the device's facts, and start() must follow to size the stage
 * and begin the frame loop. Each frame that is due runs the stage and then draws it. Once endRun
 * has set ended_, frames and pointer input are dropped and keys are no longer delivered.
 */
#include "platform/web/web_platform.h"

#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "platform/web/js.h"
#include "platform/web/web_view.h"
#include "runtime/display/frame.h"
#include "runtime/events/keyboard_event.h"

namespace fs = std::filesystem;

namespace rt::web {

namespace {

WebPlatform* g_platform = nullptr;  // the page's one device, for the page's notices

common::FileRoots webRoots() {
    common::FileRoots r{WebFolders::kSite, WebFolders::kStorage, WebFolders::kDocuments, WebFolders::kTemp,
                        WebFolders::kPrepared};
    std::error_code ec;
    // Making the prepared folder makes its parent, the site folder, as well. A folder that already
    // exists is no error.
    for (const char* dir :
         {WebFolders::kPrepared, WebFolders::kStorage, WebFolders::kDocuments, WebFolders::kTemp})
        fs::create_directories(dir, ec);
    return r;
}

// Returning false ends the browser's loop, so no further frame is asked for once the platform is
// gone.
EM_BOOL onAnimationFrame(double time, void*) {
    if (!g_platform) return EM_FALSE;
    g_platform->animationFrame(time);
    return EM_TRUE;
}

}  // namespace

// The present size of the module's own heap in bytes, not the memory of the machine.
double WebDevice::totalMemory() const {
    return double(EM_ASM_DOUBLE({ return HEAPU8.length; }));
}

// A list from setInterfaces wins over the online state, even an empty one, which then reads as no
// network.
std::vector<NetworkInterface> WebDevice::networkInterfaces() const {
    if (given_) return *given_;
    if (!online_) return {};
    return {NetworkInterface{u"wifi", u"Browser connection", true, u"", {}, 1500}};
}

// Members are built in the order the header declares them, not the order written here: clock_ must
// stay above stores_, which is given it and is destroyed before it.
WebPlatform::WebPlatform(WebOptions options)
    : options_(std::move(options)),
      stage_(std::make_shared<Stage>()),
      files_(webRoots()),
      stores_(clock_),
      audio_([this](const String& url) {
          // Absolute addresses as they are; relative ones name a file below the install folder.
          if (url.find(u"://") != String::npos || url.starts_with(u"data:") || url.starts_with(u"blob:"))
              return url;
          // For example, "sounds/a.mp3" has no scheme, so it is joined to the install folder and
          // turned into that file's address.
          return files_.fileURL(files_.installDir() / toUtf8(url));
      }),
      app_(*this) {
    g_platform = this;
    app_.setDescriptor(fromUtf8(options_.descriptorId), fromUtf8(options_.descriptorName),
                       fromUtf8(options_.descriptorVersion));
    files_.setSite(WebFolders::kSite, host().call<std::string>("siteBase"));
    // The answer is read by position: user agent, touch, online. networkChanged reads index 2 of
    // the same array.
    emscripten::val d = host().call<emscripten::val>("device");
    device_.userAgent_ = fromJs(d[0]);
    device_.touch_ = d[1].as<bool>();
    device_.online_ = d[2].as<bool>();
}

WebPlatform::~WebPlatform() {
    // Page events that come later find null and are ignored; a newer platform's registration is
    // left alone.
    if (g_platform == this) g_platform = nullptr;
}

void WebPlatform::start() {
    emscripten::val size = host().call<emscripten::val>("start", options_.canvasId);
    // The stage takes the size the host answers before the first frame can run.
    resized(size[0].as<double>(), size[1].as<double>());
    emscripten_request_animation_frame_loop(&onAnimationFrame, nullptr);
}

std::shared_ptr<WebView> WebPlatform::createWebView() { return FrameView::make(); }

void WebPlatform::debugLog(std::string_view line) { host().call<void>("log", logLine(line)); }

void WebPlatform::openURL(const String& url, const String& window) {
    host().call<void>("open", toUtf8(url), toUtf8(window));
}

void WebPlatform::setClipboardText(const String& text) {
    // clipboardText() answers from this copy, so text copied outside the application does not show
    // up there.
    clipboard_ = text;
    host().call<void>("copy", toUtf8(text));
}

std::optional<String> WebPlatform::decodeCharset(std::string_view bytes, const String& charset) const {
    // The bytes cross as an address in the module's memory and a length; the answer is a success
    // flag, then the text.
    emscripten::val r = host().call<emscripten::val>("decode", reinterpret_cast<std::uintptr_t>(bytes.data()),
                                                     bytes.size(), toUtf8(charset));
    if (!r[0].as<bool>()) return std::nullopt;
    return fromJs(r[1]);
}

String WebPlatform::toLowerCase(StringView text) const {
    // The browser's own full mapping in the root locale (String.prototype.toLowerCase).
    emscripten::val s(toUtf8(text));
    return fromJs(s.call<emscripten::val>("toLowerCase"));
}

// The exit code is not used. Nothing is torn down here: the flag alone stops frames and input.
void WebPlatform::endRun(int) {
    ended_ = true;
    debugLog("the application has ended; the page stays as it is");
}

void WebPlatform::animationFrame(double timeMs) {
    if (ended_) return;
    // A rate of zero or less counts as 60, which also keeps the division below from dividing by
    // zero.
    const double rate = stage_->frameRate() > 0 ? stage_->frameRate() : 60;
    // The 2 ms allow for uneven frame times. At 30 frames a second the limit is 33.3 - 2 = 31.3
    // ms: on a 60 Hz display the frame after 16.7 ms is skipped and the one after about 33.3 ms
    // runs, even if it comes slightly early. lastFrame_ starts far in the past, so the first frame
    // passes.
    if (timeMs - lastFrame_ < 1000 / rate - 2) return;  // the display may run faster than the stage
    lastFrame_ = timeMs;
    guarded([&] { runFrame(*stage_); });
    guarded([&] { renderer_.drawStage(*stage_); });
}

void WebPlatform::pointer(int kind, double x, double y) {
    if (ended_) return;
    guarded([&] {
        switch (kind) {
            case 0:
                stage_->pointerMove(x, y);
                break;
            case 1:
                stage_->pointerDown(x, y);
                break;
            case 2:
                stage_->pointerUp(x, y);
                break;
            // Every kind other than 0, 1 and 2 counts as the pointer leaving.
            default:
                stage_->pointerLeave();
                break;
        }
    });
}

// True when nobody prevented the event's default action. After the run has ended it is true at
// once, with no event delivered.
bool WebPlatform::key(bool down, unsigned keyCode, unsigned charCode, bool ctrl, bool alt, bool shift) {
    if (ended_) return true;
    KeyboardEvent e(down ? KeyboardEvent::KEY_DOWN : KeyboardEvent::KEY_UP, keyCode, charCode);
    e.ctrlKey = ctrl;
    e.altKey = alt;
    e.shiftKey = shift;
    deliverKey(e);
    return !e.isDefaultPrevented();
}

void WebPlatform::resized(double width, double height) {
    stage_->setFullScreenSize(width, height);
    stage_->setStageSize(width, height);
}

void WebPlatform::networkChanged() {
    const bool online = host().call<emscripten::val>("device")[2].as<bool>();
    // A repeated notice of the same state announces nothing, and while a list from setInterfaces
    // is in force the browser's state is not followed at all.
    if (online == device_.online_ || device_.given_) return;
    device_.online_ = online;
    announceNetworkChange();
}

void WebPlatform::pageHidden() {
    // The page may not come back: what the stores hold is written now.
    guarded([&] { stores_.writeAll(); });
}

}  // namespace rt::web

// ---- what the page calls --------------------------------------------------------------------------

namespace {

using rt::web::g_platform;

void pelmoPointer(int kind, double x, double y) {
    if (g_platform) g_platform->pointer(kind, x, y);
}
// Without a platform the key counts as not prevented, the same answer as after the end of a run.
bool pelmoKey(bool down, int keyCode, int charCode, bool ctrl, bool alt, bool shift) {
    return !g_platform || g_platform->key(down, unsigned(keyCode), unsigned(charCode), ctrl, alt, shift);
}
void pelmoResize(double w, double h) {
    if (g_platform) g_platform->resized(w, h);
}
void pelmoActive(bool active) {
    if (g_platform) g_platform->setActive(active);
}
void pelmoNetwork() {
    if (g_platform) g_platform->networkChanged();
}
// This only has the stores written: the run is not ended, and frames go on if the page stays.
void pelmoClose() {
    if (g_platform) g_platform->pageHidden();
}
// From here to pelmoStoreWritten the calls name their target by id and go to static functions, so
// they do not look at g_platform.
bool pelmoNavigate(int id, std::string to, std::string from, bool sameDocument) {
    return rt::web::FrameView::navigating(id, to, from, sameDocument);
}
void pelmoFrameCommitted(int id, std::string location) { rt::web::FrameView::committed(id, location); }
void pelmoFrameLoaded(int id) { rt::web::FrameView::loaded(id); }
void pelmoPageMessage(int id, std::string text, int reply) {
    rt::web::FrameView::pageMessage(id, text, reply);
}
void pelmoSound(int id, int kind, double length) { rt::web::WebAudio::soundNotice(id, kind, length); }
void pelmoChannelEnded(int id) { rt::web::WebAudio::channelEnded(id); }
void pelmoFetched(int id, int outcome, int status, std::string body, std::string error) {
    rt::web::WebHttp::fetched(id, outcome, status, body, error);
}
void pelmoStoreWritten(int id, bool ok, std::string error) { rt::web::WebStores::written(id, ok, error); }
emscripten::val pelmoPageCallback(std::string name, emscripten::val args) {
    emscripten::val out = emscripten::val::array();
    if (!g_platform) {
        // A refusal has the same shape as an answer from invoke: the flag first, then the text.
        out.call<void>("push", false);
        out.call<void>("push", std::string("the application is not running"));
        return out;
    }
    // Each argument arrives as a JSON text of its own, and the page's order is kept.
    std::vector<std::string> list;
    const int n = args["length"].as<int>();
    for (int i = 0; i < n; ++i) list.push_back(args[i].as<std::string>());
    auto answer = g_platform->pageScript()->invoke(rt::fromUtf8(name), list);
    out.call<void>("push", answer.ok);
    out.call<void>("push", answer.text);
    return out;
}

}  // namespace

// Registered while the module starts up, before a platform need exist, which is why the functions
// above check g_platform. The quoted names are the ones the page's script uses, so a rename must
// be made on both sides.
EMSCRIPTEN_BINDINGS(pelmo_web_platform) {
    emscripten::function("pelmoPointer", &pelmoPointer);
    emscripten::function("pelmoKey", &pelmoKey);
    emscripten::function("pelmoResize", &pelmoResize);
    emscripten::function("pelmoActive", &pelmoActive);
    emscripten::function("pelmoNetwork", &pelmoNetwork);
    emscripten::function("pelmoClose", &pelmoClose);
    emscripten::function("pelmoNavigate", &pelmoNavigate);
    emscripten::function("pelmoFrameCommitted", &pelmoFrameCommitted);
    emscripten::function("pelmoFrameLoaded", &pelmoFrameLoaded);
    emscripten::function("pelmoPageMessage", &pelmoPageMessage);
    emscripten::function("pelmoSound", &pelmoSound);
    emscripten::function("pelmoChannelEnded", &pelmoChannelEnded);
    emscripten::function("pelmoFetched", &pelmoFetched);
    emscripten::function("pelmoStoreWritten", &pelmoStoreWritten);
    emscripten::function("pelmoPageCallback", &pelmoPageCallback);
}
