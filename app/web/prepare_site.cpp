// web_prepare_site PACKAGE OUT: lays out the static site of the browser build. The application package
// goes to OUT as it is (application.json, settings.json, www/), and the game folder is prepared there
// once, by the local content disk's own code run here natively, exactly where the page's disk expects
// it: OUT/prepared/wwwSource (bridge script in every page's head, local links rewritten), with the page
// token the prepared pages carry in OUT/prepared/corlithb.token for the page to take up. Each prepared
// page also gets the page API right after the bridge script: the browser has no way to put a script into
// a page before the page's own, so the pages carry it (the channel's script for the hosting page first).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/bridge/PageApi.h"
#include "pelmo/settings/Descriptor.h"
#include "platform/common/real_files.h"
#include "runtime/platform/null_platform.h"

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

int fail(const std::string& why) {
    std::cerr << "web_prepare_site: " << why << "\n";
    return 1;
}

// Puts the page API after the bridge script of every prepared page; a page without the bridge script
// (the disk left it alone) gets neither. The number of pages given it, or the reason it failed.
rt::Result<int> addPageApi(const fs::path& prepared) {
    const std::string bridge =
        "<script type=\"text/javascript\">" + rt::toUtf8(pelmo::CorlithDisk::JSCODE) + "</script>";
    const std::string api = "<script>" + std::string(resources::web_page_channel_js) + "</script><script>" +
                            std::string(pelmo::PageApi::pageScript()) + "</script>";
    int pages = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(prepared, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string ext = rt::asciiLowered(it->path().extension().string());
        if (!it->is_regular_file() || (ext != ".html" && ext != ".htm")) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string page = text.str();
        auto at = page.find(bridge);
        if (at == std::string::npos) continue;
        page.insert(at + bridge.size(), api);
        std::ofstream out(it->path(), std::ios::binary | std::ios::trunc);
        out << page;
        if (!out) return rt::failure("cannot write " + it->path().string());
        ++pages;
    }
    if (ec) return rt::failure("cannot read " + prepared.string() + ": " + ec.message());
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: web_prepare_site PACKAGE OUT");
    const fs::path package = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
    auto read = pelmo::Descriptor::read(package);
    if (!read) return fail(read.error());
    const pelmo::Descriptor& descriptor = *read;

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

    try {
        Scratch scratch;
        SiteDevice device(rt::common::FileRoots{out, scratch.path() / "storage", scratch.path() / "documents",
                                                scratch.path() / "temp", out / "prepared"});
        device.app().setDescriptor(rt::fromUtf8(descriptor.id), rt::fromUtf8(descriptor.name),
                                   rt::fromUtf8(descriptor.version));
        // The page's files mirror the site: addresses written into the prepared files start at its root.
        device.files().setSite(out, "/");
        pelmo::CorlithDisk::setDebugMode(true);  // as the application's start sets it
        pelmo::CorlithDisk::initialize(&device.stage());
        auto api = addPageApi(out / "prepared");
        if (!api) return fail(api.error());
        const fs::path token = scratch.path() / "storage" / "corlithb.token";
        fs::copy_file(token, out / "prepared" / "corlithb.token", fs::copy_options::overwrite_existing, ec);
        if (ec) return fail("cannot keep the page token: " + ec.message());
        pelmo::CorlithDisk::deleteTempFolder();
        pelmo::CorlithDisk::reset();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::cout << "web_prepare_site: " << out.string() << "\n";
    return 0;
}
