/*
 * Builds the deployment settings in layers and holds the copy the process uses. load() takes the
 * package's file and then the override, passing each through readConfigFile() and merge(), and
 * returns the result without touching the shared copy. install() puts such a result in place, and
 * current() gives read access to it.
 */
#include "pelmo/settings/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "pelmo/config/ClientConfig.h"
#include "runtime/value/json.h"

namespace pelmo {

namespace {

// Built on first use, so current() also works while other static objects are still being
// initialised.
Settings& instance() {
    static Settings s;
    return s;
}

struct Key {
    const char16_t* name;
    rt::String Settings::*field;
};

// The table merge() works from. A new setting needs a row here, otherwise its key is ignored as
// unknown.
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

}  // namespace

rt::Result<std::string> Settings::readConfigFile(const std::filesystem::path& p, std::size_t maxBytes) {
    const std::string name = p.string();
    // Non-blocking: opening a pipe for reading would otherwise wait for a writer forever.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return rt::failure("cannot read " + name + ": " + std::strerror(errno));
    struct stat st {};
    // Asks the open descriptor rather than the path, so the file checked is the very file that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return rt::failure("cannot read " + name + ": not a regular file");
    }
    const std::string tooLarge =
        "cannot read " + name + ": larger than " + std::to_string(maxBytes) + " bytes";
    // Refuses an oversized file before reading any of it; the loop below checks again against the
    // bytes that really arrive.
    if (std::size_t(st.st_size) > maxBytes) {
        ::close(fd);
        return rt::failure(tooLarge);
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The reason is built before close(), which may overwrite errno.
            std::string reason = "cannot read " + name + ": " + std::strerror(errno);
            ::close(fd);
            return rt::failure(std::move(reason));
        }
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
        // Tested after each block, so the buffer never holds more than maxBytes plus one block of
        // 65536 bytes.
        if (bytes.size() > maxBytes) {  // it grew while being read
            ::close(fd);
            return rt::failure(tooLarge);
        }
    }
    ::close(fd);
    // Editors on some systems start UTF-8 files with a byte-order mark; JSON does not allow one.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
}

rt::Result<> Settings::merge(std::string_view jsonUtf8, std::string_view source) {
    const std::string where(source);
    rt::JsonParse parsed = rt::parseJsonUtf8(jsonUtf8);
    if (!parsed.ok()) return rt::failure(where + ": " + parsed.error);
    if (!parsed.value.isRecord()) return rt::failure(where + ": the settings must be a JSON object");

    // Values are collected in a copy that replaces *this only at the end: if the third key is bad,
    // the first two are not applied either.
    Settings next = *this;
    const rt::Record& record = parsed.value.asRecord();
    for (const Key& key : kKeys) {
        const rt::Value* v = record.find(key.name);
        // An absent key keeps the value of the layer below, while a key present with an empty text
        // overrides it.
        if (!v) continue;
        if (!v->isString()) return rt::failure(where + ": \"" + rt::toUtf8(key.name) + "\" must be a text");
        next.*key.field = v->asString();
    }
    *this = std::move(next);
    return {};
}

const Settings& Settings::current() { return instance(); }

void Settings::install(const Settings& s) {
    // Assigns into the same object, so references already obtained from current() stay valid and
    // show the new values.
    instance() = s;
    ClientConfig::qqShowUrl = s.qqShowUrl;
}

rt::Result<Settings> Settings::load(const std::filesystem::path& packageDir,
                                    const std::optional<std::filesystem::path>& overrideFile) {
    Settings s;
    const std::filesystem::path packaged = packageDir / "settings.json";
    std::error_code ec;
    // With the error code form a failed lookup counts as a missing file instead of throwing. A
    // file that exists but cannot be read is still a failure.
    if (std::filesystem::exists(packaged, ec)) {
        auto text = readConfigFile(packaged);
        if (!text) return rt::failure(text.error());
        if (auto merged = s.merge(*text, packaged.string()); !merged) return rt::failure(merged.error());
    }
    if (overrideFile) {
        auto text = readConfigFile(*overrideFile);
        // Relies on every readConfigFile() reason starting with "cannot read ": "cannot read x:
        // not a regular file" becomes "cannot read settings file x: not a regular file". Changing
        // that wording means changing this cut too.
        if (!text)
            return rt::failure("cannot read settings file " +
                               text.error().substr(std::string_view("cannot read ").size()));
        if (auto merged = s.merge(*text, overrideFile->string()); !merged) return rt::failure(merged.error());
    }
    return s;
}

}  // namespace pelmo
