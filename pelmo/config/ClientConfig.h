// The client configuration. setData reads the same configuration document as GameConfig and must run
// after GameConfig's, because the resource addresses come from GameConfig::configXML.
#pragma once

#include <cstdint>
#include <optional>

#include "pelmo/config/GameConfig.h"
#include "runtime/value/value.h"

namespace pelmo {

class ClientConfig {
public:
    // Text slots without a default: std::nullopt is the null of the scripting runtime.
    static std::optional<rt::String> openid;
    static std::optional<rt::String> PinYin;
    static std::optional<rt::String> UI_Guess;
    static std::optional<rt::String> Font;  // setData fills GameConfig::Font, not this slot
    static rt::String qqShowUrl;            // default: the deployment setting qqShowUrl
    static std::int32_t isUse;
    static std::int32_t serverID;
    static bool webDebug;

    static rt::String serverSign();  // serverID % 1000 in decimal; the remainder keeps serverID's sign
    static bool isFB();              // GameConfig::platform == 3
    static bool isJian();            // GameConfig::platform != 3
    static bool is3366();            // GameConfig::platform == 4
    static bool isCoin() { return true; }
    static bool isHuanLe() { return false; }

    // With no document, nothing happens. Raises rt::Error when GameConfig has no document yet, or when
    // the module "Font" is configured under neither resource/uis nor resource/request; the client
    // values read before that stay.
    static void setData();
    static void setData(const XmlSource& document);

    // resource + "resources/" + resource/uis/<module> src + "?v=" + its v.
    static rt::String getHelpByModele(const rt::String& module);
    // resource + "resources/" + resource/ui/h_boss src + "?v=" + its v, whatever the module.
    static rt::String getUIByModele(const rt::String& module);

private:
    static rt::String getUrl(const rt::String& module);
};

}  // namespace pelmo
