/*
 * Wraps one native extension context behind a single instance that is made on first use. Share
 * requests go through call(), which passes a function name and its arguments to the context, or
 * gives an empty value when no context could be created. Answers return by two paths: as a direct
 * result, which only isInstalled() reads, and as status events, which this object dispatches again
 * to its own listeners.
 */
#include "pelmo/extensions/WeixinSdk.h"

#include <string>

#include "pelmo/bridge/Base64.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/lib/util/TraceUtil.h"

namespace pelmo {

rt::String WeixinSdk::_appid;

namespace {
// A function-local static is built at its first use, so the holder is ready whatever order the
// static initialisers run in.
std::unique_ptr<WeixinSdk>& holder() {
    static std::unique_ptr<WeixinSdk> sdk;
    return sdk;
}
}  // namespace

WeixinSdk* WeixinSdk::instance() {
    if (!holder()) holder().reset(new WeixinSdk());
    return holder().get();
}

// Destroys the adapter, so pointers obtained earlier from instance() dangle; the next instance()
// creates a new context. _appid is static and outlives the adapter, hence the separate clear.
void WeixinSdk::reset() {
    holder().reset();
    _appid.clear();
}
PELMO_SERVICE_RESET(WeixinSdk::reset);

WeixinSdk::WeixinSdk() {
    _extContext = rt::platform().extensions().createContext(EXTENSION_ID, u"");
    // Without a context no listener is registered, yet the object stays usable: its calls simply
    // do nothing.
    if (!_extContext) {
        TraceUtil::traces(
            u"ERROR - Extension context is null. Please check if extension.xml is setup correctly.");
        return;
    }
    onStatus_ = rt::listenerFor<rt::StatusEvent>([this](rt::StatusEvent& e) {
        // Listeners here get an event of their own, not the object the context is still
        // dispatching.
        rt::StatusEvent again(e.type(), e.code, e.level);
        dispatchEvent(again);
    });
    _extContext->addEventListener(rt::StatusEvent::STATUS, onStatus_);
    onInvoke_ = rt::listenerFor<rt::InvokeEvent>([this](rt::InvokeEvent& e) { onInvoke(e); });
    rt::platform().app().addEventListener(rt::InvokeEvent::INVOKE, onInvoke_);
}

// Both listeners capture this, so they must be gone before the object is. The holder is a static
// that can outlive the platform at exit, which is why the platform is checked first; onInvoke_ is
// empty when the constructor returned early.
WeixinSdk::~WeixinSdk() {
    if (_extContext) _extContext->removeEventListener(rt::StatusEvent::STATUS, onStatus_);
    if (onInvoke_ && rt::Platform::installed())
        rt::platform().app().removeEventListener(rt::InvokeEvent::INVOKE, onInvoke_);
}

rt::Value WeixinSdk::call(const rt::String& function, rt::List args) {
    if (!_extContext) return {};
    return _extContext->call(function, args);
}

void WeixinSdk::onInvoke(const rt::InvokeEvent& e) {
    if (e.arguments.empty()) return;
    const rt::Value& first = e.arguments[0];
    // Only the first argument is forwarded. One that is not text still causes the call, with an
    // empty value in its place.
    call(u"wechat_function_open_url", {first.isString() ? first : rt::Value()});
}

void WeixinSdk::registerApp(const rt::String& appid) {
    _appid = appid;
    call(u"wechat_function_register", {rt::Value(appid)});
}

void WeixinSdk::sendTextContent(const rt::String& shareTo, const rt::String& text) {
    call(u"wechat_function_text", {rt::Value(shareTo), rt::Value(text)});
}

void WeixinSdk::sendLinkContent(const rt::String& shareTo, const rt::String& title, const rt::String& text,
                                const rt::String& url) {
    call(u"wechat_function_link", {rt::Value(shareTo), rt::Value(title), rt::Value(text), rt::Value(url)});
}

void WeixinSdk::sendImageContent(const rt::String& shareTo, const rt::BitmapData& image) {
    call(u"wechat_function_image", {rt::Value(shareTo), pixels(image)});
}

void WeixinSdk::sendImageContentByUrl(const rt::String& shareTo, const rt::String& imageUrl) {
    call(u"wechat_function_image_url", {rt::Value(shareTo), rt::Value(imageUrl)});
}

void WeixinSdk::sendAppContent(const rt::String& shareTo, const rt::String& title, const rt::String& text,
                               const rt::String& url, const rt::BitmapData& image) {
    call(u"wechat_function_app",
         {rt::Value(shareTo), rt::Value(title), rt::Value(text), rt::Value(url), pixels(image)});
}

bool WeixinSdk::isInstalled() {
    rt::Value v = call(u"wechat_function_is_installed", {});
    // Anything but a boolean true counts as not installed, including the empty value that call()
    // gives without a context.
    return v.isBool() && v.asBool();
}

rt::Value WeixinSdk::pixels(const rt::BitmapData& image) {
    std::string bytes;
    const int w = image.width(), h = image.height();
    bytes.reserve(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = image.getPixel32(x, y);
            // The shifts 24, 16, 8, 0 emit alpha first: 0x80FF0010 becomes the bytes 80 FF 00 10.
            // A 2x1 image thus gives 8 bytes, or 12 Base64 characters.
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((p >> shift) & 0xFF));
        }
    auto r = std::make_shared<rt::Record>();
    r->set(u"width", double(w));
    r->set(u"height", double(h));
    r->set(u"argb", Base64::encode(bytes));
    return rt::Value(r);
}

}  // namespace pelmo
