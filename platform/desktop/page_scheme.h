// The application's own address scheme for its web views: pages of the served folders share one origin
// ("pelmo://app"), so XHR and fetch among the game's files work while "file:" stays closed to pages.
#pragma once

#include <functional>
#include <string_view>

#include "platform/common/real_files.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace rt::desktop {

inline constexpr const char* kPageScheme = "pelmo";

// Registers the scheme on the context (once), served from `files` until releasePageScheme(files) or the
// next registration. Refused requests are written to `log`.
void registerPageScheme(WebKitWebContext* context, const common::RealFiles& files,
                        std::function<void(std::string_view)> log);
// From now on nothing is served from `files` (they are going away).
void releasePageScheme(const common::RealFiles& files);

// The content type a served file is given: by its extension; for data, markup and script become plain
// text, so that a document is never run as a page.
const char* servedContentType(const std::filesystem::path& file, Files::Served as);

}  // namespace rt::desktop
