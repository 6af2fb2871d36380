/*
 * Loads application.json in stages, each of which can end with a reason: read the bytes, parse
 * them, require an object, check the three mandatory texts, then let Branding::read() take the
 * optional keys. A Descriptor is returned only when all of them pass.
 */
#include "pelmo/settings/Descriptor.h"

#include <utility>

#include "pelmo/settings/Settings.h"
#include "runtime/value/json.h"

namespace pelmo {

rt::Result<Descriptor> Descriptor::read(const std::filesystem::path& appDir) {
    const std::filesystem::path file = appDir / "application.json";
    auto bytes = Settings::readConfigFile(file);
    if (!bytes) return rt::failure(bytes.error());
    auto parsed = rt::parseJsonUtf8(*bytes);
    if (!parsed) return rt::failure(file.string() + " is not valid JSON: " + parsed.error);
    if (!parsed.value.isRecord()) return rt::failure(file.string() + " is not a JSON object");
    Descriptor out;
    // Checked in this order, so only the first bad key is reported.
    for (auto [key, field] : {std::pair{u"id", &out.id}, {u"name", &out.name}, {u"version", &out.version}}) {
        rt::Value v = parsed.value.get(key);
        if (!v.isString() || v.asString().empty())
            return rt::failure(file.string() + ": \"" + rt::toUtf8(key) + "\" must be a non-empty text");
        *field = v.toUtf8();
    }
    auto branding = Branding::read(parsed.value, file.string());
    // Passed on unchanged, because Branding::read() was given the file name and has already put it
    // in the reason.
    if (!branding) return rt::failure(branding.error());
    out.branding = std::move(*branding);
    return out;
}

std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once, so the ampersands added here are not escaped again.
    // Text that is already escaped does change: "&lt;" becomes "&amp;lt;".
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace pelmo
