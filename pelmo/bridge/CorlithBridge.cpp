#include "bridge/CorlithBridge.h"

#include "bridge/CorlithDisk.h"
#include "runtime/display/stage.h"

namespace pelmo {

CorlithBridge::CorlithBridge(unsigned xpos, unsigned ypos, unsigned w, unsigned h, bool autoUpdateProps)
    : _viewPort{0, 0, double(w), double(h)}, _autoUpdateProps(autoUpdateProps) {
    _view = rt::platform().createWebView();
    _view->setViewport(_viewPort);
    _onNavigate = rt::listener([this](rt::Event& e) { onLocationChanging(e); });
    _view->addEventListener(rt::Event::LOCATION_CHANGING, _onNavigate);
    setX(xpos);
    setY(ypos);
    setSize(w, h);
    _onAdded = rt::listener([this](rt::Event& e) { onAdded(e); });
    addEventListener(rt::Event::ADDED_TO_STAGE, _onAdded);
}

CorlithBridge::~CorlithBridge() {
    if (_view) _view->dispose();
}

void CorlithBridge::loadURL(const rt::String& url) { _view->loadURL(url); }

void CorlithBridge::loadLocalURL(const rt::String& url) {
    auto path = CorlithDisk::getFilePath(url);
    _view->loadURL(rt::platform().files().fileURL(path));
}

void CorlithBridge::addCallback(const rt::String& name, HostFunction callback) {
    _callbacks[name] = std::move(callback);
}

void CorlithBridge::call(const rt::String&, PageCallback, rt::List) {}

void CorlithBridge::onLocationChanging(rt::Event&) {}

void CorlithBridge::onAdded(rt::Event&) {
    if (_visible) _view->attach();
    updateViewPort();
    if (_autoUpdateProps) {
        _onFrame = rt::listener([this](rt::Event& e) { checkVisibility(e); });
        addEventListener(rt::Event::EXIT_FRAME, _onFrame);
        _onRemoved = rt::listener([this](rt::Event& e) { onRemoved(e); });
        addEventListener(rt::Event::REMOVED_FROM_STAGE, _onRemoved);
    }
    removeEventListener(rt::Event::ADDED_TO_STAGE, _onAdded);
}

void CorlithBridge::onRemoved(rt::Event&) {
    _view->detach();
    removeEventListener(rt::Event::EXIT_FRAME, _onFrame);
    removeEventListener(rt::Event::REMOVED_FROM_STAGE, _onRemoved);
}

void CorlithBridge::checkVisibility(rt::Event&) {
    bool shown = stage() != nullptr;
    for (auto* p = parent(); shown && p && p != stage(); p = p->parent()) shown = p->visible();
    if (!shown) {
        _view->detach();
        return;
    }
    applyVisible();
}

void CorlithBridge::applyVisible() {
    bool live = _visible && !_snapShotVisible;
    Bitmap::setVisible(_visible && _snapShotVisible);
    if (live)
        _view->attach();
    else
        _view->detach();
}

void CorlithBridge::setVisible(bool v) {
    _visible = v;
    applyVisible();
}

void CorlithBridge::updateViewPort() {
    auto origin = localToGlobal({0, 0});
    _viewPort.x = origin.x;
    _viewPort.y = origin.y;
    _view->setViewport(_viewPort);
}

void CorlithBridge::setX(double v) {
    Bitmap::setX(v);
    updateViewPort();
}

void CorlithBridge::setY(double v) {
    Bitmap::setY(v);
    updateViewPort();
}

void CorlithBridge::setSize(unsigned w, unsigned h) {
    _viewPort.width = w;
    _viewPort.height = h;
    _view->setViewport(_viewPort);
}

}  // namespace pelmo
