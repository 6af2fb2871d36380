// pelmo.js / pelmo.wasm: the shell inside a browser page. The hosting page's loader (host.js) has put
// the site's application.json, settings.json and the prepared game's page token into the page's files
// before this runs; the game itself is served beside the build, prepared by the build step.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/web/automation.h"
#include "pelmo/Pelmo.h"
#include "pelmo/settings/Branding.h"
#include "pelmo/settings/Descriptor.h"
#include "pelmo/settings/Settings.h"
#include "platform/web/js.h"
#include "platform/web/web_platform.h"

namespace {

std::unique_ptr<rt::web::WebPlatform> g_platform;
std::shared_ptr<pelmo::Pelmo> g_app;

int fail(const std::string& reason) {
    rt::web::host().call<void>("log", "pelmo: " + reason);
    rt::web::host().call<void>("signal", std::string("pelmo-failed"), reason);
    return 2;
}

}  // namespace

int main() {
    const std::filesystem::path appDir = rt::web::WebFolders::kSite;
    auto read = pelmo::Descriptor::read(appDir);
    if (!read) return fail(read.error());
    const pelmo::Descriptor& descriptor = *read;
    auto settings = pelmo::Settings::load(appDir, std::nullopt);
    if (!settings) return fail(settings.error());

    rt::web::WebOptions options;
    options.descriptorId = descriptor.id;
    options.descriptorName = descriptor.name;
    options.descriptorVersion = descriptor.version;
    g_platform = std::make_unique<rt::web::WebPlatform>(options);
    rt::Platform::install(g_platform.get());
    pelmo::Settings::install(*settings);
    pelmo::Branding::install(descriptor.branding);
    g_platform->start();
    if (EM_ASM_INT({ return window.PELMO_AUTOMATION ? 1 : 0; })) app::web::enableAutomation(g_platform.get());
    // From the loop, so that an error of the start reaches the uncaught-error funnel.
    g_platform->clock().post([] {
        pelmo::Pelmo::create([](std::shared_ptr<pelmo::Pelmo> p) {
            g_app = p;
            app::web::automationApplication(p);
        });
    });
    return 0;
}
