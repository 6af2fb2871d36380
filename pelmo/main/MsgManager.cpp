#include "pelmo/main/MsgManager.h"

#include "runtime/platform/platform.h"

namespace pelmo {

MsgManager* MsgManager::show(const rt::String& msg, const rt::Value&, std::function<void()>) {
    rt::platform().debugLog("message box: " + rt::toUtf8(msg));
    return nullptr;
}

}  // namespace pelmo
