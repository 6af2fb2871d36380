// The application package's descriptor, application.json: {"id", "name", "version"}, each a non-empty
// text. The id names the data folders, the name the window, the version the prepared game files.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/value/result.h"

namespace pelmo {

struct Descriptor {
    std::string id, name, version;

    // The descriptor of the package in appDir, or a one-line reason naming the file.
    static rt::Result<Descriptor> read(const std::filesystem::path& appDir);
};

}  // namespace pelmo
