// web_prepare_site [--base PATH] [--page DIR] PACKAGE OUT: lays out the static site of the browser build.
// The application package goes to OUT as it is (application.json, settings.json, www/), and the game
// folder is prepared there once, by the local content disk's own code run here natively, exactly where
// the page's disk expects it: OUT/prepared/wwwSource (bridge script in every page's head, local links
// rewritten to addresses below PATH, "/" by default), with the page token the prepared pages carry in
// OUT/prepared/corlithb.token for the page to take up and the path in OUT/prepared/site.json.
//
// With --page (our hosting page's folder: index.html and service-worker.js), the site is made complete
// and installable: the hosting page titled from the package's name, a web app manifest made from
// application.json, and the service worker naming every file then in OUT (so pelmo.js, pelmo.wasm and
// the icons are put there first), the package's version and the digest of the files.
//
// Each prepared page also gets the page API right after the bridge script: the browser has no way to put a
// script into a page before the page's own, so the pages carry it (the channel's script for the hosting
// page first).
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/bridge/PageApi.h"
#include "pelmo/settings/Descriptor.h"
#include "platform/common/real_files.h"
#include "runtime/platform/null_platform.h"
#include "runtime/value/json.h"

namespace fs = std::filesystem;

namespace resources {
extern const std::string_view web_page_channel_js;
}

