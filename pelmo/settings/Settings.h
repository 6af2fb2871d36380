// Deployment settings: values that belong to one deployment of the shell rather than to the code (the
// application ids of the QQ and WeChat platforms, the configuration server, the store pages, ...).
// Every key is optional and defaults to empty text. The package's settings.json is read first; the
// file given on the command line (--settings) then overrides it key by key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value/result.h"
#include "runtime/value/value.h"

namespace pelmo {

class Settings {
public:
    rt::String remoteConfigUrl;  // address of the remote configuration document; empty: no server
    rt::String qqAppId;
    rt::String wxAppId;
    rt::String androidStoreUrl;  // store pages opened for an upgrade
    rt::String iosStoreUrl;
    rt::String qqShareLogoUrl;
    rt::String refererUrl;  // the only header an installed application sends (PhoneConfig::addReqHeader)
    rt::String qqShowUrl;   // default of ClientConfig::qqShowUrl

    // Overrides the keys present in a JSON record given as UTF-8. Unknown keys are ignored, so a newer
    // settings file still works with an older shell. A failure's one-line reason (invalid JSON, not a
    // record, a known key whose value is not a text) starts with `source`, and nothing is changed then.
    rt::Result<> merge(std::string_view jsonUtf8, std::string_view source = "settings");

    // The settings of this process (all empty until install()).
    static const Settings& current();
    // Makes `s` the process's settings and seeds the holders whose defaults are settings
    // (ClientConfig::qqShowUrl). Call once at start, before the holders are used.
    static void install(const Settings& s);

    // The settings of the package's settings.json (optional: a missing file is no error) and then the
    // override file (required when given), or the one-line reason; nothing is installed by this call.
    static rt::Result<Settings> load(const std::filesystem::path& packageDir,
                                     const std::optional<std::filesystem::path>& overrideFile);

    // The bytes of a configuration file: a regular file (a link to one counts) of at most maxBytes.
    // A pipe, a device or a folder is refused without waiting on it; a failure names the file.
    static constexpr std::size_t kMaxConfigBytes = 1024 * 1024;
    static rt::Result<std::string> readConfigFile(const std::filesystem::path& p,
                                                  std::size_t maxBytes = kMaxConfigBytes);
};

}  // namespace pelmo
