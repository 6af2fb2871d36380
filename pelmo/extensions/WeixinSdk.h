// The adapter over the WeChat native extension "com.weixin.ane": registration, the share functions and
// whether WeChat is installed. The extension's status reports are dispatched again, unchanged, to this
// adapter's listeners; launch arguments are forwarded to the extension.
#pragma once

#include <memory>

#include "runtime/display/bitmap_data.h"
#include "runtime/platform/platform.h"

namespace pelmo {

class WeixinSdk : public rt::EventDispatcher {
public:
    static constexpr const char16_t* EXTENSION_ID = u"com.weixin.ane";
    static constexpr const char16_t* WXSceneSession = u"WXSceneSession";
    static constexpr const char16_t* WXSceneTimeline = u"WXSceneTimeline";
    static constexpr const char16_t* WXSceneFavorite = u"WXSceneFavorite";

    static WeixinSdk* instance();
    static void reset();  // forgets the adapter (tests)
    ~WeixinSdk() override;

    static rt::String _appid;  // the last application id registered

    void registerApp(const rt::String& appid);  // "register" is a keyword in C++
    void sendTextContent(const rt::String& shareTo, const rt::String& text);
    void sendLinkContent(const rt::String& shareTo, const rt::String& title, const rt::String& text,
                         const rt::String& url);
    void sendImageContent(const rt::String& shareTo, const rt::BitmapData& image);
    void sendImageContentByUrl(const rt::String& shareTo, const rt::String& imageUrl);
    void sendAppContent(const rt::String& shareTo, const rt::String& title, const rt::String& text,
                        const rt::String& url, const rt::BitmapData& image);
    bool isInstalled();

    // The pixels as the extension takes them: {width, height, argb: Base64 of the 32-bit ARGB words,
    // big-endian, row by row}.
    static rt::Value pixels(const rt::BitmapData& image);

private:
    WeixinSdk();
    rt::Value call(const rt::String& function, rt::List args);
    void onInvoke(const rt::InvokeEvent& e);

    std::shared_ptr<rt::ExtensionContext> _extContext;
    rt::Listener onStatus_, onInvoke_;
};

}  // namespace pelmo
