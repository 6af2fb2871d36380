/*
 * Reads a package's own texts and loading picture over the shell's defaults and holds the result
 * for the run. read() starts from a default Branding and replaces only what the descriptor gives,
 * returning either a complete value or a reason. checkLoading() is the separate step that touches
 * the disk, and install() makes a value the one current() returns.
 */
#include "pelmo/settings/Branding.h"

#include <utility>

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

namespace {

struct Text {
    const char16_t* key;
    rt::String Branding::*field;
};

// Maps each key of "texts" to the member it replaces. A text missing from this table cannot be set
// by a package and ends up in notes.
constexpr Text kTexts[] = {
    {u"loading", &Branding::loadingText},
    {u"exitTitle", &Branding::exitTitle},
    {u"exitQuestion", &Branding::exitQuestion},
    {u"exitYes", &Branding::exitYes},
    {u"exitNo", &Branding::exitNo},
    {u"offline", &Branding::offline},
    {u"upgradeCheckFailed", &Branding::upgradeCheckFailed},
    {u"upgradeForced", &Branding::upgradeForced},
    {u"upgradeSuggested", &Branding::upgradeSuggested},
    {u"notificationTitle", &Branding::notificationTitle},
};

// The picture must be the package's own: a path below its folder.
rt::Result<std::filesystem::path> picture(const rt::Value& v, const std::string& file) {
    const std::string key = file + ": \"loading\" ";
    if (!v.isString() || v.asString().empty())
        return rt::failure(key + "must name a picture beside application.json (a PNG, \"loading.png\")");
    // Normalising works on the text alone, without the disk. "art/../loading.png" becomes
    // "loading.png" and passes; "art/../../x.png" becomes "../x.png" and is refused.
    const std::filesystem::path rel = std::filesystem::path(v.toUtf8()).lexically_normal();
    if (rel.is_absolute() || rel.empty() || *rel.begin() == "..")
        return rt::failure(key + "must be a path inside the package, got \"" + v.toUtf8() + "\"");
    return rel;
}

}  // namespace

Branding Branding::current_;
PELMO_RESTORE(Branding::reset);

bool Branding::ownExitButtons() const {
    // Compared with the defaults, so a package that spells out the default labels counts as having
    // none of its own.
    const Branding shell;
    return exitYes != shell.exitYes || exitNo != shell.exitNo;
}

rt::Result<Branding> Branding::read(const rt::Value& descriptor, const std::string& file) {
    Branding out;
    // A value that is not a record yields plain defaults, not an error.
    if (!descriptor.isRecord()) return out;
    const rt::Value loading = descriptor.get(u"loading");
    // Only a missing key is skipped; an explicit null reaches picture() and is refused.
    if (!loading.isUndefined()) {
        auto rel = picture(loading, file);
        if (!rel) return rt::failure(rel.error());
        out.loading = *rel;
    }
    const rt::Value texts = descriptor.get(u"texts");
    if (texts.isUndefined()) return out;
    if (!texts.isRecord()) return rt::failure(file + ": \"texts\" must be a record of texts");
    for (const auto& [key, value] : texts.asRecord()) {
        const Text* known = nullptr;
        for (const Text& t : kTexts)
            if (key == t.key) known = &t;
        if (!known) {
            out.notes.push_back(file + ": \"texts\" has \"" + rt::toUtf8(key) +
                                "\", which is no text the shell shows; it is left out");
            continue;
        }
        if (!value.isString() || value.asString().empty())
            return rt::failure(file + ": \"texts\": \"" + rt::toUtf8(key) + "\" must be a non-empty text");
        out.*known->field = value.asString();
    }
    return out;
}

rt::Result<> Branding::checkLoading(const std::filesystem::path& appDir, const std::string& file) const {
    if (loading.empty()) return {};
    std::error_code ec;
    // symlink_status does not follow a link in the last part of the path, so a link is reported as
    // one even if its target is a regular file. The error code keeps a missing file from throwing.
    const auto kind = std::filesystem::symlink_status(appDir / loading, ec).type();
    if (kind == std::filesystem::file_type::regular) return {};
    return rt::failure(file + ": \"loading\" names no file: " + (appDir / loading).string() +
                       (kind == std::filesystem::file_type::symlink ? " is a link" : ""));
}

const Branding& Branding::current() { return current_; }

// Assigns into the same object, so references taken earlier from current() see the new texts.
void Branding::install(Branding b) { current_ = std::move(b); }

void Branding::reset() { current_ = Branding(); }

}  // namespace pelmo
