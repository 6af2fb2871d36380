// web_prepare_site PACKAGE OUT: lays out the static site of the browser build. The application package
// goes to OUT as it is (application.json, settings.json, www/), and the game folder is prepared there
// once, by the local content disk's own code run here natively, exactly where the page's disk expects
// it: OUT/prepared/wwwSource (bridge script in every page's head, local links rewritten), with the page
// token the prepared pages carry in OUT/prepared/corlithb.token for the page to take up.
#include <filesystem>
#include <iostream>

#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/settings/Descriptor.h"
#include "platform/sim/sim_platform.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& why) {
    std::cerr << "web_prepare_site: " << why << "\n";
    return 1;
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
        rt::sim::TempDir scratch("pelmo-site-");
        rt::sim::SimPlatform device(rt::sim::SimFolders{
            out, scratch.path() / "storage", scratch.path() / "documents", scratch.path() / "temp"});
        device.app().setDescriptor(rt::fromUtf8(descriptor.id), rt::fromUtf8(descriptor.name),
                                   rt::fromUtf8(descriptor.version));
        auto roots = device.files().roots();
        roots.installCache = out / "prepared";
        device.files().setRoots(roots);
        // The page's files mirror the site: addresses written into the prepared files start at its root.
        device.files().setSite(out, "/");
        pelmo::CorlithDisk::setDebugMode(true);  // as the application's start sets it
        pelmo::CorlithDisk::initialize(&device.stage());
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
