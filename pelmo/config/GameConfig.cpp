#include "pelmo/config/GameConfig.h"

#include <cstring>

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

// ---- XmlSource ------------------------------------------------------------------------------------

XmlSource::XmlSource(std::shared_ptr<pugi::xml_document> doc) : doc_(std::move(doc)) {}

XmlSource::XmlSource(const pugi::xml_document& doc) : doc_(std::make_shared<pugi::xml_document>()) {
    // pugixml documents cannot be copied by construction; reset makes a deep copy, so later
    // changes to the caller's document do not show here.
    doc_->reset(doc);
}

XmlSource::XmlSource(const rt::String& text) { parse(rt::toUtf8(text)); }
XmlSource::XmlSource(const char16_t* text) {
    parse(rt::toUtf8(text ? rt::StringView(text) : rt::StringView()));
}
XmlSource::XmlSource(const std::string& utf8) { parse(utf8); }
XmlSource::XmlSource(const char* utf8) { parse(utf8 ? std::string_view(utf8) : std::string_view()); }

XmlSource::XmlSource(const rt::Value& v) {
    // A null or undefined value leaves doc_ null, which is what isNone reports.
    if (!v.isNullish()) parse(v.toUtf8());
}

void XmlSource::parse(std::string_view utf8) {
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_parse_result r =
        doc->load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    // A text without any element (empty or only whitespace) is an empty document, as the scripting
    // runtime reads it; anything else that fails is malformed.
    if (!r && r.status != pugi::status_no_document_element) {
        throw rt::TypeError(std::string("XML parse error at offset ") + std::to_string(r.offset) + ": " +
                            r.description());
    }
    // Assigned only after parsing succeeded, so malformed text does not leave a half-read document
    // behind.
    doc_ = std::move(doc);
}

std::shared_ptr<pugi::xml_document> XmlSource::document() const {
    // Lets callers use the result without a null check. The empty document is made anew on each
    // call and not stored, so isNone stays true.
    return doc_ ? doc_ : std::make_shared<pugi::xml_document>();
}

// ---- configxml ------------------------------------------------------------------------------------

namespace configxml {

pugi::xml_node child(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && name == n.name()) return n;
    }
    return {};
}

pugi::xml_node descendant(pugi::xml_node root, std::string_view name) {
    // Depth first, in document order, below root (root itself does not count).
    pugi::xml_node n = root.first_child();
    // Walks without recursion: first down to a child, else on to the next sibling, else up until
    // an ancestor has one. For a holding b, followed by c, the order is a, b, c: after b the walk
    // climbs to a and steps to c.
    while (n) {
        if (n.type() == pugi::node_element && name == n.name()) return n;
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != root && !n.next_sibling()) n = n.parent();
        // Stopping at root keeps the search from running on into root's own siblings.
        if (!n || n == root) break;
        n = n.next_sibling();
    }
    return {};
}

rt::String attr(pugi::xml_node node, const char* name) {
    // An empty node yields an empty attribute in pugixml, so chained lookups through absent
    // elements end here as empty text.
    pugi::xml_attribute a = node.attribute(name);
    return a ? rt::fromUtf8(a.value()) : rt::String();
}

bool attrBool(pugi::xml_node node, const char* name) {
    // The comparison is exact: "TRUE", "1" and an absent attribute all give false.
    return std::strcmp(node.attribute(name).value(), "true") == 0;
}

std::int32_t attrInt(pugi::xml_node node, const char* name) { return rt::toInt32(attrReal(node, name)); }

double attrReal(pugi::xml_node node, const char* name) { return rt::stringToNumber(attr(node, name)); }

}  // namespace configxml

// ---- GameConfig -----------------------------------------------------------------------------------

std::shared_ptr<pugi::xml_document> GameConfig::configXML;
rt::String GameConfig::FilePath = u"/";
bool GameConfig::isDebug = false;
bool GameConfig::isTrace = false;
bool GameConfig::isJsRun = true;
rt::String GameConfig::version;
rt::String GameConfig::gameURL;
double GameConfig::codeVersion = 0;
bool GameConfig::isCloseVersion = false;
rt::String GameConfig::gatway;
rt::String GameConfig::resource;
rt::String GameConfig::photoURL;
rt::String GameConfig::bbsURL;
rt::String GameConfig::infoURL;
rt::String GameConfig::notify;
rt::String GameConfig::bulletin;
rt::String GameConfig::SOUND_URL;
rt::String GameConfig::Font;
std::uint32_t GameConfig::lastSendDataTime = 0;
rt::String GameConfig::token;
std::int32_t GameConfig::platform = 2;

