// The game configuration: compiled defaults, replaced by the configuration document given to setData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "runtime/value/value.h"

namespace pelmo {

// Anything that converts to an XML document: a parsed document (shared, or copied) or a text to parse.
// Malformed text raises rt::TypeError when the conversion happens, before the receiver changes anything.
// A null document (a null pointer, a null or undefined value) is "no document"; isNone() tells it.
class XmlSource {
public:
    XmlSource(std::nullptr_t) {}  // no document
    XmlSource(std::shared_ptr<pugi::xml_document> doc);
    XmlSource(const pugi::xml_document& doc);  // copied
    XmlSource(const rt::String& text);
    XmlSource(const char16_t* text);
    XmlSource(const std::string& utf8);
    XmlSource(const char* utf8);
    XmlSource(const rt::Value& v);  // null / undefined: no document; otherwise its text form is parsed

    bool isNone() const { return !doc_; }
    // The document; an empty one when there is none.
    std::shared_ptr<pugi::xml_document> document() const;

private:
    void parse(std::string_view utf8);
    std::shared_ptr<pugi::xml_document> doc_;
};

// Reading the configuration document. A missing element or attribute reads as empty text; where an
// element is repeated, the first one counts.
namespace configxml {

pugi::xml_node child(pugi::xml_node parent, std::string_view name);     // first child element so named
pugi::xml_node descendant(pugi::xml_node root, std::string_view name);  // first below root, document order
rt::String attr(pugi::xml_node node, const char* name);
bool attrBool(pugi::xml_node node, const char* name);  // only "true" is true
// Scripting int(): ToNumber of the text, then ToInt32. Empty and not-a-number texts ("12abc") give 0;
// "0x10" gives 16 and "3.9" gives 3.
std::int32_t attrInt(pugi::xml_node node, const char* name);
double attrReal(pugi::xml_node node, const char* name);  // ToNumber: "" gives 0, "abc" gives NaN

}  // namespace configxml

class GameConfig {
public:
    static std::shared_ptr<pugi::xml_document> configXML;  // the last document given to setData; null: none
    static rt::String FilePath;
    static bool isDebug;
    static bool isTrace;
    static bool isJsRun;
    static rt::String version;
    static rt::String gameURL;
    static double codeVersion;
    static bool isCloseVersion;
    static rt::String gatway;
    static rt::String resource;
    static rt::String photoURL;
    static rt::String bbsURL;
    static rt::String infoURL;
    static rt::String notify;
    static rt::String bulletin;  // empty: no bulletin
    static rt::String SOUND_URL;
    static rt::String Font;
    static std::uint32_t lastSendDataTime;
    static rt::String token;
    static std::int32_t platform;

    bool isSetted = false;  // true once a setData has completed

    static GameConfig& getInstance();

    // Reads the configuration document; a non-empty url replaces the document's base address. Raises
    // rt::Error when `client` has fewer than three child elements or the root has no `gatway`: the
    // values read up to that step stay, and isSetted stays false.
    void setData(const XmlSource& document, const rt::String& url = {});

    // Write-only: the gateway address from a server-address document (root/server/gatway url).
    void ipData(const XmlSource& document);

private:
    GameConfig() = default;
};

}  // namespace pelmo
