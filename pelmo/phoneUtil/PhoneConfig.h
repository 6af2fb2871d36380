// Device and platform flags. The derived flags read the device description on every call, so they
// always follow the platform that is installed now.
#pragma once

#include "runtime/platform/platform.h"

namespace pelmo {

class PhoneConfig {
public:
    static double scale;    // design surface (640x960) to screen pixels
    static bool isOpenNet;  // whether a network connection is usable now

    static bool isAir();      // an installed application: player type exactly "Desktop"
    static bool isWeb();      // inside a browser page
    static bool isWindows();  // OS description contains "Windows"
    static bool isAndroid();  // OS description contains "Linux"
    static bool isIOS();      // OS description contains "iPhone OS" or "iPad"
    static bool isMobile();   // Android or iOS

    // An installed application sends exactly one header, the deployment's referer; a page keeps the
    // browser's own headers. Returns the request it was given.
    static rt::HttpRequest& addReqHeader(rt::HttpRequest& request);
};

}  // namespace pelmo
