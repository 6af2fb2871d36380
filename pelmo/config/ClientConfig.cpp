#include "pelmo/config/ClientConfig.h"

#include <string>

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

std::optional<rt::String> ClientConfig::openid;
std::optional<rt::String> ClientConfig::PinYin;
std::optional<rt::String> ClientConfig::UI_Guess;
std::optional<rt::String> ClientConfig::Font;
rt::String ClientConfig::qqShowUrl;  // seeded from the deployment settings at start (Settings::install)
std::int32_t ClientConfig::isUse = 1;
std::int32_t ClientConfig::serverID = 1;
bool ClientConfig::webDebug = false;
// Put back as they were at load before each test (tests/support).
PELMO_KEEP(ClientConfig::openid);
PELMO_KEEP(ClientConfig::PinYin);
PELMO_KEEP(ClientConfig::UI_Guess);
PELMO_KEEP(ClientConfig::Font);
PELMO_KEEP(ClientConfig::qqShowUrl);
PELMO_KEEP(ClientConfig::isUse);
PELMO_KEEP(ClientConfig::serverID);
PELMO_KEEP(ClientConfig::webDebug);

namespace {

// The resource element of GameConfig's document; raises when GameConfig has not read one yet.
pugi::xml_node configResource() {
    if (!GameConfig::configXML) {
        throw rt::TypeError("类：ClientConfig--GameConfig.configXML为空，需先调用GameConfig.setData");
    }
    return configxml::child(GameConfig::configXML->document_element(), "resource");
}

}  // namespace

rt::String ClientConfig::serverSign() {
    // There is no zero padding: 12045 gives "45", and -1234 gives "-234".
    const std::string digits = std::to_string(serverID % 1000);
    return rt::String(digits.begin(), digits.end());
}

bool ClientConfig::isFB() { return GameConfig::platform == 3; }
bool ClientConfig::isJian() { return GameConfig::platform != 3; }
bool ClientConfig::is3366() { return GameConfig::platform == 4; }

void ClientConfig::setData() {}

void ClientConfig::setData(const XmlSource& document) {
    using namespace configxml;
    if (document.isNone()) return;
    // Holding the shared pointer keeps the tree alive while the nodes below point into it.
    const auto doc = document.document();
    const pugi::xml_node root = doc->document_element();

    const pugi::xml_node qqShow = child(child(root, "client"), "qqShow");
    qqShowUrl = attr(qqShow, "src");
    isUse = attrInt(qqShow, "isuse");

    const pugi::xml_node server = descendant(root, "server");
    // Zero also stands for a missing or unreadable attribute, so it leaves the current number in
    // place; isUse above has no such guard and becomes 0.
    if (std::int32_t id = attrInt(server, "defaultID"); id != 0) serverID = id;
    if (std::int32_t p = attrInt(server, "platform"); p != 0) GameConfig::platform = p;

    // Comes last because getUrl can raise; GameConfig::Font then keeps its earlier value.
    GameConfig::Font = getUrl(u"Font");
}

rt::String ClientConfig::getUrl(const rt::String& module) {
    using namespace configxml;
    const pugi::xml_node res = configResource();
    const std::string name = rt::toUtf8(module);
    const pugi::xml_node request = child(child(res, "request"), name);
    const pugi::xml_node uis = child(child(res, "uis"), name);
    if (!request && !uis) throw rt::Error("类：ClientConfig--NewConfig.xml中未配置" + name);
    // An entry under "request" wins over one of the same name under "uis".
    const pugi::xml_node entry = request ? request : uis;
    return GameConfig::FilePath + attr(entry, "src") + u"?v=" + attr(entry, "version");
}

rt::String ClientConfig::getHelpByModele(const rt::String& module) {
    using namespace configxml;
    // Unlike getUrl, an unknown module does not raise here: both attributes read as empty and the
    // address ends in "resources/?v=".
    const pugi::xml_node entry = child(child(configResource(), "uis"), rt::toUtf8(module));
    return GameConfig::resource + u"resources/" + attr(entry, "src") + u"?v=" + attr(entry, "v");
}

rt::String ClientConfig::getUIByModele(const rt::String&) {
    using namespace configxml;
    const pugi::xml_node entry = child(child(configResource(), "ui"), "h_boss");
    return GameConfig::resource + u"resources/" + attr(entry, "src") + u"?v=" + attr(entry, "v");
}

}  // namespace pelmo