GameConfig& GameConfig::getInstance() {
    static GameConfig* instance = new GameConfig();  // lives until the process ends
    return *instance;
}
// Put back as they were at load before each test (tests/support).
PELMO_KEEP(GameConfig::configXML);
PELMO_KEEP(GameConfig::FilePath);
PELMO_KEEP(GameConfig::isDebug);
PELMO_KEEP(GameConfig::isTrace);
PELMO_KEEP(GameConfig::isJsRun);
PELMO_KEEP(GameConfig::version);
PELMO_KEEP(GameConfig::gameURL);
PELMO_KEEP(GameConfig::codeVersion);
PELMO_KEEP(GameConfig::isCloseVersion);
PELMO_KEEP(GameConfig::gatway);
PELMO_KEEP(GameConfig::resource);
PELMO_KEEP(GameConfig::photoURL);
PELMO_KEEP(GameConfig::bbsURL);
PELMO_KEEP(GameConfig::infoURL);
PELMO_KEEP(GameConfig::notify);
PELMO_KEEP(GameConfig::bulletin);
PELMO_KEEP(GameConfig::SOUND_URL);
PELMO_KEEP(GameConfig::Font);
PELMO_KEEP(GameConfig::lastSendDataTime);
PELMO_KEEP(GameConfig::token);
PELMO_KEEP(GameConfig::platform);
PELMO_KEEP(GameConfig::getInstance());

namespace {

[[noreturn]] void missingClientChild(int position) {
    throw rt::Error("类：GameConfig--NewConfig.xml中client缺少第" + std::to_string(position) + "个子元素");
}

}  // namespace

void GameConfig::setData(const XmlSource& document, const rt::String& url) {
    using namespace configxml;
    // Stored before any check, so the document stays available through configXML even when a later
    // step raises. The tree is shared, not copied, if the caller passed a shared pointer.
    configXML = document.document();
    const pugi::xml_node root = configXML->document_element();

    const pugi::xml_node client = child(root, "client");
    // The first three child elements of client are taken by position, whatever their names. Text
    // and comments between them are skipped, and slots past the last element stay empty.
    pugi::xml_node c[3];
    {
        pugi::xml_node n = client.first_child();
        for (int i = 0; i < 3; ++i) {
            while (n && n.type() != pugi::node_element) n = n.next_sibling();
            c[i] = n;
            if (n) n = n.next_sibling();
        }
    }

    // Each check stands just before the reads that depend on it, so with two children the debug
    // flags and version values are already updated when the third check raises.
    if (!c[0]) missingClientChild(1);
    isDebug = attrBool(c[0], "isDebug");
    isTrace = attrBool(c[0], "isTrace");

    if (!c[1]) missingClientChild(2);
    version = attr(c[1], "version");
    codeVersion = attrReal(c[1], "codeVersion");
    isCloseVersion = attrBool(c[1], "isCloseVersion");

    if (!c[2]) missingClientChild(3);
    gameURL = attr(c[2], "link");

    // Zero means absent or unreadable here, so the platform set earlier, 2 by default, is kept.
    if (std::int32_t p = attrInt(descendant(root, "server"), "platform"); p != 0) platform = p;

    infoURL = attr(child(client, "info"), "src");
    bbsURL = attr(child(client, "bbs"), "src");
    notify = attr(child(client, "notify"), "src");
    bulletin = attr(child(client, "bulletin"), "src");

    const pugi::xml_node res = child(root, "resource");
    FilePath = attr(child(res, "file"), "url");
    resource = attr(child(res, "staticData"), "url");
    // Must come before SOUND_URL is built, so that the caller's address applies to sounds too: url
    // "/x/", src "s.mp3" and version "5" give "/x/s.mp3?5".
    if (!url.empty()) FilePath = url;

    const pugi::xml_node sound = child(child(res, "other"), "sound");
    SOUND_URL = FilePath + attr(sound, "src") + u"?" + attr(sound, "version");

    const pugi::xml_node gw = child(root, "gatway");
    if (!gw) throw rt::Error("类：GameConfig--NewConfig.xml中未配置gatway");
    gatway = attr(gw, "url");

    photoURL = attr(child(root, "pic"), "url");

    // Reached only when none of the checks above raised.
    isSetted = true;
}

void GameConfig::ipData(const XmlSource& document) {
    using namespace configxml;
    const auto doc = document.document();
    // Here gatway is looked up under server, not directly under the root as in setData. If it is
    // absent, the address becomes empty; configXML is not touched.
    gatway = attr(child(child(doc->document_element(), "server"), "gatway"), "url");
}

}  // namespace pelmo