namespace {

// The tool's device: real files and the package's descriptor, nothing else. The preparation is the local
// content disk's own; what it does not use (clock, sound, web views) does nothing here.
class SiteDevice final : public rt::NullPlatform {
public:
    explicit SiteDevice(rt::common::FileRoots roots) : files_(std::move(roots)) {}
    rt::common::RealFiles& files() override { return files_; }

private:
    rt::common::RealFiles files_;
};

// A private folder for the preparation's storage, documents and temporary pages, gone with the tool.
class Scratch {
public:
    Scratch() {
        std::string name = (fs::temp_directory_path() / "pelmo-site-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder in " + name);
        path_ = name;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int fail(const std::string& why) {
    std::cerr << "web_prepare_site: " << why << "\n";
    return 1;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw Failure("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw Failure("cannot write " + p.string());
}

// Puts the page API right after the bridge script of every prepared page; a page without the bridge script
// (the disk left it alone) gets neither.
void addPageApi(const fs::path& prepared) {
    const std::string bridge =
        "<script type=\"text/javascript\">" + rt::toUtf8(pelmo::CorlithDisk::JSCODE) + "</script>";
    const std::string api = "<script>" + std::string(resources::web_page_channel_js) + "</script><script>" +
                            std::string(pelmo::PageApi::pageScript()) + "</script>";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(prepared, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string ext = rt::asciiLowered(it->path().extension().string());
        if (!it->is_regular_file() || (ext != ".html" && ext != ".htm")) continue;
        std::string page = readFile(it->path());
        const auto at = page.find(bridge);
        if (at == std::string::npos) continue;
        writeFile(it->path(), page.insert(at + bridge.size(), api));
    }
    if (ec) throw Failure("cannot read " + prepared.string() + ": " + ec.message());
}

// The path the site is served under: "/" or "/a/b/", made of URL path characters, no "." or ".." part.
bool validBase(const std::string& base) {
    static const std::regex shape(R"(^/([A-Za-z0-9._~!$&'()*+,;=:@%-]+/)*$)");
    if (!std::regex_match(base, shape)) return false;
    return base.find("/./") == std::string::npos && base.find("/../") == std::string::npos;
}

// The package's optional presentation keys, checked: a bad one ends the build with its reason.
struct Presentation {
    std::string summary, themeColor = "#000000", backgroundColor = "#000000", orientation = "portrait";
};

Presentation presentation(const fs::path& package) {
    const fs::path file = package / "application.json";
    auto parsed = rt::parseJsonUtf8(readFile(file));
    if (!parsed.ok() || !parsed.value.isRecord()) throw Failure(file.string() + " is not a JSON object");
    Presentation p;
    auto text = [&](const char16_t* key, std::string& into) {
        rt::Value v = parsed.value.get(key);
        if (v.isUndefined()) return false;
        if (!v.isString()) throw Failure(file.string() + ": \"" + rt::toUtf8(key) + "\" must be a text");
        into = v.toUtf8();
        return true;
    };
    text(u"summary", p.summary);
    static const std::regex colour("^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})$");
    for (auto [key, into] :
         {std::pair{u"themeColor", &p.themeColor}, {u"backgroundColor", &p.backgroundColor}})
        if (text(key, *into) && !std::regex_match(*into, colour))
            throw Failure(file.string() + ": \"" + rt::toUtf8(key) +
                          "\" must be a colour #rgb or #rrggbb, not \"" + *into + "\"");
    static const std::vector<std::string> orientations = {
        "any",      "natural",          "landscape",         "landscape-primary", "landscape-secondary",
        "portrait", "portrait-primary", "portrait-secondary"};
    if (text(u"orientation", p.orientation) &&
        std::find(orientations.begin(), orientations.end(), p.orientation) == orientations.end())
        throw Failure(file.string() +
                      ": \"orientation\" must be one of any, natural, landscape, portrait "
                      "(-primary, -secondary), not \"" +
                      p.orientation + "\"");
    return p;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

rt::Value text(const std::string& s) { return rt::Value(rt::fromUtf8(s)); }

void writeManifest(const fs::path& out, const pelmo::Descriptor& d, const Presentation& p) {
    rt::List icons;
    struct Icon {
        const char *file, *sizes, *type;
    };
    for (Icon i : {Icon{"icon-192.png", "192x192", "image/png"}, Icon{"icon-512.png", "512x512", "image/png"},
                   Icon{"icon.svg", "any", "image/svg+xml"}})
        if (fs::is_regular_file(out / i.file))
            icons.push_back(rt::Value::record({{u"src", text(i.file)},
                                               {u"sizes", text(i.sizes)},
                                               {u"type", text(i.type)},
                                               {u"purpose", text("any")}}));
    rt::Value manifest = rt::Value::record({
        {u"id", text(d.id)},
        {u"name", text(d.name)},
        {u"short_name", text(d.name)},
        {u"description", text(p.summary.empty() ? "Play " + d.name : p.summary)},
        {u"start_url", text("./")},
        {u"scope", text("./")},
        {u"display", text("fullscreen")},
        {u"orientation", text(p.orientation)},
        {u"theme_color", text(p.themeColor)},
        {u"background_color", text(p.backgroundColor)},
        {u"icons", rt::Value(std::make_shared<rt::List>(std::move(icons)))},
    });
    writeFile(out / "manifest.webmanifest", rt::stringifyUtf8(manifest) + "\n");
}

// Every file below out as its address below the site (escaped as the site's addresses are), sorted.
std::vector<std::pair<std::string, fs::path>> siteFiles(const fs::path& out, rt::common::RealFiles& files,
                                                        const std::string& base) {
    std::vector<std::pair<std::string, fs::path>> list;
    for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file() || it->is_symlink()) continue;
        std::string url = rt::toUtf8(files.fileURL(it->path()));
        if (url.rfind(base, 0) != 0) throw Failure("no site address for " + it->path().string());
        url = url.substr(base.size());
        if (url == "service-worker.js") continue;  // the browser keeps the worker itself
        list.emplace_back(std::move(url), it->path());
    }
    std::sort(list.begin(), list.end());
    return list;
}

// FNV-1a over every address and its bytes: a new version of any file is a new digest.
std::string digestOf(const std::vector<std::pair<std::string, fs::path>>& list) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto add = [&](const std::string& bytes) {
        for (unsigned char c : bytes) {
            h ^= c;
            h *= 0x100000001b3ULL;
        }
    };
    for (const auto& [url, path] : list) {
        add(url);
        add(std::string(1, '\0'));
        add(readFile(path));
        add(std::string(1, '\0'));
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

void writeHostingPage(const fs::path& page, const fs::path& out, const pelmo::Descriptor& d,
                      const Presentation& p) {
    std::string html = readFile(page / "index.html");
    replaceAll(html, "@NAME@", pelmo::htmlEscaped(d.name));
    replaceAll(html, "@THEME@", p.themeColor);
    replaceAll(html, "@BACKGROUND@", p.backgroundColor);
    writeFile(out / "index.html", html);
}

void writeServiceWorker(const fs::path& page, const fs::path& out, const pelmo::Descriptor& d,
                        rt::common::RealFiles& files, const std::string& base) {
    const auto list = siteFiles(out, files, base);
    rt::List names;
    for (const auto& f : list) names.push_back(text(f.first));
    rt::Value site = rt::Value::record({{u"version", text(d.version)},
                                        {u"digest", text(digestOf(list))},
                                        {u"files", rt::Value(std::make_shared<rt::List>(std::move(names)))}});
    std::string script = readFile(page / "service-worker.js");
    const std::string slot = R"({"version": "", "digest": "", "files": []})";
    const auto at = script.find(slot);
    if (at == std::string::npos) throw Failure((page / "service-worker.js").string() + " has no site slot");
    script.replace(at, slot.size(), rt::stringifyUtf8(site));
    writeFile(out / "service-worker.js", script);
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = "/";
    std::optional<fs::path> page;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--base" || a == "--page") && i + 1 < argc) {
            if (a == "--base")
                base = argv[++i];
            else
                page = fs::absolute(argv[++i]);
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 2) return fail("usage: web_prepare_site [--base PATH] [--page DIR] PACKAGE OUT");
    if (!validBase(base))
        return fail("--base \"" + base +
                    "\" must be a URL path that starts and ends with /, like /games/brimsy/");
    const fs::path package = fs::absolute(rest[0]), out = fs::absolute(rest[1]);
    auto read = pelmo::Descriptor::read(package);
    if (!read) return fail(read.error());
    const pelmo::Descriptor& descriptor = *read;
    if (auto picture = descriptor.branding.checkLoading(package, (package / "application.json").string());
        !picture)
        return fail(picture.error());

    try {
        const Presentation shown = presentation(package);
        std::error_code ec;
        fs::remove_all(out / "www", ec);
        fs::remove_all(out / "prepared", ec);
        fs::create_directories(out, ec);
        if (ec) return fail("cannot make " + out.string() + ": " + ec.message());
        for (const char* name : {"application.json", "settings.json", "www"}) {
            if (!fs::exists(package / name)) continue;
            fs::copy(package / name, out / name,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                         fs::copy_options::copy_symlinks,
                     ec);
            if (ec) return fail("cannot copy " + (package / name).string() + ": " + ec.message());
        }

        Scratch scratch;
        SiteDevice device(rt::common::FileRoots{out, scratch.path() / "storage", scratch.path() / "documents",
                                                scratch.path() / "temp", out / "prepared"});
        device.app().setDescriptor(rt::fromUtf8(descriptor.id), rt::fromUtf8(descriptor.name),
                                   rt::fromUtf8(descriptor.version));
        // The page's files mirror the site: addresses written into the prepared files start at its path.
        device.files().setSite(out, base);
        pelmo::CorlithDisk::setDebugMode(true);  // as the application's start sets it
        pelmo::CorlithDisk::initialize(&device.stage());
        addPageApi(out / "prepared");
        const fs::path token = scratch.path() / "storage" / "corlithb.token";
        fs::copy_file(token, out / "prepared" / "corlithb.token", fs::copy_options::overwrite_existing, ec);
        if (ec) return fail("cannot keep the page token: " + ec.message());
        pelmo::CorlithDisk::deleteTempFolder();
        pelmo::CorlithDisk::reset();

        rt::Value site = rt::Value::record({{u"base", text(base)}});
        if (page) site.asRecord().set(u"serviceWorker", text("service-worker.js"));
        writeFile(out / "prepared" / "site.json", rt::stringifyUtf8(site) + "\n");
        if (page) {
            writeHostingPage(*page, out, descriptor, shown);
            writeManifest(out, descriptor, shown);
            writeServiceWorker(*page, out, descriptor, device.files(), base);  // last: it lists every file
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::cout << "web_prepare_site: " << out.string() << "\n";
    return 0;
}
