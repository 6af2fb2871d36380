// The bridged web view: an embedded web view placed in the display tree like any display object. The
// view's viewport follows the component's position; it is attached while the component is shown.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "runtime/display/bitmap.h"
#include "runtime/platform/platform.h"

namespace pelmo {

// A host function the page may call: the call's arguments in, the answer out (undefined: no answer).
using HostFunction = std::function<rt::Value(const rt::List& args)>;
using PageCallback = std::function<void(const rt::Value& answer)>;

class CorlithBridge : public rt::Bitmap {
public:
    CorlithBridge(unsigned xpos = 0, unsigned ypos = 0, unsigned w = 400, unsigned h = 400,
                  bool autoUpdateProps = true);
    ~CorlithBridge() override;
    const char* className() const override { return "CorlithBridge"; }

    void loadURL(const rt::String& url);
    void loadLocalURL(const rt::String& url);
    void addCallback(const rt::String& name, HostFunction callback);
    void call(const rt::String& functionName, PageCallback callback = nullptr, rt::List args = {});

    // The component's own visibility: false takes the page off the screen at once.
    bool visible() const { return _visible; }
    void setVisible(bool v);
    void setX(double v);
    void setY(double v);
    void setSize(unsigned w, unsigned h);
    const rt::Rect& viewPort() const { return _viewPort; }

    rt::String location() const { return _view ? _view->location() : rt::String(); }
    const std::shared_ptr<rt::WebView>& view() const { return _view; }

private:
    void init();
    void onAdded(rt::Event&);
    void onRemoved(rt::Event&);
    void checkVisibility(rt::Event&);
    void applyVisible();
    void updateViewPort();
    void onLocationChanging(rt::Event&);

    std::shared_ptr<rt::WebView> _view;
    rt::Rect _viewPort;
    bool _visible = true;
    bool _snapShotVisible = false;
    bool _autoUpdateProps;
    std::map<rt::String, HostFunction> _callbacks;
    rt::Listener _onAdded, _onRemoved, _onFrame, _onNavigate;
};

}  // namespace pelmo
