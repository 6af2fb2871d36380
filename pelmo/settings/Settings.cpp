#include "pelmo/settings/Settings.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "pelmo/config/ClientConfig.h"
#include "runtime/value/json.h"

namespace pelmo {

namespace {

Settings& instance() {
    static Settings s;
    return s;
}

struct Key {
    const char16_t* name;
    rt::String Settings::*field;
};

constexpr Key kKeys[] = {
    {u"remoteConfigUrl", &Settings::remoteConfigUrl},
    {u"qqAppId", &Settings::qqAppId},
    {u"wxAppId", &Settings::wxAppId},
    {u"androidStoreUrl", &Settings::androidStoreUrl},
    {u"iosStoreUrl", &Settings::iosStoreUrl},
    {u"qqShareLogoUrl", &Settings::qqShareLogoUrl},
    {u"refererUrl", &Settings::refererUrl},
    {u"qqShowUrl", &Settings::qqShowUrl},
};

std::optional<std::string> readFile(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string bytes = std::move(text).str();
    // Editors on some systems start UTF-8 files with a byte-order mark; JSON does not allow one.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
}

}  // namespace

std::string Settings::merge(std::string_view jsonUtf8, std::string_view source) {
    const std::string where(source);
    rt::JsonParse parsed = rt::parseJsonUtf8(jsonUtf8);
    if (!parsed.ok()) return where + ": " + parsed.error;
    if (!parsed.value.isRecord()) return where + ": the settings must be a JSON object";

    Settings next = *this;
    const rt::Record& record = parsed.value.asRecord();
    for (const Key& key : kKeys) {
        const rt::Value* v = record.find(key.name);
        if (!v) continue;
        if (!v->isString()) return where + ": \"" + rt::toUtf8(key.name) + "\" must be a text";
        next.*key.field = v->asString();
    }
    *this = std::move(next);
    return {};
}

const Settings& Settings::current() { return instance(); }

void Settings::install(const Settings& s) {
    instance() = s;
    ClientConfig::qqShowUrl = s.qqShowUrl;
}

std::string Settings::load(const std::filesystem::path& packageDir,
                           const std::optional<std::filesystem::path>& overrideFile, Settings& out) {
    Settings s;
    const std::filesystem::path packaged = packageDir / "settings.json";
    std::error_code ec;
    if (std::filesystem::exists(packaged, ec)) {
        auto text = readFile(packaged);
        if (!text) return "cannot read " + packaged.string();
        if (auto err = s.merge(*text, packaged.string()); !err.empty()) return err;
    }
    if (overrideFile) {
        auto text = readFile(*overrideFile);
        if (!text) return "cannot read settings file " + overrideFile->string();
        if (auto err = s.merge(*text, overrideFile->string()); !err.empty()) return err;
    }
    out = std::move(s);
    return {};
}

}  // namespace pelmo
