// The application package's descriptor, application.json: {"id", "name", "version"}, each a non-empty
// text. The id names the data folders and the window's class, the name the window, the version the
// prepared game files. Its optional `loading` and `texts` are the package's branding (Branding.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pelmo/settings/Branding.h"
#include "runtime/value/result.h"

namespace pelmo {

struct Descriptor {
    std::string id, name, version;
    Branding branding;

    // The descriptor of the package in appDir, or a one-line reason naming the file. The branding's
    // picture is not looked for (Branding::checkLoading): a browser's site reads the descriptor alone.
    static rt::Result<Descriptor> read(const std::filesystem::path& appDir);
};

// A package's text (its name) put into a page as it stands: &, <, >, " and ' escaped.
std::string htmlEscaped(std::string_view text);

}  // namespace pelmo
