// The bridged web view: an embedded web view placed in the display tree like any display object. Its
// viewport follows the component's position, it is attached while the component is shown, and the page's
// navigations are caught: bridge messages go to the codec, local addresses are loaded from the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pelmo/bridge/CorlithBridgeExternal.h"
#include "pelmo/bridge/PageApi.h"
#include "runtime/display/bitmap.h"
#include "runtime/platform/platform.h"

namespace pelmo {

class CorlithBridge : public rt::Bitmap {
public:
    // A page loaded this long ago without its ready signal is looked at, and what keeps it is told
    // (Diagnostics): a replaced window.onload, a script error before the ready signal.
    static constexpr double kReadyWatchMs = 10000;

    // Position and size in screen pixels.
    CorlithBridge(unsigned xpos = 0, unsigned ypos = 0, unsigned w = 400, unsigned h = 400,
                  bool autoUpdateProps = true);
    ~CorlithBridge() override;
    const char* className() const override { return "CorlithBridge"; }

    void loadURL(const rt::String& url);
    // An "applink:/" or "doclink:/" address, resolved by the disk.
    void loadLocalURL(const rt::String& url);
    void loadString(const rt::String& text, const rt::String& mimeType = u"text/html");
    void loadLocalString(const rt::String& content);
    void call(const rt::String& functionName, PageCallback callback = nullptr, rt::List args = {});
    void addCallback(const rt::String& name, HostFunction callback);

    void getSnapShot();
    bool snapShotVisible() const { return _snapShotVisible; }
    void setSnapShotVisible(bool v);

    // The component's own visibility: false takes the page off the screen at once.
    bool visible() const { return _visible; }
    void setVisible(bool v);
    void setX(double v);
    void setY(double v);
    void setSize(unsigned w, unsigned h);
    const rt::Rect& viewPort() const { return _viewPort; }
    void setViewPort(const rt::Rect& r);

    bool historyBack();
    bool historyForward();
    void reload();
    void stop();
    bool isHistoryBackEnabled() const;
    bool isHistoryForwardEnabled() const;
    rt::String location() const;
    rt::String title() const;
    // "none", "top" or "bottom": where in the page the keyboard focus lands.
    void assignFocus(const rt::String& direction = u"none");

    // Listeners for the view's own notices go to the inner view; every other kind stays here.
    void addEventListener(rt::StringView type, const rt::Listener& l, bool useCapture = false,
                          int priority = 0);
    void removeEventListener(rt::StringView type, const rt::Listener& l, bool useCapture = false);

    void dispose();

    const std::shared_ptr<rt::WebView>& view() const { return _view; }
    CorlithBridgeExternal& bridge() { return *_bridge; }
    // The page API of the same pages, over the same host functions (see PageApi).
    PageApi& pageApi() { return *_pageApi; }

private:
    static bool isViewNotice(rt::StringView type);
    rt::Value pathRecord() const;
    void onAdded(rt::Event&);
    void onRemoved(rt::Event&);
    void checkVisibility(rt::Event&);
    void applyVisible();
    void showView(bool attached);
    void moveViewPort();
    void onLocationChanging(rt::Event&);
    void onPageProcessGone(rt::Event&);
    void onPageUnresponsive(rt::Event&);
    // The page's ready signal, by the bridge's handshake or the page API: DEVICE_READY, the watch ended.
    void announceReady();
    void watchReady();
    void tellNotReady(const rt::ScriptResult& probe);
    bool fromOwnPage(const rt::LocationChangeEvent& e) const;
    // A local address without the page token our page script appends to its links, or nothing when
    // the address does not carry it.
    std::optional<rt::String> provenLocalAddress(rt::StringView address) const;

    std::shared_ptr<rt::WebView> _view;
    rt::Rect _viewPort;
    std::unique_ptr<CorlithBridgeExternal> _bridge;
    std::unique_ptr<PageApi> _pageApi;
    bool _visible = true;
    bool _snapShotVisible = false;
    bool _autoUpdateProps;
    bool _snapShotPending = false;
    int _snapShotsAwaited = 0;                                    // snapshots whose pixels are not in yet
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);  // false once disposed
    std::filesystem::path _tempPages;  // the folder of the temporary pages this view loaded
    rt::Listener _onAdded, _onRemoved, _onFrameEnd, _onFrameStart, _onNavigate, _onPageGone, _onUnresponsive;
    rt::Listener _onLoaded, _onScriptError, _onCommitted;
    rt::TimerId _readyWatch = 0;
    bool _readySeen = false;                      // the page now shown sent its ready signal
    std::vector<std::string> _errorsBeforeReady;  // its uncaught errors until then
    std::int64_t _pageGoneAt = -1;                // when the page's process last ended (getTimer), -1: never
    bool _reloadedUnresponsive = false;           // a page that stopped answering was loaded again once
};

}  // namespace pelmo
