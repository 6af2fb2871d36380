#include "bridge/CorlithDisk.h"

#include "bridge/CorlithDiskEvent.h"
#include "runtime/platform/platform.h"

namespace pelmo {

bool CorlithDisk::_debugMode = false;
rt::Stage* CorlithDisk::_stage = nullptr;
std::unique_ptr<rt::EventDispatcher> CorlithDisk::_dispatcher;

void CorlithDisk::setDebugMode(bool mode) { _debugMode = mode; }
rt::Stage* CorlithDisk::stage() { return _stage; }

void CorlithDisk::initialize(rt::Stage* stage) {
    if (!stage) throw rt::Error("CorlithDisk.initialize( stage ) :: You mus provide a valid stage instance");
    _stage = stage;
    CorlithDiskEvent start(CorlithDiskEvent::START_DISK_PARSING);
    dispatchEvent(start);
    CorlithDiskEvent end(CorlithDiskEvent::END_DISK_PARSING);
    dispatchEvent(end);
}

std::string CorlithDisk::getFilePath(const rt::String& url) {
    auto& files = rt::platform().files();
    auto app = url.find(PROTOCOL_APP_LINK);
    if (app != rt::String::npos)
        return (files.installDir() / "www" / rt::toUtf8(url.substr(app + 9))).string();
    auto doc = url.find(PROTOCOL_DOC_LINK);
    if (doc != rt::String::npos) return files.documentsDir().string() + rt::toUtf8(url.substr(doc + 9));
    throw rt::Error("CorlithDisk.getFilePath( url ) :: You mus provide a valid protocol applink:/ or doclink:/");
}

void CorlithDisk::addEventListener(rt::StringView type, const rt::Listener& l, bool useCapture, int priority) {
    if (!_dispatcher) _dispatcher = std::make_unique<rt::EventDispatcher>();
    _dispatcher->addEventListener(type, l, useCapture, priority);
}

void CorlithDisk::removeEventListener(rt::StringView type, const rt::Listener& l, bool useCapture) {
    if (_dispatcher) _dispatcher->removeEventListener(type, l, useCapture);
}

bool CorlithDisk::dispatchEvent(rt::Event& e) { return _dispatcher ? _dispatcher->dispatchEvent(e) : true; }

}  // namespace pelmo
