#include "pelmo/system/URLManage.h"

#include "runtime/platform/platform.h"

namespace pelmo {

void URLManage::openWebPage(const rt::String& url, const rt::String& window) {
    rt::platform().debugLog("openWebPage: " + rt::toUtf8(url));
    rt::platform().openURL(url, window);
}

}  // namespace pelmo
